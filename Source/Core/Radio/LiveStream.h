#pragma once

#include "NowPlaying.h"

#include <juce_core/juce_core.h>

namespace tavelin::core
{

/** The status view of a station's stream. The stream behind it takes its own lock in each call, so the engine's
    thread and the message thread may ask at any time. */
class LiveStream
{
public:
    enum State : int
    {
        connecting = 0,
        onAir = 1,
        buffering = 2,
        reconnecting = 3,
        stopped = 4 // for good: the station is lost or cannot be played; message() says why
    };

    virtual ~LiveStream() = default;

    virtual int state() const = 0;

    /** The last status or error text, in English ("Cannot play this station", "The station is lost"). */
    virtual juce::String message() const = 0;

    /** The title in force at the reader's position; the fourth text is the station's name. */
    virtual NowPlaying nowPlaying() const = 0;

    /** Samples the reader could take now: 0 while the stream still fills its buffer, unless it has stopped. */
    virtual int available() const = 0;

    /** kbit/s, from the "icy-br" header or the stream; 0 when unknown. */
    virtual int bitrate() const = 0;

    /** The codec text of the stream's current decoder ("MP3", "AAC", ...). */
    virtual juce::String codecName() const = 0;

    /** The title in force at the sound heard `heardSeconds` into the stream (the engine reads seconds ahead of
        what is heard); the first reader of titles that knows the heard position asks this instead. */
    virtual NowPlaying nowPlayingHeard (double heardSeconds) const
    {
        juce::ignoreUnused (heardSeconds);
        return nowPlaying();
    }
};

} // namespace tavelin::core
