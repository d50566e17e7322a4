#include "Source/Core/Audio/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <limits>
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
        __m256 c0 = _mm256_loadu_ps (r0 + j), c1 = _mm256_loadu_ps (r1 + j);
        __m256 c2 = _mm256_loadu_ps (r2 + j), c3 = _mm256_loadu_ps (r3 + j);
        // one load per row for both channels (the compiler would fold it into both multiplies)
        asm ("" : "+v"(c0), "+v"(c1), "+v"(c2), "+v"(c3));
        a = _mm256_fmadd_ps (c0, x, a);
        b = _mm256_fmadd_ps (c0, y, b);
        c = _mm256_fmadd_ps (c1, x, c);
        d = _mm256_fmadd_ps (c1, y, d);
        e = _mm256_fmadd_ps (c2, x, e);
        f = _mm256_fmadd_ps (c2, y, f);
        g = _mm256_fmadd_ps (c3, x, g);
        h = _mm256_fmadd_ps (c3, y, h);
    }
    // the eight sums in one tree of pairwise additions
    const __m256 abcd = _mm256_hadd_ps (_mm256_hadd_ps (a, b), _mm256_hadd_ps (c, d));
    const __m256 efgh = _mm256_hadd_ps (_mm256_hadd_ps (e, f), _mm256_hadd_ps (g, h));
    _mm256_storeu_ps (out, _mm256_add_ps (_mm256_permute2f128_ps (abcd, efgh, 0x20),
                                          _mm256_permute2f128_ps (abcd, efgh, 0x31)));
}

const Kernels vectorKernels { dotOneAvx, dotTwoAvx, halfBandAvx, dotTwoAvx, dotFourAvx };

// GCC 12's AVX-512 intrinsics pass an undefined register through on purpose and then warn about it
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Sixteen lanes: half the instructions of the AVX2 kernels for the same sums. Taps are a multiple of eight, so the
// last group may be half a register; it runs on eight lanes, which never touch the lanes past the row.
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
    for (; j + 16 <= taps; j += 16)
    {
        const __m512 c0 = _mm512_loadu_ps (row + j);
        l0 = _mm512_fmadd_ps (c0, _mm512_loadu_ps (left + j), l0);
        r0 = _mm512_fmadd_ps (c0, _mm512_loadu_ps (right + j), r0);
    }
    if (j < taps)
    {
        // the last eight lanes at half width (see dotFourWide)
        const __m256 c0 = _mm256_loadu_ps (row + j);
        l1 = _mm512_add_ps (l1, _mm512_zextps256_ps512 (_mm256_mul_ps (c0, _mm256_loadu_ps (left + j))));
        r1 = _mm512_add_ps (r1, _mm512_zextps256_ps512 (_mm256_mul_ps (c0, _mm256_loadu_ps (right + j))));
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
    for (; j + 16 <= taps; j += 16)
    {
        const __m512 a0 = _mm512_loadu_ps (row0 + j), b0 = _mm512_loadu_ps (row1 + j);
        const __m512 x0 = _mm512_loadu_ps (left + j), y0 = _mm512_loadu_ps (right + j);
        l0 = _mm512_fmadd_ps (a0, x0, l0);
        r0 = _mm512_fmadd_ps (a0, y0, r0);
        m0 = _mm512_fmadd_ps (b0, x0, m0);
        n0 = _mm512_fmadd_ps (b0, y0, n0);
    }
    if (j < taps)
    {
        // the last eight lanes at half width (see dotFourWide)
        const __m256 a0 = _mm256_loadu_ps (row0 + j), b0 = _mm256_loadu_ps (row1 + j);
        const __m256 x0 = _mm256_loadu_ps (left + j), y0 = _mm256_loadu_ps (right + j);
        l1 = _mm512_add_ps (l1, _mm512_zextps256_ps512 (_mm256_mul_ps (a0, x0)));
        r1 = _mm512_add_ps (r1, _mm512_zextps256_ps512 (_mm256_mul_ps (a0, y0)));
        m1 = _mm512_add_ps (m1, _mm512_zextps256_ps512 (_mm256_mul_ps (b0, x0)));
        n1 = _mm512_add_ps (n1, _mm512_zextps256_ps512 (_mm256_mul_ps (b0, y0)));
    }
    out[0] = sumLanes (_mm512_add_ps (l0, l1));
    out[1] = sumLanes (_mm512_add_ps (r0, r1));
    out[2] = sumLanes (_mm512_add_ps (m0, m1));
    out[3] = sumLanes (_mm512_add_ps (n0, n1));
}

