#pragma once

#include "Source/Core/Audio/ByteOrder.h"
#include "Source/Core/Audio/Mp4Box.h"
#include "Source/Core/Files/RandomAccessBytes.h"
#include "Source/Core/Tags/TrackTags.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tavelin::core
{

/** Encoder delay and real length of one file, so that playback can trim it. The empty answer is
    delay 0, length -1, source 0. */
struct GaplessInfo
{
    enum SourceKind : int32_t
    {
        none = 0,
        lameHeader = 1,
        itunSmpb = 2,
        opusHead = 3,
        mp4EditList = 5
    };

    int64_t delay = 0; // samples to drop at the start
    int64_t length = -1; // samples of real audio after them; -1 when the file does not tell
    int32_t source = none;
};

/** Samples that the MP3 decoder adds in front of the encoder's delay (its filter bank latency). */
constexpr int64_t mp3DecoderDelay = 529;

/** One parsed MPEG audio frame head. */
struct MpegHeader
{
    bool mpeg1 = false;
    bool mono = false;
    bool crc = false;
    int32_t layer = 0;
    int32_t sampleRate = 0;
    int32_t frameBytes = 0;
    int32_t samplesPerFrame = 0;
};

/** What the Xing/Info frame's LAME extension says. */
struct LameInfo
{
    bool found = false; // the first frame is Layer III
    bool hasFrameCount = false;
    bool hasDelay = false;
    int64_t frames = 0;
    int32_t encoderDelay = 0;
    int32_t padding = 0;
    int32_t samplesPerFrame = 1152;
};

/** The pre-skip of an Ogg Opus stream and its last granule position. */
struct OpusHeadInfo
{
    bool found = false;
    int32_t preSkip = 0;
    int64_t lastGranule = -1;
};

/** Reads the gapless data of a file. `codecHint` is the codec kind of the reader that will play it
    (0 MP3, 1 Opus, 2 other, 3 FFmpeg/system decoder); `sampleRate` that reader's rate or 0. Never fails:
    anything unreadable gives the empty answer. Any thread. */
GaplessInfo readGaplessInfo (const juce::File& file, int codecHint, double sampleRate);

/** What playback takes of a local file's reader: `length` samples from `start`. */
struct PlayableSpan
{
    int64_t start = 0;
    int64_t length = 0;
};

/** The span of a reader of `readerLength` samples and codec kind `codecKind` (as for readGaplessInfo): from the
    gapless delay, its length where the file states one, never past the reader's end, except for the Media
    Foundation reader (kind 3), whose length leaves out the priming it plays. */
PlayableSpan playableSpan (int64_t readerLength, const GaplessInfo& gapless, int codecKind);

/** The format dispatch over an open source; the tags it needs are read from the same source. */
GaplessInfo probeGapless (RandomAccessBytes& source, int codecHint, double sampleRate);

bool parseMpegHeader (const uint8_t* bytes, MpegHeader& header);
LameInfo readLameInfo (RandomAccessBytes& source);
OpusHeadInfo readOpusHead (RandomAccessBytes& source);
bool readMp4EditList (RandomAccessBytes& source, GaplessInfo& info, double sampleRate);

TrackTags tagsForProbe (const juce::File& file);
TrackTags tagsForProbe (RandomAccessBytes& source);
GaplessInfo gaplessFromTags (const TrackTags& tags);
bool parseItunSmpb (const juce::String& text, int64_t& delay, int64_t& padding, int64_t& length);

uint32_t boxTimescale (const Mp4Box& header);

/** CRC-16/ARC over the first 190 bytes of a LAME frame. */
uint16_t lameTagCrc (const uint8_t* bytes, size_t count = 190);

/** Where the audio starts behind up to four ID3v2 tags at the start of a source (0 without a tag). */
int64_t skipId3v2Tags (RandomAccessBytes& source);

} // namespace tavelin::core
