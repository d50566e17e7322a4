/*
 * Resolves a host name with a time limit around the blocking system call. A detached thread does
 * the look-up and leaves its answer in a shared, mutex-guarded record, while the caller waits in
 * short slices to notice a stop or the deadline.
 */
#include "NameLookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace tavelin::core
{

namespace
{
// The longest wait before `stop` is looked at again, as nothing signals the condition variable
// when it is set.
constexpr int lookupStopSliceMs = 50;

struct PendingHostLookup
{
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    juce::StringArray addresses;
};

// A failed look-up gives an empty list. Addresses are turned back into numeric text and repeated
// ones dropped.
juce::StringArray resolveHostNow (const std::string& host, const std::string& port, int flags)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    juce::StringArray out;
    if (getaddrinfo (host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr)
        return out;
    for (auto* a = found; a != nullptr; a = a->ai_next)
    {
        char text[NI_MAXHOST] = {};
        if (getnameinfo (a->ai_addr, a->ai_addrlen, text, sizeof (text), nullptr, 0, NI_NUMERICHOST) == 0)
            out.addIfNotAlreadyThere (juce::String::fromUTF8 (text));
    }
    freeaddrinfo (found);
    return out;
}
} // namespace

HostAddresses lookUpHost (const juce::String& host, int port, int timeoutMs, const std::atomic<bool>& stop)
{
    HostAddresses result;
    const auto name = host.toStdString();
    const auto service = std::to_string (port);
    // With AI_NUMERICHOST no name server is asked, so this cannot block on one and needs no
    // thread.
    result.addresses = resolveHostNow (name, service, AI_NUMERICHOST);
    if (! result.addresses.isEmpty() || name.empty())
        return result;

    // shared with the look-up thread, which may outlive this call
    auto pending = std::make_shared<PendingHostLookup>();
    try
    {
        // Captures copies, since the caller's variables may be gone by then. The slow call runs
        // before the lock is taken; otherwise the caller could not wake to check its deadline.
        std::thread ([pending, name, service] {
            auto found = resolveHostNow (name, service, 0);
            const std::lock_guard<std::mutex> hold (pending->lock);
            pending->addresses = std::move (found);
            pending->finished = true;
            pending->done.notify_all();
        }).detach();
    }
    catch (const std::system_error&)
    {
        return result; // no thread to be had: as an unknown name
    }

    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (1, timeoutMs));
    std::unique_lock<std::mutex> hold (pending->lock);
    // `finished` is tested first, so an answer already there wins over a stop or a timeout, and
    // spurious wake-ups do no harm.
    while (! pending->finished)
    {
        if (stop.load())
        {
            result.stopped = true;
            return result;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return result;
        pending->done.wait_until (hold, std::min (until, now + std::chrono::milliseconds (lookupStopSliceMs)));
    }
    result.addresses = pending->addresses;
    return result;
}

} // namespace tavelin::core
