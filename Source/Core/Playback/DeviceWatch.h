#pragma once

#include "Source/Core/Playback/PlaybackEngine.h"

#include <cstdint>
#include <functional>

namespace tavelin::core
{

/** Notices that the audio device stopped taking sound and brings it back. A device whose server went away (the
    sound server restarted, its sink was unloaded) can stay open and listed while its callback no longer runs;
    nothing else reacts to that. The watch then pauses the engine, closes the device and tries to open it again,
    at growing intervals; once blocks are pulled again it plays on from the place that was heard when the sound
    stopped, if it played then.

    Message thread: the owner calls tick with its clock (a timer). A device is watched only after its callback was
    seen running, so a device that never starts is left to its owner. */
class DeviceWatch
{
public:
    struct Device
    {
        /** A device is open (the owner has not closed it). */
        std::function<bool()> isOpen;
        /** The device's own error text; empty while it is well. The framework's ALSA device keeps calling back
            when the sound server is gone, its writes failing: only its error tells. */
        std::function<juce::String()> error;
        std::function<void()> close;
        /** Opens and starts the device as it was; false when it cannot (the server is not back yet). */
        std::function<bool()> reopen;
    };

    /** No block for this long while the device runs: it stopped taking sound (a device blocks at most 2 s in a
        wait of its own, and pulls a block every 50 ms or so). */
    static constexpr double stallMs = 2500.0;
    static constexpr double firstRetryMs = 250.0;
    static constexpr double longestRetryMs = 2000.0;

    DeviceWatch (PlaybackEngine& engine, Device device);

    void tick (double nowMs);

    /** True from the moment the device was found stopped until it pulls blocks again. */
    bool isLost() const noexcept { return state != State::watching; }
    /** The times the device was found stopped. */
    int lossCount() const noexcept { return losses; }

private:
    enum class State
    {
        watching,
        lost,
        reopened
    };

    void lose (double nowMs);
    void retryLater (double nowMs);

    PlaybackEngine& engine;
    Device device;
    State state = State::watching;
    uint32_t lastCount = 0;
    double lastChangeMs = 0.0;
    bool seenRunning = false;
    bool resumePlaying = false;
    double lostPosition = 0.0;
    double nextTryMs = 0.0;
    double retryMs = firstRetryMs;
    double reopenedMs = 0.0;
    int losses = 0;
};

} // namespace tavelin::core
