/*
 * Exercises PlaybackEngine from the play command to the last sounding frame, using generated files
 * and a fake device. Some tests start the device and just pump the recorder; others pull blocks
 * themselves, so that they can look at the engine between two blocks. Commands such as play, seek
 * and stop take effect in the output only as blocks are pulled, which is why the tests wait on
 * isCommandPending() or currentEntry() before they check positions. Successors come from need-next
 * events: the test answers with setNextTrack() under the asking key, and an empty answer lets
 * playback end.
 */
#include "EngineTestFiles.h"

#include "Source/Core/Playback/PlaybackEngine.h"
#include "Tests/Support/EngineEventRecorder.h"
#include "Tests/Support/FakeAudioDevice.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace tavelin;
using test::EngineEvent;
using test::FakeAudioDevice;

namespace
{
// Gives each test its own folder, opener, engine and recorder. Devices are locals of the tests, so
// they are gone before TearDown() destroys the engine they were built on.
class PlaybackEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = test::makeTempFolder ("engine");
        engine = std::make_unique<core::PlaybackEngine> (files.opener());
        // Unity volume, so that the levels and silent frames measured at the device come from the
        // engine's own processing.
        engine->getOutputStage().setVolume (1.0f, false);
        recorder = std::make_unique<test::EngineEventRecorder> (*engine);
    }

    void TearDown() override
    {
        // The recorder was built on a reference to the engine, so it has to go first.
        recorder.reset();
        engine.reset();
    }

    juce::File tone (const juce::String& name, double rate, double seconds)
    {
        return test::writeToneWav (folder.getChildFile (name), rate, seconds);
    }

    juce::File folder;
    // Declared before the engine, whose opener comes from it, so that it is destroyed after the
    // engine.
    test::TestOpener files;
    std::unique_ptr<core::PlaybackEngine> engine;
    std::unique_ptr<test::EngineEventRecorder> recorder;
};

} // namespace

//==============================================================================
TEST_F (PlaybackEngineTest, ThreeSecondsAt44kOn48kDevice)
{
    const auto file = tone ("three.wav", 44100.0, 3.0);
    FakeAudioDevice device (*engine, test::deviceOptions (*engine));
    // Stamps the events with the device's frame count, which lets the end of playback be compared
    // with the last sounding frame below.
    recorder->frameClock = [&device] { return device.framesPulled(); };
    device.start();

    const double started = juce::Time::getMillisecondCounterHiRes();
    engine->play (test::requestFor (file, 7), 0.0, true);

    // nobody answers for a while: the engine keeps asking, no faster than every 250 ms. A late delivery says
    // nothing about when the engine asked, so each ask is measured from the delivery before the one that carried
    // the previous ask (the engine's millisecond counter may round the 250 ms down by one)
    recorder->pumpUntil ([&] { return recorder->count (EngineEvent::needNext) >= 4; }, 20000, 5);
    const auto asks = recorder->ofKind (EngineEvent::needNext);
    ASSERT_GE (asks.size(), 3u);
    EXPECT_LT (asks[0].timeMs - started, 1000.0); // asked as soon as the entry started
    for (size_t i = 0; i < asks.size(); ++i)
    {
        EXPECT_EQ (asks[i].key, 7);
        if (i >= 1)
        {
            EXPECT_GE (asks[i].timeMs - asks[i - 1].queuedAfterMs, 250.0 - 2.0) << i;
        }
    }

    engine->setNextTrack (7, std::nullopt);
    ASSERT_TRUE (recorder->pumpUntil ([&] { return recorder->count (EngineEvent::finished) > 0; }, 20000, 5));
    // Pumps on for a moment so that a second finished event or an unwanted start would still be
    // counted.
    recorder->pumpFor (100, 5);
    device.stop();

    const auto started7 = recorder->ofKind (EngineEvent::trackStarted);
    ASSERT_EQ (started7.size(), 1u);
    EXPECT_EQ (started7[0].key, 7);
    EXPECT_EQ (recorder->count (EngineEvent::finished), 1);
    EXPECT_EQ (recorder->count (EngineEvent::openFailed), 0);

    const auto first = device.firstNonSilentFrame();
    const auto last = device.lastNonSilentFrame();
    ASSERT_GE (first, 0);
    // 3 s at 44.1 kHz are 132300 frames and become 144000 at 48 kHz. The span from the first to
    // the last sounding frame and the number of sounding frames must both match, which rules out a
    // silent gap in between.
    EXPECT_NEAR ((double) (last - first + 1), 144000.0, 2.0);
    EXPECT_NEAR ((double) device.nonSilentFrames(), 144000.0, 2.0);
    EXPECT_GT (recorder->ofKind (EngineEvent::finished)[0].frame, last);
    EXPECT_FALSE (engine->isPlaying());

    // nothing reads the scenes' copy here: it fills up and the rest is dropped
    EXPECT_EQ (engine->monoFramesReady(), core::PlaybackEngine::monoSize - 1);
    EXPECT_EQ (device.readyTimeouts(), 0);
}

