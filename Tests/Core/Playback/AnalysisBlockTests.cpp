/*
 * Feeds hand-built interleaved packets to an AnalysisBlock and checks the stereo float blocks that
 * arrive at a RecordingSink. A pushed packet is decoded by its sample format, brought to a left
 * and a right channel and handed on in blocks of at most 1024 frames, each with its start
 * position, a playing flag and the tag. A push has an effect only after a successful setup, which
 * also announces the rate to the sink. The sink keeps what it receives in call order, so the
 * expected indices depend on the order of the pushes.
 */
#include "Source/Core/Playback/AnalysisBlock.h"
#include "Tests/Core/Playback/RecordingSink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace tavelin::core
{
namespace
{

using test::RecordingSink;

// Writes the low three bytes, least significant first, and drops the top one. The value must
// therefore fit in 24 signed bits; -1 becomes ff ff ff.
void put24 (std::vector<uint8_t>& bytes, int32_t value)
{
    bytes.push_back ((uint8_t) (value & 0xff));
    bytes.push_back ((uint8_t) ((value >> 8) & 0xff));
    bytes.push_back ((uint8_t) ((value >> 16) & 0xff));
}

// Least significant byte first, so -32768 becomes 00 80.
void put16 (std::vector<uint8_t>& bytes, int16_t value)
{
    bytes.push_back ((uint8_t) (value & 0xff));
    bytes.push_back ((uint8_t) (((uint16_t) value >> 8) & 0xff));
}

TEST (AnalysisBlock, SixChannel24BitPacketFoldsWithWaveGainsInBlocksOf1024)
{
    // WAVE order: front left, front right, centre, low frequency, left surround, right surround
    constexpr double side = 0.41421356; // 1 / (1 + 2 x sqrt 0.5)
    // Each side sums one front channel and two shared ones: 0.41421356 + 2 x 0.29289322 = 1, so
    // full scale on all three still does not exceed 1.
    constexpr double shared = 0.29289322; // sqrt 0.5 / (1 + 2 x sqrt 0.5)
    constexpr int frames = 2500;

    // Keeps the integers in the same interleaved order as the packet, so the expected sums do not
    // depend on the decoder under test.
    std::vector<int32_t> values;
    std::vector<uint8_t> packet;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 6; ++c)
        {
            // distinct per channel and frame; the low-frequency channel is loud so dropping it shows
            const int32_t v = c == 3 ? 8388607 : ((c + 1) * 100000 + i * 7) * ((i % 2) != 0 ? -1 : 1);
            values.push_back (v);
            put24 (packet, v);
        }

    RecordingSink sink;
    AnalysisBlock block (sink, 77);
    ASSERT_TRUE (block.setup (6, 48000.0, AnalysisBlock::int24Samples));
    EXPECT_EQ (sink.prepared, (std::vector<double> { 48000.0 }));

    block.pushFrames (packet.data(), frames, false);

    ASSERT_EQ (sink.played.size(), 3u);
    // 2500 - 2 x 1024 = 452. The short remainder goes out with the push itself and is not held
    // back for a later one.
    const int sizes[] = { 1024, 1024, 452 };
    for (size_t b = 0; b < 3; ++b)
    {
        EXPECT_EQ (sink.played[b].frames, sizes[b]);
        EXPECT_EQ (sink.played[b].position, (int64_t) b * 1024);
        EXPECT_TRUE (sink.played[b].playing);
        EXPECT_EQ (sink.played[b].tag, 77);
    }

    for (int i = 0; i < frames; ++i)
    {
        const auto* s = &values[(size_t) i * 6];
        const auto at = [] (int32_t v) { return (double) v / 8388608.0; };
        // Left takes channels 0, 2 and 4, right takes 1, 2 and 5. Channel 3 is in neither sum, and
        // since it sits at full scale, any leak would break the tolerance.
        const double left = side * at (s[0]) + shared * at (s[2]) + shared * at (s[4]);
        const double right = side * at (s[1]) + shared * at (s[2]) + shared * at (s[5]);
        // Frame 1500, for instance, is in block 1 at offset 476.
        const auto& played = sink.played[(size_t) i / 1024];
        ASSERT_NEAR (played.left[(size_t) i % 1024], left, 1e-6) << "frame " << i;
        ASSERT_NEAR (played.right[(size_t) i % 1024], right, 1e-6) << "frame " << i;
    }
    EXPECT_EQ (block.framesPushed(), frames);

    // Finishing sends one closing block without audio: null pointers, no frames, the playing flag
    // off and the position just past the last frame.
    block.finish();
    ASSERT_EQ (sink.played.size(), 4u);
    EXPECT_EQ (sink.played[3].leftPointer, nullptr);
    EXPECT_EQ (sink.played[3].rightPointer, nullptr);
    EXPECT_EQ (sink.played[3].frames, 0);
    EXPECT_EQ (sink.played[3].position, frames);
    EXPECT_FALSE (sink.played[3].playing);
    EXPECT_EQ (sink.played[3].tag, 77);
}

TEST (AnalysisBlock, MonoStereoAndSilence)
{
    RecordingSink sink;
    AnalysisBlock block (sink);

    std::vector<uint8_t> stereo;
    // Two stereo frames, (16384, -16384) and (-32768, 32767), which decode to (0.5, -0.5) and (-1,
    // just under 1).
    for (int16_t v : { 16384, -16384, -32768, 32767 })
        put16 (stereo, v);

    ASSERT_TRUE (block.setup (2, 44100.0, AnalysisBlock::int16Samples));
    block.pushFrames (stereo.data(), 2, false);
    // Silence comes about in two ways: the flag set with real samples in the packet, or, in the
    // next call, a null pointer with the flag clear.
    block.pushFrames (stereo.data(), 2, true);
    block.pushFrames (nullptr, 3, false);
    block.pushSilence (1500);

    ASSERT_EQ (sink.played.size(), 5u);
    EXPECT_EQ (sink.played[0].left, (std::vector<float> { 0.5f, -1.0f }));
    EXPECT_EQ (sink.played[0].right, (std::vector<float> { -0.5f, 32767.0f / 32768.0f }));
    EXPECT_EQ (sink.played[1].left, (std::vector<float> (2, 0.0f)));
    EXPECT_EQ (sink.played[2].right, (std::vector<float> (3, 0.0f)));
    EXPECT_EQ (sink.played[3].frames, 1024);
    EXPECT_EQ (sink.played[4].frames, 476);
    // The position counts silent frames too: 2 + 2 + 3 + 1024 = 1031. The playing flag also stays
    // on through silence.
    EXPECT_EQ (sink.played[4].position, 1031);
    EXPECT_TRUE (sink.played[4].playing);

    // mono goes to both sides
    ASSERT_TRUE (block.setup (1, 44100.0, AnalysisBlock::int16Samples));
    sink.played.clear();
    // The same eight bytes now read as four mono frames.
    block.pushFrames (stereo.data(), 4, false);
    ASSERT_EQ (sink.played.size(), 1u);
    EXPECT_EQ (sink.played[0].left, (std::vector<float> { 0.5f, -0.5f, -1.0f, 32767.0f / 32768.0f }));
    EXPECT_EQ (sink.played[0].right, sink.played[0].left);
}

TEST (AnalysisBlock, RefusedSetupMakesEveryPushANoOp)
{
    struct Case
    {
        const char* name;
        int channels;
        double rate;
    };
    // The first three rows lie just outside the accepted range, whose edges of 8 channels and 1000
    // Hz are tried at the end of the test. Not-a-number needs its own row because every ordered
    // comparison with it is false, so a test for "too low" or "too high" alone would let it
    // through.
    const Case cases[] = {
        { "nine channels", 9, 48000.0 },
        { "no channels", 0, 48000.0 },
        { "800 Hz", 2, 800.0 },
        { "rate not a number", 2, std::numeric_limits<double>::quiet_NaN() },
    };

    // Large enough for 4096 frames of nine 4-byte channels, the widest case, so a push that
    // wrongly went ahead would still read inside the buffer. The bytes are not zero, so its output
    // would not look like silence.
    const std::vector<uint8_t> packet (4096 * 9 * 4, 0x11);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordingSink sink;
        AnalysisBlock block (sink);

        // a refused setup also withdraws an earlier good one
        ASSERT_TRUE (block.setup (2, 48000.0, AnalysisBlock::floatSamples));
        EXPECT_FALSE (block.setup (c.channels, c.rate, AnalysisBlock::floatSamples));
        EXPECT_FALSE (block.isReady());

        block.pushFrames (packet.data(), 4096, false);
        block.pushSilence (100);
        block.fill (100, false);
        block.finish();
        // Not even finish() may send its closing block here.
        EXPECT_TRUE (sink.played.empty());
        // The one entry comes from the good setup; the refused one never reached the sink.
        EXPECT_EQ (sink.prepared.size(), 1u);
        EXPECT_EQ (block.framesPushed(), 0);
    }

    RecordingSink sink;
    AnalysisBlock block (sink);
    EXPECT_TRUE (block.setup (8, 1000.0, AnalysisBlock::int32Samples)) << "the limits themselves are fine";
}

