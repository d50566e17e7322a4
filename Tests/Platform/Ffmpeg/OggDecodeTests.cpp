/*
 * Checks the FFmpeg-backed reader for Ogg Vorbis and Opus against the decoders of the Xiph
 * libraries. Test tones are made with sox, encoded with oggenc or opusenc, and then opened
 * directly through platform::createOggReader, through the Xiph formats, or through the player's
 * full format list. Samples are read into interleaved vectors and compared by their largest
 * difference, within a tolerance per kind or exactly where the same decoder should be at work.
 * Streams the FFmpeg reader declines must still open through the Xiph libraries with the same
 * result. A reader that was created owns its stream, while a refusal leaves the stream with the
 * caller.
 */
#include "Source/Core/Audio/AlternativeDecoder.h"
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
// One row of the table that drives these tests. sourceRate is the rate of the WAV given to the
// encoder; Opus decodes at 48 kHz whatever that was.
struct OggKind
{
    const char* name;
    bool opus;
    int sourceRate;
    int channels;
    std::vector<const char*> encode; // encoder options
    float tolerance; // against the Xiph library's decode of the same file
};

const std::vector<OggKind>& oggKinds()
{
    static const std::vector<OggKind> list {
        { "vorbis_st44.ogg", false, 44100, 2, { "-q", "4" }, 2e-4f },
        { "vorbis_mono48.ogg", false, 48000, 1, { "-q", "4" }, 2e-4f },
        // small pages of few packets, long blocks beside short ones
        { "vorbis_low22.ogg", false, 22050, 1, { "-q", "-1" }, 2e-4f },
        { "vorbis_high44.ogg", false, 44100, 2, { "-q", "10" }, 2e-4f },
        { "opus_st48.opus", true, 48000, 2, { "--bitrate", "128" }, 3e-3f },
        { "opus_mono44.opus", true, 44100, 1, { "--bitrate", "48" }, 3e-3f },
    };
    return list;
}

// an odd count, so a trim that is off by a frame or a sample shows (sox counts it at 48 kHz)
constexpr int sourceFrames = 100003;

/** Tones of a different pitch per channel (a swapped or shifted channel shows), encoded by the Xiph tools. */
juce::File encodedOgg (const OggKind& k, int channels = 0, const juce::String& prefix = {},
                       const juce::StringArray& options = {})
{
    // 0 keeps the kind's own channel count; the six-channel test overrides it.
    channels = channels > 0 ? channels : k.channels;
    // The prefix keeps a variant in a file of its own, so it does not share a name with the plain
    // encoding of the same kind.
    const juce::String base = juce::String ("ogg/") + prefix + k.name;
    // -R makes sox repeatable, so the same arguments give the same source on each run.
    juce::StringArray synth { "sox", "-R", "-n", "-r", juce::String (k.sourceRate), "-c", juce::String (channels),
                              "-b", "16", "{out}", "synth", juce::String (sourceFrames) + "s" };
    // One tone per channel, so channels may be at most 6.
    const char* tones[] = { "440", "1250", "660", "90", "3000", "5100" };
    for (int c = 0; c < channels; ++c)
        synth.addArray ({ "sine", tones[c] });
    synth.addArray ({ "vol", "0.5" });
    // The WAV has to exist before the encoder runs on it. sourceLength rebuilds this name by
    // adding ".wav" to the encoded file's path, so the two must change together.
    const auto wav = fixture (base + ".wav", synth);
    juce::StringArray encode { k.opus ? "opusenc" : "oggenc", k.opus ? "--quiet" : "-Q" };
    for (auto* o : k.encode)
        encode.add (o);
    encode.addArray (options);
    // The tools take their files differently: opusenc wants input then output, oggenc names the
    // output with -o.
    if (k.opus)
        encode.addArray ({ wav.getFullPathName(), "{out}" });
    else
        encode.addArray ({ "-o", "{out}", wav.getFullPathName() });
    return fixture (base, encode);
}

/** The frames of the source the kind was encoded from. */
juce::int64 sourceLength (const OggKind& k)
{
    // The count is read from the WAV because sourceFrames holds only at 48 kHz: 100003 frames
    // there become about 91878 at 44100 Hz. Calling encodedOgg first makes sure the WAV is there.
    // A WAV that cannot be opened gives -1, which matches no real length.
    const auto wav = encodedOgg (k).getFullPathName() + ".wav";
    std::unique_ptr<juce::AudioFormatReader> r (juce::WavAudioFormat().createReaderFor (
        new juce::FileInputStream (juce::File (wav)), true));
    return r != nullptr ? r->lengthInSamples : -1;
}

