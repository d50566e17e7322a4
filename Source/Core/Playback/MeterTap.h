#pragma once

#include "Source/Core/Playback/AnalysisSink.h"

#include <atomic>
#include <cstdint>

namespace tavelin::core
{

/** Keeps the last frames of the played audio for the meters view and passes every call on to the next sink.

    The audio (or capture) thread writes and the meters view on the message thread reads: a single-producer
    single-consumer ring per side with atomic indexes. A push never allocates, locks or waits; frames that do not
    fit are dropped. While `enabled` is false the rings are left alone, so a hidden meters view costs nothing. */
class MeterTap : public AnalysisSink
{
public:
    static constexpr int32_t capacity = 32768;

    /** inner: the next sink (the visual engine host), not owned; it must outlive the tap. */
    explicit MeterTap (AnalysisSink& inner);

    void prepare (double sampleRate) override;
    void pushPlayed (const float* left, const float* right, int frames, int64_t position, bool playing,
                     int64_t tag) override;
    void pushLive (const float* left, const float* right, int frames, int64_t position, double sampleRate) override;
    /** The next sink's: the played audio reaches both at once. */
    PicturePath picturePath() const noexcept override { return inner.picturePath(); }

    /** Copies up to max waiting frames into left and right (either may be null to drop that side) and returns
        how many were taken. Meters view only. */
    int read (float* left, float* right, int max);

    AnalysisSink& inner;
    /** Set by the meters view while it is shown. */
    std::atomic<bool> enabled { false };
    /** The rate of the frames in the rings. */
    std::atomic<double> sampleRate { 48000.0 };

private:
    // one place stays free, as it always has: the ring holds capacity - 1 frames
    const uint32_t size = capacity;
    std::atomic<uint32_t> readIndex { 0 }; // frames ever taken
    std::atomic<uint32_t> writeIndex { 0 }; // frames ever written
    alignas (32) float left[capacity] {};
    alignas (32) float right[capacity] {};
};

} // namespace tavelin::core
