/*
 * Checks the gains that fold a multichannel stream down to left and right. One test compares them
 * channel by channel for named layouts, and another sums each side for three to eight channels in
 * three channel orders. The last checks how a format name and a codec name together choose the
 * order those gains depend on.
 */
#include "Source/Core/Playback/Downmix.h"

#include <gtest/gtest.h>

namespace tavelin::core
{
namespace
{

constexpr float side = 0.41421356f; // 1 / (1 + 2 x sqrt 0.5)
constexpr float shared = 0.29289322f; // sqrt 0.5 / (1 + 2 x sqrt 0.5)

struct DownmixCase
{
    const char* name;
    int channels;
    int family;
    bool direct;
    std::vector<float> left, right;
};

TEST (Downmix, GainsPerLayout)
{
    // The channel shared by both sides sits at index 2 in WAVE order, 1 in Vorbis and 0 in ALAC;
    // the one left out of both sits at 3, 5 and 5.
    const DownmixCase cases[] = {
        { "mono", 1, waveChannelOrder, true, { 1 }, { 1 } },
        { "stereo", 2, waveChannelOrder, true, { 1, 0 }, { 0, 1 } },
        { "5.1 WAVE",
          6,
          waveChannelOrder,
          false,
          { side, 0, shared, 0, shared, 0 },
          { 0, side, shared, 0, 0, shared } },
        { "5.1 Vorbis",
          6,
          vorbisChannelOrder,
          false,
          { side, shared, 0, shared, 0, 0 },
          { 0, shared, side, 0, shared, 0 } },
        { "5.1 ALAC",
          6,
          alacChannelOrder,
          false,
          { shared, side, 0, shared, 0, 0 },
          { shared, 0, side, 0, shared, 0 } },
        { "quad WAVE",
          4,
          waveChannelOrder,
          false,
          { 1 / 1.70710678f, 0, 0.70710678f / 1.70710678f, 0 },
          { 0, 1 / 1.70710678f, 0, 0.70710678f / 1.70710678f } },
        { "nine channels", 9, waveChannelOrder, true, { 1, 0, 0, 0, 0, 0, 0, 0 }, { 0, 1, 0, 0, 0, 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto m = makeDownmix (c.channels, c.family);
        EXPECT_EQ (m.direct, c.direct);

        // The expected list sets the range, so the nine-channel case compares eight gains.
        for (size_t i = 0; i < c.left.size(); ++i)
        {
            EXPECT_NEAR (m.left[i], c.left[i], 1e-6f) << "channel " << i;
            EXPECT_NEAR (m.right[i], c.right[i], 1e-6f) << "channel " << i;
        }
    }
}

TEST (Downmix, NeitherSideSumsAboveOne)
{
    for (int family = 0; family < 3; ++family)
        for (int channels = 3; channels <= 8; ++channels)
        {
            const auto m = makeDownmix (channels, family);
            float l = 0, r = 0;
            for (int c = 0; c < channels; ++c)
            {
                l += m.left[c];
                r += m.right[c];
            }
            // Only the louder side must reach one, as in 5.1: 0.41421356 + 2 x 0.29289322 = 1.
            EXPECT_NEAR (std::max (l, r), 1.0f, 1e-6f) << channels << " channels, family " << family;
        }
}

TEST (Downmix, LayoutFamily)
{
    EXPECT_EQ (channelLayoutFamily ("Ogg-Vorbis file", ""), vorbisChannelOrder);
    EXPECT_EQ (channelLayoutFamily ("Media Foundation", "alac"), alacChannelOrder);
    EXPECT_EQ (channelLayoutFamily ("Media Foundation", "AAC"), waveChannelOrder);
    // The codec name alone does not decide: ALAC under the FLAC format keeps WAVE order.
    EXPECT_EQ (channelLayoutFamily ("FLAC file", "ALAC"), waveChannelOrder);
}

} // namespace
} // namespace tavelin::core
