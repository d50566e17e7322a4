/*
 * Passes the audio calls to the wrapped source and, while exact is set, lifts the rendered block
 * in place afterwards. The entry-by-entry lift of setExactBits is left to the engine, reached
 * through tracks, which stays null with the plain source constructor.
 */
#include "Source/Core/Playback/ExactOutput.h"

#include "Source/Core/Playback/PlaybackEngine.h"

#include <cmath>

namespace tavelin::core
{

ExactOutput::ExactOutput (juce::AudioSource& source) : engine (source) {}

ExactOutput::ExactOutput (PlaybackEngine& source) : engine (source), tracks (&source) {}

void ExactOutput::setExactBits (int bits) noexcept
{
    if (tracks != nullptr)
        tracks->setExactBitsLimit (bits);
}

bool ExactOutput::isExact() const noexcept
{
    return exact.load() || (tracks != nullptr && tracks->liftsNow());
}

void ExactOutput::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    engine.prepareToPlay (samplesPerBlockExpected, sampleRate);
}

void ExactOutput::releaseResources()
{
    engine.releaseResources();
}

float ExactOutput::lift (float sample) noexcept
{
    // 0.5 becomes 0.5 + 2^-24, which is 128 more in the 32-bit word.
    return sample > 0.0f ? std::nextafter (sample, 2.0f) : sample;
}

void ExactOutput::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    engine.getNextAudioBlock (info);

    // A cleared buffer holds only zeros, which lift leaves alone, and asking for a write pointer
    // would drop its cleared flag.
    if (! exact.load() || info.buffer == nullptr || info.numSamples <= 0 || info.buffer->hasBeenCleared())
        return;

    for (int channel = 0; channel < info.buffer->getNumChannels(); ++channel)
    {
        auto* samples = info.buffer->getWritePointer (channel, info.startSample);
        for (int i = 0; i < info.numSamples; ++i)
            samples[i] = lift (samples[i]);
    }
}

} // namespace tavelin::core
