// The audio thread of the playback engine must never allocate or lock. The fake device counts the operator new
// calls made inside getNextAudioBlock on its own thread, and the engine's mutexes count every lock taken inside
// an audio callback, while the engine plays, joins, crossfades, seeks, pauses and stops.

#include "Tests/Core/Playback/EngineTestFiles.h"

#include "Source/Common/CheckedMutex.h"
#include "Tests/Support/AllocationCounter.h"
#include "Tests/Support/EngineEventRecorder.h"
#include "Tests/Support/FakeAudioDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tavelin;
using test::EngineEvent;

namespace
{
/** Counts what the audio thread hands to an analysis sink. */
class CountingSink final : public core::AnalysisSink
{
public:
    void prepare (double) override {}
    void pushPlayed (const float*, const float*, int frames, int64_t, bool, int64_t) override { played += frames; }
    void pushLive (const float*, const float*, int frames, int64_t, double) override { live += frames; }

    std::atomic<int64_t> played { 0 }, live { 0 };
};

/** Seconds of the stress run; the ThreadSanitizer run sets TAVELIN_STRESS_SECONDS=10. */
double stressSeconds()
{
    if (const char* text = std::getenv ("TAVELIN_STRESS_SECONDS"))
        return std::clamp (std::atof (text), 0.5, 120.0);
    return 2.0;
}
} // namespace

TEST (PlaybackRealtime, TheChecksSeeWhatTheyLookFor)
{
    // a lock inside a marked callback is counted, and operator new is counted per thread
    common::CheckedMutex mutex;
    const long locksBefore = common::CheckedMutex::locksInsideAudioCallbacks();
    {
        const common::CheckedMutex::AudioCallbackScope scope;
        std::lock_guard<common::CheckedMutex> lock (mutex);
        EXPECT_EQ (mutex.isHeldByCurrentThread(), common::CheckedMutex::checksEnabled);
    }
    EXPECT_EQ (common::CheckedMutex::locksInsideAudioCallbacks() - locksBefore,
               common::CheckedMutex::checksEnabled ? 1 : 0);
    {
        std::lock_guard<common::CheckedMutex> lock (mutex); // outside a callback: not counted
    }
    EXPECT_EQ (common::CheckedMutex::locksInsideAudioCallbacks() - locksBefore,
               common::CheckedMutex::checksEnabled ? 1 : 0);

    const long before = test::threadAllocationCount();
    auto* p = new int (3);
    EXPECT_EQ (test::threadAllocationCount() - before, 1);
    delete p;
}

TEST (PlaybackRealtime, AudioThreadNeverAllocatesNorLocks)
{
    if (! common::CheckedMutex::checksEnabled)
        GTEST_SKIP() << "the lock checks run in debug and sanitizer builds";
    const auto folder = test::makeTempFolder ("rt");
    // 44.1 kHz entries on a 48 kHz device: joins, a crossfade and a rate change on the converter
    const auto a = test::writeToneWav (folder.getChildFile ("a.wav"), 44100.0, 1.5);
    const auto b = test::writeToneWav (folder.getChildFile ("b.wav"), 44100.0, 1.5, 660.0);
    const auto c = test::writeToneWav (folder.getChildFile ("c.wav"), 48000.0, 1.5, 550.0);

    test::TestOpener files;
    core::PlaybackEngine engine (files.opener());
    CountingSink sink;
    engine.setAnalysisSink (&sink);
    engine.setCrossfadeSeconds (1.0);
    test::EngineEventRecorder recorder (engine);
    recorder.onNeedNext = [&] (int64_t key) {
        if (key == 1)
            engine.setNextTrack (1, test::requestFor (b, 2, -3.0f));
        else if (key == 2)
        {
            auto next = test::requestFor (c, 3);
            next.allowCrossfade = false;
            engine.setNextTrack (2, next);
        }
        else
            engine.setNextTrack (key, std::nullopt);
    };

    auto options = test::deviceOptions (engine);
    options.pace = test::FakeAudioDevice::Pace::asFastAsPossible;
    options.allocationProbe = [] { return test::threadAllocationCount(); };
    test::FakeAudioDevice device (engine, options);
    const long locksBefore = common::CheckedMutex::locksInsideAudioCallbacks();
    device.start();

    engine.play (test::requestFor (a, 1), 0.0, true);
    ASSERT_TRUE (recorder.pumpUntil ([&] { return recorder.count (EngineEvent::finished) > 0; }, 30000, 5));
    EXPECT_EQ (recorder.ofKind (EngineEvent::trackStarted).size(), 3u);

    // seeks, pause and resume, a stop and a device restart at another rate while it plays
    recorder.clear();
    engine.play (test::requestFor (a, 1), 0.0, true);
    ASSERT_TRUE (recorder.pumpUntil ([&] { return engine.positionSeconds() > 0.2; }, 10000, 5));
    engine.seek (0.9);
    recorder.pumpFor (30, 5);
    engine.pause();
    recorder.pumpFor (30, 5);
    engine.resume();
    device.changeRate (44100.0);
    recorder.pumpFor (30, 5);
    engine.setTrackGain (engine.currentEntry(), 2.0f);
    engine.stop();
    recorder.pumpFor (50, 5);
    device.stop();

    EXPECT_GT (device.blocksPulled(), 100);
    EXPECT_GT (sink.played.load(), 0);
    EXPECT_GT (sink.live.load(), 0);
    EXPECT_EQ (device.allocationsInCallbacks(), 0);
    EXPECT_EQ (common::CheckedMutex::locksInsideAudioCallbacks() - locksBefore, 0);
}

