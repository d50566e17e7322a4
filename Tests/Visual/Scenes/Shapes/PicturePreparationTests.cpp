#include "Visual/Scenes/Shapes/PicturePreparation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <thread>

using namespace vek::visual::v1;

namespace
{
struct Point
{
    int u, v;
    bool operator<(const Point& o) const { return u != o.u ? u < o.u : v < o.v; }
};

Point pointAt (const std::vector<uint8_t>& table, int k)
{
    const uint8_t* p = table.data() + (size_t) k * 4;
    return { p[0] << 8 | p[1], p[2] << 8 | p[3] };
}

std::map<Point, int> histogram (const std::vector<uint8_t>& table)
{
    std::map<Point, int> counts;
    for (int k = 0; k < PreparedShape::pointTableSize; ++k)
        ++counts[pointAt (table, k)];
    return counts;
}

// The stored form of a cell's centre.
Point centreOf (int column, int row, int width, int height)
{
    return { (int) std::lround ((column + 0.5) / width * 65535),
             (int) std::lround ((1 - (row + 0.5) / height) * 65535) };
}

DecodedPicture flatPicture (int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    DecodedPicture p;
    p.width = width;
    p.height = height;
    p.pixels.resize ((size_t) width * (size_t) height * 4);
    for (size_t i = 0; i < p.pixels.size(); i += 4)
    {
        p.pixels[i] = r;
        p.pixels[i + 1] = g;
        p.pixels[i + 2] = b;
        p.pixels[i + 3] = a;
    }
    return p;
}

uint8_t* pixelOf (DecodedPicture& p, int x, int y)
{
    return p.pixels.data() + ((size_t) y * (size_t) p.width + (size_t) x) * 4;
}
} // namespace

TEST (PointTable, SharesFollowCoverage)
{
    // 3 x 2 with opacities 1 0 0 over 0 0 1: half the points on each lit pixel.
    const std::vector<float> grid = { 1, 0, 0, 0, 0, 1 };
    std::vector<uint8_t> table;
    ASSERT_TRUE (buildPointTable (grid, 3, 2, table));
    ASSERT_EQ (table.size(), 262144u);
    const auto counts = histogram (table);
    ASSERT_EQ (counts.size(), 2u);
    EXPECT_EQ (counts.at (centreOf (0, 0, 3, 2)), 32768);
    EXPECT_EQ (counts.at (centreOf (2, 1, 3, 2)), 32768);

    // Unequal weights: 0.75 and 0.25 split 49152 / 16384; a NaN, a value above 1 and negative values are clamped.
    const std::vector<float> weighted = { 0.75f, 0.25f, -3.0f, std::nanf (""), 0.0f, 0.0f };
    ASSERT_TRUE (buildPointTable (weighted, 3, 2, table));
    EXPECT_EQ (histogram (table).at (centreOf (0, 0, 3, 2)), 49152);
    EXPECT_EQ (histogram (table).at (centreOf (1, 0, 3, 2)), 16384);
    const std::vector<float> over = { 7.0f, 1.0f };
    ASSERT_TRUE (buildPointTable (over, 2, 1, table));
    EXPECT_EQ (histogram (table).at (centreOf (0, 0, 2, 1)), 32768);
}

TEST (PointTable, SingleCellAndFloor)
{
    // A 1 x 1 lit grid: every entry is the centre, 0x8000 for both coordinates.
    std::vector<uint8_t> table;
    ASSERT_TRUE (buildPointTable (std::vector<float> { 1.0f }, 1, 1, table));
    for (int k = 0; k < PreparedShape::pointTableSize; k += 997)
        EXPECT_EQ (std::vector<uint8_t> (table.begin() + k * 4, table.begin() + k * 4 + 4),
                   (std::vector<uint8_t> { 0x80, 0, 0x80, 0 }));

    // Cells at exactly 0.02 are empty; one cell just above takes all the points.
    std::vector<float> grid (5 * 4, 0.02f);
    EXPECT_FALSE (buildPointTable (grid, 5, 4, table));
    EXPECT_TRUE (table.empty());
    grid[7] = 0.021f;
    ASSERT_TRUE (buildPointTable (grid, 5, 4, table));
    const auto counts = histogram (table);
    ASSERT_EQ (counts.size(), 1u);
    EXPECT_EQ (counts.begin()->first.u, centreOf (2, 1, 5, 4).u);
    EXPECT_EQ (counts.begin()->first.v, centreOf (2, 1, 5, 4).v);
}

