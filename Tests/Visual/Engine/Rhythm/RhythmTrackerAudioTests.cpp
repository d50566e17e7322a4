/*
 * Renders click tracks and bass tones with sox, feeds the samples through the tracker and checks
 * the result. Every test follows the same path: a sox argument list goes to fixture, which yields
 * a raw float file, readRaw loads it and feed returns one state per picture frame plus the events
 * in order. The states answer when the lock came and went, while the events answer where beats,
 * bars and drops fell. The helpers here filter those events by kind, find the lock time and check
 * the beat and bar pattern within a time window.
 */
#include "RhythmFeed.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vek::visual::v1;
using namespace vek::visual::v1::test;
using tavelin::test::fixture;

namespace
{
// A short broadband tick every half second; high-passed so the bass band stays free for the drop fixture.
juce::StringArray clickCommand (const juce::String& seconds)
{
    // Two clicks per second: "20" gives 40 clicks of 0.5 s each, which is 20 s of audio.
    const int clicks = juce::roundToInt (seconds.getDoubleValue() * 2.0);
    // Noise of 0.015 s plus 0.485 s of padding makes the 0.5 s period, so changing one length
    // means changing the other. The repeat effect counts extra copies, so 40 clicks need 39
    // repeats. The -R flag keeps the noise the same from run to run.
    return { "sox",
             "-R",
             "-n",
             "-r",
             "48000",
             "-c",
             "1",
             "-e",
             "floating-point",
             "-b",
             "32",
             "{out}",
             "synth",
             "0.015",
             "whitenoise",
             "fade",
             "q",
             "0.001",
             "0.015",
             "0.012",
             "pad",
             "0",
             "0.485",
             "repeat",
             juce::String (clicks - 1),
             "highpass",
             "1500",
             "vol",
             "0.5" };
}

// Keeps the events in their original order, which the index and spacing checks depend on.
std::vector<RhythmEvent> ofKind (const std::vector<RhythmEvent>& events, std::uint8_t kind)
{
    std::vector<RhythmEvent> out;
    for (const auto& e : events)
        if (e.kind == kind)
            out.push_back (e);
    return out;
}

/** Time of the first frame reporting a lock at 120 +- 1 BPM; -1 when never. */
double lockTime (const FeedResult& r, std::size_t fromFrame = 0)
{
    // State i counts as the end of its frame, so at 60 fps state 59 reads 1.0 s. A later fromFrame
    // skips a lock that was already held before it.
    for (auto i = fromFrame; i < r.states.size(); ++i)
        if (r.states[i].mode == 1 && std::abs (r.states[i].bpm - 120.0f) <= 1.0f)
            return double (i + 1) / r.fps;
    return -1.0;
}

// Expects events in emission order and looks only at those from `from` to `to`, both ends
// included. Beats must lie 0.5 s apart, and a bar must come directly after its beat and four beats
// after the last bar.
void expectSteadyBeats (const std::vector<RhythmEvent>& events, double from, double to)
{
    const RhythmEvent* previous = nullptr;
    // Stays at -1 until the first bar in the window, so a bar that the window cuts into is not
    // counted as too short.
    int beatsSinceBar = -1;
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        const auto& e = events[i];
        if (e.time < from || e.time > to)
            continue;
        if (e.kind == RhythmEvent::beat)
        {
            if (previous != nullptr)
            {
                EXPECT_NEAR (e.time - previous->time, 0.5, 0.02) << "beat " << e.index << " at " << e.time;
            }
            previous = &e;
            // The beat that opens a bar arrives before its bar event, so the count runs 1, 2, 3, 4
            // and the bar then reads 4 before it resets to 0.
            if (beatsSinceBar >= 0)
                ++beatsSinceBar;
        }
        if (e.kind == RhythmEvent::bar)
        {
            // Guards the i - 1 below, which would wrap at 0. The assertion leaves only this
            // helper; the calling test goes on.
            ASSERT_GT (i, 0u);
            EXPECT_EQ (events[i - 1].kind, RhythmEvent::beat) << "a bar event follows its beat";
            EXPECT_EQ (events[i - 1].position, e.position);
            if (beatsSinceBar >= 0)
            {
                EXPECT_EQ (beatsSinceBar, 4) << "bar at " << e.time;
            }
            beatsSinceBar = 0;
        }
    }
    // Without a bar in the window the four-beat check would never have run, so that counts as a
    // failure.
    EXPECT_GE (beatsSinceBar, 0) << "no bar event";
}
} // namespace

TEST (RhythmTrackerAudio, LocksOnTwentySecondsOfClicksAt120)
{
    const auto file = fixture ("rhythm_click120.f32", clickCommand ("20"));
    ASSERT_TRUE (file.existsAsFile());
    const auto r = feed (readRaw (file));

    // A lock that never came gives -1 and fails the first of the two bounds.
    const double locked = lockTime (r);
    EXPECT_GT (locked, 0.0);
    EXPECT_LE (locked, 4.0);

    const auto beats = ofKind (r.events, RhythmEvent::beat);
    // A lock at the latest allowed 4 s leaves 16 s of clicks, or about 32 beats, so 30 allows for
    // a small loss at the ends.
    ASSERT_GE (beats.size(), 30u);
    expectSteadyBeats (r.events, 0.0, 100.0);

    // beats land on the clicks (a click every 0.5 s from 0)
    for (const auto& b : beats)
    {
        // The remainder is signed and taken to the nearest click: a beat at 1.98 s gives -0.02,
        // where a plain modulo would give 0.48.
        const double offset = std::remainder (b.time, 0.5);
        EXPECT_LT (std::abs (offset), 0.03) << "beat at " << b.time;
    }
    EXPECT_NEAR (r.states.back().bpm, 120.0f, 1.0f);
    EXPECT_TRUE (ofKind (r.events, RhythmEvent::drop).empty());
}

