#pragma once

#include "Source/Core/Export/ExportSource.h"

#include <atomic>
#include <vector>

namespace tavelin
{

/** What the offline search for the strongest stretch of a track collects. */
struct MomentAnalysis
{
    struct Moment
    {
        double seconds = 0.0;
        float score = 0.0f;
    };
    std::vector<Moment> moments; // the rhythm tracker's drops, in the order they came
    std::vector<double> phraseStarts;
    std::vector<float> loudness; // dB per bin
    double binSeconds = 0.5;
};

/** Runs the engine's analyser and rhythm tracker over at most the first 30 minutes of a freshly opened source.
    False on a read failure, an unusable source or when the stop flag was seen (read before every step). */
bool analyseForBestMoment (core::ExportSource& source, MomentAnalysis& analysis, const std::atomic<bool>& stop);

/** The chosen start in seconds: the strongest scored moment, else the loudest phrase window; 0 when none. */
double findBestMoment (const MomentAnalysis& analysis, double trackSeconds);

} // namespace tavelin