TEST (PointTable, RefusesBadGrids)
{
    struct Case
    {
        const char* name;
        std::vector<float> grid;
        int width, height;
    };
    const Case cases[] = {
        { "missing", {}, 2, 2 },
        { "shorter than its size", { 1, 1, 1 }, 2, 2 },
        { "zero width", { 1 }, 0, 1 },
        { "negative height", { 1 }, 1, -1 },
        { "wider than 4096", std::vector<float> (4097, 1.0f), 4097, 1 },
        { "all empty", { 0, 0, 0, 0 }, 2, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<uint8_t> table (12, 1);
        EXPECT_FALSE (buildPointTable (c.grid, c.width, c.height, table));
        EXPECT_TRUE (table.empty());
    }
}

TEST (PointTable, FollowsAHilbertCurve)
{
    // On a fully lit square each cell gets a run of 16 entries, and consecutive runs are neighbouring cells.
    const int side = 64;
    std::vector<float> grid ((size_t) side * side, 1.0f);
    std::vector<uint8_t> table;
    ASSERT_TRUE (buildPointTable (grid, side, side, table));
    auto cellOf = [&] (int k) {
        const auto p = pointAt (table, k);
        return std::pair<int, int> { (int) std::floor (p.u / 65535.0 * side),
                                     (int) std::floor ((1 - p.v / 65535.0) * side) };
    };
    EXPECT_EQ (cellOf (0), (std::pair<int, int> { 0, 0 })) << "the curve starts in the top-left cell";
    std::set<std::pair<int, int>> seen;
    for (int k = 0; k < PreparedShape::pointTableSize; k += 16)
    {
        const auto cell = cellOf (k);
        EXPECT_EQ (cellOf (k + 15), cell);
        EXPECT_TRUE (seen.insert (cell).second);
        if (k > 0)
        {
            const auto before = cellOf (k - 1);
            EXPECT_EQ (std::abs (cell.first - before.first) + std::abs (cell.second - before.second), 1) << k;
        }
    }
    EXPECT_EQ (seen.size(), (size_t) side * side);

    // A grid that is not a power-of-two square is ordered on its enclosing square: every cell still gets
    // its share.
    std::vector<float> oblong (15, 1.0f);
    ASSERT_TRUE (buildPointTable (oblong, 5, 3, table));
    EXPECT_EQ (histogram (table).size(), 15u);
}

TEST (PreparedPicture, PixelsBottomRowFirst)
{
    const std::vector<float> coverage = { 1, 0, 0.5f, 0, 0, 1 };
    const std::vector<uint8_t> colours = { 10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52, 60, 61, 62 };
    const auto shape = preparePicture (3, 2, coverage, colours);
    ASSERT_NE (shape, nullptr);
    EXPECT_EQ (shape->width, 3);
    EXPECT_EQ (shape->height, 2);
    EXPECT_EQ (shape->pointCount, 65536);
    EXPECT_EQ (shape->points.size(), 262144u);
    EXPECT_TRUE (shape->text.empty());
    EXPECT_EQ (shape->nominalHeight, 1.0f);
    // Row 0 of the pixels is the grid's bottom row; the last row holds its top row.
    const std::vector<uint8_t> expected = { 40, 41, 42, 0,   50, 51, 52, 0, 60, 61, 62, 255,
                                            10, 11, 12, 255, 20, 21, 22, 0, 30, 31, 32, 128 };
    EXPECT_EQ (shape->pixels, expected);

    // The top-left cell's point: u = 0.5 / width, v = 1 - 0.5 / height.
    std::map<Point, int> counts = histogram (shape->points);
    EXPECT_GT (counts[centreOf (0, 0, 3, 2)], 0);

    // Without colours the picture is white.
    const auto white = preparePicture (3, 2, coverage);
    ASSERT_NE (white, nullptr);
    EXPECT_EQ (std::vector<uint8_t> (white->pixels.begin(), white->pixels.begin() + 4),
               (std::vector<uint8_t> { 255, 255, 255, 0 }));
}

TEST (PreparedPicture, EmptyShapesAndSerials)
{
    // Nothing lit: the pixels are kept, the points are not.
    const auto dark = preparePicture (4, 4, std::vector<float> (16, 0.0f));
    ASSERT_NE (dark, nullptr);
    EXPECT_EQ (dark->pointCount, 0);
    EXPECT_TRUE (dark->points.empty());
    EXPECT_EQ (dark->pixels.size(), 64u);

    // Two shapes from one grid differ in their serial and nothing else; one after the other, by one.
    const std::vector<float> grid = { 0.3f, 1, 0, 0.7f };
    const auto a = preparePicture (2, 2, grid);
    const auto b = preparePicture (2, 2, grid);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (b->serial, a->serial + 1);
    EXPECT_GT (a->serial, dark->serial);
    EXPECT_EQ (a->pixels, b->pixels);
    EXPECT_EQ (a->points, b->points);
    EXPECT_EQ (a->pointCount, b->pointCount);
    EXPECT_EQ (a->width, b->width);
    EXPECT_EQ (a->text, b->text);

    EXPECT_EQ (preparePicture (0, 2, grid), nullptr);
    EXPECT_EQ (preparePicture (3, 2, grid), nullptr) << "grid shorter than its size";
    EXPECT_EQ (preparePicture (2, 2, grid, std::vector<uint8_t> (5)), nullptr) << "colour grid shorter than its size";
}

TEST (PreparedPicture, SerialsAreUniqueAcrossThreads)
{
    std::vector<std::thread> threads;
    std::vector<std::vector<uint64_t>> serials (4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&, t] {
            for (int i = 0; i < 50; ++i)
                serials[(size_t) t].push_back (preparePicture (1, 1, std::vector<float> { 0.0f })->serial);
        });
    for (auto& t : threads)
        t.join();
    std::set<uint64_t> all;
    for (const auto& s : serials)
        all.insert (s.begin(), s.end());
    EXPECT_EQ (all.size(), 200u);
    EXPECT_EQ (all.count (0), 0u);
}