// Eight sums of sixteen lanes each at once: a tree of shuffles and adds instead of eight separate reductions.
[[gnu::target ("avx512f,avx2,fma")]] inline void sumEight (__m512 a, __m512 b, __m512 c, __m512 d, __m512 e,
                                                         __m512 f, __m512 g, __m512 h, float* out)
{
    // 128-bit blocks: halves of each pair folded together
    const __m512 ab = _mm512_add_ps (_mm512_shuffle_f32x4 (a, b, 0x44), _mm512_shuffle_f32x4 (a, b, 0xee));
    const __m512 cd = _mm512_add_ps (_mm512_shuffle_f32x4 (c, d, 0x44), _mm512_shuffle_f32x4 (c, d, 0xee));
    const __m512 ef = _mm512_add_ps (_mm512_shuffle_f32x4 (e, f, 0x44), _mm512_shuffle_f32x4 (e, f, 0xee));
    const __m512 gh = _mm512_add_ps (_mm512_shuffle_f32x4 (g, h, 0x44), _mm512_shuffle_f32x4 (g, h, 0xee));
    // one block of four partial sums per vector: a b c d and e f g h
    const __m512 u = _mm512_add_ps (_mm512_shuffle_f32x4 (ab, cd, 0x88), _mm512_shuffle_f32x4 (ab, cd, 0xdd));
    const __m512 v = _mm512_add_ps (_mm512_shuffle_f32x4 (ef, gh, 0x88), _mm512_shuffle_f32x4 (ef, gh, 0xdd));
    // within each block: [u0 + u2, v0 + v2, u1 + u3, v1 + v3], then the two halves
    const __m512 x = _mm512_add_ps (_mm512_unpacklo_ps (u, v), _mm512_unpackhi_ps (u, v));
    const __m512 y = _mm512_add_ps (x, _mm512_permute_ps (x, 0x4e));
    // block k holds the sums of (a, b, c, d)[k] and (e, f, g, h)[k] in its first two lanes
    const __m512i order = _mm512_set_epi32 (0, 0, 0, 0, 0, 0, 0, 0, 13, 9, 5, 1, 12, 8, 4, 0);
    _mm256_storeu_ps (out, _mm512_castps512_ps256 (_mm512_permutexvar_ps (order, y)));
}

