#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tavelin::core
{

/** Reads MPEG audio (Layer III, and Layers I and II) as "MP3 file" (".mp3") through FFmpeg's floating-point
    decoders. The frames are indexed from their heads when the reader opens, so the length is exact and a seek
    lands on the same samples a straight decode gives. A stream marked as a RemoteStream is indexed as reads and
    seeks need it instead, so that opening does not download the whole file: its length is the count a
    Xing/Info/VBRI frame states, else an estimate from the size and the first frames, and a seek far past the
    frames walked so far lands where their average size puts it. The Xing/Info frame is not audio and is left out; the
    decoder's own delay stays in the output (the gapless probe's LAME rules trim it). Reading only. */
class Mp3AudioFormat final : public juce::AudioFormat
{
public:
    Mp3AudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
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

/** True for a reader of Mp3AudioFormat that indexed every frame at open: its length is their count. */
bool countsEveryFrame (const juce::AudioFormatReader& reader);

} // namespace tavelin::core
