/*
 * Draws a turning cloud of soft points, each a pure function of four random numbers, the time and
 * the music, so no particle state is carried between frames. The GPU path uploads the numbers once
 * in createGpu() and then draws one quad instance per particle. The canvas path makes its own
 * numbers on first use and computes a smaller cloud on the processor. Both start from the same
 * seed, so the canvas shows the first particles of the GPU's set.
 */
#include "Particles.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Particles.frag.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Particles.vert.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace vek::visual::v1::scenes
{

// The generator starts afresh on each call, so the same seed repeats the same values and a shorter
// span receives the beginning of a longer one.
void makeParticleSeeds (std::span<float> xyzw, std::uint64_t seed) noexcept
{
    Pcg32 random (seed);
    for (auto& v : xyzw)
        v = random.uniform();
}

namespace
{
constexpr float pi = 3.14159265f;

#define PARTICLES_PARAMETERS(row) \
    row (size, 0.01f, 0.003f, 0.04f, "size of the particles") \
    row (density, 1.0f, 0.1f, 1.0f, "share of the particles shown (1 = all 4096 at full quality)") \
    row (bass, 0.3f, 0.0f, 1.0f, "how much the bass swells the cloud") \
    row (flow, 1.0f, 0.0f, 3.0f, "swirl of the particle flow (x the music-driven flow)") \
    row (spin, 0.21f, -1.0f, 1.0f, "turning speed of the cloud") \
    row (trail, 0.7f, 0.0f, 0.95f, "trail of the previous frames (feedback decay)") \
    row (zoom, 0.004f, -0.02f, 0.03f, "outward zoom of the trail per frame")
TAVELIN_SCENE_PARAMETERS (ParticlesParameters, PARTICLES_PARAMETERS);

class Particles final : public TableScene<ParticlesParameters>
{
public:
    ~Particles() override = default;

    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        if (! makeProgram (device, "particles", glsl::Particles_vert, glsl::Particles_frag, 1, program, error))
            return false;
        createQuadBuffer (device, quadBuffer);
        std::vector<float> seeds ((size_t) particleCount * 4);
        makeParticleSeeds (seeds, particleSeed);
        device.createBuffer (seedBuffer, 0, seeds.size() * sizeof (float), seeds.data(), false);
        return true;
    }

    GpuHandles handles() noexcept override { return { { &program }, { &quadBuffer, &seedBuffer } }; }

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        // Everything at 1 gives all 4096 particles. Density 0.1 alone would give 409 and is raised
        // to the floor of 512. A non-finite product also ends at 512, and the limit of 1.0e6 keeps
        // the conversion to int in range.
        const float wanted = frame.renderScale * (float) particleCount * frame.detail
                             * (0.6f + 0.4f * frame.userIntensity) * density;
        const int n = std::clamp (std::isfinite (wanted) ? (int) std::fmin (wanted, 1.0e6f) : 0, 512, particleCount);

        const float aspect = frame.height >= 1 ? (float) frame.width / (float) frame.height : 1.0f;
        // Zero for square or wide pictures, rising to 1 at 9:16, where (1 - 0.5625) * 16 / 7 is 1.
        const float tall = std::clamp ((1.0f - aspect) * 16.0f / 7.0f, 0.0f, 1.0f);
        const float narrow = std::fmin (aspect, 1.0f);
        block = { (0.7f + 0.8f * frame.macros[3]) * size, bass, flow, spin,
                  (1.0f + 0.45f * tall) * narrow, (1.0f + 1.1f * tall) * narrow, 1.0f + 0.3f * tall, 0.0f };

        auto call = spriteCall (program, quadBuffer);
        call.instanceBuffer = seedBuffer;
        // One instance reads four floats from offset 0 and moves on by 16 bytes, which must match
        // the four values per particle from makeParticleSeeds().
        call.instanceLayout.attributes[0] = { 4, 0 };
        call.instanceLayout.count = 1;
        call.instanceLayout.stride = 16;
        call.instances = n;
        call.sceneBlock = block.data();
        call.sceneBlockSize = (std::uint32_t) sizeof (block);
        device.draw (call);
    }

    FeedbackHint feedback (const FrameContext& frame) override
    {
        const float onset = frame.features != nullptr ? frame.features->onsetPulse : 0.0f;
        FeedbackHint hint;
        // the engine clamps a decay above 1 when it applies the hint
        hint.decay = trail + 0.25f * frame.macros[2];
        // The setting is an offset from 1: the default 0.004 gives 1.004, and a full onset makes
        // it 1.014.
        hint.zoom = 1.0f + zoom + 0.01f * onset;
        hint.rotate = 0.0015f;
        return hint;
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        // Filled at the first canvas frame and then kept, so a scene that only uses the GPU never
        // pays for it.
        if (processorSeeds.empty())
        {
            processorSeeds.resize ((size_t) particleProcessorCount * 4);
            makeParticleSeeds (processorSeeds, particleSeed);
        }

        const auto& f = featuresOf (frame);
        const float t = frame.phase;
        const float w = area.width, h = area.height;
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float tall = tallness (area);
        // Shrinks the cloud to the width when the area is taller than wide; a height of zero falls
        // back to 1 instead of dividing by it.
        const float u = h > 0.0f && w / h < 1.0f ? w / h : 1.0f;
        const float scaleX = u * (h / 2.0f) * (1.0f + 0.45f * tall);
        const float scaleY = scaleX * (1.0f + 0.65f * tall);
        const float spinC = std::cos (t * spin), spinS = std::sin (t * spin);
        const float tiltC = std::cos (0.35f), tiltS = std::sin (0.35f);
        const float flowAmount = (0.12f + 0.25f * f.mid + 0.2f * frame.macros[1]) * flow;
        const float sizeScale = (0.7f + 0.8f * frame.macros[3]) * (h / 2.0f) * size * 1.1f * (1.0f + 0.3f * tall);
        const float shown = (0.5f + 0.5f * frame.userIntensity) * (0.15f + 0.85f * f.level);
        const Rgb primary = paletteColour (frame, 2), secondary = paletteColour (frame, 3);

        for (int i = 0; i < particleProcessorCount; ++i)
        {
            const float* s = &processorSeeds[(size_t) i * 4];
            // s[0] sets the starting angle and s[3] the particle's own speed, between 0.15 and 0.5
            // radians per unit of phase.
            const float theta = 2.0f * pi * s[0] + t * (0.15f + 0.35f * s[3]);
            // The arc cosine spreads the directions evenly over the sphere; an evenly drawn angle
            // would crowd the poles.
            const float phi = std::acos (std::clamp (2.0f * s[1] - 1.0f, -1.0f, 1.0f));
            float r = 0.18f + 0.42f * std::sqrt (s[2]);
            // Onsets are weighted by s[2], which also sets the radius, so outer particles are
            // thrown further than inner ones.
            r *= 1.0f + bass * f.bass + 0.35f * f.onsetPulse * s[2] + 0.25f * f.notePulse * s[3];
            float px = r * std::sin (phi) * std::cos (theta);
            float py = r * 0.8f * std::cos (phi);
            float pz = r * std::sin (phi) * std::sin (theta);
            // All three offsets are worked out before any is applied, so each sees the position
            // before the flow. Adding them one by one would change the shape of the flow.
            const float fx = std::sin (3.1f * py + 0.9f * t + 2.0f * pi * s[3]);
            const float fy = std::sin (2.7f * pz - 0.7f * t + 2.0f * pi * s[0]);
            const float fz = std::sin (3.3f * px + 0.8f * t);
            px += flowAmount * fx;
            py += flowAmount * fy;
            pz += flowAmount * fz;
            // Stretched before the turn, so the wide axis rotates with the cloud instead of
            // staying fixed on the screen.
            px *= 1.0f + 0.6f * f.width;
            // Turns around the vertical axis first, then tilts by a fixed 0.35 radians towards the
            // viewer's axis; swapping the two would make the spin axis itself appear upright.
            const float x1 = spinC * px - spinS * pz, z1 = spinS * px + spinC * pz;
            const float y2 = tiltC * py - tiltS * z1, z2 = tiltS * py + tiltC * z1;

            // The viewer is 2.4 from the centre. A particle at the centre is drawn at scale 1, one
            // 0.6 nearer at about 1.33.
            const float z = z2 + 2.4f;
            // Makes large particles rare: s[3] = 0.5 gives a size factor of about 0.53, and only
            // values near 1 approach 2.5.
            const float w6 = std::pow (s[3], 6.0f);
            const float radius = 2.4f / z * (0.5f + 2.0f * w6) * sizeScale * (1.0f + 0.8f * f.onsetPulse + 1.5f * s[2] * f.treble);
            const float heat = std::clamp (0.7f * s[3] + 0.5f * f.treble + 0.4f * f.onsetPulse * s[2], 0.0f, 1.0f);
            // Distant particles fade: full strength up to z = 2.2, a quarter from z = 2.95 on,
            // before the factor 0.8.
            const float alpha = 0.8f * std::clamp (shown * std::clamp (3.2f - z, 0.25f, 1.0f), 0.0f, 1.0f);
            canvas.circle (cx + x1 * 2.2f / z * scaleX, cy - y2 * 2.2f / z * scaleY, radius,
                           withAlpha (mix (primary, secondary, heat), alpha), true, 1.0f, true);
        }
    }

private:
    std::uint32_t program = 0;
    std::uint32_t quadBuffer = 0;
    std::uint32_t seedBuffer = 0;
    std::array<float, 8> block {};

    std::vector<float> processorSeeds;
};
} // namespace

std::unique_ptr<Scene> createParticles()
{
    return std::make_unique<Particles>();
}

} // namespace vek::visual::v1::scenes
