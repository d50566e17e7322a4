/*
 * Tests the sleep timer from its clock text and gain curves up to the sound it produces. The
 * fixture replaces the timer's clock, heard track and display callbacks with fields, so a test
 * sets the fields, calls tickSleepTimer and reads the engine's fade, the notes and the button
 * changes. Nothing advances between ticks, which makes every step exact. The closing test drops
 * the fields and lets a fake device pull real audio, with the rendered frames serving as the
 * clock.
 */
#include "PlaylistTestSupport.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Main/SleepTimer.h"
#include "Source/UI/Main/QueuePlayback.h"
#include "Source/Core/Audio/ReaderOpener.h"
#include "Tests/Support/EngineDeviceOptions.h"
#include "Tests/Support/FakeAudioDevice.h"
#include "Tests/Support/TestSupport.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;
using test::Note;

// Fractions go up to the next whole second before the text is split, so 59.2 becomes 60 and reads
// 1:00, and 3599.5 becomes 3600 and gains an hours part. Negative times read as zero.
TEST (FormatClock, WholeSecondsRoundedUp)
{
    const std::pair<double, const char*> cases[] = { { 0.0, "0:00" },      { -3.0, "0:00" },    { 5.0, "0:05" },
                                                     { 59.2, "1:00" },     { 750.0, "12:30" },  { 3599.5, "1:00:00" },
                                                     { 3600.0, "1:00:00" }, { 3723.0, "1:02:03" }, { 36000.0, "10:00:00" } };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (formatClock (seconds), text) << seconds;
}

// The gain is the square of the remaining share of the fade. A timed sleep fades over 30 seconds,
// so 15 left gives 0.5 squared, or 0.25, and 3 left gives 0.01. Outside that span it stays at 1 or
// 0.
TEST (SleepGain, TimedAndTrackEndCurves)
{
    const std::pair<double, float> timed[] = { { 40.0, 1.0f }, { 30.0, 1.0f }, { 15.0, 0.25f }, { 3.0, 0.01f },
                                               { 0.0, 0.0f },  { -2.0, 0.0f } };
    for (const auto& [left, gain] : timed)
        EXPECT_NEAR (SleepTimer::timedGain (left), gain, 1e-6) << left;

    struct Case
    {
        double left, length;
        float gain;
    };
    // The fade takes the last 30 seconds, or the whole track if that is shorter: 10 left of 20
    // gives 0.25, just as 15 left of 200 does. A length of zero or below cannot be measured
    // against, so the gain stays full.
    const Case trackEnd[] = {
        { 100.0, 200.0, 1.0f }, { 15.0, 200.0, 0.25f }, { 20.0, 20.0, 1.0f },  { 10.0, 20.0, 0.25f },
        { 0.0, 20.0, 0.0f },    { -1.0, -1.0, 1.0f },   { 5.0, 0.0, 1.0f },
    };
    for (const auto& c : trackEnd)
        EXPECT_NEAR (SleepTimer::trackEndGain (c.left, c.length), c.gain, 1e-6) << c.left << " of " << c.length;
}

// Runs a timer against an engine that no device pulls. The callbacks capture this and read the
// fields on each call, so changing now, heard or position takes effect at the next tick.
class SleepTimerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The notes, plates and menu entries are compared as English text, so the language must be
        // fixed first.
        setLanguage ("en");
        timer.clock = [this] { return now; };
        timer.showNote = [this] (const juce::String& t, const juce::String& x) { notes.push_back ({ t, x }); };
        timer.setSleepText = [this] (const juce::String& text) { plates.add (text); };
        timer.setPlayButtons = [this] (bool playing) { buttons.push_back (playing); };
        timer.heardTrack = [this] { return core::PlaybackEngine::Snapshot { heard, position, length }; };
        timer.isLive = [this] { return live; };
    }

    float stageFade() { return engine.getOutputStage().fade.load(); }

    core::PlaybackEngine engine { test::silentOpener() };
    core::AppSettings settings;
    PlayState play;
    // An alias, not a copy: assigning to it changes the pending start that the timer sees. Zero
    // means that no request is waiting. It must follow play, which it refers to.
    int64_t& requested = play.pending.startKey;
    SleepTimer timer { engine, settings, play };

    double now = 1000.0;
    int64_t heard = 0;
    // A length of -1 stands for unknown, which leaves an end-of-track fade at full gain until a
    // test sets a real length.
    double length = -1.0, position = 0.0;
    bool live = false;
    std::vector<Note> notes;
    juce::StringArray plates;
    std::vector<bool> buttons;
};

