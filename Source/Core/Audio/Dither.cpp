/*
 * Rounds samples to a 16 or 24 bit grid after adding noise made from two draws of the caller's
 * generator.
 */
#include "Source/Core/Audio/Dither.h"

#include <algorithm>
#include <cmath>

namespace tavelin::core
{

namespace
{
// A state of 0 would stay 0, so seeds must be nonzero.
inline std::uint64_t nextDraw (std::uint64_t& s) noexcept
{
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return (s * 0x2545f4914f6cdd1dULL) >> 11; // 53 bits
}
} // namespace

void applyDither (float* samples, int numSamples, std::uint64_t& state, int bitDepth) noexcept
{
    if (bitDepth != 16 && bitDepth != 24)
        return;

    const double scale = bitDepth == 16 ? 32768.0 : 8388608.0;
    const double unit = 1.0 / 9007199254740992.0; // 2^-53

    for (int i = 0; i < numSamples; ++i)
    {
        const double u1 = (double) nextDraw (state) * unit;
        const double u2 = (double) nextDraw (state) * unit;
        // At 16 bits a sample of 1.0 scales to 32768 and is clamped to 32767.
        const double q = std::clamp (std::floor ((double) samples[i] * scale + (u1 - u2) + 0.5), -scale, scale - 1.0);
        samples[i] = (float) (q / scale);
    }
}

} // namespace tavelin::core
