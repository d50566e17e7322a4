#include "Source/Core/Audio/Bw64WavAudioFormat.h"

#include "Source/Core/Audio/ChunkWalk.h"
#include "Source/Core/Audio/ReadWindow.h"

#include <cstring>
#include <vector>

namespace tavelin::core
{

namespace
{
/** Passes an owned stream through, showing "RF64" in its first four bytes. */
class Rf64View final : public juce::InputStream
{
public:
    explicit Rf64View (juce::InputStream* s) : inner (s) {}

    juce::InputStream* release() { return inner.release(); }
    juce::int64 getTotalLength() override { return inner->getTotalLength(); }
    bool isExhausted() override { return inner->isExhausted(); }
    juce::int64 getPosition() override { return inner->getPosition(); }
    bool setPosition (juce::int64 p) override { return inner->setPosition (p); }

    int read (void* destination, int maxBytes) override
    {
        const auto start = inner->getPosition();
        const int got = inner->read (destination, maxBytes);
        static const char word[] = "RF64";
        for (int i = 0; i < 4; ++i)
            if (i - start >= 0 && i - start < got)
                static_cast<char*> (destination)[i - start] = word[i];
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> inner;
};

/** Where the sample frames of a plain PCM or 32-bit float WAV file start, and how they are laid out. */
struct PcmLayout
{
    int64_t dataStart = -1;
    int bytesPerSample = 0; // 1 (unsigned), 2, 3 or 4
    bool isFloat = false;
    int blockAlign = 0;
};

/** Finds the "fmt " and "data" chunks as the framework's reader does (odd sizes padded by one byte). A layout
    with dataStart -1 is one the fast path leaves to the framework: compressed or 64-bit float samples, padded
    frames, or a format chunk that disagrees with the framework's reader. */
PcmLayout findPcmLayout (juce::InputStream& in, const juce::AudioFormatReader& framework)
{
    PcmLayout layout;
    const int64_t total = in.getTotalLength();
    uint8_t head[12];
    if (! in.setPosition (0) || in.read (head, 12) != 12 || std::memcmp (head + 8, "WAVE", 4) != 0
        || (std::memcmp (head, "RIFF", 4) != 0 && std::memcmp (head, "RF64", 4) != 0
            && std::memcmp (head, "BW64", 4) != 0))
        return layout;
    bool formatOk = false;
    auto readAt = [&] (int64_t at, void* to, int64_t n) {
        return in.setPosition (at) && in.read (to, (int) n) == (int) n;
    };
    walkChunks (readAt, total, false, 1000, [&] (const uint8_t* chunk, int64_t& size, int64_t start) {
        if (std::memcmp (chunk, "fmt ", 4) == 0)
        {
            uint8_t f[40] {};
            const int n = (int) std::min<int64_t> (size, 40);
            if (size < 16 || ! readAt (start, f, n))
                return false;
            int tag = (int) readLittleEndian16 (f);
            if (tag == 0xFFFE && n >= 26)
                tag = (int) readLittleEndian16 (f + 24); // the sub-format's first two bytes
            const int channels = (int) readLittleEndian16 (f + 2);
            layout.blockAlign = (int) readLittleEndian16 (f + 12);
            const int bits = (int) readLittleEndian16 (f + 14);
            layout.bytesPerSample = bits / 8;
            layout.isFloat = tag == 3;
            formatOk = (tag == 1 || (tag == 3 && bits == 32)) && bits % 8 == 0 && bits >= 8 && bits <= 32
                && channels == (int) framework.numChannels && (unsigned) bits == framework.bitsPerSample
                && layout.isFloat == framework.usesFloatingPointData && layout.blockAlign == channels * bits / 8;
            return formatOk;
        }
        if (std::memcmp (chunk, "data", 4) == 0)
        {
            layout.dataStart = start;
            return false;
        }
        return true;
    });
    if (! formatOk)
        layout.dataStart = -1;
    return layout;
}

/** Reads plain PCM and 32-bit float WAV samples straight to float in one step, in large reads. The framework's
    reader parsed the file (its properties, metadata and channel layout are taken over) and keeps owning the
    stream; it takes 16-bit samples to 32-bit integers first and the caller's buffer to float after. */
class PcmWavReader final : public juce::AudioFormatReader
{
public:
    PcmWavReader (std::unique_ptr<juce::AudioFormatReader> reader, const PcmLayout& l)
        : juce::AudioFormatReader (nullptr, reader->getFormatName()), framework (std::move (reader)), layout (l)
    {
        sampleRate = framework->sampleRate;
        bitsPerSample = framework->bitsPerSample;
        lengthInSamples = framework->lengthInSamples;
        numChannels = framework->numChannels;
        usesFloatingPointData = true;
        metadataValues = framework->metadataValues;
        bytes.resize ((size_t) (std::max (1, chunkBytes / layout.blockAlign) * layout.blockAlign));
    }

