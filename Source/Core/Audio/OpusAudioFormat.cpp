/*
 * Decodes Ogg Opus through libopusfile, which pulls its bytes from a JUCE input stream by way of
 * three callbacks. createReaderFor first offers the source to the alternative decoder, then opens
 * it with the library and hands the source and the library handle to an OpusReader. The reader
 * remembers which sample the decoder stands at, so consecutive reads go on without a seek.
 */
#include "Source/Core/Audio/OpusAudioFormat.h"

#include <opusfile.h>

#include <vector>

namespace tavelin::core
{

namespace
{
int readCallback (void* stream, unsigned char* ptr, int nbytes)
{
    // The library takes 0 as the end of the data and a negative value as a read error, so a failed
    // read here just ends the stream.
    return juce::jmax (0, static_cast<juce::InputStream*> (stream)->read (ptr, nbytes));
}

int seekCallback (void* stream, opus_int64 offset, int whence)
{
    auto* s = static_cast<juce::InputStream*> (stream);
    opus_int64 target = offset;
    if (whence == SEEK_CUR)
        target += s->getPosition();
    else if (whence == SEEK_END)
        target += s->getTotalLength();
    if (target < 0 || target > s->getTotalLength())
        return -1;
    return s->setPosition (target) ? 0 : -1;
}

opus_int64 tellCallback (void* stream)
{
    return static_cast<juce::InputStream*> (stream)->getPosition();
}

class OpusReader final : public juce::AudioFormatReader
{
public:
    OpusReader (juce::InputStream* in, OggOpusFile* f) : juce::AudioFormatReader (in, "Opus file"), file (f)
    {
        sampleRate = 48000.0;
        numChannels = (unsigned int) juce::jmax (0, op_channel_count (file, -1));
        const auto total = op_pcm_total (file, -1);
        // A negative total is an error code, as for a source that cannot seek, and gives a length
        // of 0.
        lengthInSamples = total > 0 ? total : 0;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    // Runs before the base class deletes the input stream, which the handle still refers to.
    ~OpusReader() override { op_free (file); }

    bool readSamples (int* const* dest, int numDest, int startOffset, juce::int64 startSample, int numSamples) override
    {
        while (numSamples > 0)
        {
            if (startSample != position)
            {
                if (op_pcm_seek (file, startSample) != 0)
                    break;
                position = startSample;
            }
            const int channels = (int) numChannels;
            // 5760 frames are 120 ms at 48 kHz, the longest Opus packet. The size passed on counts
            // the values of all channels, while the result counts frames.
            scratch.resize ((size_t) (juce::jmin (numSamples, 5760) * channels));
            const int got = op_read_float (file, scratch.data(), (int) scratch.size(), nullptr);
            if (got <= 0)
                break; // errors and the end read as silence below
            const int n = juce::jmin (got, numSamples);
            for (int c = 0; c < numDest; ++c)
                if (dest[c] != nullptr)
                {
                    auto* out = reinterpret_cast<float*> (dest[c]) + startOffset;
                    // Destination channels beyond the source's repeat its last one, so mono fills
                    // both sides of a stereo buffer.
                    const int src = juce::jmin (c, channels - 1);
                    for (int i = 0; i < n; ++i)
                        out[i] = scratch[(size_t) (i * channels + src)];
                }
            position += got;
            startSample += n;
            startOffset += n;
            numSamples -= n;
        }
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr && numSamples > 0)
                juce::zeromem (reinterpret_cast<float*> (dest[c]) + startOffset, sizeof (float) * (size_t) numSamples);
        return true;
    }

private:
    OggOpusFile* file;
    juce::int64 position = 0;
    std::vector<float> scratch;
};
} // namespace

OpusAudioFormat::OpusAudioFormat() : juce::AudioFormat ("Opus file", ".opus") {}

juce::AudioFormatReader* OpusAudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    if (source == nullptr)
        return nullptr;
    if (auto* reader = readerFromAlternative (source))
        return reader;
    // With no close callback the library leaves the source alone, so the failure path can still
    // decide whether to delete it.
    const OpusFileCallbacks callbacks { readCallback, seekCallback, tellCallback, nullptr };
    int error = 0;
    auto* file = op_open_callbacks (source, &callbacks, nullptr, 0, &error);
    if (file == nullptr || op_channel_count (file, -1) < 1)
    {
        if (file != nullptr)
            op_free (file);
        if (deleteStreamIfOpeningFails)
            delete source;
        return nullptr;
    }
    return new OpusReader (source, file);
}

} // namespace tavelin::core