TEST (PlaybackRealtime, PlaysAndSeeksUnderLoad)
{
    // real-time pace with commands from the message side; run under ThreadSanitizer for ten seconds
    const auto folder = test::makeTempFolder ("stress");
    const auto a = test::writeToneWav (folder.getChildFile ("a.wav"), 44100.0, 3.0);
    const auto b = test::writeToneWav (folder.getChildFile ("b.wav"), 48000.0, 2.0, 330.0);

    test::TestOpener files;
    core::PlaybackEngine engine (files.opener());
    CountingSink sink;
    engine.setAnalysisSink (&sink);
    engine.setCrossfadeSeconds (1.0);
    engine.setDecodeAheadSeconds (8.0);
    test::EngineEventRecorder recorder (engine);
    int answered = 0;
    recorder.onNeedNext = [&] (int64_t key) {
        ++answered;
        engine.setNextTrack (key, test::requestFor (key % 2 == 0 ? a : b, key + 1, (float) (key % 5) - 2.0f));
    };

    auto options = test::deviceOptions (engine, 48000.0, 256);
    options.pace = test::FakeAudioDevice::Pace::realTime;
    options.collect = false;
    options.allocationProbe = [] { return test::threadAllocationCount(); };
    test::FakeAudioDevice device (engine, options);
    device.start();

    engine.play (test::requestFor (a, 2), 0.0, true);
    juce::Random random (3);
    std::vector<float> mono (4096);
    const double end = juce::Time::getMillisecondCounterHiRes() + stressSeconds() * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        recorder.pumpFor (33, 33);
        while (engine.readMono (mono.data(), (int) mono.size()) > 0)
        {}
        const double p = engine.positionSeconds();
        EXPECT_GE (p, 0.0);
        EXPECT_LE (p, engine.lengthSeconds() + 1.0e-9);
        (void) engine.currentTrackInfo();
        switch (random.nextInt (12))
        {
            case 0: engine.seek (random.nextDouble() * 3.0); break;
            case 1: engine.pause(); break;
            case 2: engine.resume(); break;
            case 3: engine.setTrackGain (engine.currentEntry(), -1.0f); break;
            case 4: engine.setCrossfadeSeconds (random.nextBool() ? 0.0 : 1.0); break;
            default: break;
        }
    }
    engine.stop();
    recorder.pumpFor (50);
    device.stop();

    EXPECT_GT (sink.played.load(), 0);
    EXPECT_GT (answered, 0);
    EXPECT_EQ (device.allocationsInCallbacks(), 0);
}
