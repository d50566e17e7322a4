/*
 * Turns a decoded image or a coverage grid into a PreparedShape: RGBA pixels plus a table of
 * points spread by coverage. prepareLogoPicture shrinks the image to a grid, deriving a coverage
 * and a mean colour per cell, and hands both to preparePicture. That checks the sizes, writes the
 * pixels and calls buildPointTable, which walks the covered cells along a Hilbert curve and picks
 * points at equal steps of summed weight. Input grids start with row 0 at the top, while pixels
 * and point coordinates run bottom up. Sizes that don't fit the data give a null shape.
 */
#include "PicturePreparation.h"

#include <algorithm>
#include <cmath>

namespace vek::visual::v1
{

namespace
{
// NaN counts as empty, so a broken grid can never poison the running sums.
float clampUnit (float v)
{
    if (! (v > 0.0f))
        return 0.0f;
    return std::min (v, 1.0f);
}

// Position of a cell along a Hilbert curve over an n by n square, where n must be a power of two.
// Each pass takes one bit of x and y, highest first, adds that quadrant's offset and turns the
// coordinates to suit the curve inside it. For n = 2 the order is (0,0), (0,1), (1,1), (1,0).
uint32_t hilbertIndex (uint32_t n, uint32_t x, uint32_t y)
{
    uint32_t d = 0;
    for (uint32_t s = n / 2; s > 0; s /= 2)
    {
        const uint32_t rx = (x & s) != 0 ? 1 : 0;
        const uint32_t ry = (y & s) != 0 ? 1 : 0;
        d += s * s * ((3 * rx) ^ ry);
        if (ry == 0)
        {
            if (rx == 1)
            {
                x = n - 1 - x;
                y = n - 1 - y;
            }
            std::swap (x, y);
        }
    }
    return d;
}

struct Record
{
    uint32_t d;
    uint32_t cell;
    float weight;
};

// Maps 0..1 to the full 16-bit range, so 0.5 becomes 32768; the clamp keeps the cast from
// wrapping.
uint16_t toFraction (double value)
{
    return (uint16_t) std::lround (std::clamp (value, 0.0, 1.0) * 65535.0);
}

bool validSides (int width, int height)
{
    return width >= 1 && height >= 1 && width <= PreparedShape::maxSide && height <= PreparedShape::maxSide;
}
} // namespace

bool buildPointTable (std::span<const float> coverage, int width, int height, std::vector<uint8_t>& table)
{
    // Cleared before the checks, so a false return always leaves the table empty.
    table.clear();
    if (! validSides (width, height) || coverage.size() < (size_t) width * (size_t) height)
        return false;

    // The curve needs a power-of-two square covering the longer side: 300 by 200 uses 512.
    // Positions outside the picture just leave gaps in d, which sorting ignores.
    uint32_t n = 1;
    while (n < (uint32_t) std::max (width, height))
        n *= 2;

    std::vector<Record> records;
    double sum = 0.0;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
        {
            const uint32_t cell = (uint32_t) row * (uint32_t) width + (uint32_t) column;
            const float w = clampUnit (coverage[cell]);
            if (w > pointCoverageFloor)
            {
                records.push_back ({ hilbertIndex (n, (uint32_t) column, (uint32_t) row), cell, w });
                sum += w;
            }
        }
    if (records.empty() || ! (sum > 0.0))
        return false;

    // Each cell has its own d, so the order is the same on every run, and neighbouring table
    // entries tend to lie close together in the picture.
    std::sort (records.begin(), records.end(), [] (const Record& a, const Record& b) { return a.d < b.d; });

    table.resize (PreparedShape::pointTableBytes);
    size_t cursor = 0;
    double running = records[0].weight;
    for (int k = 0; k < PreparedShape::pointTableSize; ++k)
    {
        // Aims at the middle of the k-th equal share of the total weight. With two records
        // weighing 1 and 3, the first quarter of the entries picks the first and the rest the
        // second, so heavy cells repeat.
        const double target = (k + 0.5) / PreparedShape::pointTableSize * sum;
        // The sums were added in different orders and may differ by rounding; the cursor test
        // keeps the last targets on the final record.
        while (running < target && cursor + 1 < records.size())
            running += records[++cursor].weight;

        const auto& r = records[cursor];
        const int column = (int) (r.cell % (uint32_t) width);
        const int row = (int) (r.cell / (uint32_t) width);
        const uint16_t u = toFraction ((column + 0.5) / width);
        const uint16_t v = toFraction (1.0 - (row + 0.5) / height);
        uint8_t* p = table.data() + (size_t) k * 4;
        // Each coordinate is stored high byte first.
        p[0] = (uint8_t) (u >> 8);
        p[1] = (uint8_t) (u & 0xFF);
        p[2] = (uint8_t) (v >> 8);
        p[3] = (uint8_t) (v & 0xFF);
    }
    return true;
}

std::shared_ptr<PreparedShape> preparePicture (int width, int height, std::span<const float> coverage,
                                               std::span<const uint8_t> colours)
{
    const size_t cells = (size_t) width * (size_t) height;
    // The sides are tested first, so a product wrapped by a negative side is never relied on.
    if (! validSides (width, height) || coverage.size() < cells || (! colours.empty() && colours.size() < cells * 3))
        return nullptr;

    auto shape = std::make_shared<PreparedShape>();
    shape->width = width;
    shape->height = height;
    // Without colours the picture stays white and only alpha varies.
    shape->pixels.assign (cells * 4, 255);
    for (int r = 0; r < height; ++r)
    {
        uint8_t* out = shape->pixels.data() + (size_t) (height - 1 - r) * (size_t) width * 4;
        for (int c = 0; c < width; ++c, out += 4)
        {
            const size_t cell = (size_t) r * (size_t) width + (size_t) c;
            if (! colours.empty())
            {
                out[0] = colours[cell * 3];
                out[1] = colours[cell * 3 + 1];
                out[2] = colours[cell * 3 + 2];
            }
            out[3] = (uint8_t) std::lround (clampUnit (coverage[cell]) * 255.0f);
        }
    }
    // A picture with no cell above the floor still yields a shape, but with an empty point table.
    if (buildPointTable (coverage, width, height, shape->points))
        shape->pointCount = PreparedShape::pointTableSize;
    shape->serial = PreparedShape::nextSerial();
    return shape;
}

std::shared_ptr<PreparedShape> prepareLogoPicture (const DecodedPicture& picture, int maxSide)
{
    const int width = picture.width, height = picture.height;
    if (width < 1 || height < 1 || picture.pixels.size() < (size_t) width * (size_t) height * 4)
        return nullptr;

    const int limit = std::clamp (maxSide, 16, 1024);
    // Never enlarges: 2000 by 500 with a limit of 500 becomes 500 by 125.
    const double scale = std::min (1.0, (double) limit / std::max (width, height));
    const int gridWidth = std::max (1, (int) std::lround (width * scale));
    const int gridHeight = std::max (1, (int) std::lround (height * scale));

    const uint8_t* px = picture.pixels.data();
    auto pixel = [px, width] (int x, int y) { return px + ((size_t) y * (size_t) width + (size_t) x) * 4; };

    bool hasAlpha = false;
    // One pixel with alpha under 250 is enough to let alpha decide coverage; otherwise the
    // difference from the border colour does.
    for (size_t i = 3; i < (size_t) width * (size_t) height * 4 && ! hasAlpha; i += 4)
        hasAlpha = px[i] < 250;

    // Mean of the border: both full rows and both full columns, corners counted twice.
    double border[3] = {};
    auto addBorder = [&] (int x, int y) {
        const uint8_t* p = pixel (x, y);
        for (int c = 0; c < 3; ++c)
            border[c] += p[c];
    };
    for (int x = 0; x < width; ++x)
    {
        addBorder (x, 0);
        addBorder (x, height - 1);
    }
    for (int y = 0; y < height; ++y)
    {
        addBorder (0, y);
        addBorder (width - 1, y);
    }
    const double samples = std::max (1, 2 * width + 2 * height);
    for (auto& b : border)
        b /= samples;

    auto coverageOf = [&] (const uint8_t* p) -> double {
        if (hasAlpha)
            return p[3] / 255.0;
        double d = 0.0;
        // The largest channel difference counts. Up to 0.12 of full range is background, from 0.35
        // fully covered, with a smooth ramp between: a difference of 60 gives about 0.5.
        for (int c = 0; c < 3; ++c)
            d = std::max (d, std::abs (p[c] - border[c]));
        d /= 255.0;
        const double t = std::clamp ((d - 0.12) / 0.23, 0.0, 1.0);
        return t * t * (3.0 - 2.0 * t);
    };

    std::vector<float> coverage ((size_t) gridWidth * (size_t) gridHeight);
    std::vector<uint8_t> colours (coverage.size() * 3);
    const float stepX = (float) width / (float) gridWidth;
    const float stepY = (float) height / (float) gridHeight;
    for (int cy = 0; cy < gridHeight; ++cy)
    {
        const int y0 = (int) ((float) cy * stepY);
        // Every cell spans at least one pixel, so count below is never zero.
        const int y1 = std::max (y0 + 1, std::min (height, (int) ((float) (cy + 1) * stepY)));
        for (int cx = 0; cx < gridWidth; ++cx)
        {
            const int x0 = (int) ((float) cx * stepX);
            const int x1 = std::max (x0 + 1, std::min (width, (int) ((float) (cx + 1) * stepX)));
            double covered = 0.0, weighted[3] = {}, plain[3] = {};
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                {
                    const uint8_t* p = pixel (x, y);
                    const double w = coverageOf (p);
                    covered += w;
                    for (int c = 0; c < 3; ++c)
                    {
                        weighted[c] += w * p[c];
                        plain[c] += p[c];
                    }
                }
            const double count = (double) (x1 - x0) * (y1 - y0);
            const size_t cell = (size_t) cy * (size_t) gridWidth + (size_t) cx;
            coverage[cell] = (float) (covered / count);
            for (int c = 0; c < 3; ++c)
            {
                // Weighting by coverage keeps the background from tinting edges: one covered red
                // and one uncovered white pixel give pure red at coverage 0.5. Uncovered cells
                // fall back to the plain mean, avoiding a division by zero.
                const double mean = covered > 0.000001 ? weighted[c] / covered : plain[c] / count;
                colours[cell * 3 + (size_t) c] = (uint8_t) std::clamp (std::lround (mean), 0L, 255L);
            }
        }
    }
    return preparePicture (gridWidth, gridHeight, coverage, colours);
}

} // namespace vek::visual::v1
