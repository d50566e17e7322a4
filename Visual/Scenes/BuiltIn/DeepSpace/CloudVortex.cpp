/*
 * Draws a flight through a tunnel of cloud toward a gold light, through a fragment shader fed by
 * fillBlock() or as circles painted by drawCpu(). step() eases bass into speed, mids into twist
 * and a build-up into a narrower tunnel, and leaves the results in members that both routes read.
 * The processor route spaces its cloud rings evenly in log depth, so a constant travel speed makes
 * a ring swell by a constant factor. It paints the end light first, then the rings, the onset
 * fronts and the drop burst.
 */
#include "CloudVortex.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/CloudVortex.frag.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
constexpr float pi = 3.14159265f;
constexpr float twoPi = 6.2831853f;

#define CLOUD_VORTEX_PARAMETERS(row) \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (speed, 0.1f, 0.0f, 1.0f, "flight speed into the tunnel without bass") \
    row (bassSpeed, 0.5f, 0.0f, 2.0f, "how much the bass speeds the flight up") \
    row (twist, 0.25f, -1.5f, 1.5f, "twist of the cloud swirl along the tunnel") \
    row (midTwist, 0.85f, 0.0f, 2.5f, "how much the mids twist the swirl") \
    row (spin, 0.035f, -0.5f, 0.5f, "rotation of the tunnel (rad per second) in a quiet section") \
    row (sectionSpin, 0.06f, 0.0f, 0.5f, "how much an intense section speeds the rotation up") \
    row (buildNarrow, 0.35f, 0.0f, 0.8f, "how much a build-up narrows the tunnel") \
    row (sway, 0.06f, 0.0f, 0.3f, "sideways sway of the vanishing point over a phrase") \
    row (beatBreath, 1.0f, 0.0f, 3.0f, "how much the end light breathes on the beat") \
    row (dropBurst, 1.0f, 0.0f, 2.5f, "strength of the burst of light a drop sends out of the end")
TAVELIN_SCENE_PARAMETERS (CloudVortexParameters, CLOUD_VORTEX_PARAMETERS);

class CloudVortex final : public FullScreenScene<CloudVortexParameters, 20>
{
public:
    CloudVortex() : FullScreenScene ("ds_cloud_vortex", glsl::CloudVortex_frag, 3) {}

