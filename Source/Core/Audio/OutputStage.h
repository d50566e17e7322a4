#pragma once

#include "Crossfeed.h"
#include "TruePeakMeter.h"
#include "Fx/BiquadEq.h"
#include "Source/Core/Eq/EqPreset.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace tavelin::core
{

/** The processing chain between decoding and the audio device: balance and the ten-band equalizer, crossfeed,
    the normalisation gain with the preamp, the volume and the sleep fade, a true-peak measurement and optional
    dither.

    Every setter may be called on the message thread while the audio thread runs process: each setting is one
    atomic field written by exchange, read once per block and ramped. prepare is never called concurrently with
    process; process takes no lock and allocates nothing. The public atomic fields are read and written by the
    owner and the equalizer panel directly. */
class OutputStage
{
public:
    /** One graphic or parametric band; every field is atomic. */
    struct EqBand
    {
        std::atomic<int> type { 1 }; ///< 0 low shelf, 1 peak, 2 high shelf
        std::atomic<float> frequency { 1000.0f };
        std::atomic<float> q { 1.0f };
        std::atomic<float> gainLeft { 0.0f }; ///< dB
        std::atomic<float> gainRight { 0.0f };
        std::atomic<bool> enabled { true };
    };

    OutputStage();

    /** Sets the rate (48 kHz when not above 0) and the largest block; ends with reset. */
    void prepare (double sampleRate, int blockSize);

    /** Processes a stretch of the buffer in place (audio thread). */
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

    /** Clears the equalizer, the meters' history and the crossfeed filters. */
    void reset() noexcept;

    void setVolume (float volume, bool muted);
    void setPreamp (float dB);
    void setEqEnabled (bool enabled);
    void setBandGain (int channel, int band, float dB);
    void setBandGainBoth (int band, float dB);
    void applyPreset (const EqPreset& preset);
    /** Takes effect at the next block's first sample, without a ramp. */
    void setNormalisationGain (float dB);
    /** Follows the 0.05 s gain ramp. */
    void setNormalisationGainRamped (float dB);
    void setFade (float factor);
    void setDitherBits (int bits);

    /** The preamp (never above 0 dB) that keeps the bands' summed response below 0 dB on both channels. */
    float autoPreamp() const;

    /** What the stage does to a channel at a frequency, in dB: 0 while the equalizer is off, else preamp, balance
        and the enabled bands. */
    double responseAt (double frequency, int channel) const;

    /** True when the settings leave every sample as it is. */
    bool isBitTransparent() const;

    //==============================================================================
    Crossfeed crossfeed; ///< its `mode` is written by the owner
    std::array<EqBand, eqBandCount> bands;
    std::atomic<float> preampDb { 0.0f };
    std::atomic<float> volume { 0.8f };
    std::atomic<float> normalisationGainDb { 0.0f };
    std::atomic<float> balance { 0.0f };
    std::atomic<float> fade { 1.0f };
    std::atomic<bool> eqEnabled { false };
    std::atomic<bool> muted { false };
    std::atomic<bool> bandsDirty { true };
    std::atomic<bool> parametric { false };
    std::atomic<bool> gainJump { false };
    std::atomic<std::int32_t> changeCounter { 0 };
    std::atomic<std::int32_t> ditherBits { 0 };
    std::atomic<float> truePeak { 0.0f }; ///< highest linear true peak since construction
    std::atomic<float> truePeakDb { -120.0f }; ///< the same in dB; never falls

private:
    void pushBandParameters() noexcept;
    double bandResponse (int band, int channel, double frequency, double rate) const;
    static float normalisationValue (float dB);

    std::array<vek::fx::BiquadEq, 4> eq; // 2 x channel + group; group 0 bands 0..4, group 1 bands 5..9
    std::array<TruePeakMeter, 2> meters;
    std::array<std::uint64_t, 2> ditherState;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> gainSmoother;
    float lastGain = 1.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> eqMix;
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, 2> balanceRamp;
    juce::AudioBuffer<float> dryBuffer;
    std::atomic<double> sampleRate { 48000.0 };
    int numChannels = 2;
    int maxBlock = 32;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputStage)
};

} // namespace tavelin::core
