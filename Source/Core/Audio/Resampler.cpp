#include "Source/Core/Audio/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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
// Dot products of one or two filter rows against both channels' history, eight lanes at a time. These portable
// kernels use GCC vector extensions (two four-lane SSE operations each); the AVX2 and AVX-512 kernels further
// down are chosen at run time when the processor has them.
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

// Eight half-band outputs in a row per channel: the centre tap reads the even frames, the odd taps pair up
// around it on the odd frames. Each lane does the same operations as every other, so an output never depends on
// which block it fell into.
#if defined(TAVELIN_RESAMPLER_LANES)
[[gnu::always_inline]] inline void halfBandKernel (const float* gains, int sideTaps, const float* const* even,
                                                   const float* const* odd, int first, int blocks, float* outLeft,
                                                   float* outRight)
{
    float* const out[2] = { outLeft, outRight };
    for (int b = 0; b < blocks; ++b)
    {
        const int m = first + 8 * b;
        for (int c = 0; c < 2; ++c)
        {
            Lanes sum, e;
            std::memcpy (&e, even[c] + m + sideTaps, sizeof (Lanes));
            sum = e * 0.5f;
            const float* low = odd[c] + m + sideTaps - 1;
            const float* high = odd[c] + m + sideTaps;
            for (int i = 0; i < sideTaps; ++i)
            {
                Lanes a, z;
                std::memcpy (&a, low - i, sizeof (Lanes));
                std::memcpy (&z, high + i, sizeof (Lanes));
                sum += gains[i] * (a + z);
            }
            std::memcpy (out[c] + 8 * b, &sum, sizeof (Lanes));
        }
    }
}
#else
inline void halfBandKernel (const float* gains, int sideTaps, const float* const* even, const float* const* odd,
                            int first, int blocks, float* outLeft, float* outRight)
{
    float* const out[2] = { outLeft, outRight };
    for (int b = 0; b < blocks; ++b)
        for (int c = 0; c < 2; ++c)
            for (int lane = 0; lane < 8; ++lane)
            {
                const int m = first + 8 * b + lane;
                float sum = even[c][m + sideTaps] * 0.5f;
                for (int i = 0; i < sideTaps; ++i)
                    sum += gains[i] * (odd[c][m + sideTaps - 1 - i] + odd[c][m + sideTaps + i]);
                out[c][8 * b + lane] = sum;
            }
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

void dotFourDefault (const float* rows, const float* left, const float* right, int width, float* out)
{
    dotTwoKernel (rows, rows + width, left, right, width, out);
    dotTwoKernel (rows + 2 * width, rows + 3 * width, left, right, width, out + 4);
}

void halfBandDefault (const float* gains, int sideTaps, const float* const* even, const float* const* odd, int first,
                      int blocks, float* outLeft, float* outRight)
{
    halfBandKernel (gains, sideTaps, even, odd, first, blocks, outLeft, outRight);
}

struct Kernels
{
    void (*dotOne) (const float*, const float*, const float*, int, float&, float&);
    void (*dotTwo) (const float*, const float*, const float*, const float*, int, float*);
    void (*halfBand) (const float*, int, const float* const*, const float* const*, int, int, float*, float*);
    // two rows on one window: the same sums as dotTwo
    void (*dotPair) (const float*, const float*, const float*, const float*, int, float*);
    // four consecutive rows on one window; out gets left and right of each
    void (*dotFour) (const float*, const float*, const float*, int, float*);
};

const Kernels portableKernels { dotOneDefault, dotTwoDefault, halfBandDefault, dotTwoDefault, dotFourDefault };

#if defined(TAVELIN_RESAMPLER_LANES) && (defined(__x86_64__) || defined(__i386__))
// Four sums per channel (eight in flight), so that the adds do not wait on each other's latency.
[[gnu::target ("avx2,fma")]] inline float sumLanes (__m256 v)
{
    __m128 s = _mm_add_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
    s = _mm_add_ps (s, _mm_movehl_ps (s, s));
    s = _mm_add_ss (s, _mm_shuffle_ps (s, s, 1));
    return _mm_cvtss_f32 (s);
}

[[gnu::target ("avx2,fma")]] void dotOneAvx (const float* row, const float* left, const float* right, int taps,
                                             float& outLeft, float& outRight)
{
    __m256 l0 = _mm256_setzero_ps(), l1 = l0, l2 = l0, l3 = l0, r0 = l0, r1 = l0, r2 = l0, r3 = l0;
    int j = 0;
    for (; j + 32 <= taps; j += 32)
    {
        const __m256 c0 = _mm256_loadu_ps (row + j), c1 = _mm256_loadu_ps (row + j + 8);
        const __m256 c2 = _mm256_loadu_ps (row + j + 16), c3 = _mm256_loadu_ps (row + j + 24);
        l0 = _mm256_fmadd_ps (c0, _mm256_loadu_ps (left + j), l0);
        r0 = _mm256_fmadd_ps (c0, _mm256_loadu_ps (right + j), r0);
        l1 = _mm256_fmadd_ps (c1, _mm256_loadu_ps (left + j + 8), l1);
        r1 = _mm256_fmadd_ps (c1, _mm256_loadu_ps (right + j + 8), r1);
        l2 = _mm256_fmadd_ps (c2, _mm256_loadu_ps (left + j + 16), l2);
        r2 = _mm256_fmadd_ps (c2, _mm256_loadu_ps (right + j + 16), r2);
        l3 = _mm256_fmadd_ps (c3, _mm256_loadu_ps (left + j + 24), l3);
        r3 = _mm256_fmadd_ps (c3, _mm256_loadu_ps (right + j + 24), r3);
    }
    for (; j < taps; j += 8)
    {
        const __m256 c0 = _mm256_loadu_ps (row + j);
        l0 = _mm256_fmadd_ps (c0, _mm256_loadu_ps (left + j), l0);
        r0 = _mm256_fmadd_ps (c0, _mm256_loadu_ps (right + j), r0);
    }
    outLeft = sumLanes (_mm256_add_ps (_mm256_add_ps (l0, l1), _mm256_add_ps (l2, l3)));
    outRight = sumLanes (_mm256_add_ps (_mm256_add_ps (r0, r1), _mm256_add_ps (r2, r3)));
}

[[gnu::target ("avx2,fma")]] void dotTwoAvx (const float* row0, const float* row1, const float* left,
                                             const float* right, int taps, float* out)
{
    __m256 l0 = _mm256_setzero_ps(), l1 = l0, r0 = l0, r1 = l0, m0 = l0, m1 = l0, n0 = l0, n1 = l0;
    int j = 0;
    for (; j + 16 <= taps; j += 16)
    {
        const __m256 a0 = _mm256_loadu_ps (row0 + j), a1 = _mm256_loadu_ps (row0 + j + 8);
        const __m256 b0 = _mm256_loadu_ps (row1 + j), b1 = _mm256_loadu_ps (row1 + j + 8);
        const __m256 x0 = _mm256_loadu_ps (left + j), x1 = _mm256_loadu_ps (left + j + 8);
        const __m256 y0 = _mm256_loadu_ps (right + j), y1 = _mm256_loadu_ps (right + j + 8);
        l0 = _mm256_fmadd_ps (a0, x0, l0);
        l1 = _mm256_fmadd_ps (a1, x1, l1);
        r0 = _mm256_fmadd_ps (a0, y0, r0);
        r1 = _mm256_fmadd_ps (a1, y1, r1);
        m0 = _mm256_fmadd_ps (b0, x0, m0);
        m1 = _mm256_fmadd_ps (b1, x1, m1);
        n0 = _mm256_fmadd_ps (b0, y0, n0);
        n1 = _mm256_fmadd_ps (b1, y1, n1);
    }
    for (; j < taps; j += 8)
    {
        const __m256 a0 = _mm256_loadu_ps (row0 + j), b0 = _mm256_loadu_ps (row1 + j);
        const __m256 x0 = _mm256_loadu_ps (left + j), y0 = _mm256_loadu_ps (right + j);
        l0 = _mm256_fmadd_ps (a0, x0, l0);
        r0 = _mm256_fmadd_ps (a0, y0, r0);
        m0 = _mm256_fmadd_ps (b0, x0, m0);
        n0 = _mm256_fmadd_ps (b0, y0, n0);
    }
    out[0] = sumLanes (_mm256_add_ps (l0, l1));
    out[1] = sumLanes (_mm256_add_ps (r0, r1));
    out[2] = sumLanes (_mm256_add_ps (m0, m1));
    out[3] = sumLanes (_mm256_add_ps (n0, n1));
}

[[gnu::target ("avx2,fma")]] void halfBandAvx (const float* gains, int sideTaps, const float* const* even,
                                               const float* const* odd, int first, int blocks, float* outLeft,
                                               float* outRight)
{
    halfBandKernel (gains, sideTaps, even, odd, first, blocks, outLeft, outRight);
}

[[gnu::target ("avx2,fma")]] void dotFourAvx (const float* rows, const float* left, const float* right, int width,
                                              float* out)
{
    const float* const r0 = rows;
    const float* const r1 = rows + width;
    const float* const r2 = rows + 2 * width;
    const float* const r3 = rows + 3 * width;
    __m256 a = _mm256_setzero_ps(), b = a, c = a, d = a, e = a, f = a, g = a, h = a;
    for (int j = 0; j < width; j += 8)
    {
        const __m256 x = _mm256_loadu_ps (left + j), y = _mm256_loadu_ps (right + j);
        const __m256 c0 = _mm256_loadu_ps (r0 + j), c1 = _mm256_loadu_ps (r1 + j);
        const __m256 c2 = _mm256_loadu_ps (r2 + j), c3 = _mm256_loadu_ps (r3 + j);
        a = _mm256_fmadd_ps (c0, x, a);
        b = _mm256_fmadd_ps (c0, y, b);
        c = _mm256_fmadd_ps (c1, x, c);
        d = _mm256_fmadd_ps (c1, y, d);
        e = _mm256_fmadd_ps (c2, x, e);
        f = _mm256_fmadd_ps (c2, y, f);
        g = _mm256_fmadd_ps (c3, x, g);
        h = _mm256_fmadd_ps (c3, y, h);
    }
    out[0] = sumLanes (a);
    out[1] = sumLanes (b);
    out[2] = sumLanes (c);
    out[3] = sumLanes (d);
    out[4] = sumLanes (e);
    out[5] = sumLanes (f);
    out[6] = sumLanes (g);
    out[7] = sumLanes (h);
}

const Kernels vectorKernels { dotOneAvx, dotTwoAvx, halfBandAvx, dotTwoAvx, dotFourAvx };

// GCC 12's AVX-512 intrinsics pass an undefined register through on purpose and then warn about it
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Sixteen lanes: half the instructions of the AVX2 kernels for the same sums. Taps are a multiple of eight, so the
// last group may be half a register; masked loads never touch the lanes they leave out.
[[gnu::target ("avx512f,avx2,fma")]] inline float sumLanes (__m512 v)
{
    // the high half added onto the low one
    const __m512 halves = _mm512_add_ps (v, _mm512_shuffle_f32x4 (v, v, 0x4e));
    return sumLanes (_mm512_castps512_ps256 (halves));
}

[[gnu::target ("avx512f,avx2,fma")]] void dotOneWide (const float* row, const float* left, const float* right, int taps,
                                             float& outLeft, float& outRight)
{
    __m512 l0 = _mm512_setzero_ps(), l1 = l0, r0 = l0, r1 = l0;
    int j = 0;
    for (; j + 32 <= taps; j += 32)
    {
        const __m512 c0 = _mm512_loadu_ps (row + j), c1 = _mm512_loadu_ps (row + j + 16);
        l0 = _mm512_fmadd_ps (c0, _mm512_loadu_ps (left + j), l0);
        r0 = _mm512_fmadd_ps (c0, _mm512_loadu_ps (right + j), r0);
        l1 = _mm512_fmadd_ps (c1, _mm512_loadu_ps (left + j + 16), l1);
        r1 = _mm512_fmadd_ps (c1, _mm512_loadu_ps (right + j + 16), r1);
    }
    for (; j < taps; j += 16)
    {
        const __mmask16 mask = taps - j >= 16 ? (__mmask16) 0xffff : (__mmask16) 0x00ff;
        const __m512 c0 = _mm512_maskz_loadu_ps (mask, row + j);
        l0 = _mm512_fmadd_ps (c0, _mm512_maskz_loadu_ps (mask, left + j), l0);
        r0 = _mm512_fmadd_ps (c0, _mm512_maskz_loadu_ps (mask, right + j), r0);
    }
    outLeft = sumLanes (_mm512_add_ps (l0, l1));
    outRight = sumLanes (_mm512_add_ps (r0, r1));
}

[[gnu::target ("avx512f,avx2,fma")]] void dotTwoWide (const float* row0, const float* row1, const float* left,
                                             const float* right, int taps, float* out)
{
    __m512 l0 = _mm512_setzero_ps(), l1 = l0, r0 = l0, r1 = l0, m0 = l0, m1 = l0, n0 = l0, n1 = l0;
    int j = 0;
    for (; j + 32 <= taps; j += 32)
    {
        const __m512 a0 = _mm512_loadu_ps (row0 + j), a1 = _mm512_loadu_ps (row0 + j + 16);
        const __m512 b0 = _mm512_loadu_ps (row1 + j), b1 = _mm512_loadu_ps (row1 + j + 16);
        const __m512 x0 = _mm512_loadu_ps (left + j), x1 = _mm512_loadu_ps (left + j + 16);
        const __m512 y0 = _mm512_loadu_ps (right + j), y1 = _mm512_loadu_ps (right + j + 16);
        l0 = _mm512_fmadd_ps (a0, x0, l0);
        l1 = _mm512_fmadd_ps (a1, x1, l1);
        r0 = _mm512_fmadd_ps (a0, y0, r0);
        r1 = _mm512_fmadd_ps (a1, y1, r1);
        m0 = _mm512_fmadd_ps (b0, x0, m0);
        m1 = _mm512_fmadd_ps (b1, x1, m1);
        n0 = _mm512_fmadd_ps (b0, y0, n0);
        n1 = _mm512_fmadd_ps (b1, y1, n1);
    }
    for (; j < taps; j += 16)
    {
        const __mmask16 mask = taps - j >= 16 ? (__mmask16) 0xffff : (__mmask16) 0x00ff;
        const __m512 a0 = _mm512_maskz_loadu_ps (mask, row0 + j), b0 = _mm512_maskz_loadu_ps (mask, row1 + j);
        const __m512 x0 = _mm512_maskz_loadu_ps (mask, left + j), y0 = _mm512_maskz_loadu_ps (mask, right + j);
        l0 = _mm512_fmadd_ps (a0, x0, l0);
        r0 = _mm512_fmadd_ps (a0, y0, r0);
        m0 = _mm512_fmadd_ps (b0, x0, m0);
        n0 = _mm512_fmadd_ps (b0, y0, n0);
    }
    out[0] = sumLanes (_mm512_add_ps (l0, l1));
    out[1] = sumLanes (_mm512_add_ps (r0, r1));
    out[2] = sumLanes (_mm512_add_ps (m0, m1));
    out[3] = sumLanes (_mm512_add_ps (n0, n1));
}

[[gnu::target ("avx512f,avx2,fma")]] void dotFourWide (const float* rows, const float* left, const float* right,
                                                       int width, float* out)
{
    const float* const r0 = rows;
    const float* const r1 = rows + width;
    const float* const r2 = rows + 2 * width;
    const float* const r3 = rows + 3 * width;
    __m512 a = _mm512_setzero_ps(), b = a, c = a, d = a, e = a, f = a, g = a, h = a;
    for (int j = 0; j < width; j += 16)
    {
        const __mmask16 mask = width - j >= 16 ? (__mmask16) 0xffff : (__mmask16) 0x00ff;
        const __m512 x = _mm512_maskz_loadu_ps (mask, left + j), y = _mm512_maskz_loadu_ps (mask, right + j);
        const __m512 c0 = _mm512_maskz_loadu_ps (mask, r0 + j), c1 = _mm512_maskz_loadu_ps (mask, r1 + j);
        const __m512 c2 = _mm512_maskz_loadu_ps (mask, r2 + j), c3 = _mm512_maskz_loadu_ps (mask, r3 + j);
        a = _mm512_fmadd_ps (c0, x, a);
        b = _mm512_fmadd_ps (c0, y, b);
        c = _mm512_fmadd_ps (c1, x, c);
        d = _mm512_fmadd_ps (c1, y, d);
        e = _mm512_fmadd_ps (c2, x, e);
        f = _mm512_fmadd_ps (c2, y, f);
        g = _mm512_fmadd_ps (c3, x, g);
        h = _mm512_fmadd_ps (c3, y, h);
    }
    out[0] = sumLanes (a);
    out[1] = sumLanes (b);
    out[2] = sumLanes (c);
    out[3] = sumLanes (d);
    out[4] = sumLanes (e);
    out[5] = sumLanes (f);
    out[6] = sumLanes (g);
    out[7] = sumLanes (h);
}

#pragma GCC diagnostic pop

const Kernels wideKernels { dotOneWide, dotTwoWide, halfBandAvx, dotTwoWide, dotFourWide };

Resampler::KernelSet bestKernels()
{
    // the detection may run from a static initialiser, before the runtime's own has filled in the CPU model
    __builtin_cpu_init();
    if (! (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")))
        return Resampler::KernelSet::portable;
    return __builtin_cpu_supports ("avx512f") ? Resampler::KernelSet::avx512 : Resampler::KernelSet::avx2;
}
#else
const Kernels vectorKernels = portableKernels;
const Kernels wideKernels = portableKernels;

Resampler::KernelSet bestKernels()
{
    return Resampler::KernelSet::portable;
}
#endif

const Resampler::KernelSet processorKernels = bestKernels();
Resampler::KernelSet kernelSet = processorKernels;

const Kernels* kernelsFor (Resampler::KernelSet set)
{
    switch (set)
    {
        case Resampler::KernelSet::avx512:
            return &wideKernels;
        case Resampler::KernelSet::avx2:
            return &vectorKernels;
        case Resampler::KernelSet::portable:
            break;
    }
    return &portableKernels;
}

const Kernels* kernels = kernelsFor (processorKernels);

/** Kaiser-windowed sinc rows (beta 12.5), each normalised to a gain of 1 at 0 Hz; cutoff in cycles per frame. */
void kaiserSinc (std::vector<float>& out, int rows, int phases, int taps, double cutoff)
{
    const double half = (double) taps * 0.5;
    const double beta = 12.5;
    const double windowScale = 1.0 / Resampler::besselI0 (beta);

    out.assign ((size_t) rows * (size_t) taps, 0.0f);
    std::vector<double> row ((size_t) taps);

    for (int r = 0; r < rows; ++r)
    {
        double sum = 0.0;
        for (int j = 0; j < taps; ++j)
        {
            const double x = (double) r / (double) phases + half - 1.0 - (double) j;
            const double relative = x / half;
            const double window = std::abs (relative) < 1.0
                                      ? Resampler::besselI0 (beta * std::sqrt (1.0 - relative * relative)) * windowScale
                                      : 0.0;
            const double a = 2.0 * juce::MathConstants<double>::pi * cutoff * x;
            const double sinc = std::abs (a) < 1e-9 ? 1.0 : std::sin (a) / a;
            row[(size_t) j] = 2.0 * cutoff * sinc * window;
            sum += row[(size_t) j];
        }

        // every phase has a gain of exactly 1 at 0 Hz
        float* dest = out.data() + (size_t) r * (size_t) taps;
        for (int j = 0; j < taps; ++j)
            dest[j] = (float) (row[(size_t) j] / sum);
    }
}

// Kaiser's estimate of the length for beta 12.5 (about 122 dB) over a transition of width cycles per frame
double kaiserLength (double width)
{
    return (122.0 - 8.0) / (2.285 * 2.0 * juce::MathConstants<double>::pi * width) + 1.0;
}

int roundUpToEight (double taps)
{
    return (int) std::clamp<std::int64_t> ((std::int64_t) std::ceil (taps / 8.0) * 8, 8, 1 << 16);
}
} // namespace

Resampler::KernelSet Resampler::getKernelSet()
{
    return kernelSet;
}

Resampler::KernelSet Resampler::useKernelSet (KernelSet wanted)
{
    kernelSet = std::min (wanted, processorKernels);
    kernels = kernelsFor (kernelSet);
    return kernelSet;
}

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
        designCascade();
    }

    reset();
}

