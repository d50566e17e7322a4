#pragma once

#include <juce_dsp/juce_dsp.h>

#include <ebur128.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace tavelin
{

/** The measurements behind the meters view: spectrum, VU needle and reference, peak hold and loudness.

    Levels are dB relative to full scale (a full-scale sine reads 0). Plain objects of the meters view, used on the
    message thread only; every buffer is made once, so the per-block work allocates nothing. */

/** 48 bands of 1/16 decade from 20 Hz to 20 kHz over a 4096-point FFT of the newest samples. */
class SpectrumAnalyser
{
public:
    static constexpr int order = 12;
    static constexpr int size = 1 << order;
    static constexpr int bandCount = 48;
    static constexpr float floorDb = -100.0f;

    SpectrumAnalyser();

    /** A rate not above 0 counts as 48000; then reset. */
    void setSampleRate (double rate);

    /** Silent history, levels and peaks at the floor. */
    void reset() noexcept;

    /** Adds one mono sample to the history. */
    void push (float sample) noexcept
    {
        history[(size_t) writeIndex] = sample;
        writeIndex = (writeIndex + 1) & (size - 1);
    }

    /** Once per displayed frame, with the seconds since the last call: bands rise at once and fall 30 dB/s; peaks
        hold 0.8 s, then fall 15 dB/s. */
    void compute (double elapsedSeconds) noexcept;

    double sampleRate() const noexcept { return rate; }

    /** Lower edge, centre and upper edge of a band in Hz. */
    static double bandEdge (double index) noexcept;

    std::array<float, bandCount> levels;
    std::array<float, bandCount> peaks;
    std::array<double, bandCount> holdTimes;

private:
    juce::dsp::FFT fft { order };
    std::vector<float> window;
    double windowSum = 0.0;
    std::vector<float> history;
    int writeIndex = 0; // the oldest sample
    std::vector<float> work;
    double rate = 48000.0;
};

/** Two smoothing stages of one VU needle. */
struct VuNeedleState
{
    double coefficient = 0.0;
    double stage1 = 0.0;
    double stage2 = 0.0;
};

/** Sets the coefficient for the rate (48000 when not above 0) and rests the needle. */
void prepareVuNeedle (VuNeedleState& state, double sampleRate) noexcept;

/** Moves the needle through the samples. */
void vuNeedle (VuNeedleState& state, const float* samples, int count) noexcept;

/** The peak marker of one channel: holds 1.5 s, then falls 20 dB/s. */
struct PeakHold
{
    float level = -100.0f;
    double held = 0.0;

    void reset() noexcept { *this = {}; }
    void update (float peak, double seconds) noexcept;
};

/** Where 0 VU sits: -18 dBFS in the studio, else the recent short-term loudness of the music. */
struct VuReference
{
    bool studio = false;
    double meanPower = 0.0;
    double seconds = 0.0;
};

void updateVuReference (VuReference& reference, double shortTermLufs, double seconds) noexcept;

/** The 0 VU level in dBFS. */
double vuReference (const VuReference& reference) noexcept;

/** The needle's reading in VU, -60 at the bottom. */
double vuLevel (const VuNeedleState& needle, const VuReference& reference) noexcept;

/** Live momentary and short-term loudness and the true-peak maximum over libebur128. */
class LoudnessMeter
{
public:
    static constexpr int chunkFrames = 4096;

    LoudnessMeter() = default;
    ~LoudnessMeter();

    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    /** A rate not above 0 counts as 48000, channels are clamped to 1..2; the same channels at a rate within 0.5 Hz only reset. False when the library
        could not make its state (the meter then measures nothing). */
    bool open (double sampleRate, int channels);
    void reset();
    void close();

    /** right may be null (it then repeats left). */
    void feed (const float* left, const float* right, int count) noexcept;

    bool isOpen() const noexcept { return state != nullptr; }
    double momentary() const noexcept { return momentaryLufs; }
    double shortTerm() const noexcept { return shortTermLufs; }
    float truePeakMax() const noexcept { return truePeakDb; }

private:
    void clearReadings() noexcept;

    ebur128_state* state = nullptr;
    std::vector<float> buffer;
    double rate = 48000.0;
    int channelCount = 0;
    double momentaryLufs = -std::numeric_limits<double>::infinity();
    double shortTermLufs = -std::numeric_limits<double>::infinity();
    float truePeakDb = -100.0f;
};

} // namespace tavelin
