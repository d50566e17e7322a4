/*
 * Shows glowing filaments and three bright cores, coloured by the harmony and moved by bass, beats
 * and phrases. step keeps the slowly changing state, and the two drawing paths turn it into a
 * picture: fillBlock packs it for the fragment shader, while drawCpu traces threads through a flow
 * field on a canvas. Both take their colours from veilColours and shift them by chromaHue, which
 * follows fifthsBalance. The state has to be advanced before either path reads it.
 */
#include "NebulaVeil.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Contract/RhythmState.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/NebulaVeil.frag.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{

// Places the twelve pitch classes on the circle of fifths, adds them as vectors and returns how
// far the sum leans toward index 0. Non-negative input gives -0.45 to 0.45: energy in index 0
// alone gives about 0.45, in index 6 alone about -0.45, and an even spread cancels out to about 0.
float fifthsBalance (const std::array<float, 12>& chroma) noexcept
{
    constexpr float degree = 3.14159265f / 180.0f;
    // The small start value of total keeps silence from dividing by zero; the result is then 0.
    float x = 0.0f, y = 0.0f, total = 0.0001f;
    for (int k = 0; k < 12; ++k)
    {
        const float c = std::isfinite (chroma[(size_t) k]) ? chroma[(size_t) k] : 0.0f;
        // Multiplying by 7 modulo 12 puts notes a fifth apart next to each other: index 7 lands at
        // 49 % 12 = 1, so 30 degrees, and index 5 at 330.
        const float angle = (float) ((7 * k) % 12) * 30.0f * degree;
        x += c * std::cos (angle);
        y += c * std::sin (angle);
        total += c;
    }
    // The last factor measures how concentrated the energy is and is full once the sum's length
    // reaches 40 % of the total, so a vague harmony shifts the colour less.
    return 0.45f * std::cos (std::atan2 (y, x)) * std::min (1.0f, 2.5f * std::sqrt (x * x + y * y) / total);
}

// Maps detail to 3, 4 or 5: 0 gives 2, raised to 3; 0.5 gives 3.5, rounded to 4; 1 gives 5. A
// value that isn't finite counts as full detail, and testing it first keeps NaN out of the integer
// cast.
int veilOctaves (float detail) noexcept
{
    const float o = std::isfinite (detail) ? std::round (detail * 3.0f + 2.0f) : 5.0f;
    return (int) std::clamp (o, 3.0f, 5.0f);
}

namespace
{
#define NEBULA_VEIL_PARAMETERS(row) \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (scale, 0.85f, 0.3f, 2.5f, "density of the filaments (more = finer, more threads)") \
    row (hueShift, 0.0f, -0.6f, 0.6f, "colour balance of the filaments: minus = more gold, plus = more blue") \
    row (coreGlow, 0.35f, 0.0f, 1.5f, "glow of the bright cores without bass") \
    row (bassCore, 1.1f, 0.0f, 3.0f, "how much the bass makes the cores glow") \
    row (morphStep, 0.35f, 0.0f, 1.5f, "how far the shape changes at every new phrase") \
    row (morphDrift, 0.012f, 0.0f, 0.1f, "slow steady change of the shape") \
    row (drift, 0.006f, 0.0f, 0.1f, "sideways drift of the veil in a quiet section") \
    row (sectionDrift, 0.02f, 0.0f, 0.2f, "how much an intense section speeds the drift up") \
    row (beatBreath, 0.15f, 0.0f, 0.6f, "how much the cores breathe on the beat")
TAVELIN_SCENE_PARAMETERS (NebulaVeilParameters, NEBULA_VEIL_PARAMETERS);

constexpr float coreBase[3][2] = { { -0.55f, 0.18f }, { 0.62f, -0.22f }, { 0.05f, 0.5f } };
constexpr float coreWeight[3] = { 1.0f, 0.75f, 0.5f };

struct Core
{
    float x = 0.0f, y = 0.0f, size = 0.05f, weight = 1.0f;
};

class NebulaVeil final : public FullScreenScene<NebulaVeilParameters, 28>
{
public:
    NebulaVeil() : FullScreenScene ("ds_nebula_veil", glsl::NebulaVeil_frag, 3) {}

