/*
 * Records what the default output device plays, through the sink's PulseAudio monitor, and feeds
 * it to an AnalysisBlock. Starting the source launches a capture thread, which opens the stream,
 * signals the result to the waiting caller, then drains fragments, fills quiet gaps with silence
 * and reopens when the default sink changes or the server goes. PulseAudio objects are touched on
 * that thread alone. State and now-playing notices are posted to the message thread, guarded by a
 * shared flag that stopping clears.
 */
#include "Source/Platform/SystemAudioSource.h"

#include "Source/Core/Playback/AnalysisBlock.h"
#include "Source/Platform/NowPlayingWatcher.h"

#include <juce_events/juce_events.h>
#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <string>

namespace tavelin::platform
{

// Gives -1 for a layout the block cannot read. As an example of the excluded one, full-scale
// 0x7fffff in a 32-bit word would be read as about 1/256 of full scale.
int captureFormatCode (int pulseFormat) noexcept
{
    switch (pulseFormat)
    {
        case PA_SAMPLE_FLOAT32LE: return core::AnalysisBlock::floatSamples;
        case PA_SAMPLE_S16LE: return core::AnalysisBlock::int16Samples;
        case PA_SAMPLE_S24LE: return core::AnalysisBlock::int24Samples;
        case PA_SAMPLE_S32LE: return core::AnalysisBlock::int32Samples;
        default: return -1; // S24_32LE too: its 24 bits sit low in the word, which the 32-bit reading would shrink
    }
}

namespace
{
// The capture thread publishes a pointer to one of these, so they must have static storage. A text
// that open can give also has to stand in the list in textFor, or start reports noAnswerText
// instead.
constexpr const char* noServerText = "The system's sound server is not available.";
constexpr const char* noSinkText = "There is no sound output device to listen to.";
constexpr const char* cannotOpenText = "The sound output device cannot be opened.";
constexpr const char* noFormatText = "The sound output device does not say its format.";
constexpr const char* badFormatText = "The sound output device uses a format TAVELIN cannot read.";
constexpr const char* refusedText = "The sound of this PC cannot be listened to on this output device.";
constexpr const char* noAnswerText = "The sound output device did not answer.";

constexpr int openTimeoutMs = 3000; // within the 4 s that start waits
constexpr int checkTimeoutMs = 250; // the default-sink question while capturing
constexpr double bufferSeconds = 0.2;
constexpr double fragmentSeconds = 0.01;

using Clock = std::chrono::steady_clock;

/** The monitor of the server's default sink, recorded on the capture thread through a mainloop of its own that
    only that thread turns, every wait bounded. */
class MonitorStream
{
public:
    ~MonitorStream() { release(); }

