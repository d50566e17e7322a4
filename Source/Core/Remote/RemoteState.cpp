/*
 * Passes the token, player state, cover, pages and phone commands between threads, copying each in
 * or out under one lock.
 */
#include "RemoteState.h"

namespace tavelin::core::remote
{

void SharedState::setToken (const juce::String& text)
{
    std::lock_guard lock (mutex);
    tokenText = text;
}

juce::String SharedState::token() const
{
    std::lock_guard lock (mutex);
    return tokenText;
}

void SharedState::setSnapshot (const Snapshot& newState)
{
    std::lock_guard lock (mutex);
    state = newState;
}

Snapshot SharedState::snapshot() const
{
    std::lock_guard lock (mutex);
    return state;
}

// Bytes and id change under the same lock, so cover() cannot return new bytes with an old id.
void SharedState::setCover (const std::vector<uint8_t>& jpeg, int32_t id)
{
    std::lock_guard lock (mutex);
    coverJpeg = jpeg;
    coverId = id;
}

std::vector<uint8_t> SharedState::cover (int32_t* id) const
{
    std::lock_guard lock (mutex);
    if (id != nullptr)
        *id = coverId;
    return coverJpeg;
}

void SharedState::setPage (const std::vector<uint8_t>& html)
{
    std::lock_guard lock (mutex);
    pageBytes = html;
}

std::vector<uint8_t> SharedState::page() const
{
    std::lock_guard lock (mutex);
    return pageBytes;
}

void SharedState::setRefusalPage (const juce::String& html)
{
    std::lock_guard lock (mutex);
    refusalHtml = html;
}

juce::String SharedState::refusalPage() const
{
    std::lock_guard lock (mutex);
    return refusalHtml;
}

void SharedState::pushCommand (const Command& command)
{
    std::lock_guard lock (mutex);
    // With 64 waiting the new command is lost; the older ones keep their places.
    if (commands.size() < maxCommands)
        commands.push_back (command);
}

std::vector<Command> SharedState::takeCommands()
{
    std::vector<Command> taken;
    std::lock_guard lock (mutex);
    // Swapping with an empty vector takes the queue without copying it, and the caller then works
    // through the commands without holding the lock.
    taken.swap (commands);
    return taken;
}

} // namespace tavelin::core::remote
