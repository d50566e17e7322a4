/*
 * Compares the transform with a plainly summed Fourier series on random complex input, for the
 * smallest size up to 1024, and then runs the inverse on the result.
 */
#include "Visual/Engine/Analysis/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace vek::visual::v1;

TEST (Fft, MatchesDirectTransformAndInverseRoundTrips)
{
    for (const int n : { 2, 8, 64, 1024 })
    {
        SCOPED_TRACE (n);
        // Seeding with n makes each size repeat the same input on every run.
        std::mt19937 random ((unsigned) n);
        std::uniform_real_distribution<float> value (-1.0f, 1.0f);
        std::vector<std::complex<float>> input ((size_t) n);
        for (auto& x : input)
            x = { value (random), value (random) };

        Fft fft;
        fft.prepare (n);
        auto data = input;
        fft.transform (data.data(), false);

        double worst = 0.0;
        for (int k = 0; k < n; ++k)
        {
            // Summed in double precision, so the reference adds hardly any rounding of its own.
            std::complex<double> sum;
            for (int t = 0; t < n; ++t)
                sum += std::complex<double> (input[(size_t) t]) * std::polar (1.0, -2.0 * std::numbers::pi * k * t / n);
            worst = std::max (worst, std::abs (sum - std::complex<double> (data[(size_t) k])));
        }
        // The allowed error grows with the number of terms: 0.0002 for n = 2, about 0.1 for n =
        // 1024.
        EXPECT_LT (worst, 1e-4 * n);

        // the inverse is unscaled: it returns n times the input
        fft.transform (data.data(), true);
        for (int t = 0; t < n; ++t)
            ASSERT_LT (std::abs (data[(size_t) t] / (float) n - input[(size_t) t]), 1e-5f);
    }
}
