#pragma once

#include "Source/Platform/MediaCommand.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tavelin::platform
{

/** Brings the media controls' commands and seek requests, raised on any thread, to the message thread in the
    order they happened, and never after the relay is gone. The posters may be copied freely, called on any
    thread and outlive the relay; a burst of events costs one asynchronous call. The handlers run on the message
    thread outside any lock, so they may destroy the relay's owner: the events still queued are then dropped.
    Construction, destruction and the handlers: message thread. Neither copied nor moved. */
class MediaEventRelay
{
public:
    struct Event
    {
        bool isSeek = false;
        MediaCommand command = MediaCommand::toggle; ///< for a command
        double seconds = 0.0; ///< for a seek
    };

    /** The alive record that the relay, its posters and every call in flight share. */
    struct Shared
    {
        std::mutex mutex;
        std::vector<Event> pending; ///< not yet delivered, oldest first
        MediaEventRelay* owner = nullptr; ///< null from the start of the relay's destruction on
    };

    MediaEventRelay();
    ~MediaEventRelay();

    MediaEventRelay (const MediaEventRelay&) = delete;
    MediaEventRelay& operator= (const MediaEventRelay&) = delete;

    std::function<void (MediaCommand)> commandPoster() const;
    std::function<void (double)> seekPoster() const;

    /** Set by the owner before it hands out posters. */
    std::function<void (MediaCommand)> commandHandler;
    std::function<void (double)> seekHandler;

private:
    static void postTo (const std::shared_ptr<Shared>& shared, const Event& event);
    void deliverPending();

    std::shared_ptr<Shared> shared;
};

} // namespace tavelin::platform
