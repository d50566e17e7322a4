/*
 * Stands in for a sound card by pulling blocks from an audio source, either on a thread of its own
 * or directly on the caller's. Both ways end in pullBlock, which waits for readiness if asked to,
 * fills the buffer with junk, renders, and then collects the samples and adds up the totals. The
 * thread prepares the source when it starts, handles rate changes and holds between blocks, and
 * releases the source when it ends. The state lock with its condition lets start and changeRate
 * wait for the thread, while a second lock guards the collected samples that the query functions
 * read.
 */
#include "FakeAudioDevice.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tavelin::test
{

// At least one channel is kept even if the options ask for none, so collected[0] exists for the
// functions that use it.
FakeAudioDevice::FakeAudioDevice (juce::AudioSource& s, Options o)
    : source (s)
    , options (std::move (o))
    , block (std::max (options.channels, 1), std::max (options.blockSize, 1))
    , rate (options.sampleRate)
    , collected ((size_t) std::max (options.channels, 1))
{}

// The thread releases the source itself before it ends, so a release is left to do here only after
// direct pulls or a rate change made without the thread.
FakeAudioDevice::~FakeAudioDevice()
{
    stop();
    if (prepared)
        release();
}

void FakeAudioDevice::start()
{
    if (thread.joinable())
        return;
    quit = false;
    thread = std::thread ([this] { run(); });
    std::unique_lock<std::mutex> l (stateLock);
    // The thread sets running after prepare, so the source is ready for playback once start
    // returns.
    stateChanged.wait (l, [this] { return running.load(); });
}

void FakeAudioDevice::stop()
{
    if (! thread.joinable())
        return;
    quit = true;
    thread.join();
}

void FakeAudioDevice::setHold (bool hold)
{
    held = hold;
}

void FakeAudioDevice::prepare()
{
    source.prepareToPlay (options.blockSize, rate.load());
    prepared = true;
}

void FakeAudioDevice::release()
{
    source.releaseResources();
    prepared = false;
}

void FakeAudioDevice::changeRate (double newRate)
{
    // With no thread running, the change is made right here; otherwise the thread must do it, so
    // that the source is not prepared again in the middle of a block.
    if (! thread.joinable())
    {
        if (prepared)
            release();
        rate = newRate;
        prepare();
        return;
    }
    {
        std::lock_guard<std::mutex> l (stateLock);
        pendingRate = newRate;
    }
    std::unique_lock<std::mutex> l (stateLock);
    // The thread sets pendingRate back to 0 only after preparing again, so on return the new rate
    // is in force. As 0 means no request, newRate has to be above 0. The check of running ends the
    // wait if the thread stops first.
    stateChanged.wait (l, [this] { return pendingRate.load() == 0.0 || ! running.load(); });
}

void FakeAudioDevice::run()
{
    prepare();
    {
        std::lock_guard<std::mutex> l (stateLock);
        running = true;
    }
    stateChanged.notify_all();

    using clock = std::chrono::steady_clock;
    auto origin = clock::now();
    int64_t framesSinceOrigin = 0;

    while (! quit.load())
    {
        if (const double r = pendingRate.load(); r > 0.0)
        {
            release();
            rate = r;
            prepare();
            // The frames counted so far belong to the old rate, so the timing starts afresh.
            origin = clock::now();
            framesSinceOrigin = 0;
            {
                // Changing the value under the lock keeps the waiting caller from missing the
                // notification between its check and its sleep.
                std::lock_guard<std::mutex> l (stateLock);
                pendingRate = 0.0;
            }
            stateChanged.notify_all();
        }

        if (held.load())
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            // The origin moves along during a hold, so real-time pulling resumes at normal pace
            // instead of rushing to catch up.
            origin = clock::now();
            framesSinceOrigin = 0;
            continue;
        }

        if (options.pace == Pace::realTime)
        {
            // Each due time is reckoned from the origin, not from the previous block, so late
            // wake-ups don't add up. At 48000 Hz with blocks of 512, the third block is due 1024 /
            // 48000 s, about 21.3 ms, after the origin.
            const auto due = origin
                + std::chrono::duration_cast<clock::duration> (
                                 std::chrono::duration<double> ((double) framesSinceOrigin / rate.load()));
            std::this_thread::sleep_until (due);
        }

        pullBlock (options.blockSize);
        framesSinceOrigin += options.blockSize;
    }

    release();
    {
        std::lock_guard<std::mutex> l (stateLock);
        running = false;
    }
    stateChanged.notify_all();
}

