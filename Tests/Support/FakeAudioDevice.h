#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavelin::test
{

/** Stands in for an audio device: a thread of its own that prepares a juce::AudioSource and pulls blocks of a
    chosen size from it, at real-time pace or as fast as possible, optionally keeping what came out.

    Pulling as fast as possible would overtake a source that decodes on another thread; give such a source a
    readyCheck (for the playback engine: canRenderWithoutWaiting), and the device waits, in 1 ms steps, until the
    next block can be rendered without an underrun, so what is collected does not depend on the machine's load.
    A block is pulled anyway after readyTimeoutMs (the test then sees the gap).

    The device can also be driven from the calling thread (prepare and pull without start), for tests that need
    to place every block themselves. */
class FakeAudioDevice
{
public:
    enum class Pace
    {
        realTime,
        asFastAsPossible
    };

    struct Options
    {
        int blockSize = 512;
        double sampleRate = 48000.0;
        int channels = 2;
        Pace pace = Pace::asFastAsPossible;
        bool collect = true;
        int64_t collectLimitFrames = 48000 * 120;
        /** Asked before each block with its size; false makes the device wait (fast pace only). */
        std::function<bool (int frames)> readyCheck;
        int readyTimeoutMs = 5000;
        /** When set, called right before and after each getNextAudioBlock; the differences are summed into
            allocationsInCallbacks (pass tavelin::test::threadAllocationCount). */
        std::function<long()> allocationProbe;
    };

    FakeAudioDevice (juce::AudioSource& source, Options options);
    ~FakeAudioDevice();

    /** Starts the device thread, which calls prepareToPlay and then pulls blocks. */
    void start();
    /** Stops pulling and calls releaseResources on the device thread; waits for it. */
    void stop();
    bool isRunning() const { return running.load(); }

    /** Releases and prepares the source again at another rate between two blocks, as a device restart does.
        Waits until it happened (or, with no thread running, does it at once). */
    void changeRate (double newRate);

    /** Stops pulling (the device thread idles) without releasing the source, or starts again. */
    void setHold (bool hold);

    /** Calling-thread use: prepareToPlay once, then pull blocks one at a time. */
    void prepare();
    void pull (int frames);
    void release();
    /** Calling-thread use: pulls blocks until done answers true (asked before each block); false when maxFrames
        were pulled first. */
    bool pullUntil (const std::function<bool()>& done, int64_t maxFrames, int frames = 0);

    int64_t framesPulled() const { return pulled.load(); }
    int64_t blocksPulled() const { return blocks.load(); }
    double sampleRate() const { return rate.load(); }
    long allocationsInCallbacks() const { return allocations.load(); }
    /** Blocks pulled after readyCheck kept saying no until the time-out. */
    int64_t readyTimeouts() const { return timeouts.load(); }

    /** Waits until at least `frames` frames were pulled. */
    bool waitForFrames (int64_t frames, int timeoutMs = 20000) const;

    /** Copies of the collected output: one vector per channel, every frame pulled since start (up to the
        limit). */
    std::vector<float> channel (int index) const;
    int64_t collectedFrames() const;
    /** Frames in which some channel's magnitude exceeds threshold. */
    int64_t nonSilentFrames (float threshold = 1.0e-6f) const;
    /** Index of the first frame in which some channel's magnitude exceeds threshold, from `from` on; -1 if none. */
    int64_t firstNonSilentFrame (int64_t from = 0, float threshold = 1.0e-6f) const;
    /** Index of the last such frame; -1 if none. */
    int64_t lastNonSilentFrame (float threshold = 1.0e-6f) const;
    void clearCollected();

private:
    void run();
    void pullBlock (int frames);
    void waitUntilReady (int frames);

    juce::AudioSource& source;
    Options options;
    juce::AudioBuffer<float> block;
    std::thread thread;
    std::atomic<bool> running { false }, quit { false }, held { false };
    std::atomic<double> rate;
    std::atomic<double> pendingRate { 0.0 };
    std::atomic<int64_t> pulled { 0 }, blocks { 0 }, timeouts { 0 };
    std::atomic<long> allocations { 0 };
    bool prepared = false;

    mutable std::mutex collectLock;
    std::vector<std::vector<float>> collected;
    mutable std::mutex stateLock;
    mutable std::condition_variable stateChanged;
};

} // namespace tavelin::test
