#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace tavelin::core
{

/** The audio source the player plays: it wraps the playback engine and, for bit-exact output, lifts every
    positive sample one float step towards 2.0.

    On the way to an integer device the framework rounds sample x (2^31 - 1) to 32 bits and shifts that right to
    the device width. A sample read from a file is the integer times 2^-(bits - 1), so the product falls short of
    the left-justified integer by the sample itself: above half scale it rounds one low, and the shift leaves a
    positive sample one LSB short. One float step up adds at most 128 to the 32-bit word, which the shift to 24 bits
    or fewer drops; zero and negative samples already come out right. The owner sets `exact` only when the device
    takes integers of at most 24 significant bits and nothing between file and device changes a sample. */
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
