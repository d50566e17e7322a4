/*
 * Hooks into a playback engine's callbacks and turns each one into a time-stamped entry in a list.
 * Nothing arrives by itself: the pump functions call deliverEvents, the engine's callbacks run the
 * lambdas set here, and those record the event before passing some kinds on to the test's own
 * handlers. Tests then query the list by kind.
 */
#include "EngineEventRecorder.h"

#include <thread>

namespace tavelin::test
{

EngineEventRecorder::EngineEventRecorder (core::PlaybackEngine& e) : engine (e)
{
    engine.onTrackStarted = [this] (int64_t key) {
        EngineEvent event;
        event.kind = EngineEvent::trackStarted;
        event.key = key;
        // Recording comes first, so a test's handler already finds this event in the list.
        record (event);
        if (onTrackStarted)
            onTrackStarted (key);
    };
    engine.onNeedNext = [this] (int64_t key) {
        EngineEvent event;
        event.kind = EngineEvent::needNext;
        event.key = key;
        record (event);
        if (onNeedNext)
            onNeedNext (key);
    };
    engine.onFinished = [this] {
        EngineEvent event;
        event.kind = EngineEvent::finished;
        record (event);
        if (onFinished)
            onFinished();
    };
    engine.onOpenFailed = [this] (const juce::File& file) {
        EngineEvent event;
        event.kind = EngineEvent::openFailed;
        event.file = file;
        record (event);
    };
    engine.onStreamError = [this] (const juce::String& link, const juce::String& message) {
        EngineEvent event;
        event.kind = EngineEvent::streamError;
        event.link = link;
        event.message = message;
        record (event);
    };
}

// The lambdas hold this object's address, so they are removed before it goes. The engine must
// outlive the recorder.
EngineEventRecorder::~EngineEventRecorder()
{
    engine.onTrackStarted = nullptr;
    engine.onNeedNext = nullptr;
    engine.onFinished = nullptr;
    engine.onOpenFailed = nullptr;
    engine.onStreamError = nullptr;
}

void EngineEventRecorder::record (EngineEvent event)
{
    event.timeMs = juce::Time::getMillisecondCounterHiRes();
    // With pumps starting at 100, 133 and 166 ms, an event delivered by the third gets 133 here:
    // had it been queued before then, the second pump would have delivered it. During the first
    // pump the value is 0.
    event.queuedAfterMs = previousPumpMs;
    if (frameClock)
        event.frame = frameClock();
    recorded.push_back (std::move (event));
}

void EngineEventRecorder::pumpOnce()
{
    previousPumpMs = currentPumpMs;
    currentPumpMs = juce::Time::getMillisecondCounterHiRes();
    engine.deliverEvents();
}

bool EngineEventRecorder::pumpUntil (const std::function<bool()>& done, int timeoutMs, int intervalMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        pumpOnce();
        // The condition is tested before the deadline, so even a timeout of 0 gives one delivery
        // and one check, and a success on the last pump still counts.
        if (done())
            return true;
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (intervalMs));
    }
}

void EngineEventRecorder::pumpFor (int milliseconds, int intervalMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        pumpOnce();
        std::this_thread::sleep_for (std::chrono::milliseconds (intervalMs));
    }
    // Picks up whatever was queued during the last sleep, and makes sure of one delivery even for
    // 0 milliseconds.
    pumpOnce();
}

std::vector<EngineEvent> EngineEventRecorder::ofKind (EngineEvent::Kind kind) const
{
    std::vector<EngineEvent> result;
    for (const auto& e : recorded)
        if (e.kind == kind)
            result.push_back (e);
    return result;
}

int EngineEventRecorder::count (EngineEvent::Kind kind) const
{
    int n = 0;
    for (const auto& e : recorded)
        n += e.kind == kind ? 1 : 0;
    return n;
}

} // namespace tavelin::test