[[gnu::target ("avx512f,avx2,fma")]] void dotFourWide (const float* rows, const float* left, const float* right,
                                                       int width, float* out)
{
    const float* const r0 = rows;
    const float* const r1 = rows + width;
    const float* const r2 = rows + 2 * width;
    const float* const r3 = rows + 3 * width;
    __m512 a = _mm512_setzero_ps(), b = a, c = a, d = a, e = a, f = a, g = a, h = a;
    // Each row's load is used for both channels; left to itself the compiler folds it into both multiplies and
    // loads it twice.
#define TAVELIN_IN_REGISTER(p, q, r, s) asm ("" : "+v"(p), "+v"(q), "+v"(r), "+v"(s))
#define TAVELIN_FOUR_STEP(j)                                                                                          \
    {                                                                                                                 \
        const __m512 x = _mm512_loadu_ps (left + (j)), y = _mm512_loadu_ps (right + (j));                             \
        __m512 c0 = _mm512_loadu_ps (r0 + (j)), c1 = _mm512_loadu_ps (r1 + (j));                                      \
        __m512 c2 = _mm512_loadu_ps (r2 + (j)), c3 = _mm512_loadu_ps (r3 + (j));                                      \
        TAVELIN_IN_REGISTER (c0, c1, c2, c3);                                                                         \
        a = _mm512_fmadd_ps (c0, x, a);                                                                               \
        b = _mm512_fmadd_ps (c0, y, b);                                                                               \
        c = _mm512_fmadd_ps (c1, x, c);                                                                               \
        d = _mm512_fmadd_ps (c1, y, d);                                                                               \
        e = _mm512_fmadd_ps (c2, x, e);                                                                               \
        f = _mm512_fmadd_ps (c2, y, f);                                                                               \
        g = _mm512_fmadd_ps (c3, x, g);                                                                               \
        h = _mm512_fmadd_ps (c3, y, h);                                                                               \
    }
    int j = 0;
    for (; j + 16 <= width; j += 16)
        TAVELIN_FOUR_STEP (j)
#undef TAVELIN_FOUR_STEP
    if (j < width)
    {
        // the last eight lanes at half width: processors that split 512-bit operations in two do half the work
        const __m256 x = _mm256_loadu_ps (left + j), y = _mm256_loadu_ps (right + j);
        __m256 c0 = _mm256_loadu_ps (r0 + j), c1 = _mm256_loadu_ps (r1 + j);
        __m256 c2 = _mm256_loadu_ps (r2 + j), c3 = _mm256_loadu_ps (r3 + j);
        TAVELIN_IN_REGISTER (c0, c1, c2, c3);
        a = _mm512_add_ps (a, _mm512_zextps256_ps512 (_mm256_mul_ps (c0, x)));
        b = _mm512_add_ps (b, _mm512_zextps256_ps512 (_mm256_mul_ps (c0, y)));
        c = _mm512_add_ps (c, _mm512_zextps256_ps512 (_mm256_mul_ps (c1, x)));
        d = _mm512_add_ps (d, _mm512_zextps256_ps512 (_mm256_mul_ps (c1, y)));
        e = _mm512_add_ps (e, _mm512_zextps256_ps512 (_mm256_mul_ps (c2, x)));
        f = _mm512_add_ps (f, _mm512_zextps256_ps512 (_mm256_mul_ps (c2, y)));
        g = _mm512_add_ps (g, _mm512_zextps256_ps512 (_mm256_mul_ps (c3, x)));
        h = _mm512_add_ps (h, _mm512_zextps256_ps512 (_mm256_mul_ps (c3, y)));
    }
#undef TAVELIN_IN_REGISTER
    sumEight (a, b, c, d, e, f, g, h, out);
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

/** An equiripple linear-phase low-pass of 2 x half + 1 taps (the Parks-McClellan exchange on a dense grid): gain 1
    on [0, pass], 0 on [stop, 0.5] (cycles per frame). Errors are weighted: passWeight below lowEdge, 1 above it in
    the passband, stopWeight in the stopband. Answers the taps, or nothing when the exchange does not settle;
    stopError gets the largest stopband gain, responseOut (when given) the gains at the length's own frequencies. */
std::vector<double> equiripple (int half, double pass, double stop, double lowEdge, double passWeight,
                                double stopWeight, double& stopError, std::vector<double>* responseOut = nullptr,
                                double stopSlope = 0.0, int density = 20)
{
    const int terms = half + 1; // cosines 0..half
    const int wanted = terms + 1;
    const double pi = juce::MathConstants<double>::pi;

    std::vector<double> frequency, desired, weight;
    const int points = density * terms;
    const int passPoints = std::max (8, (int) std::lround (points * pass / (pass + 0.5 - stop)));
    const int stopPoints = std::max (8, points - passPoints);
    for (int i = 0; i < passPoints; ++i)
    {
        const double f = pass * i / (passPoints - 1);
        frequency.push_back (f);
        desired.push_back (1.0);
        weight.push_back (f < lowEdge ? passWeight : 1.0);
    }
    for (int i = 0; i < stopPoints; ++i)
    {
        const double f = stop + (0.5 - stop) * i / (stopPoints - 1);
        frequency.push_back (f);
        desired.push_back (0.0);
        weight.push_back (stopWeight * std::pow (f / stop, stopSlope));
    }
    const int n = (int) frequency.size();
    std::vector<double> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = std::cos (2.0 * pi * frequency[(size_t) i]);

    std::vector<int> extremal ((size_t) wanted);
    for (int k = 0; k < wanted; ++k)
        extremal[(size_t) k] = (int) ((std::int64_t) k * (n - 1) / (wanted - 1));

    // barycentric weights: long products kept as mantissa and exponent, so that they neither overflow nor vanish
    const auto barycentric = [] (const std::vector<double>& at, int count, std::vector<double>& out) {
        out.assign ((size_t) count, 0.0);
        std::vector<int> exponents ((size_t) count);
        int largest = std::numeric_limits<int>::min();
        for (int k = 0; k < count; ++k)
        {
            const double a = at[(size_t) k];
            double product = 1.0;
            int exponent = 0;
            for (int j = 0; j < count; ++j)
            {
                if (j == k)
                    continue;
                product *= a - at[(size_t) j];
                if ((j & 15) == 15)
                {
                    int e = 0;
                    product = std::frexp (product, &e);
                    exponent += e;
                }
            }
            int e = 0;
            product = std::frexp (product, &e);
            exponent += e;
            out[(size_t) k] = 1.0 / product; // times 2^-exponent
            exponents[(size_t) k] = -exponent;
            largest = std::max (largest, -exponent);
        }
        for (int k = 0; k < count; ++k)
            out[(size_t) k] = std::ldexp (out[(size_t) k], exponents[(size_t) k] - largest);
    };

    std::vector<double> at, all, some, values;
    double delta = 0.0;
    std::vector<double> error ((size_t) n);
    std::vector<int> node ((size_t) n, -1); // the interpolation point at each grid point, or -1
    const auto response = [&] (double point) {
        // two sums in flight, as each term waits on a division
        double numerator[2] {}, denominator[2] {};
        int k = 0;
        for (; k + 1 < terms; k += 2)
            for (int h = 0; h < 2; ++h)
            {
                const double w = some[(size_t) (k + h)] / (point - at[(size_t) (k + h)]);
                numerator[h] += w * values[(size_t) (k + h)];
                denominator[h] += w;
            }
        for (; k < terms; ++k)
        {
            const double w = some[(size_t) k] / (point - at[(size_t) k]);
            numerator[0] += w * values[(size_t) k];
            denominator[0] += w;
        }
        return (numerator[0] + numerator[1]) / (denominator[0] + denominator[1]);
    };

    bool settled = false;
    for (int iteration = 0; iteration < 60 && ! settled; ++iteration)
    {
        at.resize ((size_t) wanted);
        for (int k = 0; k < wanted; ++k)
            at[(size_t) k] = x[(size_t) extremal[(size_t) k]];
        barycentric (at, wanted, all);
        double numerator = 0.0, denominator = 0.0;
        for (int k = 0; k < wanted; ++k)
        {
            const auto i = (size_t) extremal[(size_t) k];
            numerator += all[(size_t) k] * desired[i];
            denominator += all[(size_t) k] * ((k & 1) != 0 ? -1.0 : 1.0) / weight[i];
        }
        delta = numerator / denominator;
        barycentric (at, terms, some);
        values.resize ((size_t) terms);
        for (int k = 0; k < terms; ++k)
        {
            const auto i = (size_t) extremal[(size_t) k];
            values[(size_t) k] = desired[i] - ((k & 1) != 0 ? -1.0 : 1.0) * delta / weight[i];
        }
        std::fill (node.begin(), node.end(), -1);
        for (int k = 0; k < terms; ++k)
            node[(size_t) extremal[(size_t) k]] = k;
        for (int i = 0; i < n; ++i)
        {
            const double r = node[(size_t) i] >= 0 ? values[(size_t) node[(size_t) i]] : response (x[(size_t) i]);
            error[(size_t) i] = weight[(size_t) i] * (desired[(size_t) i] - r);
        }

        // the local extremes of the error, alternating in sign, the larger of two alike kept
        std::vector<int> found;
        for (int i = 0; i < n; ++i)
        {
            const double e = error[(size_t) i];
            const double before = i > 0 && i != passPoints ? error[(size_t) i - 1] : (e > 0 ? -1e300 : 1e300);
            const double after = i + 1 < n && i != passPoints - 1 ? error[(size_t) i + 1] : (e > 0 ? -1e300 : 1e300);
            if ((e > 0.0 && e >= before && e >= after) || (e < 0.0 && e <= before && e <= after))
            {
                if (! found.empty() && (error[(size_t) found.back()] > 0.0) == (e > 0.0))
                {
                    if (std::abs (e) > std::abs (error[(size_t) found.back()]))
                        found.back() = i;
                }
                else
                    found.push_back (i);
            }
        }
        while ((int) found.size() > wanted)
        {
            if (std::abs (error[(size_t) found.front()]) < std::abs (error[(size_t) found.back()]))
                found.erase (found.begin());
            else
                found.pop_back();
        }
        if ((int) found.size() < wanted)
            break;

        double largest = 0.0;
        for (const int i : found)
            largest = std::max (largest, std::abs (error[(size_t) i]));
        settled = largest - std::abs (delta) <= 1e-6 * std::abs (delta) || found == extremal;
        extremal = found;
    }

    stopError = 0.0;
    for (int i = passPoints; i < n; ++i)
        stopError = std::max (stopError, std::abs (error[(size_t) i]) / weight[(size_t) i]);
    if (! settled || at.size() < (size_t) terms)
        return {};

    // the taps from the response at the length's own frequencies
    const int length = 2 * half + 1;
    std::vector<double> samples ((size_t) terms);
    for (int k = 0; k < terms; ++k)
    {
        const double point = std::cos (2.0 * pi * k / length);
        const auto hit = std::find (at.begin(), at.begin() + terms, point);
        samples[(size_t) k] = hit != at.begin() + terms ? values[(size_t) (hit - at.begin())] : response (point);
    }
    if (responseOut != nullptr)
        *responseOut = samples;
    std::vector<double> taps ((size_t) length);
    for (int j = 0; j < length; ++j)
    {
        double sum = samples[0];
        for (int k = 1; k < terms; ++k)
            sum += 2.0 * samples[(size_t) k] * std::cos (2.0 * pi * k * (j - half) / length);
        taps[(size_t) j] = sum / length;
    }
    return taps;
}
} // namespace

