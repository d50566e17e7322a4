#pragma once

#include "Source/Core/Audio/AlternativeDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tavelin::core
{

/** Reads Ogg Opus files ("Opus file", ".opus") through libopusfile: 48 kHz float samples with the stream's
    pre-skip already removed, so the reader starts at the first real sample. Reading only. Its readers may come
    from an alternative decoder that keeps those rules. */
class OpusAudioFormat final : public juce::AudioFormat, public AlternativeDecoder
{
public:
    OpusAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return { 48000 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};

} // namespace tavelin::core
