/*
 * Asks the PulseAudio server for the sample rate and latency of its default sink, blocking the
 * calling thread until the answer or the timeout. Every call opens a connection of its own, turns
 * a private mainloop and closes both again, so no state outlives a call. The server is asked in
 * two steps, first for the sink's name, then for that sink, and the callbacks leave their answers
 * in one Query on the stack.
 */
#include "Source/Platform/SoundServer.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <string>

namespace tavelin::platform
{

namespace
{
struct Query
{
    bool serverAnswered = false;
    bool sinkAnswered = false;
    std::string sinkName;
    double rate = 0.0;
    double latency = 0.0;
};

void onServerInfo (pa_context*, const pa_server_info* info, void* user)
{
    auto& query = *static_cast<Query*> (user);
    query.serverAnswered = true;
    if (info != nullptr && info->default_sink_name != nullptr)
        query.sinkName = info->default_sink_name;
}

void onSinkInfo (pa_context*, const pa_sink_info* info, int eol, void* user)
{
    auto& query = *static_cast<Query*> (user);
    if (info != nullptr && eol == 0)
    {
        query.rate = (double) info->sample_spec.rate;
        // Microseconds to seconds: 20000 becomes 0.02. A sink without the flag keeps the 0.0.
        if ((info->flags & PA_SINK_LATENCY) != 0)
            query.latency = (double) info->latency / 1.0e6;
    }
    else
        query.sinkAnswered = true; // the end of the list, or an error (no such sink)
}

Query askDefaultSink (int timeoutMs)
{
    using clock = std::chrono::steady_clock;
    auto* loop = pa_mainloop_new();
    if (loop == nullptr)
        return {};
    auto* context = pa_context_new (pa_mainloop_get_api (loop), "TAVELIN");
    Query query;
    pa_operation* pending = nullptr;

    // Without autospawn, asking does not start a sound server where none runs.
    if (context != nullptr && pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0)
    {
        const auto deadline = clock::now() + std::chrono::milliseconds (timeoutMs);
        bool askedServer = false, askedSink = false;
        while (! query.sinkAnswered)
        {
            const auto state = pa_context_get_state (context);
            if (! PA_CONTEXT_IS_GOOD (state))
                break;
            if (state == PA_CONTEXT_READY && ! askedServer)
            {
                pending = pa_context_get_server_info (context, onServerInfo, &query);
                askedServer = true;
            }
            else if (query.serverAnswered && ! askedSink)
            {
                // The first request has been answered, so its reference goes before `pending`
                // takes the second.
                if (pending != nullptr)
                    pa_operation_unref (pending);
                pending = nullptr;
                if (query.sinkName.empty())
                    break;
                pending = pa_context_get_sink_info_by_name (context, query.sinkName.c_str(), onSinkInfo, &query);
                askedSink = true;
            }
            if ((askedServer && pending == nullptr && ! query.serverAnswered) || (askedSink && pending == nullptr))
                break; // the request could not be sent

            const auto left = std::chrono::duration_cast<std::chrono::microseconds> (deadline - clock::now());
            if (left.count() <= 0)
                break;
            // the poll waits for the server's answer, never past the deadline
            if (pa_mainloop_prepare (loop, (int) left.count()) < 0 || pa_mainloop_poll (loop) < 0
                || pa_mainloop_dispatch (loop) < 0)
                break;
        }
        // The rate arrives one callback before the end of the list, so a loop left in between
        // holds an unconfirmed answer; both values go back to 0.0.
        if (! query.sinkAnswered)
            query.rate = query.latency = 0.0;
    }

    if (pending != nullptr)
    {
        // Cancelled while `query` still exists, because the callback holds its address.
        pa_operation_cancel (pending);
        pa_operation_unref (pending);
    }
    if (context != nullptr)
    {
        pa_context_disconnect (context);
        pa_context_unref (context);
    }
    pa_mainloop_free (loop);
    return query;
}
} // namespace

// In Hz, or 0.0 when no answer came in time.
double soundServerRate (int timeoutMs)
{
    return askDefaultSink (timeoutMs).rate;
}

// In seconds; 0.0 means no answer or a sink that reports no latency.
double soundServerLatency (int timeoutMs)
{
    return askDefaultSink (timeoutMs).latency;
}

} // namespace tavelin::platform