TEST_F (PlaybackEngineTest, FormatAndLengthOfTheEntryHeard)
{
    const auto file = tone ("format.wav", 44100.0, 1.0);
    FakeAudioDevice device (*engine, test::deviceOptions (*engine));
    // Started paused: the entry becomes current as blocks are pulled, but its position must stay
    // at 0.
    engine->play (test::requestFor (file, 3), 0.0, false);
    ASSERT_TRUE (test::pullUntil (
        device, [&] { return engine->currentEntry() == 3; }, 48000));

    const auto format = engine->currentTrackInfo();
    EXPECT_EQ (format.codecText, "WAV");
    EXPECT_EQ (format.bitsPerSample, 16u);
    EXPECT_EQ (format.sampleRate, 44100.0);
    EXPECT_EQ (format.numChannels, 2u);
    EXPECT_NEAR (format.lengthSeconds, 1.0, 1.0e-9);
    // The file's own length is exact, while the engine's may differ by one frame of the 48 kHz
    // device.
    EXPECT_NEAR (engine->lengthSeconds(), 1.0, 1.0 / 48000.0);
    EXPECT_EQ (engine->positionSeconds(), 0.0);
    EXPECT_EQ (engine->currentLiveStream(), nullptr);
    EXPECT_FALSE (engine->isPlaying()); // started paused

    engine->resume();
    EXPECT_TRUE (engine->isPlaying());
    engine->stop();
    EXPECT_FALSE (engine->isPlaying()); // at once
    // The transport flag drops inside stop(), but the entry stays current until the device has
    // pulled the blocks that carry the command out.
    ASSERT_TRUE (test::pullUntil (
        device, [&] { return engine->currentEntry() == 0; }, 48000 * 2));
    EXPECT_EQ (engine->decodingEntry(), 0);
    EXPECT_EQ (engine->currentTrackInfo().codecText, "");
    engine->resume(); // nothing to resume
    EXPECT_FALSE (engine->isPlaying());
}

// A file that cannot be decoded gives one openFailed event and nothing else: no start, no finish,
// no need-next and no second attempt during the extra 300 ms of pumping.
TEST_F (PlaybackEngineTest, RandomBytesFailOnce)
{
    const auto bad = test::writeRandomBytes (folder.getChildFile ("noise.mp3"), 4096);
    FakeAudioDevice device (*engine, test::deviceOptions (*engine));
    device.start();
    engine->play (test::requestFor (bad, 11), 0.0, true);
    ASSERT_TRUE (recorder->pumpUntil ([&] { return recorder->count (EngineEvent::openFailed) > 0; }));
    recorder->pumpFor (300);
    device.stop();

    const auto failed = recorder->ofKind (EngineEvent::openFailed);
    ASSERT_EQ (failed.size(), 1u);
    EXPECT_EQ (failed[0].file, bad);
    EXPECT_EQ (recorder->events().size(), 1u);
    EXPECT_EQ (engine->currentEntry(), 0);
    EXPECT_EQ (engine->decodingEntry(), 0);
    EXPECT_FALSE (engine->isPlaying());
    EXPECT_EQ (device.nonSilentFrames(), 0);
}

