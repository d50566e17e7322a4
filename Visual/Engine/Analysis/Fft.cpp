/*
 * Computes a complex FFT from tables made in advance: prepare fills them for one size, and
 * transform uses one to reorder the data and the other for its butterfly passes. transform only
 * reads the tables, so prepare must come first and must not run at the same time. Before prepare
 * the size is 0 and transform leaves the data alone.
 */
#include "Fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace vek::visual::v1
{

void Fft::prepare (int size)
{
    n = size;
    twiddles.resize ((size_t) (n / 2));
    bitReversed.resize ((size_t) n);

    // Twiddles in double, then rounded, so that large sizes keep their accuracy.
    for (int k = 0; k < n / 2; ++k)
    {
        const double angle = -2.0 * std::numbers::pi * k / n;
        twiddles[(size_t) k] = { (float) std::cos (angle), (float) std::sin (angle) };
    }

    int bits = 0;
    while ((1 << bits) < n)
        ++bits;

    for (int i = 0; i < n; ++i)
    {
        std::uint32_t reversed = 0;

        for (int b = 0; b < bits; ++b)
            if ((i >> b) & 1)
                reversed |= 1u << (bits - 1 - b);

        // With n = 8, index 1 (001) maps to 4 (100) and index 3 (011) to 6 (110).
        bitReversed[(size_t) i] = reversed;
    }
}

void Fft::transform (std::complex<float>* data, bool inverse) const noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto j = (int) bitReversed[(size_t) i];

        // Swaps each pair once; without the test the second visit would undo the first.
        if (j > i)
            std::swap (data[i], data[j]);
    }

    // Plain floats (std::complex<float> is layout-compatible with float[2]): written out this way the compiler
    // keeps the butterfly in registers instead of going through the stack.
    auto* values = reinterpret_cast<float*> (data);
    const auto* w = reinterpret_cast<const float*> (twiddles.data());
    const float sign = inverse ? -1.0f : 1.0f;

    for (int length = 2; length <= n; length <<= 1)
    {
        const int half = length / 2;
        // All passes share the table of the full size: with n = 8 and length 4 the stride is 2, so
        // k = 0 and 1 pick twiddles 0 and 2.
        const int stride = n / length;

        for (int start = 0; start < n; start += length)
        {
            float* a = values + 2 * start;
            float* b = a + 2 * half;

            for (int k = 0; k < half; ++k)
            {
                const float wr = w[2 * k * stride];
                const float wi = sign * w[2 * k * stride + 1];
                const float br = b[2 * k];
                const float bi = b[2 * k + 1];
                const float tr = wr * br - wi * bi;
                const float ti = wr * bi + wi * br;
                // Both inputs are read before the stores below, which overwrite them in place.
                const float ar = a[2 * k];
                const float ai = a[2 * k + 1];
                a[2 * k] = ar + tr;
                a[2 * k + 1] = ai + ti;
                b[2 * k] = ar - tr;
                b[2 * k + 1] = ai - ti;
            }
        }
    }
}

} // namespace vek::visual::v1