TEST_F (SleepTimerTest, TimedSleepNotesAndShowsThePlateAtOnce)
{
    EXPECT_TRUE (timer.setSleepTimer (30));
    EXPECT_EQ (notes, (std::vector<Note> { { "Sleep timer", "Pauses in 30 minutes" } }));
    EXPECT_EQ (plates, juce::StringArray ("SLEEP 30:00"));

    // Setting a new time while one is running replaces it, and the plate follows at once without
    // waiting for a tick.
    EXPECT_TRUE (timer.setSleepTimer (90));
    EXPECT_EQ (plates[plates.size() - 1], "SLEEP 1:30:00");
    EXPECT_EQ (timer.minutes(), 90);

    // an unchanged text is not handed on again
    timer.tickSleepTimer();
    EXPECT_EQ (plates.size(), 2);

    // 5000 minutes is over the limit and is cut to 1440, which is 24 hours.
    EXPECT_TRUE (timer.setSleepTimer (5000));
    EXPECT_EQ (timer.minutes(), 1440);
    EXPECT_EQ (plates[plates.size() - 1], "SLEEP 24:00:00");
}

TEST_F (SleepTimerTest, TheFadeFollowsTheLastThirtySecondsAndPausesAtTheDeadline)
{
    timer.setSleepTimer (15);
    const auto deadline = timer.deadline();
    const std::pair<double, float> steps[] = { { 40.0, 1.0f }, { 30.0, 1.0f }, { 15.0, 0.25f }, { 6.0, 0.04f } };
    for (const auto& [left, gain] : steps)
    {
        // Places the clock a given number of seconds before the deadline. With 6 left the gain is
        // 0.2 squared, or 0.04.
        now = deadline - left;
        timer.tickSleepTimer();
        EXPECT_NEAR (stageFade(), gain, 1e-6) << left;
        EXPECT_TRUE (timer.isActive());
    }
    EXPECT_EQ (plates[plates.size() - 1], "SLEEP 0:06");

    now = deadline;
    timer.tickSleepTimer();
    EXPECT_FALSE (timer.isActive());
    EXPECT_EQ (stageFade(), 0.0f) << "silent at the moment of the pause";
    EXPECT_EQ (buttons, std::vector<bool> { false });
    EXPECT_TRUE (plates[plates.size() - 1].isEmpty());

    // Full gain comes back one tick after the pause, not together with it. Raising it in the same
    // tick could let the last of the sound through at full level.
    timer.tickSleepTimer();
    EXPECT_EQ (stageFade(), 1.0f) << "a later resume plays at full level";
}

TEST_F (SleepTimerTest, OffDuringTheFadeRestoresFullGainAtOnce)
{
    timer.setSleepTimer (45);
    // Halfway through the 30 second fade, where the gain is 0.25, so a return to full level is
    // visible.
    now = timer.deadline() - 15.0;
    timer.tickSleepTimer();
    ASSERT_NEAR (stageFade(), 0.25f, 1e-6);

    // Drops the note from setting the timer, so the check below speaks only for switching it off.
    notes.clear();
    ASSERT_TRUE (test::choose (timer.buildSleepMenu(), "Off"));
    EXPECT_EQ (stageFade(), 1.0f);
    EXPECT_FALSE (timer.isActive());
    EXPECT_TRUE (notes.empty());
    EXPECT_TRUE (buttons.empty()) << "switching off does not pause";
}

TEST_F (SleepTimerTest, EndOfTrackFadesOverAShortTrackAndPausesWhenTheNextStarts)
{
    heard = 5;
    length = 20.0;
    EXPECT_TRUE (timer.setSleepTimer (SleepTimer::endOfTrack));
    EXPECT_EQ (notes.back(), (Note { "Sleep timer", "Pauses at the end of this track" }));
    EXPECT_EQ (plates, juce::StringArray ("SLEEP: END OF TRACK"));
    EXPECT_EQ (timer.awaitedEntry(), 5);

    // The 20 second track is shorter than the usual fade, so the curve covers all of it: 5 seconds
    // in, 15 of 20 remain and 0.75 squared is 0.5625.
    const std::pair<double, float> steps[] = { { 0.0, 1.0f }, { 5.0, 0.5625f }, { 10.0, 0.25f }, { 20.0, 0.0f } };
    for (const auto& [at, gain] : steps)
    {
        position = at;
        timer.tickSleepTimer();
        EXPECT_NEAR (stageFade(), gain, 1e-6) << at;
    }

    // a request that has not started yet is not the end of the awaited track
    requested = 9;
    heard = 6;
    timer.tickSleepTimer();
    EXPECT_TRUE (timer.isActive());

    // With the request gone, the heard entry 6 differs from the awaited 5, and this counts as the
    // end of the track. Here the gain is back at full within the same tick, since another track is
    // already the one heard.
    requested = 0;
    timer.tickSleepTimer();
    EXPECT_FALSE (timer.isActive());
    EXPECT_EQ (buttons, std::vector<bool> { false });
    EXPECT_EQ (stageFade(), 1.0f);
    EXPECT_TRUE (plates[plates.size() - 1].isEmpty());
}