// Play requests that arrive while the decode thread is busy replace one another: of a and b, only
// b reaches the opener.
TEST_F (PlaybackEngineTest, OnlyTheNewestOfTwoQuickPlaysIsOpened)
{
    const auto a = tone ("a.wav", 48000.0, 0.2);
    const auto b = tone ("b.wav", 48000.0, 0.2);
    const auto gate = tone ("gate.wav", 48000.0, 0.2);

    // the decode thread is held inside the open of a first request while a and b are queued
    juce::WaitableEvent entered, release;
    // Runs on the decode thread just before a file is opened. The wait has a timeout, so a failing
    // test ends instead of hanging.
    files.beforeOpen = [&] (const juce::File& f) {
        if (f == gate)
        {
            entered.signal();
            release.wait (10000);
        }
    };
    engine->play (test::requestFor (gate, 1), 0.0, true);
    // Without this wait the gate's own request could be replaced before it was taken, and the test
    // would no longer show a replacement during an open.
    ASSERT_TRUE (entered.wait (10000));
    engine->play (test::requestFor (a, 2), 0.0, true);
    engine->play (test::requestFor (b, 3), 0.0, true);
    release.signal();

    FakeAudioDevice device (*engine, test::deviceOptions (*engine));
    ASSERT_TRUE (test::pullUntil (
        device, [&] { return engine->currentEntry() == 3; }, 48000 * 4));
    recorder->pumpOnce();

    const auto opened = files.openedFiles();
    ASSERT_EQ (opened.size(), 2u);
    EXPECT_EQ (opened[0], gate);
    EXPECT_EQ (opened[1], b);
    const auto started = recorder->ofKind (EngineEvent::trackStarted);
    // The gate was opened too, but a newer command had arrived by the time its open returned, so
    // no start is announced for it.
    ASSERT_EQ (started.size(), 1u);
    EXPECT_EQ (started[0].key, 3);
}

// A seek beyond the end lands 0.05 s before it, and a negative one at the start. The seek is
// carried out as a command: it is pending at once and done when the device has taken it over.
TEST_F (PlaybackEngineTest, SeekIsClampedToTheEntry)
{
    const auto file = tone ("seek.wav", 44100.0, 3.0);
    FakeAudioDevice device (*engine, test::deviceOptions (*engine));
    engine->play (test::requestFor (file, 5), 0.0, true);
    ASSERT_TRUE (test::pullUntil (
        device, [&] { return engine->positionSeconds() > 0.5; }, 48000 * 2));

    struct Case
    {
        double seconds;
        double expected;
    };
    // The file lasts 3.0 s, so 100.0 becomes 3.0 - 0.05 = 2.95, -4.0 becomes 0.0, and 1.25 is left
    // as it is.
    for (const auto& c : { Case { 100.0, 2.95 }, Case { -4.0, 0.0 }, Case { 1.25, 1.25 } })
    {
        engine->seek (c.seconds);
        ASSERT_TRUE (engine->isCommandPending());
        // the first block after the new entry's record shows where it starts
        ASSERT_TRUE (test::pullUntil (
            device, [&] { return ! engine->isCommandPending(); }, 48000 * 4));
        ASSERT_TRUE (test::pullUntil (
            device, [&] { return engine->handoversWaiting() == 0; }, 48000));
        // The block that shows the new entry has already moved the position on, so up to one block
        // of 512 frames (10.7 ms) is allowed.
        EXPECT_NEAR (engine->positionSeconds(), c.expected, 512.0 / 48000.0 + 1.0e-6) << c.seconds;
        EXPECT_EQ (engine->currentEntry(), 5);
    }

    // from 2.95 s only the last 0.05 s sound, then playback ends; the first block after the command is the
    // flush, which fades out what played before
    device.clearCollected();
    engine->seek (100.0);
    ASSERT_TRUE (test::pullUntil (
        device, [&] { return ! engine->isCommandPending(); }, 48000 * 4));
    engine->setNextTrack (5, std::nullopt); // a play command forgets earlier answers
    ASSERT_TRUE (test::pullUntil (
        device, [&] { return ! engine->isPlaying(); }, 48000 * 4));
    // The search starts after the first 512 frames, because the fade-out of the old sound in that
    // block would be taken for the start of the new one.
    const auto first = device.firstNonSilentFrame (512);
    ASSERT_GE (first, 512);
    // 0.05 s are 2400 frames at 48 kHz.
    EXPECT_NEAR ((double) (device.lastNonSilentFrame() - first + 1), 0.05 * 48000.0, 3.0);
}

