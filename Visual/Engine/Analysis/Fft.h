#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace vek::visual::v1
{

/** An in-place iterative radix-2 complex FFT with precomputed tables.

    prepare() allocates; transform() does not, so it may run on an audio thread.
    The inverse conjugates the twiddles and does not scale.
*/
class Fft
{
public:
    /** Builds the tables for a size that is a power of two (at least 2). */
    void prepare (int size);

    int size() const noexcept { return n; }

    /** Transforms size() values in place. */
    void transform (std::complex<float>* data, bool inverse) const noexcept;

private:
    int n = 0;
    std::vector<std::complex<float>> twiddles; // e^(-2 pi i k / n), k < n / 2
    std::vector<std::uint32_t> bitReversed;
};

} // namespace vek::visual::v1
