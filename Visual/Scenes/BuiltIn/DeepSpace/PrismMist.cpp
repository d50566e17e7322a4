/*
 * Turns the flight state into a 64-float block for the mist shader, with a simpler CPU drawing of
 * the same flight. In step the flight and the hue clock move on; fillBlock packs them into the
 * first twelve floats, and writePrismMistSheets derives the haze and the six sheets' colours from
 * those. The CPU path skips the block: it reads the flight directly and stacks translucent
 * circles, far sheets first. Both paths number the sheets by the same wrapped ids, and both clocks
 * wrap where the pattern repeats.
 */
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
#include <span>

namespace vek::visual::v1::scenes
{
namespace
{
constexpr float pi = 3.14159265f;

// The row names are used below as plain members, such as hueSpeed in step and lightSize in
// lightRadius, so a renamed row needs its uses renamed too.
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

float smoothUnit (float x) noexcept
{
    x = std::clamp (x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

// the program's colour cycle through primary, secondary and a lifted deep shade, x in turns
Rgb mistHue (float x, std::span<const float, 15> palette) noexcept
{
    const auto colour = [&] (int i) { return Rgb { palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2] }; };
    const Rgb a = colour (2), b = colour (3), deep = colour (1);
    const Rgb c { 2.5f * deep.r + 0.15f * b.r, 2.5f * deep.g + 0.15f * b.g, 2.5f * deep.b + 0.15f * b.b };
    // One turn is three equal legs: x = 0.5 gives t = 1.5, halfway from b to c. Whole turns drop
    // out, so 7.5 gives the same colour.
    const float t = 3.0f * (x - std::floor (x));
    if (t < 1.0f)
        return mix (a, b, smoothUnit (t));
    if (t < 2.0f)
        return mix (b, c, smoothUnit (t - 1.0f));
    return mix (c, a, smoothUnit (t - 2.0f));
}

class PrismMist final : public FullScreenScene<PrismMistParameters, prismMistBlockFloats>
{
public:
    PrismMist() : FullScreenScene ("ds_prism_mist", glsl::PrismMist_frag, 3) {}

    void fillBlock (const FrameContext& frame) noexcept override
    {
        const double p = flight.position;
        const double whole = std::floor (p);
        // Split while still in double: narrowing p first would cost the fraction precision as the
        // position grows toward 4096.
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
        // Must come last: it reads floats 0 to 2 and 8 to 11 written above.
        writePrismMistSheets (block, std::span<const float, 15> (frame.palette.data(), 15));
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        advance (frame);
        const float w = area.width, h = area.height;
        // Half the shorter side: 100 for both 400 x 200 and 200 x 400. In a tall area m = h / w
        // brings the vertical scale back to half the height.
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

        // When frac wraps from 1 to 0, base grows by one, so sheet n takes over the depth and id
        // that n + 1 just had and nothing jumps.
        for (int n = 5; n >= 0; --n)
        {
            const float z = (float) n + 1.0f - frac;
            const float alpha = smoothStep (6.0f, 4.5f, z) * smoothStep (0.15f, 1.1f, z) * 0.05f * b;
            const std::uint32_t id = ((std::uint32_t) n + base) % 256u;
            const float R = 0.5f * S / z;
            float t = 0.137f * (float) id + hueClock + hueOffset;
            // Folds the turn into a triangle wave: 0 gives 1, 0.25 gives 0.5 and 0.5 gives 0, so
            // the colour runs secondary, highlight, primary and back without a seam.
            t = std::fabs (2.0f * (t - std::floor (t)) - 1.0f);
            const Rgb colour = t < 0.5f ? mix (primary, highlight, 2.0f * t) : mix (highlight, secondary, 2.0f * t - 1.0f);
            for (std::uint32_t j = 0; j < 7; ++j)
            {
                // Seeded by sheet id and blob number, so a blob keeps its place in its sheet from
                // frame to frame; dividing by z moves it outward as it nears.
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
        // Wraps at a whole number of turns, which mistHue and drawCpu drop anyway, so their
        // colours do not jump.
        hueClock = std::fmod (hueClock + (hueSpeed + flight.intensity * sectionHue) * dt, 1024.0f);
    }

    // With the default parameters, bass and drop at 1 give 0.05 + 0.025 + 0.05 = 0.125.
    float lightRadius() const noexcept { return lightSize + flight.bass * bassLight + flight.drop * dropLight; }

    FlightState flight;
    float hueClock = 0.0f;
};
} // namespace

void writePrismMistSheets (std::span<float, prismMistBlockFloats> block, std::span<const float, 15> palette) noexcept
{
    // the same for every pixel: worked out once here instead of in each of the program's sheet turns
    const Rgb haze = mistHue (block[2] + 0.5f, palette);
    block[12] = haze.r;
    block[13] = haze.g;
    block[14] = haze.b;
    block[15] = 0.0f;
    for (int i = 0; i < 6; ++i)
    {
        const float z = (float) i + 1.0f - block[0];
        const float id = std::fmod (block[1] + (float) i, 256.0f);
        float pulse = 0.0f;
        for (size_t k = 0; k < 4; ++k)
        {
            // Each pulse is a soft band that starts at depth 5.5 and comes nearer by 2.6 per unit
            // of age: at age 1 it lights the sheets around 2.9. It fades in over the first 0.12
            // and then weakens; past 2.5 its centre is at a negative depth, so it is dropped.
            const float g = block[8 + k];
            if (g > 2.5f)
                continue;
            const float x = (z - (5.5f - 2.6f * g)) / 0.9f;
            pulse += std::exp (-x * x) * std::exp (-0.9f * g) * smoothUnit (g / 0.12f);
        }
        const Rgb colour = mistHue (0.137f * id + block[2], palette),
                  rim = mistHue (0.137f * id + block[2] + 0.25f, palette);
        // Eight floats a sheet from float 16 on: sheet 5 ends at 63, the block's last.
        float* sheet = block.data() + 16 + 8 * i;
        sheet[0] = colour.r;
        sheet[1] = colour.g;
        sheet[2] = colour.b;
        sheet[3] = pulse;
        sheet[4] = rim.r;
        sheet[5] = rim.g;
        sheet[6] = rim.b;
        sheet[7] = 0.0f;
    }
}

std::unique_ptr<Scene> createPrismMist()
{
    // A failed allocation gives an empty pointer instead of an exception, so the caller has to
    // check.
    return std::unique_ptr<Scene> (new (std::nothrow) PrismMist());
}

} // namespace vek::visual::v1::scenes