    /** The open steps; on failure `error` holds the reason and nothing is held. */
    bool open (core::AnalysisBlock& block, juce::String& error, const juce::Thread& thread)
    {
        // A reopen comes through here too, so whatever an earlier attempt held goes first.
        release();
        // One deadline for all the steps: time spent connecting is taken from what the queries and
        // the stream have left.
        const auto deadline = Clock::now() + std::chrono::milliseconds (openTimeoutMs);

        loop = pa_mainloop_new();
        context = loop != nullptr ? pa_context_new (pa_mainloop_get_api (loop), "TAVELIN") : nullptr;
        if (context == nullptr || pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
            || ! runUntil ([this] { return pa_context_get_state (context) == PA_CONTEXT_READY; }, deadline, thread))
            return fail (error, noServerText);

        juce::String defaultSink;
        if (! askDefaultSink (defaultSink, deadline, thread))
            return fail (error, noServerText);
        if (defaultSink.isEmpty())
            return fail (error, noSinkText);

        SinkQuery query;
        auto* operation = pa_context_get_sink_info_by_name (context, defaultSink.toRawUTF8(), onSinkInfo, &query);
        const bool answered = operation != nullptr && runUntil ([&] { return query.done; }, deadline, thread);
        // Must run on both outcomes before `query` leaves scope, since the operation's callback
        // writes to it.
        finishOperation (operation);
        if (! answered || ! query.found)
            return fail (error, noFormatText);

        const auto channels = (int) query.spec.channels;
        const auto rate = (double) query.spec.rate;
        if (channels < 1 || channels > core::AnalysisBlock::maxChannels || rate < 1000.0)
            return fail (error, refusedText);

        // float at the sink's own rate and channels, in the WAVE order the block's down-mix is made for
        pa_sample_spec spec {};
        spec.format = PA_SAMPLE_FLOAT32LE;
        spec.rate = query.spec.rate;
        spec.channels = query.spec.channels;
        pa_channel_map map {};
        if (pa_channel_map_init_extend (&map, spec.channels, PA_CHANNEL_MAP_WAVEEX) == nullptr)
            return fail (error, refusedText);

        stream = pa_stream_new (context, "Sound of this PC", &spec, &map);
        if (stream == nullptr)
            return fail (error, refusedText);

        // Sizes are in bytes. For stereo float at 48000 Hz a frame is 8 bytes, so maxlength is
        // 9600 frames or 76800 bytes, and fragsize 480 frames or 3840 bytes.
        const auto frameBytes = pa_frame_size (&spec);
        pa_buffer_attr attributes {};
        attributes.maxlength = (uint32_t) (frameBytes * (size_t) (rate * bufferSeconds));
        attributes.fragsize = (uint32_t) (frameBytes * (size_t) (rate * fragmentSeconds));
        // These three matter to playback only; the all-ones value leaves them to the server.
        attributes.tlength = attributes.prebuf = attributes.minreq = (uint32_t) -1;

        // the monitor is named, so a change of the default sink is seen by comparing names, never by a move
        const auto flags = (pa_stream_flags_t) (PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        // Success here only means the request went out; the stream becomes usable when its state
        // turns ready below.
        if (pa_stream_connect_record (stream, query.monitor.toRawUTF8(), &attributes, flags) < 0)
            return fail (error, cannotOpenText);
        // The wait also ends when the stream fails, so that a refusal does not use up the
        // deadline; `broken` tells the two endings apart.
        bool broken = false;
        const bool connected = runUntil (
            [&] {
                const auto s = pa_stream_get_state (stream);
                broken = ! PA_STREAM_IS_GOOD (s);
                return s == PA_STREAM_READY || broken;
            },
            deadline, thread);
        if (! connected || broken)
            return fail (error, cannotOpenText);

        // From here on the format the stream reports counts, not the one asked for.
        const auto* given = pa_stream_get_sample_spec (stream);
        if (given == nullptr)
            return fail (error, noFormatText);
        const auto code = captureFormatCode ((int) given->format);
        if (code < 0)
            return fail (error, badFormatText);
        // Runs again on every reopen, because the new sink may have another rate or channel count.
        if (! block.setup ((int) given->channels, (double) given->rate, code))
            return fail (error, refusedText);

        // Set only once everything has succeeded: drain divides by the frame size, captureLoop
        // turns time into frames with the rate, and stillDefault compares the name.
        bytesPerFrame = (int) pa_frame_size (given);
        sampleRate = (double) given->rate;
        sinkName = defaultSink;
        return true;
    }

    /** Turns the mainloop without waiting, then hands every fragment that has come to the block. Returns the
        frames drained, or -1 when the stream or the server is gone. */
    int drain (core::AnalysisBlock& block)
    {
        // Zero means nothing was left to dispatch and a negative result an error; both end the
        // loop, and isAlive below tells which it was.
        for (int i = 0; i < 64; ++i) // bounded: a busy server never keeps the thread here
            if (pa_mainloop_iterate (loop, 0, nullptr) <= 0)
                break;
        if (! isAlive())
            return -1;

        int frames = 0;
        for (;;)
        {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek (stream, &data, &bytes) < 0)
                return -1;
            // With an empty buffer there is no fragment to drop, so the loop must end before
            // pa_stream_drop.
            if (bytes == 0)
                break; // nothing more (a null with a length is a hole, fed as silence)
            const auto n = (int) (bytes / (size_t) bytesPerFrame);
            block.pushFrames (data, n, data == nullptr);
            frames += n;
            // Peek leaves the fragment in place and its memory is valid only until this call, so
            // the drop comes after the block has been fed.
            if (pa_stream_drop (stream) < 0)
                return -1;
        }
        return frames;
    }

