/*
 * Draws a moonlit sea from a set of wave trains whose amplitudes, clock and swell live in one
 * SeaState. Both paths call sea.update() before they read that state. The GPU path packs it into a
 * block of four-float members for a full-screen program. The canvas path projects 24 rows of 48
 * points itself, using a subset of the trains, and adds glints and streaks under the moon.
 */
#include "Ocean.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Ocean.frag.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/SeaState.h"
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

#define OCEAN_PARAMETERS(row) \
    row (waves, 1.0f, 0.1f, 2.0f, "height of the whole sea (below 1 calmer, above 1 rougher)") \
    row (camera, 1.7f, 0.6f, 5.0f, "height of the viewer above the water") \
    row (moonX, 0.55f, -1.2f, 1.2f, "moon position across the screen") \
    row (moonY, 0.5f, 0.32f, 0.95f, "moon height on the screen (the horizon is at 0.26)") \
    row (glitter, 1.0f, 0.0f, 3.0f, "brightness of the moon glitter on the water") \
    row (sparkle, 1.0f, 0.0f, 3.0f, "how bright an onset makes the sparkles in the glitter") \
    row (beat, 1.0f, 0.0f, 3.0f, "how much the beat lifts the moon halo") \
    row (sway, 0.012f, 0.0f, 0.06f, "slow sway of the horizon") \
    row (drop, 1.0f, 0.0f, 2.0f, "height of the swell that rolls in on a drop")
TAVELIN_SCENE_PARAMETERS (OceanParameters, OCEAN_PARAMETERS);

