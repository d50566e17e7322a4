/*
 * Drifts slowly through a repeating box of dust motes, with soft wisps behind them and up to two
 * gold lights that onsets start. Both draw routes advance the model first; step eases speed, wisp
 * level and density from the music, adds up the drift and ages the lights. The motes keep their
 * records and are placed each frame from the drift offsets, wrapped into the box. The GPU route
 * packs this state into one block for two passes, while the processor route computes a smaller
 * picture from the same fields and the same seeded motes.
 */
#include "StardustDrift.h"

#include "StarDive.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/StardustMotes.frag.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/StardustMotes.vert.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/StardustWisps.frag.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

namespace vek::visual::v1::scenes
{

// Each mote takes nine draws in a fixed order, whichever way its colour falls, so a shorter span
// receives the same leading motes as a longer one.
void makeDustMotes (std::span<DustMote> motes) noexcept
{
    Pcg32 random (dustMoteSeed);
    for (auto& m : motes)
    {
        m.x = (2.0f * random.uniform() - 1.0f) * 3.2f;
        m.y = (2.0f * random.uniform() - 1.0f) * 3.2f;
        m.z0 = 6.0f * random.uniform();
        const float s = random.uniform();
        // The fourth power makes large motes rare: a draw of 0.5 gives 1.54 in a range of 1.4 to
        // 3.6.
        m.size = 1.4f + 2.2f * s * s * s * s;
        const float c = random.uniform();
        const float v = random.uniform();
        // A quarter of the motes lean to gold with 0.6 to 1, the others stay near pale with at
        // most 0.15; nothing falls between. v is drawn before the choice so that both cases use up
        // the same numbers.
        m.colourT = c < 0.25f ? 0.6f + 0.4f * v : 0.15f * v;
        const float b = random.uniform();
        m.brightness = 0.25f + 0.75f * b * b;
        m.random = random.uniform();
        m.random2 = random.uniform();
    }
}

int dustMotesDrawn (float renderScale, float detail) noexcept
{
    const float wanted = (float) dustMoteCount * renderScale * detail;
    // An infinite product gets the full count and NaN the floor of 1200, since neither may be cast
    // to int.
    if (! std::isfinite (wanted))
        return wanted > 0.0f ? dustMoteCount : 1200;
    return std::clamp ((int) std::clamp (wanted, 0.0f, 1.0e6f), 1200, dustMoteCount);
}

// Adds the blur of a mote out of focus to its sharp radius as a root of squares, so the larger of
// the two dominates. z must be above zero; the processor loop passes 0.4 or more. At the focus
// distance, size 1.4, z 1.6 and height 1080 would give a sharp radius of 3.15.
float dustMoteRadius (float size, float z, float h) noexcept
{
    const float base = 1.5f * (1.0f + 0.8f / z) * size * h / 1080.0f;
    // The blur is zero at dustFocus and grows to both sides, faster toward the camera because it
    // follows 1 / z.
    const float coc = 1.5f * std::fabs (1.0f / z - 1.0f / dustFocus) * 9.0f * h / 1080.0f;
    // The floor of 0.7 keeps tiny motes drawable and keeps the squared radius above zero for the
    // division in drawCpu.
    return std::max (std::sqrt (base * base + coc * coc), 0.7f);
}

namespace
{
#define STARDUST_PARAMETERS(row) \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (speed, 0.05f, 0.0f, 0.5f, "drift speed in silence") \
    row (loudSpeed, 0.22f, 0.0f, 1.0f, "how much loudness speeds the drift up") \
    row (wispGlow, 0.7f, 0.0f, 2.0f, "brightness of the nebula wisps without bass") \
    row (bassWisp, 0.9f, 0.0f, 2.5f, "how much the bass brightens the wisps") \
    row (densityMin, 0.5f, 0.05f, 1.0f, "share of the dust motes shown in a quiet section") \
    row (densityGain, 0.5f, 0.0f, 1.0f, "how many more motes an intense section shows") \
    row (sparkle, 1.0f, 0.0f, 3.0f, "how much the treble makes some motes sparkle") \
    row (onsetLight, 0.75f, 0.0f, 2.0f, "strength of the soft light an onset sends behind the wisps") \
    row (lightGap, 0.9f, 0.2f, 4.0f, "shortest time between two onset lights (s)")
TAVELIN_SCENE_PARAMETERS (StardustParameters, STARDUST_PARAMETERS);

// A light with strength 0 is off, which is how both slots start. Position is in picture units, vx
// and vy in units per second.
struct Light
{
    float x = 0.0f, y = 0.0f, strength = 0.0f, size = 0.3f, vx = 0.0f, vy = 0.0f;
};

// Unlike plain fmod this wraps negative values upward: -0.8 with period 6.4 gives 5.6. The period
// must be above zero.
float fmodUp (float value, float period) noexcept
{
    const float r = std::fmod (value, period);
    return r < 0.0f ? r + period : r;
}

class StardustDrift final : public TableScene<StardustParameters>
{
public:
    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        if (! makeFullScreenProgram (device, "ds_stardust_wisps", glsl::StardustWisps_frag, 3, wispProgram, error))
            return false;
        if (! makeProgram (device, "ds_stardust_motes", glsl::StardustMotes_vert, glsl::StardustMotes_frag, 1,
                           moteProgram, error))
            return false;
        createQuadBuffer (device, quadBuffer);
        std::vector<DustMote> records ((size_t) dustMoteCount);
        makeDustMotes (records);
        device.createBuffer (moteBuffer, 0, records.size() * sizeof (DustMote), records.data(), false);
        return true;
    }

