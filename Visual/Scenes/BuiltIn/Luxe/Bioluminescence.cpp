#include "Bioluminescence.h"

#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Luxe/Bioluminescence.glsl.h"
#include "Visual/Scenes/BuiltIn/Luxe/LuxScene.h"

#include <array>
#include <cstdint>
#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define BIOLUMINESCENCE_PARAMETERS(row) \
    TAVELIN_LUX_SHARED_PARAMETERS (row) \
    row (count, 5.0f, 3.0f, 6.0f, "number of jellyfish") \
    row (size, 1.0f, 0.5f, 1.5f, "size of the bells") \
    row (tentacles, 1.0f, 0.3f, 1.8f, "length of the trailing tentacles") \
    row (plankton, 1.0f, 0.0f, 2.0f, "glints of plankton around") \
    row (glow, 1.0f, 0.0f, 2.0f, "soft glow around the bells")
// clang-format on
TAVELIN_SCENE_PARAMETERS (BioluminescenceParameters, BIOLUMINESCENCE_PARAMETERS);

constexpr int jellyfish = 6;

// what each jellyfish's light takes that is the same for every pixel, seven vec4s a jellyfish, then one of the
// plankton's drift
constexpr std::size_t jellyVectors = 7;
constexpr std::size_t jellyFloats = 4 * (jellyVectors * (size_t) jellyfish + 1);
constexpr const char* jellyMembers = "    vec4 uJ[43];\n";
static_assert (jellyVectors * jellyfish + 1 == 43, "the members' count");

// the program's vek_hash12 at (x, y), for whole x and y
float hash12 (float x, float y) noexcept
{
    const auto qx = (std::uint32_t) ((int) std::floor (x) + 32768);
    const auto qy = (std::uint32_t) ((int) std::floor (y) + 32768);
    return randU ((qx * 0x9e3779b9u) ^ hashU (qy + 0x632be5abu));
}

float fract (float x) noexcept
{
    return x - std::floor (x);
}

// the program's lux_pal(3, t)
Rgb luxPalette3 (float t) noexcept
{
    t = fract (t);
    const float a[3] = { 0.30f, 0.50f, 0.85f }, b[3] = { 0.35f, 0.40f, 0.25f }, d[3] = { 0.70f, 0.15f, 0.95f };
    float c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = std::fmax (a[k] + b[k] * std::cos (6.28318530718f * (t + d[k])), 0.0f);
    c[1] = std::fmax (c[1], 0.39f * c[0] - c[2]);
    return { c[0], c[1], c[2] };
}

class Bioluminescence final : public lux::LuxScene<9, BioluminescenceParameters, jellyFloats>
{
public:
    Bioluminescence() : LuxScene ("lx_bioluminescence", glsl::Bioluminescence_glsl, jellyMembers)
    {
        for (int i = 0; i < jellyfish; ++i)
            rise[(size_t) i] = std::fmod (0.13f + 0.37f * (float) i, 1.0f);
    }

private:
    void advance (float dt, float clockStep) noexcept override
    {
        for (int i = 0; i < jellyfish; ++i)
        {
            const float rate = (0.8f + 0.1f * (float) ((3 * i) % 5)) * 0.0095f;
            float& phase = rise[(size_t) i];
            phase = std::fmod (phase + rate * (1.0f + 0.5f * drive.drop) * clockStep + 0.011f * drive.bass * dt, 1.0f);
        }
        // a beat runs light down the bells once the last run is over
        if (pulseClock < 2.0f)
            pulseClock += 1.3f * dt;
        if (newBeat (lastSinceBeat) && pulseClock >= 2.0f)
            pulseClock = 0.0f;
    }

    void fillSceneValues (std::array<float, 16>& v) const noexcept override
    {
        for (size_t i = 0; i < (size_t) jellyfish; ++i)
            v[i] = rise[i];
        v[6] = (float) roundedCount (count);
        v[7] = size;
        v[8] = tentacles;
        v[9] = plankton;
        v[10] = glow;
        v[11] = pulseClock;
        const float T = (float) phase;
        v[12] = 1.9f - T * 0.1f;
        const Rgb glints = luxPalette3 (0.08f + this->hue);
        v[13] = glints.r;
        v[14] = glints.g;
        v[15] = glints.b;
    }

