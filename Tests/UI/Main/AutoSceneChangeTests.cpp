#include "Source/UI/Main/AutoSceneChange.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavelin
{
namespace
{
constexpr double tick = 1.0 / 30.0;

// A steady beat: 120 BPM, 8 bars of 4 beats (16 s phrases), counted from the song's start.
core::Rhythm steadyBeat (double songSeconds, float bpm = 120.0f, int drops = 0)
{
    core::Rhythm r;
    r.valid = true;
    r.bpm = bpm;
    const double beats = songSeconds * bpm / 60.0;
    r.beatPhase = (float) (beats - std::floor (beats));
    const double phrases = beats / 32.0;
    r.phraseIndex = (std::int64_t) std::floor (phrases);
    r.phrasePhase = (float) (phrases - std::floor (phrases));
    r.drops = drops;
    return r;
}

struct FirstDue
{
    double at = -1.0;
    int kind = 0;
    double landsAt = -1.0;
};

// Steps the timer from `from` to `to` seconds of the scene clock; the song position is the clock plus `offset`.
template <typename RhythmAt>
FirstDue runUntilDue (AutoSceneTimer& timer, double from, double to, RhythmAt rhythmAt)
{
    for (double t = from; t < to; t += tick)
    {
        const auto r = rhythmAt (t);
        if (const int kind = timer.due (t, r); kind != 0)
            return { t, kind, kind == 1 ? t + AutoSceneTimer::secondsToPhraseEnd (r) : t };
    }
    return {};
}

TEST (AutoSceneTimer, WhenTheChangeComes)
{
    const struct
    {
        const char* name;
        int mode;
        double songOffset; // where the song stands when the scene begins
        bool beat;
        double dueFrom, dueTo; // the first due step lies in [dueFrom, dueTo)
        int kind;
        double landsFrom, landsTo;
    } cases[] = {
        // every two phrases: asked for at the second phrase's start, landing at its end, 32 s in
        { "two phrases from a phrase start", 1, 0.0, true, 16.0, 16.05, 1, 31.99, 32.01 },
        // begun mid-phrase: the second phrase's end would be 24 s in, under 30 s, so one more phrase
        { "two phrases from mid-phrase", 1, 8.0, true, 24.0, 24.05, 1, 39.99, 40.01 },
        { "four phrases", 2, 0.0, true, 48.0, 48.05, 1, 63.99, 64.01 },
        { "two phrases without a beat", 1, 0.0, false, 32.0, 32.05, 2, 32.0, 32.05 },
        { "four phrases without a beat", 2, 0.0, false, 64.0, 64.05, 2, 64.0, 64.05 },
    };
    for (const auto& c : cases)
    {
        AutoSceneTimer timer;
        timer.mode = c.mode;
        const auto due = runUntilDue (timer, 0.0, 120.0, [&] (double t) {
            return c.beat ? steadyBeat (t + c.songOffset) : core::Rhythm {};
        });
        EXPECT_GE (due.at, c.dueFrom) << c.name;
        EXPECT_LT (due.at, c.dueTo) << c.name;
        EXPECT_EQ (due.kind, c.kind) << c.name;
        EXPECT_GE (due.landsAt, c.landsFrom) << c.name;
        EXPECT_LT (due.landsAt, c.landsTo) << c.name;
        EXPECT_GE (due.landsAt, 30.0) << c.name;
    }
}

TEST (AutoSceneTimer, OnDropsOnlyAfterThirtySeconds)
{
    AutoSceneTimer timer;
    timer.mode = 3;
    auto dropsBy = [] (double t) { return (t >= 20.0 ? 1 : 0) + (t >= 35.0 ? 1 : 0); };

    const auto due = runUntilDue (timer, 0.0, 60.0, [&] (double t) { return steadyBeat (t, 120.0f, dropsBy (t)); });
    EXPECT_NEAR (due.at, 35.0, tick + 1.0e-9); // the drop at 20 s did nothing
    EXPECT_EQ (due.kind, 2);

    AutoSceneTimer off;
    off.mode = 0;
    EXPECT_LT (runUntilDue (off, 0.0, 100.0, [&] (double t) { return steadyBeat (t, 120.0f, dropsBy (t)); }).at, 0.0);
}

TEST (AutoSceneTimer, PhraseLockedChangeBlocksUntilItsBoundaryPlusOneSecond)
{
    AutoSceneTimer timer;
    timer.mode = 1;
    timer.due (0.0, steadyBeat (0.0));
    timer.restart (16.0, steadyBeat (16.0), true);
    EXPECT_NEAR (timer.pending, 16.0 + 16.0 + 1.0, 1.0e-6);

    // the tracker stays in the same phrase: nothing is due until the boundary plus one second
    auto frozen = steadyBeat (16.0);
    for (double t = 16.0; t < 33.0 - 1.0e-6; t += tick)
        ASSERT_EQ (timer.due (t, frozen), 0) << t;
    EXPECT_GE (timer.pending, 0.0);
    EXPECT_EQ (timer.due (33.0, frozen), 0);
    EXPECT_LT (timer.pending, 0.0); // re-armed: the 30 s count from here
    EXPECT_DOUBLE_EQ (timer.start, 33.0);

    // with the phrase moving on, the count starts at the boundary
    AutoSceneTimer moving;
    moving.mode = 1;
    moving.restart (16.0, steadyBeat (16.0), true);
    const auto due = runUntilDue (moving, 16.0, 120.0, [] (double t) { return steadyBeat (t); });
    EXPECT_NEAR (moving.start, 32.0, tick + 1.0e-9);
    EXPECT_NEAR (due.landsAt, 64.0, 0.01); // 32 s after the landing would be 64, the end of a phrase

    // without a valid rhythm a locked restart does not lock
    AutoSceneTimer lost;
    lost.restart (5.0, core::Rhythm {}, true);
    EXPECT_LT (lost.pending, 0.0);
}

TEST (AutoSceneTimer, BeatAndPhraseDistances)
{
    const struct
    {
        float bpm;
        float beatPhase, phrasePhase;
        int bars, beats;
        bool valid;
        double toBeat, toPhraseEnd;
        bool near;
    } cases[] = {
        { 120.0f, 0.4f, 0.5f, 8, 4, true, 0.3, 8.0, true },
        { 60.0f, 0.4f, 0.0f, 8, 4, true, 0.6, 32.0, false },
        { 120.0f, 0.0f, 0.0f, 0, -1, true, 0.5, 16.0, false }, // 8 bars and 4 beats stand in for nonsense
        { 120.0f, 1.5f, -0.5f, 8, 4, true, 0.0, 16.0, true }, // phases are clamped
        { 0.5f, 0.4f, 0.5f, 8, 4, true, 1.0e9, 1.0e9, false },
        { 120.0f, 0.4f, 0.5f, 8, 4, false, 1.0e9, 1.0e9, false },
    };
    for (const auto& c : cases)
    {
        core::Rhythm r;
        r.valid = c.valid;
        r.bpm = c.bpm;
        r.beatPhase = c.beatPhase;
        r.phrasePhase = c.phrasePhase;
        r.barsPerPhrase = c.bars;
        r.beatsPerBar = c.beats;
        EXPECT_NEAR (AutoSceneTimer::secondsToBeat (r), c.toBeat, 1.0e-4) << c.bpm << " " << c.beatPhase;
        EXPECT_NEAR (AutoSceneTimer::secondsToPhraseEnd (r), c.toPhraseEnd, 1.0e-3) << c.bpm;
        EXPECT_EQ (AutoSceneTimer::beatIsNear (r), c.near) << c.bpm << " " << c.beatPhase;
    }
}

TEST (AutoSceneCandidates, MoodFavouritesAndFallBacks)
{
    // moods: a b calm (0), c d energetic (2)
    auto mood = [] (const juce::String& key) { return key == "c" || key == "d" ? 2 : 0; };
    const juce::StringArray keys { "a", "b", "c", "d" };

    const struct
    {
        const char* name;
        juce::String current;
        int moodSetting;
        bool favouritesOnly;
        juce::StringArray favourites;
        juce::StringArray expected;
    } cases[] = {
        { "every mood", "x", 0, false, {}, { "a", "b", "c", "d" } },
        { "calm only", "x", 1, false, {}, { "a", "b" } },
        { "energetic only", "x", 3, false, {}, { "c", "d" } },
        { "starred of the mood", "x", 1, true, { "b", "c" }, { "b" } },
        { "starred, case counts", "x", 0, true, { "B", "c" }, { "c" } },
        // no starred scene at all: the mood's scenes
        { "no favourites: the mood", "x", 1, true, {}, { "a", "b" } },
        // no scene of that mood (medium) and the current one does not fit: all scenes
        { "no scene of the mood: all", "x", 2, true, {}, { "a", "b", "c", "d" } },
        { "no current scene: all", "", 2, false, {}, { "a", "b", "c", "d" } },
        // the current scene is the only starred one: it stays
        { "current is the only favourite", "e", 0, true, { "e" }, {} },
        // the current scene fits the mood, which no other scene has: it stays
        { "current is the only one of the mood", "m", 2, false, {}, {} },
    };
    auto moodWithM = [&] (const juce::String& key) { return key == "m" ? 1 : mood (key); };
    for (const auto& c : cases)
        EXPECT_EQ (autoSceneCandidates (keys, c.current, c.moodSetting, moodWithM, c.favouritesOnly, c.favourites),
                   c.expected)
            << c.name;
}

} // namespace
} // namespace tavelin
