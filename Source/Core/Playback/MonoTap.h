#pragma once

#include "Source/Core/Playback/AnalysisSink.h"
#include "Source/Core/Playback/MonoRing.h"

#include <atomic>
#include <cstdint>

namespace tavelin::core
{

/** Keeps a mono copy of a live capture for the scenes that read raw samples and passes every call on to the next
    sink (the meter tap, so the capture also reaches the meters and the visual engine host).

    The capture thread writes and the main component's timer reads: a single-producer single-consumer ring with
    atomic indexes. A push never allocates, locks or waits; when the reader falls behind, the newest samples are
    dropped and the capture goes on unaffected. */
class MonoTap : public AnalysisSink
{
public:
    static constexpr int32_t capacity = 32768;

    /** inner: the next sink, not owned; it must outlive the tap. */
    explicit MonoTap (AnalysisSink& inner);

    void prepare (double sampleRate) override;
    void pushPlayed (const float* left, const float* right, int frames, int64_t position, bool playing,
                     int64_t tag) override;
    void pushLive (const float* left, const float* right, int frames, int64_t position, double sampleRate) override;

    /** Copies up to max waiting samples into dest and returns how many were taken. */
    int read (float* dest, int max);

    AnalysisSink& inner;
    std::atomic<double> sampleRate { 48000.0 };

private:
    MonoRing ring { capacity };
};

} // namespace tavelin::core
