/*
 * Shares a fixed set of channels among engine objects and copies what the analysers push into each
 * channel whose active flag is set. An owner claims an index, fetches the pointers for it with
 * inputsFor, reads through them and finally releases the index. The active flag ties the two sides
 * together: claiming and releasing change it, and the push methods test it before they write, so
 * neither side waits for the other.
 */
#include "FeatureHub.h"

#include "AudioAnalyser.h"

#include <algorithm>

namespace vek::visual::v1
{

FeatureHub::FeatureHub() noexcept = default;

OfflineFeatureChannel::OfflineFeatureChannel()
    : main (std::make_unique<AudioAnalyser>()), ahead (std::make_unique<AudioAnalyser>())
{
}

// Defined here because destroying the unique_ptrs needs the complete AudioAnalyser, which the
// header only declares.
OfflineFeatureChannel::~OfflineFeatureChannel() = default;

std::unique_ptr<OfflineFeatureChannel> FeatureHub::createOffline()
{
    return std::make_unique<OfflineFeatureChannel>();
}

int FeatureHub::claimChannel (int limit) noexcept
{
    if (limit <= 0)
        return -1;

    int owned = 0;

    for (const auto& channel : channels)
        if (channel.active.load (std::memory_order_acquire) != 0)
            ++owned;

    // The limit counts owners, not indexes: with a limit of 2 and channels 0 and 3 owned, the
    // claim fails although 1 and 2 are free.
    if (owned >= std::min (limit, channelCount))
        return -1;

    for (int i = 0; i < channelCount; ++i)
    {
        auto& channel = channels[(size_t) i];

        // Owned channels are passed over before their rings are touched, as skipping a backlog
        // there would take records from the current owner.
        if (channel.active.load (std::memory_order_acquire) != 0)
            continue;

        // Skip the backlog before taking the channel: the new owner starts at the newest record.
        channel.playedHistory.skipBacklog();
        channel.liveHistory.skipBacklog();

        // Set anew for each channel, because a failed exchange overwrites it with the value it
        // found.
        std::uint32_t expected = 0;

        // The exchange settles a race between two claimers that both saw 0: one wins, and the
        // other goes on to the next channel.
        if (channel.active.compare_exchange_strong (expected, 1, std::memory_order_acq_rel))
        {
            channel.pictureSeconds.store (0.0f);
            return i;
        }
    }

    return -1;
}

void FeatureHub::releaseChannel (int index) noexcept
{
    if (isValidIndex (index))
    {
        // Cleared while the channel is still owned; done after the flag is freed, this store could
        // wipe a value written by the next owner.
        channels[(size_t) index].pictureSeconds.store (0.0f);
        channels[(size_t) index].active.store (0, std::memory_order_release);
    }
}

float FeatureHub::pictureSeconds() const noexcept
{
    float longest = 0.0f;
    for (const auto& channel : channels)
        if (channel.active.load (std::memory_order_relaxed) != 0)
            longest = std::max (longest, channel.pictureSeconds.load (std::memory_order_relaxed));
    return longest;
}

FeatureInputs FeatureHub::inputsFor (int index) noexcept
{
    FeatureInputs inputs;
    // Set before the index check, so it is present even when the feed pointers stay null.
    inputs.reserved = &reserved;

    if (! isValidIndex (index))
        return inputs;

    auto& channel = channels[(size_t) index];
    inputs.frames = &channel.frames;
    inputs.playedHistory = &channel.playedHistory;
    inputs.liveHistory = &channel.liveHistory;
    inputs.timeline = &channel.timeline;
    inputs.stems = &channel.stems;
    inputs.pictureSeconds = &channel.pictureSeconds;
    return inputs;
}

bool FeatureHub::isActive (int index) const noexcept
{
    return isValidIndex (index) && channels[(size_t) index].active.load (std::memory_order_relaxed) != 0;
}

// Frames and timeline frames go to newest-value slots, so a slow reader skips the older ones; the
// two record pushes append to rings that keep the order.
void FeatureHub::pushFrame (const AnalysisFrame& frame) noexcept
{
    for (auto& channel : channels)
        if (channel.active.load (std::memory_order_relaxed) != 0)
            channel.frames.publish (frame);
}

void FeatureHub::pushPlayedRecord (const AnalysisRecord& record) noexcept
{
    for (auto& channel : channels)
        if (channel.active.load (std::memory_order_relaxed) != 0)
            channel.playedHistory.append (record);
}

void FeatureHub::pushLiveRecord (const AnalysisRecord& record) noexcept
{
    for (auto& channel : channels)
        if (channel.active.load (std::memory_order_relaxed) != 0)
            channel.liveHistory.append (record);
}

void FeatureHub::pushTimelineFrame (const TimelineFrame& frame) noexcept
{
    for (auto& channel : channels)
        if (channel.active.load (std::memory_order_relaxed) != 0)
            channel.timeline.publish (frame);
}

} // namespace vek::visual::v1
