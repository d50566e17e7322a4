#include "Source/Core/Audio/Bw64WavAudioFormat.h"

#include <cstring>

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
        return juce::WavAudioFormat::createReaderFor (source, deleteStreamIfOpeningFails);

    auto* view = new Rf64View (source);
    auto* reader = juce::WavAudioFormat::createReaderFor (view, false);
    if (reader == nullptr)
    {
        // the view owns the stream; hand it back when the caller keeps it
        if (! deleteStreamIfOpeningFails)
            view->release();
        delete view;
    }
    return reader;
}

} // namespace tavelin::core
