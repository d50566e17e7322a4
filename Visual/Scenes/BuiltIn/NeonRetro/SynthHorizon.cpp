/*
 * Draws a moving neon landscape in two ways, with two shader programs or with plain canvas calls,
 * from one set of music-driven state. Both draw and drawCpu call advance first and then read what
 * step maintains: travel, glow levels, the age of the beat and sixteen relief heights. The shader
 * path packs these into one float block shared by the sky pass and the additive grid pass. The
 * canvas path paints haze, sun, ridge and grid from back to front and projects the grid points
 * through heightAt.
 */
#include "SynthHorizon.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Contract/RhythmState.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"
#include "Visual/Scenes/BuiltIn/NeonRetro/SynthHorizonGrid.frag.h"
#include "Visual/Scenes/BuiltIn/NeonRetro/SynthHorizonGrid.vert.h"
#include "Visual/Scenes/BuiltIn/NeonRetro/SynthHorizonSky.frag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{

// Splits x into a whole cell and a remainder, then blends linearly between the hashes of the two
// cell ends. For x = 2.25 the result lies a quarter of the way from the value at 2 to the value at
// 3, so neighbouring cells meet without a step.
float horizonRidgeNoise (float x) noexcept
{
    const float i = std::floor (x);
    // The shift by 40000 keeps cells down to -40000 from wrapping, and going through a signed
    // integer first keeps the conversion of a negative float defined.
    auto at = [] (float n) { return randU (((std::uint32_t) (std::int32_t) n + 40000u) * 0x9e3779b1u); };
    const float a = at (i);
    return a + (at (i + 1.0f) - a) * (x - i);
}

