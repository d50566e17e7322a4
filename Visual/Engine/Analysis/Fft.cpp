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

        bitReversed[(size_t) i] = reversed;
    }
}

void Fft::transform (std::complex<float>* data, bool inverse) const noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto j = (int) bitReversed[(size_t) i];

        if (j > i)
            std::swap (data[i], data[j]);
    }

    for (int length = 2; length <= n; length <<= 1)
    {
        const int half = length / 2;
        const int stride = n / length;

        for (int start = 0; start < n; start += length)
        {
            for (int k = 0; k < half; ++k)
            {
                const auto w = twiddles[(size_t) (k * stride)];
                const float wr = w.real();
                const float wi = inverse ? -w.imag() : w.imag();

                auto& a = data[start + k];
                auto& b = data[start + k + half];
                // Written out: std::complex's operator* takes a slow path for infinities.
                const std::complex<float> t { wr * b.real() - wi * b.imag(), wr * b.imag() + wi * b.real() };
                b = a - t;
                a += t;
            }
        }
    }
}

} // namespace vek::visual::v1
