#include "Source/Core/Audio/GaplessProbe.h"
#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Platform/MediaFoundationAudioFormat.h"
#include "Tests/Support/HostileHeaders.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <utility>

using namespace tavelin;
using tavelin::test::fixture;

namespace
{
struct Kind
{
    const char* name; // fixture file name; its extension picks the container
    const char* codec; // expected "codec" metadata
    int rate;
    int channels;
    std::vector<const char*> encode; // ffmpeg output options
    float tolerance; // 0 means bit-exact
};

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> list {
        { "aac_st44.m4a", "AAC", 44100, 2, { "-c:a", "aac", "-b:a", "128k" }, 1e-4f },
        { "aac_mono48.m4b", "AAC", 48000, 1, { "-c:a", "aac", "-b:a", "96k", "-f", "ipod" }, 1e-4f },
        { "aac_st48.aac", "AAC", 48000, 2, { "-c:a", "aac", "-f", "adts" }, 1e-4f },
        { "alac16.m4a", "ALAC", 44100, 2, { "-c:a", "alac", "-sample_fmt", "s16p" }, 0.0f },
        { "alac24_mono48.m4a", "ALAC", 48000, 1, { "-c:a", "alac", "-sample_fmt", "s32p" }, 0.0f },
        { "wma_st44.wma", "WMA", 44100, 2, { "-c:a", "wmav2", "-b:a", "128k" }, 1e-4f },
        { "wma_mono48.wma", "WMA", 48000, 1, { "-c:a", "wmav2", "-b:a", "64k" }, 1e-4f },
        { "aac_id3_mono44.aac",
          "AAC",
          44100,
          1,
          { "-c:a", "aac", "-f", "adts", "-write_id3v2", "1", "-metadata", "title=Tone" },
          1e-4f },
    };
    return list;
}

/** The kind's fixture: `seconds` of tones, with `extra` output options (e.g. the MP4 index up front). */
juce::File encoded (const Kind& k, double seconds = 1.7, std::initializer_list<const char*> extra = {},
                    const juce::String& prefix = {})
{
    // Different tones per channel, so a swapped or duplicated channel shows.
    const auto source = juce::String ("aevalsrc=0.6*sin(440*2*PI*t)") + (k.channels == 2 ? "|0.4*sin(1250*2*PI*t)" : "")
        + ":s=" + juce::String (k.rate) + ":d=" + juce::String (seconds);
    juce::StringArray cmd { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source };
    for (auto* o : k.encode)
        cmd.add (o);
    for (auto* o : extra)
        cmd.add (o);
    cmd.add ("{out}");
    return fixture (juce::String ("ffmpeg/") + prefix + k.name, cmd);
}

/** Six seconds of the kind. FFmpeg's AAC encoder is told not to use noise substitution: its decoder draws that
    noise from a generator whose state a seek cannot restore, so those bands never match a straight decode. */
juce::File longEncoded (const Kind& k)
{
    if (juce::String (k.codec) == "AAC")
        return encoded (k, 6.0, { "-aac_pns", "0" }, "long_nopns_");
    return encoded (k, 6.0, {}, "long_");
}

/** The index (moov) ahead of the audio, as streaming tools write it. */
juce::File fastStart (const Kind& k)
{
    return encoded (k, 6.0, { "-movflags", "+faststart" }, "fast_");
}

/** A file stream that counts moves of its position and can refuse going back (except to the start), as a
    stream without random access would. */
class WatchedStream final : public juce::InputStream
{
public:
    explicit WatchedStream (const juce::File& file) : data (test::readBytes (file)) {}

