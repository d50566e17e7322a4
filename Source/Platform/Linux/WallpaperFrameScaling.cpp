#include "Source/Platform/WallpaperLayer.h"

#include <algorithm>
#include <cmath>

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

void scaleFrame (const std::uint8_t* source, int sourceWidth, int sourceHeight, std::uint8_t* target,
                 int targetWidth, int targetHeight, std::vector<std::uint16_t>& rows)
{
    if (source == nullptr || target == nullptr || sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0
        || targetHeight <= 0)
        return;
    const AxisWeights across (sourceWidth, targetWidth), down (sourceHeight, targetHeight);

    // across first, into rows of the target's width at 8 more bits
    rows.resize ((size_t) targetWidth * 4 * (size_t) sourceHeight);
    for (int y = 0; y < sourceHeight; ++y)
    {
        const auto* in = source + (size_t) y * (size_t) sourceWidth * 4;
        auto* out = rows.data() + (size_t) y * (size_t) targetWidth * 4;
        for (int x = 0; x < targetWidth; ++x)
        {
            const auto* w = across.weights.data() + across.offset[(size_t) x];
            const auto* p = in + (size_t) across.first[(size_t) x] * 4;
            std::uint32_t sum[4] = { 0, 0, 0, 0 };
            for (int k = 0; k < across.count[(size_t) x]; ++k, p += 4)
                for (int c = 0; c < 4; ++c)
                    sum[c] += w[k] * p[c];
            for (int c = 0; c < 4; ++c)
                out[x * 4 + c] = (std::uint16_t) ((sum[c] + 128) >> 8);
        }
    }

    // then down
    const size_t rowLength = (size_t) targetWidth * 4;
    std::vector<std::uint32_t> sum (rowLength);
    for (int y = 0; y < targetHeight; ++y)
    {
        std::fill (sum.begin(), sum.end(), 0u);
        const auto* w = down.weights.data() + down.offset[(size_t) y];
        for (int k = 0; k < down.count[(size_t) y]; ++k)
        {
            const auto* row = rows.data() + (size_t) (down.first[(size_t) y] + k) * rowLength;
            const auto weight = w[k];
            for (size_t i = 0; i < rowLength; ++i)
                sum[i] += weight * row[i];
        }
        auto* out = target + (size_t) y * rowLength;
        for (size_t i = 0; i < rowLength; ++i)
            out[i] = (std::uint8_t) std::min<std::uint32_t> (255u, (sum[i] + (1u << 23)) >> 24);
    }
}

} // namespace tavelin::platform
