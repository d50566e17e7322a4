#include "Source/Platform/WallpaperLayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavelin::platform
{
namespace
{
constexpr std::uint32_t one = 1u << 16; // the weights of one target pixel add up to this

/** For every target pixel of one axis, the first source pixel it reads and the weights of the pixels from there:
    an average over the box it covers where the axis shrinks, linear between the two nearest where it grows. */
struct AxisWeights
{
    std::vector<int> first, count;
    std::vector<std::uint32_t> weights;
    std::vector<int> offset;

    AxisWeights (int source, int target)
    {
        first.resize ((size_t) target);
        count.resize ((size_t) target);
        offset.resize ((size_t) target);
        const double scale = (double) source / target;
        std::vector<double> raw;
        for (int t = 0; t < target; ++t)
        {
            raw.clear();
            int start = 0;
            if (source > target)
            {
                const double from = t * scale, to = (t + 1) * scale;
                start = std::min (source - 1, (int) std::floor (from));
                const int end = std::min (source, (int) std::ceil (to));
                for (int i = start; i < end; ++i)
                    raw.push_back (std::min (to, (double) i + 1) - std::max (from, (double) i));
            }
            else
            {
                const double centre = std::clamp ((t + 0.5) * scale - 0.5, 0.0, (double) source - 1);
                start = std::min ((int) centre, source - 1);
                const double fraction = centre - start;
                raw.push_back (1.0 - fraction);
                if (start + 1 < source)
                    raw.push_back (fraction);
            }
            double total = 0;
            for (double w : raw)
                total += w;
            first[(size_t) t] = start;
            count[(size_t) t] = (int) raw.size();
            offset[(size_t) t] = (int) weights.size();
            std::uint32_t given = 0;
            for (size_t i = 0; i < raw.size(); ++i)
            {
                // the last weight takes the rounding, so that a flat picture stays exactly flat
                const auto w = i + 1 < raw.size()
                                   ? std::min (one - given, (std::uint32_t) std::lround (raw[i] / total * one))
                                   : one - given;
                given += w;
                weights.push_back (w);
            }
        }
    }
};
} // namespace

namespace
{
// rows of the target's width at 8 more bits, from the source rows
void scaleAcross (const std::uint8_t* source, int sourceWidth, int sourceHeight, int targetWidth,
                  const AxisWeights& across, std::uint16_t* rows)
{
    const bool twoTaps = std::all_of (across.count.begin(), across.count.end(), [] (int n) { return n <= 2; });
    for (int y = 0; y < sourceHeight; ++y)
    {
        const auto* in = source + (size_t) y * (size_t) sourceWidth * 4;
        auto* out = rows + (size_t) y * (size_t) targetWidth * 4;
        for (int x = 0; x < targetWidth; ++x)
        {
            const auto* w = across.weights.data() + across.offset[(size_t) x];
            const auto* p = in + (size_t) across.first[(size_t) x] * 4;
            if (twoTaps)
            {
                // growing: at most two neighbours, weighed in 256ths, two channels at a time in the halves of
                // one word (255 x 256 fits in each half)
                const std::uint32_t w1 = across.count[(size_t) x] > 1 ? (w[1] + 128) >> 8 : 0, w0 = 256 - w1;
                std::uint32_t a = 0, b = 0;
                std::memcpy (&a, p, 4);
                std::memcpy (&b, across.count[(size_t) x] > 1 ? p + 4 : p, 4);
                const std::uint32_t evens = (a & 0xff00ffu) * w0 + (b & 0xff00ffu) * w1;
                const std::uint32_t odds = ((a >> 8) & 0xff00ffu) * w0 + ((b >> 8) & 0xff00ffu) * w1;
                out[x * 4] = (std::uint16_t) evens;
                out[x * 4 + 1] = (std::uint16_t) odds;
                out[x * 4 + 2] = (std::uint16_t) (evens >> 16);
                out[x * 4 + 3] = (std::uint16_t) (odds >> 16);
                continue;
            }
            std::uint32_t sum[4] = { 0, 0, 0, 0 };
            for (int k = 0; k < across.count[(size_t) x]; ++k, p += 4)
                for (int c = 0; c < 4; ++c)
                    sum[c] += w[k] * p[c];
            for (int c = 0; c < 4; ++c)
                out[x * 4 + c] = (std::uint16_t) ((sum[c] + 128) >> 8);
        }
    }
}

void blendTwoRows (const std::uint16_t* __restrict a, const std::uint16_t* __restrict b, std::uint32_t wa,
                   std::uint32_t wb, std::uint8_t* __restrict out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = (std::uint8_t) std::min<std::uint32_t> (255u, (wa * a[i] + wb * b[i] + (1u << 23)) >> 24);
}

void addRow (const std::uint16_t* __restrict row, std::uint32_t weight, std::uint32_t* __restrict sum, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        sum[i] += weight * row[i];
}
bool allTwoTaps (const AxisWeights& axis)
{
    return std::all_of (axis.count.begin(), axis.count.end(), [] (int n) { return n <= 2; });
}

/** The weight of the second of two neighbours in 256ths (0 when there is only one). */
std::uint32_t secondWeight (const AxisWeights& axis, size_t i)
{
    return axis.count[i] > 1 ? (axis.weights[(size_t) axis.offset[i] + 1] + 128) >> 8 : 0;
}

/** Growing both ways, the usual case of a frame drawn smaller than the screen: bilinear in 256ths with rows of
    bytes between the passes, so that the second pass works on 16-bit lanes. */
void growBothWays (const std::uint8_t* source, int sourceWidth, int sourceHeight, std::uint8_t* target,
                   int targetWidth, int targetHeight, const AxisWeights& across, const AxisWeights& down,
                   std::uint8_t* rows)
{
    const size_t rowLength = (size_t) targetWidth * 4;
    for (int y = 0; y < sourceHeight; ++y)
    {
        const auto* in = source + (size_t) y * (size_t) sourceWidth * 4;
        auto* out = rows + (size_t) y * rowLength;
        for (int x = 0; x < targetWidth; ++x)
        {
            const std::uint32_t w1 = secondWeight (across, (size_t) x), w0 = 256 - w1;
            const auto* p = in + (size_t) across.first[(size_t) x] * 4;
            std::uint32_t a = 0, b = 0;
            std::memcpy (&a, p, 4);
            std::memcpy (&b, w1 != 0 ? p + 4 : p, 4);
            // two channels at a time in the halves of one word: 255 x 256 fits in each
            const std::uint32_t evens = (a & 0xff00ffu) * w0 + (b & 0xff00ffu) * w1 + 0x800080u;
            const std::uint32_t odds = ((a >> 8) & 0xff00ffu) * w0 + ((b >> 8) & 0xff00ffu) * w1 + 0x800080u;
            const std::uint32_t pixel = ((evens >> 8) & 0xff00ffu) | (odds & 0xff00ff00u);
            std::memcpy (out + (size_t) x * 4, &pixel, 4);
        }
    }
    for (int y = 0; y < targetHeight; ++y)
    {
        const std::uint16_t wb = (std::uint16_t) secondWeight (down, (size_t) y), wa = (std::uint16_t) (256 - wb);
        const auto* __restrict a = rows + (size_t) down.first[(size_t) y] * rowLength;
        const auto* __restrict b = wb != 0 ? a + rowLength : a;
        auto* __restrict out = target + (size_t) y * rowLength;
        for (size_t i = 0; i < rowLength; ++i)
            out[i] = (std::uint8_t) ((std::uint16_t) (a[i] * wa + b[i] * wb + 128) >> 8);
    }
}
} // namespace

void scaleFrame (const std::uint8_t* source, int sourceWidth, int sourceHeight, std::uint8_t* target,
                 int targetWidth, int targetHeight, std::vector<std::uint16_t>& rows)
{
    if (source == nullptr || target == nullptr || sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0
        || targetHeight <= 0)
        return;
    const AxisWeights across (sourceWidth, targetWidth), down (sourceHeight, targetHeight);
    rows.resize ((size_t) targetWidth * 4 * (size_t) sourceHeight);
    if (allTwoTaps (across) && allTwoTaps (down))
    {
        growBothWays (source, sourceWidth, sourceHeight, target, targetWidth, targetHeight, across, down,
                      reinterpret_cast<std::uint8_t*> (rows.data()));
        return;
    }

    // across first, on the source's rows; then down
    scaleAcross (source, sourceWidth, sourceHeight, targetWidth, across, rows.data());

    const size_t rowLength = (size_t) targetWidth * 4;
    std::vector<std::uint32_t> sum;
    for (int y = 0; y < targetHeight; ++y)
    {
        const auto* w = down.weights.data() + down.offset[(size_t) y];
        const int count = down.count[(size_t) y];
        const auto* first = rows.data() + (size_t) down.first[(size_t) y] * rowLength;
        auto* out = target + (size_t) y * rowLength;
        if (count <= 2)
        {
            blendTwoRows (first, count > 1 ? first + rowLength : first, w[0], count > 1 ? w[1] : 0, out, rowLength);
            continue;
        }
        sum.assign (rowLength, 0u);
        for (int k = 0; k < count; ++k)
            addRow (first + (size_t) k * rowLength, w[k], sum.data(), rowLength);
        for (size_t i = 0; i < rowLength; ++i)
            out[i] = (std::uint8_t) std::min<std::uint32_t> (255u, (sum[i] + (1u << 23)) >> 24);
    }
}

} // namespace tavelin::platform