    juce::int64 getTotalLength() override { return (juce::int64) data.getSize(); }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }
    int read (void* dest, int n) override
    {
        const auto got = (int) std::min<juce::int64> (n, getTotalLength() - position);
        if (got <= 0)
            return 0;
        std::memcpy (dest, static_cast<const char*> (data.getData()) + position, (size_t) got);
        position += got;
        return got;
    }
    bool setPosition (juce::int64 p) override
    {
        if (p == position)
            return true;
        if (refuseBackward && p < position && p != 0)
            return false;
        ++jumps;
        position = juce::jlimit<juce::int64> (0, getTotalLength(), p);
        return true;
    }

    int jumps = 0;
    bool refuseBackward = false;

private:
    juce::MemoryBlock data;
    juce::int64 position = 0;
};

std::vector<float> reference (const juce::File& file)
{
    const auto raw = fixture (
        "ffmpeg/" + file.getFileName() + ".f32",
        juce::StringArray { "ffmpeg", "-v", "error", "-y", "-i", file.getFullPathName(), "-f", "f32le", "{out}" });
    const auto bytes = test::readBytes (raw);
    std::vector<float> out (bytes.getSize() / 4);
    std::memcpy (out.data(), bytes.getData(), out.size() * 4);
    return out;
}

/** The stream's duration in samples as the container states it (its time base is the sample rate for MP4). */
juce::int64 statedDuration (const juce::File& file)
{
    juce::String out;
    test::runTool ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=duration_ts", "-of",
                     "csv=p=0", file.getFullPathName() },
                   &out);
    return out.trim().getLargeIntValue();
}

core::OpenedReader openWithPlayerFormats (const juce::File& file)
{
    juce::AudioFormatManager manager;
    core::registerPlayerFormats (manager);
    platform::addMediaFoundationFormat (manager);
    return core::openReader (manager, file);
}

std::vector<float> readInterleaved (juce::AudioFormatReader& r, int64_t start, int count, bool* ok = nullptr)
{
    juce::AudioBuffer<float> buffer ((int) r.numChannels, count);
    const bool result = r.read (reinterpret_cast<int* const*> (buffer.getArrayOfWritePointers()), (int) r.numChannels,
                                start, count, false);
    if (ok != nullptr)
        *ok = result;
    std::vector<float> out ((size_t) count * r.numChannels);
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < (int) r.numChannels; ++c)
            out[(size_t) i * r.numChannels + (size_t) c] = buffer.getSample (c, i);
    return out;
}

float maxDifference (const std::vector<float>& a, const float* b, size_t n)
{
    float worst = 0.0f;
    for (size_t i = 0; i < n; ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}
} // namespace

TEST (FfmpegFormat, EveryKindOpensWithItsCodecLengthAndSamples)
{
    for (const auto& k : kinds())
    {
        SCOPED_TRACE (k.name);
        const auto file = encoded (k);
        auto opened = openWithPlayerFormats (file);
        ASSERT_NE (opened.reader, nullptr);
        auto& r = *opened.reader;
        EXPECT_EQ (opened.formatName, "Media Foundation");
        EXPECT_EQ (opened.codec, core::codecMediaFoundation);
        EXPECT_EQ (r.metadataValues["codec"], k.codec);
        EXPECT_GT (r.metadataValues["bitrate"].getIntValue(), 0);
        EXPECT_EQ ((int) r.sampleRate, k.rate);
        EXPECT_EQ ((int) r.numChannels, k.channels);
        EXPECT_TRUE (r.usesFloatingPointData);

        // MP4 states its length in the edit list (no priming, no padding); elsewhere the decoder's count is it.
        const auto expected = reference (file);
        auto wanted = (juce::int64) (expected.size() / (size_t) k.channels);
        if (file.hasFileExtension ("m4a;m4b"))
            wanted = statedDuration (file);
        ASSERT_EQ (r.lengthInSamples, wanted);

        // The reader keeps the priming; playback skips the probe's delay and takes its length, and that span
        // must be exactly the decoded audio, or gapless tracks join with a gap or a repeat.
        const auto gapless = core::readGaplessInfo (file, core::codecMediaFoundation, r.sampleRate);
        const auto delay = std::max<juce::int64> (0, gapless.delay);
        const auto span = gapless.length >= 0 ? gapless.length : r.lengthInSamples - delay;
        ASSERT_EQ (span, wanted);
        bool ok = false;
        const auto all = readInterleaved (r, delay, (int) span, &ok);
        EXPECT_TRUE (ok);
        ASSERT_LE (all.size(), expected.size());
        const float diff = maxDifference (all, expected.data(), all.size());
        if (k.tolerance == 0.0f)
            EXPECT_EQ (diff, 0.0f);
        else
            EXPECT_LE (diff, k.tolerance);
    }
}

