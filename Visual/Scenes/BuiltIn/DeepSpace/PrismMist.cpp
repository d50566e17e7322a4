#include "PrismMist.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/PrismMist.frag.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/FlightState.h"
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

#define PRISM_MIST_PARAMETERS(row) \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (speed, 0.55f, 0.0f, 2.0f, "flight speed through the mist (the music scales it)") \
    row (dropSurge, 1.2f, 0.0f, 3.0f, "how much a drop surges the flight") \
    row (hueSpeed, 0.012f, 0.0f, 0.1f, "how fast the mist colours shift along the palette") \
    row (sectionHue, 0.02f, 0.0f, 0.2f, "how much an intense section speeds the colour shift up") \
    row (hueOffset, 0.0f, 0.0f, 1.0f, "where along the palette the mist colours start") \
    row (lightSize, 0.05f, 0.01f, 0.25f, "size of the bright light far ahead") \
    row (bassLight, 0.025f, 0.0f, 0.15f, "how much the bass swells the light") \
    row (dropLight, 0.05f, 0.0f, 0.2f, "how much a drop swells the light") \
    row (bassMist, 1.0f, 0.0f, 3.0f, "how much the bass thickens the mist near the light")
TAVELIN_SCENE_PARAMETERS (PrismMistParameters, PRISM_MIST_PARAMETERS);

// The flight position wraps at a multiple of the 256 sheet ids, so the pattern does not jump at the wrap.
constexpr double flightPeriod = 4096.0;

class PrismMist final : public FullScreenScene<PrismMistParameters, 12>
{
public:
    PrismMist() : FullScreenScene ("ds_prism_mist", glsl::PrismMist_frag, 3) {}

    void fillBlock (const FrameContext& frame) noexcept override
    {
        const double p = flight.position;
        const double whole = std::floor (p);
        block[0] = (float) (p - whole);
        block[1] = (float) std::fmod (whole, 256.0);
        block[2] = hueClock + hueOffset;
        block[3] = (0.7f + 0.4f * frame.userIntensity) * brightness;
        block[4] = flight.bass * bassMist;
        block[5] = flight.drop;
        block[6] = 3.0f;
        block[7] = lightRadius();
        for (size_t i = 0; i < 4; ++i)
            block[8 + i] = flight.pulseAges[i];
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        advance (frame);
        const float w = area.width, h = area.height;
        const float S = h / 2.0f * (h > 0.0f ? std::min (1.0f, w / h) : 1.0f);
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float m = w > 0.0f && w < h ? h / w : 1.0f;
        const float b = brightness * (0.5f + 0.5f * frame.userIntensity);
        const double p = flight.position;
        const double whole = std::floor (p);
        const auto base = (std::uint32_t) std::fmod (whole, 256.0);
        const float frac = (float) (p - whole);
        const Rgb primary = paletteColour (frame, 2), secondary = paletteColour (frame, 3),
                  highlight = paletteColour (frame, 4);

        for (int n = 5; n >= 0; --n)
        {
            const float z = (float) n + 1.0f - frac;
            const float alpha = smoothStep (6.0f, 4.5f, z) * smoothStep (0.15f, 1.1f, z) * 0.05f * b;
            const std::uint32_t id = ((std::uint32_t) n + base) % 256u;
            const float R = 0.5f * S / z;
            float t = 0.137f * (float) id + hueClock + hueOffset;
            t = std::fabs (2.0f * (t - std::floor (t)) - 1.0f);
            const Rgb colour = t < 0.5f ? mix (primary, highlight, 2.0f * t) : mix (highlight, secondary, 2.0f * t - 1.0f);
            for (std::uint32_t j = 0; j < 7; ++j)
            {
                const float angle = 2.0f * pi * randU (131u * id + 17u * j);
                const float distance = 0.15f + 0.9f * randU (71u * id + 3u + 29u * j);
                canvas.circle (cx + std::cos (angle) * distance * 1.4f / z * S,
                               cy + std::sin (angle) * distance * 1.4f / z * S * m, R, withAlpha (colour, alpha), true,
                               0.0f, true);
            }
        }

        for (int i = 0; i < 5; ++i)
        {
            const float A = (float) i / 4.0f;
            canvas.circle (cx, cy, (0.4f * A * A + 0.03f) * S,
                           withAlpha (highlight, (0.08f + 0.05f * flight.drop) * (1.0f - A) * b), true, 0.0f, true);
        }
    }

private:
    // the flight keeps its own frame guard too
    void step (const FrameContext& frame) noexcept override
    {
        if (! flight.update (frame, speed, dropSurge, flightPeriod))
            return;
        const float dt = sceneStep (frame.dt);
        hueClock = std::fmod (hueClock + (hueSpeed + flight.intensity * sectionHue) * dt, 1024.0f);
    }

    float lightRadius() const noexcept { return lightSize + flight.bass * bassLight + flight.drop * dropLight; }

    FlightState flight;
    float hueClock = 0.0f;
};
} // namespace

std::unique_ptr<Scene> createPrismMist()
{
    return std::unique_ptr<Scene> (new (std::nothrow) PrismMist());
}

} // namespace vek::visual::v1::scenes
