#pragma once

#include "Source/Core/Audio/ByteOrder.h"
#include "Source/Core/Audio/OpenedReader.h"
#include "Source/Core/Files/RandomAccessBytes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

namespace tavelin::core
{

/** Opens a local audio file as a reader: recognises the format by its first bytes and lets the formats try in
    three passes (header match, extension, the rest), repairs WAV sizes, pads short AIFF files and corrects the
    length of MP3 files and of AIFF and FLAC files that were cut short. The file is opened once: every attempt
    and probe reads through that one open, and the probes' findings (gapless data, coded audio bytes, tag
    prefix) come back with the reader. Failure is a record without a reader. Keeps no state; the formats are called concurrently from several threads. */
OpenedReader openReader (const std::vector<juce::AudioFormat*>& formats, const juce::File& file);
OpenedReader openReader (juce::AudioFormatManager& formats, const juce::File& file);

/** Fills a format manager with the player's formats in their order of trial: WAV (with BW64), AIFF, FLAC,
    Ogg Vorbis, Opus, MP3. */
void registerPlayerFormats (juce::AudioFormatManager& manager);

/** The format name the first `count` bytes of a file announce, or an empty text. */
juce::String formatForHeader (const uint8_t* bytes, int count);

/** Lets one format make a reader from `stream` (owned by the format from here on, null fails) and keeps it in
    `result` when it has at least one sample, one channel and a rate of 1000 Hz or more. */
bool tryFormat (OpenedReader& result, juce::AudioFormat& format, juce::InputStream* stream);

int codecKind (const juce::String& formatName);

/** The probes read a file through a byte source; the forms with a file open it for themselves. */
bool looksLikeMpegAudio (const juce::File& file);
bool looksLikeMpegAudio (RandomAccessBytes& source);
int64_t countMpegSamples (const juce::File& file);
int64_t countMpegSamples (RandomAccessBytes& source);
int64_t id3v2PrefixBytes (const juce::File& file);
int64_t id3v2PrefixBytes (RandomAccessBytes& source);

/** Bytes of coded audio of a file; the caller derives the bit rate as bytes x 8 / seconds. */
int64_t averageBitrate (const juce::File& file, const juce::AudioFormatReader& reader, double seconds);
/** The same from what openReader's probes found. */
int64_t averageBitrate (const ProbeResults& probes, const juce::AudioFormatReader& reader, double seconds);
int64_t audioPayloadBytes (const juce::File& file);
/** `extension` is the file's, without the dot; it names raw MPEG audio and AAC. */
int64_t audioPayloadBytes (RandomAccessBytes& source, const juce::String& extension);

bool readExactlyAt (juce::InputStream& stream, int64_t position, void* buffer, int n);
bool bytesMatchAt (const uint8_t* buffer, int64_t size, int64_t offset, const char* text);

/** A view of a WAV file with its data and RIFF sizes corrected when the data chunk says 0 or more than the
    file holds; in an RF64 or BW64 file the 64-bit sizes of its ds64 chunk, as four 32-bit halves. patchCount is 0
    when nothing needed mending. */
class RepairedWavStream final : public juce::InputStream
{
public:
    explicit RepairedWavStream (const juce::File& file);
    /** Over a stream that opened; owns it. */
    explicit RepairedWavStream (std::unique_ptr<juce::InputStream> stream);

    int patchCount() const { return count; }
    uint32_t patchValue (int i) const { return values[i]; }
    int64_t patchPosition (int i) const { return positions[i]; }

    juce::int64 getTotalLength() override { return inner->getTotalLength(); }
    bool isExhausted() override { return inner->isExhausted(); }
    int read (void* destination, int maxBytes) override;
    juce::int64 getPosition() override { return inner->getPosition(); }
    bool setPosition (juce::int64 position) override { return inner->setPosition (position); }

private:
    void findPatches();

    std::unique_ptr<juce::InputStream> inner;
    int64_t positions[4] {};
    uint32_t values[4] {};
    int count = 0;
};

/** A view of a file that is at least `declaredLength` long: bytes past the real end read as zeros. */
class PaddedStream final : public juce::InputStream
{
public:
    PaddedStream (const juce::File& file, int64_t declaredLength);
    /** Over a stream that opened (null counts as not opened); owns it. */
    PaddedStream (std::unique_ptr<juce::InputStream> stream, int64_t declaredLength);

    bool openedOk() const { return innerOk; }
    juce::int64 getTotalLength() override;
    bool isExhausted() override { return position >= getTotalLength(); }
    int read (void* destination, int maxBytes) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    std::unique_ptr<juce::InputStream> inner;
    int64_t declaredLength = 0;
    bool innerOk = false;
    int64_t innerLength = 0; // taken once: a file stream asks the file system on every call
    int64_t position = 0;
};

} // namespace tavelin::core
