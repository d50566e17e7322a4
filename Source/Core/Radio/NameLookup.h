#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace tavelin::core
{

/** The addresses of a host name, as numeric texts in the order the system gives them. */
struct HostAddresses
{
    juce::StringArray addresses;
    bool stopped = false; ///< `stop` ended the wait
};

/** Looks `host` up for `port` over TCP. The system's resolver cannot be given a time limit and waits out a silent
    name server for many seconds, so the look-up runs on a thread of its own and is given up after `timeoutMs` or
    once `stop` is set (it then finishes by itself, its answer dropped). A numeric address is taken as it is.
    Empty addresses when the name is unknown or the wait ran out. */
HostAddresses lookUpHost (const juce::String& host, int port, int timeoutMs, const std::atomic<bool>& stop);

} // namespace tavelin::core
