#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace tavelin::core
{

class PlaybackEngine;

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
    /** The same for the playback engine itself, which can then decide the lift entry by entry (setExactBits). */
    explicit ExactOutput (PlaybackEngine& engine);

    /** Lifts every block, whatever plays. */
    void setExact (bool shouldBeExact) noexcept { exact.exchange (shouldBeExact); }
    /** The device takes integers of `bits` significant bits and nothing between file and device changes a sample
        (0: not so): the engine then lifts every entry that reaches it unchanged with at most that many bits, from
        the entry's first frame, at the first start and at every join. Needs the engine constructor. */
    void setExactBits (int bits) noexcept;
    /** True while the output is lifted: by setExact, or for the entry rendered now by setExactBits. */
    bool isExact() const noexcept;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** The lift applied to one sample: the next float towards 2.0 for a sample above 0, else the sample. */
    static float lift (float sample) noexcept;

private:
    juce::AudioSource& engine;
    PlaybackEngine* tracks = nullptr;
    std::atomic<bool> exact { false };
};

} // namespace tavelin::core
