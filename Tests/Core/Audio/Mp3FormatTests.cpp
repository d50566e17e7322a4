/*
 * Encodes generated stereo sound with lame and FFmpeg, then checks the MP3 reader against FFmpeg's
 * decode, against the source and against itself. Most helpers lead up to interleaved float
 * vectors, so that straight reads, seeks and reference output can be compared sample by sample.
 * The list of encodings is shared by the tests, some of which pick entries by position. Later
 * tests damage the bytes, read past the end, or serve them through a stream marked as remote to
 * see how far reading went.
 */
#include "OpenerFixtures.h"

#include "Source/Core/Audio/GaplessProbe.h"
#include "Source/Core/Audio/Mp3AudioFormat.h"
#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Audio/RemoteStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace tavelin;
using namespace tavelin::test;

namespace
{
/** Six seconds of stereo whose channels differ (so joint-stereo encoders switch between mid/side and plain). */
juce::File stereoSource (int rate)
{
    // The rate is part of the file name, so the sources for different rates do not overwrite each
    // other. SoX gives the first channel pink noise and the second a sine sweep.
    return fixture ("mp3/src" + juce::String (rate) + ".wav",
                    juce::StringArray { "sox", "-n", "-r", juce::String (rate), "-c", "2", "-b", "16", "{out}", "synth",
                                        "6", "pinknoise", "sine", "200-6000", "vol", "0.4" });
}

// One way to encode the source. The rate is that of the WAV going in; an "-ar" option can give the
// MP3 another one. The last field says whether gapless data from a LAME header is expected.
struct Mp3Case
{
    const char* name;
    int sourceRate;
    bool lameCli; // made by the lame program, else by FFmpeg's libmp3lame
    std::vector<const char*> options;
    bool lameHeader;
};

const std::vector<Mp3Case>& mp3Cases()
{
    // The list is static, so references to its entries stay valid. Keep the order: tests use
    // entries 0, 3 and 6 for encodings that keep the source rate, entry 0 as a stereo file at 192
    // kbit/s, and the last as the one without a header.
    static const std::vector<Mp3Case> list {
        { "lame_cbr192.mp3", 44100, true, { "-b", "192" }, true },
        { "lame_v2.mp3", 44100, true, { "-V", "2" }, true },
        { "lame_v9.mp3", 44100, true, { "-V", "9" }, true },
        { "ff_cbr192_js48.mp3", 48000, false, { "-b:a", "192k", "-joint_stereo", "1" }, true },
        { "ff_22k.mp3", 44100, false, { "-ar", "22050", "-b:a", "64k" }, true },
        { "ff_mpeg2_32k.mp3", 44100, false, { "-ar", "24000", "-b:a", "32k" }, true },
        { "ff_mono.mp3", 44100, false, { "-ac", "1", "-b:a", "96k" }, true },
        { "ff_noxing.mp3", 48000, false, { "-b:a", "160k", "-write_xing", "0" }, false },
    };
    return list;
}

juce::File encodedMp3 (const Mp3Case& c)
{
    const auto source = stereoSource (c.sourceRate).getFullPathName();
    juce::StringArray cmd;
    if (c.lameCli)
    {
        cmd = { "lame", "--quiet" };
        for (auto* o : c.options)
            cmd.add (o);
        cmd.addArray (juce::StringArray { source, "{out}" });
    }
    else
    {
        // FFmpeg applies options to the next file named, so the encoder settings stand between the
        // input and the output.
        cmd = { "ffmpeg", "-v", "error", "-y", "-i", source, "-c:a", "libmp3lame" };
        for (auto* o : c.options)
            cmd.add (o);
        cmd.add ("{out}");
    }
    return fixture (juce::String ("mp3/") + c.name, cmd);
}

/** FFmpeg's own decode of a file as interleaved float (it trims what a LAME header says), through its default
    decoder or the one named. */
std::vector<float> ffmpegDecode (const juce::File& file, const char* decoder = nullptr)
{
    juce::StringArray cmd { "ffmpeg", "-v", "error", "-y" };
    // Placed before "-i", the codec option chooses the decoder for the input; after it, it would
    // choose an encoder.
    if (decoder != nullptr)
        cmd.addArray (juce::StringArray { "-c:a", decoder });
    cmd.addArray (juce::StringArray { "-i", file.getFullPathName(), "-f", "f32le", "{out}" });
    // The decoder's name is part of the output name, so two decodes of one file stay apart.
    const auto raw = fixture ("mp3/" + file.getFileName() + (decoder != nullptr ? decoder : "") + ".f32", cmd);
    const auto bytes = readBytes (raw);
    // Four bytes make one float. The copy below takes them as they are, so it relies on a
    // little-endian machine.
    std::vector<float> out (bytes.getSize() / 4);
    std::memcpy (out.data(), bytes.getData(), out.size() * 4);
    return out;
}

std::vector<float> interleaved (juce::AudioFormatReader& r, int64_t start, int64_t count, bool* ok = nullptr)
{
    juce::AudioBuffer<float> buffer ((int) r.numChannels, (int) count);
    // This form of read takes int pointers and moves the bits without converting them. The cast
    // therefore holds only for readers that deliver floating-point data.
    const bool result = r.read (reinterpret_cast<int* const*> (buffer.getArrayOfWritePointers()), (int) r.numChannels,
                                start, (int) count, false);
    if (ok != nullptr)
        *ok = result;
    std::vector<float> out ((size_t) count * r.numChannels);
    for (int i = 0; i < (int) count; ++i)
        for (int c = 0; c < (int) r.numChannels; ++c)
            out[(size_t) i * r.numChannels + (size_t) c] = buffer.getSample (c, i);
    return out;
}

/** The worst signal-to-error ratio in dB over windows of 1,152 frames; windows of near silence count by their
    error alone (it must stay below -120 dBFS). */
double worstWindowSnr (const std::vector<float>& got, const std::vector<float>& want, int channels)
{
    // The vectors are interleaved, so a window of 1,152 stereo frames has 2,304 values.
    const size_t window = (size_t) 1152 * (size_t) channels;
    // Only the common part is compared, and two empty vectors score the perfect 1000. Callers have
    // to check the lengths themselves.
    const size_t n = std::min (got.size(), want.size());
    double worst = 1000.0;
    for (size_t at = 0; at < n; at += window)
    {
        double sig = 0.0, err = 0.0;
        const size_t end = std::min (n, at + window);
        for (size_t i = at; i < end; ++i)
        {
            sig += (double) want[i] * want[i];
            err += (double) (got[i] - want[i]) * (got[i] - want[i]);
        }
        // A window without any error would divide by zero below, and it cannot be the worst one.
        if (err == 0.0)
            continue;
        const auto count = (double) (end - at);
        // Below a mean power of 1e-8 (-80 dBFS) the ratio says little, so the error alone is
        // scored. An error power of 1e-12, or -120 dBFS, gives -120 + 120 + 100 = 100, which lines
        // up with the limit of 100 that the tests use.
        const double snr =
            sig / count < 1.0e-8 ? -120.0 - 10.0 * std::log10 (err / count) + 100.0 : 10.0 * std::log10 (sig / err);
        worst = std::min (worst, snr);
    }
    return worst;
}
} // namespace

