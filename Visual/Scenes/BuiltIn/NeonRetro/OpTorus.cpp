/*
 * Keeps the motion of a striped torus seen from inside its tube and gives it out in two forms.
 * step turns the smoothed music features into angles, a stripe phase, a stripe width and a twist.
 * fillBlock packs these as numbers for the program, while picture draws them on a CpuCanvas as
 * plain rings, without the twist or the turns round the tube. Both read the fields that step
 * leaves behind, so a change to how step scales or wraps a value has to be followed in both.
 */
#include "OpTorus.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/PatternScene.h"
#include "Visual/Scenes/BuiltIn/NeonRetro/OpTorus.frag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define OP_TORUS_PARAMETERS(row) \
    row (colours, 0.0f, 0.0f, 1.0f, "0 = black and white; 1 = two palette colours") \
    row (ringStripes, 36.0f, 12.0f, 72.0f, "stripes round the ring (whole number)") \
    row (tubeStripes, 6.0f, 0.0f, 16.0f, "turns of the stripes round the tube (whole number; 0 = plain rings)") \
    row (flow, 0.35f, 0.0f, 0.8f, "how fast the stripes flow (stripes per second at 120 bpm)") \
    row (drift, 0.05f, 0.0f, 0.15f, "how fast the view drifts round the ring (radians per second)") \
    row (roll, 0.06f, -0.3f, 0.3f, "how fast the view rolls (radians per second)") \
    row (bass, 1.0f, 0.0f, 2.0f, "how much the bass changes the stripe width") \
    row (dropTwist, 0.7f, 0.0f, 1.5f, "how far a drop twists the stripes (radians of the tube per radian of the ring)") \
    row (brightness, 1.0f, 0.2f, 1.6f, "overall brightness") \
    row (focal, 1.3f, 0.7f, 2.5f, "lens focal length: lower = wider view")
// clang-format on
TAVELIN_SCENE_PARAMETERS (OpTorusParameters, OP_TORUS_PARAMETERS);

constexpr float tau = 6.2831855f;
// Distance from the torus centre to the middle of the tube, whose own radius is 1 in picture. The
// eye sits at 2.52 and 0.22 up, about 0.39 from that middle and so inside the tube.
constexpr float ringRadius = 2.2f;
/** Stripes passing a point per second, over all motions, at most. */
constexpr float stripeRateLimit = 1.2f;

// fmod keeps the sign of a, so a negative angle needs one more turn: -1 becomes about 5.28.
float wrapAngle (float a) noexcept
{
    const float w = std::fmod (a, tau);
    return w < 0.0f ? w + tau : w;
}

struct Vec3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

