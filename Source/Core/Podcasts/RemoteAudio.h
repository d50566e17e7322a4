#pragma once

#include "Source/Core/Audio/OpenedReader.h"
#include "Source/Core/Podcasts/RangeSource.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace tavelin::core
{

/** The last remote file opened, kept after its reader is gone: the engine opens the file again for every seek,
    and the kept source answers that from what it read (the file's head above all) and moves its window with one
    ranged request, instead of asking for the file from its start again. Any thread. */
class RemoteFiles
{
public:
    /** The kept source when it is the same link and has not failed, else a new one, which is then kept. */
    std::shared_ptr<RangeSource> open (const juce::String& url, const std::atomic<bool>& cancel, juce::String& error,
                                       RangeSource::Opener opener, RangeSource::Clock clock = {});

private:
    std::mutex lock;
    std::shared_ptr<RangeSource> last;
};

/** Opens an audio file on the web as a reader over a RangeView: the formats of `formats` are tried in the
    manager's order (an MP3 format only when the first bytes look like MPEG audio), and the first reader with at
    least one sample, one channel and 1000 Hz is kept; it owns the view, which keeps the download running. An
    empty reader with `error` set on failure ("This is not an audio file the player can play", or the opener's
    text). With `files`, the source comes from there. Blocks; runs on the caller's thread (the engine's decode
    thread). */
OpenedReader openRemoteAudio (juce::AudioFormatManager& formats, const juce::String& url,
                              const std::atomic<bool>& cancel, juce::String& error, RangeSource::Opener opener,
                              RangeSource::Clock clock = {}, RemoteFiles* files = nullptr);

/** True when the first bytes of a file look like MPEG audio: at least 3 bytes that begin with "ID3", or a frame
    sync (0xFF, then a byte with its top three bits set). */
bool looksLikeMp3Start (const uint8_t* bytes, int count);

} // namespace tavelin::core