namespace
{
// The columns are name, start value, lowest value, highest value and help text. The code below
// reads the names as plain members.
#define SYNTH_HORIZON_PARAMETERS(row) \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (lineWidth, 1.0f, 0.4f, 3.0f, "width of the grid lines") \
    row (speed, 0.7f, 0.0f, 4.0f, "travel speed over the grid (cells per second) in a quiet section") \
    row (sectionSpeed, 1.4f, 0.0f, 4.0f, "how much an intense section speeds the travel up") \
    row (buildSpeed, 2.6f, 0.0f, 6.0f, "how much a build-up speeds the travel up") \
    row (gridGlow, 0.45f, 0.0f, 1.5f, "grid brightness without bass") \
    row (bassGlow, 0.95f, 0.0f, 2.5f, "how much the bass brightens the grid") \
    row (reliefGain, 2.2f, 0.0f, 6.0f, "height of the spectrum hills beside the road") \
    row (stripeSpeed, 0.22f, 0.0f, 1.5f, "how fast the sun's stripes sink")
TAVELIN_SCENE_PARAMETERS (SynthHorizonParameters, SYNTH_HORIZON_PARAMETERS);

// The two instance counts are added into a single draw of 85 strips; 98 strip vertices make 96
// triangles per instance.
constexpr int acrossInstances = 44, alongInstances = 41, stripVertices = 98;

// Uses floor instead of truncation, so negative input also lands between 0 and 1: -0.25 gives
// 0.75. The stripe test needs this, because its clock soon exceeds the row term it is subtracted
// from.
inline float fractOf (float x) noexcept
{
    return x - std::floor (x);
}

// Clamps first, so input outside 0 to 1 settles at the ends instead of following the cubic away;
// 0.25 gives about 0.16 and 0.5 gives 0.5.
inline float smooth01 (float x) noexcept
{
    x = std::clamp (x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

class SynthHorizon final : public TableScene<SynthHorizonParameters>
{
public:
    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        // A failed sky program ends the set-up here, so the grid program is not attempted and
        // error keeps the first failure.
        if (! makeFullScreenProgram (device, "nr_synth_horizon_sky", glsl::SynthHorizonSky_frag, 1, skyProgram, error))
            return false;
        return makeProgram (device, "nr_synth_horizon_grid", glsl::SynthHorizonGrid_vert, glsl::SynthHorizonGrid_frag,
                            1, gridProgram, error);
    }

    // Hands out the addresses of the members, not their values, so the pointers are valid only
    // while this scene exists.
    GpuHandles handles() noexcept override { return { { &skyProgram, &gridProgram } }; }

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        advance (frame);
        // Without rhythm data the age becomes a huge number, which the limit at slot 6 turns into
        // 100, the same value a non-finite age gets.
        const float dropAge = frame.rhythm != nullptr ? frame.rhythm->sinceDrop : 1000000.0f;
        block[0] = fractOf (travel);
        block[1] = travel;
        block[2] = gridGlowLevel;
        block[3] = beatAge;
        block[4] = onsetGlow;
        block[5] = frame.dropPulse;
        block[6] = std::isfinite (dropAge) ? std::min (100.0f, dropAge) : 100.0f;
        // The width grows with the picture height but stops shrinking below 504 pixels, where 1.5
        // * height / 1080 reaches 0.7. At 1080 pixels and a scale of 1 the default is 1.125.
        block[7] = lineWidth * 0.75f * frame.scaleDpi * std::max (0.7f, 1.5f * (float) frame.height / 1080.0f);
        block[8] = (0.55f + 0.45f * frame.userIntensity) * brightness;
        block[9] = stripeClock;
        block[10] = seedOffset;
        block[11] = 0.0f;
        // The sixteen relief values fill slots 12 to 27 and so end exactly at the block's size of
        // 28. A longer relief would write past it.
        std::copy (relief.begin(), relief.end(), block.begin() + 12);
        const auto bytes = (std::uint32_t) sizeof (block);
        drawFullScreen (device, skyProgram, block.data(), bytes);

        render::DrawCall call;
        call.program = gridProgram;
        call.primitive = render::Primitive::triangleStrip;
        call.count = stripVertices;
        // The grid goes over the finished sky with additive blending and reads the same block, so
        // both passes see the same travel and glow.
        call.instances = acrossInstances + alongInstances;
        call.blend = render::BlendMode::additive;
        call.sceneBlock = block.data();
        call.sceneBlockSize = bytes;
        device.draw (call);
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        advance (frame);
        const float w = area.width, h = area.height;
        const float A = h > 0.0f ? std::min (1.0f, w / h) : 1.0f;
        const float t = tallness (area);
        const float hor = t > 0.0f ? -0.12f + t * (0.12f - 0.2f / A) : -0.12f;
        const float SR = 0.42f + 0.3f * t;
        // For t = 0 the tall formula would also give 0.3 - 0.12 = 0.18, so the sun does not jump
        // when the area starts to become tall.
        const float SCy = t > 0.0f ? 0.3f * SR / 0.42f + hor : 0.18f;
        const float camH = 0.55f + 0.75f * t;
        const float xk = 1.0f + 0.7f * t, ak = 1.0f + 0.3f * t;
        const float F = A * h / 2.0f;
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float G = cy - hor * F;
        const float I = w / std::max (1.0f, h) / A;
        const float B = (0.55f + 0.45f * frame.userIntensity) * brightness;
        const Rgb background = paletteColour (frame, 0), deep = paletteColour (frame, 1);
        const Rgb cyan = paletteColour (frame, 2), magenta = paletteColour (frame, 3), amber = paletteColour (frame, 4);
        const float dropPulse = frame.dropPulse;
        const float dropAge = frame.rhythm != nullptr && std::isfinite (frame.rhythm->sinceDrop)
                                  ? std::max (0.0f, frame.rhythm->sinceDrop)
                                  : 100.0f;

        // The eight strips all stand on the horizon and grow from 0.03 to 0.66 units, so they
        // overlap most, and glow most, just above it.
        for (int i = 0; i < 8; ++i)
        {
            const float hh = (0.03f + 0.09f * (float) i) * F;
            canvas.fill ({ area.x, G - hh, w, hh }, withAlpha (deep, 0.07f * B), true);
        }
        canvas.fill ({ area.x, G - 0.06f * F, w, 0.12f * F }, withAlpha (magenta, 0.05f * B), true);

        const float sunX = cx, sunY = cy - SCy * F;
        for (int j = 0; j < 6; ++j)
        {
            const float f = (float) j / 5.0f;
            canvas.circle (sunX, sunY, (1.05f + 0.6f * f * f) * SR * F,
                           withAlpha (mix (magenta, amber, 0.4f), (1.0f - f) * 0.05f * B * (1.0f + 2.0f * dropPulse)),
                           true, 0.0f, true);
        }

        const float rowH = 2.0f * SR * F / 48.0f;
        const float sunTop = sunY - SR * F;
        for (int k = 0; k < 48; ++k)
        {
            const float y0 = sunTop + (float) k * rowH;
            if (y0 >= G)
                break;
            // L is the strip's middle on a circle from -1 at the top to 1 at the bottom; O maps
            // the same position to 0 to 1.
            const float L = -1.0f + (2.0f * (float) k + 1.0f) / 48.0f;
            const float O = 0.5f * L + 0.5f;
            // Skipped strips form the dark stripes, nine periods over the sun's height. The gap
            // share is 0 in the top 40 percent, 0.31 at O = 0.7 and 0.62 at the bottom edge. A
            // growing stripeClock shifts the pattern downwards.
            if (fractOf (9.0f * O - stripeClock) < 0.62f * smooth01 ((O - 0.4f) / 0.6f) * (1.0f + 0.2f * onsetGlow))
                continue;
            const float a = std::sqrt (std::max (0.0f, 1.0f - L * L));
            const Rgb colour = mix (amber, magenta, smooth01 ((L + 0.7f) / 1.4f));
            canvas.fill ({ cx - a * SR * F, y0, 2.0f * a * SR * F, std::min (rowH, G - y0) },
                         withAlpha (colour, 0.55f * B), true);
        }

        if (dropPulse > 0.01f)
            canvas.circle (sunX, sunY, (SR + 0.04f + 0.75f * std::clamp (dropAge / 2.5f, 0.0f, 1.0f)) * F,
                           withAlpha (mix (amber, cyan, 0.3f), 0.6f * dropPulse * B), false, 1.2f, true);

        for (int k = 0; k < 64; ++k)
        {
            const float x = (2.0f * (float) k / 63.0f - 1.0f) * I;
            const float X = xk * x;
            // Keeps the ridge low in the middle, 0.035 up to |X| = 0.22, and lets it grow to 0.295
            // from |X| = 1.5, which leaves a gap for the sun.
            const float amp = (0.035f + 0.26f * smooth01 ((std::fabs (X) - 0.22f) / 1.28f)) * ak;
            const float r = 0.75f * horizonRidgeNoise (3.1f * X + seedOffset)
                            + 0.25f * horizonRidgeNoise (8.3f * X + 2.0f * seedOffset + 11.0f);
            ridge[(size_t) (2 * k)] = cx + x * F;
            ridge[(size_t) (2 * k + 1)] = cy - (hor + amp * (0.25f + 0.95f * r)) * F;
        }
        const Rgb land = mix (background, deep, 0.12f);
        for (int k = 1; k < 64; ++k)
        {
            const float x0 = ridge[(size_t) (2 * k - 2)], x1 = ridge[(size_t) (2 * k)];
            // Each column reaches up to the higher of its two ridge points, since canvas y grows
            // downwards, and is 0.6 pixels wider to close the seam with the next one. It is
            // painted after the sun to cover its lower part.
            const float top = std::min (ridge[(size_t) (2 * k - 1)], ridge[(size_t) (2 * k + 1)]);
            canvas.fill ({ x0, top, x1 - x0 + 0.6f, G - top }, withAlpha (land, 1.0f), false);
        }
        canvas.polyline (ridge.data(), 64, 1.3f, withAlpha (mix (cyan, amber, 0.15f), 0.9f * B), true);
        canvas.fill ({ area.x, G - 0.6f, w, 1.5f }, withAlpha (mix (magenta, amber, 0.35f), 0.6f * B), true);

        // Perspective projection with a focal length of 1.5: a point at the eye's height lands on
        // the horizon at any depth, and lower ground sinks below it by (camH - height) * 1.5 / zd.
        auto toCanvas = [&] (float x, float zd, float* out) {
            const float height = heightAt (x, zd);
            out[0] = cx + 1.5f * x / zd * F;
            out[1] = cy - ((height - camH) * 1.5f / zd + hor) * F;
        };
        const float f = fractOf (travel);
        // The beat's bright front starts at depth 0.8 and accelerates: 3.8 after 0.2 s and about
        // 19.6 after 0.5 s, beyond the sixteen lines.
        const float zf = 0.8f + 75.0f * beatAge * beatAge;
        const Rgb lineColour = magenta * (0.75f * gridGlowLevel);
        const Rgb frontColour = mix (cyan, amber, 0.3f);
        for (int l = 0; l < 16; ++l)
        {
            // As travel grows the lines come nearer. When its fraction wraps to 0, line l stands
            // where line l + 1 had arrived, so the row continues without a jump.
            const float zd = (float) l + 1.0f - f;
            if (zd < 0.35f)
                continue;
            // The last factor estimates the pixels between neighbouring lines and fades them out
            // between 4.5 and 1.2 pixels, before they would merge near the horizon.
            const float fade = std::exp (-0.035f * zd) * smooth01 ((zd - 0.3f) / 0.6f)
                               * smooth01 ((camH * 1.5f / (zd * zd) * F - 1.2f) / 3.3f);
            if (fade < 0.02f)
                continue;
            const float span = zd * I / 1.5f + 1.0f;
            for (int m = 0; m < 32; ++m)
                toCanvas ((2.0f * (float) m / 31.0f - 1.0f) * span, zd, &line[(size_t) (2 * m)]);
            const float q = (zd - zf) / (0.07f * zf + 0.2f);
            const float d = std::clamp (std::exp (-q * q) * std::exp (-2.5f * beatAge), 0.0f, 1.0f);
            canvas.polyline (line.data(), 32, 0.6f / zd + 1.0f,
                             withAlpha (mix (lineColour, frontColour, d), std::clamp (fade * B * (d + 0.8f), 0.0f, 1.0f)),
                             true);
        }
        for (int x = -20; x <= 20; x += 2)
        {
            // Starts a line about where it enters the side of the picture, then spaces the points
            // by a constant ratio up to depth 60, which puts more of them near the viewer.
            const float z0 = std::max (0.4f, 1.5f * (float) std::abs (x) / (I + 0.2f));
            for (int m = 0; m < 32; ++m)
                toCanvas ((float) x, z0 * std::pow (60.0f / z0, (float) m / 31.0f), &line[(size_t) (2 * m)]);
            canvas.polyline (line.data(), 32, 1.0f, withAlpha (lineColour, 0.55f * B), true);
        }
    }

private:
    float heightAt (float x, float zd) const noexcept
    {
        const float side = std::fabs (x);
        const float road = smoothStep (0.45f, 1.4f, side);
        // Spreads the sixteen bands over 0.6 to 9.6 units beside the road, alike on both sides. At
        // a distance of 5.1 f is 7.5, halfway between bands 7 and 8.
        const float f = std::clamp ((side - 0.6f) / 9.0f, 0.0f, 1.0f) * 15.0f;
        const int i0 = std::min ((int) f, 15);
        const float r0 = relief[(size_t) i0], r1 = relief[(size_t) std::min (i0 + 1, 15)];
        const float r = r0 + (r1 - r0) * (f - (float) i0);
        // Adding travel ties the waves to the ground: as a grid line approaches, zd falls by as
        // much as travel rises.
        const float zw = zd + travel;
        const float wave = 0.55f + 0.45f * std::sin (0.85f * zw + 0.37f * x);
        const float near = smoothStep (0.7f, 2.0f, zd) * std::exp (-zd / 6.0f);
        const float hills = smoothStep (5.0f, 15.0f, side) * (0.5f + 0.5f * std::sin (0.21f * zw + 0.47f * x))
                            * smoothStep (2.0f, 8.0f, zd);
        const float rr = road * r * 1.7f * wave * near;
        // Compresses tall spectrum hills, so this part stays below 1 / 2.2, about 0.45; rr = 1
        // gives 0.31.
        return rr / (1.0f + 2.2f * rr) + 0.5f * hills;
    }

    void step (const FrameContext& frame) noexcept override
    {
        // The seed arrives with a frame, so the offset is taken on the first step and then kept,
        // which holds the ridge still.
        if (! seeded)
        {
            seeded = true;
            seedOffset = horizonSeedOffset (frame.seed);
        }
        const float dt = sceneStep (frame.dt);
        const SmoothedFeatures& features = featuresOf (frame);
        const RhythmState* rhythm = frame.rhythm;
        section = easeToward (section, features.intensity, 2.0f, dt);
        build = easeToward (build, rhythm != nullptr ? std::clamp (rhythm->buildUp, 0.0f, 1.0f) : 0.0f, 0.8f, dt);
        // With the defaults this gives 0.7 cells per second at rest and 4.7 with section and build
        // both at 1.
        travel += (section * sectionSpeed + speed + build * buildSpeed) * dt;
        if (travel > 2000.0f)
            travel -= 2000.0f;
        gridGlowLevel = easeToward (gridGlowLevel, std::min (1.2f, features.bass) * bassGlow + gridGlow, 0.08f, dt);
        for (size_t j = 0; j < relief.size(); ++j)
        {
            // Two neighbouring spectrum values share one hill. A mean of 0.4 gives 0.44 before the
            // section factor; anything up to 0.2 stays flat.
            const float bins = (features.spectrum[2 * j] + features.spectrum[2 * j + 1]) / 2.0f;
            const float target = (0.7f + 0.3f * section) * std::clamp ((bins - 0.2f) * reliefGain, 0.0f, 1.0f);
            relief[j] = easeAttackRelease (relief[j], target, 0.05f, 0.25f, dt);
        }
        // Turns the beat phase into seconds: phase 0.5 at 120 bpm is 0.25 s. Without a tempo the
        // age is 10, which fades the beat front to practically nothing.
        beatAge = rhythm != nullptr && rhythm->bpm > 1.0f ? rhythm->beatPhase * 60.0f / rhythm->bpm : 10.0f;
        onsetGlow = easeToward (onsetGlow, std::min (1.0f, features.onsetPulse), 0.04f, dt);
        stripeClock += (0.25f * section + stripeSpeed + 0.6f * build) * dt;
        // Whole steps leave the fraction used by the stripe test unchanged while the clock stays
        // small enough for float precision.
        if (stripeClock > 1000.0f)
            stripeClock -= 1000.0f;
    }

    std::uint32_t skyProgram = 0, gridProgram = 0;

    std::array<float, 28> block {};
    std::array<float, 16> relief {};
    float travel = 0.3f;
    float section = 0.3f;
    float build = 0.0f;
    float gridGlowLevel = 0.5f;
    float beatAge = 10.0f;
    float onsetGlow = 0.0f;
    float stripeClock = 0.0f;
    float seedOffset = 0.0f;
    bool seeded = false;
    // Working space for 64 and 32 points as x, y pairs, rewritten before each polyline, so nothing
    // carries over between frames.
    std::array<float, 128> ridge {};
    std::array<float, 64> line {};
};
} // namespace

std::unique_ptr<Scene> createSynthHorizon()
{
    // A failed allocation gives an empty pointer instead of an exception, so the caller has to
    // check the result.
    return std::unique_ptr<Scene> (new (std::nothrow) SynthHorizon());
}

} // namespace vek::visual::v1::scenes