// the fade's gain acts where the engine renders: half a second of output latency puts it half a second ahead of
// the heard place, and what is rendered past the end while the track is still heard stays silent
TEST_F (SleepTimerTest, EndOfTrackFadeLeadsTheHeardPlaceByTheOutputLatency)
{
    // The latency is set in frames, so half a second is converted with the engine's own device
    // rate.
    engine.setOutputLatency ((int) std::lround (0.5 * engine.getDeviceRate()));
    heard = 5;
    length = 20.0;
    timer.setSleepTimer (SleepTimer::endOfTrack);
    // Half a second is taken off what remains: at 0.0 there are 19.5 of 20 seconds left, and 0.975
    // squared is 0.950625. At 19.8 the result would be negative, so the gain stays at zero.
    const std::pair<double, float> steps[] = { { 0.0, 0.950625f }, { 10.0, 0.225625f }, { 19.5, 0.0f }, { 19.8, 0.0f } };
    for (const auto& [at, gain] : steps)
    {
        position = at;
        timer.tickSleepTimer();
        EXPECT_NEAR (stageFade(), gain, 1e-6) << at;
    }
    engine.setOutputLatency (0);
}

TEST_F (SleepTimerTest, AnEntryStartedByHandBecomesTheAwaitedOne)
{
    heard = 5;
    timer.setSleepTimer (SleepTimer::endOfTrack);
    // Moves the awaited entry from 5 to 7. Without this, hearing 7 would look like the end of 5
    // and pause the track just chosen.
    timer.entryStarted (7);
    requested = 7;
    timer.tickSleepTimer();
    requested = 0;
    heard = 7;
    timer.tickSleepTimer();
    EXPECT_TRUE (timer.isActive());
    // Entry 8 started without entryStarted being called and without a pending request, so it marks
    // the end of the awaited 7.
    heard = 8;
    timer.tickSleepTimer();
    EXPECT_FALSE (timer.isActive());

    // a pending request at the moment of setting is the awaited entry
    heard = 8;
    // Entry 8 is still heard while 12 is waiting to start. The timer takes 12, because the heard
    // track is about to be replaced.
    requested = 12;
    timer.setSleepTimer (SleepTimer::endOfTrack);
    EXPECT_EQ (timer.awaitedEntry(), 12);
}

// A crossfade would bring in the next track before the awaited one has ended. The engine's value
// is therefore held at zero while waiting, and the chosen one stays in the settings, to be applied
// when the wait ends in any way.
TEST_F (SleepTimerTest, EndOfTrackTurnsTheCrossfadeOffWhileItWaits)
{
    timer.setCrossfade (6.0);
    EXPECT_EQ (engine.getCrossfadeSeconds(), 6.0);
    heard = 5;

    timer.setSleepTimer (SleepTimer::endOfTrack);
    EXPECT_EQ (engine.getCrossfadeSeconds(), 0.0);
    timer.setCrossfade (8.0);
    EXPECT_EQ (settings.crossfadeSeconds, 8.0f);
    EXPECT_EQ (engine.getCrossfadeSeconds(), 0.0) << "still waiting";
    // Zero minutes switches the timer off and hands the engine the 8 seconds chosen during the
    // wait, not the 6 from before it.
    timer.setSleepTimer (0);
    EXPECT_EQ (engine.getCrossfadeSeconds(), 8.0);

    timer.setSleepTimer (SleepTimer::endOfTrack);
    heard = 6;
    timer.tickSleepTimer();
    EXPECT_EQ (engine.getCrossfadeSeconds(), 8.0) << "back after the pause";

    timer.setSleepTimer (SleepTimer::endOfTrack);
    timer.queueFinished();
    EXPECT_FALSE (timer.isActive());
    EXPECT_EQ (engine.getCrossfadeSeconds(), 8.0);
    // The single entry comes from the tick above that heard track 6. queueFinished added none, as
    // there is nothing left to pause.
    EXPECT_EQ (buttons, std::vector<bool> { false }) << "the end of the queue clears without a pause";

    timer.setSleepTimer (30);
    EXPECT_EQ (engine.getCrossfadeSeconds(), 8.0) << "a timed sleep keeps the crossfade";
}

