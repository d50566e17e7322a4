/*
 * Checks the FFmpeg-backed Opus reader from platform::createOpusReader against libopusfile. Tones
 * made with sox and encoded with opusenc are opened directly, through the Core Opus format, and
 * through the player's full format list, then compared as interleaved samples. Full reads may
 * differ by a small tolerance, while reads that should come from the same decoder must be equal.
 * Six-channel, chained and damaged streams show when the reader has to refuse and that the player
 * then gives what libopusfile gives. Whoever opens a reader must settle who owns the stream, since
 * a reader deletes its input.
 */
#include "Source/Core/Audio/OpusAudioFormat.h"
#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Platform/MediaFoundationAudioFormat.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace tavelin;
using tavelin::test::fixture;

namespace
{
// One encoded file to test with. sourceRate belongs to the WAV before encoding and not to the
// decoded audio, which is at 48 kHz for both rows.
struct OpusKind
{
    const char* name;
    int sourceRate;
    int channels;
    float tolerance; // against libopusfile's decode of the same file
};

const std::vector<OpusKind>& opusKinds()
{
    static const std::vector<OpusKind> list {
        { "opus_st48.opus", 48000, 2, 3e-3f },
        { "opus_mono44.opus", 44100, 1, 3e-3f },
    };
    return list;
}

// an odd count, so a trim that is off by a frame or a sample shows (sox counts it at 48 kHz)
constexpr int sourceFrames = 100003;

/** Tones of a different pitch per channel (a swapped or shifted channel shows), encoded by opusenc. */
juce::File encodedOpus (const OpusKind& k, int channels = 0, const juce::String& prefix = {})
{
    // With 0 the kind decides; a caller that passes another count should also pass a prefix, so
    // the file gets another name.
    channels = channels > 0 ? channels : k.channels;
    const juce::String base = juce::String ("ogg/") + prefix + k.name;
    juce::StringArray synth { "sox", "-R", "-n", "-r", juce::String (k.sourceRate), "-c", juce::String (channels),
                              "-b", "16", "{out}", "synth", juce::String (sourceFrames) + "s" };
    // The list sets the limit of 6 channels. The first two tones serve the mono and stereo kinds.
    const char* tones[] = { "440", "1250", "660", "90", "3000", "5100" };
    for (int c = 0; c < channels; ++c)
        synth.addArray ({ "sine", tones[c] });
    // Half scale leaves headroom for the encoder and is the level that the check of the file's
    // tail counts on.
    synth.addArray ({ "vol", "0.5" });
    const auto wav = fixture (base + ".wav", synth);
    // This StringArray constructor takes plain character pointers, hence toRawUTF8. The temporary
    // path string lives until the whole expression is done, so the pointer is good while the list
    // is copied.
    return fixture (base, { "opusenc", "--quiet", "--bitrate", "128", wav.getFullPathName().toRawUTF8(), "{out}" });
}

/** The frames of the source the kind was encoded from. */
juce::int64 sourceLength (const OpusKind& k)
{
    // Encoding first guarantees that the WAV beside the Opus file exists. Its header is asked
    // because sox converts the 48 kHz count to the file's rate; -1 stands for a WAV that did not
    // open.
    const auto wav = encodedOpus (k).getFullPathName() + ".wav";
    std::unique_ptr<juce::AudioFormatReader> r (juce::WavAudioFormat().createReaderFor (
        new juce::FileInputStream (juce::File (wav)), true));
    return r != nullptr ? r->lengthInSamples : -1;
}

/** The reader libopusfile gives (the Core format with no alternative decoder). */
std::unique_ptr<juce::AudioFormatReader> xiphReader (const juce::File& file)
{
    return std::unique_ptr<juce::AudioFormatReader> (
        core::OpusAudioFormat().createReaderFor (new juce::FileInputStream (file), true));
}

// The stream changes hands only when a reader comes back. Without the release both the reader and
// the unique_ptr would delete it; after a refusal the unique_ptr is still the one to do so.
std::unique_ptr<juce::AudioFormatReader> ffmpegReader (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);
    std::unique_ptr<juce::AudioFormatReader> reader (platform::createOpusReader (*stream));
    if (reader != nullptr)
        stream.release();
    return reader;
}