/** The reader the Xiph libraries give (the Core formats with no alternative decoder). */
std::unique_ptr<juce::AudioFormatReader> xiphReader (const OggKind& k, const juce::File& file)
{
    std::unique_ptr<juce::AudioFormat> format;
    if (k.opus)
        format = std::make_unique<core::OpusAudioFormat>();
    else
        format = std::make_unique<core::VorbisAudioFormat>();
    return std::unique_ptr<juce::AudioFormatReader> (format->createReaderFor (new juce::FileInputStream (file), true));
}

// createOggReader gets the stream by reference and takes it over only on success. The release then
// stops a second delete, since a JUCE reader deletes its input; on refusal the unique_ptr still
// frees it.
std::unique_ptr<juce::AudioFormatReader> ffmpegReader (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);
    std::unique_ptr<juce::AudioFormatReader> reader (platform::createOggReader (*stream));
    if (reader != nullptr)
        stream.release();
    return reader;
}

// Frame i of channel c lands at i * numChannels + c, so the right sample of stereo frame 3 is at
// index 7. Callers rely on this to skip whole frames with an offset of frames * channels.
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

// Both sides must hold at least n samples. A difference in length is not seen here and n = 0 gives
// 0, so the tests check lengths and channel counts on their own.
float maxDifference (const std::vector<float>& a, const float* b, size_t n)
{
    float worst = 0.0f;
    for (size_t i = 0; i < n; ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}

// Registers the Core formats first and the platform's after them. The damage test builds a second
// manager without the platform call, to learn what the Xiph libraries open alone.
core::OpenedReader openWithPlayerFormats (const juce::File& file)
{
    juce::AudioFormatManager manager;
    core::registerPlayerFormats (manager);
    platform::addMediaFoundationFormat (manager);
    return core::openReader (manager, file);
}
} // namespace

TEST (OggFormat, LengthsTrimsAndSamplesAgreeWithTheXiphLibraries)
{
    for (const auto& k : oggKinds())
    {
        SCOPED_TRACE (k.name);
        const auto file = encodedOgg (k);
        auto ours = ffmpegReader (file);
        auto xiph = xiphReader (k, file);
        ASSERT_NE (ours, nullptr);
        ASSERT_NE (xiph, nullptr);
        EXPECT_EQ (ours->getFormatName(), k.opus ? "Opus file" : "Ogg-Vorbis file");
        EXPECT_EQ (ours->numChannels, xiph->numChannels);
        EXPECT_EQ (ours->sampleRate, xiph->sampleRate);
        EXPECT_EQ (ours->bitsPerSample, xiph->bitsPerSample);
        // the Opus pre-skip and the end granule: a Vorbis or 48 kHz source comes back at its own length
        EXPECT_EQ (ours->lengthInSamples, xiph->lengthInSamples);
        // A 44100 Hz Opus source is left out: its WAV has about 91878 frames, but it decodes at 48
        // kHz to about 100003.
        if (! k.opus || k.sourceRate == 48000)
        {
            EXPECT_EQ (ours->lengthInSamples, sourceLength (k));
        }

        const int n = (int) ours->lengthInSamples;
        const auto a = readInterleaved (*ours, 0, n);
        const auto b = readInterleaved (*xiph, 0, n);
        EXPECT_LE (maxDifference (a, b.data(), a.size()), k.tolerance);
        // the last sample of a tone at half scale is not silence: nothing was cut from the end
        float tail = 0.0f;
        // The window is the last 64 frames. Half a period of the 440 Hz tone is about 55 frames at
        // 48 kHz, so a peak near 0.5 falls inside it, well above the 0.1 asked for.
        for (size_t i = a.size() - 64 * ours->numChannels; i < a.size(); ++i)
            tail = std::max (tail, std::abs (a[i]));
        EXPECT_GT (tail, 0.1f);
        // past the end is silence, although FFmpeg decodes a Vorbis block past the last granule
        const auto past = readInterleaved (*ours, n - 100, 500);
        // The read of 500 frames starts 100 before the end, so its first 100 are music and are
        // skipped; the other 400 must be exactly zero.
        const std::vector<float> zeros (400 * ours->numChannels);
        EXPECT_EQ (maxDifference (zeros, past.data() + 100 * ours->numChannels, zeros.size()), 0.0f);
    }
}

