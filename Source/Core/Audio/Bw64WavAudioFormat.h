#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tavelin::core
{

/** The framework's WAV format ("WAV file") that also reads BW64 files: their layout is RF64's under another
    first word, so the reader is given a view in which "BW64" reads "RF64". */
class Bw64WavAudioFormat final : public juce::WavAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
};

} // namespace tavelin::core
