/*
 * Takes file paths from callers, measures them on one background thread and hands the valid
 * results back through onMeasured. request filters out known paths and queues the rest, and run
 * takes them from the front, measures or finds them in the cache, stores them and passes them to
 * deliver, which hops to the message thread. queueLock guards the queue and currentPath, which the
 * two threads share. The wakeUp event ends the idle wait after a new path or at shutdown.
 */
#include "Source/Core/Loudness/LoudnessScanner.h"

#include "Source/Core/Library/FileHooks.h"
#include "Source/Core/Loudness/LoudnessMeasurement.h"

namespace tavelin::core
{

namespace
{
/** Examining a file on a network share can block for long, so such paths are looked up on the scanner's
        thread instead of the message thread. */
bool onNetworkShare (const juce::String& path)
{
    return networkPathHook && networkPathHook (path);
}
} // namespace

LoudnessScanner::LoudnessScanner (LoudnessCache& c, ReaderFactory opener)
    : juce::Thread ("TAVELIN loudness")
    , cache (&c)
    , readerFactory (std::move (opener))
    , alive (std::make_shared<std::atomic<bool>> (true))
{
    // Started last, because run uses the members set up above.
    startThread (juce::Thread::Priority::background);
}

LoudnessScanner::~LoudnessScanner()
{
    // Turns callbacks that still wait in the message queue into no-ops. This relies on the
    // destructor running on the message thread, so that none of them is halfway through.
    alive->store (false);
    skipCurrent = true;
    signalThreadShouldExit();
    // An idle run waits on this event without a timeout, so the exit flag alone would not wake it.
    wakeUp.signal();
    stopThread (10000);
}

bool LoudnessScanner::request (const juce::String& path)
{
    // For a network path the answer can be true although the result is cached; run then delivers
    // the cached result without measuring.
    if (! onNetworkShare (path) && cache->lookup (path).has_value())
        return false;

    {
        const std::lock_guard<std::mutex> guard (queueLock);
        // currentPath covers the time between leaving the queue and reaching the cache, when
        // neither of them knows the path.
        if (queue.contains (path, false) || path == currentPath)
            return false;
        queue.add (path);
    }
    wakeUp.signal();
    return true;
}

void LoudnessScanner::deliver (const juce::String& path, const LoudnessResult& result)
{
    // The lambda owns a share of the flag, so it can test it after the scanner is gone and before
    // it touches this.
    juce::MessageManager::callAsync ([this, flag = alive, path, result] {
        if (flag->load() && onMeasured)
            onMeasured (juce::File (path), result);
    });
}

void LoudnessScanner::run()
{
    while (! threadShouldExit())
    {
        juce::String path;
        {
            const std::lock_guard<std::mutex> guard (queueLock);
            if (! queue.isEmpty())
            {
                path = queue[0];
                queue.remove (0);
                // Set under the same lock as the removal, so request sees the path in one place or
                // the other.
                currentPath = path;
            }
        }

        if (path.isEmpty())
        {
            wakeUp.wait (-1);
            continue;
        }

        skipCurrent = false;

        // a network path skipped the lookup on the message thread; it may be cached after all
        std::optional<LoudnessResult> cached;
        if (onNetworkShare (path))
            cached = cache->lookup (path);

        LoudnessResult result;
        if (cached.has_value())
        {
            result = *cached;
        }
        else
        {
            std::unique_ptr<juce::AudioFormatReader> reader;
            if (readerFactory)
                reader = readerFactory (juce::File (path));
            if (reader != nullptr)
                result = measureLoudness (*reader, &skipCurrent);
        }

        if (threadShouldExit())
            return;

        if (result.valid)
        {
            if (! cached.has_value())
                cache->store (path, result);
            deliver (path, result);
        }

        // Cleared after the store. A path without a valid result is not cached, so it may be
        // requested again from here on.
        const std::lock_guard<std::mutex> guard (queueLock);
        currentPath = {};
    }
}

} // namespace tavelin::core
