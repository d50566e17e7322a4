/*
 * Turns the calls of the message thread into state that the decode and audio threads pick up, and
 * reads back what they publish. A command is written whole under commandMutex, counted in
 * commandSerial, and followed by a wake signal; a later one overwrites it if it has not been taken
 * yet. The play flag, the current track and the heard place are atomics, while the requests,
 * formats and streams of the slots sit behind slotMutex. Notifications gather in queues and flags
 * until deliverEvents drains them.
 */
#include "Source/Core/Playback/PlaybackEngine.h"

#include "Source/Core/Playback/PlaybackEngineParts.h"

#include <thread>

// Construction, the commands and queries of the message thread, and the delivery of events.

namespace tavelin::core
{

using namespace enginedetail;

PlaybackEngine::PlaybackEngine (FileOpener o) : opener (std::move (o))
{
    outputStage.prepare (48000.0, 512);
    ring.setSize (2, ringCapacity);
    // the framework's buffers answer a failed allocation with null channels, not an exception
    if (ring.getWritePointer (0) == nullptr || ring.getWritePointer (1) == nullptr)
        throw std::bad_alloc();
    ring.clear();
    // These pointers hold only while the ring keeps its size; resizing it later would leave them
    // dangling.
    ringData[0] = ring.getWritePointer (0);
    ringData[1] = ring.getWritePointer (1);
    for (auto& g : eventGains)
        g.store (0.0f);
    // One more than the limit, because setNextTrack appends before it drops the oldest: the list
    // briefly holds 9 and need not reallocate.
    nextAnswers.reserve (maxStoredAnswers + 1);

    // Started last, so that the loop finds the ring, its pointers and the output stage ready.
    decodeThread = std::make_unique<DecodeThread> ([this] { decodeLoop(); });
    decodeThread->startThread (juce::Thread::Priority::high);
}

PlaybackEngine::~PlaybackEngine()
{
    // The flags are set before the signal, so a thread woken by it finds them true. If stopThread
    // has to kill the thread after 4 s it answers false, and loopActive is not waited for, since a
    // killed loop could never clear it.
    quit = true;
    cancelOpen = true;
    wake.signal();
    // the loop's own flag orders everything it touched before the members go away
    if (decodeThread->stopThread (4000))
        while (loopActive.load())
            juce::Thread::sleep (1);
}

//==============================================================================
void PlaybackEngine::play (const TrackRequest& request, double startSeconds, bool shouldPlay)
{
    {
        // All fields of a command change under one lock, so a reader holding it gets one whole
        // command, never halves of two.
        std::lock_guard<CheckedMutex> lock (commandMutex);
        commandKind = 1;
        commandRequest = request;
        commandStartSeconds = startSeconds > 0.0 ? startSeconds : 0.0;
        // The wish travels with the command; the playing flag itself is not touched here.
        commandPlaying = shouldPlay;
        // Answers given for the old sequence go, since the same entry key may come up again with
        // another successor.
        nextAnswers.clear();
        cancelOpen = true;
        stopped = false;
        decodingKey = request.entryKey;
        commandSerial += 1;
    }
    wake.signal();
}

void PlaybackEngine::stop()
{
    {
        std::lock_guard<CheckedMutex> lock (commandMutex);
        commandKind = 2;
        commandRequest = TrackRequest();
        commandStartSeconds = 0.0;
        commandPlaying = false;
        nextAnswers.clear();
        cancelOpen = true;
        stopped = true;
        decodingKey = 0;
        commandSerial += 1;
    }
    // Cleared at once, unlike in play, so isPlaying() does not wait for the decode thread.
    playing = false;
    wake.signal();
}

void PlaybackEngine::seek (double seconds)
{
    // the entry heard, with its own length: at a join the key and the times of one read belong together
    int64_t read = 0;
    const auto heard = readHeard (read);
    const auto now = snapshot();
    // The slot comes from the first read and the length from the second; differing keys mean that
    // a join fell between them, and the seek is dropped.
    if (now.entryKey == 0 || now.live || heard.key != now.entryKey || heard.slot < 0)
        return;
    TrackRequest request;
    {
        std::lock_guard<CheckedMutex> lock (slotMutex);
        // The slot may have been given to another entry since the read, so its key is compared
        // again under the lock.
        if (slotRequests[heard.slot].entryKey != heard.key)
            return;
        request = slotRequests[heard.slot];
    }
    // Stays 50 ms short of the end: in a 200 s track a seek to 500 lands at 199.95, and a track
    // shorter than 50 ms starts at 0.
    const double limit = std::max (now.lengthSeconds - 0.05, 0.0);
    // below 0 or not a number: from the start
    const double start = seconds > 0.0 ? std::min (limit, seconds) : 0.0;
    // A seek is a fresh play of the same request, so it also drops the stored answers; a paused
    // engine stays paused.
    play (request, start, playing.load());
}

void PlaybackEngine::pause()
{
    playing = false;
}

void PlaybackEngine::resume()
{
    if (currentKey.load() != 0)
        playing = true;
}

bool PlaybackEngine::isPlaying() const
{
    return playing.load();
}

int64_t PlaybackEngine::currentEntry() const
{
    return currentKey.load();
}

int64_t PlaybackEngine::decodingEntry() const
{
    return decodingKey.load();
}

void PlaybackEngine::setNextTrack (int64_t entryKey, std::optional<TrackRequest> next)
{
    {
        std::lock_guard<CheckedMutex> lock (commandMutex);
        // One answer per entry: a new one replaces the old and goes to the back, so it counts as
        // the youngest when the list is trimmed.
        nextAnswers.erase (std::remove_if (nextAnswers.begin(), nextAnswers.end(),
                                           [entryKey] (const NextAnswer& a) { return a.entryKey == entryKey; }),
                           nextAnswers.end());
        nextAnswers.push_back ({ entryKey, std::move (next) });
        if ((int) nextAnswers.size() > maxStoredAnswers)
            nextAnswers.erase (nextAnswers.begin());
    }
    wake.signal();
}

void PlaybackEngine::setCrossfadeSeconds (double seconds)
{
    crossfadeSeconds = crossfadeSecondsClamped (seconds);
}

double PlaybackEngine::getCrossfadeSeconds() const
{
    return crossfadeSeconds.load();
}

void PlaybackEngine::setDecodeAheadSeconds (double seconds)
{
    // Infinity and NaN select the default, marked by -1, which recomputeDecodeAhead recognises by
    // its sign; a finite negative setting becomes 0 instead.
    if (! std::isfinite (seconds))
        decodeAheadSeconds = -1.0;
    else
        decodeAheadSeconds = seconds < 0.0 ? 0.0 : std::min (seconds, 8.0);
    recomputeDecodeAhead();
    wake.signal();
}

int PlaybackEngine::getDecodeAheadFrames() const
{
    return decodeAheadFrames.load();
}

void PlaybackEngine::recomputeDecodeAhead()
{
    const double setting = decodeAheadSeconds.load();
    if (setting < 0.0)
    {
        decodeAheadFrames = defaultDecodeAheadFrames;
        return;
    }
    const double seconds = std::isfinite (setting) ? std::clamp (setting, 0.0, 8.0) : 0.0;
    // At 48000 Hz, 2 s gives 96000 frames, while 0.1 s gives 4800 and is raised to 8192. The upper
    // limit stays below ringCapacity, so the aim can be reached.
    const double frames = std::max (std::ceil (clampedRate (deviceRate.load()) * seconds), 8192.0);
    decodeAheadFrames = (int) std::min (frames, (double) maxDecodeAheadFrames);
}

void PlaybackEngine::setTrackGain (int64_t entryKey, float dB)
{
    if (entryKey != 0 && entryKey == currentKey.load())
        outputStage.setNormalisationGainRamped (dB);

    std::lock_guard<CheckedMutex> lock (slotMutex);
    // The request is updated too because seek plays it again; otherwise a seek would bring back
    // the old gain.
    for (auto& request : slotRequests)
        if (request.entryKey == entryKey)
            request.gainDb = dB;
    for (int i = 0; i < eventRingSize; ++i)
        if (events[i].entryKey == entryKey)
            eventGains[i] = dB;
}

// A copy counts only when heardChanges was even before it and unchanged after it. With 6 before
// and 8 after, the fields may mix two entries, so they are read again. After 64 failed rounds the
// thread yields, to let a preempted writer finish.
HeardClock::Entry PlaybackEngine::readHeard (int64_t& read) const
{
    for (int attempt = 0;; ++attempt)
    {
        const auto before = heardChanges.load();
        if ((before & 1u) == 0)
        {
            HeardClock::Entry entry { heardKey.load(),    heardStart.load(), heardBase.load(),
                                      heardLength.load(), heardSlot.load(),  heardLive.load() };
            read = heardRead.load();
            if (heardChanges.load() == before)
                return entry;
        }
        // the audio thread is inside the few stores of a stretch; it may have been preempted there
        if (attempt >= 64)
            std::this_thread::yield();
    }
}

PlaybackEngine::Snapshot PlaybackEngine::snapshot() const
{
    int64_t read = 0;
    const auto heard = readHeard (read);
    // a stop is shown at once, not when its fade has reached the speaker
    if (heard.key == 0 || currentKey.load() == 0)
        return {};
    const double rate = deviceRate.load();
    // With read 500000, start 480000 and base 96000 the place is frame 116000 of the entry. A
    // negative result, before the entry's start, shows as 0.
    const int64_t p = std::clamp<int64_t> (read + heard.base - heard.start, 0, std::max<int64_t> (heard.length, 0));
    return { heard.key, (double) p / rate, heard.live ? 0.0 : (double) heard.length / rate, heard.live };
}

double PlaybackEngine::positionSeconds() const
{
    // This and lengthSeconds() each take their own snapshot, so a join may fall between the two
    // calls; use one snapshot() when both must match.
    return snapshot().positionSeconds;
}

double PlaybackEngine::lengthSeconds() const
{
    return snapshot().lengthSeconds;
}

TrackFormat PlaybackEngine::currentTrackInfo() const
{
    // Describes the entry being rendered, not the one heard, so at a join it changes ahead of
    // snapshot().
    std::lock_guard<CheckedMutex> lock (slotMutex);
    const int slot = currentSlot.load();
    if (slot >= 0 && currentKey.load() != 0)
        return slotFormats[slot];
    return {};
}

std::shared_ptr<LiveStream> PlaybackEngine::currentLiveStream() const
{
    std::lock_guard<CheckedMutex> lock (slotMutex);
    const int slot = currentSlot.load();
    if (slot >= 0 && currentKey.load() != 0 && currentLive.load())
        return slotStreams[slot];
    return {};
}

void PlaybackEngine::setRadioOpener (LinkOpener newOpener)
{
    // Declared outside the locked scope, so the old opener and its captures are destroyed after
    // commandMutex is released.
    LinkOpener old;
    {
        std::lock_guard<CheckedMutex> lock (commandMutex);
        old = std::exchange (radioOpener, std::move (newOpener));
    }
}

void PlaybackEngine::setPodcastOpener (LinkOpener newOpener)
{
    LinkOpener old;
    {
        std::lock_guard<CheckedMutex> lock (commandMutex);
        old = std::exchange (podcastOpener, std::move (newOpener));
    }
}

void PlaybackEngine::setAnalysisSink (AnalysisSink* sink)
{
    analysisSink.store (sink);
}

bool PlaybackEngine::replaceAnalysisSink (AnalysisSink* sink, int waitMs)
{
    analysisSink.store (sink);
    // a block that began before the store may still hold the old sink; one that begins later sees the new one
    const auto seen = sinkUses.load();
    if ((seen & 1u) == 0)
        return true;
    const double deadline = juce::Time::getMillisecondCounterHiRes() + waitMs;
    // Any change is enough, even to another odd count: the block seen above has ended, and the one
    // running now began after the store.
    while (sinkUses.load() == seen)
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void PlaybackEngine::deliverEvents()
{
    juce::Array<juce::File> files;
    std::vector<std::pair<juce::String, juce::String>> errors;
    {
        std::lock_guard<CheckedMutex> lock (reportMutex);
        // Swapped out under the lock and reported after it, so no callback runs while reportMutex
        // is held; files added meanwhile wait for the next call.
        files.swapWith (failedFiles);
    }
    for (const auto& file : files)
        if (onOpenFailed)
            onOpenFailed (file);

    {
        std::lock_guard<CheckedMutex> lock (reportMutex);
        errors.swap (streamErrors);
    }
    for (const auto& [link, message] : errors)
        if (onStreamError)
            onStreamError (link, message);

    for (int64_t k = 0; startedKeys.tryRead (k);)
        if (k != 0 && onTrackStarted)
            onTrackStarted (k);
    // A single cell: if several requests were stored since the last call, only the latest is
    // delivered. The exchange clears it even when no callback is set.
    if (const auto k = needNextKey.exchange (0); k != 0 && onNeedNext)
        onNeedNext (k);
    if (finishedPending.exchange (false) && onFinished)
        onFinished();
}

double PlaybackEngine::getDeviceRate() const
{
    return deviceRate.load();
}

void PlaybackEngine::setOutputLatency (int frames)
{
    // Each delay is limited to half of its own buffer, which leaves room for new audio behind the
    // frames held back.
    heardLatency = std::clamp (frames, 0, PlayedDelay::capacity / 2);
    // the sink's delay follows at the next block, with what its picture adds then
    playedDelay.setDelay (heardLatency.load());
    monoHoldBack = std::clamp (frames, 0, monoSize / 2);
}

int PlaybackEngine::readMono (float* destination, int maxFrames)
{
    // With 6000 frames waiting and 5000 held back, a request for 2048 takes 1000.
    const int ready = monoFramesReady();
    return ready > 0 ? mono.read (destination, std::min (maxFrames, ready)) : 0;
}

int PlaybackEngine::monoFramesReady() const
{
    return std::max (mono.available() - monoHoldBack.load(), 0);
}

void PlaybackEngine::discardMono()
{
    mono.discard();
}

int PlaybackEngine::framesAhead() const
{
    return framesInRing();
}

bool PlaybackEngine::isDrained() const
{
    return drained.load();
}

bool PlaybackEngine::isCommandPending() const
{
    return commandSerial.load() != doneSerial.load();
}

int PlaybackEngine::handoversWaiting() const
{
    return eventsWritten.load() - eventsRead.load();
}

std::vector<int64_t> PlaybackEngine::storedAnswerKeys() const
{
    std::vector<int64_t> keys;
    std::lock_guard<CheckedMutex> lock (commandMutex);
    for (const auto& a : nextAnswers)
        keys.push_back (a.entryKey);
    return keys;
}

bool PlaybackEngine::canRenderWithoutWaiting (int frames) const
{
    // a flush waits for the audio thread's acknowledgement: render at once
    if (flushRequested.load() && flushAck.load() != flushSerial.load())
        return true;
    // Must follow the flush check: a command waiting for its flush would otherwise never get the
    // block that acknowledges it.
    if (isCommandPending())
        return false;
    if (! playing.load())
        return true;
    // At the end the ring may hold less than a block for good; drained lets that remainder out.
    return framesInRing() >= frames || drained.load();
}

int PlaybackEngine::framesInRing() const noexcept
{
    const int w = writeIndex.load();
    const int r = readIndex.load();
    // Adding the capacity corrects a negative difference once the writer has wrapped: w 100 and r
    // 1568700 give 168. Equal indexes read as empty, so the ring can hold at most ringCapacity - 1
    // frames.
    return ((w - r) % ringCapacity + ringCapacity) % ringCapacity;
}

} // namespace tavelin::core