// Reads count frames from start into a planar buffer and weaves them into one vector. The result
// has count * numChannels samples even when the range runs past the end, which the test of the
// silence there uses. ok is optional and receives what the read returned.
std::vector<float> readInterleaved (juce::AudioFormatReader& r, int64_t start, int count, bool* ok = nullptr)
{
    juce::AudioBuffer<float> buffer ((int) r.numChannels, count);
    const bool result = r.read (&buffer, 0, count, start, true, true);
    if (ok != nullptr)
        *ok = result;
    std::vector<float> out ((size_t) count * r.numChannels);
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < (int) r.numChannels; ++c)
            out[(size_t) i * r.numChannels + (size_t) c] = buffer.getSample (c, i);
    return out;
}

// Gives the largest absolute difference over the first n samples. b is a bare pointer so that a
// caller can compare against the middle of a longer read; it must have n samples left from there.
float maxDifference (const std::vector<float>& a, const float* b, size_t n)
{
    float worst = 0.0f;
    for (size_t i = 0; i < n; ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}

// The manager is gone when this returns, so what is opened has to live without it.
core::OpenedReader openWithPlayerFormats (const juce::File& file)
{
    juce::AudioFormatManager manager;
    core::registerPlayerFormats (manager);
    platform::addMediaFoundationFormat (manager);
    return core::openReader (manager, file);
}
} // namespace

TEST (OpusFormat, LengthsTrimsAndSamplesAgreeWithLibopusfile)
{
    for (const auto& k : opusKinds())
    {
        SCOPED_TRACE (k.name);
        const auto file = encodedOpus (k);
        auto ours = ffmpegReader (file);
        auto xiph = xiphReader (file);
        ASSERT_NE (ours, nullptr);
        ASSERT_NE (xiph, nullptr);
        EXPECT_EQ (ours->getFormatName(), "Opus file");
        EXPECT_EQ (ours->numChannels, xiph->numChannels);
        EXPECT_EQ (ours->sampleRate, xiph->sampleRate);
        EXPECT_EQ (ours->bitsPerSample, xiph->bitsPerSample);
        // the pre-skip and the end granule: a 48 kHz source comes back at its own length
        EXPECT_EQ (ours->lengthInSamples, xiph->lengthInSamples);
        // Only the 48 kHz source keeps its count. The 44100 Hz WAV has about 91878 frames and
        // comes back as about 100003.
        if (k.sourceRate == 48000)
            EXPECT_EQ (ours->lengthInSamples, sourceLength (k));

        const int n = (int) ours->lengthInSamples;
        const auto a = readInterleaved (*ours, 0, n);
        const auto b = readInterleaved (*xiph, 0, n);
        EXPECT_LE (maxDifference (a, b.data(), a.size()), k.tolerance);
        // the last sample of a tone at half scale is not silence: nothing was cut from the end
        float tail = 0.0f;
        // Looks at 64 frames, more than the 55 or so of half a 440 Hz period at 48 kHz, so the
        // window holds a peak wherever the tone stops.
        for (size_t i = a.size() - 64 * ours->numChannels; i < a.size(); ++i)
            tail = std::max (tail, std::abs (a[i]));
        EXPECT_GT (tail, 0.1f);
        // past the end is silence
        const auto past = readInterleaved (*ours, n - 100, 500);
        // Of the 500 frames read, 100 are inside the file, which leaves 400 past the end to
        // compare with zero.
        const std::vector<float> zeros (400 * ours->numChannels);
        EXPECT_EQ (maxDifference (zeros, past.data() + 100 * ours->numChannels, zeros.size()), 0.0f);
    }
}