    void fillBlock (const FrameContext& frame) noexcept override
    {
        const auto colours = coolAndWarm (frame, 0.09f, 0.3f);
        // Gives 3 until detail reaches about 0.83, where 3.5 rounds to 4; a NaN passes std::clamp
        // and is replaced by 3 below.
        const float octaves = std::clamp (std::round (frame.detail * 3.0f + 1.0f), 3.0f, 4.0f);
        setMember (0, travel, twistNow, spinAngle, narrow);
        setMember (1, frame.beatPulse * beatBreath, frame.dropPulse * dropBurst, burstRadius,
                   std::isfinite (octaves) ? octaves : 3.0f);
        setMember (2, brightness * 0.9f * (0.55f + 0.45f * frame.userIntensity), swayX, swayY, 0.0f);
        setMember (3, colours.cool, 0.0f);
        setMember (4, colours.warm, 0.0f);
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        advance (frame);
        const float w = area.width, h = area.height;
        const float S = h / 2.0f * (h > 0.0f ? std::min (1.0f, w / h) : 1.0f);
        const float b = (0.55f + 0.45f * frame.userIntensity) * brightness;
        // swayY counts upward while canvas y grows downward, hence the minus.
        const float cx = area.x + w / 2.0f + swayX * S, cy = area.y + h / 2.0f - swayY * S;
        const auto colours = coolAndWarm (frame, 0.09f, 0.3f);
        const Rgb blue = colours.cool, gold = colours.warm, highlight = paletteColour (frame, 4);

        for (int i = 0; i < 10; ++i)
        {
            const float o = (float) i / 9.0f;
            canvas.circle (cx, cy, (0.55f * o * o + 0.03f) * S * narrow,
                           withAlpha (mix (gold, highlight, o),
                                      std::clamp (((1.0f - o) * (1.0f - o) * 0.1f + 0.01f)
                                                      * (1.0f + 0.35f * frame.beatPulse * beatBreath) * b,
                                                  0.0f, 1.0f)),
                           true, 0.0f, true);
        }

        // o is how far the rings have moved within one spacing of 0.42. As it grows, depth falls
        // and R rises; when it returns to 0, ring r stands where ring r + 1 had just arrived.
        const float o = std::fmod (travel, 0.42f);
        for (int r = 0; r < 9; ++r)
        {
            const float depth = 0.42f * (float) r - 0.6f - o;
            const float z = std::exp (depth);
            const float R = narrow * 1.2f / z * S;
            // Skips rings wider than the area. At 16:9 with narrow at 1, w is 3.56 S: ring 0 has 2
            // R of at least 4.37 S and is skipped, while ring 1 at o = 0 has 2.87 S and is drawn.
            if (2.0f * R > w)
                continue;
            const float far = 1.0f - std::exp (-0.075f * z);
            const Rgb colour = mix (blue * 0.7f, gold * 0.7f, 0.85f * far * far);
            const auto identity = (std::uint32_t) (std::int64_t) std::floor ((travel - 0.42f * (float) r) / 0.42f + 1000.0f);
            const std::uint32_t base = identity * 977u;
            for (std::uint32_t j = 0; j < 14; ++j)
            {
                const std::uint32_t k = base - j * 1640531535u;
                // j picks one of 14 equal sectors and randU shifts the puff from its start. Adding
                // depth * twistNow turns far rings by another angle than near ones, which is what
                // makes the swirl.
                const float angle = (randU (k) + (float) j) * twoPi / 14.0f + depth * twistNow + spinAngle;
                canvas.circle (cx + std::cos (angle) * R, cy - std::sin (angle) * R, (0.25f * randU (k + 3u) + 0.25f) * R,
                               withAlpha (colour, std::clamp ((0.025f * randU (k + 5u) + 0.015f) * (0.8f * far + 0.2f) * b,
                                                              0.0f, 1.0f)),
                               true, 0.0f, true);
            }
        }

        // The front runs away from the viewer: with narrow at 1 its radius shrinks from 1.79 S at
        // age 0 to about 0.09 S at 1.6, while its line thins to no less than 1.
        for (const float a : frame.onsetAges)
            if (a <= 1.6f)
                canvas.circle (cx, cy, narrow * 1.2f / std::exp (1.9f * a - 0.4f) * S,
                               withAlpha (mix (gold, highlight, 0.4f), std::clamp (0.18f * std::exp (-2.4f * a) * b, 0.0f, 1.0f)),
                               false, std::max (1.0f, 3.0f * std::exp (0.4f - 1.9f * a)), true);

        if (frame.dropPulse > 0.01f)
            for (int j = 1; j <= 6; ++j)
                canvas.circle (cx, cy, S * narrow * burstRadius * (float) j / 6.0f * 1.5f,
                               withAlpha (mix (gold, highlight, 0.5f),
                                          std::clamp (0.12f * frame.dropPulse * dropBurst * b, 0.0f, 1.0f)),
                               true, 0.0f, true);
    }

private:
    void step (const FrameContext& frame) noexcept override
    {
        const auto& f = featuresOf (frame);
        // Read in place of a null rhythm pointer, so the formulas below need no test of their own.
        const RhythmState noRhythm {};
        const auto& rhythm = frame.rhythm != nullptr ? *frame.rhythm : noRhythm;
        const float dt = sceneStep (frame.dt);

        intensity = easeToward (intensity, f.intensity, 2.0f, dt);
        // Bass changes the speed, and travel sums speedNow * dt, so a bass hit speeds the flight
        // up without making the tunnel jump.
        speedNow = easeToward (speedNow, speed + std::min (1.2f, f.bass) * bassSpeed, 0.5f, dt);
        travel += speedNow * dt;
        if (travel > 2000.0f)
            travel -= 2000.0f;
        twistNow = easeToward (twistNow, twist + std::min (1.2f, f.mid) * midTwist, 0.9f, dt);
        // wrapped into 0 .. 2 pi whichever way the tunnel turns
        spinAngle = std::fmod (spinAngle + (spin + intensity * sectionSpin) * dt, twoPi);
        if (spinAngle < 0.0f)
            spinAngle += twoPi;
        // A tiny negative angle such as -1e-9 plus twoPi rounds to twoPi itself, which would fall
        // outside the range.
        if (spinAngle >= twoPi)
            spinAngle = 0.0f;
        // A full build-up with buildNarrow 0.35 aims at 0.65; as buildNarrow tops out at 0.8, the
        // target stays at 0.2 or more and the tunnel does not close.
        narrow = easeToward (narrow, 1.0f - std::clamp (rhythm.buildUp, 0.0f, 1.0f) * buildNarrow, 0.8f, dt);
        // Whole turns per phrase, one sideways and two up and down, make the phrase sway meet
        // itself when phrasePhase returns to 0.
        swayX = 0.04f * std::sin (0.05f * frame.time) + sway * std::sin (2.0f * pi * rhythm.phrasePhase);
        swayY = 0.03f * std::sin (4.0f * pi * rhythm.phrasePhase + 0.5f);
        burstRadius = 0.1f + 0.55f * std::clamp (rhythm.sinceDrop / 2.0f, 0.0f, 1.0f);
    }

    float travel = 0.0f;
    float speedNow = 0.1f;
    float twistNow = 0.25f;
    float spinAngle = 0.0f;
    float narrow = 1.0f;
    float intensity = 0.3f;
    float swayX = 0.0f;
    float swayY = 0.0f;
    float burstRadius = 0.1f;
};
} // namespace

std::unique_ptr<Scene> createCloudVortex()
{
    return std::unique_ptr<Scene> (new (std::nothrow) CloudVortex());
}

} // namespace vek::visual::v1::scenes