TEST (FfmpegFormat, SeeksLandOnTheExactSample)
{
    // Six seconds, so a jump forward goes further than decoding on would; every range is compared with the
    // same range of one straight read. The tolerance of WMA is far below what a one-sample shift of the
    // tones would give.
    for (const auto& k : kinds())
    {
        SCOPED_TRACE (k.name);
        const auto file = longEncoded (k);
        std::unique_ptr<juce::AudioFormatReader> whole (
            platform::MediaFoundationAudioFormat().createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (whole, nullptr);
        const auto length = whole->lengthInSamples;
        ASSERT_GT (length, 5 * k.rate);
        const auto sequential = readInterleaved (*whole, 0, (int) length);

        std::unique_ptr<juce::AudioFormatReader> r (
            platform::MediaFoundationAudioFormat().createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (r, nullptr);
        const int64_t points[] = {
            3 * (int64_t) k.rate, // forward, well past decoding on
            30000, // backward
            4 * (int64_t) k.rate + 7, // forward again
            1, // back to the start
            9000, // just past the lead-in
            length - 100, // the last frames
        };
        for (auto n : points)
        {
            SCOPED_TRACE (n);
            const int count = (int) std::min<int64_t> (4096, length - n);
            bool ok = false;
            const auto got = readInterleaved (*r, n, count, &ok);
            EXPECT_TRUE (ok);
            const float diff = maxDifference (got, sequential.data() + (size_t) n * r->numChannels, got.size());
            EXPECT_LE (diff, juce::String (k.codec) == "WMA" ? k.tolerance : 0.0f);
        }
    }
}

TEST (FfmpegFormat, SequentialReadsNeverMoveTheStream)
{
    for (const auto& k : kinds())
    {
        SCOPED_TRACE (k.name);
        auto* stream = new WatchedStream (longEncoded (k));
        std::unique_ptr<juce::AudioFormatReader> r (
            platform::MediaFoundationAudioFormat().createReaderFor (stream, true));
        ASSERT_NE (r, nullptr);
        stream->jumps = 0;
        bool allOk = true;
        for (juce::int64 at = 0; at < r->lengthInSamples / 2; at += 4096)
        {
            bool ok = false;
            readInterleaved (*r, at, 4096, &ok);
            allOk = allOk && ok;
        }
        // A gap of a second is decoded through rather than sought.
        bool ok = false;
        readInterleaved (*r, r->lengthInSamples / 2 + k.rate, 4096, &ok);
        EXPECT_TRUE (allOk && ok);
        EXPECT_EQ (stream->jumps, 0);
    }
}

TEST (FfmpegFormat, SeeksFallBackToDecodingFromTheStartWhenTheStreamCannotGoBack)
{
    // ALAC and WMA are large enough that a step back leaves FFmpeg's read buffer; the MP4 has its index first,
    // so a stream that only goes forward (and back to the start) can open it.
    for (int index : { 3, 5 })
    {
        const auto& k = kinds()[(size_t) index];
        SCOPED_TRACE (k.name);
        const auto file = index == 3 ? fastStart (k) : longEncoded (k);
        std::unique_ptr<juce::AudioFormatReader> whole (
            platform::MediaFoundationAudioFormat().createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (whole, nullptr);
        const auto sequential = readInterleaved (*whole, 0, (int) whole->lengthInSamples);

        auto* stream = new WatchedStream (file);
        std::unique_ptr<juce::AudioFormatReader> r (
            platform::MediaFoundationAudioFormat().createReaderFor (stream, true));
        ASSERT_NE (r, nullptr);
        stream->refuseBackward = true;
        readInterleaved (*r, 5 * (int64_t) k.rate, 4096);
        const int64_t n = 2 * (int64_t) k.rate + 11;
        bool ok = false;
        const auto got = readInterleaved (*r, n, 4096, &ok);
        EXPECT_TRUE (ok);
        EXPECT_LE (maxDifference (got, sequential.data() + (size_t) n * r->numChannels, got.size()), k.tolerance);
    }
}

TEST (FfmpegFormat, ReadsFromMemoryStreams)
{
    const auto& k = kinds()[3];
    const auto file = encoded (k);
    const auto bytes = test::readBytes (file);
    std::unique_ptr<juce::AudioFormatReader> r (
        platform::MediaFoundationAudioFormat().createReaderFor (new juce::MemoryInputStream (bytes, true), true));
    ASSERT_NE (r, nullptr);
    const auto expected = reference (file);
    ASSERT_EQ (r->lengthInSamples, (juce::int64) (expected.size() / 2));
    const auto got = readInterleaved (*r, 1000, 2000);
    EXPECT_EQ (maxDifference (got, expected.data() + 2000, got.size()), 0.0f);
}

TEST (FfmpegFormat, ReadsPastTheEndGiveSilence)
{
    std::unique_ptr<juce::AudioFormatReader> r (platform::MediaFoundationAudioFormat().createReaderFor (
        new juce::FileInputStream (encoded (kinds()[0])), true));
    ASSERT_NE (r, nullptr);
    bool ok = false;
    const auto got = readInterleaved (*r, r->lengthInSamples + 3 * (juce::int64) r->sampleRate, 512, &ok);
    EXPECT_TRUE (ok);
    EXPECT_EQ (maxDifference (got, std::vector<float> (got.size()).data(), got.size()), 0.0f);
}

TEST (FfmpegFormat, DamagedInputIsRefusedOrReadAsFarAsItGoes)
{
    const auto folder = test::makeTempFolder();

    std::mt19937 random (7);
    std::vector<uint8_t> noise (20000);
    for (auto& b : noise)
        b = (uint8_t) random();
    const auto noiseFile = folder.getChildFile ("noise.m4a");
    ASSERT_TRUE (test::writeBytes (noiseFile, noise));
    EXPECT_EQ (openWithPlayerFormats (noiseFile).reader, nullptr);

    // Noise behind a real MP4 header: recognised, then refused by the demuxer.
    std::vector<uint8_t> fake (noise);
    const uint8_t head[] = { 0, 0, 0, 16, 'm', 'o', 'o', 'v', 0, 0, 0, 0, 0, 0, 0, 0 };
    std::memcpy (fake.data(), head, sizeof (head));
    std::unique_ptr<juce::AudioFormatReader> none (platform::MediaFoundationAudioFormat().createReaderFor (
        new juce::MemoryInputStream (fake.data(), fake.size(), false), true));
    EXPECT_EQ (none, nullptr);

    // ADTS and ASF carry their index up front or per frame, so a cut file still plays what it holds.
    for (int index : { 2, 5 })
    {
        const auto& k = kinds()[(size_t) index];
        SCOPED_TRACE (k.name);
        const auto whole = test::readBytes (encoded (k));
        const auto cut = folder.getChildFile (juce::String ("cut_") + k.name);
        ASSERT_TRUE (test::writeBytes (cut, whole.getData(), whole.getSize() / 2));
        auto opened = openWithPlayerFormats (cut);
        ASSERT_NE (opened.reader, nullptr);
        EXPECT_GT (opened.reader->lengthInSamples, k.rate / 2);
        EXPECT_LT (opened.reader->lengthInSamples, (juce::int64) (k.rate * 1.7));
        bool ok = false;
        readInterleaved (*opened.reader, 0, (int) opened.reader->lengthInSamples, &ok);
        EXPECT_TRUE (ok);
    }
}

TEST (FfmpegFormat, HostileHeadersAreRefusedOrOpenedAtOnce)
{
    // the whole player list, so MP4 and ASF headers reach the demuxer; the bound is only a hang guard
    const auto folder = test::makeTempFolder();
    for (const auto& c : test::hostileHeaders())
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (c.name);
        ASSERT_TRUE (test::writeBytes (file, c.bytes));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto opened = openWithPlayerFormats (file);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);
        if (opened.reader != nullptr)
            readInterleaved (*opened.reader, 0, 4096);
    }
}

/** Offset and size of the first top-level MP4 box of this type (32-bit sizes, as FFmpeg writes small files). */
std::pair<size_t, size_t> findBox (const juce::MemoryBlock& bytes, const char* type)
{
    const auto* b = static_cast<const uint8_t*> (bytes.getData());
    for (size_t at = 0; at + 8 <= bytes.getSize();)
    {
        const size_t size = ((size_t) b[at] << 24) | ((size_t) b[at + 1] << 16) | ((size_t) b[at + 2] << 8) | b[at + 3];
        if (std::memcmp (b + at + 4, type, 4) == 0)
            return { at, size };
        if (size < 8)
            break;
        at += size;
    }
    return { 0, 0 };
}

TEST (FfmpegFormat, CutMp4FilesPlayWhatTheyHoldOrAreRefused)
{
    const auto folder = test::makeTempFolder();
    for (int index : { 0, 3 })
    {
        const auto& k = kinds()[(size_t) index];
        SCOPED_TRACE (k.name);

        // Index first, audio cut in half: the packets that are there play, and the length ends with them.
        const auto whole = fastStart (k);
        const auto bytes = test::readBytes (whole);
        const auto mdat = findBox (bytes, "mdat");
        ASSERT_GT (mdat.second, 0u);
        const auto cut = folder.getChildFile (juce::String ("half_") + k.name);
        ASSERT_TRUE (test::writeBytes (cut, bytes.getData(), mdat.first + mdat.second / 2));
        auto opened = openWithPlayerFormats (cut);
        ASSERT_NE (opened.reader, nullptr);
        auto& r = *opened.reader;
        EXPECT_GT (r.lengthInSamples, 2 * k.rate);
        EXPECT_LT (r.lengthInSamples, 4 * k.rate);
        const auto delay =
            std::max<juce::int64> (0, core::readGaplessInfo (cut, core::codecMediaFoundation, r.sampleRate).delay);
        const auto expected = reference (whole);
        bool ok = false;
        const auto got = readInterleaved (r, delay, (int) r.lengthInSamples, &ok);
        EXPECT_TRUE (ok);
        const float diff = maxDifference (got, expected.data(), got.size());
        EXPECT_LE (diff, k.tolerance);
        const auto after = readInterleaved (r, delay + r.lengthInSamples, 4096, &ok);
        EXPECT_TRUE (ok);
        EXPECT_EQ (maxDifference (after, std::vector<float> (after.size()).data(), after.size()), 0.0f);

        // Index at the end (FFmpeg's default): a file cut before it, or inside its audio, has no index at all.
        const auto tailIndexed = test::readBytes (longEncoded (k));
        const auto moov = findBox (tailIndexed, "moov");
        const auto audio = findBox (tailIndexed, "mdat");
        ASSERT_GT (moov.first, audio.first);
        for (auto length : { moov.first, audio.first + audio.second / 2 })
        {
            const auto noIndex =
                folder.getChildFile (juce::String ("noindex_") + juce::String ((juce::int64) length) + k.name);
            ASSERT_TRUE (test::writeBytes (noIndex, tailIndexed.getData(), length));
            EXPECT_EQ (openWithPlayerFormats (noIndex).reader, nullptr);
        }
    }
}

TEST (FfmpegFormat, RecognisesContainersByTheirFirstBytes)
{
    auto bytesWith = [] (std::initializer_list<uint8_t> head) {
        std::vector<uint8_t> b (64, 0);
        std::copy (head.begin(), head.end(), b.begin());
        return b;
    };
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool expected;
    } cases[] = {
        { "ADTS sync", bytesWith ({ 0xFF, 0xF1 }), true },
        { "MP3 frame", bytesWith ({ 0xFF, 0xFB }), false },
        { "moov box", bytesWith ({ 0, 0, 0, 64, 'm', 'o', 'o', 'v' }), true },
        { "ftyp without moov", bytesWith ({ 0, 0, 0, 32, 'f', 't', 'y', 'p' }), false },
        { "box past the end", bytesWith ({ 0, 0, 1, 0, 'm', 'o', 'o', 'v' }), false },
        { "too short", std::vector<uint8_t> { 0xFF, 0xF1 }, false },
        { "ASF header",
          bytesWith (
              { 0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C, 30 }),
          true },
    };
    for (auto& c : cases)
    {
        juce::MemoryInputStream in (c.bytes.data(), c.bytes.size(), false);
        EXPECT_EQ (platform::looksLikeMediaFoundationFile (in), c.expected) << c.what;
    }
}

