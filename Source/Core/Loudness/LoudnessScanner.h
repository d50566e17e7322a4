#pragma once

#include "Source/Core/Loudness/LoudnessCache.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace tavelin::core
{

/** Measures requested files one at a time, in request order, on the thread "TAVELIN loudness"; valid results
    go into the cache and to onMeasured on the message thread. */
class LoudnessScanner final : private juce::Thread
{
public:
    using ReaderFactory = std::function<std::unique_ptr<juce::AudioFormatReader> (const juce::File&)>;

    LoudnessScanner (LoudnessCache& cache, ReaderFactory opener);
    ~LoudnessScanner() override;

    /** Queues a path that is not cached yet, once; true when it was queued now. Message thread. */
    bool request (const juce::String& path);

    /** Called on the message thread with every valid measurement. */
    std::function<void (const juce::File&, const LoudnessResult&)> onMeasured;

private:
    void run() override;
    void deliver (const juce::String& path, const LoudnessResult& result);

    LoudnessCache* cache;
    ReaderFactory readerFactory;
    std::mutex queueLock;
    juce::StringArray queue;
    std::atomic<bool> skipCurrent { false };
    juce::WaitableEvent wakeUp;
    juce::String currentPath;
    std::shared_ptr<std::atomic<bool>> alive;
};

} // namespace tavelin::core