TEST (OpusFormat, SeeksLandOnTheExactSample)
{
    // every range is compared with the same range of one straight read; a one-sample shift of the tones
    // would differ by far more than the Opus tolerance (the decoder's state after its lead-in)
    for (const auto& k : opusKinds())
    {
        SCOPED_TRACE (k.name);
        const auto file = encodedOpus (k);
        auto whole = ffmpegReader (file);
        ASSERT_NE (whole, nullptr);
        const auto length = whole->lengthInSamples;
        // The yardstick for each seek below: a single read from frame 0 to the end, on a reader
        // that never seeks elsewhere.
        const auto sequential = readInterleaved (*whole, 0, (int) length);

        auto r = ffmpegReader (file);
        ASSERT_NE (r, nullptr);
        const auto rate = (int64_t) r->sampleRate;
        // At 48 kHz the first point is 72000, so the next one, 30000, is a jump back. 1, 17 and 0
        // test the start, where there is little or nothing to decode as a lead-in.
        const int64_t points[] = { rate + rate / 2, 30000, length - 3000, 1, 0, 9000, length - 100, 17 };
        for (auto at : points)
        {
            SCOPED_TRACE (at);
            // Limits the range to what is left, so the comparison stays inside the straight read.
            const int count = (int) std::min<int64_t> (4096, length - at);
            bool ok = false;
            const auto got = readInterleaved (*r, at, count, &ok);
            EXPECT_TRUE (ok);
            // The offset is in samples, not frames: frame 30000 of the stereo file starts at index
            // 60000.
            EXPECT_LE (maxDifference (got, sequential.data() + (size_t) at * r->numChannels, got.size()),
                       1e-4f);
        }
    }
}

TEST (OpusFormat, TheOpenerUsesItUnderTheSameNameAndCodecKind)
{
    for (const auto& k : opusKinds())
    {
        SCOPED_TRACE (k.name);
        const auto file = encodedOpus (k);
        auto opened = openWithPlayerFormats (file);
        ASSERT_NE (opened.reader, nullptr);
        EXPECT_EQ (opened.formatName, "Opus file");
        EXPECT_EQ (opened.codec, core::codecOpus);
        auto ours = ffmpegReader (file);
        ASSERT_NE (ours, nullptr);
        EXPECT_EQ (opened.reader->lengthInSamples, ours->lengthInSamples);
        const auto a = readInterleaved (*opened.reader, 0, 20000);
        const auto b = readInterleaved (*ours, 0, 20000);
        // Equal to the last bit, which is expected of the same decoder reading the same range, and
        // stricter than the tolerance given to libopusfile.
        EXPECT_EQ (maxDifference (a, b.data(), a.size()), 0.0f);
    }
}

TEST (OpusFormat, DeclinesStreamsItWouldLayOutOtherwise)
{
    // more than two channels (FFmpeg orders them its own way) and chained files go to libopusfile
    const auto folder = test::makeTempFolder();
    {
        // The stereo kind. The scope around this keeps the layout of the tests that loop over the
        // kinds.
        const auto& k = opusKinds()[0];
        const auto six = encodedOpus (k, 6, "six_");
        const auto once = test::readBytes (encodedOpus (k));
        const auto chained = folder.getChildFile (juce::String ("chained_") + k.name);
        juce::MemoryBlock twice (once);
        // The file is appended to itself, so both links have the same channels, tones and length.
        twice.append (once.getData(), once.getSize());
        ASSERT_TRUE (test::writeBytes (chained, twice.getData(), twice.getSize()));

        for (const auto& file : { six, chained })
        {
            SCOPED_TRACE (file.getFileName());
            juce::FileInputStream stream (file);
            ASSERT_TRUE (stream.openedOk());
            // A refusal must come back as null with the stream still owned by this test, where it
            // is a local object.
            EXPECT_EQ (platform::createOpusReader (stream), nullptr);
            auto opened = openWithPlayerFormats (file);
            auto xiph = xiphReader (file);
            ASSERT_NE (opened.reader, nullptr);
            ASSERT_NE (xiph, nullptr);
            EXPECT_EQ (opened.reader->numChannels, xiph->numChannels);
            // Length and channel count must agree with libopusfile before the samples mean
            // anything, as the comparison below takes its size from one side only.
            EXPECT_EQ (opened.reader->lengthInSamples, xiph->lengthInSamples);
            const auto a = readInterleaved (*opened.reader, 0, 8192);
            const auto b = readInterleaved (*xiph, 0, 8192);
            EXPECT_EQ (maxDifference (a, b.data(), a.size()), 0.0f);
        }
    }
}

