#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace tavelin::core
{

/** A format whose readers may come from a faster decoder that a lower layer supplies. That decoder gets the
    stream first; when it declines, the format's own reader opens the stream from where it stood. The decoder is
    set once, before the format is first used, and only read afterwards, so threads may share the format. */
class AlternativeDecoder
{
public:
    /** Answers a reader that owns the stream, or null and leaves the stream to the caller. */
    using Maker = std::function<juce::AudioFormatReader* (juce::InputStream& stream)>;

    virtual ~AlternativeDecoder() = default;

    void useDecoder (Maker m) { maker = std::move (m); }

protected:
    juce::AudioFormatReader* readerFromAlternative (juce::InputStream* source) const
    {
        if (! maker || source == nullptr)
            return nullptr;
        const auto start = source->getPosition();
        if (auto* reader = maker (*source))
            return reader;
        source->setPosition (start);
        return nullptr;
    }

private:
    Maker maker;
};

/** The framework's Ogg Vorbis format ("Ogg-Vorbis file"), whose readers may come from an alternative decoder. */
class VorbisAudioFormat final : public juce::OggVorbisAudioFormat, public AlternativeDecoder
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override
    {
        if (auto* reader = readerFromAlternative (source))
            return reader;
        return juce::OggVorbisAudioFormat::createReaderFor (source, deleteStreamIfOpeningFails);
    }
};

} // namespace tavelin::core