    juce::AudioChannelSet getChannelLayout() override { return framework->getChannelLayout(); }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int count) override
    {
        if (! clipRead (dest, numDest, offset, start, count))
            return true;
        auto& in = *framework->input;
        const int frameBytes = layout.blockAlign;
        const int64_t end = std::min<int64_t> (start + count, lengthInSamples);
        int64_t at = start;
        while (at < end)
        {
            const int want = (int) std::min<int64_t> (end - at, (int64_t) (bytes.size() / (size_t) frameBytes));
            if (! in.setPosition (layout.dataStart + at * frameBytes))
                break;
            const int got = std::max (0, in.read (bytes.data(), want * frameBytes)) / frameBytes;
            convert (dest, numDest, offset + (int) (at - start), got);
            at += got;
            if (got < want)
                break; // a file shorter than its header: the rest reads as silence
        }
        clearRead (dest, numDest, offset + (int) (at - start), (int) (start + count - at));
        return true;
    }

    /** The framework's reader, for what it decodes itself. */
    juce::AudioFormatReader& frameworkReader() { return *framework; }
    juce::AudioFormatReader* releaseFramework() { return framework.release(); }

private:
    static constexpr int chunkBytes = 1 << 16;

    void convert (int* const* dest, int numDest, int offset, int frames) const
    {
        const int step = layout.blockAlign;
        for (int c = 0; c < numDest && c < (int) numChannels; ++c)
        {
            if (dest[c] == nullptr)
                continue;
            auto* out = reinterpret_cast<float*> (dest[c]) + offset;
            const uint8_t* in = bytes.data() + (size_t) c * (size_t) layout.bytesPerSample;
            switch (layout.bytesPerSample)
            {
                case 1:
                    for (int i = 0; i < frames; ++i)
                        out[i] = (float) ((int) in[(size_t) i * (size_t) step] - 128) * (1.0f / 128.0f);
                    break;
                case 2:
                    for (int i = 0; i < frames; ++i)
                    {
                        int16_t v;
                        std::memcpy (&v, in + (size_t) i * (size_t) step, 2);
                        out[i] = (float) v * (1.0f / 32768.0f);
                    }
                    break;
                case 3:
                    for (int i = 0; i < frames; ++i)
                    {
                        const uint8_t* b = in + (size_t) i * (size_t) step;
                        const auto v = (int32_t) ((uint32_t) b[0] << 8 | (uint32_t) b[1] << 16 | (uint32_t) b[2] << 24);
                        out[i] = (float) (v >> 8) * (1.0f / 8388608.0f);
                    }
                    break;
                default:
                    for (int i = 0; i < frames; ++i)
                    {
                        if (layout.isFloat)
                            std::memcpy (out + i, in + (size_t) i * (size_t) step, 4);
                        else
                        {
                            int32_t v;
                            std::memcpy (&v, in + (size_t) i * (size_t) step, 4);
                            out[i] = (float) v * (1.0f / 2147483648.0f);
                        }
                    }
                    break;
            }
        }
    }

    std::unique_ptr<juce::AudioFormatReader> framework;
    PcmLayout layout;
    std::vector<uint8_t> bytes;
};

/** The fast reader over `reader`'s file when its samples are plain and land where the framework's reader
    finds them (a stretch at the start and in the middle decode alike); otherwise `reader` itself. */
juce::AudioFormatReader* withFastPcm (juce::AudioFormatReader* reader)
{
    if (reader == nullptr || reader->input == nullptr || reader->lengthInSamples < 1 || reader->numChannels < 1
        || reader->numChannels > 64)
        return reader;
    const auto layout = findPcmLayout (*reader->input, *reader);
    if (layout.dataStart < 0)
        return reader;
    auto fast = std::make_unique<PcmWavReader> (std::unique_ptr<juce::AudioFormatReader> (reader), layout);
    const int channels = (int) fast->numChannels;
    const int frames = (int) std::min<juce::int64> (256, fast->lengthInSamples);
    juce::AudioBuffer<float> a (channels, frames), b (channels, frames);
    for (const juce::int64 at : { (juce::int64) 0, (fast->lengthInSamples - frames) / 2 })
    {
        fast->frameworkReader().read (&a, 0, frames, at, true, true);
        fast->read (&b, 0, frames, at, true, true);
        for (int c = 0; c < channels; ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) frames) != 0)
                return fast->releaseFramework();
    }
    return fast.release();
}
} // namespace

juce::AudioFormatReader* Bw64WavAudioFormat::createReaderFor (juce::InputStream* source,
                                                              bool deleteStreamIfOpeningFails)
{
    if (source == nullptr)
        return nullptr;
    const auto start = source->getPosition();
    char word[4] {};
    const bool bw64 = source->read (word, 4) == 4 && std::memcmp (word, "BW64", 4) == 0;
    source->setPosition (start);
    if (! bw64)
        return withFastPcm (juce::WavAudioFormat::createReaderFor (source, deleteStreamIfOpeningFails));

    auto* view = new Rf64View (source);
    auto* reader = juce::WavAudioFormat::createReaderFor (view, false);
    if (reader == nullptr)
    {
        // the view owns the stream; hand it back when the caller keeps it
        if (! deleteStreamIfOpeningFails)
            view->release();
        delete view;
    }
    return withFastPcm (reader);
}

} // namespace tavelin::core
