/*
 * Compares the player's own WAV reader with the JUCE one, using files generated by sox in several
 * sample encodings and channel counts. Each file is opened from memory by both formats, as it is
 * and with an extra chunk before the audio, and properties and samples must agree exactly. A
 * second test cuts a file short and checks that the frames still present are unchanged and that
 * everything after them reads as silence.
 */
#include "Source/Core/Audio/Bw64WavAudioFormat.h"
#include "Source/Core/Audio/ReaderOpener.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tavelin;

namespace
{
struct WavKind
{
    const char* name;
    int channels;
    std::vector<const char*> encoding; // sox output options
    bool fast; // read by our one-step reader (it states float samples)
};

// The order matters: the cut-file test takes entry 1 for its 24-bit stereo frames of six bytes.
const std::vector<WavKind>& wavKinds()
{
    static const std::vector<WavKind> list {
        { "s16_st.wav", 2, { "-b", "16" }, true },
        { "s24_st.wav", 2, { "-b", "24" }, true }, // sox writes WAVE_FORMAT_EXTENSIBLE above 16 bits
        { "s32_mono.wav", 1, { "-b", "32", "-e", "signed-integer" }, true },
        { "f32_st.wav", 2, { "-b", "32", "-e", "floating-point" }, true },
        { "u8_mono.wav", 1, { "-b", "8", "-e", "unsigned-integer" }, true },
        { "s16_six.wav", 6, { "-b", "16" }, true }, // extensible with a channel mask
    };
    return list;
}

// Each channel gets a tone of its own, so swapped or repeated channels show up in the comparison.
// The tone list has six entries, which is the most channels a kind may have.
juce::File wavFixture (const WavKind& k)
{
    juce::StringArray cmd { "sox", "-R", "-n", "-r", "44100", "-c", juce::String (k.channels) };
    for (auto* o : k.encoding)
        cmd.add (o);
    cmd.addArray ({ "{out}", "synth", "30011s" });
    const char* tones[] = { "440", "1250", "660", "90", "3000", "5100" };
    for (int c = 0; c < k.channels; ++c)
        cmd.addArray ({ "sine", tones[c] });
    cmd.addArray ({ "vol", "0.9" });
    return test::fixture (juce::String ("wav/") + k.name, cmd);
}

// The stream keeps its own copy of the bytes and belongs to the reader, so the reader can outlive
// both the block and the temporary format. The last argument deletes the stream if no reader can
// be made.
std::unique_ptr<juce::AudioFormatReader> open (juce::AudioFormat&& format, const juce::MemoryBlock& bytes)
{
    return std::unique_ptr<juce::AudioFormatReader> (
        format.createReaderFor (new juce::MemoryInputStream (bytes, true), true));
}

/** `count` frames from `start`, read into a buffer that holds 7.0 everywhere first. */
juce::AudioBuffer<float> readFrom (juce::AudioFormatReader& r, int64_t start, int count)
{
    juce::AudioBuffer<float> b ((int) r.numChannels, count);
    // A sample the reader fails to write stays at 7.0 and cannot pass for silence, which matters
    // for ranges before the start or past the end.
    for (int c = 0; c < b.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 7.0f, count);
    r.read (&b, 0, count, start, true, true);
    return b;
}

// Compares bits, not values, so even 0.0 against -0.0 fails. Only the length of the first buffer
// is used, so both must hold the same number of frames.
void expectSame (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    for (int c = 0; c < a.getNumChannels(); ++c)
        EXPECT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()),
                   0)
            << "channel " << c;
}

/** The sox file rebuilt with an odd-sized chunk (and its pad byte) between "fmt " and "data". */
juce::MemoryBlock withOddChunk (const juce::MemoryBlock& wav)
{
    const auto* b = static_cast<const uint8_t*> (wav.getData());
    // Chunks start after the 12 bytes of RIFF header. Each has an 8-byte header with a
    // little-endian size, and an odd size is followed by a pad byte the size leaves out. A 16-byte
    // "fmt " chunk thus moves the position from 12 to 36.
    size_t at = 12;
    juce::MemoryBlock out (b, 12);
    while (at + 8 <= wav.getSize())
    {
        const uint32_t size = (uint32_t) b[at + 4] | (uint32_t) b[at + 5] << 8 | (uint32_t) b[at + 6] << 16
            | (uint32_t) b[at + 7] << 24;
        if (std::memcmp (b + at, "data", 4) == 0)
        {
            // States a size of 3 but takes 4 bytes of payload, so a reader that ignores padding
            // looks for "data" one byte early.
            const uint8_t odd[] = { 'j', 'u', 'n', 'k', 3, 0, 0, 0, 'a', 'b', 'c', 0 };
            out.append (odd, sizeof (odd));
            out.append (b + at, wav.getSize() - at);
            break;
        }
        out.append (b + at, 8 + size + (size & 1));
        at += 8 + size + (size & 1);
    }
    // The RIFF size leaves out its own 8-byte header and has to grow by the 12 inserted bytes.
    const auto riff = (uint32_t) out.getSize() - 8;
    for (int i = 0; i < 4; ++i)
        out[4 + i] = (char) (riff >> (8 * i));
    return out;
}
} // namespace