TEST (RhythmTrackerAudio, SilenceUnlocksAndNumberingContinues)
{
    // 10 s of clicks, 3 s of silence, 10 s of clicks
    auto command = clickCommand ("10");
    // The added silence makes 13 s, one repeat makes 26 s, and the trim to 23 s cuts off the
    // second silence.
    command.addArray ({ "pad", "0", "3", "repeat", "1", "trim", "0", "23" });
    const auto file = fixture ("rhythm_click120_gap.f32", command);
    ASSERT_TRUE (file.existsAsFile());
    const auto r = feed (readRaw (file));

    // Inverse of the time in lockTime: at 60 fps, 13.0 s is frame 779, whose end is 13.0 s. Times
    // shorter than one frame would wrap below zero.
    const auto frameAt = [&] (double seconds) { return static_cast<std::size_t> (seconds * r.fps) - 1; };
    EXPECT_EQ (r.states[frameAt (9.9)].mode, 1);
    EXPECT_EQ (r.states[frameAt (12.9)].mode, 0) << "two seconds of silence drop the lock";

    // The search starts with the frame ending at 13.0 s, so a lock still held there returns 13.0
    // and fails the strict bound below.
    const double relocked = lockTime (r, frameAt (13.0));
    EXPECT_GT (relocked, 13.0);
    EXPECT_LE (relocked, 17.0);

    const auto beats = ofKind (r.events, RhythmEvent::beat);
    ASSERT_FALSE (beats.empty());
    for (std::size_t i = 1; i < beats.size(); ++i)
        EXPECT_GT (beats[i].index, beats[i - 1].index) << "beat numbers never go back";

    // after the gap the count goes on from where it stopped: no more than the beats elapsed, one per beat after
    const RhythmEvent* lastBefore = nullptr;
    const RhythmEvent* previousAfter = nullptr;
    for (const auto& b : beats)
    {
        // Beats from 10.5 to 13.0 s belong to neither side, as the tracker may run on for a while
        // into the silence.
        if (b.time < 10.5)
            lastBefore = &b;
        else if (b.time > 13.0)
        {
            if (previousAfter == nullptr)
            {
                ASSERT_NE (lastBefore, nullptr);
                // Only the first beat after the gap is held to this bound: with beats at 10.0 and
                // 15.0 s the number may rise by at most 10.
                EXPECT_LE (b.index - lastBefore->index, std::llround ((b.time - lastBefore->time) / 0.5)) << b.time;
            }
            else
            {
                EXPECT_EQ (b.index, previousAfter->index + 1) << b.time;
            }
            previousAfter = &b;
        }
    }
    EXPECT_NE (previousAfter, nullptr);

    // Checked in two windows, because the gap itself would break the 0.5 s spacing.
    expectSteadyBeats (r.events, 0.0, 10.0);
    expectSteadyBeats (r.events, 13.0, 23.0);
}

TEST (RhythmTrackerAudio, BassJumpAtFortySecondsIsOneDrop)
{
    const auto clicks = fixture ("rhythm_click120_48.f32", clickCommand ("48"));
    const auto quiet = fixture ("rhythm_bass_quiet48.f32",
                                { "sox", "-n", "-r", "48000", "-c", "1", "-e", "floating-point", "-b", "32", "{out}",
                                  "synth", "48", "sine", "50", "vol", "0.02" });
    // The 8 s tone is padded with 40 s in front, so it sounds from 40 to 48 s. Both tones are 50
    // Hz and in phase, so the bass amplitude steps from 0.02 to 0.52.
    const auto loud =
        fixture ("rhythm_bass_loud48.f32",
                 { "sox",  "-n", "-r",  "48000", "-c",  "1",  "-e", "floating-point", "-b", "32", "{out}", "synth", "8",
                   "sine", "50", "vol", "0.5",   "pad", "40", "0" });
    ASSERT_TRUE (clicks.existsAsFile() && quiet.existsAsFile() && loud.existsAsFile());
    // The explicit volume of 1 stops sox from scaling each of the three mixed inputs down to a
    // third. Raw .f32 files have no header, so rate and channels are repeated for each input.
    const auto mixed = fixture ("rhythm_drop48.f32",
                                juce::StringArray { "sox",
                                                    "-m",
                                                    "-r",
                                                    "48000",
                                                    "-c",
                                                    "1",
                                                    "-v",
                                                    "1",
                                                    clicks.getFullPathName(),
                                                    "-r",
                                                    "48000",
                                                    "-c",
                                                    "1",
                                                    "-v",
                                                    "1",
                                                    quiet.getFullPathName(),
                                                    "-r",
                                                    "48000",
                                                    "-c",
                                                    "1",
                                                    "-v",
                                                    "1",
                                                    loud.getFullPathName(),
                                                    "-e",
                                                    "floating-point",
                                                    "-b",
                                                    "32",
                                                    "{out}" });
    ASSERT_TRUE (mixed.existsAsFile());
    const auto r = feed (readRaw (mixed));

    const auto drops = ofKind (r.events, RhythmEvent::drop);
    // Has to stop the test on failure, since the lines below read the first drop.
    ASSERT_EQ (drops.size(), 1u);
    EXPECT_NEAR (drops[0].time, 40.0, 0.5);
    EXPECT_EQ (drops[0].index, 1u);
    EXPECT_GT (drops[0].value, 0.0f);
    EXPECT_EQ (r.states.back().dropCount, 1u);
    // The audio ends at 48 s and the drop may be found as early as 39.5 s, which leaves at most
    // 8.5 s.
    EXPECT_LT (r.states.back().sinceDrop, 8.5f);
}
