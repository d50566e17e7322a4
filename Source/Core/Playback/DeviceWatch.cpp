/*
 * Runs a three-state machine from tick: the engine's callback count, compared between ticks, tells
 * whether the device still pulls blocks. lose saves the play state and position and closes the
 * device, the lost state retries the reopening, and the reopened state waits for a new block
 * before it resumes and seeks. A reopened device that pulls nothing for longer than stallMs is
 * closed and goes back to lost.
 */
#include "Source/Core/Playback/DeviceWatch.h"

#include <algorithm>

namespace tavelin::core
{

DeviceWatch::DeviceWatch (PlaybackEngine& e, Device d) : engine (e), device (std::move (d)), lastCount (e.callbackCount())
{
}

void DeviceWatch::tick (double nowMs)
{
    const auto count = engine.callbackCount();
    const bool moved = count != lastCount;
    lastCount = count;

    switch (state)
    {
        case State::watching:
        {
            if (! device.isOpen || ! device.isOpen())
            {
                // A closed device has to be seen running again before it can count as lost.
                seenRunning = false;
                return;
            }
            // Until a first block is seen the time is renewed at each tick, and neither a stall
            // nor an error text counts against the device.
            if (moved || ! seenRunning)
            {
                seenRunning = seenRunning || moved;
                lastChangeMs = nowMs;
            }
            const bool failed = device.error && device.error().isNotEmpty();
            if (seenRunning && (failed || nowMs - lastChangeMs > stallMs))
                lose (nowMs);
            return;
        }
        case State::lost:
        {
            // a play pressed meanwhile is kept for the return; the transport shows paused until then
            resumePlaying = resumePlaying || engine.isPlaying();
            engine.pause();
            if (nowMs < nextTryMs)
                return;
            if (device.reopen && device.reopen())
            {
                state = State::reopened;
                reopenedMs = nowMs;
            }
            else
                retryLater (nowMs);
            return;
        }
        case State::reopened:
        {
            resumePlaying = resumePlaying || engine.isPlaying();
            if (moved)
            {
                state = State::watching;
                seenRunning = true;
                lastChangeMs = nowMs;
                retryMs = firstRetryMs;
                if (resumePlaying)
                {
                    // the seek plays on, as its command keeps the playing flag set here
                    engine.resume();
                    engine.seek (lostPosition);
                }
                resumePlaying = false;
                return;
            }
            if (nowMs - reopenedMs > stallMs)
            {
                if (device.close)
                    device.close();
                state = State::lost;
                retryLater (nowMs);
            }
            return;
        }
    }
}

void DeviceWatch::lose (double nowMs)
{
    ++losses;
    // Play state and position are taken before the pause, so they describe the moment of the loss.
    resumePlaying = engine.isPlaying();
    lostPosition = engine.positionSeconds();
    engine.pause();
    if (device.close)
        device.close();
    state = State::lost;
    retryMs = firstRetryMs;
    nextTryMs = nowMs + retryMs;
}

void DeviceWatch::retryLater (double nowMs)
{
    // After the first wait of 250 ms, failed tries wait 500, 1000 and then 2000 ms.
    retryMs = std::min (retryMs * 2.0, longestRetryMs);
    nextTryMs = nowMs + retryMs;
}

} // namespace tavelin::core