namespace
{
/** `frames` of a chirp on the left and seeded noise on the right, so that any shift of the audio shows. */
juce::File lengthSource (int rate, int frames, int bits)
{
    const auto expression = juce::String ("aevalsrc=0.4*sin(2*PI*(150*t+500*t*t))|0.3*(random(0)-0.5):s=")
        + juce::String (rate) + ",atrim=end_sample=" + juce::String (frames);
    return fixture ("ffmpeg/length_src_" + juce::String (rate) + "_" + juce::String (bits) + ".wav",
                    juce::StringArray { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", expression, "-c:a",
                                        bits == 24 ? "pcm_s24le" : "pcm_s16le", "{out}" });
}

/** The lag (within +-range) at which `got` best matches `want` on one channel of interleaved stereo. */
int bestLag (const std::vector<float>& got, const std::vector<float>& want, int channel, int range)
{
    const auto frames = (int64_t) std::min (got.size(), want.size()) / 2;
    double best = -1.0e30;
    int lag = 0;
    for (int l = -range; l <= range; ++l)
    {
        double sum = 0.0;
        for (int64_t f = range; f < frames - range; ++f)
            sum += (double) got[(size_t) (f + l) * 2 + (size_t) channel] * want[(size_t) f * 2 + (size_t) channel];
        if (sum > best)
        {
            best = sum;
            lag = l;
        }
    }
    return lag;
}
} // namespace

