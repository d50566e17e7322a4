/*
 * Builds a city at the water's edge whose windows, beacons and brightness follow the music, for a
 * shader and for a canvas. The sea state advances in beginStep; step then turns drops, bars,
 * phrases and beats into a share of lit windows, two travelling light waves and two beacon levels.
 * Both fillBlock and picture read these results and take their colours from coloursOf. The canvas
 * city is generated anew on each call from hashes of cell, layer and seed, so its buildings stay
 * in place without being stored.
 */
#include "Skyline.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/PatternScene.h"
#include "Visual/Scenes/BuiltIn/Kit/SeaState.h"
#include "Visual/Scenes/BuiltIn/OceanNights/Skyline.frag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define SKYLINE_PARAMETERS(row) \
    row (neon, "neon", 0.0f, 0.0f, 1.0f, "style: 0 warm near-monochrome harbour (gold, amber), 1 neon dusk city (violet glow, neon windows)") \
    row (calm, "calm", 0.42f, 0.1f, 1.0f, "sea: 1 = the open sea of \"ocean\", lower = quieter water") \
    row (reflection, "reflection", 1.0f, 0.0f, 2.0f, "brightness of the reflections on the water") \
    row (litBase, "litShare", 0.28f, 0.0f, 0.8f, "share of lit windows in a quiet section") \
    row (sectionLit, "sectionLit", 0.2f, 0.0f, 0.6f, "how many more windows a loud section lights") \
    row (barWave, "barWave", 0.3f, 0.0f, 1.0f, "strength of the window wave that runs along the skyline every bar (with the level)") \
    row (dropGlow, "dropGlow", 0.65f, 0.0f, 2.0f, "how much a drop brightens the whole city") \
    row (beacons, "beacons", 1.0f, 0.0f, 2.0f, "brightness of the beacon pulses on the beat")
// clang-format on
TAVELIN_NAMED_SCENE_PARAMETERS (SkylineParameters, SKYLINE_PARAMETERS);

constexpr float pi = 3.14159265f;
constexpr float tau = 6.2831855f;
constexpr float eyeHeight = 1.2f;

/** The three building layers, back to front. */
struct Layer
{
    // The width of a building plot, the smallest height, the random height on top, the extra
    // height of towers, the share of towers, the blend towards the sky colour and the spacing of
    // the windows. Lengths are in the picture's own units.
    float cell, least, range, extra, towerShare, haze, pitch;
};
// The order is also the painting order, so nearer rows cover farther ones. Towards the front the
// plots get wider, the buildings lower and the haze weaker.
constexpr std::array<Layer, 3> layers { {
    { 0.075f, 0.13f, 0.16f, 0.25f, 0.22f, 0.50f, 0.017f },
    { 0.12f, 0.075f, 0.13f, 0.22f, 0.18f, 0.25f, 0.02f },
    { 0.19f, 0.032f, 0.075f, 0.10f, 0.06f, 0.06f, 0.024f },
} };

/** Downtown right of the centre and a second cluster on the left. */
float cityEnv (float x) noexcept
{
    // Multiplies building heights: about 1.32 at x = 0.25, about 0.98 at x = -1.15 and close to
    // 0.69 far from both clusters.
    const float a = (x - 0.25f) / 0.85f, b = (x + 1.15f) / 0.35f;
    return 0.69f + 0.63f * std::exp (-a * a) + 0.25f * std::exp (-b * b);
}

/** The processor city's own hash, so that its buildings differ from the program's. */
float cityRand (std::uint32_t x, std::uint32_t y) noexcept
{
    // The second argument separates independent draws for the same building. The result depends on
    // nothing else, so repeated calls rebuild the same city.
    return randU ((x * 0x9e3779b9u) ^ ((y + 0x632be5abu) * 0x85ebca6bu));
}

struct SkylineColours
{
    Rgb lowSky, highSky, body, water, beacon;
    std::array<Rgb, 4> window;
};

