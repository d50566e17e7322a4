/*
 * Generates a seeded star field for a two-armed spiral and draws it, either with GPU programs for
 * glow and stars or with discs and glow lines on a CPU canvas. makeGalaxyStars serves both paths,
 * with different star counts and shares: createGpu bakes the records into a vertex buffer, while
 * drawCpu fills its own array on first use. Both drawing methods call advance first and then read
 * the spin, section and ring values that step maintains. The stars lie in random order, so each
 * path thins the field by drawing a shorter prefix.
 */
#include "Galaxy.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/GalaxyGlow.frag.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/GalaxyGlow.vert.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/GalaxyStars.frag.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/GalaxyStars.vert.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vek::visual::v1::scenes
{

void makeGalaxyStars (std::span<GalaxyStar> stars, std::uint64_t seed, float bulge, float arm) noexcept
{
    constexpr float pi = 3.14159265f;
    Pcg32 random (seed);
    for (auto& star : stars)
    {
        // The order of the draws is part of the result: the values come from one stream and the
        // branches use different numbers of draws, so moving or adding one changes the stars that
        // follow. k picks the kind; u4 serves a different purpose in each branch.
        const float k = random.uniform();
        star.random = random.uniform();
        star.colourT = random.uniform();
        const float u4 = random.uniform();

        if (k < bulge)
        {
            const float x = 0.075f * Pcg32::normalFrom (u4, random.uniform());
            const float y = 0.075f * random.normal();
            star.kind = 0.0f;
            star.r = std::sqrt (x * x + y * y);
            star.angle = std::atan2 (y, x);
            star.height = 0.045f * random.normal();
            star.size = 1.1f + 1.6f * std::pow (random.uniform(), 6.0f);
            star.brightness = 0.15f + 0.25f * random.uniform();
        }
        else if (k < bulge + arm)
        {
            const float which = u4 >= 0.5f ? 1.0f : 0.0f;
            star.kind = 1.0f + which;
            const float e = std::pow (random.uniform(), 1.25f);
            const float r = 0.1f + 0.98f * e;
            const float spread = random.uniform() < 0.2f ? 2.2f : 0.85f;
            const float across = random.normal();
            star.r = r;
            // A logarithmic spiral: the winding angle is log (r / 0.1) / 0.36, 0 at the inner end
            // and about 6.4 rad, just over one turn, at r = 1. The scatter is a length across the
            // arm, so dividing by r turns it into an angle; r starts at 0.1, which keeps that
            // division finite. drawCpu repeats the same winding for its arm lines.
            star.angle = (across * (0.065f + 0.08f * r) * spread + 0.02f) / r + std::log (r / 0.1f) / 0.36f + which * pi;
            star.height = 0.012f * random.normal();
            star.brightness = (0.22f + 0.45f * random.uniform()) * (1.15f - 0.45f * r);
            star.size = 1.0f + 2.6f * std::pow (random.uniform(), 9.0f);
        }
        else
        {
            star.kind = 3.0f;
            star.height = 0.02f * random.normal();
            star.size = 0.9f + 1.2f * std::pow (random.uniform(), 8.0f);
            star.angle = 2.0f * pi * random.uniform();
            star.brightness = 0.14f + 0.24f * random.uniform();
            // Inverse of an exponential fall-off from the centre: u4 = 0 gives 0.05 and u4 = 0.5
            // about 0.27. The factor 0.96 keeps the logarithm's argument at 0.04 or more, so u4
            // near 1 ends near 1.14 instead of running to infinity.
            star.r = std::min (1.25f, 0.05f - 0.34f * std::log (1.0f - 0.96f * u4));
        }
    }
}

float galaxyGlowReach (const std::array<float, 15>& palette, float bass, float beat, float ringRadius,
                       float ringStrength, float brightness) noexcept
{
    // each of the four terms may add a quarter of 1/512 (half an 8-bit step) to a channel of the output (colour x
    // brightness / 2)
    float colours = 0.0f;
    for (const float c : palette)
        colours = std::max (colours, std::fabs (c));
    // Limit for one term before colour and brightness are applied. With a largest palette value of
    // 1 and brightness 0.4 it is 0.000488 / 0.2, about 0.0024. The floor of 1e-30 avoids a
    // division by zero for a black palette, where the limit becomes huge and the reach stays at
    // 1.15.
    const float allowed = 0.25f / 512.0f / std::max (colours * std::fabs (brightness) * 0.5f, 1.0e-30f);
    // the dust lane's darkening reaches 1.12 and the disk's noise factor 1.256 with |noise2| <= 1.4
    const auto past = [&] (float a) { return a * 1.12f > allowed ? std::log (a * 1.12f / allowed) : 0.0f; };
    // A Gaussian of height a falls to the limit at sigma * sqrt (2 * log (a / limit)), an
    // exponential at its length times log (a / limit). With the limit 0.0024, no bass and no beat,
    // the core ends near 0.18, the 0.11 term near 0.38 and the 0.30 term near 1.27, which then
    // sets the reach unless the ring goes further.
    const float sigma = 0.055f * std::fabs (1.0f + 0.3f * bass + 0.08f * beat);
    float reach = 1.15f; // where the arms end
    reach = std::max (reach, sigma * std::sqrt (2.0f * past (std::fabs (0.45f + 0.55f * bass + 0.35f * beat))));
    reach = std::max (reach, 0.11f * past (std::fabs (0.07f + 0.07f * bass + 0.04f * beat)));
    reach = std::max (reach, 0.30f * past (0.12f * 1.256f));
    const float ring = std::fabs (ringStrength) * 0.9f * 1.08f;
    if (ring > allowed)
        reach = std::max (reach, ringRadius + 0.022f * std::sqrt (2.0f * std::log (ring / allowed)));
    // A reach that is not finite becomes 100, so bad input widens the glow's bounds instead of
    // passing a NaN or infinity to the program.
    return std::isfinite (reach) ? std::min (reach, 100.0f) : 100.0f;
}

namespace
{
constexpr float pi = 3.14159265f;

#define GALAXY_PARAMETERS(row) \
    row (speed, 0.03f, 0.0f, 0.3f, "turning speed of the galaxy without sound (rad/s)") \
    row (speedSection, 0.055f, 0.0f, 0.3f, "extra turning speed in an intense section") \
    row (tilt, 0.95f, 0.0f, 1.45f, "tilt of the disk: 0 = seen face-on, 1.45 = nearly edge-on") \
    row (roll, -0.38f, -1.6f, 1.6f, "lean of the major axis on screen (rad)") \
    row (size, 1.12f, 0.4f, 2.0f, "size of the galaxy on screen") \
    row (starSize, 1.15f, 0.4f, 3.0f, "size of the stars") \
    row (stars, 1.0f, 0.25f, 1.0f, "share of the 24000 stars drawn at full quality") \
    row (visible, 0.55f, 0.1f, 1.0f, "share of the stars visible in a calm section") \
    row (brightness, 0.4f, 0.1f, 1.5f, "overall brightness") \
    row (drop, 1.0f, 0.0f, 2.0f, "strength of the ring wave sent out by a drop") \
    row (trail, 0.62f, 0.0f, 0.95f, "trail of the moving stars (feedback decay)")
TAVELIN_SCENE_PARAMETERS (GalaxyParameters, GALAXY_PARAMETERS);

class Galaxy final : public TableScene<GalaxyParameters>
{
public:
    ~Galaxy() override = default;

    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        if (! makeProgram (device, "galaxy_stars", glsl::GalaxyStars_vert, glsl::GalaxyStars_frag, 1, starsProgram,
                           error))
            return false;

        if (! makeProgram (device, "galaxy_glow", glsl::GalaxyGlow_vert, glsl::GalaxyGlow_frag, 3, glowProgram, error))
            return false;

        // One indexed triangle list with each star's record on its four corners rather than a quad drawn once
        // per star: a software rasteriser runs its vertex stage instance by instance, which cost most of the frame.
        std::vector<GalaxyStar> records ((size_t) galaxyStarCount);
        makeGalaxyStars (records, galaxyStarSeed, 0.24f, 0.44f);
        std::vector<float> corners ((size_t) galaxyStarCount * 4 * cornerFloats);
        std::vector<std::uint32_t> indices ((size_t) galaxyStarCount * 6);
        for (size_t i = 0; i < records.size(); ++i)
        {
            for (size_t k = 0; k < 4; ++k)
            {
                // Ten floats per corner: two for the quad corner, eight for the record. The byte
                // offsets in draw and the field order of GalaxyStar must match this layout.
                float* v = &corners[(i * 4 + k) * cornerFloats];
                v[0] = quadCorners[k * 2];
                v[1] = quadCorners[k * 2 + 1];
                std::memcpy (v + 2, &records[i], sizeof (GalaxyStar));
            }
            // the quad strip's two triangles
            const auto b = (std::uint32_t) (i * 4);
            const std::uint32_t quad[6] = { b, b + 1, b + 2, b + 2, b + 1, b + 3 };
            std::copy (quad, quad + 6, &indices[i * 6]);
        }
        device.createBuffer (starBuffer, 0, corners.size() * sizeof (float), corners.data(), false);
        device.createBuffer (indexBuffer, 2, indices.size() * sizeof (std::uint32_t), indices.data(), false);
        return true;
    }

    GpuHandles handles() noexcept override { return { { &starsProgram, &glowProgram }, { &starBuffer, &indexBuffer } }; }

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        advance (frame);

        const float wanted = frame.renderScale * (float) galaxyStarCount * frame.detail * stars;
        // This gives 24000 stars when all factors are 1, 12000 at detail 0.5, and at least 6000
        // however low the factors go. The finite check comes before the cast because converting
        // NaN or infinity to int is undefined; such a value ends at the 6000 floor.
        const int n = std::clamp (std::isfinite (wanted) ? (int) wanted : 0, 6000, galaxyStarCount);

        const float tall = tallness (frame.width, frame.height);
        const float rolled = roll - 0.85f * tall;
        block[0] = spin;
        block[1] = std::cos (tilt);
        block[2] = std::sin (tilt);
        block[3] = 0.45f * section + visible;
        block[4] = std::cos (rolled);
        block[5] = std::sin (rolled);
        block[6] = (1.0f + 0.4f * tall) * size;
        block[7] = (float) n;
        block[8] = ringRadius;
        block[9] = ringStrength;
        block[10] = starSize * ((float) frame.height / 1080.0f) * frame.scaleDpi;
        block[11] = (0.55f + 0.45f * frame.userIntensity) * brightness;
        // Set last, because it reads the ring and brightness slots written above.
        block[12] =
            galaxyGlowReach (frame.palette, featuresOf (frame).bass, frame.beatPulse, block[8], block[9], block[11]);

        render::DrawCall glow;
        glow.program = glowProgram;
        glow.primitive = render::Primitive::triangleStrip;
        glow.count = 4;
        glow.sceneBlock = block.data();
        glow.sceneBlockSize = (std::uint32_t) sizeof (block);
        // handed on at once: a software rasteriser fills the glow while the vertex stage works on the stars
        glow.flushAfter = 1;
        device.draw (glow);

        render::DrawCall starsCall;
        starsCall.program = starsProgram;
        // the stars from the visible share on fade to exactly nothing in the vertex stage: they are left out
        const int lit = std::clamp ((int) std::ceil (block[3] * (float) n) + 1, 0, n);
        // Six indices per star, and the index buffer lists the stars in order, so this draws the
        // first lit stars. With visible at 1 and section at 1 the share is 1.45, which the clamp
        // above holds to n.
        starsCall.count = 6 * lit;
        starsCall.vertexBuffer = starBuffer;
        // Both layouts read the same interleaved buffer: the corner from floats 0 and 1, then the
        // record as two groups of four, r to size and kind to random.
        starsCall.vertexLayout.attributes[0] = { 2, 0 };
        starsCall.vertexLayout.count = 1;
        starsCall.vertexLayout.stride = cornerFloats * sizeof (float);
        starsCall.instanceBuffer = starBuffer;
        starsCall.instanceLayout.attributes[0] = { 4, 2 * sizeof (float) };
        starsCall.instanceLayout.attributes[1] = { 4, 6 * sizeof (float) };
        starsCall.instanceLayout.count = 2;
        starsCall.instanceLayout.stride = cornerFloats * sizeof (float);
        starsCall.perVertexInstances = 1;
        starsCall.indexBuffer = indexBuffer;
        starsCall.blend = render::BlendMode::additive;
        starsCall.sceneBlock = block.data();
        starsCall.sceneBlockSize = (std::uint32_t) sizeof (block);
        device.draw (starsCall);
    }

    FeedbackHint feedback (const FrameContext&) override
    {
        FeedbackHint hint;
        hint.decay = trail;
        return hint;
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        if (! processorStarsMade)
        {
            makeGalaxyStars (processorStars, galaxyStarSeed, 0.18f, 0.62f);
            processorStarsMade = true;
        }
        advance (frame);

        const auto& f = featuresOf (frame);

        const float h = area.height;
        const float tall = tallness (area);
        const float rolled = roll - 0.85f * tall;
        const float fit = h > 0.0f && area.width / h < 1.0f ? area.width / h : 1.0f;
        const float cx = area.x + area.width / 2.0f, cy = area.y + h / 2.0f;
        const float scale = h / 2.0f * size * fit * (1.0f + 0.4f * tall);
        const float shown = 0.55f + 0.45f * frame.userIntensity;
        const float cr = std::cos (rolled), sr = std::sin (rolled);
        const float ct = std::cos (tilt), st = std::sin (tilt);
        // Rotates a disk point by the roll, scales it and flips y around the centre. Callers pass
        // y already flattened by cos (tilt), so the tilt must not be applied again here.
        auto toCanvas = [&] (float px, float py, float* out) {
            out[0] = (px * cr - py * sr) * scale + cx;
            out[1] = cy - (py * cr + px * sr) * scale;
        };

        const Rgb primary = paletteColour (frame, 2), secondary = paletteColour (frame, 3),
                  highlight = paletteColour (frame, 4);

        // core
        for (int i = 0; i < 10; ++i)
        {
            const float u = (float) i / 9.0f;
            const float alpha = ((1.0f - u) * 0.11f + 0.012f) * (0.5f * f.bass + 0.5f + 0.35f * frame.beatPulse) * shown;
            const float radius = (0.16f * u * u + 0.012f) * scale * (1.0f + 0.3f * f.bass + 0.08f * frame.beatPulse);
            canvas.circle (cx, cy, radius, withAlpha (mix (highlight, primary, u), alpha), true, 0.0f, true);
        }

        // arms
        const auto armColour = withAlpha (mix (secondary, highlight, 0.2f), (0.1f + 0.1f * f.mid) * shown);
        for (int k = 0; k < 2; ++k)
        {
            for (int j = 0; j < 40; ++j)
            {
                const float v = 0.12f + 0.9f * (float) j / 39.0f;
                const float a = std::log (v / 0.1f) / 0.36f + (float) k * pi + spin + 0.03f / v;
                toCanvas (v * std::cos (a), v * std::sin (a) * ct, &armPoints[(size_t) j * 2]);
            }
            canvas.glow (armPoints.data(), 40, 0.03f * scale, armColour);
        }

        // stars
        const float share = 0.45f * section + visible;
        for (int i = 0; i < galaxyProcessorStarCount; ++i)
        {
            // The test depends on the index alone, so the loop can stop at the first star past the
            // share. A share of 0.685 (section 0.3 at the defaults) draws 411 of the 600.
            if (((float) i + 0.5f) / (float) galaxyProcessorStarCount > share)
                break;
            const auto& s = processorStars[(size_t) i];
            const bool bulge = s.kind < 0.5f, arm = s.kind > 0.5f && s.kind < 2.5f;
            const float rnd = s.random;
            const float A = bulge ? s.r * (1.0f + 0.1f * f.bass) : s.r;
            // Bulge stars turn 1.6 times as fast as the rest. A small sway with its own rate and
            // phase per star is added; it is at most 0.0875 rad at the centre and shrinks
            // outwards, and the 0.4 keeps the divisor above 0.
            const float D = s.angle + (bulge ? 1.6f : 1.0f) * spin
                            + 0.035f * std::sin ((0.2f * rnd + 0.25f) * frame.time + 40.0f * rnd) / (A + 0.4f);
            float boost = 0.0f;
            if (arm && rnd < 0.65f)
                for (const float age : frame.onsetAges)
                    if (age <= 3.0f)
                    {
                        // Each onset sends a ripple outwards from 0.06 at 0.85 units per second.
                        // After 1 s it is at 0.91 with a peak of 2.6 * exp (-1.3), about 0.71;
                        // past 3 s it lies beyond 2.6, outside the arms, so it is skipped.
                        const float x = (A - (0.85f * age + 0.06f)) / 0.07f;
                        boost += 2.6f * std::exp (-x * x) * std::exp (-1.3f * age);
                    }
            const float G = s.brightness * (arm ? 0.55f + 0.9f * f.mid : 1.0f);
            const float ringX = (A - ringRadius) / 0.05f;
            const float H = 2.5f * ringStrength * std::exp (-ringX * ringX) + boost;

            Rgb colour;
            if (bulge)
                colour = mix (highlight, primary, s.colourT);
            else if (arm)
                colour = mix (secondary, highlight, 0.6f * s.colourT);
            else
                colour = mix (primary, secondary, s.colourT) * 0.8f;
            colour = mix (colour, highlight, std::min (0.3f * H, 0.6f));
            const float alpha = std::clamp ((H + 1.0f) * 2.2f * G * shown, 0.0f, 1.0f);

            float point[2];
            toCanvas (A * std::cos (D), A * std::sin (D) * ct + s.height * st, point);
            const float radius = std::min (2.6f, (1.0f + 0.15f * std::min (H, 3.0f)) * 0.8f * s.size) * h / 360.0f;
            canvas.circle (point[0], point[1], radius, withAlpha (colour, alpha), true, 0.0f, true);
        }

        // drop ring
        if (ringStrength > 0.02f && ringRadius < 1.4f)
        {
            // 65 points for 64 steps: the last repeats the first angle, which closes the ring.
            for (int j = 0; j <= 64; ++j)
            {
                const float a = (float) j * 2.0f * pi / 64.0f;
                toCanvas (ringRadius * std::cos (a), ringRadius * std::sin (a) * ct, &ringPoints[(size_t) j * 2]);
            }
            canvas.glow (ringPoints.data(), 65, 1.5f, withAlpha (highlight, std::clamp (0.8f * ringStrength, 0.0f, 1.0f)));
        }
    }

private:
    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const float intensity = frame.features != nullptr ? frame.features->intensity : 0.0f;
        const float levelSlow = frame.features != nullptr ? frame.features->levelSlow : 0.0f;
        section = easeToward (section, intensity, 2.0f, dt);
        // The wrap goes unseen only if anglePeriod is a whole number of turns at both rates
        // drawCpu uses, 1 and 1.6; 10 pi, for example, is five turns and eight. At the defaults,
        // with section 0.3 and no level, the spin gains 0.0465 rad/s, a turn in about 135 s.
        spin = wrapClock (spin + (section * speedSection + speed + 0.015f * levelSlow) * dt, anglePeriod);
        // Without rhythm data the age is a million seconds, which puts the ring far outside with
        // strength 0. Otherwise it starts at 0.04 and grows by 0.42 per second; the clamped factor
        // stays 1 up to radius 0.375 (about 0.8 s) and reaches 0 at 1.625 (about 3.8 s).
        const float dropAge = frame.rhythm != nullptr ? frame.rhythm->sinceDrop : 1000000.0f;
        ringRadius = 0.04f + 0.42f * dropAge;
        ringStrength = std::clamp (1.3f - ringRadius / 1.25f, 0.0f, 1.0f) * frame.dropPulse * drop;
    }

    std::uint32_t starsProgram = 0;
    std::uint32_t glowProgram = 0;
    // a star's corner: the quad corner, then its record
    static constexpr size_t cornerFloats = 2 + sizeof (GalaxyStar) / sizeof (float);
    std::uint32_t starBuffer = 0;
    std::uint32_t indexBuffer = 0;
    std::array<float, 16> block {};

    float spin = 0.6f;
    float section = 0.3f;
    float ringRadius = 2.0f;
    float ringStrength = 0.0f;

    std::array<GalaxyStar, galaxyProcessorStarCount> processorStars {};
    bool processorStarsMade = false;
    std::array<float, 65 * 2> ringPoints {};
    std::array<float, 40 * 2> armPoints {};
};
} // namespace

std::unique_ptr<Scene> createGalaxy()
{
    return std::make_unique<Galaxy>();
}

} // namespace vek::visual::v1::scenes
