#include "OpenerFixtures.h"

#include "Source/Core/Audio/ExactLength.h"

#include <gtest/gtest.h>

using namespace tavelin;
using namespace tavelin::test;

namespace
{
int64_t streamInfoTotal (const std::vector<uint8_t>& flac)
{
    // STREAMINFO is the first block: its 36-bit total starts at byte 4 + 4 + 13
    const uint8_t* p = flac.data() + 8;
    return ((int64_t) (p[13] & 0x0f) << 32) | ((int64_t) p[14] << 24) | (p[15] << 16) | (p[16] << 8) | p[17];
}

int64_t metadataEnd (const std::vector<uint8_t>& flac)
{
    size_t pos = 4;
    for (;;)
    {
        const bool last = (flac[pos] & 0x80) != 0;
        pos += 4 + (size_t) ((flac[pos + 1] << 16) | (flac[pos + 2] << 8) | flac[pos + 3]);
        if (last)
            return (int64_t) pos;
    }
}
} // namespace

TEST (ExactLength, FlacWholeCutAndEmpty)
{
    const auto whole = fileBytes (noiseFlac());
    ASSERT_GT (whole.size(), 400000u);
    const int64_t total = streamInfoTotal (whole);
    EXPECT_EQ (total, 441000);
    EXPECT_EQ (core::probeExactLength (noiseFlac()), -1);

    auto cut = whole;
    cut.resize (whole.size() - 100 * 1024);
    const auto cutLength = core::probeExactLength (writeTemp ("cut.flac", cut));
    EXPECT_GT (cutLength, 0);
    EXPECT_LT (cutLength, total);
    EXPECT_EQ (cutLength % 4096, 0); // the end of a whole frame of the encoder's fixed block size
    // noise codes at a steady rate, so the cut removes its share of the frames, within two blocks
    const double bytesPerFrame = (double) (whole.size() - (size_t) metadataEnd (whole)) / (double) total;
    EXPECT_NEAR ((double) cutLength, (double) total - 102400.0 / bytesPerFrame, 8192.0);

    auto noFrames = whole;
    noFrames.resize ((size_t) metadataEnd (whole));
    EXPECT_EQ (core::probeExactLength (writeTemp ("noframes.flac", noFrames)), 0);

    // metadata blocks that run past the end leave no room for a frame
    auto pastEnd = noFrames;
    for (size_t pos = 4; pos < pastEnd.size();
         pos += 4 + (size_t) ((pastEnd[pos + 1] << 16) | (pastEnd[pos + 2] << 8) | pastEnd[pos + 3]))
        pastEnd[pos] &= 0x7f; // no block is the last any more
    pastEnd.insert (pastEnd.end(), { 0x01, 0xff, 0xff, 0xff, 0, 0, 0, 0 }); // 16 MiB of padding declared
    EXPECT_EQ (core::probeExactLength (writeTemp ("pastend.flac", pastEnd)), 0);

    // a whole file whose STREAMINFO promises more than its frames hold answers the end of its last frame
    auto overstated = whole;
    overstated[8 + 13] |= 0x0f;
    EXPECT_EQ (core::probeExactLength (writeTemp ("overstated.flac", overstated)), total);

    auto zeroTotal = whole;
    zeroTotal[8 + 13] &= 0xf0;
    std::fill (zeroTotal.begin() + 8 + 14, zeroTotal.begin() + 8 + 18, 0);
    zeroTotal.resize (whole.size() - 100 * 1024);
    EXPECT_EQ (core::probeExactLength (writeTemp ("zero.flac", zeroTotal)), -1);

    // an ID3v2 tag in front is skipped
    std::vector<uint8_t> tagged { 'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10 };
    tagged.resize (20, 0);
    tagged.insert (tagged.end(), cut.begin(), cut.end());
    EXPECT_EQ (core::probeExactLength (writeTemp ("tagged.flac", tagged)), cutLength);
}

TEST (ExactLength, AiffTable)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int64_t expected;
    } cases[] = {
        { "truncated", makeAiff (2, 1000000, 400000), 100000 },
        { "complete", makeAiff (1, 1000, 2000), -1 },
        { "more than promised", makeAiff (1, 1000, 4000), -1 },
        { "no SSND", makeAiff (2, 1000, 0, false), 0 },
        { "AIFC uncompressed", makeAiff (2, 1000000, 400000, true, "sowt"), 100000 },
        { "AIFC compressed", makeAiff (2, 1000000, 400000, true, "ima4"), -1 },
        { "zero frames", makeAiff (2, 0, 400), -1 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (core::probeExactLength (writeTemp ("a.aiff", c.bytes)), c.expected);
    }
}

TEST (ExactLength, OtherFilesAndCrcs)
{
    EXPECT_EQ (core::probeExactLength (sourceWav()), -1);
    EXPECT_EQ (core::probeExactLength (lameMp3()), -1);
    EXPECT_EQ (core::probeExactLength (opusFile()), -1);
    EXPECT_EQ (core::probeExactLength (juce::File ("/nonexistent/x.flac")), -1);
    EXPECT_EQ (core::probeExactLength (writeTemp ("short.flac", { 'f', 'L', 'a', 'C' })), -1);

    const uint8_t check[] = { '1', '2', '3', '4', '5', '6', '7', '8', '9' };
    EXPECT_EQ (core::flacCrc16 (check, 9), 0xFEE8); // CRC-16/BUYPASS
    EXPECT_EQ (core::flacCrc8 (check, 9), 0xF4); // CRC-8/SMBUS
}
