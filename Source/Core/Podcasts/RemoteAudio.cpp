#include "RemoteAudio.h"

#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Podcasts/RangeView.h"

namespace tavelin::core
{

bool looksLikeMp3Start (const uint8_t* b, int n)
{
    if (b == nullptr || n < 3)
        return false;
    return (b[0] == 'I' && b[1] == 'D' && b[2] == '3') || (b[0] == 0xFF && (b[1] & 0xE0) == 0xE0);
}

std::shared_ptr<RangeSource> RemoteFiles::open (const juce::String& url, const std::atomic<bool>& cancel,
                                                juce::String& error, RangeSource::Opener opener,
                                                RangeSource::Clock clock)
{
    std::shared_ptr<RangeSource> old;
    {
        const std::lock_guard<std::mutex> hold (lock);
        if (last != nullptr && last->getUrl() == url && ! last->hasFailed())
            return last;
        old = std::move (last);
    }
    // the old download stops before the new one starts, outside the lock
    old.reset();
    auto source = RangeSource::open (url, cancel, error, std::move (opener), std::move (clock));
    const std::lock_guard<std::mutex> hold (lock);
    last = source;
    return source;
}

OpenedReader openRemoteAudio (juce::AudioFormatManager& formats, const juce::String& url,
                              const std::atomic<bool>& cancel, juce::String& error, RangeSource::Opener opener,
                              RangeSource::Clock clock, RemoteFiles* files)
{
    OpenedReader result;
    auto source = files != nullptr ? files->open (url, cancel, error, std::move (opener), std::move (clock))
                                   : RangeSource::open (url, cancel, error, std::move (opener), std::move (clock));
    if (source == nullptr)
        return result;

    uint8_t head[16] {};
    const int got = juce::jmax (0, source->read (0, head, (int) sizeof (head)));
    const bool mp3 = looksLikeMp3Start (head, got);

    for (int i = 0; i < formats.getNumKnownFormats() && result.reader == nullptr && ! cancel.load(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (format == nullptr || (codecKind (format->getFormatName()) == codecMp3 && ! mp3))
            continue;
        // the reader owns its view; a failed attempt deletes it
        tryFormat (result, *format, new RangeView (source));
    }
    if (result.reader == nullptr)
        error = "This is not an audio file the player can play";
    return result;
}

} // namespace tavelin::core