    /** False when the default sink is another one now or the server does not say. */
    bool stillDefault (const juce::Thread& thread)
    {
        // Asking turns the same mainloop as the audio, so fragments that arrive meanwhile wait in
        // the stream for the next drain.
        juce::String current;
        const auto deadline = Clock::now() + std::chrono::milliseconds (checkTimeoutMs);
        return askDefaultSink (current, deadline, thread) && current == sinkName;
    }

    // Goes from the stream to the context to the loop, as each depends on the next. The pointers
    // are cleared, so a repeated call does nothing; open, fail, reopen and the destructor rely on
    // that.
    void release()
    {
        if (stream != nullptr)
        {
            pa_stream_disconnect (stream);
            pa_stream_unref (stream);
            stream = nullptr;
        }
        if (context != nullptr)
        {
            pa_context_disconnect (context);
            pa_context_unref (context);
            context = nullptr;
        }
        if (loop != nullptr)
        {
            pa_mainloop_free (loop);
            loop = nullptr;
        }
        sinkName.clear();
    }

    double sampleRate = 48000.0;

private:
    struct SinkQuery
    {
        // Set by the closing callback, not by the one that carries the data, so the wait ends with
        // the list complete.
        bool done = false;
        bool found = false;
        pa_sample_spec spec {};
        juce::String monitor;
    };

    struct ServerQuery
    {
        bool done = false;
        juce::String defaultSink;
    };

    static void onSinkInfo (pa_context*, const pa_sink_info* info, int eol, void* user)
    {
        auto& query = *static_cast<SinkQuery*> (user);
        if (eol == 0 && info != nullptr)
        {
            // A sink without a monitor name counts as not found, since there would be nothing to
            // record.
            query.found = info->monitor_source_name != nullptr;
            query.spec = info->sample_spec;
            if (query.found)
                query.monitor = info->monitor_source_name;
        }
        else
            query.done = true; // the end of the list, or an error (no such sink)
    }

    static void onServerInfo (pa_context*, const pa_server_info* info, void* user)
    {
        auto& query = *static_cast<ServerQuery*> (user);
        if (info != nullptr && info->default_sink_name != nullptr)
            query.defaultSink = juce::String::fromUTF8 (info->default_sink_name);
        // Set on an error too, so the wait ends; the name then stays empty.
        query.done = true;
    }

    // True means the server answered, not that a sink exists: `name` can still be empty. That is
    // how open tells a missing server from a missing sink, and why stillDefault compares the name
    // as well.
    bool askDefaultSink (juce::String& name, Clock::time_point deadline, const juce::Thread& thread)
    {
        ServerQuery query;
        auto* operation = pa_context_get_server_info (context, onServerInfo, &query);
        const bool answered = operation != nullptr && runUntil ([&] { return query.done; }, deadline, thread);
        finishOperation (operation);
        name = query.defaultSink;
        return answered;
    }

    static void finishOperation (pa_operation* operation)
    {
        // The request calls return null when nothing could be sent, and callers pass that on
        // unchecked.
        if (operation == nullptr)
            return;
        if (pa_operation_get_state (operation) == PA_OPERATION_RUNNING)
            pa_operation_cancel (operation); // its callback must not see a query that is gone
        pa_operation_unref (operation);
    }

    // Needs a stream, so it may be called only after open has succeeded.
    bool isAlive() const
    {
        return PA_CONTEXT_IS_GOOD (pa_context_get_state (context)) && pa_stream_get_state (stream) == PA_STREAM_READY;
    }