TEST_F (SleepTimerTest, CrossfadeChoicesAreStoredClampedAndSaved)
{
    int saves = 0;
    timer.scheduleSave = [&] { ++saves; };
    // Choices are rounded to whole seconds with halves going up, then limited to 12: 0.3 gives 0,
    // 0.5 gives 1 and 20 gives 12. Settings and engine must agree on the result.
    const std::pair<double, float> cases[] = { { 0.3, 0.0f }, { 0.5, 1.0f }, { 6.0, 6.0f }, { 20.0, 12.0f } };
    for (const auto& [chosen, stored] : cases)
    {
        timer.setCrossfade (chosen);
        EXPECT_EQ (settings.crossfadeSeconds, stored) << chosen;
        EXPECT_EQ (engine.getCrossfadeSeconds(), (double) stored) << chosen;
    }
    EXPECT_EQ (saves, 4);
}

TEST_F (SleepTimerTest, ALiveSourceHasNoEndOfTrack)
{
    live = true;
    // A track is being heard, so the refusal below can only come from the source being live.
    heard = 5;
    const auto menu = timer.buildSleepMenu();
    EXPECT_FALSE (test::findItem (menu, "End of this track")->isEnabled);
    EXPECT_FALSE (timer.setSleepTimer (SleepTimer::endOfTrack));
    EXPECT_EQ (notes, (std::vector<Note> { { "Sleep timer", "A radio has no end of track." } }));
    EXPECT_FALSE (timer.isActive());
    EXPECT_TRUE (timer.setSleepTimer (15)) << "a timed sleep still works";
}

TEST_F (SleepTimerTest, TheMenuTicksTheSetEntry)
{
    // Builds a new menu on each call, because the ticks are fixed when a menu is built. It returns
    // all ticked texts, so comparing with one entry also proves that no other is ticked.
    const auto ticked = [this]
    {
        juce::StringArray texts;
        const auto menu = timer.buildSleepMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().isTicked)
                texts.add (it.getItem().text);
        return texts;
    };
    EXPECT_EQ (test::menuTexts (timer.buildSleepMenu()),
               (std::vector<juce::String> { "Off", "15 minutes", "30 minutes", "45 minutes", "60 minutes",
                                            "90 minutes", "End of this track" }));
    EXPECT_EQ (ticked(), juce::StringArray ("Off"));
    ASSERT_TRUE (test::choose (timer.buildSleepMenu(), "45 minutes"));
    EXPECT_EQ (ticked(), juce::StringArray ("45 minutes"));
    ASSERT_TRUE (test::choose (timer.buildSleepMenu(), "End of this track"));
    EXPECT_EQ (ticked(), juce::StringArray ("End of this track"));
}

} // namespace

