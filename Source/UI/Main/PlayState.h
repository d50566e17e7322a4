#pragma once

#include <cstdint>

namespace tavelin
{

/** Where playback stands between a request and the engine's report: the start on its way to the engine, the
    entries that failed to open one after another, and the point the last session stopped at. QueuePlayback owns
    it and changes it as it plays; the session record, the stream status and the stations change it only through the
    four operations below, now playing, the sleep timer and the smart queue only read it. Message thread. */
struct PlayState
{
    /** A play request on its way to the engine, and what the engine was told about the next entry. */
    struct Pending
    {
        int64_t nextEntryKey = 0; ///< an entry to start once the engine has finished (a device rate change); 0 none
        int64_t startKey = 0; ///< the entry last sent to the engine until its start arrives; 0 none
        bool playing = true; ///< what that request asked for
        double startSeconds = 0.0; ///< where it starts
        int failureCount = 0; ///< entries that failed to open one after another
    };

    Pending pending;
    /** The entry and position the last session stopped at; a first play of that entry starts there. */
    int64_t resumeKey = 0;
    double resumeSeconds = 0.0;

    /** The request is answered (started, failed, or the session took its place). */
    void clearPendingStart() noexcept { pending.startKey = 0; }
    void setFailureCount (int count) noexcept { pending.failureCount = count; }
    /** A station was asked to play under `key`: it is the pending start, and nothing of the queue is pending. */
    void startStation (int64_t key) noexcept
    {
        pending = Pending();
        pending.startKey = key;
        resumeKey = 0;
    }
    void setResumePoint (int64_t key, double seconds) noexcept
    {
        resumeKey = key;
        resumeSeconds = seconds;
    }
};

} // namespace tavelin