    GpuHandles handles() noexcept override { return { { &wispProgram, &moteProgram }, { &quadBuffer, &moteBuffer } }; }

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        advance (frame);
        const auto [pale, gold] = colours (frame);
        const int n = dustMotesDrawn (frame.renderScale, frame.detail);
        const auto& f = featuresOf (frame);
        // The order must match what both shaders read: drift and levels in 0 to 7, two lights of
        // four floats in 8 to 15, two colours padded to four floats in 16 to 23.
        block[0] = driftX;
        block[1] = driftY;
        block[2] = driftZ;
        block[3] = densityMin + intensity * densityGain;
        block[4] = wisp;
        block[5] = f.treble * sparkle;
        block[6] = brightness * 0.9f * (0.55f + 0.45f * frame.userIntensity);
        block[7] = (float) n;
        for (size_t i = 0; i < 2; ++i)
        {
            block[8 + 4 * i] = lights[i].x;
            block[9 + 4 * i] = lights[i].y;
            block[10 + 4 * i] = lights[i].strength;
            block[11 + 4 * i] = lights[i].size;
        }
        block[16] = pale.r;
        block[17] = pale.g;
        block[18] = pale.b;
        block[19] = 0.0f;
        block[20] = gold.r;
        block[21] = gold.g;
        block[22] = gold.b;
        block[23] = 0.0f;

        // The wisps are laid down first, so the motes appear in front of them.
        drawFullScreen (device, wispProgram, block.data(), (std::uint32_t) sizeof (block));
        device.draw (recordSpriteCall (moteProgram, quadBuffer, moteBuffer, n, block));
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        if (! processorMotesMade)
        {
            makeDustMotes (processorMotes);
            processorMotesMade = true;
        }
        advance (frame);
        const auto [pale, gold] = colours (frame);
        const auto& f = featuresOf (frame);
        const float w = area.width, h = area.height;
        // In a picture taller than wide the unit shrinks to half the width; the checks here and
        // below keep a zero height or width from dividing by zero.
        const float fit = h > 0.0f ? std::min (1.0f, w / h) : 1.0f;
        const float S = h / 2.0f * fit;
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float xRange = w / std::max (1.0f, h) / (fit > 0.0f ? fit : 1.0f);
        // 1 / o is the half height in units of S: a 500 x 1000 area has S 250 and o 0.5, so its
        // half height of 500 is 2 units.
        const float o = w > 0.0f && w < h ? w / h : 1.0f;
        const float b = brightness * (0.55f + 0.45f * frame.userIntensity);