namespace
{
using namespace tavelin;

/** The largest magnitude of a channel between two frames. */
float peakBetween (const std::vector<float>& samples, int64_t from, int64_t to)
{
    float peak = 0.0f;
    // The range is cut to the samples present and excludes its end. A range wholly outside them
    // yields 0.
    for (auto i = std::max<int64_t> (0, from); i < std::min<int64_t> (to, (int64_t) samples.size()); ++i)
        peak = std::max (peak, std::abs (samples[(size_t) i]));
    return peak;
}

// The timer's fade reaches the sound: the engine plays a steady tone through its output stage into the test device,
// the interface tick runs every 33 ms of rendered sound, and the sleep clock is the rendered time.
TEST (SleepTimerSound, TheLastThirtySecondsFollowTheCurveAndPlaybackPausesAtTheDeadline)
{
    // The tone lasts 40 seconds and the deadline comes after 35, so the track cannot end first and
    // be mistaken for the pause.
    const auto toneFile = test::fixture ("main/sleep-tone.wav", { "sox", "-R", "-n", "-r", "48000", "-c", "2", "-b",
                                                                  "16", "{out}", "synth", "40", "sine", "440", "vol",
                                                                  "0.5" });
    ASSERT_TRUE (toneFile.existsAsFile());
    juce::AudioFormatManager formats;
    core::registerPlayerFormats (formats);
    core::PlaybackEngine engine (QueuePlayback::makeReaderOpener (formats));
    engine.getOutputStage().setVolume (1.0f, false);
    // each block waits until the engine can render it: on a loaded machine the decode thread may open the file
    // later than a device pulling freely would wait
    auto options = test::engineDeviceOptions (engine, 48000.0, 528);
    // Room for 45 seconds, which covers the loop's limit of 38 and the short stretch pulled after
    // the pause.
    options.collectLimitFrames = 48000 * 45;
    test::FakeAudioDevice device (engine, options);
    device.prepare();

    core::AppSettings settings;
    PlayState play;
    SleepTimer timer (engine, settings, play);
    double clockBase = 1000.0;
    int64_t frameBase = 0;
    // Time moves only when the device pulls frames, so the result does not depend on how fast the
    // machine runs the loop.
    timer.clock = [&] { return clockBase + (double) (device.framesPulled() - frameBase) / 48000.0; };
    bool paused = false;
    timer.setPlayButtons = [&] (bool playing) { paused = ! playing; };

    core::TrackRequest request;
    request.file = toneFile;
    request.entryKey = 1;
    engine.play (request, 0.0, true);
    ASSERT_TRUE (device.pullUntil ([&] { return engine.currentEntry() == 1; }, 48000 * 5, 528));
    // Discards the sound from starting up. Nothing is pulled before the start frame is noted
    // below, so sample 0 of the recording matches the moment with 35 seconds left.
    device.clearCollected();

    // one minute, with the clock moved on so that 35 seconds are left
    timer.setSleepTimer (1);
    // Moving both bases together makes the clock read exactly 35 seconds before the deadline here
    // and count on from the frames pulled so far.
    clockBase = timer.deadline() - 35.0;
    frameBase = device.framesPulled();
    const int64_t start = frameBase;

    constexpr int tickFrames = 1584; // 33 ms at 48 kHz
    // The frame limit, 3 seconds past the deadline, ends the loop if the timer never fires.
    while (timer.isActive() && device.framesPulled() - start < 48000 * 38)
    {
        // Gives the decoder up to about 2 seconds to get ahead. Pulling too early could record
        // gaps that would look like the fade.
        for (int waited = 0; ! engine.canRenderWithoutWaiting (tickFrames) && waited < 2000; ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // Pulling comes first because it moves the clock, and the tick then sets the gain for the
        // next block. The curve therefore advances in steps of 33 ms.
        device.pull (tickFrames);
        engine.deliverEvents();
        timer.tickSleepTimer();
    }
    ASSERT_FALSE (timer.isActive());
    EXPECT_TRUE (paused);
    const auto firedAt = (double) (device.framesPulled() - start) / 48000.0;
    // The deadline is noticed only at a tick, up to 33 ms late, which fits within the 0.05
    // allowed.
    EXPECT_NEAR (firedAt, 35.0, 0.05) << "the pause comes at the deadline";

    // a little more after the pause: silence
    for (int i = 0; i < 20; ++i)
        device.pull (tickFrames);

    const auto left = device.channel (0);
    // The first second lies 35 to 34 seconds before the deadline, ahead of the fade. Dividing by
    // its peak removes the tone's own level from the comparison.
    const auto reference = peakBetween (left, 0, 48000);
    ASSERT_GT (reference, 0.3f);
    for (double d = 29.0; d >= 1.0; d -= 2.0)
    {
        // the window [d + 0.1, d - 0.1] seconds before the deadline, measured at its middle
        const auto middle = (int64_t) ((35.0 - d) * 48000.0);
        const auto peak = peakBetween (left, middle - 4800, middle + 4800) / reference;
        const auto expected = (d / 30.0) * (d / 30.0);
        // The peak falls at the louder start of each window: for d = 15 that is about 0.253
        // against an expected 0.25. The allowance is 0.045 there and shrinks to about 0.02 near
        // the end, where the expected gain is close to zero.
        EXPECT_NEAR (peak, expected, 0.02 + 0.1 * expected) << d << " s before the deadline";
    }
    // Skips 0.1 seconds after the pause. The 20 extra pulls recorded 0.66 seconds, so there is
    // still sound data left to measure.
    const auto afterPause = (int64_t) ((firedAt + 0.1) * 48000.0);
    EXPECT_LT (peakBetween (left, afterPause, (int64_t) left.size()), 1.0e-3f);
    device.release();
}
} // namespace
