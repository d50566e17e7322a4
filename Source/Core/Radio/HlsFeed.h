#pragma once

#include "ByteSource.h"
#include "Fmp4Unpacker.h"
#include "HlsPlaylist.h"
#include "TsAudioDemuxer.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace tavelin::core
{

/** Reads the artist and title of an ID3v2 tag (versions 2 to 4) at the start of `bytes`. The tag's whole size, 0
    when the bytes start no tag; a size above `n` means the tag is not all there yet (10 while fewer than 10 bytes
    could still be one). */
int64_t readId3Titles (const uint8_t* bytes, int64_t n, juce::String& artist, juce::String& title);

/** An HLS station as one continuous byte stream for a radio decoder: picks a variant, reloads a live list,
    downloads the segments one after the other and unpacks transport-stream and fragmented-MP4 segments. It does
    no networking of its own and waits only through `Io::pause`; everything runs on the station's thread. */
class HlsFeed
{
public:
    struct Io
    {
        std::function<bool (juce::String& url, juce::String& body, juce::String& error)> fetchText;
        std::function<std::shared_ptr<ByteSource> (const juce::String& url, juce::String& error)> open;
        std::function<bool()> stopped;
        std::function<void (int milliseconds)> pause;
        std::function<void (const juce::String& artist, const juce::String& title)> title;
    };

    /** Milliseconds of a steady counter; JUCE's millisecond counter unless a test gives its own. */
    using Clock = std::function<uint32_t()>;

    HlsFeed (Io io, int readTimeoutMs, Clock clock = {});

    /** Chooses the stream and returns once the first bytes of sound are there; false with a sentence in `error`. */
    bool start (const juce::String& playlistText, const juce::String& playlistUrl, juce::String& error);

    /** Bytes copied, or -1 at the end: the pull function of the station's rolling stream. */
    int read (void* buffer, int maxBytes);

    /** The content type for the decoder choice, asked once after a successful start. */
    juce::String contentType() const;

    juce::String playlistUrl;
    int bitrateKbps = 0;

private:
    bool step (juce::String& error);
    bool mediaListUsable (const HlsPlaylist& list) const;
    void merge (const HlsPlaylist& list);
    bool download (juce::String& error);
    bool retry (juce::String& error);
    bool completeSegment (juce::String& error);
    bool failSegment (const juce::String& reason, juce::String& error);
    void endSegment();
    bool loadInit (const juce::String& link, juce::String& error);
    void intake (const uint8_t* bytes, int n, bool ended);
    void deliver (const uint8_t* bytes, int n);
    void sample (const uint8_t* bytes, int n);
    void report (const juce::String& artist, const juce::String& title);
    uint32_t sinceMs (uint32_t then) const { return now() - then; }
    bool stopping() const { return io.stopped && io.stopped(); }

    Io io;
    int readTimeoutMs;
    Clock now;

    SequenceTracker tracker;
    std::deque<HlsSegment> pending;
    double targetDuration = 6.0;
    bool listEnded = false;
    uint32_t lastReload = 0, lastNewData = 0;

    HlsSegment segment;
    bool segmentActive = false;
    std::shared_ptr<ByteSource> connection;
    int attempts = 0;
    int64_t handedOn = 0, toSkip = 0, contentLength = -1, received = 0;
    int idleMs = 0;
    juce::String segmentType;

    int kind = 0; // 0 not known, 1 packed audio, 2 transport stream, 3 fragmented MP4
    bool passThrough = false;
    std::vector<uint8_t> heldBack;

    juce::String lastArtist, lastTitle;

    TsAudioDemuxer demuxer;
    bool transportStreams = false;

    Fmp4Track track;
    juce::String loadedInit;
    Fmp4Unpacker unpacker;
    std::vector<uint8_t> streamHeader;

    bool unsupported = false, kindChanged = false, soundSeen = false;
    int failedInRow = 0;

    std::vector<uint8_t> output;
    size_t readIndex = 0;

    JUCE_DECLARE_NON_COPYABLE (HlsFeed)
};

} // namespace tavelin::core
