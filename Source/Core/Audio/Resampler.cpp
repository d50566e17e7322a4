#include "Source/Core/Audio/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace tavelin::core
{

namespace
{
std::int64_t roundedRate (double rate)
{
    // NaN and negative rates fall to the floor of 1 Hz
    if (! (rate >= 1.0))
        return 1;
    return std::max<std::int64_t> (std::llround (std::min (rate, 1.0e12)), 1);
}

//==============================================================================
// Dot products of one or two filter rows against both channels' history, eight lanes at a time. The lanes are
// GCC vector extensions: the compiler makes two four-lane SSE operations of each by default and one AVX
// operation in the clone below, which is chosen at run time when the processor has AVX2 and FMA.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__))
#define TAVELIN_RESAMPLER_LANES 1
typedef float Lanes __attribute__ ((vector_size (32)));

#define TAVELIN_LOAD(dest, pointer) std::memcpy (&(dest), (pointer), sizeof (Lanes))

inline float laneSum (const Lanes& v)
{
    return ((v[0] + v[4]) + (v[1] + v[5])) + ((v[2] + v[6]) + (v[3] + v[7]));
}

[[gnu::always_inline]] inline void dotOneKernel (const float* row, const float* left, const float* right, int taps,
                                                 float& outLeft, float& outRight)
{
    Lanes sumLeft {}, sumRight {};
    for (int j = 0; j < taps; j += 8)
    {
        Lanes c, l, r;
        TAVELIN_LOAD (c, row + j);
        TAVELIN_LOAD (l, left + j);
        TAVELIN_LOAD (r, right + j);
        sumLeft += c * l;
        sumRight += c * r;
    }
    outLeft = laneSum (sumLeft);
    outRight = laneSum (sumRight);
}

[[gnu::always_inline]] inline void dotTwoKernel (const float* row0, const float* row1, const float* left,
                                                 const float* right, int taps, float* out)
{
    Lanes left0 {}, right0 {}, left1 {}, right1 {};
    for (int j = 0; j < taps; j += 8)
    {
        Lanes c0, c1, l, r;
        TAVELIN_LOAD (c0, row0 + j);
        TAVELIN_LOAD (c1, row1 + j);
        TAVELIN_LOAD (l, left + j);
        TAVELIN_LOAD (r, right + j);
        left0 += c0 * l;
        right0 += c0 * r;
        left1 += c1 * l;
        right1 += c1 * r;
    }
    out[0] = laneSum (left0);
    out[1] = laneSum (right0);
    out[2] = laneSum (left1);
    out[3] = laneSum (right1);
}

#undef TAVELIN_LOAD
#else
inline void dotOneKernel (const float* row, const float* left, const float* right, int taps, float& outLeft,
                          float& outRight)
{
    float sumLeft[8] {}, sumRight[8] {};
    for (int j = 0; j < taps; j += 8)
        for (int lane = 0; lane < 8; ++lane)
        {
            sumLeft[lane] += row[j + lane] * left[j + lane];
            sumRight[lane] += row[j + lane] * right[j + lane];
        }
    outLeft = std::accumulate (sumLeft, sumLeft + 8, 0.0f);
    outRight = std::accumulate (sumRight, sumRight + 8, 0.0f);
}

inline void dotTwoKernel (const float* row0, const float* row1, const float* left, const float* right, int taps,
                          float* out)
{
    dotOneKernel (row0, left, right, taps, out[0], out[1]);
    dotOneKernel (row1, left, right, taps, out[2], out[3]);
}
#endif

void dotOneDefault (const float* row, const float* left, const float* right, int taps, float& outLeft, float& outRight)
{
    dotOneKernel (row, left, right, taps, outLeft, outRight);
}

void dotTwoDefault (const float* row0, const float* row1, const float* left, const float* right, int taps, float* out)
{
    dotTwoKernel (row0, row1, left, right, taps, out);
}

using DotOne = void (*) (const float*, const float*, const float*, int, float&, float&);
using DotTwo = void (*) (const float*, const float*, const float*, const float*, int, float*);

#if defined(TAVELIN_RESAMPLER_LANES) && (defined(__x86_64__) || defined(__i386__))
[[gnu::target ("avx2,fma")]] void dotOneAvx (const float* row, const float* left, const float* right, int taps,
                                             float& outLeft, float& outRight)
{
    dotOneKernel (row, left, right, taps, outLeft, outRight);
}

[[gnu::target ("avx2,fma")]] void dotTwoAvx (const float* row0, const float* row1, const float* left,
                                             const float* right, int taps, float* out)
{
    dotTwoKernel (row0, row1, left, right, taps, out);
}

bool haveAvx()
{
    // the detection may run from a static initialiser, before the runtime's own has filled in the CPU model
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}

DotOne pickDotOne()
{
    return haveAvx() ? dotOneAvx : dotOneDefault;
}
DotTwo pickDotTwo()
{
    return haveAvx() ? dotTwoAvx : dotTwoDefault;
}
#else
DotOne pickDotOne()
{
    return dotOneDefault;
}
DotTwo pickDotTwo()
{
    return dotTwoDefault;
}
#endif

const DotOne dotOne = pickDotOne();
const DotTwo dotTwo = pickDotTwo();
} // namespace

//==============================================================================
Resampler::Resampler() : input (2, inputCapacity), output (2, outputCapacity)
{
    input.clear();
    output.clear();
}

bool Resampler::matches (double source, double target) const
{
    return roundedRate (source) == sourceRate && roundedRate (target) == targetRate;
}

void Resampler::setup (double source, double target)
{
    sourceRate = roundedRate (source);
    targetRate = roundedRate (target);
    passThrough = sourceRate == targetRate;
    ratio = (double) sourceRate / (double) targetRate;

    if (passThrough)
        reset();
    else
        prepare ((double) sourceRate, (double) targetRate);

    draining = false;
    buffered = 0;
}

void Resampler::prepare (double source, double target)
{
    const auto s = roundedRate (source);
    const auto t = roundedRate (target);

    if (! (s == designedSource && t == designedTarget && ! table.empty()))
    {
        const auto g = std::gcd (s, t);
        designedSource = s;
        designedTarget = t;
        upFactor = t / g;
        downFactor = s / g;

        // the cut-off scale: 1 when converting up, below 1 when converting down
        const double m = std::min ((double) t / (double) s, 1.0);

        // 192 taps at the higher rate's scale keep the transition band equally narrow in both directions
        const double wanted = std::ceil (192.0 / m);
        const auto rounded = (std::int64_t) std::ceil (wanted / 8.0) * 8;
        // a bound far above any audio ratio keeps absurd rate pairs from asking for gigabytes
        taps = (int) std::clamp<std::int64_t> (rounded, 8, 1 << 16);
        halfTaps = taps / 2;

        if (upFactor <= 1024 && (std::int64_t) taps * upFactor <= 1048576)
        {
            exactPhases = true;
            phases = (int) upFactor;
        }
        else
        {
            exactPhases = false;
            phases = std::clamp ((int) std::ceil (m * 2048.0), 64, 2048);
        }

        // 95.7 % of the lower rate's Nyquist frequency, in cycles per source frame
        designFilter (m * 0.5 * 0.957);

        stepWhole = (int) (downFactor / upFactor);
        stepRest = downFactor % upFactor;
        historySize = taps + 4096;
        for (auto& channel : history)
            channel.assign ((size_t) historySize, 0.0f);
    }

    reset();
}

void Resampler::reset()
{
    filled = halfTaps < 2 ? 0 : halfTaps - 1;
    for (auto& channel : history)
        std::fill (channel.begin(), channel.begin() + std::min (filled, (int) channel.size()), 0.0f);
    readPos = 0;
    phase = 0;
    inputTotal = 0;
    outputTotal = 0;
}

double Resampler::besselI0 (double x)
{
    const double quarterSquare = x * x / 4.0;
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= 500; ++k)
    {
        term *= quarterSquare / ((double) k * (double) k);
        sum += term;
        if (term < 1e-21 * sum)
            break;
    }
    return sum;
}

