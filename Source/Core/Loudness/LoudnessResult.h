#pragma once

#include <optional>
#include <vector>

namespace tavelin::core
{

/** One EBU R128 measurement of a file. The default is the empty (invalid) result. */
struct LoudnessResult
{
    double integratedLufs = -70.0;
    double truePeakDbtp = -70.0;
    double rangeLu = 0.0;
    double seconds = 0.0;
    bool valid = false;
};

/** The album value of several results: energy mean of the valid ones, weighted by length. */
LoudnessResult combineLoudness (const std::vector<LoudnessResult>& results);

/** The gain in dB that brings a track (or, in mode 2, its album) to the target without its true peak passing
    the ceiling; 0 in mode 0 or without a valid result. Clamped to -24..+12 dB. */
float normalisationGain (int mode, const LoudnessResult& track, const std::optional<LoudnessResult>& album,
                         double targetLufs, double ceilingDbtp);

} // namespace tavelin::core
