// Readers that misbehave: failed reads give silence and end the entry after 0.75 s worth of them, and samples
// that are not numbers or far out of range are repaired before they reach the ring.

#include "EngineTestFiles.h"

#include "Tests/Support/EngineEventRecorder.h"

#include <gtest/gtest.h>

using namespace tavelin;
using test::EngineEvent;

namespace
{
/** Ten seconds of two float channels from a function of the frame; reads fail when told to. */
class ScriptedReader final : public juce::AudioFormatReader
{
public:
    ScriptedReader (bool failReads, std::function<float (juce::int64)> sample)
        : juce::AudioFormatReader (nullptr, "WAV file"), fail (failReads), value (std::move (sample))
    {
        sampleRate = 48000.0;
        numChannels = 2;
        lengthInSamples = 480000;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (fail)
            return false;
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
            {
                auto* out = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;
                for (int i = 0; i < numSamples; ++i)
                    out[i] = value (startSampleInFile + i);
            }
        return true;
    }

private:
    bool fail;
    std::function<float (juce::int64)> value;
};

core::PlaybackEngine::FileOpener scriptedOpener (bool failReads, std::function<float (juce::int64)> sample)
{
    return [=] (const juce::File&) {
        core::OpenedReader opened;
        opened.reader = std::make_unique<ScriptedReader> (failReads, sample);
        opened.formatName = "WAV file";
        return opened;
    };
}
} // namespace

TEST (PlaybackFaults, FailedReadsGiveSilenceAndCutTheEntry)
{
    core::PlaybackEngine engine (scriptedOpener (true, [] (juce::int64) { return 0.5f; }));
    test::EngineEventRecorder recorder (engine);
    test::FakeAudioDevice device (engine, test::deviceOptions (engine));
    engine.play (test::requestFor (juce::File ("/virtual/failing.wav"), 1), 0.0, true);
    engine.setNextTrack (1, std::nullopt);
    ASSERT_TRUE (device.pullUntil (
        [&] {
            recorder.pumpOnce();
            return recorder.count (EngineEvent::finished) > 0;
        },
        48000 * 10));

    // nine failed reads of 4096 frames reach 0.75 s at 48 kHz; the entry ends there instead of after 10 s
    EXPECT_EQ (device.nonSilentFrames(), 0);
    EXPECT_GE (device.framesPulled(), 9 * 4096);
    EXPECT_LT (device.framesPulled(), 9 * 4096 + 4 * 512);
    EXPECT_EQ (recorder.ofKind (EngineEvent::trackStarted).size(), 1u);
}

TEST (PlaybackFaults, SamplesAreRepairedBeforeTheRing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float pattern[] = { nan, 100.0f, -100.0f, inf, 0.5f, -inf };
    core::PlaybackEngine engine (scriptedOpener (false, [=] (juce::int64 i) { return pattern[i % 6]; }));
    engine.getOutputStage().setVolume (1.0f, false);
    test::FakeAudioDevice device (engine, test::deviceOptions (engine));
    engine.play (test::requestFor (juce::File ("/virtual/wild.wav"), 1), 0.0, true);
    ASSERT_TRUE (device.pullUntil ([&] { return engine.positionSeconds() > 0.1; }, 48000 * 2));

    const auto left = device.channel (0);
    ASSERT_GT (left.size(), 2048u);
    // after the fade-in, the repaired pattern 0, 4, -4, 0, 0.5, 0; the entry's first frame (a repaired NaN) is
    // the silent one just before the first audible frame
    const auto entryStart = (size_t) device.firstNonSilentFrame() - 1;
    const float expected[] = { 0.0f, 4.0f, -4.0f, 0.0f, 0.5f, 0.0f };
    for (size_t i = entryStart + 1024; i < left.size(); ++i)
        ASSERT_FLOAT_EQ (left[i], expected[(i - entryStart) % 6]) << i;
}