TEST (AnalysisBlock, SampleAtDecodesEachFormat)
{
    // Copies the bit pattern with memcpy, as reading a float through an integer pointer is
    // undefined behaviour, and writes it low byte first: 0.375 becomes 00 00 c0 3e.
    const auto floatBytes = [] (float f) {
        uint32_t bits;
        std::memcpy (&bits, &f, sizeof bits);
        return std::vector<uint8_t> { (uint8_t) bits, (uint8_t) (bits >> 8), (uint8_t) (bits >> 16),
                                      (uint8_t) (bits >> 24) };
    };

    struct Case
    {
        const char* name;
        int format;
        std::vector<uint8_t> bytes;
        float expected;
    };
    // Integers are divided by 2 to the power (bits - 1), so the lowest value is exactly -1.
    // Without sign extension the 24-bit ff ff ff would come out near 2 and not just below 0. The
    // row for format -1 holds the bytes of the float 1.0, so treating a bad format as float would
    // show up as 1.
    const Case cases[] = {
        { "float", 0, floatBytes (0.375f), 0.375f },
        { "float negative", 0, floatBytes (-1.5f), -1.5f },
        { "16 lowest", 1, { 0x00, 0x80 }, -1.0f },
        { "16 highest", 1, { 0xff, 0x7f }, 32767.0f / 32768.0f },
        { "16 minus one", 1, { 0xff, 0xff }, -1.0f / 32768.0f },
        { "16 one", 1, { 0x01, 0x00 }, 1.0f / 32768.0f },
        { "24 lowest", 2, { 0x00, 0x00, 0x80 }, -1.0f },
        { "24 highest", 2, { 0xff, 0xff, 0x7f }, 8388607.0f / 8388608.0f },
        { "24 minus one (sign extended)", 2, { 0xff, 0xff, 0xff }, -1.0f / 8388608.0f },
        { "24 half", 2, { 0x00, 0x00, 0x40 }, 0.5f },
        { "24 minus half", 2, { 0x00, 0x00, 0xc0 }, -0.5f },
        { "32 lowest", 3, { 0x00, 0x00, 0x00, 0x80 }, -1.0f },
        { "32 highest", 3, { 0xff, 0xff, 0xff, 0x7f }, (float) (2147483647.0 / 2147483648.0) },
        { "32 minus one", 3, { 0xff, 0xff, 0xff, 0xff }, (float) (-1.0 / 2147483648.0) },
        { "32 quarter", 3, { 0x00, 0x00, 0x00, 0x20 }, 0.25f },
        { "unknown format", 4, { 0xff, 0xff, 0xff, 0x7f }, 0.0f },
        { "negative format", -1, { 0x00, 0x00, 0x80, 0x3f }, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (AnalysisBlock::sampleAt (c.bytes.data(), c.format), c.expected) << c.name;

    // An unknown format such as 9 counts as four bytes wide, although its samples decode to 0.
    const std::pair<int, int> widths[] = { { 0, 4 }, { 1, 2 }, { 2, 3 }, { 3, 4 }, { 9, 4 } };
    for (const auto& [format, bytes] : widths)
        EXPECT_EQ (AnalysisBlock::bytesPerSample (format), bytes) << "format " << format;
}

TEST (AnalysisBlock, FloatAndInt32PacketsKeepChannelPositions)
{
    // three channels use the gains: front left, front right, centre
    RecordingSink sink;
    AnalysisBlock block (sink);
    ASSERT_TRUE (block.setup (3, 96000.0, AnalysisBlock::floatSamples));
    // Two frames: one with all three channels in use, one with the centre alone, which must reach
    // both sides equally.
    const float packet[] = { 0.5f, -0.5f, 0.25f, 0.0f, 0.0f, 1.0f };
    block.pushFrames (packet, 2, false);

    // With one shared channel the divisor is 1 + 0.7071, not the six-channel 1 + 2 x 0.7071. The
    // first left sample is 0.5858 x 0.5 + 0.4142 x 0.25 = 0.3964.
    const float side = 1.0f / (1.0f + 0.70710678f);
    const float centre = 0.70710678f / (1.0f + 0.70710678f);
    ASSERT_EQ (sink.played.size(), 1u);
    EXPECT_NEAR (sink.played[0].left[0], side * 0.5f + centre * 0.25f, 1e-6f);
    EXPECT_NEAR (sink.played[0].right[0], side * -0.5f + centre * 0.25f, 1e-6f);
    EXPECT_NEAR (sink.played[0].left[1], centre, 1e-6f);
    EXPECT_NEAR (sink.played[0].right[1], centre, 1e-6f);

    ASSERT_TRUE (block.setup (2, 96000.0, AnalysisBlock::int32Samples));
    // Divided by 2^31 these are exactly 0.5 and -0.25. Stereo passes without any gain, so the
    // values can be compared for equality.
    const int32_t ints[] = { 1 << 30, -(1 << 29) };
    block.pushFrames (ints, 1, false);
    // The sink was not cleared after the three-channel push, so the new block is the second one.
    ASSERT_EQ (sink.played.size(), 2u);
    EXPECT_EQ (sink.played[1].left[0], 0.5f);
    EXPECT_EQ (sink.played[1].right[0], -0.25f);
}

} // namespace
} // namespace tavelin::core