//==============================================================================
/** One polyphase stage's coefficients. Exact phases run groupSize (4 or 2) outputs at a time on one window of
    groupWidth frames (each later output's row is shifted by its offset), so they share the loads of the history. */
struct Resampler::StageDesign
{
    std::vector<float> ownTable;
    const float* coefficients = nullptr; // the design's table or ownTable
    int taps = 0;
    int halfTaps = 0;
    int phases = 0;
    bool exact = true;
    std::int64_t up = 1;
    std::int64_t down = 1;
    int stepWhole = 0;
    std::int64_t stepRest = 0;
    std::vector<float> groupTable;
    int groupSize = 0;
    int groupWidth = 0;
    int historySize = 0;
};

struct Resampler::Design
{
    std::int64_t source = 0, target = 0;
    std::int64_t upFactor = 1, downFactor = 1;
    int taps = 0, phases = 0;
    bool exactPhases = true;
    std::vector<float> table;

    std::vector<std::vector<float>> halfBands; // the gains of each half-band, in order
    bool hasDecimator = false;
    StageDesign decimator; // 2:1 behind the half-bands, when the rate left is more than twice the target
    StageDesign stage;     // the stage the output comes from
};

namespace
{
const std::vector<float> noTable;

// the shortest equiripple 2:1 stage for the band (cycles per frame), as Kaiser-table rows: taps - 1 real taps and
// a zero, the centre at halfTaps - 1; empty when the exchange does not give one
std::vector<float> equirippleRow (double pass, double stop, int longest)
{
    // about -121 dB in the stopband; the passband within 5e-6 of 1 in its lowest tenth, where slow tones must
    // keep their level to the last bits, and within 2e-4 (0.0017 dB) above
    const double stopGain = std::pow (10.0, -121.0 / 20.0);
    for (int taps = std::max (16, roundUpToEight (longest * 0.55)); taps <= longest; taps += 8)
    {
        double stopError = 0.0;
        const auto h = equiripple (taps / 2 - 1, pass, stop, 0.1 * pass, 40.0, 2e-4 / stopGain, stopError);
        if (h.empty() || stopError > stopGain)
            continue;
        double sum = 0.0;
        for (const double v : h)
            sum += v;
        std::vector<float> row ((size_t) taps, 0.0f);
        for (size_t j = 0; j < h.size(); ++j)
            row[j] = (float) (h[j] / sum);
        return row;
    }
    return {};
}
// Polyphase rows of an equiripple low-pass (pass and stop in cycles per source frame) in the layout of kaiserSinc:
// row r is centred between frames halfTaps - 1 and halfTaps, r / phases after the first. The exchange runs on a
// prototype at four times the source rate only; the rows are its trigonometric interpolation, which adds nothing
// above that rate's Nyquist frequency. taps gets the row length; empty when no length up to longest does.
std::vector<float> equiripplePhases (int phases, double pass, double stop, int longest, int& taps)
{
    // three times the source rate keeps the exchange small enough to run in a few milliseconds; a grid of ten
    // points per cosine finds its extremes closely enough
    constexpr int coarse = 3;
    constexpr int density = 10;
    // at least 140 dB down at the stopband's edge, and more the higher the frequency (the weight rises with its
    // square), as the stopband's images all fold into the output; the passband within 3e-4 (0.0026 dB), and within
    // 40 times less in its lowest tenth, as in equirippleRow
    const double stopGain = std::pow (10.0, -140.0 / 20.0);
    const double passError = 3e-4;
    const double pi = juce::MathConstants<double>::pi;

    // Kaiser's estimate of the equiripple length is close; a few steps more are tried before giving up, so that a
    // band the exchange does not settle on costs little before the table's design takes over
    const double estimate = (-20.0 * std::log10 (std::sqrt (2e-4 * stopGain)) - 13.0) / (14.6 * (stop - pass));
    const int first = std::max (16, roundUpToEight (estimate));
    for (int length = first; length <= std::min (longest - 8, first + 16); length += 8)
    {
        const int half = length / 2 * coarse - 1;
        std::vector<double> gains;
        bool found = false;
        // the exchange's optimum moves unevenly with the weights; a few stricter stopbands are tried at each length
        for (const double stricter : { 0.0, 3.0 })
        {
            const double weight = 2e-4 / (stopGain * std::pow (10.0, -stricter / 20.0));
            double stopError = 0.0;
            const auto h = equiripple (half, pass / coarse, stop / coarse, 0.1 * pass / coarse, 40.0, weight,
                                       stopError, &gains, 2.0, density);
            if (! h.empty() && stopError <= stopGain && stopError * weight <= passError)
            {
                found = true;
                break;
            }
        }
        if (! found)
            continue;

        const int period = 2 * half + 1;
        std::vector<float> table ((size_t) phases * (size_t) length, 0.0f);
        std::vector<double> row ((size_t) length);
        for (int r = 0; r < phases; ++r)
        {
            double sum = 0.0;
            for (int j = 0; j < length; ++j)
            {
                // prototype samples from the centre
                const double u = ((double) r / (double) phases + length / 2 - 1.0 - (double) j) * coarse;
                double value = 0.0;
                if (std::abs (u) <= (double) half)
                {
                    // the cosine series by its recurrence: cos (k theta) from the two before
                    const double c = std::cos (2.0 * pi * u / period);
                    double before = 1.0, now = c;
                    value = gains[0];
                    for (int k = 1; k <= half; ++k)
                    {
                        value += 2.0 * gains[(size_t) k] * now;
                        const double next = 2.0 * c * now - before;
                        before = now;
                        now = next;
                    }
                }
                row[(size_t) j] = value;
                sum += value;
            }
            // every phase has a gain of exactly 1 at 0 Hz
            float* dest = table.data() + (size_t) r * (size_t) length;
            for (int j = 0; j < length; ++j)
                dest[j] = (float) (row[(size_t) j] / sum);
        }
        taps = length;
        return table;
    }
    return {};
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

const std::vector<float>& Resampler::getTable() const
{
    return design != nullptr ? design->table : noTable;
}

int Resampler::getRunningTaps() const
{
    return stage.design != nullptr ? stage.design->taps : taps;
}

int Resampler::getDecimatorTaps() const
{
    return decimator.design != nullptr ? decimator.design->taps : 0;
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

std::shared_ptr<const Resampler::Design> Resampler::designFor (std::int64_t s, std::int64_t t)
{
    // a few rate pairs cover what a user plays; designs pushed out stay alive while a converter still holds them
    static std::mutex lock;
    static std::vector<std::shared_ptr<const Design>> recent; // most recently asked for first
    constexpr size_t kept = 8;

    const std::lock_guard<std::mutex> guard (lock);
    for (auto it = recent.begin(); it != recent.end(); ++it)
        if ((*it)->source == s && (*it)->target == t)
        {
            auto found = *it;
            recent.erase (it);
            recent.insert (recent.begin(), found);
            return found;
        }

    // built under the lock, so that converters asking for the same pair at once share one design
    auto built = std::make_shared<Design>();
    auto& d = *built;
    const auto g = std::gcd (s, t);
    d.source = s;
    d.target = t;
    d.upFactor = t / g;
    d.downFactor = s / g;

    // the cut-off scale: 1 when converting up, below 1 when converting down
    const double m = std::min ((double) t / (double) s, 1.0);

    // 192 taps at the higher rate's scale keep the transition band equally narrow in both directions
    const double wanted = std::ceil (192.0 / m);
    const auto rounded = (std::int64_t) std::ceil (wanted / 8.0) * 8;
    // a bound far above any audio ratio keeps absurd rate pairs from asking for gigabytes
    d.taps = (int) std::clamp<std::int64_t> (rounded, 8, 1 << 16);

    if (d.upFactor <= 1024 && (std::int64_t) d.taps * d.upFactor <= 1048576)
    {
        d.exactPhases = true;
        d.phases = (int) d.upFactor;
    }
    else
    {
        d.exactPhases = false;
        d.phases = std::clamp ((int) std::ceil (m * 2048.0), 64, 2048);
    }

    // 95.7 % of the lower rate's Nyquist frequency, in cycles per source frame
    designFilter (d, m * 0.5 * 0.957);
    designCascade (d);

    recent.insert (recent.begin(), built);
    if (recent.size() > kept)
        recent.pop_back();
    return built;
}

void Resampler::prepare (double source, double target)
{
    const auto s = roundedRate (source);
    const auto t = roundedRate (target);

    if (! (s == designedSource && t == designedTarget && design != nullptr))
    {
        design = designFor (s, t);
        designedSource = s;
        designedTarget = t;
        upFactor = design->upFactor;
        downFactor = design->downFactor;
        taps = design->taps;
        halfTaps = taps / 2;
        phases = design->phases;
        exactPhases = design->exactPhases;
        allocateStages();
    }

    reset();
}

void Resampler::designFilter (Design& d, double cutoff)
{
    kaiserSinc (d.table, d.phases + (d.exactPhases ? 0 : 1), d.phases, d.taps, cutoff);
}

void Resampler::designCascade (Design& d)
{
    const auto s = d.source;
    const auto t = d.target;

    // the groups, steps and history of a stage whose rows are in place
    const auto finish = [] (StageDesign& stage) {
        stage.halfTaps = stage.taps / 2;
        stage.stepWhole = (int) (stage.down / stage.up);
        stage.stepRest = stage.down % stage.up;
        stage.historySize = stage.taps + 4096;

        // groups of outputs on one window: each later row starts as many frames later as its output's window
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
    };

    auto& stage = d.stage;
    if (2 * t > s)
    {
        // the table's design is cheap enough when converting up or down by less than half. With exact phases an
        // equiripple design of the same band runs in its place: its passband may ripple by 2e-4, so it is shorter.
        const double stop = 0.5 * (double) std::min (s, t);
        const double pass = std::min (0.907 * stop, std::max (20000.0, stop - 4000.0));
        if (d.exactPhases)
            stage.ownTable = equiripplePhases (d.phases, pass / (double) s, stop / (double) s, d.taps, stage.taps);
        if (! stage.ownTable.empty())
        {
            stage.coefficients = stage.ownTable.data();
            stage.phases = d.phases;
            stage.exact = true;
            stage.up = d.upFactor;
            stage.down = d.downFactor;
            finish (stage);
            return;
        }
        stage.coefficients = d.table.data();
        stage.taps = d.taps;
        stage.phases = d.phases;
        stage.exact = d.exactPhases;
        stage.up = d.upFactor;
        stage.down = d.downFactor;
        finish (stage);
        return;
    }

    // half-bands while the rate stays at least four times the target: their transition bands are wide (from the
    // target's Nyquist frequency up to what folds onto it), so they are short
    std::int64_t scale = 1; // the intermediate rate is s / scale
    while ((int) d.halfBands.size() < maxHalfBands && s >= 4 * t * scale)
    {
        const double rate = (double) s / (double) scale;
        const double width = (rate * 0.5 - (double) t) / rate;
        const int sideTaps = std::max (2, (int) std::ceil ((kaiserLength (width) * 1.1 + 1.0) / 4.0));

        // the odd taps of a Kaiser-windowed half-band sinc; the centre tap is 0.5 and the even ones are 0
        std::vector<double> gains ((size_t) sideTaps);
        const double half = 2.0 * sideTaps;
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
        auto& band = d.halfBands.emplace_back ((size_t) sideTaps, 0.0f);
        for (int i = 0; i < sideTaps; ++i)
            band[(size_t) i] = (float) (gains[(size_t) i] * 0.25 / sum);
        scale *= 2;
    }

    // the fractional stage to t: passband to 20 kHz (90.7 % of the new Nyquist frequency when that is lower, and
    // no more than 4 kHz below it when it is higher), stopband from the new Nyquist frequency, so nothing folds
    // back below it
    const double stop = 0.5 * (double) t;
    const double pass = std::min (0.907 * stop, std::max (20000.0, stop - 4000.0));

    // a 2:1 stage of its own in front when the rate left is well above twice the target: the fractional stage
    // then runs at half the rate with half the taps. The 2:1 stage keeps the passband and removes what would
    // fold below the fractional stage's stopband.
    if ((double) s / (double) scale > 2.1 * (double) t)
    {
        const double rate = (double) s / (double) scale;
        const double ownStop = 0.5 * rate - stop;
        auto& pre = d.decimator;
        pre.ownTable = equirippleRow (pass / rate, ownStop / rate, roundUpToEight (kaiserLength ((ownStop - pass) / rate)));
        if (pre.ownTable.empty())
            kaiserSinc (pre.ownTable, 1, 1, roundUpToEight (kaiserLength ((ownStop - pass) / rate)),
                        0.5 * (pass + ownStop) / rate);
        pre.taps = (int) pre.ownTable.size();
        pre.coefficients = pre.ownTable.data();
        pre.phases = 1;
        pre.exact = true;
        pre.up = 1;
        pre.down = 2;
        finish (pre);
        d.hasDecimator = true;
        scale *= 2;
    }

    const double rate = (double) s / (double) scale;
    const auto g = std::gcd (s, t * scale);
    stage.up = t * scale / g;
    stage.down = s / g;
    const int kaiserTaps = roundUpToEight (kaiserLength ((stop - pass) / rate));
    stage.taps = kaiserTaps;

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
    if (stage.up == 1)
        stage.ownTable = equirippleRow (pass / rate, stop / rate, kaiserTaps);
    if (stage.ownTable.empty())
        kaiserSinc (stage.ownTable, stage.phases + (stage.exact ? 0 : 1), stage.phases, stage.taps,
                    0.5 * (pass + stop) / rate);
    else
        stage.taps = (int) stage.ownTable.size();
    stage.coefficients = stage.ownTable.data();
    finish (stage);
}

void Resampler::allocateStages()
{
    const auto& d = *design;
    stage.design = &d.stage;
    decimator.design = d.hasDecimator ? &d.decimator : nullptr;
    halfBandCount = (int) d.halfBands.size();

    for (auto* s : { &stage, &decimator })
    {
        s->historySize = s->design != nullptr ? s->design->historySize : 0;
        for (auto& channel : s->history)
            channel.assign ((size_t) s->historySize, 0.0f);
    }

    // each feed brings at most historySize frames into the stage behind the half-bands; a half-band also holds its
    // window and up to a block of frames it has not turned into outputs yet
    const int behind = decimator.design != nullptr ? decimator.historySize : stage.historySize;
    int slack = 64;
    for (const auto& gains : d.halfBands)
        slack += 4 * (int) gains.size();
    for (int i = 0; i < halfBandCount; ++i)
    {
        auto& band = halfBands[i];
        band.gains = &d.halfBands[(size_t) i];
        band.capacity = (behind << (halfBandCount - i)) + 2 * slack;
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
    for (auto* s : { &stage, &decimator })
    {
        const int half = s->design != nullptr ? s->design->halfTaps : 0;
        s->filled = half < 2 ? 0 : half - 1;
        for (auto& channel : s->history)
            std::fill (channel.begin(), channel.begin() + std::min (s->filled, (int) channel.size()), 0.0f);
        s->readPos = 0;
        s->phase = 0;
        s->groupDone = 0;
    }

    // a half-band starts with its one-sided window of silence, so that output m is centred on input frame 2m
    for (int i = 0; i < halfBandCount; ++i)
    {
        auto& band = halfBands[i];
        const int sideTaps = (int) band.gains->size();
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

void Resampler::makeRoom (Stage& s, int count)
{
    if (s.filled + count > s.historySize)
    {
        const int drop = std::min (s.readPos, s.filled);
        if (drop > 0)
        {
            for (auto& channel : s.history)
                std::memmove (channel.data(), channel.data() + drop, (size_t) (s.filled - drop) * sizeof (float));
            s.readPos -= drop;
            s.filled -= drop;
        }
    }
}

void Resampler::runDecimator()
{
    makeRoom (stage, stage.historySize);
    const int room = stage.historySize - stage.filled;
    if (room > 0)
        stage.filled += runStage (decimator, stage.history[0].data() + stage.filled,
                                  stage.history[1].data() + stage.filled, room);
}

int Resampler::feed (const float* inLeft, const float* inRight, int count)
{
    // the stage right behind the half-bands (or the input)
    Stage& first = decimator.design != nullptr ? decimator : stage;
    float* const left = first.history[0].data();
    float* const right = first.history[1].data();

    if (decimator.design != nullptr)
        runDecimator();

    int n = 0;
    if (halfBandCount == 0)
    {
        makeRoom (first, count);
        n = std::min (first.historySize - first.filled, count);
        if (n > 0)
        {
            if (inLeft != nullptr)
            {
                std::copy (inLeft, inLeft + n, left + first.filled);
                std::copy (inRight, inRight + n, right + first.filled);
            }
            else
            {
                std::fill (left + first.filled, left + first.filled + n, 0.0f);
                std::fill (right + first.filled, right + first.filled + n, 0.0f);
            }
            first.filled += n;
        }
    }
    else
    {
        // what the half-bands may still hold back or let out on top of the frames fed now
        int slack = 64;
        for (int i = 0; i < halfBandCount; ++i)
            slack += 4 * (int) halfBands[i].gains->size();

        makeRoom (first, (count >> halfBandCount) + slack + 1);
        const std::int64_t room = first.historySize - first.filled - slack;
        n = room <= 0 ? 0 : (int) std::min<std::int64_t> (count, room << halfBandCount);

        const float* from[2] = { inLeft, inRight };
        int frames = n;
        for (int i = 0; i < halfBandCount && n > 0; ++i)
        {
            auto& band = halfBands[i];
            const int sideTaps = (int) band.gains->size();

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
                if (x == nullptr)
                {
                    const int end = band.count + frames;
                    std::fill (even + (h + 1) / 2, even + (end + 1) / 2, 0.0f);
                    std::fill (odd + h / 2, odd + end / 2, 0.0f);
                    continue;
                }
                if ((h & 1) != 0 && j < frames)
                {
                    odd[h >> 1] = x[j];
                    ++j;
                    ++h;
                }
                float* e = even + (h >> 1);
                float* o = odd + (h >> 1);
                const int pairs = (frames - j) / 2;
                for (int p = 0; p < pairs; ++p)
                {
                    e[p] = x[j + 2 * p];
                    o[p] = x[j + 2 * p + 1];
                }
                j += 2 * pairs;
                if (j < frames)
                    e[pairs] = x[j];
            }
            band.count += frames;

            // whole blocks of eight outputs, each needing the frames up to 2m + 4 x sideTaps - 1
            const int available = band.count >= 4 * sideTaps ? (band.count - 4 * sideTaps) / 2 + 1 - band.next : 0;
            const int blocks = std::max (available, 0) / 8;
            const bool last = i == halfBandCount - 1;
            float* outLeft = last ? left + first.filled : band.scratch[0].data();
            float* outRight = last ? right + first.filled : band.scratch[1].data();
            const float* even[2] = { band.even[0].data(), band.even[1].data() };
            const float* odd[2] = { band.odd[0].data(), band.odd[1].data() };
            kernels->halfBand (band.gains->data(), sideTaps, even, odd, band.next, blocks, outLeft, outRight);
            band.next += 8 * blocks;
            frames = 8 * blocks;
            if (last)
                first.filled += frames;
            from[0] = band.scratch[0].data();
            from[1] = band.scratch[1].data();
        }
    }

    if (decimator.design != nullptr)
        runDecimator();
    return n;
}

int Resampler::runStage (Stage& s, float* outLeft, float* outRight, int maxOut)
{
    const auto& d = *s.design;
    const float* const left = s.history[0].data();
    const float* const right = s.history[1].data();
    const float* const coefficients = d.coefficients;
    const auto stageTaps = d.taps;
    const auto dotOne = kernels->dotOne;
    const auto dotTwo = kernels->dotTwo;
    int produced = 0;

    if (d.groupSize > 0)
    {
        const int size = d.groupSize;
        const int width = d.groupWidth;
        const auto dotFour = kernels->dotFour;
        const auto dotPair = kernels->dotPair;
        while (produced < maxOut && s.filled >= s.readPos + width)
        {
            float sums[8];
            const float* rows = d.groupTable.data() + (size_t) s.phase * (size_t) size * (size_t) width;
            if (size == 4)
                dotFour (rows, left + s.readPos, right + s.readPos, width, sums);
            else
                dotPair (rows, rows + width, left + s.readPos, right + s.readPos, width, sums);

            while (s.groupDone < size && produced < maxOut)
            {
                outLeft[produced] = sums[2 * s.groupDone];
                outRight[produced] = sums[2 * s.groupDone + 1];
                ++produced;
                ++s.groupDone;
            }
            if (s.groupDone < size)
                break;

            s.groupDone = 0;
            for (int k = 0; k < size; ++k)
            {
                s.readPos += d.stepWhole;
                s.phase += d.stepRest;
                if (s.phase >= d.up)
                {
                    s.phase -= d.up;
                    ++s.readPos;
                }
            }
        }
    }
    else if (d.exact)
    {
        while (produced < maxOut && s.filled >= s.readPos + stageTaps)
        {
            dotOne (coefficients + (size_t) s.phase * (size_t) stageTaps, left + s.readPos, right + s.readPos,
                    stageTaps, outLeft[produced], outRight[produced]);
            ++produced;
            s.readPos += d.stepWhole;
            s.phase += d.stepRest;
            if (s.phase >= d.up)
            {
                s.phase -= d.up;
                ++s.readPos;
            }
        }
    }
    else
    {
        while (produced < maxOut && s.filled >= s.readPos + stageTaps)
        {
            const auto p = s.phase * (std::int64_t) d.phases;
            const auto i = p / d.up;
            const float f = (float) ((double) (p % d.up) / (double) d.up);
            const float* row = coefficients + (size_t) i * (size_t) stageTaps;
            float sums[4];
            dotTwo (row, row + stageTaps, left + s.readPos, right + s.readPos, stageTaps, sums);
            outLeft[produced] = sums[0] + (sums[2] - sums[0]) * f;
            outRight[produced] = sums[1] + (sums[3] - sums[1]) * f;
            ++produced;
            s.readPos += d.stepWhole;
            s.phase += d.stepRest;
            if (s.phase >= d.up)
            {
                s.phase -= d.up;
                ++s.readPos;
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

    if (design == nullptr)
        return 0;

    if (inRight == nullptr)
        inRight = inLeft;

    int produced = 0;
    for (;;)
    {
        produced += runStage (stage, outLeft + produced, outRight + produced, maxOut - produced);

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
    if (passThrough || design == nullptr)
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