void Resampler::designFilter (double cutoff)
{
    kaiserSinc (table, phases + (exactPhases ? 0 : 1), phases, taps, cutoff);
}

void Resampler::designCascade()
{
    const auto s = designedSource;
    const auto t = designedTarget;
    halfBandCount = 0;
    stage.ownTable.clear();
    stage.ownTable.shrink_to_fit();

    if (2 * t > s)
    {
        // the table's design is cheap enough when converting up or down by less than half
        stage.coefficients = table.data();
        stage.taps = taps;
        stage.phases = phases;
        stage.exact = exactPhases;
        stage.up = upFactor;
        stage.down = downFactor;
    }
    else
    {
        // half-bands while the rate stays at least four times the target: their transition bands are wide
        // (from the target's Nyquist frequency up to what folds onto it), so they are short
        std::int64_t scale = 1; // the intermediate rate is s / scale
        while (halfBandCount < maxHalfBands && s >= 4 * t * scale)
        {
            const double rate = (double) s / (double) scale;
            const double width = (rate * 0.5 - (double) t) / rate;
            const int sideTaps = std::max (2, (int) std::ceil ((kaiserLength (width) * 1.1 + 1.0) / 4.0));

            // the odd taps of a Kaiser-windowed half-band sinc; the centre tap is 0.5 and the even ones are 0
            auto& band = halfBands[halfBandCount++];
            band.gains.assign ((size_t) sideTaps, 0.0f);
            const double half = 2.0 * sideTaps;
            std::vector<double> gains ((size_t) sideTaps);
            double sum = 0.0;
            for (int i = 0; i < sideTaps; ++i)
            {
                const double x = 2.0 * i + 1.0;
                const double relative = x / half;
                const double window = besselI0 (12.5 * std::sqrt (1.0 - relative * relative)) / besselI0 (12.5);
                const double a = juce::MathConstants<double>::pi * 0.5 * x;
                gains[(size_t) i] = 0.5 * std::sin (a) / a * window;
                sum += gains[(size_t) i];
            }
            // both sides together weigh 0.5, so the gain at 0 Hz is exactly 1
            for (int i = 0; i < sideTaps; ++i)
                band.gains[(size_t) i] = (float) (gains[(size_t) i] * 0.25 / sum);
            scale *= 2;
        }

        // the fractional stage from s / scale to t: passband to 20 kHz (90.7 % of the new Nyquist frequency when
        // that is lower, and no more than 4 kHz below it when it is higher), stopband from the new Nyquist
        // frequency, so nothing folds back below it
        const double rate = (double) s / (double) scale;
        const double stop = 0.5 * (double) t;
        const double pass = std::min (0.907 * stop, std::max (20000.0, stop - 4000.0));
        const auto g = std::gcd (s, t * scale);
        stage.up = t * scale / g;
        stage.down = s / g;
        stage.taps = roundUpToEight (kaiserLength ((stop - pass) / rate));

        const double m = (double) t / rate;
        if (stage.up <= 1024 && (std::int64_t) stage.taps * stage.up <= 1048576)
        {
            stage.exact = true;
            stage.phases = (int) stage.up;
        }
        else
        {
            stage.exact = false;
            stage.phases = std::clamp ((int) std::ceil (m * 2048.0), 64, 2048);
        }
        kaiserSinc (stage.ownTable, stage.phases + (stage.exact ? 0 : 1), stage.phases, stage.taps,
                    0.5 * (pass + stop) / rate);
        stage.coefficients = stage.ownTable.data();
    }

    stage.halfTaps = stage.taps / 2;
    stage.stepWhole = (int) (stage.down / stage.up);
    stage.stepRest = stage.down % stage.up;

    // groups of outputs on one window: each later row starts as many frames later as its output's window
    stage.groupTable.clear();
    stage.groupTable.shrink_to_fit();
    stage.groupSize = 0;
    stage.groupWidth = stage.taps + 8;
    const auto width = (size_t) stage.groupWidth;
    const auto offsetsFit = [&] (int size) {
        for (std::int64_t p = 0; p < stage.up; ++p)
        {
            std::int64_t phase = p;
            int offset = 0;
            for (int k = 1; k < size; ++k)
            {
                offset += stage.stepWhole;
                phase += stage.stepRest;
                if (phase >= stage.up)
                {
                    phase -= stage.up;
                    ++offset;
                }
            }
            if (offset > 8)
                return false;
        }
        return true;
    };
    if (stage.exact)
        for (const int size : { 4, 2 })
            if (stage.groupSize == 0 && stage.up * size * (std::int64_t) width <= 2097152 && offsetsFit (size))
                stage.groupSize = size;
    if (stage.groupSize > 0)
    {
        const auto size = (size_t) stage.groupSize;
        stage.groupTable.assign ((size_t) stage.up * size * width, 0.0f);
        for (std::int64_t p = 0; p < stage.up; ++p)
        {
            std::int64_t phase = p;
            int offset = 0;
            float* rows = stage.groupTable.data() + (size_t) p * size * width;
            for (size_t k = 0; k < size; ++k)
            {
                const float* row = stage.coefficients + (size_t) phase * (size_t) stage.taps;
                std::copy (row, row + stage.taps, rows + k * width + (size_t) offset);
                offset += stage.stepWhole;
                phase += stage.stepRest;
                if (phase >= stage.up)
                {
                    phase -= stage.up;
                    ++offset;
                }
            }
        }
    }
    stage.historySize = stage.taps + 4096;
    for (auto& channel : stage.history)
        channel.assign ((size_t) stage.historySize, 0.0f);

    // each feed brings at most historySize frames into the fractional stage; a half-band also holds its window
    // and up to a block of frames it has not turned into outputs yet
    int slack = 64;
    for (int i = 0; i < halfBandCount; ++i)
        slack += 4 * (int) halfBands[i].gains.size();
    for (int i = 0; i < halfBandCount; ++i)
    {
        auto& band = halfBands[i];
        band.capacity = (stage.historySize << (halfBandCount - i)) + 2 * slack;
        for (int c = 0; c < 2; ++c)
        {
            band.even[c].assign ((size_t) band.capacity / 2 + 8, 0.0f);
            band.odd[c].assign ((size_t) band.capacity / 2 + 8, 0.0f);
            band.scratch[c].assign ((size_t) band.capacity / 2 + 16, 0.0f);
        }
    }
    for (int i = halfBandCount; i < maxHalfBands; ++i)
        halfBands[i] = HalfBand();
}