// The 84 floats are 21 members of four: 0 to 15 for the wave trains and 16 to 20 for the shared
// values, so one more member needs a larger count here.
class Ocean final : public FullScreenScene<OceanParameters, 84>
{
public:
    Ocean() : FullScreenScene ("ocean", glsl::Ocean_frag, 1)
    {
        sea.scale = waves;
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        sea.update (frame);
        const auto& f = featuresOf (frame);
        for (size_t i = 0; i < waveTrains.size(); ++i)
        {
            const auto& w = waveTrains[i];
            // Direction, wave number and amplitude of one train: a wavelength of 10 gives a wave
            // number of about 0.628. The index must stay below 16, where the shared values begin.
            setMember (i, std::sin (w.theta), std::cos (w.theta), 2.0f * pi / w.wavelength, sea.amplitude[i]);
        }
        setMember (16, sea.clock, sea.swellPosition, sea.swellHeight * drop, sea.buildUp);
        setMember (17, camera, (0.35f + 0.35f * sea.section + 0.3f * f.level) * glitter, f.onsetPulse * sparkle,
                   frame.beatPulse * beat);
        const float tall = tallness (frame.width, frame.height);
        // Height of the moon above the horizon. It agrees with the canvas path, where moonY + 0.74
        // tall minus 0.26 + 0.24 tall leaves the same sum.
        const float e = moonY - 0.26f + 0.5f * tall;
        const float length = std::sqrt (moonX * moonX + e * e + 1.8f * 1.8f);
        // Unit vector towards the moon: the default moonX 0.55 and moonY 0.5 without tallness give
        // about (0.29, 0.13, -0.95). The fixed depth of 1.8 keeps the length above zero.
        setMember (18, moonX / length, e / length, -1.8f / length, std::sin (0.11f * frame.time) * sway);
        const auto colours = seaColours (frame);
        setMember (19, colours.cool, 0.0f);
        setMember (20, colours.warm, 0.0f);
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        sea.update (frame);
        const auto& features = featuresOf (frame);

        const float w = area.width, h = area.height;
        const float u = h > 0.0f && w < h ? w / h : 1.0f;
        // Half the shorter side, in pixels, serves as the unit of the picture: 1600 x 900 gives
        // 450, 500 x 1000 gives 250. X below is half the width in that unit, about 1.78 and 1 for
        // these sizes.
        const float f = h / 2.0f * u;
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float tall = tallness (area);
        const float o = 0.26f + 0.24f * tall;
        const float hy = cy - o * f;
        const float X = (w / std::max (1.0f, h)) / u;
        const float shown = 0.5f + 0.5f * frame.userIntensity;
        const auto colours = seaColours (frame);
        const Rgb water = colours.cool, gold = colours.warm, highlight = paletteColour (frame, 4);

        // moon and halo
        const float mx = f * moonX + cx, my = cy - (moonY + 0.74f * tall) * f;
        for (int i = 0; i < 8; ++i)
        {
            // The halo goes from a small disc of radius 0.05 f at alpha 0.066 to a wide one of
            // 0.27 f at 0.006, before scaling by intensity.
            const float k = (float) i / 7.0f;
            canvas.circle (mx, my, (0.22f * k * k + 0.05f) * f,
                           withAlpha (mix (highlight, gold, k), ((1.0f - k) * 0.06f + 0.006f) * shown), true, 0.0f,
                           true);
        }
        canvas.circle (mx, my, 0.05f * f, withAlpha (highlight, 0.9f * shown), true, 0.0f, true);

        horizon = { area.x, hy, area.x + w, hy };
        canvas.glow (horizon.data(), 2, 1.0f, withAlpha (mix (water * 8.0f, gold, 0.3f), 0.35f * shown));

        std::uint32_t seed = 0;
        // Runs from the farthest row to the nearest, so that near water is painted over far water.
        // The seed steps with the row to give each one its own streaks.
        for (int r = 23; r >= 0; --r, seed += 19349663u)
        {
            // Distance grows by 19 % per row, from 2.6 at r = 0 to about 142 at r = 23, which
            // spaces the rows more evenly on screen.
            const float N = 2.6f * std::pow (1.19f, (float) r);
            const float q = 1.0f - (float) r / 24.0f;
            // Half-width of the glitter column, narrowing with distance: about 0.54 for the
            // nearest row and 0.16 for the farthest.
            const float J = 0.5f / (0.05f * N + 1.0f) + 0.1f;
            // A bell-shaped hump around the swell's position; 9 units away it has fallen to about
            // 37 % of its height.
            const float swell = std::exp (-std::pow ((-N - sea.swellPosition) / 9.0f, 2.0f)) * sea.swellHeight * drop;
            for (int j = 0; j < 48; ++j)
            {
                const float sx = (2.0f * (float) j / 47.0f - 1.0f) * X;
                // Undoes the projection used for py, with the same factor 1.8, so the waves keep
                // their perspective.
                const float worldX = sx * N / 1.8f;
                float height = 0.0f, slope = 0.0f;
                // Takes every second train from 0 to 10, six in all, to limit the work per point.
                for (int i = 0; i <= 10; i += 2)
                {
                    const auto& t = waveTrains[(size_t) i];
                    const float k = 2.0f * pi / t.wavelength;
                    const float phase = k * (std::sin (t.theta) * worldX - std::cos (t.theta) * N)
                                        - std::sqrt (9.81f * k) * sea.clock + 2.39f * (float) i;
                    height += sea.amplitude[(size_t) i] * std::sin (phase);
                    slope += sea.amplitude[(size_t) i] * k * std::cos (phase);
                }
                // Added after the sum, so the swell lifts the surface without changing the slope
                // that decides the glints.
                height += swell;
                const float px = sx * f + cx, py = (camera - height) / N * 1.8f * f + hy;
                row[(size_t) j * 2] = px;
                row[(size_t) j * 2 + 1] = py;

                const float S = (sx - moonX) / J;
                const float U = std::exp (-S * S);
                // The sixth power singles out steep faces: slope 0 gives about 0.016, while slopes
                // from 1/6 upwards give 1.
                const float W = std::pow (std::clamp (3.0f * slope + 0.5f, 0.0f, 1.0f), 6.0f);
                if (W * U > 0.25f)
                    canvas.circle (px, py, 1.4f * q + 0.8f,
                                   withAlpha (gold, std::clamp (W * U * (1.2f * features.onsetPulse * sparkle + 0.5f)
                                                                    * glitter * shown,
                                                                0.0f, 1.0f)),
                                   true, 0.0f, true);
            }

            for (std::uint32_t n = 0; n < 7; ++n)
            {
                // Hashes the streak and row numbers into s from 0 to below 1. Nothing from the
                // frame enters, so a streak keeps its s and only the clock moves it.
                std::uint32_t v = (n * 73856093u) ^ seed;
                v ^= v >> 15;
                v *= 739982445u;
                const float s = (float) ((v ^ (v >> 12)) >> 8) * (1.0f / 16777216.0f);
                const float x = (0.6f * std::fabs (std::sin (9.0f * s + 0.3f * sea.clock)) + 0.4f) * (2.0f * s - 1.0f)
                                    * J * f
                                + (f * moonX + cx);
                // Finds the row point nearest to x, to lay the streak on the water computed above;
                // the middle of the screen gives 23.5, rounded to 24. Non-finite values are
                // replaced before lround, and the clamp catches streaks beyond the edges.
                const float column = f > 0.0f && X > 0.0f ? ((x - cx) / f / X + 1.0f) * 47.0f / 2.0f : 0.0f;
                const int j = std::clamp ((int) std::lround (std::isfinite (column) ? column : 0.0f), 0, 47);
                const float y = row[(size_t) j * 2 + 1];
                const float Y = std::pow (0.5f + 0.5f * std::sin ((3.0f * s + 2.0f) * sea.clock + 40.0f * s), 4.0f);
                const float half = (Y + 0.5f) * (5.0f * q + 1.5f);
                const float streak[4] = { x - half, y, x + half, y };
                const float alpha = std::clamp ((1.4f * features.onsetPulse * sparkle + 0.6f) * 2.6f * Y
                                                    * (0.75f * q + 0.25f) * (0.4f * sea.section + 0.6f) * glitter * shown,
                                                0.0f, 1.0f);
                canvas.polyline (streak, 2, 0.8f * q + 0.8f, withAlpha (gold, alpha), true);
            }

            canvas.polyline (row.data(), 48, 0.8f * q + 0.8f, withAlpha (water * (4.0f * q + 5.0f), (0.35f * q + 0.1f) * shown),
                             true);
        }
    }

    void applied() noexcept override
    {
        // The sea keeps its own copy of this setting, so it has to be renewed after a change.
        sea.scale = waves;
    }

private:
    SeaState sea;
    std::array<float, 4> horizon {};
    std::array<float, 96> row {};
};
// 21 members of 16 bytes, the size of the block handed to the shader.
static_assert (sizeof (std::array<float, 84>) == 336);
} // namespace

std::unique_ptr<Scene> createOcean()
{
    // A failed allocation gives an empty pointer instead of an exception, so the caller has to
    // check the result.
    return std::unique_ptr<Scene> (new (std::nothrow) Ocean());
}

} // namespace vek::visual::v1::scenes
