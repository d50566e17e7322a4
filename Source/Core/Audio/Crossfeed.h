#pragma once

#include <atomic>

namespace tavelin::core
{

/** The filters of one crossfeed strength: a one-pole low-pass of the crossed signal, a first-order shelf of the
    direct signal, and the gain that keeps the K-weighted loudness of a centred signal. */
struct CrossfeedCoefficients
{
    double a0Low = 0.0, b1Low = 0.0;
    double a0High = 1.0, a1High = 0.0, b1High = 0.0;
    double gain = 1.0;
};

/** Designs one crossfeed strength from its cut-off and feed level (dB) at a sample rate. Pure. */
CrossfeedCoefficients designCrossfeed (double cutoffHz, double feedDb, double sampleRate);

/** The headphone crossfeed of the output stage: off or three strengths (1: 650 Hz, 9.5 dB; 2: 700 Hz, 6 dB;
    3: 700 Hz, 4.5 dB). A change of strength fades the old one out over 20 ms and the new one in over 20 ms, so it
    never clicks.

    `mode` may be written from any thread (atomic exchange); prepare and process belong to the audio thread, and
    process allocates nothing. */
class Crossfeed
{
public:
    static constexpr int numModes = 4;

    /** Designs the three strengths for the rate (48 kHz when it is not above 0), clears the filters and takes
        the requested mode at once, fully faded in (or out for mode 0). */
    void prepare (double rate);

    /** Works in place on both channels; reads `mode` once. */
    void process (float* left, float* right, int numSamples) noexcept;

    int getActiveMode() const { return activeMode; }
    float getFade() const { return fade; }
    const CrossfeedCoefficients& getCoefficients (int index) const { return coefficients[index]; }

    /** The requested mode: 0 off, 1 to 3 the strengths. */
    std::atomic<int> mode { 0 };

private:
    void clearFilters() noexcept;

    CrossfeedCoefficients coefficients[numModes];
    double sampleRate = 48000.0;
    float fadeStep = 1.0f / 960.0f;
    int activeMode = 0;
    float fade = 0.0f;
    double lowLeft = 0.0, lowRight = 0.0, highLeft = 0.0, highRight = 0.0, previousLeft = 0.0, previousRight = 0.0;
};

} // namespace tavelin::core