    /** Turns the mainloop until `done` holds; false on the deadline, a broken context or a stop request. */
    template <typename Condition> bool runUntil (Condition done, Clock::time_point deadline, const juce::Thread& thread)
    {
        // The condition is tested before the deadline, so an answer that arrived in the last slice
        // still counts.
        while (! done())
        {
            if (! PA_CONTEXT_IS_GOOD (pa_context_get_state (context)) || thread.threadShouldExit())
                return false;
            const auto left = std::chrono::duration_cast<std::chrono::microseconds> (deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            // slices of at most 50 ms, so that a stop request is seen soon
            const auto slice = (int) std::min<int64_t> (left.count(), 50000);
            // One turn of the loop, with the timeout in microseconds: 120 ms left gives waits of
            // at most 50, 50 and 20 ms when nothing arrives.
            if (pa_mainloop_prepare (loop, slice) < 0 || pa_mainloop_poll (loop) < 0 || pa_mainloop_dispatch (loop) < 0)
                return false;
        }
        return true;
    }

    bool fail (juce::String& error, const char* text)
    {
        error = text;
        release();
        return false;
    }

    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    int bytesPerFrame = 8;
    juce::String sinkName;
};

class SystemAudioSource final : public core::LiveSource
{
public:
    // The callbacks are cleared last, so the owner still hears of the stop.
    ~SystemAudioSource() override
    {
        if (capture != nullptr)
            stopSteps (true);
        onStateChanged = nullptr;
        onNowPlaying = nullptr;
    }

    int kind() const override { return 3; }
    juce::String name() const override { return "Sound of this PC"; }
    State state() const override { return (State) currentState.load(); }

    bool start (core::AnalysisSink& sink, juce::String& error) override
    {
        // Already started: the running capture keeps its sink and the new one is not used.
        if (capture != nullptr)
            return true;

        // A fresh flag for each start, made before setState and the thread copy it. Notices left
        // over from an earlier run hold the old flag, which stays false, and so are dropped.
        alive = std::make_shared<std::atomic<bool>> (true);
        setState (starting);
        capture = std::make_unique<Capture> (*this, sink);
        capture->startThread (juce::Thread::Priority::high);

        // The wait is longer than open's own 3 s limit, so a slow device normally reports its own
        // reason before this gives up.
        if (capture->opened.wait (4000) && capture->openedOk)
        {
            // The lambdas keep the flag itself alive and test it before touching `this`, since a
            // posted call can run after the source is gone.
            auto flag = alive;
            watcher = createNowPlayingWatcher ([this, flag] (const core::NowPlaying& playing) {
                juce::MessageManager::callAsync ([this, flag, playing] {
                    if (flag->load() && onNowPlaying)
                        onNowPlaying (playing);
                });
            });
            return true;
        }

        // Still null when the thread has not reported in time; noAnswerText then stands in.
        const auto* text = capture->openError.load();
        error = text != nullptr && text[0] != 0 ? juce::String (text) : juce::String (noAnswerText);
        // No stop notice here: the caller learns of the failure from the return value and `error`.
        stopSteps (false);
        return false;
    }

    void stop() override
    {
        if (capture != nullptr)
            stopSteps (true);
    }

private:
    class Capture final : public juce::Thread
    {
    public:
        Capture (SystemAudioSource& source, core::AnalysisSink& sink)
            : juce::Thread ("TAVELIN system sound"), owner (source), block (sink, 1)
        {}

        // The thread has to end here, before the block and the other members it uses are
        // destroyed.
        ~Capture() override { stopThread (3000); }

        void run() override
        {
            MonitorStream device;
            juce::String error;
            // The result and the text are both stored before the signal, because start reads them
            // as soon as its wait returns.
            openedOk = device.open (block, error, *this);
            // the failure texts are the fixed ones above, so a pointer to one is published whole
            openError.store (openedOk ? nullptr : textFor (error));
            opened.signal();

            if (openedOk)
                captureLoop (device);

            // The block is not ready if no open got as far as its setup, and then there is nothing
            // to finish.
            if (block.isReady())
                block.finish();
            device.release();
        }

        std::atomic<const char*> openError { nullptr };
        juce::WaitableEvent opened;
        std::atomic<bool> openedOk { false };

