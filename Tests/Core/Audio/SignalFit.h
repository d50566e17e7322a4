#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavelin::test
{

struct SineFit
{
    double amplitude = 0.0;
    double residualDb = 0.0; // the power left after removing the sine, relative to the sine's power
};

/** Least-squares fit of a sine of known frequency (with an offset) to a stretch of samples. */
inline SineFit fitSine (const float* samples, int count, double cyclesPerSample)
{
    // normal equations of y = a sin + b cos + c
    double s[3][3] {}, r[3] {};
    const double w = 2.0 * 3.14159265358979323846 * cyclesPerSample;
    for (int n = 0; n < count; ++n)
    {
        const double basis[3] = { std::sin (w * n), std::cos (w * n), 1.0 };
        for (int i = 0; i < 3; ++i)
        {
            r[i] += basis[i] * samples[n];
            for (int j = 0; j < 3; ++j)
                s[i][j] += basis[i] * basis[j];
        }
    }

    // Gaussian elimination on the 3 x 3 system
    for (int i = 0; i < 3; ++i)
        for (int k = i + 1; k < 3; ++k)
        {
            const double f = s[k][i] / s[i][i];
            for (int j = i; j < 3; ++j)
                s[k][j] -= f * s[i][j];
            r[k] -= f * r[i];
        }
    double x[3];
    for (int i = 2; i >= 0; --i)
    {
        double v = r[i];
        for (int j = i + 1; j < 3; ++j)
            v -= s[i][j] * x[j];
        x[i] = v / s[i][i];
    }

    double residual = 0.0;
    for (int n = 0; n < count; ++n)
    {
        const double fit = x[0] * std::sin (w * n) + x[1] * std::cos (w * n) + x[2];
        residual += (samples[n] - fit) * (samples[n] - fit);
    }
    residual /= count;
    const double sinePower = (x[0] * x[0] + x[1] * x[1]) / 2.0;
    return { std::sqrt (2.0 * sinePower), 10.0 * std::log10 (std::max (residual, 1e-300) / sinePower) };
}

/** The power of what is left after removing the best-fitting sine, relative to the sine's power, in dB. */
inline double residualAfterSineDb (const float* samples, int count, double cyclesPerSample)
{
    return fitSine (samples, count, cyclesPerSample).residualDb;
}

} // namespace tavelin::test
