#pragma once

#include "Source/Core/Playback/PlaybackEngine.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tavelin::test
{

/** One notification that deliverEvents handed over, with the time it arrived. */
struct EngineEvent
{
    enum Kind
    {
        trackStarted,
        needNext,
        finished,
        openFailed,
        streamError
    };

    Kind kind = trackStarted;
    int64_t key = 0; // trackStarted, needNext
    juce::File file; // openFailed
    juce::String link; // streamError
    juce::String message; // streamError
    double timeMs = 0.0; // juce::Time::getMillisecondCounterHiRes at delivery
    double queuedAfterMs = 0.0; // start of the delivery before: the engine queued the event after it
    int64_t frame = -1; // frameClock at delivery, when set
};

/** Assigns the engine's five callbacks and records what deliverEvents delivers. Tests have no message loop:
    the pump calls deliverEvents from the test thread (about every 33 ms, as the main component's timer does),
    so every callback runs on the test thread. */
class EngineEventRecorder
{
public:
    explicit EngineEventRecorder (core::PlaybackEngine& engine);
    ~EngineEventRecorder();

    /** Called after a need-next event was recorded; tests answer with setNextTrack here. */
    std::function<void (int64_t key)> onNeedNext;
    std::function<void (int64_t key)> onTrackStarted;
    std::function<void()> onFinished;
    /** Stamps each event's frame (for example the fake device's framesPulled). */
    std::function<int64_t()> frameClock;

    void pumpOnce();
    /** Pumps until done answers true (checked after each delivery) or the time runs out. */
    bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 20000, int intervalMs = 33);
    void pumpFor (int milliseconds, int intervalMs = 33);

    const std::vector<EngineEvent>& events() const { return recorded; }
    std::vector<EngineEvent> ofKind (EngineEvent::Kind kind) const;
    int count (EngineEvent::Kind kind) const;
    void clear() { recorded.clear(); }

private:
    void record (EngineEvent event);

    core::PlaybackEngine& engine;
    std::vector<EngineEvent> recorded;
    double previousPumpMs = 0.0;
    double currentPumpMs = 0.0;
};

} // namespace tavelin::test
