#pragma once

#include "FeatureChannel.h"
#include "FeatureInputs.h"

#include <array>
#include <cstdint>
#include <memory>

namespace vek::visual::v1
{

/** The lock-free exchange between the audio analysers and up to four engine objects.

    Audio threads push frames, records and play-head frames; every push fans out to the channels that an
    engine object owns. Each engine object reads only its own channel, on its render thread.
    Nothing here locks or allocates after construction.

    Threads: claimChannel/releaseChannel/inputsFor on the host's thread; pushFrame, pushPlayedRecord and
    pushTimelineFrame on the audio device thread; pushLiveRecord on the decode or capture thread.

    The hub is large (about half a megabyte): keep it inside a heap-allocated owner. It is never copied or moved.
*/
class AudioAnalyser;
struct OfflineFeatureChannel;

class alignas (64) FeatureHub
{
public:
    /** A private channel for an offline render, filled by its driver instead of the audio thread. */
    static std::unique_ptr<OfflineFeatureChannel> createOffline();

    static constexpr int channelCount = 4;

    FeatureHub() noexcept;

    FeatureHub (const FeatureHub&) = delete;
    FeatureHub& operator= (const FeatureHub&) = delete;

    /** Claims a free channel for one engine object and returns its index, or -1 when limit is 0 or less,
        when min (limit, 4) channels are already owned, or when no free channel could be won.
        A new owner never sees the old backlog of the channel's rings.
    */
    int claimChannel (int limit) noexcept;

    /** Frees a channel; indexes outside 0..3 are ignored. The channel keeps its contents. */
    void releaseChannel (int index) noexcept;

    /** The feeds of a channel; for an index outside 0..3 every feed pointer is null. */
    FeatureInputs inputsFor (int index) noexcept;

    /** Fan-out writers: each copies into every owned channel. */
    void pushFrame (const AnalysisFrame& frame) noexcept;
    void pushPlayedRecord (const AnalysisRecord& record) noexcept;
    void pushLiveRecord (const AnalysisRecord& record) noexcept;
    void pushTimelineFrame (const TimelineFrame& frame) noexcept;

    /** The longest time an owner's pictures take from taking a frame to being seen, as the owners measured it
        (0 while none did): what the audio's feed takes off its delay so that the picture shows what is heard.
        Any thread; never locks. */
    float pictureSeconds() const noexcept;

    /** Whether a channel is owned; false for an index outside 0..3. */
    bool isActive (int index) const noexcept;

private:
    static bool isValidIndex (int index) noexcept { return index >= 0 && index < channelCount; }

    std::array<FeatureChannel, channelCount> channels;
    alignas (64) const std::uint64_t reserved = 0; // handed out with every channel's inputs, see FeatureInputs
};

/** The feeds of one offline render: one channel (history, frame rings and timeline slot preset as the hub's)
    and its two analysers, the main one for the frames and the played history, the look-ahead one for the live
    history only. Deleting it destroys both analysers. */
struct alignas (64) OfflineFeatureChannel
{
    FeatureChannel channel;
    std::unique_ptr<AudioAnalyser> main;
    std::unique_ptr<AudioAnalyser> ahead;

    OfflineFeatureChannel();
    ~OfflineFeatureChannel();
    OfflineFeatureChannel (const OfflineFeatureChannel&) = delete;
    OfflineFeatureChannel& operator= (const OfflineFeatureChannel&) = delete;
};

} // namespace vek::visual::v1
