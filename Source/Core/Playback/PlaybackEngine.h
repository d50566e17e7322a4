#pragma once

#include "Source/Common/CheckedMutex.h"
#include "Source/Common/SpscRing.h"
#include "Source/Core/Audio/OpenedReader.h"
#include "Source/Core/Audio/OutputStage.h"
#include "Source/Core/Format/TrackFormat.h"
#include "Source/Core/Playback/AnalysisSink.h"
#include "Source/Core/Playback/HeardClock.h"
#include "Source/Core/Playback/MonoRing.h"
#include "Source/Core/Playback/PlayedDelay.h"
#include "Source/Core/Playback/TrackRequest.h"
#include "Source/Core/Radio/LiveStream.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tavelin::core
{

class Resampler;

/** The audio source that plays one queue entry at a time.

    The owner commands it from the message thread; a decode thread of its own ("TAVELIN decoder") opens the
    entries through the owner's openers, decodes them ahead into a ring at the device rate and joins the next
    entry gaplessly or crossfades into it; the audio device pulls the ring through getNextAudioBlock, which never
    locks, waits or allocates.

    The engine never calls its owner directly: notifications are queued and handed to the five callbacks by
    deliverEvents, on whichever single thread calls it (the main component's 33 ms timer). */
class PlaybackEngine : public juce::AudioSource
{
public:
    using FileOpener = std::function<OpenedReader (const juce::File&)>;
    using LinkOpener =
        std::function<OpenedReader (const juce::String& link, const std::atomic<bool>& cancel, juce::String& error)>;

    static constexpr int ringCapacity = 1568768;
    static constexpr int monoSize = 32768;
    static constexpr int slotCount = 16;
    static constexpr int defaultDecodeAheadFrames = 131072;
    static constexpr int maxDecodeAheadFrames = 1536001;
    static constexpr int maxStoredAnswers = 8;
    static constexpr int64_t liveLength = int64_t (1) << 50;

    /** Starts the decode thread; throws std::bad_alloc when the buffers cannot be had. */
    explicit PlaybackEngine (FileOpener opener);
    ~PlaybackEngine() override;

    //==============================================================================
    // Commands and queries (message thread).

    /** Plays a request from a position (seconds, negative or not a number: 0), audible or paused. */
    void play (const TrackRequest& request, double startSeconds, bool playing);
    void stop();
    /** Plays the current entry again from a position; nothing for live stations. */
    void seek (double seconds);
    void pause();
    void resume();
    bool isPlaying() const;

    /** The entry the audio thread renders now (0: none); snapshot() has the one heard, which follows it by the
        output latency. */
    int64_t currentEntry() const;
    /** The entry the decode thread works on; its successor is what the engine asks for. */
    int64_t decodingEntry() const;

    /** Answers a need-next request; an empty optional says that nothing follows. */
    void setNextTrack (int64_t entryKey, std::optional<TrackRequest> next);

    void setCrossfadeSeconds (double seconds);
    double getCrossfadeSeconds() const;
    void setDecodeAheadSeconds (double seconds);
    /** The ring fill the decode thread aims at, in frames at the device rate. */
    int getDecodeAheadFrames() const;

    /** Changes the normalisation gain of an entry that plays or waits in the ring. */
    void setTrackGain (int64_t entryKey, float dB);

    /** What the speaker plays now, read as one: the entry, its place and its length always belong together, also
        at a join. The place is the rendered one less the output latency. */
    struct Snapshot
    {
        int64_t entryKey = 0; ///< 0: none, and the times are 0
        double positionSeconds = 0.0;
        double lengthSeconds = 0.0; ///< 0 for a live stream
        bool live = false;
    };
    Snapshot snapshot() const;

    /** The snapshot's place and length. */
    double positionSeconds() const;
    double lengthSeconds() const;
    TrackFormat currentTrackInfo() const;
    std::shared_ptr<LiveStream> currentLiveStream() const;

    void setRadioOpener (LinkOpener newOpener);
    void setPodcastOpener (LinkOpener newOpener);
    /** Not owned; null detaches. */
    void setAnalysisSink (AnalysisSink* sink);
    /** The same, and then waits (at most waitMs) until the audio thread has finished a block it began with the
        old sink: another producer may then write to that sink (a live capture feeding the same meters). False
        when the block did not end in time. */
    bool replaceAnalysisSink (AnalysisSink* sink, int waitMs);

    /** Hands the queued notifications to the callbacks: failed files, stream errors, track started, need next,
        finished. */
    void deliverEvents();

    /** The rate the device was prepared with (48000 before). */
    double getDeviceRate() const;

    /** The output latency in frames (any thread; see heardLatencyFrames): the mono copy and the snapshot's place
        follow the rendered audio that much later, so that they follow what is heard; the analysis sink follows it
        by feedDelayFrames, less what the sink's picture adds (AnalysisSink::picturePath, asked at every block). */
    void setOutputLatency (int frames);
    int getOutputLatency() const noexcept { return heardLatency.load(); }
    /** The delay the played audio takes to the analysis sink now (audio thread; tests). */
    int getFeedDelay() const noexcept { return playedDelay.getDelay(); }

    /** The bits per sample of the entry rendered now when it can reach an integer device unchanged (a lossless
        file of at most 24 bits, one or two channels, at the device rate), else 0. Any thread, never locks. */
    int exactBitsNow() const noexcept { return currentExactBits.load(); }
    /** Lifts every entry whose exactBitsNow() is at most `bits` to bit-exact output as the audio thread renders
        it (0: none; see ExactOutput). */
    void setExactBitsLimit (int bits) noexcept { exactLimit = bits > 0 ? bits : 0; }
    /** True while the entry rendered now is lifted. */
    bool liftsNow() const noexcept
    {
        const int bits = currentExactBits.load();
        return bits >= 1 && bits <= exactLimit.load();
    }

    /** Blocks the device has asked for since the engine was made; a device that stopped taking sound stops it. */
    uint32_t callbackCount() const noexcept { return callbacks.load(); }

    /** Takes up to maxFrames of the mono copy of the output (the scenes' feed), held back by the output latency;
        answers the frames copied. */
    int readMono (float* destination, int maxFrames);
    int monoFramesReady() const;
    /** Drops everything waiting in the mono ring. */
    void discardMono();

    /** Owned output stage: equalizer, crossfeed, normalisation, volume, meters, dither. */
    OutputStage& getOutputStage() noexcept { return outputStage; }

    //==============================================================================
    // State for tests and diagnostics.

    /** Frames decoded ahead and waiting in the ring. */
    int framesAhead() const;
    /** True when the decode thread has nothing more to add. */
    bool isDrained() const;
    /** True while a command waits for the decode thread. */
    bool isCommandPending() const;
    /** Hand-over records written but not yet applied by the audio thread. */
    int handoversWaiting() const;
    /** The keys of the stored need-next answers, oldest first. */
    std::vector<int64_t> storedAnswerKeys() const;
    /** True when a block of `frames` can be rendered without waiting for the decode thread: no command pending
        and either enough frames in the ring, nothing more to come or nothing audible. For test devices that
        pull as fast as they can. */
    bool canRenderWithoutWaiting (int frames) const;

    //==============================================================================
    // The owner's callbacks, set once before the first command; only deliverEvents calls them.
    std::function<void (int64_t)> onTrackStarted;
    std::function<void (int64_t)> onNeedNext;
    std::function<void()> onFinished;
    std::function<void (const juce::File&)> onOpenFailed;
    std::function<void (const juce::String& link, const juce::String& message)> onStreamError;

    //==============================================================================
    // juce::AudioSource: the audio device side.
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

private:
    struct HandoverEvent
    {
        int64_t samplePosition = 0;
        int64_t entryKey = 0;
        int64_t length = 0;
        int64_t positionBase = 0;
        int32_t slot = 0; // the gain lives in eventGains: the message thread may change it while the record waits
        int32_t exactBits = 0;
        bool live = false;
        bool crossfade = false;
    };

    struct NextAnswer
    {
        int64_t entryKey = 0;
        std::optional<TrackRequest> request;
    };

    struct OpenedTrack;
    struct DecodeState;
    class DecodeThread;

    // decode thread
    void decodeLoop();
    void processCommand (DecodeState& state);
    bool decodeStep (DecodeState& state);
    bool flushAudio();
    std::unique_ptr<OpenedTrack> openTrack (const TrackRequest& request);
    void readBlock (DecodeState& state, OpenedTrack& track, Resampler& converter, int frames);
    bool pumpConverter (DecodeState& state);
    bool drainConverter (DecodeState& state);
    void writeRing (DecodeState& state, const float* left, const float* right, int frames);
    void appendToRing (const float* left, const float* right, int frames);
    void requestNext (DecodeState& state, int64_t entryKey);
    bool findAnswer (int64_t entryKey, std::optional<TrackRequest>& out);
    void pushFailedFile (const juce::File& file);
    void pushStreamError (const juce::String& link, const juce::String& message);
    int framesInRing() const noexcept;
    void recomputeDecodeAhead();

    // hand-over
    void pushHandover (DecodeState& state, OpenedTrack& track, int64_t samplePosition, int64_t positionBase,
                       double ratio, bool crossfade);
    int64_t entryStartFrame (const Resampler& converter) const;
    void startTrack (DecodeState& state, std::unique_ptr<OpenedTrack> track);
    int64_t crossfadeLength (const DecodeState& state) const;
    bool maybeStartCrossfade (DecodeState& state);
    bool openSuccessorFailed (DecodeState& state, const TrackRequest& failed);
    void readIncoming (DecodeState& state, int frames);
    void finishCrossfade (DecodeState& state);

    // audio thread
    void renderBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;
    int readRing (juce::AudioBuffer<float>& buffer, int startSample, int frames, int channels) noexcept;
    void applyEvents (int64_t limit) noexcept;
    void noteRendered (int frames, int64_t readStart, int got) noexcept;
    HeardClock::Entry readHeard (int64_t& heardRead) const;

    //==============================================================================
    using CheckedMutex = common::CheckedMutex;

    FileOpener opener;
    LinkOpener radioOpener;
    LinkOpener podcastOpener;
    std::atomic<bool> cancelOpen { false };
    std::atomic<double> crossfadeSeconds { 0.0 };
    OutputStage outputStage;

    // command block
    mutable CheckedMutex commandMutex;
    int32_t commandKind = 0;
    TrackRequest commandRequest;
    double commandStartSeconds = 0.0;
    bool commandPlaying = false;
    std::vector<NextAnswer> nextAnswers;
    std::atomic<int64_t> decodingKey { 0 };
    std::atomic<bool> stopped { false };
    std::atomic<int32_t> commandSerial { 0 };
    std::atomic<int32_t> doneSerial { 0 };
    juce::WaitableEvent wake;

    // decode side
    std::atomic<bool> quit { false };
    std::unique_ptr<DecodeThread> decodeThread;
    std::atomic<bool> loopActive { false };
    std::atomic<int32_t> readIndex { 0 };
    std::atomic<int32_t> writeIndex { 0 };
    std::atomic<int32_t> decodeAheadFrames { defaultDecodeAheadFrames };
    std::atomic<double> decodeAheadSeconds { -1.0 };
    juce::AudioBuffer<float> ring;
    // raw channel pointers taken once: the buffer's own methods flip its cleared flag, which both threads would share
    float* ringData[2] {};
    std::atomic<int64_t> framesWritten { 0 };
    std::atomic<int64_t> framesRead { 0 };
    HandoverEvent events[16];
    std::atomic<int32_t> eventsWritten { 0 };
    std::atomic<int32_t> eventsRead { 0 };
    std::atomic<bool> drained { true };
    std::atomic<int64_t> timelineBase { 0 };
    std::atomic<AnalysisSink*> analysisSink { nullptr };
    std::atomic<uint32_t> sinkUses { 0 }; ///< odd while the audio thread works with a sink it loaded
    std::atomic<bool> flushRequested { false };
    std::atomic<int32_t> flushSerial { 0 };
    std::atomic<int32_t> flushAck { 0 };
    std::atomic<bool> audioRunning { false };
    std::atomic<bool> playing { false };

    // the track rendered now; the audio thread makes currentChanges odd while it changes them
    std::atomic<uint32_t> currentChanges { 0 };
    std::atomic<int64_t> currentKey { 0 };
    std::atomic<int64_t> currentStart { 0 };
    std::atomic<int64_t> currentBase { 0 };
    std::atomic<int64_t> currentLength { 0 };
    std::atomic<int32_t> currentSlot { -1 };
    std::atomic<bool> currentLive { false };
    std::atomic<int32_t> currentExactBits { 0 };
    std::atomic<int32_t> exactLimit { 0 };
    std::atomic<double> deviceRate { 48000.0 };
    std::atomic<uint32_t> callbacks { 0 };

    // the entry and place heard now, published by the audio thread after each stretch it rendered, under the
    // same odd-while-changing count as the current track
    std::atomic<uint32_t> heardChanges { 0 };
    std::atomic<int64_t> heardKey { 0 }, heardStart { 0 }, heardBase { 0 }, heardLength { 0 }, heardRead { 0 };
    std::atomic<int32_t> heardSlot { -1 };
    std::atomic<bool> heardLive { false };

    mutable CheckedMutex slotMutex;
    TrackFormat slotFormats[slotCount];
    TrackRequest slotRequests[slotCount];
    std::shared_ptr<LiveStream> slotStreams[slotCount];
    // the gains of the hand-over records, which setTrackGain changes while a record waits
    std::atomic<float> eventGains[16];

    // pending notifications; every start is kept, however close two starts come
    common::SpscRing<int64_t, 64> startedKeys;
    std::atomic<int64_t> needNextKey { 0 };
    std::atomic<bool> finishedPending { false };
    mutable CheckedMutex reportMutex;
    juce::Array<juce::File> failedFiles;
    std::vector<std::pair<juce::String, juce::String>> streamErrors;

    // audio thread
    float rampGain = 0.0f;
    bool audioRoleTaken = false; // the device thread asked for its scheduling since the last prepareToPlay

    // mono copy for the scenes: the audio thread writes, the message thread reads
    MonoRing mono { monoSize };
    std::atomic<int> monoHoldBack { 0 };
    std::atomic<int> heardLatency { 0 };
    std::atomic<int> callbackFrames { 0 }; // the frames of the device's current callback
    // the played audio on its way to the analysis sink (audio thread)
    PlayedDelay playedDelay;
    // the rendered stretches on their way to the speaker (audio thread)
    HeardClock heardClock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaybackEngine)
};

} // namespace tavelin::core