    private:
        static double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

        // Swaps the thread's own String for the matching constant, which outlives the thread and
        // can be handed over as a bare pointer.
        static const char* textFor (const juce::String& error)
        {
            for (const auto* text :
                 { noServerText, noSinkText, cannotOpenText, noFormatText, badFormatText, refusedText })
                if (error == text)
                    return text;
            return nullptr;
        }

        void captureLoop (MonitorStream& device)
        {
            owner.setState (running);
            auto now = nowMs();
            auto lastAudio = now, lastCheck = now;

            while (! threadShouldExit())
            {
                // Paces the loop at about one fragment's length; a stop request wakes it early.
                wait (10);
                now = nowMs();

                const auto frames = device.drain (block);
                bool lost = frames < 0;
                if (frames > 0)
                    lastAudio = now;

                // Twice a second is enough to follow a changed default, and a stream already known
                // to be lost is not asked.
                if (! lost && now - lastCheck >= 500.0)
                {
                    lost = ! device.stillDefault (*this);
                    lastCheck = now;
                }

                if (lost)
                {
                    if (! reopen (device))
                        return;
                    // Both clocks restart, so the time spent reconnecting is not fed to the block
                    // as silence.
                    now = nowMs();
                    lastAudio = lastCheck = now;
                    owner.setState (running);
                    continue;
                }

                // a monitor sends nothing while nothing plays: silence keeps the analysed time running
                if (now - lastAudio >= 30.0 && block.isReady())
                {
                    // For example, 30 ms without sound at 48000 Hz gives 1440 frames. Setting
                    // lastAudio below makes the next filling wait another 30 ms instead of
                    // counting this gap twice.
                    const auto n = (int) ((now - lastAudio) * 0.001 * device.sampleRate);
                    if (n > 0)
                        block.pushSilence (n);
                    lastAudio = now;
                }
            }
        }

        /** The lost path: retries every 500 ms until it opens or the thread is asked to exit. */
        bool reopen (MonitorStream& device)
        {
            owner.setState (reconnecting);
            device.release();
            juce::String ignored;
            while (! threadShouldExit())
            {
                // The reason for a failure is not passed on; while this repeats, the owner only
                // sees the reconnecting state.
                if (device.open (block, ignored, *this))
                    return true;
                wait (500);
            }
            return false;
        }

        SystemAudioSource& owner;
        core::AnalysisBlock block;
    };

    // Called from start and from the capture thread. The exchange returns the previous state, so
    // repeating a state posts no second notice.
    void setState (State s)
    {
        const auto old = currentState.exchange (s);
        if (old == s)
            return;
        auto flag = alive;
        juce::MessageManager::callAsync ([this, flag, s] {
            // The flag is tested first, and only then is a member read. This holds as long as
            // stopSteps runs on the message thread too, so that the flag cannot change between the
            // test and the call.
            if (flag->load() && onStateChanged)
                onStateChanged (s);
        });
    }

    // The order matters. The watcher and the thread end first, so that neither can post or set a
    // state afterwards; then the flag drops what they had already queued, and only then is the
    // state set to stopped.
    void stopSteps (bool notify)
    {
        watcher.reset();
        if (capture != nullptr)
        {
            capture->stopThread (3000);
            capture.reset();
        }
        if (alive != nullptr)
            alive->store (false);
        currentState.exchange (stopped);
        // Called directly, because a posted notice would be dropped by the flag just cleared.
        if (notify && onStateChanged)
            onStateChanged (stopped);
    }

    std::atomic<int> currentState { stopped };
    // Shared with every posted call, so it can be read even after the source has been destroyed.
    std::shared_ptr<std::atomic<bool>> alive;
    std::unique_ptr<Capture> capture;
    std::unique_ptr<NowPlayingWatcher> watcher;
};
} // namespace

// Nothing is opened yet; the server is first contacted in start.
std::unique_ptr<core::LiveSource> createSystemAudioSource()
{
    return std::make_unique<SystemAudioSource>();
}

} // namespace tavelin::platform