TEST (LogoPicture, GridSize)
{
    struct Case
    {
        int width, height, maxSide, gridWidth, gridHeight;
    };
    const Case cases[] = {
        { 2048, 1024, 512, 512, 256 },
        { 100, 50, 512, 100, 50 }, // never scaled up
        { 1000, 3, 512, 512, 2 }, // 1.536 rounds to 2
        { 3000, 1, 512, 512, 1 }, // never below one cell
        { 300, 200, 4, 16, 11 }, // the limit is at least 16 (10.67 rounds to 11)
        { 2048, 2048, 5000, 1024, 1024 }, // and at most 1024
        { 5, 5, 512, 5, 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.width) + " x " + std::to_string (c.height));
        auto picture = flatPicture (c.width, c.height, 0, 0, 0, 255);
        pixelOf (picture, c.width / 2, c.height / 2)[0] = 255;
        const auto shape = prepareLogoPicture (picture, c.maxSide);
        ASSERT_NE (shape, nullptr);
        EXPECT_EQ (shape->width, c.gridWidth);
        EXPECT_EQ (shape->height, c.gridHeight);
    }

    DecodedPicture none;
    EXPECT_EQ (prepareLogoPicture (none, 512), nullptr);
    auto shortPixels = flatPicture (4, 4, 0, 0, 0);
    shortPixels.pixels.resize (63);
    EXPECT_EQ (prepareLogoPicture (shortPixels, 512), nullptr);
}

