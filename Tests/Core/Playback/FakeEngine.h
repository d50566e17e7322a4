#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tavelin::test
{

/** Stands in for the playback engine: plays a buffer into the requested region, then silence, and counts the
    calls it receives. */
class FakeEngine : public juce::AudioSource
{
public:
    explicit FakeEngine (const juce::AudioBuffer<float>& audioToPlay) : audio (audioToPlay) {}

    void prepareToPlay (int block, double rate) override
    {
        ++prepares;
        preparedBlock = block;
        preparedRate = rate;
    }

    void releaseResources() override { ++releases; }

    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        const int n = juce::jlimit (0, info.numSamples, audio.getNumSamples() - cursor);
        for (int c = 0; c < info.buffer->getNumChannels(); ++c)
        {
            info.buffer->clear (c, info.startSample, info.numSamples);
            if (c < audio.getNumChannels() && n > 0)
                info.buffer->copyFrom (c, info.startSample, audio, c, cursor, n);
        }
        cursor += n;
    }

    const juce::AudioBuffer<float>& audio;
    int cursor = 0;
    int prepares = 0, releases = 0, preparedBlock = 0;
    double preparedRate = 0.0;
};

} // namespace tavelin::test
