#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tavelin::platform
{

/** Reads AAC and ALAC in MP4/M4A, raw ADTS AAC and WMA in ASF through FFmpeg, from any juce::InputStream,
    as 32-bit float with exact lengths and sample-exact seeks. Read only. The reader carries the "codec" and
    "bitrate" (kbps) metadata values. */
class MediaFoundationAudioFormat final : public juce::AudioFormat
{
public:
    MediaFoundationAudioFormat();
    ~MediaFoundationAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
};

/** True when the stream's first bytes announce ASF, ADTS (optionally behind ID3) or an MP4 with a moov box. */
bool looksLikeMediaFoundationFile (juce::InputStream& stream);

/** Appends the format to `formats`; callers register the basic formats first so this one is tried last. It also
    gives the Ogg Vorbis and Opus formats already registered FFmpeg's decoders (see useFfmpegOggDecoders), and
    installs the AAC radio decoder into the radio's decoder choice. */
void addMediaFoundationFormat (juce::AudioFormatManager& formats);

/** A reader for a mono or stereo Ogg Vorbis ("Ogg-Vorbis file") or Ogg Opus ("Opus file") stream through
    libavcodec's decoders: float samples, the Opus pre-skip removed, the length from the last page's granule
    position, sample-exact seeks. On success the reader owns the stream; otherwise null, and the stream stays
    the caller's. Streams of more channels, of several logical streams (chained files too) or whose decoded
    length disagrees with the granule positions are declined. */
juce::AudioFormatReader* createOggReader (juce::InputStream& stream);

/** Lets the registered "Ogg-Vorbis file" and "Opus file" formats (Core's, which accept an alternative decoder)
    open their streams through createOggReader first. Call before the formats are used. */
void useFfmpegOggDecoders (juce::AudioFormatManager& formats);

} // namespace tavelin::platform
