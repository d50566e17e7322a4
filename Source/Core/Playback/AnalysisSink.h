#pragma once

#include "Source/Core/Playback/OutputLatency.h"

#include <cstdint>

namespace tavelin::core
{

/** Receives the audio that is played, decoded ahead or captured, for the analysers of the scenes and the meters.
    Sinks are chained: a tap keeps what it needs and passes every call on.

    pushPlayed runs on the audio device thread (or a capture thread) and pushLive on the decode thread: both must
    return quickly and never lock, wait or allocate. prepare runs while no push is under way. */
class AnalysisSink
{
public:
    virtual ~AnalysisSink() = default;

    virtual void prepare (double sampleRate) = 0;

    /** Audio as it is heard. right may be null for mono; position is the frame of the source's timeline at which
        the block begins; tag is the entry key of played audio. */
    virtual void pushPlayed (const float* left, const float* right, int frames, int64_t position, bool playing,
                             int64_t tag) = 0;

    /** Audio decoded ahead of playing, at the device rate. */
    virtual void pushLive (const float* left, const float* right, int frames, int64_t position, double sampleRate) = 0;

    /** What the sink's picture adds after the audio reaches it (see feedDelayFrames), asked on the audio thread at
        every block: it must not lock or wait. A sink without a picture adds nothing. */
    virtual PicturePath picturePath() const noexcept { return {}; }
};

} // namespace tavelin::core
