#include "Source/Platform/MediaEventRelay.h"

#include <juce_events/juce_events.h>

namespace tavelin::platform
{

MediaEventRelay::MediaEventRelay() : shared (std::make_shared<Shared>())
{
    shared->owner = this;
}

MediaEventRelay::~MediaEventRelay()
{
    {
        const std::lock_guard<std::mutex> lock (shared->mutex);
        shared->owner = nullptr;
        shared->pending.clear();
    }
    shared.reset();
    commandHandler = nullptr;
    seekHandler = nullptr;
}

std::function<void (MediaCommand)> MediaEventRelay::commandPoster() const
{
    return [s = shared] (MediaCommand command) { postTo (s, { false, command, 0.0 }); };
}

std::function<void (double)> MediaEventRelay::seekPoster() const
{
    return [s = shared] (double seconds) { postTo (s, { true, MediaCommand::toggle, seconds }); };
}

void MediaEventRelay::postTo (const std::shared_ptr<Shared>& shared, const Event& event)
{
    {
        const std::lock_guard<std::mutex> lock (shared->mutex);
        if (shared->owner == nullptr)
            return;
        shared->pending.push_back (event);
        if (shared->pending.size() > 1)
            return; // the delivery on its way takes this one too
    }
    // when the framework refuses the call (no message loop, or quitting), the events stay undelivered
    juce::MessageManager::callAsync ([shared] {
        MediaEventRelay* owner = nullptr;
        {
            const std::lock_guard<std::mutex> lock (shared->mutex);
            owner = shared->owner;
        }
        if (owner != nullptr)
            owner->deliverPending();
    });
}

void MediaEventRelay::deliverPending()
{
    // the record outlives a handler that destroys this relay
    const auto keep = shared;
    std::vector<Event> events;
    {
        const std::lock_guard<std::mutex> lock (keep->mutex);
        events.swap (keep->pending);
    }
    for (const auto& event : events)
    {
        {
            const std::lock_guard<std::mutex> lock (keep->mutex);
            if (keep->owner == nullptr)
                return;
        }
        // a local copy, as a handler may destroy this relay and with it the member it runs from
        if (event.isSeek)
        {
            if (auto handler = seekHandler)
                handler (event.seconds);
        }
        else if (auto handler = commandHandler)
        {
            handler (event.command);
        }
    }
}

} // namespace tavelin::platform