TEST (Mp3Format, AgreesWithTheReferenceDecoderFrameByFrame)
{
    juce::AudioFormatManager formats;
    core::registerPlayerFormats (formats);
    for (const auto& c : mp3Cases())
    {
        SCOPED_TRACE (c.name);
        const auto file = encodedMp3 (c);
        auto opened = core::openReader (formats, file);
        ASSERT_NE (opened.reader, nullptr);
        EXPECT_EQ (opened.formatName, "MP3 file");
        EXPECT_EQ (opened.codec, core::codecMp3);
        auto& r = *opened.reader;

        const auto info = core::readGaplessInfo (file, opened.codec, r.sampleRate);
        EXPECT_EQ (info.source, c.lameHeader ? core::GaplessInfo::lameHeader : core::GaplessInfo::none);
        const auto want = ffmpegDecode (file);
        const int channels = (int) r.numChannels;
        const auto wantFrames = (int64_t) (want.size() / (size_t) channels);
        // the played span is what the reference decoder gives, to the sample
        const int64_t start = std::max<int64_t> (0, info.delay);
        // A length of -1 means everything after the start. A stated length is cut to what the
        // reader has left, so padding beyond its end is not counted.
        const int64_t length =
            info.length >= 0 ? std::min<int64_t> (info.length, r.lengthInSamples - start) : r.lengthInSamples - start;
        EXPECT_EQ (length, wantFrames);
        bool ok = false;
        // The reader's output still includes the delay, so reading begins after it, while FFmpeg's
        // output is already trimmed and begins at zero.
        const auto got = interleaved (r, start, std::min (length, wantFrames), &ok);
        EXPECT_TRUE (ok);
        EXPECT_GT (worstWindowSnr (got, want, channels), 100.0);
    }
}

