#pragma once

#include "Source/Core/Playback/AnalysisSink.h"
#include "Source/Core/Radio/NowPlaying.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace tavelin::core
{

/** A live sound input that feeds the analysers instead of a played file (the sound of the whole desktop, for
    one). Its owner sets the two callbacks, starts it with the sink to feed and stops it; both callbacks are called
    on the message thread. */
class LiveSource
{
public:
    enum State : int
    {
        stopped = 0,
        starting = 1,
        running = 2,
        reconnecting = 3, ///< the device was lost or the default device changed; capture is being reopened
        failed = 4 ///< the owner stops and deletes the source
    };

    virtual ~LiveSource() = default;

    virtual int kind() const = 0;
    virtual juce::String name() const = 0;

    /** Message thread only. True when the input runs (or already ran); false with the reason in `error`, the
        source stopped again. */
    virtual bool start (AnalysisSink& sink, juce::String& error) = 0;
    virtual void stop() = 0;
    virtual State state() const = 0;

    std::function<void (State)> onStateChanged;
    std::function<void (const NowPlaying&)> onNowPlaying;
};

} // namespace tavelin::core