TEST (FfmpegFormat, Mp4LengthsAreExactToTheSample)
{
    // FFmpeg's muxer states the edit in whole milliseconds (or a 600 time scale) while the sample table holds the
    // exact count; the opened span must be the source's frames, not the edit rounded, at every rate.
    struct Case
    {
        const char* name;
        int rate;
        int bits;
        std::vector<const char*> options;
        bool exact;
    };
    const Case cases[] = {
        { "aac22.m4a", 22050, 16, { "-c:a", "aac", "-b:a", "96k" }, false },
        { "aac44.m4a", 44100, 16, { "-c:a", "aac", "-b:a", "160k" }, false },
        { "aac48.m4a", 48000, 16, { "-c:a", "aac", "-b:a", "160k" }, false },
        { "aac96.m4a", 96000, 16, { "-c:a", "aac", "-b:a", "192k" }, false },
        { "aac22_fast.m4a", 22050, 16, { "-c:a", "aac", "-b:a", "96k", "-movflags", "+faststart" }, false },
        { "aac44_fast.m4a", 44100, 16, { "-c:a", "aac", "-b:a", "160k", "-movflags", "+faststart" }, false },
        { "aac48_fast.m4a", 48000, 16, { "-c:a", "aac", "-b:a", "160k", "-movflags", "+faststart" }, false },
        { "aac96_fast.m4a", 96000, 16, { "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart" }, false },
        { "aac44_ts600.m4a", 44100, 16, { "-c:a", "aac", "-b:a", "160k", "-movie_timescale", "600" }, false },
        { "alac16_44.m4a", 44100, 16, { "-c:a", "alac", "-sample_fmt", "s16p" }, true },
        { "alac24_96.m4a", 96000, 24, { "-c:a", "alac", "-sample_fmt", "s32p" }, true },
        // an empty edit of half a second in front of the audio
        { "alac16_48_empty.m4a", 48000, 16, { "-c:a", "alac", "-sample_fmt", "s16p" }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // three seconds and a bit: neither a whole number of milliseconds nor of AAC frames
        const int frames = 3 * c.rate + 1442;
        const auto source = lengthSource (c.rate, frames, c.bits);
        juce::StringArray cmd { "ffmpeg", "-v", "error", "-y" };
        const bool emptyEdit = juce::String (c.name).contains ("empty");
        if (emptyEdit)
            cmd.addArray (juce::StringArray { "-itsoffset", "0.5" });
        cmd.addArray (juce::StringArray { "-i", source.getFullPathName() });
        for (auto* o : c.options)
            cmd.add (o);
        cmd.add ("{out}");
        const auto file = fixture (juce::String ("ffmpeg/length_") + c.name, cmd);

        auto opened = openWithPlayerFormats (file);
        ASSERT_NE (opened.reader, nullptr);
        auto& r = *opened.reader;
        const auto gapless = core::readGaplessInfo (file, core::codecMediaFoundation, r.sampleRate);
        EXPECT_EQ (gapless.source, core::GaplessInfo::mp4EditList);
        EXPECT_EQ (gapless.length, frames);
        EXPECT_EQ (r.lengthInSamples, frames);

        const auto want = reference (source);
        ASSERT_EQ (want.size(), (size_t) frames * 2);
        bool ok = false;
        const auto got = readInterleaved (r, std::max<juce::int64> (0, gapless.delay), frames, &ok);
        EXPECT_TRUE (ok);
        if (c.exact)
        {
            EXPECT_EQ (maxDifference (got, want.data(), want.size()), 0.0f);
        }
        else
        {
            EXPECT_EQ (bestLag (got, want, 0, 48), 0);
            EXPECT_EQ (bestLag (got, want, 1, 48), 0);
        }
    }
}

TEST (FfmpegFormat, ReadsIntoAUsedBufferOverwriteEverySample)
{
    // A read writes each asked sample once, the ones past the end as silence, whatever the buffer held before.
    std::unique_ptr<juce::AudioFormatReader> r (platform::MediaFoundationAudioFormat().createReaderFor (
        new juce::FileInputStream (encoded (kinds()[3])), true));
    ASSERT_NE (r, nullptr);
    const auto length = r->lengthInSamples;
    const auto straight = readInterleaved (*r, 0, (int) length);
    const auto channels = (int) r->numChannels;
    const struct
    {
        juce::int64 start;
        int count;
    } reads[] = { { 0, 4096 }, { length - 1000, 3000 }, { length + 10, 700 }, { 5000, 1 }, { 20000, 9000 } };
    for (const auto& read : reads)
    {
        juce::AudioBuffer<float> buffer (channels, read.count);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 7.0f, read.count);
        ASSERT_TRUE (r->read (reinterpret_cast<int* const*> (buffer.getArrayOfWritePointers()), channels, read.start,
                              read.count, false));
        for (int i = 0; i < read.count; ++i)
            for (int c = 0; c < channels; ++c)
            {
                const auto at = read.start + i;
                const float want = at < length ? straight[(size_t) (at * channels + c)] : 0.0f;
                ASSERT_EQ (buffer.getSample (c, i), want) << "read at " << read.start << ", sample " << i;
            }
    }
}

