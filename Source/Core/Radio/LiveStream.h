#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::core
{

/** The status view of a station's stream, as the playback engine sees it. The stream behind it takes its own lock
    in each call, so the decode thread may ask at any time. */
class LiveStream
{
public:
    enum State : int
    {
        connecting = 0,
        reconnecting = 3,
        stopped = 4 // for good: the station is lost or cannot be played
    };

    virtual ~LiveStream() = default;

    virtual int state() const = 0;

    /** The last status or error text, in English ("Cannot play this station", "The station is lost"). */
    virtual juce::String message() const = 0;

    /** Frames that can be read now: 0 while the stream still fills its buffer, unless it has stopped. */
    virtual int64_t framesReady() const = 0;

    /** kbit/s, from the "icy-br" header or the stream. */
    virtual int bitrate() const = 0;

    /** The codec text of the stream's decoder, which the player shows as the station's codec. */
    virtual juce::String stationName() const = 0;
};

} // namespace tavelin::core
