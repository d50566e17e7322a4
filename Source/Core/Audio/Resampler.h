#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tavelin::core
{

/** The polyphase windowed-sinc sample-rate converter of the decode path: two channels of float frames from the
    source's rate to the device's rate.

    The rational ratio of the two rates picks exact filter phases when it is small enough, otherwise 2048 phases
    with linear interpolation between neighbours. Equal rates pass frames through. The output is aligned with the
    input (no delay), and after pull it has produced exactly ceil(input x target / source) frames, so consecutive
    entries join on the right frame.

    The table describes the one-stage design. Pairs closer than 2:1 with exact phases run equiripple rows of the
    same band in its place (passband to 20 kHz, stopband from the lower Nyquist frequency), which are shorter; the
    others run the table. Conversions down by more than half run a cheaper cascade with the
    same timeline: half-band 2:1 stages while the rate stays at least four times the target, then an equiripple
    2:1 stage when the rate left is still well above twice the target, then a fractional stage of its own whose
    passband ends at 20 kHz (or 90.7 % of the new Nyquist frequency when that is lower) and whose stopband starts
    at the new Nyquist frequency (equiripple too when the ratio left is exactly 2).

    The filters of a rate pair are built once in a process-wide cache and shared by every converter of the pair;
    each converter keeps only its own history.

    One thread at a time. setup and prepare allocate (the history, and the filters when the pair is new); process
    and pull never do. */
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
    /** The one-stage table; converters of the same rate pair share it (and every other filter of the pair). */
    const std::vector<float>& getTable() const;

    /** The half-band 2:1 stages in front of the fractional stage (0 when the table's design runs alone). */
    int getHalfBandStages() const { return halfBandCount; }
    /** The taps per output of the fractional stage that actually runs (getTaps() when it is the table's). */
    int getRunningTaps() const;
    /** The taps of the 2:1 stage between the half-bands and the fractional stage (0 when there is none). */
    int getDecimatorTaps() const;

    //==============================================================================
    /** Input frames consumed since the last reset; the caller adds each process call's consumed count. */
    std::int64_t inputTotal = 0;

    /** Frames waiting to be converted (2 x 13,312) and the target of one pass (2 x 8,256); owned by the caller's
        loop, sized once here. */
    juce::AudioBuffer<float> input;
    juce::AudioBuffer<float> output;
    int buffered = 0;
    bool draining = false;

    /** The filters of one rate pair. Built once per pair in a process-wide cache and never changed afterwards, so
        converters of the same pair share them by pointer. */
    struct Design;

private:
    struct StageDesign;

    /** The running state of one polyphase stage; its coefficients live in the shared design. */
    struct Stage
    {
        const StageDesign* design = nullptr;
        std::vector<float> history[2];
        int historySize = 0;
        int filled = 0;
        int readPos = 0;
        std::int64_t phase = 0;
        // outputs of the current group given out already (see StageDesign)
        int groupDone = 0;
    };

    /** A 2:1 half-band decimator. Its history is kept split into even and odd frames, so that eight outputs in a
        row read contiguous lanes. */
    struct HalfBand
    {
        const std::vector<float>* gains = nullptr; // the odd taps of one side, nearest first; the centre tap is 0.5
        std::vector<float> even[2], odd[2];
        std::vector<float> scratch[2]; // outputs on their way to the next half-band
        int capacity = 0;              // frames the history can hold
        int count = 0;                 // frames held
        int next = 0;                  // the next output's index
    };

    static constexpr int maxHalfBands = 8;

    static std::shared_ptr<const Design> designFor (std::int64_t source, std::int64_t target);
    static void designFilter (Design& into, double cutoff);
    static void designCascade (Design& into);
    void allocateStages();
    void resetStages();
    // drops the frames before readPos when count more frames would not fit behind the filled ones
    static void makeRoom (Stage& stage, int count);
    // feeds up to count frames (null: silence) into the stage chain; answers the frames taken
    int feed (const float* inLeft, const float* inRight, int count);
    // moves what the 2:1 stage can give into the fractional stage's history
    void runDecimator();
    static int runStage (Stage& stage, float* outLeft, float* outRight, int maxOut);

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
    std::shared_ptr<const Design> design; // holds the table
    std::int64_t outputTotal = 0;

    Stage decimator; // design null when there is none
    Stage stage;
    HalfBand halfBands[maxHalfBands];
    int halfBandCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Resampler)
};

} // namespace tavelin::core
