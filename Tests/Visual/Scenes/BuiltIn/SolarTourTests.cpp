#include "FrameScript.h"

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/SolarSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vek::visual::v1::test
{
namespace
{
using scenes::SolarTour;

struct TourRun
{
    SolarTour tour;
    ScriptPlayer player;

    explicit TourRun (const char* preset) { apply (preset); }

    void apply (const char* preset)
    {
        ParameterValues values;
        EXPECT_TRUE (values.parse (preset));
        tour.applyParameters (values);
    }

    void step (const ScriptFrame& f, float dt = 1.0f / 30.0f, int w = 320, int h = 180)
    {
        tour.advance (player.step (f, dt, w, h));
    }
};

/** A frame with a locked tempo (or none), its beat and phrase indices as given. */
ScriptFrame tempoFrame (float bpm, std::uint64_t beat, std::uint64_t phrase, float levelSlow = 0.5f)
{
    ScriptFrame f;
    f.features.levelSlow = levelSlow;
    if (bpm > 0.0f)
    {
        f.rhythm.mode = 1;
        f.rhythm.bpm = bpm;
        f.rhythm.beatIndex = beat;
        f.rhythm.phraseIndex = phrase;
    }
    else
        f.rhythm.phraseIndex = phrase; // a phrase count without a tempo must not end a stay
    return f;
}

TEST (SolarTour, VisitsTheStationsInOrderWithLegsOfSixToSixteenSecondsAndKeepsClearOfTheBodies)
{
    struct Case
    {
        const char* preset;
        std::vector<int> stations;
    };
    for (const Case& c : { Case { "start=0; inward=0; legTime=5; speed=3", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 0 } },
                           Case { "start=8; inward=1; legTime=5; speed=3", { 8, 7, 6, 5, 4, 3, 2, 1, 0, 8 } } })
    {
        SCOPED_TRACE (c.preset);
        TourRun run (c.preset);
        std::vector<int> seen { run.tour.currentStation };
        float nearest = 1e9f, shortest = 1e9f, longest = 0.0f, neptuneSun = 0.0f;
        bool wasTravelling = false;
        for (int i = 0; i < 30 * 200 && seen.size() < c.stations.size(); ++i)
        {
            run.step ({});
            auto& t = run.tour;
            if (t.travelling && ! wasTravelling)
            {
                shortest = std::min (shortest, t.legDuration);
                longest = std::max (longest, t.legDuration);
                if ((t.currentStation == 8 && t.nextStation == 0) || (t.currentStation == 0 && t.nextStation == 8))
                    neptuneSun = t.legDuration;
                EXPECT_NEAR (t.legDuration,
                             std::clamp (length (t.legEnd - t.legStart) / 11.0f + 4.0f, 6.0f, 16.0f), 1e-5f);
            }
            if (t.travelling)
                for (int b = 0; b < scenes::solarBodyCount; ++b)
                    nearest = std::min (nearest, length (t.cameraPosition - t.positions[(size_t) b])
                                                     / (scenes::solarKeepOut (b) / 2.0f));
            if (t.currentStation != seen.back())
                seen.push_back (t.currentStation);
            wasTravelling = t.travelling;

            // the view stays a right-handed unit frame and the draw order runs farthest first
            ASSERT_NEAR (length (t.forward), 1.0f, 1e-4f);
            ASSERT_NEAR (dot (t.forward, t.right), 0.0f, 1e-4f);
            ASSERT_NEAR (length (t.up), 1.0f, 1e-4f);
            for (size_t k = 1; k < t.drawOrder.size(); ++k)
                ASSERT_GE (t.distances[(size_t) t.drawOrder[k - 1]], t.distances[(size_t) t.drawOrder[k]]);
        }
        EXPECT_EQ (seen, c.stations);
        EXPECT_EQ (shortest, 6.0f) << "close planets take the shortest leg";
        EXPECT_LE (longest, 16.0f);
        EXPECT_EQ (neptuneSun, longest) << "the long way between Neptune and the Sun";
        EXPECT_GE (nearest, 1.0f - 1e-4f) << "never nearer to a body than half its keep-out radius";
    }
}

TEST (SolarTour, AStayEndsAfterOneAndAHalfLegTimesAPhraseBoundaryAfterSixTenthsOrLegTimeWithoutTempo)
{
    struct Case
    {
        const char* name;
        float bpm;
        std::vector<float> boundaries; // seconds at which the phrase index moves on
        float leaves;                  // cruise-scaled seconds at the station when it leaves
    };
    const float L = 10.0f;
    for (const Case& c : { Case { "tempo, no boundary", 120.0f, {}, 1.5f * L },
                           Case { "tempo, boundaries at 3 and 8 s", 120.0f, { 3.0f, 8.0f }, 8.0f },
                           Case { "tempo, a boundary at 6.5 s", 120.0f, { 6.5f }, 6.5f },
                           Case { "no tempo, boundaries ignored", 0.0f, { 3.0f, 8.0f }, L } })
    {
        SCOPED_TRACE (c.name);
        TourRun run ("legTime=10");
        const float dt = 1.0f / 30.0f;
        std::uint64_t phrase = 0;
        size_t next = 0;
        float leftAt = -1.0f;
        for (int i = 0; i < 30 * 20 && leftAt < 0.0f; ++i)
        {
            const float t = (float) (i + 1) * dt;
            if (next < c.boundaries.size() && t >= c.boundaries[next])
            {
                ++phrase;
                ++next;
            }
            run.step (tempoFrame (c.bpm, (std::uint64_t) (t * 2.0f), phrase), dt);
            EXPECT_NEAR (run.tour.cruise, 1.0f, 1e-5f) << "120 BPM and a middle level cruise at 1";
            if (run.tour.travelling)
                leftAt = run.tour.departureTime;
        }
        EXPECT_GE (leftAt, c.leaves - 1e-3f);
        EXPECT_LT (leftAt, c.leaves + dt + 1e-3f);
    }
}

TEST (SolarTour, BeatsDriveTheGlintWithATempoOnsetsUpToSevenTenthsWithout)
{
    TourRun run ("");
    ScriptFrame f;
    f.features.onsetCountSeen = 1;
    run.step (f);
    EXPECT_FLOAT_EQ (run.tour.beatPulse, 0.7f) << "an onset without a tempo";
    f.features.onsetCountSeen = 2;
    run.step (f);
    EXPECT_FLOAT_EQ (run.tour.beatPulse, 0.7f) << "never above 0.7";
    run.step (f);
    EXPECT_LT (run.tour.beatPulse, 0.7f) << "it fades without a new onset";

    ScriptFrame beat = tempoFrame (120.0f, 1, 0);
    beat.features.onsetCountSeen = 3;
    run.step (beat);
    EXPECT_FLOAT_EQ (run.tour.beatPulse, 1.0f) << "a new beat";
    const float before = run.tour.beatPulse;
    beat.features.onsetCountSeen = 4; // an onset on the same beat
    run.step (beat);
    EXPECT_LT (run.tour.beatPulse, before) << "with a tempo the onsets do not drive it";
}

TEST (SolarTour, ADropRushesTheCruiseAboutASecondLaterAndNoLongerAfterTwelve)
{
    struct Case
    {
        float dropRush, sinceDrop, cruise;
    };
    for (const Case c : { Case { 1.0f, 1.0f, 2.2f }, Case { 3.0f, 1.0f, 4.6f }, Case { 0.0f, 1.0f, 1.0f },
                          Case { 3.0f, 12.0f, 1.0f }, Case { 3.0f, 0.0f, 1.0f } })
    {
        SCOPED_TRACE ("dropRush " + std::to_string (c.dropRush) + " at " + std::to_string (c.sinceDrop) + " s");
        TourRun run (("dropRush=" + std::to_string (c.dropRush)).c_str());
        ScriptFrame f = tempoFrame (0.0f, 0, 0);
        f.rhythm.sinceDrop = c.sinceDrop;
        for (int i = 0; i < 30 * 12; ++i)
            run.step (f);
        EXPECT_NEAR (run.tour.cruise, c.cruise, 1e-3f);
    }

    // a real drop: the envelope peaks at one second and has gone at twelve
    TourRun run ("");
    float peak = 0.0f, peakAt = 0.0f;
    for (int i = 0; i < 30 * 13; ++i)
    {
        ScriptFrame f;
        f.rhythm.sinceDrop = (float) i / 30.0f;
        run.step (f);
        if (run.tour.dropEnvelope > peak)
        {
            peak = run.tour.dropEnvelope;
            peakAt = f.rhythm.sinceDrop;
        }
        if (f.rhythm.sinceDrop >= 12.0f)
        {
            EXPECT_EQ (run.tour.dropEnvelope, 0.0f);
        }
    }
    EXPECT_FLOAT_EQ (peak, 1.0f);
    EXPECT_NEAR (peakAt, 1.0f, 1e-3f);
}

TEST (SolarTour, ATallFrameCutsTheSidewaysOffsetToOneFifth)
{
    TourRun run ("");
    auto offset = [&] (int w, int h) {
        run.step ({}, 1.0f / 30.0f, w, h);
        const auto& t = run.tour;
        return length (t.lookTarget (t.currentStation, t.stationTime) - t.positions[(size_t) t.currentStation]);
    };
    const float wide = offset (1920, 1080), tall = offset (1080, 1920);
    EXPECT_NEAR (wide, 0.45f * 0.9f, 1e-4f) << "Earth's radius";
    EXPECT_NEAR (tall / wide, 0.2f, 1e-4f);
}

TEST (SolarTour, TheCruiseScalesTheTourWhileTheClockKeepsRealTime)
{
    struct Case
    {
        const char* preset;
        float bpm, cruise;
    };
    for (const Case c : { Case { "speed=0.2", 80.0f, 0.15f }, Case { "speed=1", 120.0f, 1.0f },
                          Case { "speed=3", 200.0f, 4.05f } })
    {
        SCOPED_TRACE (c.preset);
        TourRun run ((std::string (c.preset) + "; legTime=90").c_str());
        for (int i = 0; i < 300; ++i)
            run.step (tempoFrame (c.bpm, 0, 0));
        const auto& t = run.tour;
        EXPECT_NEAR (t.cruise, c.cruise, 1e-4f);
        EXPECT_NEAR (t.clock, 10.0f, 1e-3f);
        EXPECT_NEAR (t.stationTime, 10.0f * c.cruise, 2e-3f);
        EXPECT_NEAR (t.spinClock, 10.0f * c.cruise, 2e-3f);
        EXPECT_NEAR (t.moonAngle, 0.03f * 10.0f * c.cruise, 1e-4f);
    }
}

TEST (SolarTour, OnlyANewStartMovesTheTour)
{
    // before any parameters the tour runs from Earth; the first set places it at its start
    TourRun run ("");
    EXPECT_EQ (run.tour.currentStation, 3);
    {
        SolarTour fresh;
        ParameterValues values;
        ASSERT_TRUE (values.parse ("start=5"));
        fresh.applyParameters (values);
        EXPECT_EQ (fresh.currentStation, 5);
    }

    run.apply ("start=5; legTime=5; speed=3");
    EXPECT_EQ (run.tour.currentStation, 5);
    while (run.tour.currentStation == 5)
        run.step ({});
    ASSERT_EQ (run.tour.currentStation, 6);
    const float time = run.tour.stationTime;

    // a brightness change from the settings card leaves the tour where it is
    run.apply ("start=5.2; legTime=5; speed=3; brightness=1.7");
    EXPECT_EQ (run.tour.currentStation, 6);
    EXPECT_EQ (run.tour.stationTime, time);
    EXPECT_EQ (run.tour.brightness, 1.7f);

    run.apply ("start=2; legTime=5; speed=3");
    EXPECT_EQ (run.tour.currentStation, 2) << "a new start jumps at once";
    run.step ({});
    EXPECT_NEAR (length (run.tour.cameraPosition - run.tour.stationCamera (2, run.tour.stationTime)), 0.0f, 1e-4f);

    // a leg in flight still ends where it was heading
    while (! run.tour.travelling)
        run.step ({});
    const int heading = run.tour.nextStation;
    run.apply ("start=7; legTime=5; speed=3");
    EXPECT_EQ (run.tour.currentStation, 7);
    while (run.tour.travelling)
        run.step ({});
    EXPECT_EQ (run.tour.currentStation, heading);
}

TEST (SolarTour, AdvancesOncePerFrameSerial)
{
    TourRun run ("");
    const auto& c = run.player.step ({}, 0.05f, 320, 180);
    run.tour.advance (c);
    const float clock = run.tour.clock;
    run.tour.advance (c);
    EXPECT_EQ (run.tour.clock, clock);
    EXPECT_NEAR (clock, 0.05f, 1e-6f);
}

} // namespace
} // namespace vek::visual::v1::test
