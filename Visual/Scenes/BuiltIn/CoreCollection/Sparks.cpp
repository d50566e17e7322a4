/*
 * Simulates a pool of short-lived sparks on the processor and draws them as GPU sprites or as
 * circles on a CPU canvas. Both draw() and drawCpu() first call step(), which spawns bursts when
 * the onset or note counter changes, adds slow embers, then moves, ages and removes sparks. The
 * live sparks are the first count entries of the pool, and their order is not stable. Each drawing
 * call advances the simulation, so only one path may run per frame.
 */
#include "Sparks.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Sparks.frag.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Sparks.vert.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vek::visual::v1::scenes
{
namespace
{
constexpr float pi = 3.14159265f;
constexpr std::uint64_t sparkSeed = 99ull;
// draw() writes eight floats of four bytes per spark, and staging is sized with the same stride,
// so the three have to change together.
static_assert (sparkRecordBytes == 32, "a spark is drawn as a record sprite: two vec4");

#define SPARKS_PARAMETERS(row) \
    row (size, 0.012f, 0.003f, 0.05f, "spark size") \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness of the sparks") \
    row (burst, 40.0f, 0.0f, 200.0f, "sparks in every burst (onset or note) even when quiet") \
    row (burstLevel, 160.0f, 0.0f, 600.0f, "extra sparks in a burst with the level") \
    row (burstSpeed, 0.6f, 0.1f, 2.5f, "how fast a burst flies apart") \
    row (gravity, 0.45f, -0.5f, 2.0f, "how fast the sparks fall (negative: they rise)") \
    row (life, 0.8f, 0.2f, 4.0f, "shortest life of a spark in seconds (up to 1.2 s more)") \
    row (embers, 6.0f, 0.0f, 40.0f, "quiet embers per second between notes") \
    row (emberBeat, 25.0f, 0.0f, 100.0f, "extra embers per second on the beat") \
    row (trails, 0.72f, 0.0f, 0.75f, "feedback decay per frame: length of the trails")
TAVELIN_SCENE_PARAMETERS (SparksParameters, SPARKS_PARAMETERS);

struct Spark
{
    float x = 0.0f, y = 0.0f; // scene space, y up
    float vx = 0.0f, vy = 0.0f; // units per second
    float age = 0.0f, life = 0.0f; // seconds
    float heat = 0.0f;
    float size = 0.0f;
};

class Sparks final : public TableScene<SparksParameters>
{
public:
    ~Sparks() override = default;

    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        if (! makeProgram (device, "sparks", glsl::Sparks_vert, glsl::Sparks_frag, 1, program, error))
            return false;
        createQuadBuffer (device, quadBuffer);
        // Room for the whole pool, 2048 * 32 = 65536 bytes, so the per-frame upload never outgrows
        // the buffer.
        device.createBuffer (instanceBuffer, 0, (std::uint64_t) sparkPoolSize * sparkRecordBytes, nullptr, true);

        // new device objects start an empty swarm from the same stream, so a scene looks the same each time
        count = 0;
        random = Pcg32 (sparkSeed);
        // This also covers lastOnsets and lastNotes, which the next step() reloads from the frame.
        firstFrame = true;
        emberOwed = 0.0f;
        return quadBuffer != 0 && instanceBuffer != 0;
    }

    GpuHandles handles() noexcept override { return { { &program }, { &quadBuffer, &instanceBuffer } }; }

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        step (frame);

        const float wanted = (0.5f * frame.detail + 0.5f) * (float) sparkPoolSize;
        // A detail of 1 allows all 2048 sparks and 0 allows 1024. The cap at 1.0e6 keeps the
        // conversion to int in range, and a value that is not finite ends at 256. Sparks beyond
        // the limit are still simulated, just not drawn.
        const int limit = std::max (256, std::isfinite (wanted) ? (int) std::fmin (wanted, 1.0e6f) : 0);
        const int n = std::min (count, limit);
        if (n == 0)
            return;

        const float level = frame.features != nullptr ? frame.features->level : 0.0f;
        const float sizeScale = size * (0.6f + 0.8f * frame.macros[3]);
        for (int i = 0; i < n; ++i)
        {
            const auto& s = pool[(size_t) i];
            // life is above zero for each live spark and step() has removed those with age >=
            // life, so f stays below 1. At f = 0.5 a spark has 70 % of its size and half its heat
            // and brightness.
            const float f = s.age / s.life;
            float* r = &staging[(size_t) i * 8];
            r[0] = s.x;
            r[1] = s.y;
            r[2] = s.size * sizeScale * (1.0f - 0.6f * f);
            r[3] = (1.0f - f) * s.heat;
            r[4] = (0.6f + 0.6f * level) * (1.0f - f) * brightness;
            r[5] = r[6] = r[7] = 0.0f;
        }
        device.updateBuffer (instanceBuffer, 0, (std::uint64_t) n * sparkRecordBytes, staging.data());

        device.draw (recordSpriteCall (program, quadBuffer, instanceBuffer, n));
    }

    FeedbackHint feedback (const FrameContext& frame) override
    {
        FeedbackHint hint;
        hint.decay = trails + 0.22f * frame.macros[2];
        hint.driftY = -0.0006f;
        return hint;
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        step (frame);

        const float w = area.width, h = area.height;
        // Half of the shorter side: at w / h = 0.5 this is h / 4, which equals w / 2. step()
        // stretches y by the inverse aspect in portrait, so the sparks still use the full height.
        const float s = (h / 2.0f) * (h > 0.0f && w / h < 1.0f ? w / h : 1.0f);
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const Rgb deep = paletteColour (frame, 1), primary = paletteColour (frame, 2),
                  highlight = paletteColour (frame, 4);
        for (int i = 0; i < count; ++i)
        {
            const auto& p = pool[(size_t) i];
            const float f = p.age / p.life;
            const float heat = (1.0f - f) * p.heat;
            // The two ramps meet at primary when heat is 0.5. Embers start at 0.3, so they stay
            // between deep and primary.
            const Rgb colour = heat > 0.5f ? mix (primary, highlight, 2.0f * heat - 1.0f) : mix (deep, primary, 2.0f * heat);
            const float radius = std::fmax (1.0f, h / 2.0f * size * p.size * (1.0f - 0.6f * f) * 1.4f);
            // Scene y points up and canvas y down, hence the minus sign.
            canvas.circle (cx + 0.9f * s * p.x, cy - 0.9f * s * p.y, radius,
                           withAlpha (colour, (1.0f - f) * 0.8f * brightness), true, 1.0f, true);
        }
    }

private:
    void spawn (int n, float x, float y, float speed, float heat) noexcept
    {
        // A full pool silently drops the rest of the burst; living sparks are not replaced.
        for (int i = 0; i < n && count < sparkPoolSize; ++i)
        {
            // Four draws per spark in a fixed order keep the swarm repeatable for the same seed
            // and the same frames.
            const float u0 = random.uniform(), u1 = random.uniform(), u2 = random.uniform(), u3 = random.uniform();
            const float angle = 2.0f * pi * u0;
            const float v = (u1 + 0.3f) * speed;
            auto& s = pool[(size_t) count++];
            s.x = x;
            s.y = y;
            s.vx = std::cos (angle) * v;
            s.vy = std::sin (angle) * v + 0.25f * speed; // bursts lean upward
            s.age = 0.0f;
            s.life = life + 1.2f * u2;
            s.heat = heat;
            s.size = 0.6f + 0.8f * u3;
        }
    }

    // runs on every drawing call: the engine draws this scene on one path per frame
    void step (const FrameContext& frame) noexcept
    {
        const float dt = sceneStep (frame.dt);
        const auto& f = featuresOf (frame);

        const float aspect = frame.height != 0 ? (float) frame.width / (float) frame.height : 1.0f;
        const bool portrait = aspect < 1.0f;
        const float speedFactor = portrait ? 1.3f : 1.0f;
        const float spread = portrait ? 0.7f : 1.0f;
        const float extent = portrait && aspect > 0.0f ? 1.0f / aspect : 1.0f;

        // The counters may already be above zero when the scene starts; taking them over first
        // avoids a burst for old events.
        if (firstFrame)
        {
            firstFrame = false;
            lastOnsets = f.onsetCountSeen;
            lastNotes = f.noteCountSeen;
        }
        else if (f.onsetCountSeen != lastOnsets || f.noteCountSeen != lastNotes)
        {
            lastOnsets = f.onsetCountSeen;
            lastNotes = f.noteCountSeen;
            // Without a clear pitch the burst lands at a random x; a clear pitch of 0.5 puts it in
            // the middle.
            const float p = f.pitchClarity > 0.3f ? f.pitch : random.uniform();
            const float x = (p * 1.6f - 0.8f) * spread;
            const float y = (random.uniform() * 0.4f - 0.15f) * extent;
            // With the default parameters, level 0.5, no note pulse, detail 1 and intensity 0.5,
            // this gives (80 + 40) * 1 * 1 = 120 sparks.
            const float sized = (std::clamp (f.level + 0.3f * f.notePulse, 0.0f, 1.0f) * burstLevel + burst)
                                * (0.6f * frame.detail + 0.4f) * (frame.userIntensity + 0.5f);
            const int n = std::isfinite (sized) ? (int) std::clamp (sized, 0.0f, (float) sparkPoolSize) : 0;
            spawn (n, x, y, (0.9f * f.treble + burstSpeed + 0.4f * frame.macros[1]) * speedFactor, 1.0f);
        }

        // Collects fractions of embers over the frames: 6 per second at a step of 1/60 and detail
        // 1 adds 0.1, so one appears about every tenth frame.
        emberOwed += (frame.beatPulse * emberBeat + 40.0f * f.level + embers) * dt * frame.detail;
        // A NaN would otherwise stay in the sum for good and stop the embers.
        if (! std::isfinite (emberOwed))
            emberOwed = 0.0f;
        for (int i = 0; i < 64 && emberOwed >= 1.0f; ++i)
        {
            emberOwed -= 1.0f;
            const float x = (random.uniform() * 2.8f - 1.4f) * spread;
            const float y = (random.uniform() * 1.6f - 1.0f) * extent;
            spawn (1, x, y, 0.08f, 0.3f);
        }
        // What the limit of 64 left over is dropped, so a backlog does not spill into later
        // frames.
        if (emberOwed > 1.0f)
            emberOwed = 0.0f;

        // The exponential makes the slowdown independent of the frame rate: two half steps
        // multiply to one whole step. The rate is 2.4 per second with the macro at 0 and 0.9 at 1.
        const float drag = std::exp (-((1.0f - frame.macros[1]) * 1.5f + 0.9f) * dt);
        const float floor = -1.3f * extent;
        for (int i = 0; i < count;)
        {
            auto& s = pool[(size_t) i];
            s.vx *= drag;
            s.vy = (s.vy - dt * gravity) * drag;
            s.x += s.vx * dt;
            s.y += s.vy * dt;
            s.age += dt;
            // The last live spark fills the gap and i stays put, because that spark has not been
            // moved yet in this step. Only the bottom edge removes sparks; those leaving elsewhere
            // end by age.
            if (s.age >= s.life || s.y < floor)
                s = pool[(size_t) --count]; // order is not kept
            else
                ++i;
        }
    }

    std::uint32_t program = 0;
    std::uint32_t quadBuffer = 0;
    std::uint32_t instanceBuffer = 0;
    // Entries from count on are leftovers and must not be read.
    std::array<Spark, sparkPoolSize> pool {};
    std::array<float, (size_t) sparkPoolSize * 8> staging {};
    int count = 0;
    Pcg32 random { sparkSeed };
    std::int32_t lastOnsets = 0;
    std::int32_t lastNotes = 0;
    bool firstFrame = true;
    float emberOwed = 0.0f;
};
} // namespace

std::unique_ptr<Scene> createSparks()
{
    return std::make_unique<Sparks>();
}

} // namespace vek::visual::v1::scenes