void Resampler::designFilter (double cutoff)
{
    const int rows = phases + (exactPhases ? 0 : 1);
    const double half = (double) taps * 0.5;
    const double beta = 12.5;
    const double windowScale = 1.0 / besselI0 (beta);

    table.assign ((size_t) rows * (size_t) taps, 0.0f);
    std::vector<double> row ((size_t) taps);

    for (int r = 0; r < rows; ++r)
    {
        double sum = 0.0;
        for (int j = 0; j < taps; ++j)
        {
            const double x = (double) r / (double) phases + half - 1.0 - (double) j;
            const double relative = x / half;
            const double window =
                std::abs (relative) < 1.0 ? besselI0 (beta * std::sqrt (1.0 - relative * relative)) * windowScale : 0.0;
            const double a = 2.0 * juce::MathConstants<double>::pi * cutoff * x;
            const double sinc = std::abs (a) < 1e-9 ? 1.0 : std::sin (a) / a;
            row[(size_t) j] = 2.0 * cutoff * sinc * window;
            sum += row[(size_t) j];
        }

        // every phase has a gain of exactly 1 at 0 Hz
        float* out = table.data() + (size_t) r * (size_t) taps;
        for (int j = 0; j < taps; ++j)
            out[j] = (float) (row[(size_t) j] / sum);
    }
}

