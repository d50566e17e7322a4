#pragma once

#include "Source/Platform/MediaCommand.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace tavelin::platform
{

/** What the system's media overlay shows for a track: three texts and the cover as JPEG bytes (empty when there
    is no picture). A plain value. */
struct EncodedCover
{
    juce::String title;
    juce::String artist;
    juce::String album;
    juce::MemoryBlock jpeg;

    bool operator== (const EncodedCover& other) const
    {
        return title == other.title && artist == other.artist && album == other.album && jpeg == other.jpeg;
    }
    bool operator!= (const EncodedCover& other) const { return ! operator== (other); }
};

/** The system's media controls of one window: the track and state it shows, and the commands and seek requests
    that come back from it. The platform layer delivers the callbacks on the message thread; every other call is
    made there too. */
class MediaControls
{
public:
    virtual ~MediaControls() = default;

    virtual void setTrack (const EncodedCover& track) = 0;

    /** state: 0 stopped, 1 paused, 2 playing. */
    virtual void setPlaybackState (int state, bool canNext, bool canPrevious) = 0;
    virtual void setPosition (double seconds, double lengthSeconds) = 0;

    /** The tips of the previous, play, pause and next buttons, already translated. */
    virtual void setButtonTips (const juce::String& previous, const juce::String& play, const juce::String& pause,
                                const juce::String& next) = 0;

    /** The player's volume, 0 to 1 (0 while muted), on every tick; controls without a volume ignore it. */
    virtual void setVolume (double) {}

    std::function<void (MediaCommand)> onCommand;
    std::function<void (double seconds)> onSeek;
    /** A volume the system asks for, 0 to 1. */
    std::function<void (double volume)> onVolume;
};

} // namespace tavelin::platform