    // Seven groups of four floats: motion and scale, colour and light, three cores, then the two
    // colours. The order is a contract with the shader, so a change here needs the same change
    // there.
    void fillBlock (const FrameContext& frame) noexcept override
    {
        const CoolWarm colours = veilColours (frame);
        block[0] = driftPos;
        block[1] = slowClock;
        block[2] = morph;
        block[3] = scale;
        block[4] = chromaHue + hueShift;
        block[5] = glow;
        block[6] = brightness * 0.9f * (0.55f + 0.45f * frame.userIntensity);
        block[7] = (float) veilOctaves (frame.detail);
        for (size_t i = 0; i < 3; ++i)
        {
            block[8 + 4 * i] = cores[i].x;
            block[9 + 4 * i] = cores[i].y;
            block[10 + 4 * i] = cores[i].size;
            block[11 + 4 * i] = cores[i].weight;
        }
        const Rgb blue = colours.cool, gold = colours.warm;
        block[20] = blue.r;
        block[21] = blue.g;
        block[22] = blue.b;
        block[23] = 0.0f;
        block[24] = gold.r;
        block[25] = gold.g;
        block[26] = gold.b;
        block[27] = 0.0f;
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        advance (frame);
        const CoolWarm colours = veilColours (frame);
        const Rgb blue = colours.cool, gold = colours.warm, highlight = paletteColour (frame, 4);
        const float w = area.width, h = area.height;
        const float fit = h > 0.0f ? std::min (1.0f, w / h) : 1.0f;
        // Half the shorter side, the length of one unit on both axes. xRange is then 1.78 for a
        // 16:9 area and 1 in portrait, so the threads start across the full width.
        const float S = h / 2.0f * fit;
        const float xRange = (w / std::max (1.0f, h)) / (fit > 0.0f ? fit : 1.0f);
        // In portrait the cores are spread vertically by h / w, since one unit is only half the
        // width there.
        const float a = w > 0.0f && w < h ? h / w : 1.0f;
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float b = brightness * (0.55f + 0.45f * frame.userIntensity);
        // Every onset of the last 1.2 s adds to the sum: 1 when fresh, 0.14 after half a second.
        float sparkle = 0.0f;
        for (const float age : frame.onsetAges)
            if (age < 1.2f)
                sparkle += std::exp (-4.0f * age);

        std::uint32_t v = 51u;
        // The seeds depend on e alone, so each thread starts at the same place in every frame and
        // only its path bends. The unsigned subtraction may wrap, which is well defined.
        for (int e = 0; e < 40; ++e, v -= 1640531535u)
        {
            float X = (2.0f * randU (v) - 1.0f) * xRange, Y = 2.0f * randU (v + 1u) - 1.0f;
            float light = 0.05f;
            for (const auto& core : cores)
            {
                const float dx = X - core.x, dy = Y - a * core.y;
                // The light falls to half the core's weight at three times its size. It is sampled
                // once at the starting point, so a thread has one colour and alpha over its whole
                // length.
                light += core.weight / ((dx * dx + dy * dy) / (9.0f * core.size * core.size) + 1.0f);
            }
            const float t =
                std::clamp (0.5f + 0.4f * std::sin (1.3f * X + 0.7f * morph + (float) e) + chromaHue + hueShift, 0.0f, 1.0f);
            const CpuCanvas::Colour colour = withAlpha (mix (gold, blue, t), std::clamp (0.3f * light * b, 0.0f, 1.0f));
            for (size_t k = 0; k < 28; ++k)
            {
                // The point is stored before the step, so the first one is the start; 27 steps of
                // 0.06 make a thread 1.62 units long.
                threadPoints[2 * k] = cx + S * X;
                threadPoints[2 * k + 1] = cy - S * Y;
                // The constant 1.6 outweighs both sines, which together reach at most 1.5, so a
                // thread always runs to the right and can't curl back on itself.
                const float vx = std::sin (1.7f * Y + 0.9f * morph + 0.3f * (float) e) + 1.6f
                                 + 0.5f * std::sin (3.1f * X - 0.6f * morph);
                const float vy = 0.5f * std::cos (2.7f * Y + 0.8f * morph + 1.0f) + std::cos (1.3f * X - 0.7f * morph);
                const float len = std::sqrt (vx * vx + vy * vy) + 0.001f;
                X += 0.06f * vx / len;
                Y += 0.06f * vy / len;
            }
            canvas.polyline (threadPoints.data(), 28, 1.2f * h / 360.0f, colour, true);
            // Indices 28 and 29 are x and y of point 14, the middle of the thread. Adding
            // onsetCount to the seed picks other threads after each counted onset.
            if (sparkle > 0.05f && randU (v + onsetCount) < 0.35f)
                canvas.circle (threadPoints[28], threadPoints[29], 2.0f * h / 360.0f,
                               withAlpha (highlight, std::clamp (0.8f * sparkle * b, 0.0f, 1.0f)), true, 0.0f, true);
        }

        for (const auto& core : cores)
            for (int i = 1; i <= 6; ++i)
            {
                // Six nested discs from small to large: the overlap makes the centre brightest,
                // while alpha falls and the colour goes from near the highlight to pure gold at t
                // = 1.
                const float t = (float) i / 6.0f;
                canvas.circle (cx + S * core.x, cy - S * a * core.y, S * core.size * 2.2f * t,
                               withAlpha (mix (highlight, gold, t),
                                          std::clamp (core.weight * 0.12f * glow * (1.1f - t) * b, 0.0f, 1.0f)),
                               true, 0.0f, true);
            }
    }

private:
    /** Gold: the warmest of primary, secondary and highlight, 30 % toward the highlight; blue: the coolest of deep
        shade, primary and secondary at 0.6 x the gold's luminance, kept within 0.05 .. 0.4. */
    static CoolWarm veilColours (const FrameContext& frame) noexcept
    {
        CoolWarm c = coolAndWarm (frame, 1.0f, 0.3f);
        // The clamp bounds the factor at both ends: a warm luminance of 0.5 gives 0.3, 1 gives
        // 0.4, and black still leaves 0.05 so that the blue doesn't vanish.
        c.cool = c.cool * std::clamp (0.6f * luminance (c.warm), 0.05f, 0.4f);
        return c;
    }

    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const auto& f = featuresOf (frame);
        intensity = easeToward (intensity, f.intensity, 2.0f, dt);