TEST (OggFormat, SeeksLandOnTheExactSample)
{
    // every range is compared with the same range of one straight read; a one-sample shift of the tones
    // would differ by far more than the Opus tolerance (the decoder's state after its lead-in)
    for (const auto& k : oggKinds())
    {
        SCOPED_TRACE (k.name);
        const auto file = encodedOgg (k);
        auto whole = ffmpegReader (file);
        ASSERT_NE (whole, nullptr);
        const auto length = whole->lengthInSamples;
        const auto sequential = readInterleaved (*whole, 0, (int) length);

        // A second reader does the seeking, so the straight read cannot leave it in a helpful
        // state.
        auto r = ffmpegReader (file);
        ASSERT_NE (r, nullptr);
        const auto rate = (int64_t) r->sampleRate;
        // The order matters: it jumps forwards and backwards, to the very start, to odd offsets
        // and close to the end, all on one reader that keeps its state between reads.
        const int64_t points[] = { rate + rate / 2, 30000, length - 3000, 1, 0, 9000, length - 100, 17 };
        for (auto at : points)
        {
            SCOPED_TRACE (at);
            // Cut at the end of the file: length - 100 reads 100 frames, length - 3000 reads 3000,
            // and the other points read 4096.
            const int count = (int) std::min<int64_t> (4096, length - at);
            bool ok = false;
            const auto got = readInterleaved (*r, at, count, &ok);
            EXPECT_TRUE (ok);
            // Vorbis must match bit for bit, since a block needs only the one before it. Opus
            // carries decoder state from packet to packet, so a small rest is allowed.
            EXPECT_LE (maxDifference (got, sequential.data() + (size_t) at * r->numChannels, got.size()),
                       k.opus ? 1e-4f : 0.0f);
        }
    }
}

TEST (OggFormat, TheOpenerUsesItUnderTheSameNamesAndCodecKinds)
{
    for (const auto& k : oggKinds())
    {
        SCOPED_TRACE (k.name);
        const auto file = encodedOgg (k);
        auto opened = openWithPlayerFormats (file);
        ASSERT_NE (opened.reader, nullptr);
        EXPECT_EQ (opened.formatName, k.opus ? "Opus file" : "Ogg-Vorbis file");
        // Vorbis has no kind of its own here and is reported as codecOther.
        EXPECT_EQ (opened.codec, k.opus ? core::codecOpus : core::codecOther);
        auto ours = ffmpegReader (file);
        ASSERT_NE (ours, nullptr);
        EXPECT_EQ (opened.reader->lengthInSamples, ours->lengthInSamples);
        const auto a = readInterleaved (*opened.reader, 0, 20000);
        const auto b = readInterleaved (*ours, 0, 20000);
        // Zero tolerance shows which decoder the opener picked: the Xiph decode is only expected
        // to be within the kind's tolerance of this one.
        EXPECT_EQ (maxDifference (a, b.data(), a.size()), 0.0f);
    }
}

TEST (OggFormat, DeclinesStreamsItWouldLayOutOtherwise)
{
    // more than two channels (FFmpeg orders them its own way) and chained files go to the Xiph libraries
    const auto folder = test::makeTempFolder();
    // Picked by position: 0 is the stereo Vorbis kind and 4 the stereo Opus kind, so a new row in
    // oggKinds must not move them.
    for (const auto& k : { oggKinds()[0], oggKinds()[4] })
    {
        SCOPED_TRACE (k.name);
        const auto six = encodedOgg (k, 6, "six_");
        // a chain's links are streams of their own, each with its own serial number
        const auto once = test::readBytes (encodedOgg (k, 0, "link1_", { k.opus ? "--serial" : "-s", "1001" }));
        const auto next = test::readBytes (encodedOgg (k, 0, "link2_", { k.opus ? "--serial" : "-s", "2002" }));
        const auto chained = folder.getChildFile (juce::String ("chained_") + k.name);
        juce::MemoryBlock twice (once);
        // Ogg allows chaining by plain concatenation, so the joined bytes are a valid file of two
        // links.
        twice.append (next.getData(), next.getSize());
        ASSERT_TRUE (test::writeBytes (chained, twice.getData(), twice.getSize()));

        for (const auto& file : { six, chained })
        {
            SCOPED_TRACE (file.getFileName());
            juce::FileInputStream stream (file);
            ASSERT_TRUE (stream.openedOk());
            // The stream is a local object and stays this test's, which fits a refusal: nothing
            // has taken it over.
            EXPECT_EQ (platform::createOggReader (stream), nullptr);
            auto opened = openWithPlayerFormats (file);
            auto xiph = xiphReader (k, file);
            ASSERT_NE (opened.reader, nullptr);
            ASSERT_NE (xiph, nullptr);
            EXPECT_EQ (opened.reader->numChannels, xiph->numChannels);
            EXPECT_EQ (opened.reader->lengthInSamples, xiph->lengthInSamples);
            const auto a = readInterleaved (*opened.reader, 0, 8192);
            const auto b = readInterleaved (*xiph, 0, 8192);
            // Exact equality, because both readers should now be the Xiph one.
            EXPECT_EQ (maxDifference (a, b.data(), a.size()), 0.0f);
        }
    }
}