// Chooses the complete colour set for one style, so the shader block and the canvas picture cannot
// drift apart in colour.
SkylineColours coloursOf (const FrameContext& frame, bool neonStyle) noexcept
{
    const auto [bluest, warm] = seaColours (frame);
    const Rgb background = paletteColour (frame, 0), deep = paletteColour (frame, 1), primary = paletteColour (frame, 2),
              secondary = paletteColour (frame, 3), highlight = paletteColour (frame, 4);
    if (neonStyle)
        return { secondary * 0.15f,
                 mix (deep, secondary, 0.25f) * 0.22f,
                 mix (background * 1.2f, deep * 0.08f, 0.5f),
                 deep * 0.06f,
                 primary,
                 { primary, secondary, mix (deep, secondary, 0.55f), highlight } };
    return { warm * 0.06f,
             mix (warm * 0.01f, bluest * 0.25f, 0.5f),
             warm * 0.0045f,
             mix (warm * 0.004f, bluest * 0.1f, 0.5f),
             mix (warm, { 1.0f, 0.42f, 0.12f }, 0.5f),
             { warm, mix (warm, highlight, 0.5f), mix (warm, { 1.0f, 0.55f, 0.18f }, 0.4f) * 0.85f, highlight } };
}

// The 116 floats hold 29 members of four, which fillBlock fills up to member 28.
class Skyline final : public PatternScene<SkylineParameters, 116>
{
public:
    // Runs applied() once so that neonStyle and the sea's scale already match the starting
    // parameters before a name is asked for or a program is built.
    Skyline() : PatternScene ("on_harbor_lights", glsl::Skyline_frag, 1) { applied(); }

private:
    // Turns the sliding neon parameter into a switch at 0.5 and passes calm on to the sea; step
    // and the drawing code read only these derived values.
    void applied() noexcept override
    {
        neonStyle = neon >= 0.5f;
        sea.scale = calm;
    }

