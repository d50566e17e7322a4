/*
 * Draws a lotus that closes to a cloud and opens again, driven by the music. The step method moves
 * a small set of values (bloom, glow levels, ring ages) forward in time, and everything else only
 * reads them. On the GPU path, draw first asks for the step, then packs the state and colours into
 * one block, and issues five draws that share it. On the CPU path, picture paints a simpler
 * version from the same state and the same deriveColours. The value called bloom, from 0 to 1,
 * ties both together: petal angles, cloud and flower strength all follow from it.
 */
#include "LotusBloom.h"

#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/SeaScene.h"
#include "Visual/Scenes/BuiltIn/Worlds/LotusBloom.frag.h"
#include "Visual/Scenes/BuiltIn/Worlds/LotusBloom.vert.h"
#include "Visual/Scenes/BuiltIn/Worlds/LotusBloomBlock.glsl.h"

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
#define LOTUS_BLOOM_PARAMETERS(row) \
    row (brightness, "brightness", 1.0f, 0.2f, 2.0f, "overall brightness") \
    row (bass, "bass", 1.0f, 0.0f, 3.0f, "how much the bass makes the petals glow from inside") \
    row (motes, "motes", 1.0f, 0.0f, 3.0f, "how much an onset brightens the pollen motes") \
    row (dusk, "dusk", 1.0f, 0.0f, 3.0f, "how much the section intensity lifts the dusk glow") \
    row (cycle, "cycle", 1.0f, 0.25f, 4.0f, "length of the cloud-to-flower cycle (x two phrases, or x 32 s without a tempo)") \
    row (openSpeed, "openSpeed", 1.0f, 0.2f, 4.0f, "how fast the flower may open and close") \
    row (calm, "calm", 0.08f, 0.0f, 1.0f, "how calm the water is: lower = stronger waves") \
    row (padR, "pad.r", 0.01f, 0.0f, 0.2f, "colour of the lily pads (mixed with the sky), red") \
    row (padG, "pad.g", 0.03f, 0.0f, 0.2f, "colour of the lily pads (mixed with the sky), green") \
    row (padB, "pad.b", 0.018f, 0.0f, 0.2f, "colour of the lily pads (mixed with the sky), blue")
// clang-format on
TAVELIN_NAMED_SCENE_PARAMETERS (LotusBloomParameters, LOTUS_BLOOM_PARAMETERS);

constexpr float twoPi = 6.2831853f;
constexpr float pi = 3.14159265f;

struct LotusColours
{
    // deriveColours fills these by position in a braced return, so changing their order here
    // without changing it there swaps colours without a compile error.
    Rgb top, glow, petal, inner, pad;
};

/** How far the flower stands open: none below a bloom of 0.45, fully at 1. */
float opennessOf (float bloom) noexcept
{
    return smoothStep (0.0f, 1.0f, (bloom - 0.45f) / 0.55f);
}

// The 152 is the block size in floats: 38 members of four floats each, numbered 0 to 37, the last
// of which fillPetals writes. Another member needs a larger number here and the matching
// declaration in the GLSL block.
class LotusBloom final : public SeaScene<LotusBloomParameters, 152>
{
public:
    LotusBloom() : SeaScene ("wl_lotus_bloom", glsl::LotusBloomBlock_glsl, glsl::LotusBloom_frag, 3) {}

    // Compiles the same sources once per part, with LB_PART telling the shaders which part they
    // are. It stops at the first part that fails.
    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        // one program per part of the frame, each over its own rectangles (LotusBloom.vert)
        for (std::size_t i = 0; i < partPrograms.size(); ++i)
        {
            // A program that already exists is kept, so a call after a failed one builds just the
            // parts still at 0.
            if (*partPrograms[i] != 0)
                continue;
            const std::string defines = "\n#define LB_PART " + std::to_string (i) + "\n";
            // The define goes in front of both stages, so vertex and fragment shader agree on the
            // part number.
            const std::string fragment = defines + glsl::LotusBloomBlock_glsl + glsl::SeaWaves_glsl + glsl::LotusBloom_frag;
            const std::string vertex = defines + glsl::LotusBloom_vert;
            if (! makeProgram (device, partNames[i], vertex.c_str(), fragment.c_str(), 3, *partPrograms[i], error))
                return false;
        }
        return true;
    }

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        // The step has to come before fillBlock, which copies the state into the block; the other
        // way round the picture would lag one frame behind.
        stepOnce (frame);
        fillBlock (frame);
        for (std::size_t i = 0; i < partPrograms.size(); ++i)
        {
            render::DrawCall call;
            call.program = *partPrograms[i];
            call.primitive = render::Primitive::triangles;
            // Each rectangle is two triangles, so part 1 with its three rectangles draws 18
            // vertices.
            call.count = 6 * partRectangles[i];
            // Each part adds its light to what is there, so parts that overlap sum up instead of
            // covering each other.
            call.blend = render::BlendMode::additive;
            call.sceneBlock = block.data();
            call.sceneBlockSize = (std::uint32_t) sizeof (block);
            device.draw (call);
        }
    }

