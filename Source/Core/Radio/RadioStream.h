#pragma once

#include "ByteSource.h"
#include "LiveStream.h"
#include "NowPlaying.h"
#include "Source/Core/Audio/OpenedReader.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace tavelin::core
{

/** One internet station as an endless sound: the thread "TAVELIN radio" connects (following station lists),
    decodes into an 8-second two-channel ring, stamps the titles with the sample decoded from the bytes where they
    arrived, and
    reconnects by itself after a loss with growing pauses until it gives up (state 4). Shared by the reader and
    the engine's status view; the last holder's release stops the thread. */
class RadioStream final : public juce::Thread, public LiveStream
{
public:
    struct Config
    {
        juce::String link;
        juce::String name; ///< the station name of nowPlaying when not empty, else the "icy-name" header
        int connectTimeoutMs = 8000;
        int stallTimeoutMs = 15000; ///< silence on the wire after which a connection counts as ended
        int bufferMs = 8000;
        int prefillMs = 700;
        int maxFailedAttempts = 8;
        std::vector<int> retryDelaysMs { 1000, 2000, 4000, 8000, 15000, 30000 };
        /** The milliseconds the reader's sound is timed by; unset: the framework's high-resolution counter. */
        std::function<double()> clockMs;
    };

    explicit RadioStream (Config config);
    ~RadioStream() override;

    int state() const override { return currentState.load(); }
    juce::String message() const override;
    NowPlaying nowPlaying() const override;
    NowPlaying nowPlayingHeard (double heardSeconds) const override;
    int available() const override;
    int bitrate() const override { return currentBitrate.load(); }
    juce::String codecName() const override;

    /** 0 until the first decoder opened, then fixed for the life of the stream. */
    double sampleRate() const { return rate.load(); }

    /** Takes up to n buffered samples per channel; 0 while buffering (unless the station has ended). Never waits.
        Asking for more than the ring holds is a gap the listener hears: the stream buffers until the prefill. */
    int readRing (float* left, float* right, int n);

    /** Slack over the reader's sound before an empty ring counts as a gap. */
    static constexpr double starveSlackMs = 50.0;

    /** Titles waiting for their sound to be heard; beyond this the oldest go. */
    static constexpr size_t maxTitles = 4096;

    /** Signalled when the first samples reach the ring, or when the thread ends without any. */
    juce::WaitableEvent& firstSound() { return firstSoundEvent; }

    /** The pause before the attempt after `delayIndex` earlier pauses of one loss. */
    static int retryPause (const std::vector<int>& delaysMs, int delayIndex);

    /** A decoder's rate is converted to the stream's only when they differ by more than 0.5 Hz. */
    static bool needsConversion (double decoderRate, double streamRate);

    static constexpr int decodeBlock = 4096;
    static constexpr int convertedBlock = 16384;

private:
    using ReadFunction = std::function<int (void*, int)>;

    struct TimedTitle
    {
        int64_t position = 0; // a value of `written`
        NowPlaying title;
    };

    struct ArrivingTitle
    {
        int64_t byte = 0; // the connection's audio bytes before the title
        juce::String artist, title;
    };

    void run() override;
    bool playOnce (const juce::String& link, juce::String& error, bool& gotSound);
    bool playHls (const juce::String& playlistText, const juce::String& playlistLink, juce::String& error,
                  bool& gotSound);
    bool pump (const ReadFunction& read, const juce::String& contentType, juce::String& error, bool& gotSound);
    void setState (int code, const juce::String& text);
    void setSource (std::shared_ptr<ByteSource> source);
    bool writeRing (const float* left, const float* right, int n);
    void pushTitle (int64_t position, const juce::String& artist, const juce::String& title);
    void titleArrived (int64_t byte, const juce::String& artist, const juce::String& title);
    void settleTitles (int64_t consumed, int64_t position);
    bool stopping() const { return threadShouldExit() || stopFlag.load(); }
    double nowMs() const;
    void starve() const;
    NowPlaying titleAt (int64_t position) const;

    const Config config;
    std::atomic<double> rate { 0.0 };
    mutable std::atomic<int> currentState { connecting };
    std::atomic<int> currentBitrate { 0 };
    std::atomic<bool> stopFlag { false };

    juce::CriticalSection statusLock;
    juce::String currentMessage;
    juce::String reconnectLink;
    juce::String codec;
    juce::String icyName;
    mutable NowPlaying current;
    mutable std::deque<TimedTitle> titles;
    std::vector<float> ringLeft, ringRight;
    int readIndex = 0;
    int fill = 0;
    mutable bool buffering = true;
    int64_t written = 0;
    int64_t played = 0;
    // when the sound the reader has taken will have played out, were it heard from the moment it was taken: the
    // reader (the engine, which reads seconds ahead) takes everything, so an empty ring alone is no gap
    double soundUntilMs = 0.0;
    mutable int64_t shownAt = 0; // the furthest position a title was asked for
    int prefill = 0;
    // the radio thread's own: titles whose bytes the decoder has not reached yet, and the bytes it was handed
    std::deque<ArrivingTitle> arriving;
    int64_t pulledBytes = 0;

    juce::CriticalSection sourceLock;
    std::shared_ptr<ByteSource> source;

    juce::WaitableEvent firstSoundEvent { true };

    JUCE_DECLARE_NON_COPYABLE (RadioStream)
};

/** The engine's reader of a station: "Internet radio", two float channels at the stream's rate, 2^50 samples
    long. It plays silence while the ring is empty and answers false once the ended station's ring is drained. */
class RadioReader final : public juce::AudioFormatReader
{
public:
    explicit RadioReader (std::shared_ptr<RadioStream> stream);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    std::shared_ptr<RadioStream> stream;
    std::vector<float> scratch; // the right channel when the engine asks for one
};

/** Starts the station of `config` and waits, in 40 ms steps, until its first sound, `cancel` ("Stopped") or
    `limitMs` ("The station does not answer"). Empty with the sentence in `error` on failure. */
std::shared_ptr<RadioStream> startRadioStream (const RadioStream::Config& config, const std::atomic<bool>& cancel,
                                               juce::String& error, int limitMs = 20000);

/** The playback engine's opener of station links: a RadioReader and the stream's status view. Blocks for up to
    20 s. */
OpenedReader openRadioStation (const juce::String& link, const std::atomic<bool>& cancel, juce::String& error);

} // namespace tavelin::core