TEST (LogoPicture, OpaquePicturesAreJudgedAgainstTheBorder)
{
    // A flat picture has nothing lit.
    const auto flat = prepareLogoPicture (flatPicture (20, 20, 40, 80, 120), 512);
    ASSERT_NE (flat, nullptr);
    EXPECT_EQ (flat->pointCount, 0);

    // A differently coloured square in the middle is the shape, in its own colour.
    auto picture = flatPicture (20, 20, 40, 80, 120);
    for (int y = 8; y < 12; ++y)
        for (int x = 8; x < 12; ++x)
        {
            auto* p = pixelOf (picture, x, y);
            p[0] = 250;
            p[1] = 20;
        }
    const auto square = prepareLogoPicture (picture, 512);
    ASSERT_NE (square, nullptr);
    EXPECT_EQ (square->pointCount, 65536);
    const auto counts = histogram (square->points);
    EXPECT_EQ (counts.size(), 16u);
    for (const auto& [point, count] : counts)
    {
        const double x = point.u / 65535.0 * 20, y = (1 - point.v / 65535.0) * 20;
        EXPECT_TRUE (x > 8 && x < 12 && y > 8 && y < 12) << x << ", " << y;
        EXPECT_EQ (count, 4096);
    }
    const uint8_t* lit = square->pixels.data() + ((size_t) (19 - 9) * 20 + 9) * 4;
    EXPECT_EQ (std::vector<uint8_t> (lit, lit + 4), (std::vector<uint8_t> { 250, 20, 120, 255 }));

    // A pixel 30 of 255 away from the border colour is empty; 90 away is fully lit; 60 away is in between.
    struct Case
    {
        int difference;
        int alpha;
    };
    for (const Case c : { Case { 30, 0 }, Case { 90, 255 }, Case { 60, 128 } })
    {
        SCOPED_TRACE (c.difference);
        auto p = flatPicture (5, 5, 100, 100, 100);
        pixelOf (p, 2, 2)[2] = (uint8_t) (100 + c.difference);
        const auto shape = prepareLogoPicture (p, 512);
        ASSERT_NE (shape, nullptr);
        EXPECT_EQ (shape->pixels[(2 * 5 + 2) * 4 + 3], c.alpha);
    }
}

TEST (LogoPicture, AlphaDecidesWhenAnyPixelIsBelow250)
{
    // The same picture with its lowest alpha 249 is judged by alpha (the flat colour is lit where opaque);
    // at 250 it counts as opaque and is judged by colour (flat: nothing lit).
    for (const int lowest : { 249, 250 })
    {
        SCOPED_TRACE (lowest);
        auto p = flatPicture (6, 6, 200, 200, 200, 255);
        pixelOf (p, 0, 0)[3] = (uint8_t) lowest;
        const auto shape = prepareLogoPicture (p, 512);
        ASSERT_NE (shape, nullptr);
        EXPECT_EQ (shape->pointCount, lowest == 249 ? 65536 : 0);
        EXPECT_EQ (shape->pixels[(5 * 6 + 0) * 4 + 3], lowest == 249 ? 249 : 0) << "top-left, stored in the last row";
    }

    // Scaled down, a cell is the mean coverage of its box and the coverage-weighted mean colour: the first 2 x 2
    // box holds opaque red and green beside clear blue; the last box is clear throughout.
    auto p = flatPicture (32, 32, 0, 0, 255, 0);
    pixelOf (p, 0, 0)[0] = 255, pixelOf (p, 0, 0)[2] = 0, pixelOf (p, 0, 0)[3] = 255;
    pixelOf (p, 0, 1)[1] = 255, pixelOf (p, 0, 1)[2] = 0, pixelOf (p, 0, 1)[3] = 255;
    const auto shape = prepareLogoPicture (p, 16);
    ASSERT_NE (shape, nullptr);
    ASSERT_EQ (shape->width, 16);
    ASSERT_EQ (shape->height, 16);
    const uint8_t* first = shape->pixels.data() + (size_t) 15 * 16 * 4; // the grid's top row is stored last
    const uint8_t* last = shape->pixels.data() + 15 * 4;
    EXPECT_EQ (std::vector<uint8_t> (first, first + 4), (std::vector<uint8_t> { 128, 128, 0, 128 }));
    EXPECT_EQ (std::vector<uint8_t> (last, last + 4), (std::vector<uint8_t> { 0, 0, 255, 0 }))
        << "plain mean where nothing is lit";
}
