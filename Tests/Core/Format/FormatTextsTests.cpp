/*
 * Checks the short texts that describe a track and the yes-or-no judgements about its quality.
 * Tables of input and expected text cover codec names, durations, sample rates, the combined
 * format line and titles taken from file names. The bit-perfect test starts from a combination
 * that passes and spoils it in a different way for each row. Unknown values are given as zero or
 * empty text and drop out of the result.
 */
#include "Source/Core/Format/FormatTexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace tavelin::core;

namespace
{
const juce::String dot = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));

// The channel count is fixed at two; a test that needs another sets it afterwards. Length, size
// and bit rate default to 0, which stands for unknown.
TrackFormat track (const char* codec, uint32_t bits, double rate, double length = 0, int64_t bytes = 0,
                   int32_t kbps = 0)
{
    TrackFormat f;
    f.codecText = codec;
    f.bitsPerSample = bits;
    f.sampleRate = rate;
    f.numChannels = 2;
    f.lengthSeconds = length;
    f.audioBytes = bytes;
    f.bitrate = kbps;
    return f;
}
} // namespace

TEST (FormatTexts, CodecNames)
{
    // The container names .MP4, m4a and m4b are shown as AAC. The text mp4a isn't among the known
    // names and comes back in capitals.
    const std::pair<const char*, const char*> cases[] = {
        { "FLAC file", "FLAC" },   { "MP3 file", "MP3" },
        { "mpeg layer 3", "MP3" }, { "alac", "ALAC" },
        { "aac-lc", "AAC" },       { ".MP4", "AAC" },
        { "m4a", "AAC" },          { "m4b", "AAC" },
        { "WAV file", "WAV" },     { "AIFF file", "AIFF" },
        { "Opus file", "Opus" },   { "Ogg-Vorbis file", "Ogg Vorbis" },
        { "wmav2", "WMA" },        { "Windows Media Audio", "WMA" },
        { "dsd", "DSD" },          { "mp4a", "MP4A" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (codecDisplayName (in), out) << in;
}

TEST (FormatTexts, DurationsAndRates)
{
    // Fractions are cut, not rounded: 59.999 stays 0:59. Hours appear from 3600 on, and minutes
    // are then padded: 3725 is 1 hour, 2 minutes and 5 seconds. Negative, infinite and NaN lengths
    // give dashes.
    const std::pair<double, const char*> durations[] = {
        { 0, "0:00" },
        { 59.999, "0:59" },
        { 187, "3:07" },
        { 3599, "59:59" },
        { 3600, "1:00:00" },
        { 3725, "1:02:05" },
        { -1, "-:--" },
        { std::numeric_limits<double>::infinity(), "-:--" },
        { std::numeric_limits<double>::quiet_NaN(), "-:--" },
    };
    for (const auto& [s, text] : durations)
        EXPECT_EQ (formatDuration (s), text) << s;

    // Up to three decimals with the trailing zeros dropped: 11025 gives 11.025 and 22050 gives
    // 22.05.
    const std::pair<double, const char*> rates[] = {
        { 44100, "44.1 kHz" },
        { 48000, "48 kHz" },
        { 22050, "22.05 kHz" },
        { 11025, "11.025 kHz" },
        { 176400, "176.4 kHz" },
        { 8000, "8 kHz" },
        { 0, "" },
        { -44100, "" },
    };
    for (const auto& [r, text] : rates)
        EXPECT_EQ (formatKilohertz (r), text) << r;

    EXPECT_EQ (resampleNote (track ("FLAC", 16, 44100), 48000),
               juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92 48 kHz")));
    // A difference of 0.4 Hz doesn't count as resampling. The two checks below show that an
    // unknown rate on either side gives no note.
    EXPECT_EQ (resampleNote (track ("FLAC", 16, 44100), 44100.4), "");
    EXPECT_EQ (resampleNote (track ("FLAC", 16, 0), 48000), "");
    EXPECT_EQ (resampleNote (track ("FLAC", 16, 44100), 0), "");
}

TEST (FormatTexts, FormatLine)
{
    // The measured rate wins over the metadata: 400,000 bytes are 3,200,000 bits, over 10 s that
    // is 320 kb/s, so the given 128 is ignored. Over 0.4 s the same size would come to 8000 kb/s,
    // so a track that short falls back on its metadata, here 192. A negative value counts as
    // unknown.
    struct Case
    {
        const char* name;
        TrackFormat format;
        juce::String line;
        int kbps;
    } cases[] = {
        { "lossless with depth", track ("FLAC", 24, 96000), "FLAC" + dot + "24 bit" + dot + "96 kHz", 0 },
        { "lossless without depth", track ("FLAC", 0, 44100), "FLAC" + dot + "44.1 kHz", 0 },
        // 320 kb/s over 10 s is 400,000 bytes
        { "bit rate from size", track ("MP3", 0, 44100, 10.0, 400000, 128), "MP3" + dot + "320 kb/s" + dot + "44.1 kHz",
          320 },
        { "too short for the size", track ("MP3", 0, 44100, 0.4, 400000, 192),
          "MP3" + dot + "192 kb/s" + dot + "44.1 kHz", 192 },
        { "no bit rate at all", track ("MP3", 0, 44100, 0.4, 400000, 0), "MP3" + dot + "44.1 kHz", 0 },
        { "negative metadata", track ("AAC", 0, 0, 0, 0, -5), "AAC", 0 },
        { "nothing known", track ("", 0, 0), "", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (formatSampleInfo (c.format), c.line);
        EXPECT_EQ (bitrateKbps (c.format), c.kbps);
    }
}

TEST (FormatTexts, LosslessAndHighResolution)
{
    for (const char* codec : { "FLAC", "ALAC", "WAV", "AIFF" })
        EXPECT_TRUE (isLosslessCodec (track (codec, 16, 44100))) << codec;
    // The codec text is compared exactly, letter case included, so lower-case "flac" is not taken
    // for lossless. A codec name has to be in its display form before it gets here.
    for (const char* codec : { "flac", "MP3", "AAC", "Opus", "Ogg Vorbis", "WMA", "" })
        EXPECT_FALSE (isLosslessCodec (track (codec, 16, 44100))) << codec;

    // A lossless track counts with more than 16 bits or with a high enough rate; one of the two
    // will do. At 16 bits, 48000 is too low and 88200 is enough. The lossy track fails despite
    // having both.
    EXPECT_FALSE (isHighResolution (track ("FLAC", 16, 48000)));
    EXPECT_TRUE (isHighResolution (track ("FLAC", 24, 44100)));
    EXPECT_TRUE (isHighResolution (track ("WAV", 16, 88200)));
    EXPECT_FALSE (isHighResolution (track ("MP3", 24, 96000)));
}

TEST (FormatTexts, BitPerfect)
{
    // This baseline has to pass first. If it failed for a reason of its own, every row below would
    // return false without testing its change.
    OutputFacts good;
    good.exclusive = true;
    good.deviceSampleRate = 48000;
    good.deviceBits = 24;
    good.deviceBytesPerSample = 4;
    good.deviceFormatKnown = true;
    good.deviceChannels = 2;
    good.pathUntouched = true;
    const auto flac = track ("FLAC", 16, 48000);
    EXPECT_TRUE (isBitPerfect (flac, good));

    // A 32-bit track is refused even on a 32-bit device. In the last row two bytes hold 16 bits,
    // fewer than the 24 the device claims, so the facts contradict each other.
    struct Case
    {
        const char* name;
        std::function<void (TrackFormat&, OutputFacts&)> change;
    } cases[] = {
        { "shared mode", [] (TrackFormat&, OutputFacts& o) { o.exclusive = false; } },
        { "effects on", [] (TrackFormat&, OutputFacts& o) { o.pathUntouched = false; } },
        { "lossy", [] (TrackFormat& t, OutputFacts&) { t.codecText = "MP3"; } },
        { "32-bit track on a 32-bit device",
          [] (TrackFormat& t, OutputFacts& o) {
              t.bitsPerSample = 32;
              o.deviceBits = 32;
          } },
        { "other rate", [] (TrackFormat&, OutputFacts& o) { o.deviceSampleRate = 44100; } },
        { "float device", [] (TrackFormat&, OutputFacts& o) { o.deviceFloat = true; } },
        { "unknown format", [] (TrackFormat&, OutputFacts& o) { o.deviceFormatKnown = false; } },
        { "mono device", [] (TrackFormat&, OutputFacts& o) { o.deviceChannels = 1; } },
        { "surround track", [] (TrackFormat& t, OutputFacts&) { t.numChannels = 6; } },
        { "device narrower than track",
          [] (TrackFormat& t, OutputFacts& o) {
              t.bitsPerSample = 24;
              o.deviceBits = 16;
          } },
        { "odd byte width", [] (TrackFormat&, OutputFacts& o) { o.deviceBytesPerSample = 8; } },
        { "bits wider than bytes", [] (TrackFormat&, OutputFacts& o) { o.deviceBytesPerSample = 2; } },
    };
    for (const auto& c : cases)
    {
        // Each row changes fresh copies, so the changes don't add up from row to row.
        auto t = flac;
        auto o = good;
        c.change (t, o);
        EXPECT_FALSE (isBitPerfect (t, o)) << c.name;
    }
}

TEST (FormatTexts, TitleFromFileName)
{
    // The last extension is cut, underscores become spaces and the ends are trimmed, in that
    // order: "_padded_ .ogg" becomes "_padded_ ", then " padded  ", then "padded". The dot in the
    // folder name dir.v2 isn't taken for an extension.
    const std::pair<const char*, const char*> cases[] = {
        { "/music/Artist - Song.flac", "Artist - Song" },
        { "/music/01_My_Song.flac", "01 My Song" },
        { "plain.name.mp3", "plain.name" },
        { "/music/no extension", "no extension" },
        { "/music/dir.v2/_padded_ .ogg", "padded" },
        { "", "" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (titleFromFileName (in), out) << in;
}
