#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace tavelin::core
{

/** The polyphase windowed-sinc sample-rate converter of the decode path: two channels of float frames from the
    source's rate to the device's rate.

    The rational ratio of the two rates picks exact filter phases when it is small enough, otherwise 2048 phases
    with linear interpolation between neighbours. Equal rates pass frames through. The output is aligned with the
    input (no delay), and after pull it has produced exactly ceil(input x target / source) frames, so consecutive
    entries join on the right frame.

    The table describes the one-stage design. Conversions down by more than half run a cheaper cascade with the
    same timeline: half-band 2:1 stages while the rate stays at least four times the target, then a fractional
    stage of its own whose passband ends at 20 kHz (or 90.7 % of the new Nyquist frequency when that is lower) and
    whose stopband starts at the new Nyquist frequency.

    One thread at a time. setup and prepare allocate (the filter table and history); process and pull never do. */
class Resampler
{
public:
    static constexpr int inputCapacity = 13312;
    static constexpr int outputCapacity = 8256;

    /** A 1:1 converter with an empty table and its input and output buffers allocated. */
    Resampler();

    /** Sets the rates (rounded to whole hertz, at least 1), designs the filter when they differ and resets; also
        clears the caller's buffered count and drain flag. */
    void setup (double source, double target);

    /** True when the rates, rounded the same way, are the ones set up. */
    bool matches (double source, double target) const;

    /** Designs the filter for the rate pair unless it is already designed for it, then resets. */
    void prepare (double source, double target);

    /** Empties the filter history and the counters; the input buffer is left alone. */
    void reset();

    /** Converts up to inCount frames (null input feeds silence) into at most maxOut output frames. consumed is
        set to the input frames taken into the history; the caller adds it to inputTotal. Answers the frames
        produced. */
    int process (const float* inLeft, const float* inRight, int inCount, float* outLeft, float* outRight, int maxOut,
                 int& consumed);

    /** Produces the rest of the output that the consumed input calls for, feeding silence. */
    int pull (float* outLeft, float* outRight, int maxOut);

    /** The zeroth-order modified Bessel function of the first kind. */
    static double besselI0 (double x);

    /** The kernels of the sums: portable eight-lane code, or AVX2 with FMA, or AVX-512, picked at start-up as the
        processor allows. */
    enum class KernelSet
    {
        portable,
        avx2,
        avx512
    };

    static KernelSet getKernelSet();

    /** Switches every converter to the wanted kernels, or the best below them that the processor has; answers
        the set now in use. Lets tests run each set on any machine; not for use while a converter is running. */
    static KernelSet useKernelSet (KernelSet wanted);

    //==============================================================================
    std::int64_t getSourceRate() const { return sourceRate; }
    std::int64_t getTargetRate() const { return targetRate; }
    double getRatio() const { return ratio; }
    bool isPassThrough() const { return passThrough; }
    std::int64_t getUpFactor() const { return upFactor; }
    std::int64_t getDownFactor() const { return downFactor; }
    int getTaps() const { return taps; }
    int getPhases() const { return phases; }
    bool hasExactPhases() const { return exactPhases; }
    std::int64_t getOutputTotal() const { return outputTotal; }
    const std::vector<float>& getTable() const { return table; }

    /** The half-band 2:1 stages in front of the fractional stage (0 when the table's design runs alone). */
    int getHalfBandStages() const { return halfBandCount; }
    /** The taps per output of the fractional stage that actually runs (getTaps() when it is the table's). */
    int getRunningTaps() const { return stage.taps; }

    //==============================================================================
    /** Input frames consumed since the last reset; the caller adds each process call's consumed count. */
    std::int64_t inputTotal = 0;

    /** Frames waiting to be converted (2 x 13,312) and the target of one pass (2 x 8,256); owned by the caller's
        loop, sized once here. */
    juce::AudioBuffer<float> input;
    juce::AudioBuffer<float> output;
    int buffered = 0;
    bool draining = false;

private:
    /** The polyphase stage that the output comes from: the table's design, or one of its own behind half-bands. */
    struct Polyphase
    {
        const float* coefficients = nullptr;
        std::vector<float> ownTable;
        int taps = 0;
        int halfTaps = 0;
        int phases = 0;
        bool exact = true;
        std::int64_t up = 1;
        std::int64_t down = 1;
        int stepWhole = 0;
        std::int64_t stepRest = 0;
        std::vector<float> history[2];
        int historySize = 0;
        int filled = 0;
        int readPos = 0;
        std::int64_t phase = 0;

        // Exact phases run groupSize (4 or 2) outputs at a time on one window of groupWidth frames (each later
        // output's row is shifted by its offset), so they share the loads of the history. readPos and phase belong
        // to the first output of the group; groupDone counts its outputs given out already.
        std::vector<float> groupTable;
        int groupSize = 0;
        int groupWidth = 0;
        int groupDone = 0;
    };

    /** A 2:1 half-band decimator. Its history is kept split into even and odd frames, so that eight outputs in a
        row read contiguous lanes. */
    struct HalfBand
    {
        std::vector<float> gains; // the odd taps of one side, nearest first; the centre tap is 0.5
        std::vector<float> even[2], odd[2];
        std::vector<float> scratch[2]; // outputs on their way to the next half-band
        int capacity = 0;              // frames the history can hold
        int count = 0;                 // frames held
        int next = 0;                  // the next output's index
    };

    static constexpr int maxHalfBands = 8;

    void designFilter (double cutoff);
    void designCascade();
    void resetStages();
    // drops the frames before readPos when count more frames would not fit behind the filled ones
    void makeRoom (int count);
    // feeds up to count frames (null: silence) into the stage chain; answers the frames taken
    int feed (const float* inLeft, const float* inRight, int count);
    int runStage (float* outLeft, float* outRight, int maxOut);

    std::int64_t sourceRate = 1;
    std::int64_t targetRate = 1;
    double ratio = 1.0;
    bool passThrough = true;

    std::int64_t designedSource = 0;
    std::int64_t designedTarget = 0;
    std::int64_t upFactor = 1;
    std::int64_t downFactor = 1;
    int taps = 0;
    int phases = 0;
    bool exactPhases = true;
    int halfTaps = 0;
    std::vector<float> table;
    std::int64_t outputTotal = 0;

    Polyphase stage;
    HalfBand halfBands[maxHalfBands];
    int halfBandCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Resampler)
};

} // namespace tavelin::core