        // The wrap width is 1.6 more than the picture, so a wisp's centre jumps 0.8 units beyond
        // the side edges.
        const float W = 2.0f * xRange + 1.6f;
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            // Three layers shift at 0.35, 0.8 and 1.25 of the same drift, which gives parallax;
            // the faster layers are also larger.
            const float c = 0.35f + 0.45f * (float) i, sizeFactor = 1.0f + 0.3f * (float) i;
            for (std::uint32_t k = 0; k < 5; ++k)
            {
                // Unsigned arithmetic wraps by definition, so layer and index give the same seed
                // every frame and the wisps need no storage.
                const std::uint32_t base = i * 683129967u - k * 1640531535u;
                const float X = fmodUp (W * randU (base + 7u) - 0.5f * c * driftX, W) - W / 2.0f;
                const float Y = fmodUp ((2.0f * randU (base + 8u) - 1.0f) * 0.9f / o - 0.5f * c * driftY + 1.2f / o,
                                        2.4f / o)
                                - 1.2f / o;
                const float R = (0.35f + 0.3f * randU (base + 9u)) * S * sizeFactor;
                canvas.circle (cx + S * X, cy - S * Y, R, withAlpha (pale * 2.0f, std::clamp (0.006f * wisp * b, 0.0f, 1.0f)),
                               true, 0.0f, true);
                // A smaller disc off the centre makes the wisp uneven instead of a plain round
                // spot.
                canvas.circle (cx + S * X + 0.4f * R, cy - S * Y + 0.1f * R, 0.6f * R,
                               withAlpha (pale * 2.0f, std::clamp (0.005f * wisp * b, 0.0f, 1.0f)), true, 0.0f, true);
            }
        }

        // Four nested discs stand in for a soft falloff: the centre is covered four times, the rim
        // once. Lights below 0.01 are skipped.
        for (const auto& light : lights)
            if (light.strength >= 0.01f)
                for (int j = 1; j <= 4; ++j)
                    canvas.circle (cx + S * o * light.x, cy - S * light.y / o, S * light.size * 1.3f * 0.25f * (float) j,
                                   withAlpha (gold, std::clamp (0.02f * light.strength * b, 0.0f, 1.0f)), true, 0.0f, true);

        const float share = densityMin + intensity * densityGain;
        for (int i = 0; i < dustProcessorMoteCount; ++i)
        {
            // The share grows with the index, so the first mote beyond it ends the loop; the motes
            // are in random order, which leaves the rest evenly spread.
            if (((float) i + 0.5f) / (float) dustProcessorMoteCount > share)
                break;
            const auto& m = processorMotes[(size_t) i];
            // Depth runs from 0.4 to 6.4, and the fade below is zero at 0.4 and from 6 on, so a
            // mote is invisible when it wraps.
            const float z = fmodUp (m.z0 - driftZ, 6.0f) + 0.4f;
            // The shift by 3.2 centres the box on the view: x -3 with drift 1 gives -0.8, wraps to
            // 5.6 and ends at 2.4.
            const float x = fmodUp (m.x - driftX + 3.2f, 6.4f) - 3.2f;
            const float y = fmodUp (m.y - driftY + 3.2f, 6.4f) - 3.2f;
            const float fade = (1.0f - smoothStep (3.6f, 6.0f, z)) * smoothStep (0.4f, 1.0f, z);
            if (fade <= 0.0f)
                continue;
            // This must stay the same formula as the sharp radius in dustMoteRadius, as the ratio
            // below compares the two.
            const float base = 1.5f * (1.0f + 0.8f / z) * m.size * h / 1080.0f;
            const float r = dustMoteRadius (m.size, z, h);
            // Blur spreads a mote's light over a larger disc, so the opacity falls with the area:
            // base 3 and radius 6 give 0.25.
            const float energy = std::min (1.0f, base * base / (r * r));
            float spark = 1.0f;
            // Some 30 % of the motes sparkle. The high power turns the sine into brief flashes,
            // and random and random2 give them differing rates and phases.
            if (m.random2 > 0.7f)
                spark = 1.0f + 3.0f * f.treble * sparkle
                                   * std::pow (0.5f + 0.5f * std::sin (frame.time * (4.0f + 9.0f * m.random) + 50.0f * m.random2),
                                               16.0f);
            canvas.circle (cx + S * x * 1.5f / z, cy - S * y * 1.5f / z, r,
                           withAlpha (mix (pale * 5.0f, gold, m.colourT),
                                      std::clamp (fade * m.brightness * energy * spark * b * 1.2f, 0.0f, 1.0f)),
                           true, 0.0f, true);
        }
    }