TEST (OggFormat, DamagedStreamsAreRefusedOrReadWithoutHarm)
{
    const auto folder = test::makeTempFolder();
    // A fixed seed repeats the same noise on each run. One generator serves all kinds in turn, so
    // adding or moving a kind changes the noise of those after it.
    std::mt19937 random (11);
    for (const auto& k : oggKinds())
    {
        SCOPED_TRACE (k.name);
        const auto whole = test::readBytes (encodedOgg (k));
        const auto* bytes = static_cast<const uint8_t*> (whole.getData());
        struct Damage
        {
            const char* name;
            std::vector<uint8_t> bytes;
            bool opens;
        };
        std::vector<Damage> cases;
        cases.push_back ({ "cut in half", { bytes, bytes + whole.getSize() / 2 }, true });
        cases.push_back ({ "headers only", { bytes, bytes + std::min<size_t> (whole.getSize(), 300) }, false });
        std::vector<uint8_t> noisy (bytes, bytes + whole.getSize());
        // Overwrites 3000 bytes from two fifths of the way in: in a file of 30000 bytes, 12000 to
        // 14999. The headers at the front stay whole, and the file must have at least 5000 bytes
        // for the range to fit.
        for (size_t i = noisy.size() * 2 / 5; i < noisy.size() * 2 / 5 + 3000; ++i)
            noisy[i] = (uint8_t) random();
        cases.push_back ({ "noise in the middle", noisy, true });
        std::vector<uint8_t> noise (20000);
        for (auto& b : noise)
            b = (uint8_t) random();
        // With the Ogg capture pattern in front, the noise gets past a check of the first four
        // bytes and reaches the page parsing.
        std::memcpy (noise.data(), "OggS", 4);
        cases.push_back ({ "noise behind a page mark", noise, false });

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // false means the bytes are not copied, so the case's vector must outlive the reader.
            auto stream = std::make_unique<juce::MemoryInputStream> (c.bytes.data(), c.bytes.size(), false);
            std::unique_ptr<juce::AudioFormatReader> reader (platform::createOggReader (*stream));
            if (reader != nullptr)
            {
                stream.release(); // the reader's now
                // Damaged positions must not inflate the length, which also sizes the buffer of
                // the next read: the limit is 200006 frames.
                EXPECT_LT (reader->lengthInSamples, 2 * sourceFrames);
                readInterleaved (*reader, 0, (int) reader->lengthInSamples);
                // A seek back into the damaged stream after the full read. The samples are not
                // compared, as there is no right answer for them.
                readInterleaved (*reader, reader->lengthInSamples / 3, 4096);
            }
            const auto file = folder.getChildFile (juce::String (c.name).replaceCharacter (' ', '_') + k.name);
            ASSERT_TRUE (test::writeBytes (file, c.bytes));
            auto opened = openWithPlayerFormats (file);
            juce::AudioFormatManager xiphOnly;
            core::registerPlayerFormats (xiphOnly);
            // the player opens what the Xiph libraries alone open
            EXPECT_EQ (opened.reader != nullptr, core::openReader (xiphOnly, file).reader != nullptr);
            // Only false is enforced by itself; for the other cases the comparison with the Xiph
            // libraries above decides.
            if (! c.opens)
            {
                EXPECT_EQ (opened.reader, nullptr);
            }
            if (opened.reader != nullptr)
            {
                EXPECT_GT (opened.reader->lengthInSamples, 0);
                readInterleaved (*opened.reader, 0, (int) opened.reader->lengthInSamples);
            }
        }
    }
}

