#pragma once

#include <cstdint>

namespace tavelin::core
{

/** The generator seeds of the output stage's dither, left and right. Never reseeded, so the noise repeats
    identically after every construction of a stage. */
constexpr std::uint64_t ditherSeedLeft = 11;
constexpr std::uint64_t ditherSeedRight = 23;

/** Quantises one channel stretch in place to 16 or 24 bits with triangular noise of +-1 least significant bit
    from a xorshift64* generator whose state the caller keeps per channel. Other bit depths leave the samples
    alone. Audio thread; allocates nothing. */
void applyDither (float* samples, int numSamples, std::uint64_t& state, int bitDepth) noexcept;

} // namespace tavelin::core
