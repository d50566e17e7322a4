#pragma once

#include <array>
#include <cstdint>

namespace tavelin::core
{

/** The fourfold oversampling filter of the true-peak meter: 4 phases of 12 taps of a Kaiser-windowed sinc. */
using TruePeakTable = std::array<std::array<float, 12>, 4>;

/** The process-wide table, built once on first use (thread-safe). */
const TruePeakTable& truePeakTable();

/** Estimates inter-sample peaks of one channel by fourfold oversampling; keeps the last twelve samples between
    calls. Audio thread; allocates nothing. */
class TruePeakMeter
{
public:
    /** The highest absolute interpolated value over the stretch (0 for an empty one). */
    float process (const float* samples, int numSamples) noexcept;

    /** Forgets the history and the maximum. */
    void reset() noexcept;

    /** The highest value process has returned since the last reset. */
    float getMaximum() const { return maximum; }

private:
    std::array<float, 12> history {};
    std::int32_t writeIndex = 0;
    float maximum = 0.0f;
};

} // namespace tavelin::core