void FakeAudioDevice::waitUntilReady (int frames)
{
    if (options.pace != Pace::asFastAsPossible || ! options.readyCheck)
        return;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + options.readyTimeoutMs;
    while (! options.readyCheck (frames))
    {
        if (quit.load() || juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            // The block is still pulled after giving up, whether for the time limit or for quit;
            // the count lets a test notice.
            timeouts += 1;
            return;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

// Runs on the calling thread and shares the buffer and source with run without a lock, so it is
// meant for times when the device's thread is not running.
void FakeAudioDevice::pull (int frames)
{
    if (! prepared)
        prepare();
    pullBlock (frames);
}

bool FakeAudioDevice::pullUntil (const std::function<bool()>& done, int64_t maxFrames, int frames)
{
    // The limit counts from the frames pulled so far and is checked between blocks, so the last
    // block may pass it: from 1000 with maxFrames 1000 and blocks of 512, pulling ends at 2024.
    const int64_t limit = pulled.load() + maxFrames;
    while (! done())
    {
        if (pulled.load() >= limit)
            return false;
        pull (frames > 0 ? frames : options.blockSize);
    }
    return true;
}

void FakeAudioDevice::pullBlock (int frames)
{
    frames = std::max (frames, 1);
    if (block.getNumSamples() < frames)
        block.setSize (block.getNumChannels(), frames);

    waitUntilReady (frames);

    // the device hands over dirty buffers; the source must fill every sample
    for (int c = 0; c < block.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 1.0e3f, frames);

    juce::AudioSourceChannelInfo info (&block, 0, frames);
    // The probe is read right around the render call, which keeps the copying into collected below
    // out of the count.
    const long before = options.allocationProbe ? options.allocationProbe() : 0;
    source.getNextAudioBlock (info);
    if (options.allocationProbe)
        allocations += options.allocationProbe() - before;

    if (options.collect)
    {
        std::lock_guard<std::mutex> l (collectLock);
        // A block is stored whole or not at all: with a limit of 1000 and blocks of 512, the first
        // is kept and the second dropped, as it would make 1024.
        if ((int64_t) collected[0].size() + frames <= options.collectLimitFrames)
            for (int c = 0; c < block.getNumChannels(); ++c)
                collected[(size_t) c].insert (collected[(size_t) c].end(), block.getReadPointer (c),
                                              block.getReadPointer (c) + frames);
    }
    blocks += 1;
    // The total grows after collecting, so frames that waitForFrames has seen are already stored,
    // as far as the limit allowed.
    pulled += frames;
}

bool FakeAudioDevice::waitForFrames (int64_t frames, int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (pulled.load() < frames)
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

std::vector<float> FakeAudioDevice::channel (int index) const
{
    std::lock_guard<std::mutex> l (collectLock);
    if (index < 0 || index >= (int) collected.size())
        return {};
    return collected[(size_t) index];
}

int64_t FakeAudioDevice::collectedFrames() const
{
    std::lock_guard<std::mutex> l (collectLock);
    return (int64_t) collected[0].size();
}

int64_t FakeAudioDevice::nonSilentFrames (float threshold) const
{
    std::lock_guard<std::mutex> l (collectLock);
    int64_t count = 0;
    for (size_t i = 0; i < collected[0].size(); ++i)
        for (const auto& c : collected)
            if (std::abs (c[i]) > threshold)
            {
                ++count;
                // Leaves the channel loop, so a frame counts once however many channels are loud.
                break;
            }
    return count;
}

int64_t FakeAudioDevice::firstNonSilentFrame (int64_t from, float threshold) const
{
    std::lock_guard<std::mutex> l (collectLock);
    for (size_t i = (size_t) std::max<int64_t> (from, 0); i < collected[0].size(); ++i)
        for (const auto& c : collected)
            if (std::abs (c[i]) > threshold)
                return (int64_t) i;
    return -1;
}

int64_t FakeAudioDevice::lastNonSilentFrame (float threshold) const
{
    std::lock_guard<std::mutex> l (collectLock);
    // The test comes before the decrement, so the unsigned index runs from the last frame down to
    // 0, and an empty collection skips the loop.
    for (size_t i = collected[0].size(); i-- > 0;)
        for (const auto& c : collected)
            if (std::abs (c[i]) > threshold)
                return (int64_t) i;
    return -1;
}

// Empties the channels but keeps their number. The pulled total stays, so later indexes into the
// collection no longer match it.
void FakeAudioDevice::clearCollected()
{
    std::lock_guard<std::mutex> l (collectLock);
    for (auto& c : collected)
        c.clear();
}

} // namespace tavelin::test
