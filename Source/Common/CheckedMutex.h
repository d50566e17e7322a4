#pragma once

#include <atomic>
#include <mutex>
#include <thread>

// The lock checks run in debug and sanitizer builds, which is where the tests run.
#if ! defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(TAVELIN_LOCK_CHECKS)
#define TAVELIN_CHECKED_MUTEX 1
#else
#define TAVELIN_CHECKED_MUTEX 0
#endif

namespace tavelin::common
{

/** A std::mutex that, in checked builds, remembers which thread holds it and counts every lock taken by a thread
    that is inside an audio callback (marked by AudioCallbackScope), so tests can prove the audio thread never
    locks. In other builds it is a plain mutex. */
class CheckedMutex
{
public:
    static constexpr bool checksEnabled = TAVELIN_CHECKED_MUTEX != 0;

    void lock()
    {
#if TAVELIN_CHECKED_MUTEX
        if (insideAudioCallback())
            audioThreadLocks().fetch_add (1);
#endif
        mutex.lock();
#if TAVELIN_CHECKED_MUTEX
        owner.store (std::this_thread::get_id());
#endif
    }

    bool try_lock()
    {
#if TAVELIN_CHECKED_MUTEX
        if (insideAudioCallback())
            audioThreadLocks().fetch_add (1);
#endif
        if (! mutex.try_lock())
            return false;
#if TAVELIN_CHECKED_MUTEX
        owner.store (std::this_thread::get_id());
#endif
        return true;
    }

    void unlock()
    {
#if TAVELIN_CHECKED_MUTEX
        owner.store (std::thread::id());
#endif
        mutex.unlock();
    }

    /** Always false in unchecked builds. */
    bool isHeldByCurrentThread() const noexcept
    {
#if TAVELIN_CHECKED_MUTEX
        return owner.load() == std::this_thread::get_id();
#else
        return false;
#endif
    }

    /** Locks taken inside audio callbacks since the process started (0 in unchecked builds). */
    static long locksInsideAudioCallbacks() noexcept
    {
        return audioThreadLocks().load();
    }

    /** Counted with the locks: an audio callback found one of its owner's mutexes held by its own thread. */
    static void noteHeldInAudioCallback() noexcept
    {
#if TAVELIN_CHECKED_MUTEX
        audioThreadLocks().fetch_add (1);
#endif
    }

    /** Marks the calling thread as running an audio callback for its lifetime. */
    class AudioCallbackScope
    {
    public:
        AudioCallbackScope() noexcept : previous (insideAudioCallback()) { insideAudioCallback() = true; }
        ~AudioCallbackScope() { insideAudioCallback() = previous; }
        AudioCallbackScope (const AudioCallbackScope&) = delete;
        AudioCallbackScope& operator= (const AudioCallbackScope&) = delete;

    private:
        bool previous;
    };

private:
    static bool& insideAudioCallback() noexcept
    {
        static thread_local bool inside = false;
        return inside;
    }

    static std::atomic<long>& audioThreadLocks() noexcept
    {
        static std::atomic<long> count { 0 };
        return count;
    }

    std::mutex mutex;
#if TAVELIN_CHECKED_MUTEX
    std::atomic<std::thread::id> owner {};
#endif
};

} // namespace tavelin::common
