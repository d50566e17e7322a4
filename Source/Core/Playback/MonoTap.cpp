/*
 * Stores a mono mix of played audio in the ring and passes the calls on unchanged; live audio
 * skips the ring.
 */
#include "Source/Core/Playback/MonoTap.h"

namespace tavelin::core
{

MonoTap::MonoTap (AnalysisSink& next) : inner (next) {}

void MonoTap::prepare (double rate)
{
    sampleRate.exchange (rate);
    inner.prepare (rate);
}

void MonoTap::pushPlayed (const float* left, const float* right, int frames, int64_t position, bool playing,
                          int64_t tag)
{
    // The count of frames taken is ignored, so a full ring shortens only the mono copy.
    ring.write (left, right, frames);
    inner.pushPlayed (left, right, frames, position, playing, tag);
}

void MonoTap::pushLive (const float* left, const float* right, int frames, int64_t position, double rate)
{
    inner.pushLive (left, right, frames, position, rate);
}

int MonoTap::read (float* dest, int max)
{
    return ring.read (dest, max);
}

} // namespace tavelin::core
