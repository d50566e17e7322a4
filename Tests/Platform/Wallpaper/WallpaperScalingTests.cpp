#include "Source/Platform/WallpaperLayer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using tavelin::platform::scaleFrame;

/** A frame whose pixel (x, y) has the four given bytes from `pixel (x, y, channel)`. */
template <typename Pixel>
std::vector<std::uint8_t> frameOf (int width, int height, Pixel pixel)
{
    std::vector<std::uint8_t> frame ((size_t) width * (size_t) height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                frame[((size_t) y * (size_t) width + (size_t) x) * 4 + (size_t) c] = pixel (x, y, c);
    return frame;
}

std::uint8_t at (const std::vector<std::uint8_t>& frame, int width, int x, int y, int c)
{
    return frame[((size_t) y * (size_t) width + (size_t) x) * 4 + (size_t) c];
}

TEST (WallpaperScaling, AFlatFrameStaysExactlyFlatAtAnySize)
{
    const auto flat = frameOf (37, 23, [] (int, int, int c) { return (std::uint8_t) (c == 3 ? 0 : 255 - 40 * c); });
    std::vector<std::uint16_t> rows;
    for (const auto& [w, h] : { std::pair { 1920, 1080 }, { 74, 46 }, { 5, 3 }, { 1, 1 }, { 37, 200 }, { 400, 2 } })
    {
        std::vector<std::uint8_t> out ((size_t) w * (size_t) h * 4, 7);
        scaleFrame (flat.data(), 37, 23, out.data(), w, h, rows);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], flat[i % 4]) << w << "x" << h << " at byte " << i;
    }
}

TEST (WallpaperScaling, ShrinkingAveragesBoxesAndGrowingBlendsNeighbours)
{
    std::vector<std::uint16_t> rows;
    // 4 x 2 to 2 x 1: each target pixel is the mean of a 2 x 2 box
    const auto fine = frameOf (4, 2, [] (int x, int y, int) { return (std::uint8_t) (x * 40 + y * 100); });
    std::vector<std::uint8_t> coarse (2 * 1 * 4);
    scaleFrame (fine.data(), 4, 2, coarse.data(), 2, 1, rows);
    EXPECT_EQ (at (coarse, 2, 0, 0, 0), 70); // (0 + 40 + 100 + 140) / 4
    EXPECT_EQ (at (coarse, 2, 1, 0, 2), 150); // (80 + 120 + 180 + 220) / 4

    // 2 x 1 to 4 x 1: the outer pixels keep their values, the inner ones blend a quarter and three quarters
    const auto two = frameOf (2, 1, [] (int x, int, int) { return (std::uint8_t) (x == 0 ? 0 : 200); });
    std::vector<std::uint8_t> four (4 * 1 * 4);
    scaleFrame (two.data(), 2, 1, four.data(), 4, 1, rows);
    EXPECT_EQ (at (four, 4, 0, 0, 1), 0);
    EXPECT_EQ (at (four, 4, 1, 0, 1), 50);
    EXPECT_EQ (at (four, 4, 2, 0, 1), 150);
    EXPECT_EQ (at (four, 4, 3, 0, 1), 200);

    // a third of the size, not a whole multiple of it: the boxes share the pixels on their edges
    const auto stripes = frameOf (10, 1, [] (int x, int, int) { return (std::uint8_t) (x < 5 ? 0 : 255); });
    std::vector<std::uint8_t> three (3 * 4);
    scaleFrame (stripes.data(), 10, 1, three.data(), 3, 1, rows);
    EXPECT_EQ (at (three, 3, 0, 0, 0), 0);
    EXPECT_EQ (at (three, 3, 1, 0, 0), 128); // 1/3 .. 2/3 of the way: half black, half white
    EXPECT_EQ (at (three, 3, 2, 0, 0), 255);
}

TEST (WallpaperScaling, NothingHappensForEmptySizes)
{
    std::vector<std::uint16_t> rows;
    std::vector<std::uint8_t> out (16, 9);
    const std::uint8_t in[16] = {};
    scaleFrame (in, 0, 2, out.data(), 2, 2, rows);
    scaleFrame (in, 2, 2, out.data(), 2, -1, rows);
    scaleFrame (nullptr, 2, 2, out.data(), 2, 2, rows);
    for (auto byte : out)
        EXPECT_EQ (byte, 9);
}

} // namespace
