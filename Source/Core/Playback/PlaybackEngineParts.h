#pragma once

// The pieces of the playback engine that its source files share: the decode thread's own state, the opened
// track and the sizes and small helpers of the decode and audio sides. Only the engine's sources include this.

#include "Source/Core/Audio/Resampler.h"
#include "Source/Core/Playback/Downmix.h"
#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/Core/Playback/ThreadPriority.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavelin::core
{

namespace enginedetail
{
inline constexpr int readFrames = 4096; // source frames per read
inline constexpr int incomingCapacity = 14336; // crossfade buffers
inline constexpr int roomForStep = Resampler::outputCapacity + readFrames; // 12,352
inline constexpr int drainRoom = std::max (Resampler::inputCapacity, Resampler::outputCapacity);
// below this target a drain could never find room in the ring; smaller settings behave as this one
inline constexpr int smallestWorkingAhead = 32768;
inline constexpr int eventRingSize = 16;
inline constexpr int maxWaitingEvents = 15;
inline constexpr uint32_t askIntervalMs = 250;
inline constexpr int maxSuccessorFailures = 16;

inline double clampedRate (double rate)
{
    return std::isfinite (rate) ? std::clamp (rate, 8000.0, 192000.0) : 48000.0;
}

inline int64_t roundToInt64 (double v)
{
    return (int64_t) std::llround (v);
}

inline float cleanGain (float dB)
{
    return std::isfinite (dB) ? std::clamp (dB, -24.0f, 12.0f) : 0.0f;
}

inline void moveToFront (juce::AudioBuffer<float>& buffer, int from, int count)
{
    if (count <= 0 || from <= 0)
        return;
    for (int c = 0; c < 2; ++c)
    {
        float* data = buffer.getWritePointer (c);
        std::memmove (data, data + from, (size_t) count * sizeof (float));
    }
}
} // namespace enginedetail

//==============================================================================
class PlaybackEngine::DecodeThread final : public juce::Thread
{
public:
    explicit DecodeThread (std::function<void()> b) : juce::Thread ("TAVELIN decoder"), body (std::move (b)) {}

    void run() override
    {
        // decoding ahead keeps the ring full through a busy moment only when the thread is not starved itself
        if (threadRoleHook)
            threadRoleHook (ThreadRole::decoder);
        body();
    }

private:
    std::function<void()> body;
};

struct PlaybackEngine::OpenedTrack
{
    OpenedReader opened;
    TrackRequest request;
    int64_t startOffset = 0;
    int64_t length = 0;
    int64_t position = 0;
    double rate = 44100.0;
    int channels = 2;
    TrackFormat format;
    DownmixMatrix downmix;
    int failedReads = 0;
    bool live = false;
    std::shared_ptr<LiveStream> stream;
    bool errorReported = false;
    int slot = -1; // the slot its hand-over record named

    OpenedTrack() { std::fill (std::begin (downmix.left), std::end (downmix.left), 0.0f); }
};

struct PlaybackEngine::DecodeState
{
    std::unique_ptr<Resampler> converter = std::make_unique<Resampler>();
    std::unique_ptr<OpenedTrack> current;
    int slotCounter = 0;
    std::unique_ptr<OpenedTrack> next;
    bool gaveUp = false;
    int64_t askedKey = 0;
    uint32_t lastAskMs = 0;
    int askFailures = 0;
    juce::AudioBuffer<float> scratch { 8, enginedetail::readFrames };
    std::unique_ptr<OpenedTrack> incoming;
    std::unique_ptr<Resampler> incomingConverter = std::make_unique<Resampler>();
    int64_t fadePosition = 0;
    int64_t fadeLength = 0;
    float fadeGain = 1.0f;
    juce::AudioBuffer<float> incomingBuffer { 2, enginedetail::incomingCapacity };
    juce::AudioBuffer<float> mixBuffer { 2, enginedetail::incomingCapacity };

    DecodeState()
    {
        converter->setup (1.0, 1.0);
        incomingConverter->setup (1.0, 1.0);
        scratch.clear();
        incomingBuffer.clear();
        mixBuffer.clear();
    }
};

} // namespace tavelin::core
