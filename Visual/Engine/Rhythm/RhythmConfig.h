#pragma once

namespace vek::visual::v1
{

/** Settings of a RhythmTracker; configure() copies them and clamps each to its usable range. */
struct RhythmConfig
{
    double minBpm = 60.0;
    double maxBpm = 200.0;
    double preferredBpm = 120.0; // centre of the tempo prior
    double tempoSpread = 1.0; // width of the prior in octaves
    double highRise = 0.75; // dB per bar of high-band rise for a full build-up sign
    double bassDip = 6.0; // dB of bass drop-out for a full build-up sign
    double dropBassJump = 6.0;
    double dropLevelJump = 4.0;
    int dropSpacingBars = 16;
    double silenceDb = -50.0;
    double silenceSeconds = 2.0;
    int barsPerPhrase = 8;
    int beatsPerBar = 4;
    double tolerance = 0.25; // seconds
};

} // namespace vek::visual::v1