TEST_F (PlaybackEngineTest, PauseFadesToSilenceWithin8ms)
{
    const auto file = tone ("pause.wav", 48000.0, 2.0);
    FakeAudioDevice device (*engine, test::deviceOptions (*engine));
    engine->play (test::requestFor (file, 9), 0.0, true);
    // Waits for steady sound, so that the pause meets a running tone and not the fade-in at the
    // start.
    ASSERT_TRUE (test::pullUntil (
        device, [&] { return device.nonSilentFrames() > 4096; }, 48000));

    // Index of the first frame rendered after the pause.
    const auto from = (size_t) device.collectedFrames();
    engine->pause();
    EXPECT_FALSE (engine->isPlaying());
    for (int i = 0; i < 4; ++i)
        device.pull (512);

    const auto left = device.channel (0);
    const auto right = device.channel (1);
    EXPECT_GT (std::abs (left[from]) + std::abs (right[from]), 0.0f); // still fading
    // 8 ms at 48 kHz are 384 frames. The four pulled blocks hold 2048, so the remaining 1664 must
    // be exactly zero, not merely quiet.
    for (size_t i = from + 384; i < left.size(); ++i)
    {
        ASSERT_EQ (left[i], 0.0f) << i - from;
        ASSERT_EQ (right[i], 0.0f) << i - from;
    }

    // resuming fades in again and goes on where the fade-out stopped
    const double position = engine->positionSeconds();
    engine->resume();
    device.pull (512);
    const auto after = device.channel (0);
    float loudest = 0.0f;
    // Looks at the last 128 frames of the block, beyond its first 384, where the fade-in should be
    // over.
    for (size_t i = after.size() - 128; i < after.size(); ++i)
        loudest = std::max (loudest, std::abs (after[i]));
    EXPECT_GT (loudest, 0.3f);
    // Exactly one block further: the silent blocks of the pause did not use up any of the entry.
    EXPECT_NEAR (engine->positionSeconds(), position + 512.0 / 48000.0, 1.0e-9);
}

// Changing the device's rate restarts the current entry without a call from the test. Positions
// and lengths in seconds must survive, although the frames behind them now count at 96 kHz.
TEST_F (PlaybackEngineTest, DeviceRateChangeRestartsAtTheSamePosition)
{
    const auto file = tone ("rate.wav", 44100.0, 3.0);
    FakeAudioDevice device (*engine, test::deviceOptions (*engine));
    engine->play (test::requestFor (file, 4), 0.0, true);
    ASSERT_TRUE (test::pullUntil (
        device, [&] { return engine->positionSeconds() >= 1.0; }, 48000 * 3));
    const double before = engine->positionSeconds();

    device.changeRate (96000.0);
    EXPECT_EQ (engine->getDeviceRate(), 96000.0);
    // The restart is queued as a command like any other, so the checks have to wait until it has
    // been carried out.
    ASSERT_TRUE (engine->isCommandPending());
    ASSERT_TRUE (test::pullUntil (
        device, [&] { return ! engine->isCommandPending(); }, 96000 * 4));
    ASSERT_TRUE (test::pullUntil (
        device, [&] { return engine->handoversWaiting() == 0; }, 96000));
    EXPECT_EQ (engine->currentEntry(), 4);
    // One block of 512 frames at the new rate plus two frames for rounding, about 5.4 ms.
    EXPECT_NEAR (engine->positionSeconds(), before, 514.0 / 96000.0);
    // Shows that the length was worked out again: the 144000 frames of the old rate divided by
    // 96000 would give 1.5 s.
    EXPECT_NEAR (engine->lengthSeconds(), 3.0, 1.0e-4);

    engine->setNextTrack (4, std::nullopt);
    device.clearCollected();
    ASSERT_TRUE (test::pullUntil (
        device, [&] { return ! engine->isPlaying(); }, 96000 * 4));
    // From a restart at 1.0 s, for example, 2.0 x 96000 = 192000 frames remain. The block pulled
    // before the collection was cleared may be missing, hence the 512 in the tolerance.
    EXPECT_NEAR ((double) device.nonSilentFrames(), (3.0 - before) * 96000.0, 512.0 + 3.0);
}