Vec3 operator+ (Vec3 a, Vec3 b) noexcept { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
Vec3 operator- (Vec3 a, Vec3 b) noexcept { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
Vec3 operator* (Vec3 a, float s) noexcept { return { a.x * s, a.y * s, a.z * s }; }
float dot (Vec3 a, Vec3 b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross (Vec3 a, Vec3 b) noexcept
{
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}
Vec3 normalized (Vec3 a) noexcept
{
    const float l = std::sqrt (dot (a, a));
    return l > 0.0f ? a * (1.0f / l) : a;
}

/** The camera inside the tube at ring angle a, as the program places it. */
struct Camera
{
    Vec3 eye, forward, right, up;

    explicit Camera (float a) noexcept
    {
        const Vec3 radial { std::cos (a), 0.0f, std::sin (a) }, tangent { -std::sin (a), 0.0f, std::cos (a) };
        eye = radial * 2.52f + Vec3 { 0.0f, 0.22f, 0.0f };
        // Looks along the ring, turned inwards to follow its bend and slightly down. The
        // horizontal part is never zero, so the cross product with the vertical always yields a
        // right vector.
        forward = normalized (tangent - radial * 0.5f - Vec3 { 0.0f, 0.1f, 0.0f });
        right = normalized (cross ({ 0.0f, 1.0f, 0.0f }, forward));
        up = cross (forward, right);
    }
};

// The 16 floats of the block are the four members of four that fillBlock sets; another member
// needs a larger count.
class OpTorus final : public PatternScene<OpTorusParameters, 16>
{
public:
    OpTorus() : PatternScene ("nr_op_torus", glsl::OpTorus_frag, 1) {}

private:
    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const SmoothedFeatures& features = featuresOf (frame);
        const RhythmState& rhythm = rhythmOf (frame);
        // Tempo factor relative to 120 bpm: 90 bpm gives 0.75 and 174 bpm is held at 1.4. At 40
        // bpm or below the tempo is ignored and the factor is 1.
        const float k = rhythm.bpm > 40.0f ? std::clamp (rhythm.bpm / 120.0f, 0.7f, 1.4f) : 1.0f;

        level = easeToward (level, features.level, 0.6f, dt);
        section = easeToward (section, features.intensity, 2.0f, dt);

        const auto N = (float) roundedCount (ringStripes), M = (float) roundedCount (tubeStripes);
        const float g = 0.7f + 0.6f * level;
        const float f = k * flow * g;
        // Turns the drift from radians into stripes per second so that it can be added to the
        // flow: 0.05 with 36 stripes is about 0.29 at g = 1.
        const float d = g * drift * N / tau;
        // Absolute values keep opposite motions from cancelling in the sum. twistRate is the one
        // from the previous step, because the new twist is worked out further down.
        const float E = std::fabs (twistRate) * M / tau + std::fabs (roll) * M * 0.5f / tau + f + d;
        // Above the limit, flow, drift and roll shrink by one common factor and keep their
        // proportions: E = 2.4 gives F = 0.5. The twist counts in E but is not scaled itself.
        const float F = E > stripeRateLimit ? stripeRateLimit / E : 1.0f;
        flowSpeed = easeToward (flowSpeed, F * f, 0.8f, dt);
        driftSpeed = easeToward (driftSpeed, F * d * tau / std::max (1.0f, N), 0.8f, dt);

        stripePhase = stripePhase + flowSpeed * dt;
        // Only the fraction matters, since a shift by one whole stripe gives the same pattern.
        stripePhase -= std::floor (stripePhase);
        ringAngle = wrapAngle (ringAngle + driftSpeed * dt);
        rollAngle = wrapAngle (rollAngle + roll * F * dt);
        // Half the roll has its own accumulator. Halving the wrapped rollAngle instead would make
        // it jump by half a turn at each wrap.
        tubeAngle = wrapAngle (tubeAngle + 0.5f * roll * F * dt);

        bassLevel = easeAttackRelease (bassLevel, std::clamp (1.4f * features.bass, 0.0f, 1.0f), 0.25f, 0.7f, dt);
        bassSlow = easeToward (bassSlow, bassLevel, 4.0f, dt);
        // Compares the bass with its own slow average, so a steady bass settles back to equal
        // stripes. With bass = 1, a level of 0.8 over an average of 0.5 gives 0.635.
        white = std::clamp (0.5f + 0.45f * bass * (bassLevel - bassSlow), 0.34f, 0.66f);

        dropLevel = easeAttackRelease (dropLevel, std::clamp (frame.dropPulse, 0.0f, 1.0f), 0.9f, 1.8f, dt);
        const float before = twist;
        twist = easeToward (twist, dropLevel * dropLevel * (3.0f - 2.0f * dropLevel) * dropTwist, 0.6f, dt);
        // Kept for the next step's rate limit; a step of zero length gives 0 instead of a division
        // by zero.
        twistRate = dt > 0.0f ? (twist - before) / dt : 0.0f;
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        const auto N = (float) roundedCount (ringStripes);
        // The ring angle counted in stripes, of which only the fraction is passed on: angle 1 with
        // 36 stripes is 5.73, so 0.73. Because N is whole, the wrap of ringAngle does not show
        // here.
        const float turn = ringAngle * N / tau;
        setMember (0, ringAngle, rollAngle, focal, outputGain (brightness, frame.userIntensity, 0.75f, 0.25f));
        setMember (1, N, (float) roundedCount (tubeStripes), turn - std::floor (turn), stripePhase);
        setMember (2, white, twist, section, colours >= 0.5f ? 1.0f : 0.0f);
        setMember (3, tubeAngle, 0.0f, 0.0f, 0.0f);
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        const float w = area.width, h = area.height;
        if (w <= 0.0f || h <= 0.0f)
            return;
        // Pixels per view unit. A portrait area shrinks it, but a little less than its width: 540
        // by 1080 gives 297, not 270.
        const float U = w < h ? h / 2.0f * (1.0f + 0.9f * (w / h - 1.0f)) : h / 2.0f;
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float gain = outputGain (brightness, frame.userIntensity, 0.75f, 0.25f);
        const bool palette = colours >= 0.5f;
        const Rgb light = palette ? mix (paletteColour (frame, 4), paletteColour (frame, 2), 0.35f) * 0.9f
                                  : Rgb { 0.70f, 0.69f, 0.66f };
        const Rgb dark = palette ? paletteColour (frame, 1) * 0.6f : Rgb { 0.02f, 0.02f, 0.02f };
        canvas.fill ({ area.x, area.y, w, h }, withAlpha (dark, 1.0f), false);

        const Camera camera (ringAngle);
        const auto N = (float) std::max (1, roundedCount (ringStripes));
        const float H = tau / N;
        const float turns = N * ringAngle / tau;
        // The terms with ringAngle cancel to a multiple of H, so the rings stay fixed in the world
        // while the camera drifts past, and only stripePhase moves them towards it. When the phase
        // wraps from 1 to 0, each ring takes its neighbour's place, so no jump shows.
        const float K = (std::ceil (turns) - turns) * H + ringAngle - H * stripePhase;
        // the program turns the view by the roll; a point of the world turns the other way on the screen
        const float cr = std::cos (-rollAngle), sr = std::sin (-rollAngle);

        // Room for x and y of 73 points: 72 steps round the tube plus the first point again, which
        // closes the ring.
        std::array<float, 2 * 73> points {};
        // Runs from the highest ring angle down, so the rings just ahead of the camera are drawn
        // last, over the others.
        for (int n = 39; n >= 0; --n)
        {
            const float theta = (float) n * H + K;
            const Vec3 ring { std::cos (theta), 0.0f, std::sin (theta) };
            int count = 0;
            float depthSum = 0.0f;
            for (int i = 0; i <= 72; ++i)
            {
                const float phi = tau * (float) i / 72.0f;
                const Vec3 p = ring * (ringRadius + std::cos (phi)) + Vec3 { 0.0f, std::sin (phi), 0.0f };
                const Vec3 r = p - camera.eye;
                const float depth = dot (r, camera.forward);
                // Points behind the eye or almost level with it are left out, as the division by
                // depth would flip them or throw them far off.
                if (depth < 0.08f)
                    continue;
                const float sx = focal * dot (r, camera.right) / depth, sy = focal * dot (r, camera.up) / depth;
                const float x = cr * sx - sr * sy, y = sr * sx + cr * sy;
                points[(size_t) (2 * count)] = cx + x * U;
                points[(size_t) (2 * count + 1)] = cy - y * U;
                depthSum += depth;
                ++count;
            }
            if (count < 2)
                continue;
            const float meanDepth = depthSum / (float) count;
            // H times 2.2 is the stripe spacing along the middle of the tube, white its light
            // share, and the rest the perspective scale. The inner max keeps the upper bound from
            // falling below 1, which std::clamp requires.
            const float width = std::clamp (H * white * 2.2f * focal / meanDepth * U, 1.0f, std::max (1.0f, 0.1f * U));
            canvas.polyline (points.data(), count, width, withAlpha (light * (std::exp (-0.3f * meanDepth) * gain), 1.0f),
                             false);
        }
    }

    // Angles are in radians and wrapped to one turn; stripePhase is a fraction of a stripe,
    // flowSpeed is in stripes per second and driftSpeed in radians per second.
    float ringAngle = 0.0f;
    float rollAngle = 0.0f;
    float tubeAngle = 0.0f;
    float stripePhase = 0.0f;
    float flowSpeed = 0.0f;
    float driftSpeed = 0.0f;
    float level = 0.0f;
    float section = 0.0f;
    float bassLevel = 0.0f;
    float bassSlow = 0.4f;
    float white = 0.5f;
    float dropLevel = 0.0f;
    float twist = 0.0f;
    float twistRate = 0.0f;
};
} // namespace

std::unique_ptr<Scene> createOpTorus()
{
    // If the allocation fails, the result is an empty pointer, so the caller has to test it.
    return std::unique_ptr<Scene> (new (std::nothrow) OpTorus());
}

} // namespace vek::visual::v1::scenes
