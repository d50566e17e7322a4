/*
 * Finds the main colours of a picture. The pixels are first averaged into a grid of at most 64 by
 * 64 cells, which are then grouped by a median cut in Oklab space, so the later work does not grow
 * with the picture. Each group becomes one swatch with its average colour, share of the area,
 * salience and tone, sorted by share. Ties are broken by fixed rules, so equal input gives equal
 * output.
 */
#include "CoverColours.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace vek::visual::v1
{
namespace
{
constexpr int maxGrid = 64;
constexpr int opaqueAlpha = 128; // pixels below this alpha do not count as part of the picture
constexpr float greyChroma = 0.03f; // below this chroma nothing in the picture counts as a colour
constexpr float vividChroma = 0.1f;
constexpr float darkLightness = 0.3f;
constexpr float lightLightness = 0.85f;
// A box whose widest side is below this is one colour for all purposes, and splitting it would
// only yield duplicate swatches.
constexpr float unsplittableSpread = 0.0001f;

struct Sample
{
    float lab[3]; // L, a, b
    double linear[3]; // average linear colour of the cell
    double weight; // opaque pixels in the cell
    int order; // position in the order the cells were read, for ties
};

struct Box
{
    std::vector<int> samples; // indices into the sample list
};

// Built once on first use, which C++ makes thread-safe for a local static; after that each channel
// costs one lookup.
const std::array<float, 256>& srgbTable()
{
    static const auto table = [] {
        std::array<float, 256> t {};

        for (int i = 0; i < 256; ++i)
            t[static_cast<size_t> (i)] = srgbToLinear (static_cast<float> (i) / 255.0f);

        return t;
    }();

    return table;
}

// Lightness is tested before chroma, so a strong colour with an L of 0.25 counts as dark, not
// vivid.
std::uint8_t toneOf (OklabColour c) noexcept
{
    if (c.L < darkLightness)
        return CoverSwatch::dark;

    if (c.L > lightLightness)
        return CoverSwatch::light;

    return oklabChroma (c) >= vividChroma ? CoverSwatch::vivid : CoverSwatch::muted;
}

// Averages the opaque pixels of each cell. Pixels are four bytes with alpha last, and rowStride is
// in bytes.
std::vector<Sample> sampleCells (const std::uint8_t* pixels, int width, int height, int rowStride)
{
    const auto& table = srgbTable();
    const int gw = std::min (width, maxGrid);
    const int gh = std::min (height, maxGrid);

    std::vector<Sample> samples;
    samples.reserve (static_cast<size_t> (gw * gh));

    // 64-bit products: width x cell index may exceed 32 bits for very wide pictures.
    auto cellStart = [] (int cell, int size, int cells) {
        // Neighbouring cells share their border, so every pixel falls into exactly one: a width of
        // 100 over 64 cells gives the starts 0, 1, 3, 4 and so on up to 100.
        return static_cast<int> (static_cast<std::int64_t> (cell) * size / cells);
    };

    for (int cy = 0; cy < gh; ++cy)
    {
        const int y0 = cellStart (cy, height, gh);
        const int y1 = std::max (y0 + 1, cellStart (cy + 1, height, gh));

        for (int cx = 0; cx < gw; ++cx)
        {
            const int x0 = cellStart (cx, width, gw);
            const int x1 = std::max (x0 + 1, cellStart (cx + 1, width, gw));

            double sum[3] = { 0.0, 0.0, 0.0 };
            int opaque = 0;

            for (int y = y0; y < y1; ++y)
            {
                const auto* row = pixels + static_cast<std::ptrdiff_t> (y) * rowStride;

                for (int x = x0; x < x1; ++x)
                {
                    const auto* px = row + static_cast<std::ptrdiff_t> (x) * 4;

                    if (px[3] < opaqueAlpha)
                        continue;

                    // Summed in linear light, because averaging the encoded values would make
                    // mixed areas too dark.
                    sum[0] += table[px[0]];
                    sum[1] += table[px[1]];
                    sum[2] += table[px[2]];
                    ++opaque;
                }
            }

            // A cell without opaque pixels leaves no sample, which also avoids a division by zero;
            // a wholly transparent picture therefore yields an empty list.
            if (opaque == 0)
                continue;

            Sample s {};
            for (int k = 0; k < 3; ++k)
                s.linear[k] = sum[k] / opaque;

            const auto lab = linearToOklab ({ static_cast<float> (s.linear[0]), static_cast<float> (s.linear[1]),
                                              static_cast<float> (s.linear[2]) });
            s.lab[0] = lab.L;
            s.lab[1] = lab.a;
            s.lab[2] = lab.b;
            // A cell that is half transparent counts half as much as a full one of the same size.
            s.weight = opaque;
            s.order = static_cast<int> (samples.size());
            samples.push_back (s);
        }
    }

    return samples;
}

// Starts with one box around all samples and keeps splitting until there are maxSwatches boxes or
// none can be split. Expects at least one sample and an empty box list.
void medianCut (const std::vector<Sample>& samples, std::vector<Box>& boxes)
{
    Box all;
    all.samples.resize (samples.size());

    for (size_t i = 0; i < samples.size(); ++i)
        all.samples[i] = static_cast<int> (i);

    boxes.push_back (std::move (all));

    while (boxes.size() < static_cast<size_t> (CoverColours::maxSwatches))
    {
        int chosen = -1;
        int chosenAxis = 0;
        double chosenWeight = -1.0;

        for (size_t bi = 0; bi < boxes.size(); ++bi)
        {
            const auto& box = boxes[bi];

            if (box.samples.size() < 2)
                continue;

            float lo[3] = { 1e30f, 1e30f, 1e30f };
            float hi[3] = { -1e30f, -1e30f, -1e30f };
            double weight = 0.0;

            for (int index : box.samples)
            {
                const auto& s = samples[static_cast<size_t> (index)];
                weight += s.weight;

                for (int k = 0; k < 3; ++k)
                {
                    lo[k] = std::min (lo[k], s.lab[k]);
                    hi[k] = std::max (hi[k], s.lab[k]);
                }
            }

            int axis = 0;

            // Picks the widest of L, a and b; on a tie the earlier one stays.
            for (int k = 1; k < 3; ++k)
                if (hi[k] - lo[k] > hi[axis] - lo[axis])
                    axis = k;

            if (hi[axis] - lo[axis] < unsplittableSpread)
                continue;

            // The heaviest box that can be split goes next, so large areas are divided before
            // small ones. With equal weights the first box wins.
            if (weight > chosenWeight)
            {
                chosen = static_cast<int> (bi);
                chosenAxis = axis;
                chosenWeight = weight;
            }
        }

        // Pictures with few colours end here: a single flat colour stays one box and gives one
        // swatch.
        if (chosen < 0)
            break;

        auto& box = boxes[static_cast<size_t> (chosen)];

        // Ties keep the reading order of the cells, whatever order earlier splits left the box in.
        std::sort (box.samples.begin(), box.samples.end(), [&] (int x, int y) {
            const auto& a = samples[static_cast<size_t> (x)];
            const auto& b = samples[static_cast<size_t> (y)];

            if (a.lab[chosenAxis] != b.lab[chosenAxis])
                return a.lab[chosenAxis] < b.lab[chosenAxis];

            return a.order < b.order;
        });

        const double half = 0.5 * chosenWeight;
        double running = 0.0;
        size_t split = box.samples.size();

        // Cuts where half the weight is reached, not half the samples, so cells with few opaque
        // pixels count for less.
        for (size_t i = 0; i < box.samples.size(); ++i)
        {
            running += samples[static_cast<size_t> (box.samples[i])].weight;

            if (running >= half)
            {
                split = i + 1;
                break;
            }
        }

        // Keeps both halves filled. Weights 1, 1, 5 reach the half of 3.5 only at the last sample,
        // giving a split of 3, which is pulled back to 2. An empty box would later be divided by
        // its zero weight.
        split = std::clamp (split, size_t { 1 }, box.samples.size() - 1);

        Box rest;
        rest.samples.assign (box.samples.begin() + static_cast<std::ptrdiff_t> (split), box.samples.end());
        // The tail has to be copied out before this cut. The push_back that follows may reallocate
        // the list, so box must not be used after it.
        box.samples.resize (split);
        boxes.push_back (std::move (rest));
    }
}

struct BoxColour
{
    LinearColour colour;
    OklabColour lab;
    float share;
};
} // namespace

CoverColours extractCoverColours (const std::uint8_t* pixels, int width, int height, int rowStride)
{
    CoverColours result;

    if (pixels == nullptr || width <= 0 || height <= 0)
        return result;

    const auto samples = sampleCells (pixels, width, height, rowStride);

    if (samples.empty())
        return result;

    std::vector<Box> boxes;
    medianCut (samples, boxes);

    double totalWeight = 0.0;

    for (const auto& s : samples)
        totalWeight += s.weight;

    std::vector<BoxColour> colours;
    colours.reserve (boxes.size());

    for (const auto& box : boxes)
    {
        double sum[3] = { 0.0, 0.0, 0.0 };
        double weight = 0.0;

        for (int index : box.samples)
        {
            const auto& s = samples[static_cast<size_t> (index)];
            weight += s.weight;

            for (int k = 0; k < 3; ++k)
                sum[k] += s.linear[k] * s.weight;
        }

        BoxColour c;
        // The mean is taken over linear colour weighted by opaque pixels, and converted to Oklab
        // only afterwards.
        c.colour = { static_cast<float> (sum[0] / weight), static_cast<float> (sum[1] / weight),
                     static_cast<float> (sum[2] / weight) };
        c.lab = linearToOklab (c.colour);
        c.share = static_cast<float> (weight / totalWeight);
        colours.push_back (c);
    }

    // Largest share first, then the lighter colour, then the larger a.
    std::stable_sort (colours.begin(), colours.end(), [] (const BoxColour& a, const BoxColour& b) {
        if (a.share != b.share)
            return a.share > b.share;

        if (a.lab.L != b.lab.L)
            return a.lab.L > b.lab.L;

        return a.lab.a > b.lab.a;
    });

    double salienceSum = 0.0;
    float maxChroma = 0.0f;

    for (const auto& c : colours)
    {
        salienceSum += static_cast<double> (oklabChroma (c.lab)) * c.share;
        maxChroma = std::max (maxChroma, oklabChroma (c.lab));
    }

    result.count =
        static_cast<std::int32_t> (std::min (colours.size(), static_cast<size_t> (CoverColours::maxSwatches)));

    for (int i = 0; i < result.count; ++i)
    {
        const auto& c = colours[static_cast<size_t> (i)];
        auto& swatch = result.swatches[i];

        swatch.colour = c.colour;
        swatch.share = c.share;
        // Salience is chroma times share, scaled to sum to 1: a dull swatch (chroma 0.02, share
        // 0.8) gets 0.4 and a small vivid one (0.12, 0.2) gets 0.6. A picture with no chroma would
        // divide by about zero, so there the share stands in.
        swatch.salience =
            salienceSum > 1e-9 ? static_cast<float> (oklabChroma (c.lab) * c.share / salienceSum) : c.share;
        swatch.tone = toneOf (c.lab);
    }

    // Judged by the averaged boxes, not by single pixels, so a few coloured specks that vanish in
    // the averages still leave the picture grey.
    result.grey = maxChroma < greyChroma;
    return result;
}

} // namespace vek::visual::v1