TEST_F (PlaybackEngineTest, MonoDeviceAveragesAndSixChannelDeviceUsesTwo)
{
    // left and right carry different constants so the average is visible
    const auto file = test::writeWav (folder.getChildFile ("lr.wav"), 48000.0, 2, 48000,
                                      [] (int c, int) { return c == 0 ? 0.5f : 0.25f; });
    // Both rounds use the same engine, so each gets its own entry key (21 and 26) and a new
    // device.
    for (const int channels : { 1, 6 })
    {
        FakeAudioDevice device (*engine, test::deviceOptions (*engine, 48000.0, 512, channels));
        engine->play (test::requestFor (file, 20 + channels), 0.0, true);
        ASSERT_TRUE (test::pullUntil (
            device, [&] { return engine->positionSeconds() > 0.5; }, 48000 * 3));
        const auto c0 = device.channel (0);
        // One channel gets (0.5 + 0.25) / 2 = 0.375. With six, the first two carry left and right
        // unmixed and the other four stay silent.
        EXPECT_NEAR (c0.back(), channels == 1 ? 0.375f : 0.5f, 1.0e-4f) << channels;
        if (channels == 6)
        {
            EXPECT_NEAR (device.channel (1).back(), 0.25f, 1.0e-4f);
            for (int c = 2; c < 6; ++c)
                for (float v : device.channel (c))
                    ASSERT_EQ (v, 0.0f) << c;
        }
        // the scenes' copy is the average of what left the output stage
        std::vector<float> mono ((size_t) core::PlaybackEngine::monoSize);
        // The buffer takes monoSize frames, one more than the copy can hold, so a single read
        // empties it.
        const int got = engine->readMono (mono.data(), (int) mono.size());
        ASSERT_GT (got, 0);
        EXPECT_NEAR (mono[(size_t) got - 1], 0.375f, 1.0e-4f);
        EXPECT_EQ (engine->monoFramesReady(), 0);
        // Stops and lets the command finish while this device still exists, so that the next round
        // does not begin with a command left over.
        engine->stop();
        ASSERT_TRUE (test::pullUntil (
            device, [&] { return ! engine->isCommandPending(); }, 48000 * 2));
    }
}