TEST (WavFormat, EveryEncodingReadsExactlyAsTheFrameworkReads)
{
    for (const auto& k : wavKinds())
    {
        for (const bool odd : { false, true })
        {
            SCOPED_TRACE (juce::String (k.name) + (odd ? " with an odd chunk" : ""));
            auto bytes = test::readBytes (wavFixture (k));
            if (odd)
                bytes = withOddChunk (bytes);
            auto ours = open (core::Bw64WavAudioFormat(), bytes);
            auto theirs = open (juce::WavAudioFormat(), bytes);
            ASSERT_NE (ours, nullptr);
            ASSERT_NE (theirs, nullptr);
            // Integer files are stated as float by our reader only, so this flag may differ from
            // the framework's while the bit depth below must still match.
            EXPECT_EQ (ours->usesFloatingPointData, k.fast || theirs->usesFloatingPointData);
            EXPECT_GT (ours->lengthInSamples, 20000);
            EXPECT_EQ (ours->lengthInSamples, theirs->lengthInSamples);
            EXPECT_EQ (ours->numChannels, theirs->numChannels);
            EXPECT_EQ (ours->bitsPerSample, theirs->bitsPerSample);
            EXPECT_EQ (ours->getChannelLayout(), theirs->getChannelLayout());
            EXPECT_EQ (ours->metadataValues, theirs->metadataValues);
            // the whole file, then stretches across the reader's own read size and past the end
            for (const auto& [start, count] :
                 { std::pair<int64_t, int> { 0, 30011 }, { 16380, 9000 }, { -5, 40 }, { 29990, 100 } })
            {
                SCOPED_TRACE (start);
                expectSame (readFrom (*ours, start, count), readFrom (*theirs, start, count));
            }
        }
    }
}

TEST (WavFormat, ACutFileReadsWhatItHoldsAndSilenceAfter)
{
    const auto& k = wavKinds()[1];
    const auto whole = test::readBytes (wavFixture (k));
    // cut in the middle of a frame: the whole frames before it play
    const auto cut = test::makeTempFolder().getChildFile ("cut.wav");
    ASSERT_TRUE (test::writeBytes (cut, whole.getData(), whole.getSize() / 2 + 1));
    juce::AudioFormatManager formats;
    core::registerPlayerFormats (formats);
    auto opened = core::openReader (formats, cut);
    ASSERT_NE (opened.reader, nullptr);
    auto& r = *opened.reader;
    const int64_t present = r.lengthInSamples;
    auto full = open (core::Bw64WavAudioFormat(), whole);
    ASSERT_NE (full, nullptr);
    // The cut halves the whole file, header included, so slightly fewer than half the frames
    // remain; 40 frames of tolerance cover that.
    EXPECT_NEAR ((double) present, (double) full->lengthInSamples / 2.0, 40.0);
    // The range straddles the cut: 500 frames that must match the whole file bit for bit, then 500
    // that must be zeros.
    const auto got = readFrom (r, present - 500, 1000);
    const auto expected = readFrom (*full, present - 500, 500);
    for (int c = 0; c < (int) r.numChannels; ++c)
    {
        EXPECT_EQ (std::memcmp (got.getReadPointer (c), expected.getReadPointer (c), 500 * sizeof (float)), 0);
        for (int i = 500; i < 1000; ++i)
            ASSERT_EQ (got.getSample (c, i), 0.0f) << i;
    }
    // a reader that was told the header's length reads the missing part as silence too
    juce::MemoryBlock half (whole.getData(), whole.getSize() / 2 + 1);
    auto declared = open (core::Bw64WavAudioFormat(), half);
    ASSERT_NE (declared, nullptr);
    // Starts at the first frame that is not wholly there, so the bytes left of the split frame
    // must not be heard either.
    const auto tail = readFrom (*declared, present, 2000);
    for (int c = 0; c < tail.getNumChannels(); ++c)
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ (tail.getSample (c, i), 0.0f) << i;
}