void Resampler::makeRoom (int count)
{
    if (filled + count > historySize)
    {
        const int drop = std::min (readPos, filled);
        if (drop > 0)
        {
            for (auto& channel : history)
                std::memmove (channel.data(), channel.data() + drop, (size_t) (filled - drop) * sizeof (float));
            readPos -= drop;
            filled -= drop;
        }
    }
}

int Resampler::process (const float* inLeft, const float* inRight, int inCount, float* outLeft, float* outRight,
                        int maxOut, int& consumed)
{
    consumed = 0;
    inCount = std::max (inCount, 0);
    maxOut = std::max (maxOut, 0);

    if (passThrough)
    {
        const int n = std::min (inCount, maxOut);
        if (n > 0)
        {
            if (inLeft != nullptr)
                std::copy (inLeft, inLeft + n, outLeft);
            else
                std::fill (outLeft, outLeft + n, 0.0f);

            const float* right = inRight != nullptr ? inRight : inLeft;
            if (right != nullptr)
                std::copy (right, right + n, outRight);
            else
                std::fill (outRight, outRight + n, 0.0f);
        }
        consumed = n;
        outputTotal += n;
        return n;
    }

    if (table.empty())
        return 0;

    if (inRight == nullptr)
        inRight = inLeft;

    int produced = 0;
    float* const left = history[0].data();
    float* const right = history[1].data();

    for (;;)
    {
        if (exactPhases)
        {
            while (produced < maxOut && filled >= readPos + taps)
            {
                dotOne (table.data() + (size_t) phase * (size_t) taps, left + readPos, right + readPos, taps,
                        outLeft[produced], outRight[produced]);
                ++produced;
                readPos += stepWhole;
                phase += stepRest;
                if (phase >= upFactor)
                {
                    phase -= upFactor;
                    ++readPos;
                }
            }
        }
        else
        {
            while (produced < maxOut && filled >= readPos + taps)
            {
                const auto p = phase * (std::int64_t) phases;
                const auto i = p / upFactor;
                const float f = (float) ((double) (p % upFactor) / (double) upFactor);
                const float* row = table.data() + (size_t) i * (size_t) taps;
                float sums[4];
                dotTwo (row, row + taps, left + readPos, right + readPos, taps, sums);
                outLeft[produced] = sums[0] + (sums[2] - sums[0]) * f;
                outRight[produced] = sums[1] + (sums[3] - sums[1]) * f;
                ++produced;
                readPos += stepWhole;
                phase += stepRest;
                if (phase >= upFactor)
                {
                    phase -= upFactor;
                    ++readPos;
                }
            }
        }

        if (produced == maxOut || consumed == inCount)
            break;

        const int remaining = inCount - consumed;
        makeRoom (remaining);

        const int n = std::min (historySize - filled, remaining);
        if (n <= 0)
            break; // cannot happen while the window fits the history, but never spin
        if (inLeft != nullptr)
        {
            std::copy (inLeft + consumed, inLeft + consumed + n, left + filled);
            std::copy (inRight + consumed, inRight + consumed + n, right + filled);
        }
        else
        {
            std::fill (left + filled, left + filled + n, 0.0f);
            std::fill (right + filled, right + filled + n, 0.0f);
        }
        filled += n;
        consumed += n;
    }

    outputTotal += produced;
    return produced;
}

int Resampler::pull (float* outLeft, float* outRight, int maxOut)
{
    if (passThrough || table.empty())
        return 0;

    const std::int64_t total = (inputTotal * upFactor + downFactor - 1) / downFactor;
    int produced = 0;
    while (produced < maxOut && outputTotal < total)
    {
        int consumed = 0;
        const int want = (int) std::min<std::int64_t> (total - outputTotal, maxOut - produced);
        const int n = process (nullptr, nullptr, taps, outLeft + produced, outRight + produced, want, consumed);
        produced += n;
        if (n == 0 && consumed == 0)
            break;
    }
    return produced;
}

} // namespace tavelin::core
