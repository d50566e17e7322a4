// Stations through the radio opener: a live entry has no length, cannot seek, reports its end once, and a
// connection that a newer command cancels reports nothing.

#include "EngineTestFiles.h"

#include "Tests/Support/EngineEventRecorder.h"
#include "Tests/Support/FakeAudioDevice.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tavelin;
using test::EngineEvent;

namespace
{
/** Two float channels of a constant, for as long as anyone reads. */
class ConstantReader final : public juce::AudioFormatReader
{
public:
    explicit ConstantReader (double rate) : juce::AudioFormatReader (nullptr, "Internet radio")
    {
        sampleRate = rate;
        numChannels = 2;
        lengthInSamples = core::PlaybackEngine::liveLength;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    // The start position is unnamed because the signal is the same everywhere. The destination
    // pointers are typed as int but hold floats, since usesFloatingPointData is set, hence the
    // cast.
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64,
                      int numSamples) override
    {
        // A null destination marks a channel the caller does not want, so it is skipped.
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                juce::FloatVectorOperations::fill (reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer,
                                                   0.25f, numSamples);
        return true;
    }
};

// Scripted stream whose state the test changes in mid-play. The two values are atomic so that the
// test can write them while another thread reads.
class FakeStation final : public core::LiveStream
{
public:
    int state() const override { return currentState.load(); }
    juce::String message() const override { return "The station is lost"; }
    core::NowPlaying nowPlaying() const override { return {}; }
    int available() const override { return ready.load(); }
    int bitrate() const override { return 128; }
    juce::String codecName() const override { return "MP3"; }

    std::atomic<int> currentState { 1 };
    std::atomic<int> ready { 1 << 20 };
};

core::TrackRequest stationRequest (int64_t key)
{
    core::TrackRequest request;
    request.stationUrl = "http://127.0.0.1:9/live";
    request.entryKey = key;
    return request;
}
} // namespace

TEST (PlaybackLive, StationPlaysUntilItStopsForGood)
{
    test::TestOpener files;
    core::PlaybackEngine engine (files.opener());
    test::EngineEventRecorder recorder (engine);
    auto station = std::make_shared<FakeStation>();
    // The opener replaces the real connection, so the address in the request is never contacted.
    // The test keeps its own pointer to the station to stop it later and to compare it with the
    // engine's stream.
    engine.setRadioOpener ([&] (const juce::String&, const std::atomic<bool>&, juce::String&) {
        core::OpenedReader opened;
        opened.reader = std::make_unique<ConstantReader> (44100.0);
        opened.formatName = "Internet radio";
        opened.stream = station;
        return opened;
    });
    test::FakeAudioDevice device (engine, test::deviceOptions (engine));
    engine.play (stationRequest (-1), 0.0, true);
    ASSERT_TRUE (test::pullUntil (
        device, [&] { return engine.currentEntry() == -1 && engine.positionSeconds() > 0.2; }, 48000 * 4));

    EXPECT_EQ (engine.currentLiveStream(), station);
    EXPECT_EQ (engine.lengthSeconds(), 0.0);
    const auto format = engine.currentTrackInfo();
    // Codec and bitrate come from the stream (MP3, 128), not from the reader, whose format name is
    // "Internet radio".
    EXPECT_EQ (format.codecText, "MP3");
    EXPECT_EQ (format.bitrate, 128);
    EXPECT_EQ (format.numChannels, 2u);
    EXPECT_EQ (format.sampleRate, 44100.0);
    EXPECT_EQ (format.lengthSeconds, 0.0);

    engine.seek (10.0);
    EXPECT_FALSE (engine.isCommandPending()); // stations cannot seek

    // the station is lost: one report with its message, then the entry ends like any other
    engine.setNextTrack (-1, std::nullopt);
    // Emptied before the state changes: with sequentially consistent atomics, whoever sees the
    // stopped state also sees that nothing is left to read.
    station->ready = 0;
    station->currentState = core::LiveStream::stopped;
    ASSERT_TRUE (test::pullUntil (
        device,
        [&] {
            recorder.pumpOnce();
            return recorder.count (EngineEvent::finished) > 0;
        },
        48000 * 20));
    // One more pump after the end, so that a second error report still in the queue would break
    // the count below.
    recorder.pumpOnce();
    const auto errors = recorder.ofKind (EngineEvent::streamError);
    // Asserted rather than expected, because the next lines index the first element.
    ASSERT_EQ (errors.size(), 1u);
    EXPECT_EQ (errors[0].link, "http://127.0.0.1:9/live");
    EXPECT_EQ (errors[0].message, "The station is lost");
    EXPECT_EQ (recorder.count (EngineEvent::openFailed), 0);
}

TEST (PlaybackLive, ANewerCommandCancelsAConnectionSilently)
{
    const auto folder = test::makeTempFolder ("live");
    const auto file = test::writeToneWav (folder.getChildFile ("after.wav"), 48000.0, 0.3);
    test::TestOpener files;
    core::PlaybackEngine engine (files.opener());
    test::EngineEventRecorder recorder (engine);
    juce::WaitableEvent connecting;
    std::atomic<bool> sawCancel { false };
    engine.setRadioOpener ([&] (const juce::String&, const std::atomic<bool>& cancel, juce::String& error) {
        connecting.signal();
        // Holds the connection open until the engine raises the cancel flag, so this opener can
        // return only through cancellation.
        while (! cancel.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        sawCancel = true;
        // Returns what a failed connection would, an error text and no reader; the test then shows
        // that cancellation keeps it from being reported.
        error = "Cannot connect to the station";
        return core::OpenedReader();
    });

    engine.play (stationRequest (-2), 0.0, true);
    // Waits until the opener is running. Without this, the second play could replace the first
    // before any connection began, and sawCancel would stay false.
    ASSERT_TRUE (connecting.wait (10000));
    engine.play (test::requestFor (file, 8), 0.0, true);
    test::FakeAudioDevice device (engine, test::deviceOptions (engine));
    ASSERT_TRUE (test::pullUntil (
        device,
        [&] {
            recorder.pumpOnce();
            return recorder.count (EngineEvent::trackStarted) > 0;
        },
        48000 * 4));
    // Gives late reports 100 ms to arrive, as the zero counts below would otherwise prove little.
    recorder.pumpFor (100);

    EXPECT_TRUE (sawCancel.load());
    EXPECT_EQ (recorder.count (EngineEvent::streamError), 0);
    EXPECT_EQ (recorder.count (EngineEvent::openFailed), 0);
    // The first entry to start is the file with key 8, so the station with key -2 never did.
    EXPECT_EQ (recorder.ofKind (EngineEvent::trackStarted)[0].key, 8);
}