void Resampler::reset()
{
    resetStages();
    inputTotal = 0;
    outputTotal = 0;
}

void Resampler::resetStages()
{
    stage.filled = stage.halfTaps < 2 ? 0 : stage.halfTaps - 1;
    for (auto& channel : stage.history)
        std::fill (channel.begin(), channel.begin() + std::min (stage.filled, (int) channel.size()), 0.0f);
    stage.readPos = 0;
    stage.phase = 0;
    stage.groupDone = 0;

    // a half-band starts with its one-sided window of silence, so that output m is centred on input frame 2m
    for (int i = 0; i < halfBandCount; ++i)
    {
        auto& band = halfBands[i];
        const int sideTaps = (int) band.gains.size();
        band.count = 2 * sideTaps;
        band.next = 0;
        for (int c = 0; c < 2; ++c)
        {
            std::fill (band.even[c].begin(), band.even[c].begin() + sideTaps, 0.0f);
            std::fill (band.odd[c].begin(), band.odd[c].begin() + sideTaps, 0.0f);
        }
    }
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

void Resampler::makeRoom (int count)
{
    if (stage.filled + count > stage.historySize)
    {
        const int drop = std::min (stage.readPos, stage.filled);
        if (drop > 0)
        {
            for (auto& channel : stage.history)
                std::memmove (channel.data(), channel.data() + drop,
                              (size_t) (stage.filled - drop) * sizeof (float));
            stage.readPos -= drop;
            stage.filled -= drop;
        }
    }
}

int Resampler::feed (const float* inLeft, const float* inRight, int count)
{
    float* const left = stage.history[0].data();
    float* const right = stage.history[1].data();

    if (halfBandCount == 0)
    {
        makeRoom (count);
        const int n = std::min (stage.historySize - stage.filled, count);
        if (n <= 0)
            return 0;
        if (inLeft != nullptr)
        {
            std::copy (inLeft, inLeft + n, left + stage.filled);
            std::copy (inRight, inRight + n, right + stage.filled);
        }
        else
        {
            std::fill (left + stage.filled, left + stage.filled + n, 0.0f);
            std::fill (right + stage.filled, right + stage.filled + n, 0.0f);
        }
        stage.filled += n;
        return n;
    }

    // what the half-bands may still hold back or let out on top of the frames fed now
    int slack = 64;
    for (int i = 0; i < halfBandCount; ++i)
        slack += 4 * (int) halfBands[i].gains.size();

    makeRoom ((count >> halfBandCount) + slack + 1);
    const std::int64_t room = stage.historySize - stage.filled - slack;
    if (room <= 0)
        return 0;
    const int n = (int) std::min<std::int64_t> (count, room << halfBandCount);

    const float* from[2] = { inLeft, inRight };
    int frames = n;
    for (int i = 0; i < halfBandCount; ++i)
    {
        auto& band = halfBands[i];
        const int sideTaps = (int) band.gains.size();

        // drop the frames no output needs any more when the new ones would not fit
        if (band.count + frames > band.capacity)
        {
            const int drop = band.next;
            for (int c = 0; c < 2; ++c)
            {
                const int pairs = (band.count + 1) / 2 - drop;
                std::memmove (band.even[c].data(), band.even[c].data() + drop, (size_t) pairs * sizeof (float));
                std::memmove (band.odd[c].data(), band.odd[c].data() + drop, (size_t) pairs * sizeof (float));
            }
            band.count -= 2 * drop;
            band.next = 0;
        }

        // split the frames into the even and odd halves
        for (int c = 0; c < 2; ++c)
        {
            float* const even = band.even[c].data();
            float* const odd = band.odd[c].data();
            const float* x = from[c];
            int h = band.count, j = 0;
            if ((h & 1) != 0 && j < frames)
            {
                odd[h >> 1] = x != nullptr ? x[j] : 0.0f;
                ++j;
                ++h;
            }
            for (; j + 1 < frames; j += 2, h += 2)
            {
                even[h >> 1] = x != nullptr ? x[j] : 0.0f;
                odd[h >> 1] = x != nullptr ? x[j + 1] : 0.0f;
            }
            if (j < frames)
                even[h >> 1] = x != nullptr ? x[j] : 0.0f;
        }
        band.count += frames;

        // whole blocks of eight outputs, each needing the frames up to 2m + 4 x sideTaps - 1
        const int available = band.count >= 4 * sideTaps ? (band.count - 4 * sideTaps) / 2 + 1 - band.next : 0;
        const int blocks = std::max (available, 0) / 8;
        const bool last = i == halfBandCount - 1;
        float* outLeft = last ? left + stage.filled : band.scratch[0].data();
        float* outRight = last ? right + stage.filled : band.scratch[1].data();
        const float* even[2] = { band.even[0].data(), band.even[1].data() };
        const float* odd[2] = { band.odd[0].data(), band.odd[1].data() };
        kernels->halfBand (band.gains.data(), sideTaps, even, odd, band.next, blocks, outLeft, outRight);
        band.next += 8 * blocks;
        frames = 8 * blocks;
        if (last)
            stage.filled += frames;
        from[0] = band.scratch[0].data();
        from[1] = band.scratch[1].data();
    }
    return n;
}

int Resampler::runStage (float* outLeft, float* outRight, int maxOut)
{
    const float* const left = stage.history[0].data();
    const float* const right = stage.history[1].data();
    const float* const coefficients = stage.coefficients;
    const auto stageTaps = stage.taps;
    const auto dotOne = kernels->dotOne;
    const auto dotTwo = kernels->dotTwo;
    int produced = 0;

    if (stage.groupSize > 0)
    {
        const int size = stage.groupSize;
        const int width = stage.groupWidth;
        while (produced < maxOut && stage.filled >= stage.readPos + width)
        {
            float sums[8];
            const float* rows = stage.groupTable.data() + (size_t) stage.phase * (size_t) size * (size_t) width;
            if (size == 4)
                kernels->dotFour (rows, left + stage.readPos, right + stage.readPos, width, sums);
            else
                kernels->dotPair (rows, rows + width, left + stage.readPos, right + stage.readPos, width, sums);

            while (stage.groupDone < size && produced < maxOut)
            {
                outLeft[produced] = sums[2 * stage.groupDone];
                outRight[produced] = sums[2 * stage.groupDone + 1];
                ++produced;
                ++stage.groupDone;
            }
            if (stage.groupDone < size)
                break;

            stage.groupDone = 0;
            for (int k = 0; k < size; ++k)
            {
                stage.readPos += stage.stepWhole;
                stage.phase += stage.stepRest;
                if (stage.phase >= stage.up)
                {
                    stage.phase -= stage.up;
                    ++stage.readPos;
                }
            }
        }
    }
    else if (stage.exact)
    {
        while (produced < maxOut && stage.filled >= stage.readPos + stageTaps)
        {
            dotOne (coefficients + (size_t) stage.phase * (size_t) stageTaps, left + stage.readPos,
                    right + stage.readPos, stageTaps, outLeft[produced], outRight[produced]);
            ++produced;
            stage.readPos += stage.stepWhole;
            stage.phase += stage.stepRest;
            if (stage.phase >= stage.up)
            {
                stage.phase -= stage.up;
                ++stage.readPos;
            }
        }
    }
    else
    {
        while (produced < maxOut && stage.filled >= stage.readPos + stageTaps)
        {
            const auto p = stage.phase * (std::int64_t) stage.phases;
            const auto i = p / stage.up;
            const float f = (float) ((double) (p % stage.up) / (double) stage.up);
            const float* row = coefficients + (size_t) i * (size_t) stageTaps;
            float sums[4];
            dotTwo (row, row + stageTaps, left + stage.readPos, right + stage.readPos, stageTaps, sums);
            outLeft[produced] = sums[0] + (sums[2] - sums[0]) * f;
            outRight[produced] = sums[1] + (sums[3] - sums[1]) * f;
            ++produced;
            stage.readPos += stage.stepWhole;
            stage.phase += stage.stepRest;
            if (stage.phase >= stage.up)
            {
                stage.phase -= stage.up;
                ++stage.readPos;
            }
        }
    }
    return produced;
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
    for (;;)
    {
        produced += runStage (outLeft + produced, outRight + produced, maxOut - produced);

        if (produced == maxOut || consumed == inCount)
            break;

        const int n = feed (inLeft != nullptr ? inLeft + consumed : nullptr,
                            inRight != nullptr ? inRight + consumed : nullptr, inCount - consumed);
        if (n <= 0)
            break; // cannot happen while the window fits the history, but never spin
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