TEST (Mp3Format, DecoderDelayIsMeasuredNotAssumed)
{
    // The LAME rule adds the decoder's delay to the encoder's: the source must sit exactly that far into the
    // decoded output of the reader now used.
    juce::AudioFormatManager formats;
    core::registerPlayerFormats (formats);
    for (int index : { 0, 3, 6 })
    {
        const auto& c = mp3Cases()[(size_t) index];
        SCOPED_TRACE (c.name);
        const auto file = encodedMp3 (c);
        auto opened = core::openReader (formats, file);
        ASSERT_NE (opened.reader, nullptr);
        // The lag is counted in frames, so it means something only when source and MP3 run at the
        // same rate.
        if ((int) opened.reader->sampleRate != c.sourceRate)
            continue;
        auto source = core::openReader (formats, stereoSource (c.sourceRate));
        ASSERT_NE (source.reader, nullptr);
        const auto lame = [&] {
            core::FileSource bytes (file);
            return core::readLameInfo (bytes);
        }();
        ASSERT_TRUE (lame.hasDelay);
        // The second read is 4000 frames longer, so the source still finds its match after the
        // shift and the delay.
        const auto want = readMono (*source.reader, 0, 96000);
        const auto got = readMono (*opened.reader, 0, 96000 + 4000);
        // b[i + lag] ~ a[i] with lag found around nothing, so the whole delay is measured
        std::vector<float> shifted (got.begin() + 2000, got.end());
        // Dropping 2000 frames moves the expected lag below zero, and adding them gives the delay
        // back: a delay of 1105 would show as -895 in the shifted data.
        const int lag = bestLag (want, shifted, 1999) + 2000;
        EXPECT_EQ (lag, lame.encoderDelay + core::mp3DecoderDelay);
    }
}

