#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace tavelin::core
{

/** The audio source the player plays: it wraps the playback engine and, for bit-exact output, lifts every
    positive sample one float step towards 2.0.

    The framework's float-to-integer conversion on the way to an integer device scales by 2^31 - 1, not 2^31, so
    a positive sample read from an N-bit file lands just below its integer and one LSB too low on every width
    from 16 to 24 bits. One step up puts it back on the file's integer; zero and negative samples already land
    there. The owner sets `exact` only when the device takes integers and nothing between file and device
    changes a sample. */
class ExactOutput : public juce::AudioSource
{
public:
    /** engine: the playback engine, not owned; it must outlive this source. */
    explicit ExactOutput (juce::AudioSource& engine);

    void setExact (bool shouldBeExact) noexcept { exact.exchange (shouldBeExact); }
    bool isExact() const noexcept { return exact.load(); }

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** The lift applied to one sample: the next float towards 2.0 for a sample above 0, else the sample. */
    static float lift (float sample) noexcept;

private:
    juce::AudioSource& engine;
    std::atomic<bool> exact { false };
};

} // namespace tavelin::core