        const std::uint64_t phrase = frame.rhythm != nullptr ? frame.rhythm->phraseIndex : 0;
        // Any change of the index counts as a new phrase, even a jump back. Only the target leaps;
        // morph eases after it, so the shape flows into its new form.
        if (phrase != lastPhrase)
        {
            lastPhrase = phrase;
            morphTarget += morphStep;
        }
        morphTarget += morphDrift * dt;
        morph = easeToward (morph, morphTarget, 4.0f, dt);
        if (morph > 500.0f)
        {
            // Both values drop by the same amount, which keeps the distance between them; lowering
            // morph alone would send it easing all the way back up.
            morph -= 500.0f;
            morphTarget -= 500.0f;
        }

        slowClock += 0.004f * dt;
        if (slowClock > 1000.0f)
            slowClock -= 1000.0f;
        // The speed is added up step by step, so a change of intensity alters the pace without
        // making the veil jump. With the defaults it runs from 0.006 to 0.026 per second as
        // intensity goes from 0 to 1.
        driftPos += (drift + intensity * sectionDrift) * dt;
        if (driftPos > 1000.0f)
            driftPos -= 1000.0f;

        chromaHue = easeToward (chromaHue, fifthsBalance (f.chroma), 1.5f, dt);
        // Bass counts up to 1.2 at most, so with the defaults the glow's target stays at or below
        // 0.35 + 1.2 * 1.1 = 1.67.
        glow = easeToward (glow, coreGlow + std::min (1.2f, f.bass) * bassCore, 0.25f, dt);

        for (size_t n = 0; n < 3; ++n)
        {
            const float fn = (float) n;
            // The offsets in fn give each core its own phase, so the three don't sway in step.
            // Position follows frame.time directly and needs no stored state.
            cores[n].x = coreBase[n][0] + 0.1f * std::sin (2.1f * fn + 0.021f * frame.time);
            cores[n].y = coreBase[n][1] + 0.07f * std::sin (1.3f * fn + 0.017f * frame.time + 0.5f);
            cores[n].size = (0.045f + 0.02f * fn) * (1.0f + frame.beatPulse * beatBreath);
            cores[n].weight = coreWeight[n];
        }
        if (frame.onsetAges[0] < 0.02f)
            ++onsetCount;
    }

    float driftPos = 0.0f, slowClock = 0.0f, morph = 0.0f, morphTarget = 0.0f, chromaHue = 0.0f;
    float glow = 0.4f, intensity = 0.3f;
    std::uint64_t lastPhrase = 0;
    std::uint32_t onsetCount = 0;
    std::array<Core, 3> cores {};
    // Holds x and y of the 28 points of one thread; drawCpu overwrites it for each thread.
    std::array<float, 56> threadPoints {};
};
} // namespace

// Returns null when the allocation fails.
std::unique_ptr<Scene> createNebulaVeil()
{
    return std::unique_ptr<Scene> (new (std::nothrow) NebulaVeil());
}

} // namespace vek::visual::v1::scenes
