#pragma once

#include "EqFilter.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace tavelin::core
{

struct AppSettings;

/** One equalizer setting: ten graphic band gains per channel or a list of parametric filters, with balance,
    preamp and a few flags. A plain value used on the message thread; reading never fails: whatever cannot be
    used falls back to its default. */
struct EqPreset
{
    static constexpr int maxNameLength = 64;
    static constexpr int maxSourceLength = 128;
    static constexpr int maxFilters = 10;
    static constexpr float maxBandGainDb = 12.0f;
    static constexpr float minPreampDb = -24.0f, maxPreampDb = 12.0f;

    juce::String name { "Flat" };
    std::array<float, eqBandCount> left {}; ///< dB, -12..12
    std::array<float, eqBandCount> right {}; ///< dB; equal to left while linked
    bool linked = true;
    float balance = 0.0f; ///< -1 left only .. +1 right only
    float preamp = 0.0f; ///< dB, -24..12
    bool autoPreamp = true;
    bool parametric = false; ///< only ever true with filters
    std::vector<EqFilter> filters; ///< at most maxFilters
    juce::String source; ///< the file a headphone correction came from

    /** The preset object of "EqPresets.json" and of the settings' eqExtras. */
    juce::var toVar() const;

    /** Reads a preset object; anything but an object gives the defaults. */
    static EqPreset fromVar (const juce::var& object);

    /** The current setting as the settings record holds it: eqExtras with the four flat keys over it. */
    static EqPreset fromSettings (const AppSettings& settings);
    void toSettings (AppSettings& settings) const;

    /** True when the filters replace the graphic gains. */
    bool usesFilters() const { return parametric && ! filters.empty(); }

    /** The dB response of one channel (0 left, 1 right) at a frequency; neither preamp nor balance counts. */
    double responseAt (int channel, double frequency, double sampleRate) const;

    /** The largest response over the sweep from 20 Hz to 20 kHz, never below 0 dB. */
    double peakResponse (double sampleRate) const;
};

/** The frequency sweep of every headroom check: 20 Hz, then x 1.005 while below 20 kHz. */
template <typename Visit> void forEachSweepFrequency (Visit&& visit)
{
    for (double f = 20.0; f < 20000.0; f *= 1.005)
        visit (f);
}

} // namespace tavelin::core
