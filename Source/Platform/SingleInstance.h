#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace tavelin::platform
{

/** Hands a second start's command line to the running instance. The first process to start holds a lock
    for its lifetime and serves a local socket that only processes of the same user may talk to; later
    starts send their command line there and end. */
class SingleInstance
{
public:
    virtual ~SingleInstance() = default;

    /** True when this process is the running instance (and now receives later starts' command lines). */
    virtual bool isPrimary() const = 0;

    /** From a later start: sends the command line to the running instance, waiting up to `timeoutMs` for it
        to answer (it may still be starting). False when no running instance took it. */
    virtual bool sendCommandLine (const juce::String& commandLine, int timeoutMs) = 0;

    /** Called on the message thread with each command line that a later start sent. Set before the first
        one can arrive, that is, right after creation. */
    std::function<void (const juce::String&)> onCommandLine;
};

/** Takes the instance lock for `name` in $XDG_RUNTIME_DIR/tavelin (a private folder of the user's) and, for the
    first instance, starts serving. Without that variable, or when that folder cannot be made or written (a line on
    standard error says so), the lock and the socket go to "tavelin" in the user's configuration folder (mode
    0700). A lock that cannot be made at all is no sign of a running instance: this process is then the running
    one, without hand-over. Message thread. */
std::unique_ptr<SingleInstance> createSingleInstance (const juce::String& name);

} // namespace tavelin::platform
