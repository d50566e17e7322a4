#include "PatternRun.h"

#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace vek::visual::v1::test
{
namespace
{
namespace cables
{
// block members: uA = 0, spin angle, focal, gain; uB = bass twist, intensity, drop, bass; uC = pulse depths;
// uD = pulse strengths; uE = pulse identities; uP = twist, thickness, wobble, core; uQ = gloss, wobble phases;
// uF = layer phases
enum : size_t
{
    bassTwist = 4,
    depths = 8,
    strengths = 12,
    identities = 16,
    wobbleA = 25,
    phases = 28
};

constexpr int layerCables[4] = { 5, 7, 9, 12 };

/** The program's vek_hash12 on the processor. */
float hash12 (float x, float y)
{
    const auto qx = (std::uint32_t) ((std::int32_t) std::floor (x) + 32768);
    const auto qy = (std::uint32_t) ((std::int32_t) std::floor (y) + 32768);
    return scenes::randU ((qx * 0x9e3779b9u) ^ scenes::hashU (qy + 0x632be5abu));
}

/** The cables (layer x 100 + cable) that carry the pulse of this identity. */
std::set<int> pulsed (float identity)
{
    std::set<int> chosen;
    for (int L = 0; L < 4; ++L)
        for (int j = 0; j < layerCables[L]; ++j)
            if (hash12 ((float) (j + 13 * L), identity) <= 0.42f)
                chosen.insert (100 * L + j);
    return chosen;
}

/** The screen angle of every point of every processor cable segment, in drawing order. */
std::vector<std::vector<float>> segmentAngles (const RecordingCanvas& canvas, float cx, float cy)
{
    std::vector<std::vector<float>> out;
    for (const auto* line : canvas.ofKind (RecordingCanvas::polylineCall))
    {
        auto& angles = out.emplace_back();
        for (size_t i = 0; i + 1 < line->points.size(); i += 2)
            angles.push_back (std::atan2 (cy - line->points[i + 1], line->points[i] - cx));
    }
    return out;
}

float wrapped (float a)
{
    return std::remainder (a, 6.2831853f);
}
} // namespace cables

TEST (CableTunnel, PulsesTwistAndBassSwell)
{
    using namespace cables;

    // one beat's pulse: 40 units ahead, toward the viewer at 26 units per second, rising over 0.12 s, gone after 1.6 s
    {
        constexpr float dt = 1.0f / 60.0f;
        PatternRun run ("cable_tunnel");
        const auto script = tempoScript (60.0f, 240);
        int born = -1;
        float first = 0.0f, strongestAge = 0.0f, strongest = 0.0f, lastLit = 0.0f;
        for (int i = 0; i < 240; ++i)
        {
            const auto b = run.frame (script.frames[(size_t) i], dt);
            if (born < 0 && b[identities] == 1.0f)
                born = i;
            if (born < 0)
                continue;
            const float age = (float) (i - born) * dt;
            for (size_t k = 0; k < 4; ++k)
            {
                if (b[identities + k] != 1.0f)
                    continue;
                if (i == born)
                    first = b[depths + k];
                if (std::fabs (age - 0.5f) < 1e-3f)
                    EXPECT_NEAR (b[depths + k], 40.0f - 26.0f * 0.5f, 1e-2f);
                if (b[strengths + k] > strongest)
                {
                    strongest = b[strengths + k];
                    strongestAge = age;
                }
                if (b[strengths + k] > 0.0f)
                    lastLit = age;
            }
        }
        ASSERT_GE (born, 0);
        EXPECT_EQ (first, 40.0f);
        EXPECT_NEAR (strongestAge, 0.12f, 1.5f * dt) << "rises over 0.12 s";
        EXPECT_NEAR (lastLit, 1.6f, 1.5f * dt) << "gone after 1.6 s";
    }

    // over many beats 42 % of the cables carry a pulse, a new choice at each beat
    {
        constexpr float dt = 1.0f / 30.0f;
        PatternRun run ("cable_tunnel");
        const auto script = tempoScript (120.0f, 900, 30.0);
        std::set<float> seen;
        std::set<int> previous;
        long carried = 0, changes = 0;
        for (const auto& f : script.frames)
        {
            const auto b = run.frame (f, dt);
            if (! seen.insert (b[identities]).second)
                continue;
            for (size_t k = 1; k < 4; ++k)
                EXPECT_EQ (b[identities + k], std::fmod (b[identities] - (float) k + 4096.0f, 4096.0f));
            const auto chosen = pulsed (b[identities]);
            carried += (long) chosen.size();
            changes += chosen != previous ? 1 : 0;
            previous = chosen;
        }
        ASSERT_GT (seen.size(), 50u);
        EXPECT_NEAR ((double) carried / (33.0 * (double) seen.size()), 0.42, 0.05);
        EXPECT_GT (changes, (long) seen.size() * 9 / 10);
    }

    ScriptFrame fullBass;
    fullBass.features.bass = 1.0f;
    fullBass.features.loudness = 1.0f;

    // "twist" 0: the helices stop turning and, without the wobble, every cable runs straight along the axis
    {
        PatternRun turning ("cable_tunnel", "twist=0");
        const auto first = turning.frames (3, fullBass, 0.05f);
        const auto later = turning.frames (40, fullBass, 0.05f);
        for (size_t L = 0; L < 4; ++L)
            EXPECT_EQ (later[phases + L], 0.0f) << L;
        EXPECT_GT (later[wobbleA], first[wobbleA]) << "the wobble rides on with the flight";

        PatternRun straight ("cable_tunnel", "twist=0; wobble=0; bassTwist=0");
        straight.frames (10, fullBass, 0.05f);
        const auto lines = segmentAngles (straight.picture (fullBass, 0.05f), 160.0f, 90.0f);
        ASSERT_EQ (lines.size(), 33u * 3u);
        for (const auto& angles : lines)
            for (const float a : angles)
                EXPECT_NEAR (wrapped (a - angles.front()), 0.0f, 1e-3f);
    }

    // "bassTwist" 2 at full bass: the far end of every layer turns by up to 2 radians in the layer's own direction
    // while the near end stays
    {
        const char* still = "twist=0; wobble=0; spin=0; bassTwist=0";
        PatternRun swelling ("cable_tunnel", "twist=0; wobble=0; spin=0; bassTwist=2"), calm ("cable_tunnel", still);
        EXPECT_NEAR (swelling.frames (40, fullBass, 0.05f)[bassTwist], 2.0f, 1e-3f);
        calm.frames (40, fullBass, 0.05f);
        const auto swollen = segmentAngles (swelling.picture (fullBass, 0.05f), 160.0f, 90.0f);
        const auto plain = segmentAngles (calm.picture (fullBass, 0.05f), 160.0f, 90.0f);
        ASSERT_EQ (swollen.size(), plain.size());
        size_t line = 0;
        for (const int L : { 3, 2, 1, 0 }) // outermost first
        {
            const float direction = L % 2 == 0 ? 1.0f : -1.0f;
            for (int j = 0; j < layerCables[L]; ++j, line += 3)
            {
                const float nearTurn = wrapped (swollen[line].front() - plain[line].front());
                const float farTurn = wrapped (swollen[line + 2].back() - plain[line + 2].back());
                EXPECT_LT (std::fabs (nearTurn), 0.12f) << L << " " << j;
                EXPECT_GT (farTurn * direction, 1.9f) << L << " " << j;
                EXPECT_LE (farTurn * direction, 2.0f) << L << " " << j;
            }
        }
    }
}

} // namespace
} // namespace vek::visual::v1::test