private:
    /** Pale: the coolest of deep shade, primary and secondary at luminance 1, a quarter toward the highlight, at
        luminance 0.06; gold: the warmest of primary, secondary and highlight, 30 % toward the highlight. */
    static std::pair<Rgb, Rgb> colours (const FrameContext& frame) noexcept
    {
        const CoolWarm c = coolAndWarm (frame, 1.0f, 0.3f);
        Rgb pale = mix (c.cool, paletteColour (frame, 4), 0.25f);
        const float l = luminance (pale);
        // Scaling by the luminance sets it to 0.06 whatever the palette; the floor of 0.001 keeps
        // a black palette from dividing by zero.
        pale = pale * (0.06f / (l > 0.001f ? l : 0.001f));
        return { pale, c.warm };
    }

    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const auto& f = featuresOf (frame);
        intensity = easeToward (intensity, f.intensity, 2.0f, dt);
        driftSpeed = easeToward (driftSpeed, speed + f.loudness * loudSpeed, 1.2f, dt);

        // The heading swings between 0.2 and 1.0 rad, where sine and cosine are both positive, so
        // the drift turns without reversing.
        const float heading = 0.6f + 0.4f * std::sin (0.013f * frame.time);
        const float g = driftSpeed * dt;
        driftX += 0.55f * g * std::cos (heading);
        driftY += 0.3f * g * std::sin (heading);
        driftZ += 1.6f * g;
        for (float* d : { &driftX, &driftY, &driftZ })
            if (*d > 1000.0f)
                *d -= 1000.0f;

        // The bass is capped at 1.2, so the default settings reach at most 0.7 + 1.2 x 0.9 = 1.78.
        wisp = easeToward (wisp, wispGlow + std::min (1.2f, f.bass) * bassWisp, 0.35f, dt);

        // When the frame clock has jumped back, the old time would block new lights until the
        // clock caught up. At -10 even the longest gap of 4 s has passed by time 0.
        if (lastLightTime > frame.time)
            lastLightTime = -10.0f;
        // An onset stays below 0.05 s for several frames, but lightGap is at least 0.2 s, so it
        // starts one light only.
        if (frame.onsetAges[0] < 0.05f && frame.time - lastLightTime > lightGap)
        {
            lastLightTime = frame.time;
            ++lightCount;
            // The running count seeds the hash, so each light gets its own place and drift, and
            // the sequence repeats from a fresh scene.
            const std::uint32_t s = lightCount * 0x9e3779b1u;
            auto& light = lights[(size_t) nextLight];
            // Alternating between the slots replaces the older light, which has faded for at least
            // two gaps by then.
            nextLight ^= 1;
            light.x = (2.0f * randU (s) - 1.0f) * 1.3f;
            light.y = (2.0f * randU (s + 1u) - 1.0f) * 0.7f;
            light.strength = onsetLight;
            light.size = 0.22f + 0.1f * randU (s + 2u);
            light.vx = 0.25f * (randU (s + 3u) - 0.5f);
            light.vy = 0.12f * (randU (s + 4u) - 0.5f);
        }
        for (auto& light : lights)
        {
            // The exponential makes the fade independent of the frame rate: two half steps equal
            // one full step. From 0.75 a light drops below 0.01 after about 3.9 s.
            light.strength *= std::exp (-dt / 0.9f);
            light.x += light.vx * dt;
            light.y += light.vy * dt;
        }
    }

    std::uint32_t wispProgram = 0, moteProgram = 0, quadBuffer = 0, moteBuffer = 0;
    std::array<float, 24> block {};
    float driftX = 0.0f, driftY = 0.0f, driftZ = 0.0f;
    // Speed and wisp start at their silent defaults, so a quiet opening shows no ramp.
    float driftSpeed = 0.05f, wisp = 0.7f, intensity = 0.3f;
    float lastLightTime = -10.0f;
    std::uint32_t lightCount = 0;
    int nextLight = 0;
    std::array<Light, 2> lights {};
    std::array<DustMote, dustProcessorMoteCount> processorMotes {};
    bool processorMotesMade = false;
};
} // namespace

// An allocation failure yields an empty pointer instead of an exception.
std::unique_ptr<Scene> createStardustDrift()
{
    return std::unique_ptr<Scene> (new (std::nothrow) StardustDrift());
}

} // namespace vek::visual::v1::scenes