//==============================================================================
TEST_F (PlaybackEngineTest, SettingsAreClamped)
{
    struct Crossfade
    {
        double in, out;
    };
    // Values below half a second turn the crossfade off, 0.5 is raised to 1, and 12 is the upper
    // limit. NaN also means off; it needs its own case because comparisons with it are false.
    for (const auto& c :
         { Crossfade { 0.4, 0.0 }, Crossfade { 0.5, 1.0 }, Crossfade { 30.0, 12.0 }, Crossfade { 6.0, 6.0 },
           Crossfade { -3.0, 0.0 }, Crossfade { std::numeric_limits<double>::quiet_NaN(), 0.0 } })
    {
        engine->setCrossfadeSeconds (c.in);
        EXPECT_EQ (engine->getCrossfadeSeconds(), c.out) << c.in;
        EXPECT_EQ (core::crossfadeSecondsClamped (c.in), c.out) << c.in;
    }

    struct Ahead
    {
        double rate, seconds;
        int frames;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The target is seconds times rate within limits: 0.01 x 48000 = 480 is raised to 8192, and
    // 100 s at 192 kHz is cut to 8 x 192000 = 1536000. 1.0 x 44100 lies between them and stays.
    // NaN gives 131072 and not one of the two limits.
    for (const auto& c :
         { Ahead { 48000.0, 0.01, 8192 }, Ahead { 48000.0, nan, 131072 }, Ahead { 192000.0, 100.0, 1536000 },
           Ahead { 48000.0, 8.0, 384000 }, Ahead { 48000.0, -2.0, 8192 }, Ahead { 44100.0, 1.0, 44100 } })
    {
        engine->prepareToPlay (512, c.rate);
        engine->setDecodeAheadSeconds (c.seconds);
        EXPECT_EQ (engine->getDecodeAheadFrames(), c.frames) << c.rate << " " << c.seconds;
        engine->releaseResources();
    }
    // the rate also recomputes the target
    engine->setDecodeAheadSeconds (8.0);
    // The opposite order to the loop above: the seconds are set first and the rate follows, so the
    // stored seconds must be applied again (8 x 192000).
    engine->prepareToPlay (512, 192000.0);
    EXPECT_EQ (engine->getDecodeAheadFrames(), 1536000);
    engine->releaseResources();
}

// Answers are kept in the order they were given. A ninth pushes out the oldest, and a repeated key
// replaces its earlier answer and moves to the end, so 5 appears once, behind 9.
TEST_F (PlaybackEngineTest, AnswersKeepTheLastEight)
{
    for (int64_t key = 1; key <= 9; ++key)
        engine->setNextTrack (key, std::nullopt);
    EXPECT_EQ (engine->storedAnswerKeys(), (std::vector<int64_t> { 2, 3, 4, 5, 6, 7, 8, 9 }));
    engine->setNextTrack (5, test::requestFor ({}, 50));
    EXPECT_EQ (engine->storedAnswerKeys(), (std::vector<int64_t> { 2, 3, 4, 6, 7, 8, 9, 5 }));
    // a play command forgets them
    engine->play (test::requestFor ({}, 1), 0.0, true);
    // Cleared within the call itself; no device is attached here that could carry the command out
    // later.
    EXPECT_TRUE (engine->storedAnswerKeys().empty());
}

// The second call shows that the first one left nothing behind either.
TEST_F (PlaybackEngineTest, DeliverEventsWithNothingQueuedCallsNothing)
{
    recorder->pumpOnce();
    recorder->pumpOnce();
    EXPECT_TRUE (recorder->events().empty());
}

// The engine gives up after 16 successors in a row that do not open. With 15 it must still reach
// the good entry behind them.
TEST_F (PlaybackEngineTest, SixteenFailingSuccessorsEndPlaybackFifteenDoNot)
{
    const auto good = tone ("short.wav", 48000.0, 0.2);
    const auto last = tone ("last.wav", 48000.0, 0.2);
    const auto bad = test::writeRandomBytes (folder.getChildFile ("bad.mp3"), 4096);

    for (const int failures : { 16, 15 })
    {
        // Recorder and engine serve both rounds, so the first round's events would otherwise be
        // counted again.
        recorder->clear();
        // every need-next is answered with a file that does not open, until `failures` have been given
        recorder->onNeedNext = [&] (int64_t key) {
            // With 16 failures, keys 1 to 16 are answered with the bad file under keys 2 to 17.
            // With 15, keys 1 to 15 get it and key 16 is answered with the good entry 100, which
            // in turn has no successor.
            if (key < 100)
                engine->setNextTrack (
                    key, key < 1 + failures ? test::requestFor (bad, key + 1) : test::requestFor (last, 100));
            else
                engine->setNextTrack (key, std::nullopt);
        };
        FakeAudioDevice device (*engine, test::deviceOptions (*engine));
        device.start();
        engine->play (test::requestFor (good, 1), 0.0, true);
        ASSERT_TRUE (recorder->pumpUntil ([&] { return recorder->count (EngineEvent::finished) > 0; }, 30000, 5));
        recorder->pumpFor (50, 5);
        device.stop();

        EXPECT_EQ (recorder->count (EngineEvent::openFailed), failures);
        const auto started = recorder->ofKind (EngineEvent::trackStarted);
        if (failures == 16)
        {
            ASSERT_EQ (started.size(), 1u);
            // Just the first entry sounds, 0.2 x 48000 = 9600 frames. In the other round the last
            // one adds the same again.
            EXPECT_NEAR ((double) device.nonSilentFrames(), 0.2 * 48000.0, 2.0);
        }
        else
        {
            ASSERT_EQ (started.size(), 2u);
            EXPECT_EQ (started[1].key, 100);
            EXPECT_NEAR ((double) device.nonSilentFrames(), 0.4 * 48000.0, 2.0);
        }
        // Giving up is reported like a normal end, with a single finished event.
        EXPECT_EQ (recorder->count (EngineEvent::finished), 1);
        EXPECT_EQ (engine->decodingEntry(), 0);
    }
}

// Position and length are read from the test thread after each block. At a join both must change
// to the new entry together, or the position of one would be measured against the length of the
// other.
TEST_F (PlaybackEngineTest, PositionStaysWithinTheEntryAcrossAJoin)
{
    const auto a = tone ("ja.wav", 44100.0, 0.5);
    const auto b = tone ("jb.wav", 44100.0, 0.5);
    recorder->onNeedNext = [&] (int64_t key) {
        engine->setNextTrack (key, key == 1 ? std::optional (test::requestFor (b, 2)) : std::nullopt);
    };
    engine->play (test::requestFor (a, 1), 0.0, true);
    FakeAudioDevice device (*engine, test::deviceOptions (*engine));

    std::vector<int64_t> keys;
    // A pending command counts as activity, so the loop does not stop before the play command is
    // taken. The limit of 3 s is well above the 1 s of audio.
    while (device.framesPulled() < 48000 * 3 && (engine->isPlaying() || engine->isCommandPending()))
    {
        recorder->pumpOnce();
        device.pull (512);
        const double p = engine->positionSeconds();
        ASSERT_GE (p, 0.0);
        ASSERT_LE (p, engine->lengthSeconds() + 1.0e-9);
        // Notes a key when it changes and skips 0, which stands for no entry, so the list shows
        // the order of the entries without repeats.
        if (engine->currentEntry() != 0 && (keys.empty() || keys.back() != engine->currentEntry()))
            keys.push_back (engine->currentEntry());
    }
    recorder->pumpOnce();
    EXPECT_EQ (keys, (std::vector<int64_t> { 1, 2 }));
    // Two entries of 0.5 s make 48000 frames, so the join neither loses sound nor puts silence in.
    EXPECT_NEAR ((double) device.nonSilentFrames(), 48000.0, 3.0);
    EXPECT_EQ (recorder->count (EngineEvent::finished), 1);
}

// Without openers for links, a station and an episode both report a stream error with their link.
// The episode also has a file and therefore reports openFailed for it too.
TEST_F (PlaybackEngineTest, LinksWithoutOpenersReportStreamErrors)
{
    core::TrackRequest station;
    station.stationUrl = "http://127.0.0.1:9/stream";
    station.entryKey = -1;
    core::TrackRequest episode;
    episode.webUrl = "http://127.0.0.1:9/episode.mp3";
    episode.file = juce::File ("/nowhere/episode.mp3");
    episode.entryKey = 40;

    engine->play (station, 0.0, true);
    // The second play has to wait for this error, because a newer command can replace one that has
    // not been taken yet.
    ASSERT_TRUE (recorder->pumpUntil ([&] { return recorder->count (EngineEvent::streamError) > 0; }));
    engine->play (episode, 0.0, true);
    ASSERT_TRUE (recorder->pumpUntil ([&] { return recorder->count (EngineEvent::openFailed) > 0; }));
    recorder->pumpFor (100);

    const auto errors = recorder->ofKind (EngineEvent::streamError);
    ASSERT_EQ (errors.size(), 2u);
    EXPECT_EQ (errors[0].link, station.stationUrl);
    EXPECT_EQ (errors[0].message, "Internet radio is not available");
    EXPECT_EQ (errors[1].link, episode.webUrl);
    EXPECT_EQ (errors[1].message, "Podcast episodes are not available");
    // The single openFailed belongs to the episode; the station, which has no file, must not add
    // one.
    ASSERT_EQ (recorder->count (EngineEvent::openFailed), 1);
    EXPECT_EQ (recorder->ofKind (EngineEvent::openFailed)[0].file, episode.file);
    EXPECT_EQ (engine->currentEntry(), 0);
}
