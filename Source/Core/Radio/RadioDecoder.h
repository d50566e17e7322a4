#pragma once

#include "RollingStream.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tavelin::core
{

/** Turns one station connection's bytes into two channels of float samples. Every decoder owns the rolling
    stream it reads and is used by the station's thread only. */
class RadioDecoder
{
public:
    struct Format
    {
        double sampleRate = 0.0;
        int channels = 0; ///< of the source; read always fills two
        juce::String codec; ///< "MP3", "Ogg Vorbis", "Opus", "FLAC", "Ogg FLAC", "AAC"
    };

    virtual ~RadioDecoder() = default;

    virtual Format format() const = 0;

    /** Writes up to n samples into each array and returns how many; 0 for nothing this time (call again), -1 when
        the stream ended or failed for good. A mono source fills both arrays alike. */
    virtual int read (float* left, float* right, int n) = 0;

    /** How far into the connection's bytes the samples handed out so far were decoded from, counting the bytes
        the decoder holds undecoded as well (so never behind); -1 when the bytes cannot be told. */
    virtual int64_t consumedBytes() { return -1; }

    /** True once for each new in-band title. */
    virtual bool takeTitle (juce::String& artist, juce::String& title)
    {
        juce::ignoreUnused (artist, title);
        return false;
    }
};

enum RadioKind : int
{
    radioMp3 = 0,
    radioAac = 1,
    radioOggVorbis = 2,
    radioOggOpus = 3,
    radioFlac = 4,
    radioOggFlac = 5,
    radioUnknown = 6
};

/** The kind of a station's sound from its first bytes (at most 2048 are looked at) and its content type. MPEG
    audio and ADTS are told by a frame header whose length leads to the next header of the same stream, wherever in
    a frame the bytes begin; the content type decides where the bytes cannot. */
RadioKind sniffRadioKind (const uint8_t* bytes, int n, const juce::String& contentType);

/** Chooses and opens the decoder for a connection; the stream moves into it. Empty on failure, with the sentence
    for the user in `error`. Waits until 2048 bytes have come or the source ended. */
std::unique_ptr<RadioDecoder> makeRadioDecoder (std::unique_ptr<RollingStream> stream, const juce::String& contentType,
                                                juce::String& error);

using AacDecoderFactory = std::unique_ptr<RadioDecoder> (*) (std::unique_ptr<RollingStream>);

/** Installs the AAC decoder that the platform layer supplies; null leaves none. Any thread: a station choosing
    its decoder meanwhile sees the old or the new one whole. */
void setAacDecoderFactory (AacDecoderFactory factory);

/** Reads an Ogg FLAC stream and hands out the plain FLAC stream inside it: the FLAC header made from the mapping
    header and the metadata packets, then the frames. Chained streams of the first one's format play on; garbage,
    another format, or more than 256 KiB before the header stop it for good. Titles come from Vorbis comments. */
class OggFlacUnwrapper
{
public:
    OggFlacUnwrapper();
    ~OggFlacUnwrapper();

    /** Feeds Ogg bytes; appends the plain FLAC bytes they complete to `out`. */
    void push (const void* bytes, int n, std::vector<uint8_t>& out);

    /** True once per new title (a Vorbis comment block with a TITLE). */
    bool takeTitle (juce::String& artist, juce::String& title);

    bool failed() const { return failure.isNotEmpty(); }
    juce::String failureReason() const { return failure; }

    static constexpr int64_t headerByteLimit = 0x40000;

private:
    struct Ogg;
    std::unique_ptr<Ogg> ogg;

    int packetState = 0; // 0 mapping header next, 1 header packets, 2 audio frames
    int streamsAccepted = 0;
    int headersExpected = -1;
    bool formatValid = false;
    int sampleRate = 0, channels = 0, bitsPerSample = 0;
    std::vector<std::vector<uint8_t>> blocks;
    bool headerEmitted = false;
    int64_t bytesBeforeHeader = 0;
    juce::String failure;
    juce::String artist, title;
    bool newTitle = false;

    void packet (const uint8_t* p, int n, std::vector<uint8_t>& out);
    void mappingHeader (const uint8_t* p, int n);
    void emitHeader (std::vector<uint8_t>& out);
    void fail (const juce::String& reason) { failure = reason; }
};

/** A rolling stream whose bytes are the plain FLAC inside `source` (Ogg FLAC), unwrapped by `unwrapper`. */
std::unique_ptr<RollingStream> unwrapOggFlac (std::unique_ptr<RollingStream> source,
                                              std::shared_ptr<OggFlacUnwrapper> unwrapper);

/** Title and artist of a Vorbis comment body (vendor string, count, comments); false when it names no title. */
bool parseVorbisComments (const uint8_t* body, int n, juce::String& artist, juce::String& title);

} // namespace tavelin::core
