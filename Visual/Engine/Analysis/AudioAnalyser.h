#pragma once

#include "AnalysisFrame.h"
#include "AnalysisRecord.h"
#include "Fft.h"
#include "RecordRing.h"
#include "TripleSlot.h"

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace vek::visual::v1
{

class FeatureHub;

/** Turns a stream of stereo samples into analysis frames and rhythm records, one per hop.

    Each hop (a quarter of the analysis window unless prepare() is told otherwise) it computes levels, stereo
    image, eight bands, 32 display bins, spectral flux and onsets, kick/snare/hat hits and, outside light mode,
    pitch, chroma, K-weighted loudness and the waveform. Results leave only through the sinks: a frame slot,
    a record ring and/or a feature hub.

    Thread contract: prepare() and push() on the one thread that feeds the analyser. prepare() allocates;
    push() allocates nothing and takes no locks. Nothing is reported as a failure: absent input is ignored.
*/
class AudioAnalyser
{
public:
    AudioAnalyser();

    AudioAnalyser (const AudioAnalyser&) = delete;
    AudioAnalyser& operator= (const AudioAnalyser&) = delete;

    /** Builds every table for a rate and clears all running state except the onset count.
        A rate not above 0 counts as 48000. fftSize 0 or less picks 2048 up to 48 kHz, 4096 up to 96 kHz,
        else 8192; a positive size is rounded up to a power of two (64 to 65536). hop 0 or less is fftSize / 4.
    */
    void prepare (double sampleRate, int fftSize = 0, int hop = 0);

    /** Feeds samples; a null right, or right equal to left, is mono. Ignored before prepare(),
        for a null left or a count of 0 or less. Runs one analysis step per completed hop.
    */
    void push (const float* left, const float* right, int count) noexcept;

    /** Light mode skips pitch, chroma, loudness and waveform (those fields keep their last values).
        Takes effect at the next prepare().
    */
    void setLightMode (bool shouldBeLight) noexcept { lightRequested = shouldBeLight; }

    /** Direct sinks; either may be null. */
    void setFrameSlot (TripleSlot<AnalysisFrame>* slot) noexcept { frameSlot = slot; }
    void setRecordRing (RecordRing* ring) noexcept { recordRing = ring; }

    /** A hub sink. With liveRole false each frame goes to pushFrame and each record to pushPlayedRecord;
        with liveRole true only the record goes, to pushLiveRecord.
    */
    void setHub (FeatureHub* newHub, bool isLive) noexcept
    {
        hub = newHub;
        liveRole = isLive;
    }

    /** The owner sets the block's timeline position before each push; it advances by one per sample. */
    void setPosition (std::uint64_t newPosition) noexcept { position = newPosition; }
    std::uint64_t getPosition() const noexcept { return position; }

    double getSampleRate() const noexcept { return sampleRate; }
    int getFftSize() const noexcept { return fftSize; }
    int getHop() const noexcept { return hop; }
    /** The frame of the last completed hop (an offline render copies it with each picture). */
    const AnalysisFrame& currentFrame() const noexcept { return frame; }
    bool isPrepared() const noexcept { return prepared; }
    bool isLight() const noexcept { return light; }

private:
    struct DisplayBin
    {
        float lower = 0.0f; // in fractional FFT bins
        float upper = 0.0f;
        int index = -1; // >= 0: narrower than one FFT bin, read from a single point
        float fraction = 0.0f;
    };

    struct BinRange
    {
        int lo = 1;
        int hi = 1;
    };

    struct DrumDetector
    {
        std::array<float, 3> history { -120.0f, -120.0f, -120.0f };
        float mean = 0.0f;
        float dev = 0.0f;
        int sinceHit = 1000;
        int gap = 1;
        float offset = 0.0f;
        float envelope = -120.0f;
        float fall = 0.0f;
    };

    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    struct BiquadState
    {
        double z1 = 0.0, z2 = 0.0;
    };

    void buildTables();
    void clearRunningState();
    void analyseHop() noexcept;
    void computeSpectrum() noexcept;
    void computeBands (std::array<float, 8>& rises, double& totalPower, double& centroidSum) noexcept;
    void computeDisplayBins() noexcept;
    void computeOnsets (float flux) noexcept;
    void computeDrums (double totalPower) noexcept;
    void computePitch() noexcept;
    float nsdfDirect (int tau) const noexcept;
    float autocorrelation (int tau) const noexcept;
    void computeChroma (double meanMidSquare) noexcept;
    void computeLoudness() noexcept;
    void computeWaveform() noexcept;
    void deliver() noexcept;

    float bandPowerDb (const BinRange& range) const noexcept;
    static float riseFrom (std::array<float, 3>& history, float level) noexcept;
    static bool fires (DrumDetector& d, float value, float bonus, float& strength) noexcept;
    double kWeight (double x, BiquadState* states) const noexcept;

    // Settings and sinks
    double sampleRate = 48000.0;
    int fftSize = 2048;
    int hop = 512;
    bool prepared = false;
    bool lightRequested = false;
    bool light = false;
    TripleSlot<AnalysisFrame>* frameSlot = nullptr;
    RecordRing* recordRing = nullptr;
    FeatureHub* hub = nullptr;
    bool liveRole = false;
    std::uint64_t position = 0;

    // Tables
    Fft fft;
    std::vector<float> window;
    double windowSum = 0.0;
    std::vector<std::complex<float>> halfTwiddles; // e^(-i pi j / N), j = 0..N
    std::vector<std::int8_t> bandOf; // per FFT bin, -1 outside 40 Hz .. 16 kHz
    std::vector<float> logPos;
    std::array<DisplayBin, 32> displayBins {};
    int minOnsetGap = 1;
    BinRange kickRange, bodyRange, crackRange, airRange;
    Biquad shelf, highPass;
    int momentaryLength = 1;
    int shortTermLength = 1;

    // Running state
    std::vector<float> ringLeft, ringRight;
    int writeIndex = 0;
    int hopCounter = 0;
    double sumLL = 0.0, sumRR = 0.0, sumLR = 0.0, sumMM = 0.0, sumSS = 0.0;
    float maxMid = 0.0f;
    double energyLeft = 0.0, energyRight = 0.0;
    std::array<BiquadState, 2> leftFilter {}, rightFilter {};
    std::vector<float> hopLeft, hopRight;
    std::vector<double> hopEnergies;
    int energyIndex = 0;
    double momentarySum = 0.0, shortTermSum = 0.0;
    std::array<float, 8> previousBands {};
    float fluxMean = 0.0f, fluxDev = 0.0f;
    int sinceOnset = 1000;
    DrumDetector kick, snare, hat;
    std::array<float, 3> bodyHistory { -120.0f, -120.0f, -120.0f };
    bool hasPreviousSpectrum = false;

    // Work buffers, sized in prepare
    std::vector<float> mono;
    std::vector<std::complex<float>> spectrum;
    std::vector<std::complex<float>> previousSpectrum;
    std::vector<float> power; // N/2 + 2 entries; P[0] and P[N/2 + 1] are 0
    std::vector<double> cumulative; // N/2 + 3 entries
    std::vector<std::complex<float>> pitchWork;
    std::vector<float> autoPower; // N + 1 entries

    AnalysisFrame frame;
    AnalysisRecord record;
};

} // namespace vek::visual::v1
