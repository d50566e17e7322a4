#pragma once

#include "Fx/EffectBase.h"

namespace vek::fx
{

/** An equaliser of up to eight state-variable filter sections (topology-preserving form) whose filter type can
    change while sound plays: each section crossfades between up to three filter slots over 10 ms.

    Parameters: five rows per band ("eq.bandN.type", "eq.bandN.freqHz", "eq.bandN.gainDb", "eq.bandN.q",
    "eq.bandN.enabled") for bands 1 to 8, then "eq.outputGainDb", "eq.mix" and "eq.mixLaw". Set the section
    count before prepare. Audio thread only once prepared; design may be called from any thread. */
class BiquadEq final : public detail::EffectBase
{
public:
    enum Type
    {
        lowShelf = 0,
        peak = 1,
        highShelf = 2,
        lowCut = 3,
        highCut = 4,
        notch = 5
    };

    static constexpr int maxSections = 8;
    static constexpr int rowsPerBand = 5;
    static constexpr int outputGainRow = 40;

    /** One filter's design: the prewarped cut-off g, the damping k and the output mix m0 x + m1 v1 + m2 v2. */
    struct Coefficients
    {
        double g = 0.0, k = 1.0, m0 = 1.0, m1 = 0.0, m2 = 0.0;

        bool operator== (const Coefficients&) const = default;
    };

    BiquadEq();

    /** How many sections run (1..8, clamped at prepare); 4 until set. */
    void setNumSections (int count) { numSections = count; }
    int getNumSections() const { return numSections; }
    int getActiveSections() const { return activeSections; }

    double tailSeconds() const override { return 0.05; }

    /** The coefficient design of one filter; pure. Shelves clamp Q to 0.3..2, and the frequency is clamped to
        1 Hz .. 0.45 x sampleRate. An unknown type is flat. */
    static Coefficients design (int type, double frequency, double gainDb, double q, double sampleRate);

    /** The parameter table (43 rows). */
    static const ParameterInfo* parameterTable();
    static constexpr int numTableRows = 43;

protected:
    bool onPrepare() override;
    void clearState() override;
    void updateCoefficients (bool immediate) override;
    void render (float* const* channels, int numChannels, int startSample, int numSamples) override;
    std::int64_t extraMemoryBytes() const override { return 0; }

private:
    struct SvfState
    {
        double a1 = 0.0, a2 = 0.0, a3 = 0.0, k = 0.0, m0 = 1.0, m1 = 0.0, m2 = 0.0, ic1eq = 0.0, ic2eq = 0.0;
    };

    struct DesignedFrom
    {
        int type = -1;
        float frequency = 0.0f, gain = 0.0f, q = 0.0f;
    };

    struct Section
    {
        int slotType[3] { 1, 1, 1 };
        float slotWeight[3] { 1.0f, 0.0f, 0.0f };
        float startWeight[3] { 1.0f, 0.0f, 0.0f };
        float crossfadeProgress = 1.0f;
        float crossfadeStep = 1.0f / 480.0f;
        int activeSlot = 0;
        SvfState states[6]; // slot-major: slot 0 left, slot 0 right, slot 1 left, ...
        Coefficients previous[3];
        Coefficients coefficients[3];
        float enableGain = 1.0f, enableTarget = 1.0f, enableStep = 1.0f / 480.0f;
        bool interpolate = false;
        DesignedFrom designedFrom[3];
    };

    void chooseSlot (Section& section, int type);
    void renderSteady (const int* sections, int count, double* const* samples, int numChannels, int numSamples);
    void renderGeneral (Section& section, double* const* samples, int numChannels, int numSamples);

    int numSections = 4;
    int activeSections = 4;
    Section sections[maxSections];
    float outputGain = 1.0f, outputGainTarget = 1.0f, outputGainStep = 0.0f;
};

} // namespace vek::fx