TEST (OpusFormat, DamagedStreamsAreRefusedOrReadWithoutHarm)
{
    const auto folder = test::makeTempFolder();
    // The seed is fixed, so a failing case comes back with the same bytes on the next run.
    std::mt19937 random (11);
    for (const auto& k : opusKinds())
    {
        SCOPED_TRACE (k.name);
        const auto whole = test::readBytes (encodedOpus (k));
        const auto* bytes = static_cast<const uint8_t*> (whole.getData());
        // Each case owns its bytes, so the streams opened over them need no copy. opens = false
        // marks a case the player must refuse.
        struct Damage
        {
            const char* name;
            std::vector<uint8_t> bytes;
            bool opens;
        };
        std::vector<Damage> cases;
        cases.push_back ({ "cut in half", { bytes, bytes + whole.getSize() / 2 }, true });
        // The minimum keeps the end pointer inside the file should it be shorter than 300 bytes.
        cases.push_back ({ "headers only", { bytes, bytes + std::min<size_t> (whole.getSize(), 300) }, false });
        std::vector<uint8_t> noisy (bytes, bytes + whole.getSize());
        // The damage starts at 40 % of the file, behind intact headers, so the stream can open and
        // the decoder meets the noise while reading.
        for (size_t i = noisy.size() * 2 / 5; i < noisy.size() * 2 / 5 + 3000; ++i)
            noisy[i] = (uint8_t) random();
        cases.push_back ({ "noise in the middle", noisy, true });
        std::vector<uint8_t> noise (20000);
        for (auto& b : noise)
            b = (uint8_t) random();
        // Puts a valid page mark before random bytes, so the refusal has to come from what follows
        // it.
        std::memcpy (noise.data(), "OggS", 4);
        cases.push_back ({ "noise behind a page mark", noise, false });

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            juce::MemoryInputStream stream (c.bytes.data(), c.bytes.size(), false);
            std::unique_ptr<juce::AudioFormatReader> reader (platform::createOpusReader (stream));
            if (reader != nullptr)
            {
                // The JUCE reader would delete its input when destroyed, and this stream lives on
                // the stack. The reads below come after this line, so they count on the reader not
                // going through input.
                reader->input = nullptr; // the stream is this test's
                // Keeps a damaged end position from claiming far more audio than was encoded,
                // before the length is used to size a read.
                EXPECT_LT (reader->lengthInSamples, 2 * sourceFrames);
                bool ok = false;
                readInterleaved (*reader, 0, (int) reader->lengthInSamples, &ok);
                // Jumps back to a third of the length once the full read is over. What is tested
                // is that it returns; the content is left open.
                readInterleaved (*reader, reader->lengthInSamples / 3, 4096);
            }
            // The case and the kind together make the name, as in cut_in_halfopus_st48.opus, so no
            // case overwrites another.
            const auto file = folder.getChildFile (juce::String (c.name).replaceCharacter (' ', '_') + k.name);
            ASSERT_TRUE (test::writeBytes (file, c.bytes));
            auto opened = openWithPlayerFormats (file);
            juce::AudioFormatManager xiphOnly;
            core::registerPlayerFormats (xiphOnly);
            // the player opens what libopusfile alone opens
            EXPECT_EQ (opened.reader != nullptr, core::openReader (xiphOnly, file).reader != nullptr);
            if (! c.opens)
                EXPECT_EQ (opened.reader, nullptr);
            if (opened.reader != nullptr)
            {
                // A file that opens must have something to play, and its whole length must be
                // readable through the player's path too.
                EXPECT_GT (opened.reader->lengthInSamples, 0);
                readInterleaved (*opened.reader, 0, (int) opened.reader->lengthInSamples);
            }
        }
    }
}

