// A basic crossfade through the engine: its length, the announcements and the gain correction.

#include "EngineTestFiles.h"

#include "Tests/Support/EngineEventRecorder.h"
#include "Tests/Support/FakeAudioDevice.h"

#include <gtest/gtest.h>

using namespace tavelin;
using test::EngineEvent;

TEST (PlaybackCrossfade, SixSecondsBetweenTenAndFourSecondEntriesLastTwo)
{
    const auto folder = test::makeTempFolder ("xfade");
    const auto a = test::writeWav (folder.getChildFile ("a.wav"), 48000.0, 2, 480000, [] (int, int) { return 0.5f; });
    const auto b = test::writeWav (folder.getChildFile ("b.wav"), 48000.0, 2, 192000, [] (int, int) { return 0.5f; });

    test::TestOpener files;
    core::PlaybackEngine engine (files.opener());
    engine.getOutputStage().setVolume (1.0f, false);
    engine.setCrossfadeSeconds (6.0);
    test::EngineEventRecorder recorder (engine);
    recorder.onNeedNext = [&] (int64_t key) {
        engine.setNextTrack (key, key == 1 ? std::optional (test::requestFor (b, 2, -2.0f)) : std::nullopt);
    };

    test::FakeAudioDevice device (engine, test::deviceOptions (engine));
    engine.play (test::requestFor (a, 1, -6.0f), 0.0, true);
    std::vector<float> gains;
    while (device.framesPulled() < 48000 * 20 && (engine.isPlaying() || engine.isCommandPending()))
    {
        recorder.pumpOnce();
        device.pull (480);
        gains.push_back (engine.getOutputStage().normalisationGainDb.load());
    }
    recorder.pumpOnce();

    // 10 s + 4 s - 2 s of overlap
    EXPECT_NEAR ((double) device.nonSilentFrames(), 12.0 * 48000.0, 4.0);
    const auto started = recorder.ofKind (EngineEvent::trackStarted);
    ASSERT_EQ (started.size(), 2u);
    EXPECT_EQ (started[1].key, 2);
    EXPECT_EQ (recorder.count (EngineEvent::finished), 1);

    // the incoming gain applies from the first frame of the mix, 8 s into the first entry, and the outgoing
    // entry is scaled to keep its own level: a constant 0.5 at -6 dB stays 0.5 x 10^(-6/20) across the fade
    const auto offset = device.firstNonSilentFrame();
    ASSERT_GE (offset, 0);
    const auto mixBlock = (size_t) ((offset + 8 * 48000) / 480);
    ASSERT_GT (gains.size(), mixBlock + 1);
    EXPECT_FLOAT_EQ (gains[mixBlock - 1], -6.0f);
    EXPECT_FLOAT_EQ (gains[mixBlock], -2.0f);
    const auto left = device.channel (0);
    const float level = 0.5f * std::pow (10.0f, -6.0f / 20.0f);
    EXPECT_NEAR (left[(size_t) offset + (size_t) (7.9 * 48000)], level, 1.0e-3f);
    // equal power: in the middle of the fade both weights are cos 45 degrees
    const float middle = (level + 0.5f * std::pow (10.0f, -2.0f / 20.0f)) * 0.70710678f;
    EXPECT_NEAR (left[(size_t) offset + 9 * 48000], middle, 2.0e-3f);
}