    // per jellyfish: (x before the aspect, y, size, tentacle length), (sway, width, height, depth),
    // (colour, where the beat light runs), (second colour, its strength), (tentacle seed, wave phase, rim phase),
    // (the logs of the most the glow, the rim and a tentacle thread can give before the output's gain),
    // (1 / size, 1 / width, 1 / height, 1 / tentacle length)
    void fillMoreValues (float* j) const noexcept override
    {
        const float T = (float) phase;
        const float bass = drive.bass;
        for (int i = 0; i < jellyfish; ++i, j += 4 * jellyVectors)
        {
            const float fi = (float) i;
            const float h1 = hash12 (fi, 1.7f), h2 = hash12 (fi, 5.3f), h3 = hash12 (fi, 9.1f);
            const float sz = (0.28f + 0.22f * h2) * size;
            j[0] = ((fi + 0.5f + 0.7f * (h1 - 0.5f)) / 6.0f * 2.0f - 1.0f) * 0.85f;
            j[1] = -1.45f + 3.5f * fract (rise[(size_t) i]);
            j[2] = sz;
            j[3] = 2.6f * sz * tentacles * (0.85f + 0.3f * h3);
            const float pul = std::sin (T * (0.41f + 0.02f * fi) + 10.0f * h3);
            j[4] = 0.10f * std::sin (T * (0.05f + 0.01f * fi) + 20.0f * h1);
            j[5] = 1.0f - 0.17f * bass + 0.05f * pul;
            j[6] = 0.85f + 0.14f * bass - 0.04f * pul;
            j[7] = 0.40f + 0.75f * h2;
            const Rgb col = luxPalette3 (0.6f * h1 + this->hue), col2 = luxPalette3 (0.6f * h1 + 0.07f + this->hue);
            const float loc = pulseClock - 0.10f * fi;
            j[8] = col.r;
            j[9] = col.g;
            j[10] = col.b;
            j[11] = 1.15f - 1.7f * loc;
            j[12] = col2.r;
            j[13] = col2.g;
            j[14] = col2.b;
            j[15] = loc > 0.0f && loc < 1.5f ? 1.0f - loc / 1.5f : 0.0f;
            j[16] = std::cos (7.7f * fi);
            j[17] = std::sin (7.7f * fi);
            j[18] = 3.1f * fi - T * 0.8f;
            j[19] = 0.9f * T + fi;
            // what the program's bounds on each light's reach start from, the logs of: the glow at its strongest, the
            // rim's tail (0.22 of its line, doubled for the core) at the strongest beat light, and a thread's the
            // same way; the glow's and the rim's already times their reach per log
            const float brightest = std::fmax (std::fmax (col.r, col.g), col.b) * j[7];
            j[20] = 20.0f * std::log (std::fmax (0.12f * glow * (0.7f + 0.6f * bass) * brightest, 1.0e-30f));
            j[21] = 6.875f * std::log (std::fmax (0.44f * 1.7f * brightest, 1.0e-30f));
            j[22] = std::log (std::fmax (0.44f * 0.7f * 0.34f * 1.5f * brightest, 1.0e-30f));
            j[24] = 1.0f / j[2];
            j[25] = 1.0f / j[5];
            j[26] = 1.0f / j[6];
            j[27] = 1.0f / j[3];
        }
        // the program's lux_orbit (T, 0.9, 1)
        j[0] = 0.9f * std::cos (0.01f * T);
        j[1] = 0.9f * std::sin (0.01f * T);
    }

    Rgb baseColour() const noexcept override { return { 0.25f, 0.75f, 1.0f }; }

    std::array<float, jellyfish> rise {};
    float pulseClock = 2.0f;
    float lastSinceBeat = 10.0f;
};
} // namespace

std::unique_ptr<Scene> createBioluminescence()
{
    return std::unique_ptr<Scene> (new (std::nothrow) Bioluminescence());
}

} // namespace vek::visual::v1::scenes