    const char* programName() const noexcept override { return neonStyle ? "on_neon_skyline" : "on_harbor_lights"; }

    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        // The style is fixed when the program is built: the define is put in front of the shared
        // shader text, and each style gets its own program name.
        const std::string text = std::string (neonStyle ? "#define SKYLINE_NEON 1\n" : "") + glsl::Skyline_frag;
        return makeFullScreenProgram (device, programName(), text.c_str(), 1, program, error);
    }

    // Advances the sea here because step reads its section and build-up for the lit windows.
    bool beginStep (const FrameContext& frame) noexcept override { return sea.update (frame); }

    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const SmoothedFeatures& features = featuresOf (frame);
        const RhythmState& rhythm = rhythmOf (frame);
        const float aspect = (float) frame.width / (float) std::max (1, frame.height);

        const float s = rhythm.sinceDrop;
        if (s >= 12.0f)
            dropEnvelope = 0.0f;
        else
        {
            const float k = std::clamp (s / 0.3f, 0.0f, 1.0f);
            // A drop brightens the city within 0.3 s and then fades by a factor of e every 1.8 s.
            // At 12 s less than 0.002 is left, so setting it to 0 goes unnoticed.
            dropEnvelope = k * k * (3.0f - 2.0f * k) * std::exp (-std::max (0.0f, s - 0.3f) / 1.8f);
        }
        // By default a quiet section aims at 0.28 and a full one at 0.48. A complete build-up adds
        // 0.3 and a fresh drop 0.18, and the easing keeps windows from switching in one block.
        litShare = easeToward (litShare,
                               sea.section * sectionLit + litBase + 0.3f * sea.buildUp + 0.18f * dropEnvelope, 0.8f, dt);

        const bool tempo = hasTempo (rhythm);
        const float T = tempo ? 60.0f / rhythm.bpm : 0.5f;
        barTime += dt;
        phraseTime += dt;
        // Without a tempo, timers stand in for the music: a bar after 2.4 s and a phrase after 16
        // s, with T assumed to be 0.5 s per beat.
        const bool newBar = tempo ? rhythm.barIndex != lastBar : barTime > 2.4f;
        const bool newPhrase = tempo ? rhythm.phraseIndex != lastPhrase : phraseTime > 16.0f;
        // Updated even without a tempo, so a returning tempo does not see an outdated index and
        // start a false bar or phrase.
        lastBar = rhythm.barIndex;
        lastPhrase = rhythm.phraseIndex;
        if (newBar)
        {
            barTime = 0.0f;
            sweepDirection = -sweepDirection;
            // Six beats, kept between 1.5 and 4 s: 3 s at 120 bpm, and 4 s instead of 6 s at 60
            // bpm.
            barSweepDuration = std::clamp (6.0f * T, 1.5f, 4.0f);
            // The level is sampled once at the start of the bar, so later changes in loudness do
            // not alter a wave already under way.
            barSweepStrength = barWave * features.level + 0.18f;
        }
        if (newPhrase)
        {
            phraseSign = -phraseSign;
            phraseTime = 0.0f;
            phraseSweepDuration = std::clamp (16.0f * T, 4.0f, 9.0f);
        }

        // The picture spans 2 * aspect, and the extra 1.2 lets a wave start and end 0.6 units
        // outside. At 16:9 it runs between about -2.38 and 2.38, with the edges at 1.78.
        const float D = 2.0f * aspect + 1.2f;
        const float p1 = std::clamp (barTime / barSweepDuration, 0.0f, 1.0f);
        barSweepPos = (p1 * D - D / 2.0f) * sweepDirection;
        // The half sine is close to 0 at both ends, so a wave fades in and out; after its time p1
        // stays at 1 and the wave stays dark until the next bar.
        barSweepGain = std::sin (pi * p1) * barSweepStrength;
        const float p2 = std::clamp (phraseTime / phraseSweepDuration, 0.0f, 1.0f);
        phraseSweepPos = (p2 * D - D / 2.0f) * -sweepDirection;
        // The sign alternates between phrases: one wave lights extra windows with 0.42, the next
        // one darkens them with -0.3.
        phraseSweepGain = std::sin (pi * p2) * (phraseSign > 0.0f ? 0.42f : -0.3f);

        // Fading comes before the beat test, so a beacon is at its full 1 on the frame of its
        // beat. Odd and even beats light different groups of towers.
        const float fade = std::exp (-dt / 0.35f);
        beaconEven *= fade;
        beaconOdd *= fade;
        if (rhythm.beatIndex != lastBeat)
        {
            (rhythm.beatIndex % 2u == 1u ? beaconOdd : beaconEven) = 1.0f;
            lastBeat = rhythm.beatIndex;
        }
    }

    /** The bar and the phrase wave of lit windows at x. */
    float sweep (float x) const noexcept
    {
        // Each wave is a bell around its centre, the phrase wave nearly twice as wide. The sum is
        // added to the share of lit windows and may be negative, which switches windows off.
        const float a = (x - barSweepPos) / 0.30f, b = (x - phraseSweepPos) / 0.55f;
        return barSweepGain * std::exp (-a * a) + phraseSweepGain * std::exp (-b * b);
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        // Each wave train takes one member with its direction, its wave number and its amplitude.
        // Member 16 follows directly, so there is room for sixteen trains.
        for (std::size_t i = 0; i < waveTrains.size(); ++i)
        {
            const auto& w = waveTrains[i];
            setMember (i, std::sin (w.theta), std::cos (w.theta), tau / w.wavelength, sea.amplitude[i]);
        }
        setMember (16, sea.clock, sea.swellPosition, sea.swellHeight, sea.buildUp);
        // The remainder is below 997, which a float holds exactly; picture reduces the seed in the
        // same way.
        setMember (17, eyeHeight, (0.85f + 0.15f * frame.userIntensity) * reflection, neonStyle ? 1.0f : 0.0f,
                   (float) (frame.seed % 997u));
        setMember (18, litShare, barSweepPos, barSweepGain, phraseSweepPos);
        setMember (19, phraseSweepGain, 1.0f + dropEnvelope * dropGlow, beaconEven * beacons, beaconOdd * beacons);
        const SkylineColours c = coloursOf (frame, neonStyle);
        // The fourth value, 4.5 or 6, is the same pair that picture uses as its haze falloff, so
        // the two have to be changed together.
        setMember (20, c.lowSky, neonStyle ? 4.5f : 6.0f);
        setMember (21, c.highSky, neonStyle ? 2.2f : 3.0f);
        setMember (22, c.body, 0.0f);
        setMember (23, c.water, 0.0f);
        setMember (24, c.beacon, 0.0f);
        for (std::size_t i = 0; i < 4; ++i)
            setMember (25 + i, c.window[i], 0.0f);
    }

    // Paints haze, then the building rows from back to front, each building with its windows,
    // reflections and beacon. An empty area returns early, before w / h could divide by zero.
    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        const float w = area.width, h = area.height;
        if (w <= 0.0f || h <= 0.0f)
            return;
        const SkylineColours colours = coloursOf (frame, neonStyle);
        const float a = w / h;
        const float t = tallness (area);
        const float u0 = h / 2.0f * std::min (1.0f, a);
        // Places the waterline below the centre, by 0.1 units normally and by 0.5 in the tallest
        // areas, where f also enlarges the city by up to a third.
        const float yH = area.y + h / 2.0f + (0.1f + 0.4f * t) * u0;
        const float f = u0 / (1.0f - 0.25f * t);
        const float B = (1.0f + dropEnvelope * dropGlow) * (0.6f + 0.4f * frame.userIntensity);
        const float cx = area.x + w / 2.0f;
        const auto px = [&] (float x) { return cx + x * f; };
        // Takes heights above the waterline, so a negative argument gives a point on the water;
        // the reflections use this.
        const auto py = [&] (float y) { return yH - y * f; };

        const float falloff = neonStyle ? 4.5f : 6.0f;
        // Stacks fourteen thin bands upwards and mirrors them on the water at about a third of the
        // strength, each weaker with its distance from the waterline.
        for (int j = 0; j < 14; ++j)
        {
            const float e = std::exp (-0.035f * (float) j * falloff);
            const float band = 0.035f * f;
            canvas.fill ({ area.x, yH - band * (float) (j + 1), w, band }, withAlpha (colours.lowSky * 4.0f, 0.16f * e), true);
            canvas.fill ({ area.x, yH + band * (float) j, w, band }, withAlpha (colours.lowSky * 4.0f, 0.05f * e), true);
        }

        const float X = w / (2.0f * f);
        const auto seedCells = (std::uint32_t) (frame.seed % 997u);
        for (std::size_t L = 0; L < layers.size(); ++L)
        {
            const Layer& layer = layers[L];
            const auto l32 = (std::uint32_t) L;
            const Rgb layerColour = mix (colours.body, colours.lowSky * 0.8f, layer.haze);
            // Adds a plot on either side, so a building that crosses the picture's edge is still
            // generated; those fully outside are dropped further down.
            const int first = (int) std::floor (-X / layer.cell) - 1, last = (int) std::ceil (X / layer.cell) + 1;
            for (int l = first; l <= last; ++l)
            {
                // The shift by 4096 keeps plots left of the centre positive before the unsigned
                // conversion, and the seed shifts the whole number range to give another city.
                const std::uint32_t c = 3u * (std::uint32_t) (l + 4096) + 7u * seedCells;
                const bool split = cityRand (c, 11u + 7u * l32) < 0.45f;
                const float sp = 0.35f + 0.3f * cityRand (c, 17u + l32);
                for (std::uint32_t m = 0; m < (split ? 2u : 1u); ++m)
                {
                    // A split plot yields two buildings that meet at sp, an unsplit one a single
                    // building over the full width.
                    const float lo = m == 0 ? 0.0f : sp, hi = split && m == 0 ? sp : 1.0f;
                    const std::uint32_t id = 2u * c + m;
                    const float rx = cityRand (id, 53u + l32), ry = cityRand (id, 59u + l32);
                    const float qx = cityRand (id, 91u + l32), qy = cityRand (id, 97u + l32);
                    const float left = ((float) l + lo + (0.03f + 0.1f * qx) * (hi - lo)) * layer.cell;
                    const float right = ((float) l + hi - (0.03f + 0.1f * qy) * (hi - lo)) * layer.cell;
                    const bool tower = ry > 1.0f - layer.towerShare;
                    // Squaring rx makes low buildings more common than high ones, and the envelope
                    // is evaluated at the building's middle.
                    const float H = (layer.least + layer.range * rx * rx + (tower ? (0.55f + 0.45f * qx) * layer.extra : 0.0f))
                                    * cityEnv ((left + right) / 2.0f);
                    if (right < -X || left > X)
                        continue;
                    canvas.fill ({ px (left), py (H), (right - left) * f, H * f }, withAlpha (layerColour, 1.0f), false);

                    const int columns = std::clamp ((int) ((right - left) / layer.pitch), 1, 5);
                    const float U = (right - left) / (float) columns;
                    // At a pitch of 0.017 a height of 0.2 gives 0.18 / 0.0221, hence 8 rows. A
                    // very low building gets none, which is why the row height divides by at least
                    // 1.
                    const int rows = std::clamp ((int) ((H - 0.02f) / (1.3f * layer.pitch)), 0, 14);
                    const float R = (H - 0.012f) / (float) std::max (rows, 1);
                    const int buildingColour = std::min (3, (int) (4.0f * qy));
                    for (int i = 0; i < columns; ++i)
                    {
                        const float xi = left + ((float) i + 0.5f) * U;
                        int lit = 0;
                        for (int j = 0; j < rows; ++j)
                        {
                            // The draw is fixed per window and compared with a moving threshold,
                            // so a rising share adds windows and keeps those already lit.
                            const float v = cityRand (31u * id + (std::uint32_t) i, (std::uint32_t) j + 977u * l32);
                            if (v >= litShare * (0.3f + 1.1f * qx) + sweep (xi))
                                continue;
                            ++lit;
                            // The warm style reuses digits of v to colour windows one by one,
                            // while the neon style gives a building one colour. The limit of 0.999
                            // keeps the index at 3 or less.
                            const int k = neonStyle ? buildingColour
                                                    : (int) (4.0f * std::min (0.999f, v * 13.7f - std::floor (v * 13.7f)));
                            const float top = py (0.012f + ((float) j + 0.75f) * R);
                            const float height = std::max (1.0f, py (0.012f + ((float) j + 0.25f) * R) - top);
                            canvas.fill ({ px (xi - 0.3f * U), top, 0.6f * U * f, height },
                                         withAlpha (colours.window[(size_t) k],
                                                    std::clamp ((0.5f + 0.25f * (float) L) * B, 0.0f, 1.0f)),
                                         true);
                        }
                        // Leaves the back row without reflections and needs more than a third of
                        // the column lit: with 8 rows, 3 windows are enough.
                        if (L == 0 || rows == 0 || lit <= rows / 3)
                            continue;
                        const Rgb c = colours.window[(size_t) (neonStyle ? buildingColour : 1)];
                        for (int b = 0; b < 2; ++b)
                        {
                            // The two dashes sway at different speeds with the sea's clock, and
                            // the column position shifts their phase so that neighbours do not
                            // move together.
                            const float ph = (1.3f + 0.4f * (float) b) * sea.clock + 40.0f * xi + 2.1f * (float) b;
                            const float x = px (xi + 0.004f * std::sin (1.7f * ph));
                            const float start = (0.3f + (float) b + 0.3f * std::sin (ph)) * 0.55f * H + 0.02f;
                            const float points[4] = { x, py (-start), x, py (-(start + 0.06f + 0.25f * H)) };
                            canvas.polyline (points, 2, 0.9f + 0.4f * (float) L,
                                             withAlpha (c, std::clamp (0.35f * B * (float) lit / (float) rows, 0.0f, 1.0f)),
                                             true);
                        }
                    }
                    if (tower)
                    {
                        // Further digits of qx assign the tower to one beat group for good, so it
                        // flashes on every second beat. Between beats it glows at 0.3 of its full
                        // strength.
                        const float e = qx * 5.3f - std::floor (qx * 5.3f) < 0.5f ? beaconEven : beaconOdd;
                        const Rgb c = ! neonStyle ? colours.beacon
                                                  : colours.window[qx * 9.1f - std::floor (qx * 9.1f) < 0.5f ? 0 : 1];
                        canvas.circle (px ((left + right) / 2.0f), py (H + 0.006f), 1.6f,
                                       withAlpha (c, std::clamp ((0.3f + 0.7f * e) * B, 0.0f, 1.0f)), true, 0.0f, true);
                    }
                }
            }
        }
    }

    bool neonStyle = false;
    SeaState sea;
    float litShare = 0.35f;
    float dropEnvelope = 0.0f;
    // Starts beyond the left side with no gain, so no wave is visible before the first step.
    float barSweepPos = -3.0f, barSweepGain = 0.0f;
    float barTime = 0.0f, barSweepDuration = 2.0f;
    float sweepDirection = 1.0f;
    float barSweepStrength = 0.2f;
    float phraseSweepPos = 3.0f, phraseSweepGain = 0.0f;
    float phraseTime = 0.0f, phraseSweepDuration = 6.0f;
    float phraseSign = -1.0f;
    float beaconEven = 0.0f, beaconOdd = 0.0f;
    // Indices seen in the previous step; a difference marks a new bar, phrase or beat.
    std::uint64_t lastBar = 0, lastPhrase = 0, lastBeat = 0;
};
} // namespace

std::unique_ptr<Scene> createSkyline()
{
    // Failure to allocate shows as an empty pointer, not as an exception, so the caller has to
    // check it.
    return std::unique_ptr<Scene> (new (std::nothrow) Skyline());
}

} // namespace vek::visual::v1::scenes