TEST (Mp3Format, SeeksGiveTheSamplesOfAStraightRead)
{
    for (const auto& c : mp3Cases())
    {
        SCOPED_TRACE (c.name);
        const auto file = encodedMp3 (c);
        core::Mp3AudioFormat format;
        // With true as the second argument the stream is deleted if no reader can be made;
        // otherwise the reader owns it.
        std::unique_ptr<juce::AudioFormatReader> whole (
            format.createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (whole, nullptr);
        const auto length = whole->lengthInSamples;
        const auto rate = (int64_t) whole->sampleRate;
        // The furthest full read starts at 4 * rate + 7 and takes 4096 frames, which ends before
        // five seconds at the rates used here.
        ASSERT_GT (length, 5 * rate);
        const auto sequential = interleaved (*whole, 0, length);

        // A second reader does the seeking, so nothing it returns can come from the straight read.
        std::unique_ptr<juce::AudioFormatReader> r (format.createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (r, nullptr);
        // The order jumps forwards and backwards, with starts inside a frame and close to both
        // ends. The last point leaves only 100 frames to read.
        const int64_t points[] = { 3 * rate, 30000, 4 * rate + 7, 1, 9000, 2 * rate + 577, length - 100 };
        for (auto n : points)
        {
            SCOPED_TRACE (n);
            const auto count = std::min<int64_t> (4096, length - n);
            bool ok = false;
            const auto got = interleaved (*r, n, count, &ok);
            EXPECT_TRUE (ok);
            // The bytes must be identical, not just close. An MP3 frame depends on the ones before
            // it, so a seek that starts decoding too late would show up here.
            EXPECT_EQ (
                std::memcmp (got.data(), sequential.data() + (size_t) n * r->numChannels, got.size() * sizeof (float)),
                0);
        }
    }
}

TEST (Mp3Format, LayerTwoAndDamagedStreams)
{
    // MPEG-1 Layer II decodes through the same reader; a file cut inside a frame or with noise between frames
    // keeps every whole frame in its place.
    const auto mp2 =
        fixture ("mp3/layer2.mp2",
                 juce::StringArray { "ffmpeg", "-v", "error", "-y", "-i", stereoSource (48000).getFullPathName(),
                                     "-c:a", "mp2", "-b:a", "192k", "{out}" });
    core::Mp3AudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> r (format.createReaderFor (new juce::FileInputStream (mp2), true));
    ASSERT_NE (r, nullptr);
    EXPECT_EQ ((int) r->sampleRate, 48000);
    // Six seconds at 48,000 Hz are exactly 250 frames of 1,152, so Layer II adds no padding here.
    EXPECT_EQ (r->lengthInSamples, 288000);
    // FFmpeg's default Layer II decoder rounds to 16 bits; the reference is its floating-point one, as ours
    const auto want = ffmpegDecode (mp2, "mp2float");
    ASSERT_EQ (want.size(), (size_t) 288000 * 2);
    const auto got = interleaved (*r, 0, 288000);
    EXPECT_GT (worstWindowSnr (got, want, 2), 100.0);

    auto bytes = fileBytes (encodedMp3 (mp3Cases()[0]));
    const auto straight = [&] {
        std::unique_ptr<juce::AudioFormatReader> w (
            format.createReaderFor (new juce::FileInputStream (encodedMp3 (mp3Cases()[0])), true));
        return interleaved (*w, 0, w->lengthInSamples);
    }();
    auto cut = bytes;
    // A frame at 192 kbit/s and 44,100 Hz takes 626 or 627 bytes. Taking 300 off the end breaks
    // just the last one, hence the loss of exactly 1,152 below.
    cut.resize (bytes.size() - 300);
    // The memory stream is told not to copy, so the vector has to outlive the reader.
    std::unique_ptr<juce::AudioFormatReader> shortened (
        format.createReaderFor (new juce::MemoryInputStream (cut.data(), cut.size(), false), true));
    ASSERT_NE (shortened, nullptr);
    EXPECT_EQ (shortened->lengthInSamples, (int64_t) (straight.size() / 2) - 1152);

    // noise over a stretch in the middle: the frames after it are found again
    auto damaged = bytes;
    // Each byte is 37 above the one before, so 0xFF is followed by 0x24 and no frame sync can
    // arise within the noise.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 700; ++i)
        damaged[i] = (uint8_t) (i * 37);
    std::unique_ptr<juce::AudioFormatReader> d (
        format.createReaderFor (new juce::MemoryInputStream (damaged.data(), damaged.size(), false), true));
    ASSERT_NE (d, nullptr);
    // The 700 bytes touch two or three frames, and fewer than four may be lost.
    EXPECT_GT (d->lengthInSamples, (int64_t) (straight.size() / 2) - 4 * 1152);
    bool ok = false;
    // The samples are of no interest here; the read only has to report success across the damage.
    interleaved (*d, 0, d->lengthInSamples, &ok);
    EXPECT_TRUE (ok);

    // no frames at all
    std::vector<uint8_t> noise (5000);
    // With a step of 131, 0xFF is followed by 0x82, which lacks the three set bits of a frame
    // sync, so there is no head to find.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = (uint8_t) (i * 131 + 7);
    EXPECT_EQ (format.createReaderFor (new juce::MemoryInputStream (noise.data(), noise.size(), false), true), nullptr);
}

TEST (Mp3Format, OpenerKeepsTheIndexedLengthOfAFileWithoutGaplessData)
{
    // No LAME or Xing header, so the opener checks the length itself; noise over a stretch in the middle must not
    // cut the file at the first broken head, since the frames after it play.
    const auto& c = mp3Cases().back();
    // Guards the choice by position: a new entry at the end of the list would otherwise change
    // what is tested.
    ASSERT_FALSE (c.lameHeader);
    auto bytes = fileBytes (encodedMp3 (c));
    auto damaged = bytes;
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 700; ++i)
        damaged[i] = (uint8_t) (i * 37);
    juce::AudioFormatManager formats;
    core::registerPlayerFormats (formats);
    for (const auto* b : { &bytes, &damaged })
    {
        const auto file = writeTemp (b == &bytes ? "whole.mp3" : "damaged.mp3", *b);
        core::Mp3AudioFormat format;
        // The format's own reader gives the length that the opener has to keep.
        std::unique_ptr<juce::AudioFormatReader> direct (
            format.createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (direct, nullptr);
        const auto opened = core::openReader (formats, file);
        ASSERT_NE (opened.reader, nullptr);
        EXPECT_EQ (opened.formatName, "MP3 file");
        EXPECT_EQ (opened.reader->lengthInSamples, direct->lengthInSamples) << file.getFileName();
        // Six seconds are 288,000 frames. Frames of 480 bytes mean that 700 bytes of noise touch
        // two or three, so more than 283,392 must remain.
        EXPECT_GT (opened.reader->lengthInSamples, 6 * 48000 - 4 * 1152) << file.getFileName();
    }
}

TEST (Mp3Format, ReadsIntoAUsedBufferOverwriteEverySample)
{
    // A read writes each asked sample once, the ones past the end as silence, whatever the buffer held before.
    core::Mp3AudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> r (
        format.createReaderFor (new juce::FileInputStream (encodedMp3 (mp3Cases()[0])), true));
    ASSERT_NE (r, nullptr);
    const auto length = r->lengthInSamples;
    const auto straight = interleaved (*r, 0, length);
    const struct
    {
        juce::int64 start;
        int count;
    } reads[] = { { 0, 4096 }, { length - 1000, 3000 }, { length + 10, 700 }, { 5000, 1 }, { 100000, 9000 } };
    for (const auto& read : reads)
    {
        juce::AudioBuffer<float> buffer (2, read.count);
        // The samples lie nowhere near 7, so one that the read skipped stands out, and so does a
        // value added to the old contents.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 7.0f, read.count);
        r->read (reinterpret_cast<int* const*> (buffer.getArrayOfWritePointers()), 2, read.start, read.count, false);
        for (int i = 0; i < read.count; ++i)
            for (int c = 0; c < 2; ++c)
            {
                const auto at = read.start + i;
                // The second read, for instance, begins 1000 frames before the end and asks for
                // 3000, so its last 2000 must be zero. The third lies wholly past the end.
                const float want = at < length ? straight[(size_t) (at * 2 + c)] : 0.0f;
                ASSERT_EQ (buffer.getSample (c, i), want) << "read at " << read.start << ", sample " << i;
            }
    }
}

namespace
{
/** The bytes of a file as a stream that says it comes over the network, noting how far reads went. */
class RemoteBytes final : public juce::InputStream, public core::RemoteStream
{
public:
    explicit RemoteBytes (juce::MemoryBlock b) : bytes (std::move (b)) {}
    juce::int64 getTotalLength() override { return (juce::int64) bytes.getSize(); }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 p) override
    {
        // The position is kept within the data, so the count of bytes left in read cannot go
        // negative.
        position = juce::jlimit ((juce::int64) 0, getTotalLength(), p);
        return true;
    }
    int read (void* dest, int count) override
    {
        const auto n = (int) juce::jmin ((juce::int64) count, getTotalLength() - position);
        std::memcpy (dest, static_cast<const char*> (bytes.getData()) + position, (size_t) juce::jmax (0, n));
        position += juce::jmax (0, n);
        // Only bytes actually read move this mark; setting the position does not. A jump therefore
        // leaves no trace until something is read there.
        furthest = juce::jmax (furthest, position);
        return juce::jmax (0, n);
    }

    juce::MemoryBlock bytes;
    juce::int64 position = 0;
    juce::int64 furthest = 0;
};
} // namespace

TEST (Mp3Format, NetworkStreamsAreIndexedAsReadsNeedThem)
{
    core::Mp3AudioFormat format;
    for (const auto& c : mp3Cases())
    {
        SCOPED_TRACE (c.name);
        const auto file = encodedMp3 (c);
        std::unique_ptr<juce::AudioFormatReader> exact (
            format.createReaderFor (new juce::FileInputStream (file), true));
        // The reader takes over the stream.
        auto* remote = new RemoteBytes (readBytes (file));
        std::unique_ptr<juce::AudioFormatReader> lazy (format.createReaderFor (remote, true));
        ASSERT_NE (exact, nullptr);
        ASSERT_NE (lazy, nullptr);
        // A plain file is indexed to its end on opening, whereas the remote stream leaves frames
        // uncounted. The length of the second reader then comes from the tag frame or is an
        // estimate.
        EXPECT_TRUE (core::countsEveryFrame (*exact));
        EXPECT_FALSE (core::countsEveryFrame (*lazy));
        if (c.lameHeader)
        {
            EXPECT_EQ (lazy->lengthInSamples, exact->lengthInSamples) << "the tag frame's count";
        }
        else
        {
            // Without a tag frame the length is only estimated, and one percent either way is
            // accepted.
            EXPECT_NEAR ((double) lazy->lengthInSamples, (double) exact->lengthInSamples,
                         exact->lengthInSamples / 100.0);
        }
        // the walk stays exact: a straight read and seeks back and forth give the whole-file index's samples
        const auto rate = (int64_t) exact->sampleRate;
        // Both readers make the same jumps, and the vectors have to match exactly, also after
        // going back.
        for (const int64_t at : { (int64_t) 0, 3 * rate, rate, 4 * rate + 77 })
            EXPECT_EQ (interleaved (*lazy, at, 8192), interleaved (*exact, at, 8192)) << at;
    }

    // ten copies of a file without a tag frame: opening reads only its first frames, a far seek jumps
    const auto one = readBytes (encodedMp3 (mp3Cases().back()));
    juce::MemoryBlock ten;
    for (int i = 0; i < 10; ++i)
        ten.append (one.getData(), one.getSize());
    // The block is copied into the stream, so its size can still be asked for below. The raw
    // pointer stays usable while the reader, which owns the stream, is alive.
    auto* remote = new RemoteBytes (ten);
    std::unique_ptr<juce::AudioFormatReader> lazy (format.createReaderFor (remote, true));
    ASSERT_NE (lazy, nullptr);
    // At 160 kbit/s one copy of six seconds is about 120,000 bytes, so the limit is little more
    // than a tenth of the whole.
    EXPECT_LT (remote->furthest, (juce::int64) 150000);
    EXPECT_GT ((juce::int64) ten.getSize(), (juce::int64) 1000000);
    // One second of sound is about 20,000 bytes, so the limit of 200,000 past the middle leaves
    // ample room for reading ahead and for an inexact estimate.
    const auto middle = interleaved (*lazy, lazy->lengthInSamples / 2, 48000);
    // A peak above 0.1 shows that the jump landed on real sound and not on silence.
    EXPECT_GT (*std::max_element (middle.begin(), middle.end()), 0.1f);
    EXPECT_LT (remote->furthest, (juce::int64) ten.getSize() / 2 + 200000) << "the seek did not walk there";
}