private:
    GpuHandles handles() noexcept override
    {
        GpuHandles made;
        // Stops the build if the parts outgrow the handle array, since the copy below has no
        // bounds check of its own.
        static_assert (std::tuple_size_v<decltype (partPrograms)> <= std::tuple_size_v<decltype (made.programs)>);
        // What is copied are the addresses of the program ids, not the ids.
        std::copy (partPrograms.begin(), partPrograms.end(), made.programs.begin());
        return made;
    }

    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const SmoothedFeatures& features = featuresOf (frame);
        const RhythmState& rhythm = rhythmOf (frame);

        section = easeToward (section, features.intensity, 2.0f, dt);
        bassLevel = easeAttackRelease (bassLevel, features.bass, 0.12f, 0.6f, dt);
        // A new onset lifts the glow at once; after that it decays to about 37 % in 0.6 s.
        onsetGlow = std::max (features.onsetPulse, onsetGlow * std::exp (-dt / 0.6f));
        // Wrapping keeps the float small enough to resolve a frame's dt even after hours of
        // running.
        clock = std::fmod (clock + dt, 3000.0f);

        // two phrases with a tempo, within 16 .. 64 s
        const bool tempo = followsTempo (rhythm);
        // Eight bars of four beats at 120 bpm give 8 * 4 * 2 * 60 / 120 = 32 s, the same as
        // without a tempo. The clamp comes before the cycle parameter, so that parameter can still
        // take the length outside 16 to 64 s.
        const float length = (tempo ? std::clamp ((float) rhythm.barsPerPhrase * (float) rhythm.beatsPerBar * 2.0f
                                                      * 60.0f / rhythm.bpm,
                                                  16.0f, 64.0f)
                                    : 32.0f)
                           * cycle;
        // The phase is accumulated rather than computed from the clock, so a change of tempo
        // alters the speed but never makes the flower jump.
        cyclePhase = std::fmod (cyclePhase + dt / length, 1.0f);
        // A raised cosine whose lowest and highest 15 % are cut off, so the flower rests for a
        // while fully closed and fully open. At the initial phase of 0.32 the cosine term is about
        // 0.71 and the target about 0.9, so the scene begins by opening.
        const float cycleTarget = smoothStep (0.0f, 1.0f, (0.5f - 0.5f * std::cos (twoPi * cyclePhase) - 0.15f) / 0.7f);

        // a drop opens the flower over 1 s, holds it to 9 s and lets it close by 14 s; a chorus or a drop section
        // holds it open
        const float x = rhythm.sinceDrop;
        // Half a second after a drop the target is 0.5, from 1 to 9 s it is 1, and at 11.5 s it is
        // back at 0.5.
        float dropTarget = x < 14.0f ? (1.0f - smoothStep (0.0f, 1.0f, (x - 9.0f) / 5.0f)) * std::clamp (x, 0.0f, 1.0f)
                                     : 0.0f;
        if (rhythm.sectionKind == 3 || rhythm.sectionKind == 5)
            dropTarget = 1.0f;
        // Taking the larger one means a drop can open the flower but never closes one that the
        // cycle holds open.
        const float target = std::max (dropTarget, cycleTarget);
        const float move = (1.0f - std::exp (-dt / 1.2f)) * (target - bloom);
        // The easing is also limited in speed: at an openSpeed of 1, going from 0 to 1 takes at
        // least 1.7 s and closing at least 2.2 s, however suddenly the target jumps.
        bloom += std::clamp (move, -0.45f * openSpeed * dt, 0.6f * openSpeed * dt);

        for (float& age : ringAges)
            age = std::min (age + dt, 100.0f);
        bool ring = false;
        if (tempo)
        {
            ring = rhythm.beatIndex != lastBeat && rhythm.beatIndex % 2 == 0;
            lastBeat = rhythm.beatIndex;
        }
        else
        {
            // Onsets less than 0.8 s after the latest ring start none, so a dense passage does not
            // use up all four slots at once.
            ring = features.onsetCountSeen != lastOnset && ringAges[0] > 0.8f;
        }
        // Updated on every step, with or without a tempo: an onset that came too early is dropped
        // rather than delayed, and losing the tempo does not set off a ring for an old onset.
        lastOnset = features.onsetCountSeen;
        if (ring)
        {
            // Ages stay sorted from newest to oldest; the fourth falls out and slot 0 becomes free
            // for the new ring.
            std::copy_backward (ringAges.begin(), ringAges.end() - 1, ringAges.end());
            ringAges[0] = 0.0f;
        }
    }

    LotusColours deriveColours (const FrameContext& frame) const noexcept
    {
        const CoolWarm cw = coolAndWarm (frame, 0.018f, 0.3f);
        const Rgb highlight = paletteColour (frame, 4);
        const Rgb top = mix (cw.cool, { 0.004f, 0.01f, 0.04f }, 0.7f);
        const Rgb primary = paletteColour (frame, 2);
        // The petal colour is scaled to a luminance of 0.24 whatever the palette holds: 0.48 is
        // halved. The floor of 0.05 limits the gain to 4.8, so a nearly black entry is not blown
        // up.
        return { top, mix (cw.warm, highlight, 0.25f) * 0.55f, primary * (0.24f / std::max (luminance (primary), 0.05f)),
                 mix (highlight, { 1.0f, 1.0f, 1.0f }, 0.15f) * 0.75f, mix ({ padR, padG, padB }, top * 0.5f, 0.4f) };
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        fillSea();
        // Members 17 to 24 are written here and the rest by fillPetals; the numbers must match the
        // layout the shaders declare.
        setMember (17, bloom, opennessOf (bloom), bassLevel * bass, clock);
        setMember (18, (0.8f + 0.3f * frame.userIntensity) * brightness, onsetGlow * motes, section * dusk, 0.0f);
        setMember (19, ringAges[0], ringAges[1], ringAges[2], ringAges[3]);
        const LotusColours c = deriveColours (frame);
        setMember (20, c.top, 0.0f);
        setMember (21, c.glow, 0.0f);
        setMember (22, c.petal, 0.0f);
        setMember (23, c.inner, 0.0f);
        setMember (24, c.pad, 0.0f);
        fillPetals();
    }

    /** Members 25 to 37: the petals' angles, lengths, widths and bends, the same for every pixel of a frame: the
        five outer petals, the two at the sides, the three inner ones. */
    void fillPetals() noexcept
    {
        const float m = bloom, o = opennessOf (bloom);
        const float size = 0.9f + 0.1f * m;
        std::size_t i = 0;
        const auto petal = [&] (float th, float length, float width, float bend) {
            setMember (25 + i, std::sin (th), std::cos (th), length, width);
            // The sign makes left and right petals bend as mirror images; the middle ones, at
            // angle 0, stay straight.
            const float sign = th > 0.0f ? 1.0f : (th < 0.0f ? -1.0f : 0.0f);
            // Bends are packed four to a member after the ten petals: the last, i = 9, lands in
            // float 149, the second of member 37.
            block[(35 + i / 4) * 4 + i % 4] = sign * bend * length;
            ++i;
        };
        // The outermost of these lean 0.2 when closed and 0.8 radians when open.
        for (int j = 0; j < 5; ++j)
            petal ((float) (j - 2) * (0.10f + 0.30f * o), 1.30f * size, 0.30f + 0.06f * o, 0.18f * o);
        for (const float side : { -1.0f, 1.0f })
            petal (side * (0.30f + 0.95f * o), 1.05f * size, 0.34f, 0.22f * o);
        for (int j = 0; j < 3; ++j)
            petal ((float) (j - 1) * (0.05f + 0.40f * o), 1.08f * (1.0f - 0.18f * o) * size, 0.36f + 0.08f * o, 0.14f * o);
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        const LotusColours c = deriveColours (frame);
        const float w = area.width, h = area.height;
        const float aspect = h > 0.0f ? w / h : 1.0f;
        // Narrow areas shrink the scene, though less than their width does: an aspect of 0.5 gives
        // a factor of 0.65.
        const float unit = h / 2.0f * (aspect < 1.0f ? 1.0f + 0.7f * (aspect - 1.0f) : 1.0f);
        const float cx = area.x + w / 2.0f;
        const float horizon = area.y + h / 2.0f - 0.06f * unit;
        const float g = (0.5f + 0.5f * frame.userIntensity) * brightness;

        // the music lifts the dusk glow and the petals' inner light as on the GPU
        const Rgb duskGlow = c.glow * (0.85f + 0.3f * section * dusk);
        const float petalLight = 0.8f + 0.5f * bassLevel * bass;
        const float band = (horizon - area.y) / 6.0f;
        for (int i = 0; i < 6; ++i)
            canvas.fill ({ area.x, area.y + (float) i * band, w, band },
                         withAlpha (mix (c.top, duskGlow * 0.5f, (float) i / 5.0f), g), false);
        canvas.fill ({ area.x, horizon, w, area.y + h - horizon }, withAlpha (mix (c.top, c.glow, 0.25f), 0.8f * g),
                     false);

        const float f = 0.38095242f * unit;
        const float foot = horizon + 0.9f * f;
        const float open = opennessOf (bloom);
        // Cloud and flower cross-fade: the cloud is full up to a bloom of 0.35 and gone at 0.95,
        // while the outlines appear from 0.03 and are full at 0.53.
        const float cloud = 1.0f - smoothStep (0.0f, 1.0f, (bloom - 0.35f) / 0.6f);
        const float flower = std::clamp (2.0f * (bloom - 0.18f) + 0.3f, 0.0f, 1.0f);
        const Rgb outline = mix (c.inner, c.petal, 0.5f);
        // upright, then mirrored below the foot as its reflection
        for (const auto [up, factor] : { std::pair { -1.0f, 1.0f }, std::pair { 1.0f, 0.45f } })
        {
            if (cloud > 0.0f)
                for (int k = 0; k < 5; ++k)
                    canvas.circle (cx, foot + up * 0.85f * f, (0.9f * (float) k / 4.0f + 0.3f) * f,
                                   withAlpha (mix (c.inner, c.glow, (float) k / 4.0f), 0.08f * cloud * factor * g), true,
                                   0.0f, true);
            if (flower <= 0.0f)
                continue;
            for (int k = 0; k < 7; ++k)
            {
                const float U = (float) (k - 3) * (0.27f * open + 0.08f);
                const float su = std::sin (U), cu = std::cos (U);
                for (int l = 0; l < 14; ++l)
                {
                    // Points 0 to 6 climb one edge of the petal and 7 to 13 come back down the
                    // other, both reaching 12/13 at the top, which leaves a narrow blunt tip.
                    const float Y = l <= 6 ? 2.0f * (float) l / 13.0f : 2.0f - 2.0f * (float) l / 13.0f;
                    // The max keeps pow from a negative base, for which a fractional exponent
                    // gives NaN.
                    const float e = 0.32f * std::pow (std::max (0.0f, std::sin (pi * Y)), 0.6f) * (l <= 6 ? -1.0f : 1.0f);
                    const float Yr = 1.25f * Y;
                    // Turns the point (e, Yr) by the petal's angle U; only the vertical part takes
                    // the factor up, which is what mirrors the reflection.
                    outlinePoints[(size_t) l * 2] = cx + (Yr * su + e * cu) * f;
                    outlinePoints[(size_t) l * 2 + 1] = foot + up * (Yr * cu + 0.1f - e * su) * f;
                }
                canvas.polyline (outlinePoints.data(), 14, 1.5f,
                                 withAlpha (outline, std::min (1.0f, 0.7f * petalLight * flower * factor * g)), true);
            }
        }
    }

    static constexpr std::array<const char*, 5> partNames { "wl_lotus_bloom", "wl_lotus_bloom_mirror",
                                                            "wl_lotus_bloom_water", "wl_lotus_bloom_sky",
                                                            "wl_lotus_bloom_flower" };
    static constexpr std::array<int, 5> partRectangles { 1, 3, 2, 3, 1 };
    std::array<std::uint32_t, 4> moreParts {};
    // These point into the object itself, the first at the inherited program, so a memberwise copy
    // would still refer to the original's ids.
    std::array<std::uint32_t*, 5> partPrograms { &program, &moreParts[0], &moreParts[1], &moreParts[2], &moreParts[3] };
    // 100 is also the cap in step, so the scene starts with no recent ring.
    std::array<float, 4> ringAges { 100.0f, 100.0f, 100.0f, 100.0f };
    std::array<float, 28> outlinePoints {};
    float bloom = 0.0f;
    float cyclePhase = 0.32f;
    float bassLevel = 0.0f;
    float onsetGlow = 0.0f;
    float clock = 0.0f;
    float section = 0.3f;
    std::uint64_t lastBeat = 0;
    std::int32_t lastOnset = 0;
};
} // namespace

std::unique_ptr<Scene> createLotusBloom()
{
    // Returns null instead of throwing when memory runs out, so the caller has to check.
    return std::unique_ptr<Scene> (new (std::nothrow) LotusBloom());
}

} // namespace vek::visual::v1::scenes