TEST (FfmpegFormat, Mp4LayoutsReadTheSamplesOfTheirFirstAudioTrack)
{
    // The reader takes whole MP4 files from their sample table and leaves fragmented ones to the demuxer; every
    // layout must give the same samples and seeks, and a second track interleaved with the first stays out.
    struct Layout
    {
        const char* name;
        std::vector<const char*> options;
        bool secondTrack;
        bool aac;
    };
    // FFmpeg writes no edit list into a fragmented file, so there its AAC priming is audio; ALAC has none
    const Layout layouts[] = {
        { "plain", {}, false, true },
        { "fragmented", { "-movflags", "frag_keyframe+empty_moov", "-frag_duration", "500000" }, false, false },
        { "two_tracks", {}, true, true },
        { "two_tracks_fast", { "-movflags", "+faststart" }, true, true },
    };
    const std::pair<const char*, std::vector<const char*>> codecs[] = {
        { "aac", { "-c:a", "aac", "-b:a", "128k", "-aac_pns", "0" } },
        { "alac", { "-c:a", "alac", "-sample_fmt", "s16p" } },
    };
    for (const auto& [codec, encode] : codecs)
        for (const auto& l : layouts)
        {
            if (! l.aac && juce::String (codec) == "aac")
                continue;
            const auto name = juce::String ("layout_") + codec + "_" + l.name + ".m4a";
            SCOPED_TRACE (name);
            juce::StringArray cmd { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "aevalsrc=0.6*sin(440*2*PI*t)|0.4*sin(1250*2*PI*t):s=44100:d=4.3" };
            if (l.secondTrack)
                cmd.addArray (juce::StringArray { "-f", "lavfi", "-i", "aevalsrc=0.3*sin(3000*2*PI*t):s=44100:d=4.3",
                                                  "-map", "0:a", "-map", "1:a" });
            for (auto* o : encode)
                cmd.add (o);
            for (auto* o : l.options)
                cmd.add (o);
            cmd.add ("{out}");
            const auto file = fixture ("ffmpeg/" + name, cmd);

            auto opened = openWithPlayerFormats (file);
            ASSERT_NE (opened.reader, nullptr);
            auto& r = *opened.reader;
            ASSERT_EQ ((int) r.numChannels, 2);
            const auto gapless = core::readGaplessInfo (file, core::codecMediaFoundation, r.sampleRate);
            const auto delay = std::max<juce::int64> (0, gapless.delay);
            const auto span = gapless.length >= 0 ? gapless.length : r.lengthInSamples - delay;
            // FFmpeg's own decode keeps the padding after the edit, so only the edit's span is compared
            EXPECT_EQ (span, 189630);
            const auto want = reference (file);
            ASSERT_LE ((size_t) span * 2, want.size());
            const float tolerance = juce::String (codec) == "alac" ? 0.0f : 1e-4f;
            bool ok = false;
            const auto all = readInterleaved (r, delay, (int) span, &ok);
            EXPECT_TRUE (ok);
            EXPECT_LE (maxDifference (all, want.data(), all.size()), tolerance);
            for (const int64_t at : { (int64_t) 3 * 44100 + 5, (int64_t) 20000, (int64_t) 1 })
            {
                SCOPED_TRACE (at);
                const auto got = readInterleaved (r, delay + at, 2048, &ok);
                EXPECT_TRUE (ok);
                EXPECT_LE (maxDifference (got, want.data() + (size_t) at * 2, got.size()), tolerance);
            }
        }
}
