#include "Source/Core/Playback/PlaybackEngine.h"

#include "Source/Core/Playback/ExactOutput.h"
#include "Source/Core/Playback/PlaybackEngineParts.h"
#include "Source/Core/Playback/ThreadPriority.h"

// The audio-thread side: block rendering from the ring, hand-over records applied at their frames.

namespace tavelin::core
{

using namespace enginedetail;

namespace
{
/** Marks a stretch in which the audio thread may use the sink it loaded (replaceAnalysisSink waits for its end). */
struct SinkUse
{
    explicit SinkUse (std::atomic<uint32_t>& c) noexcept : count (c) { count.fetch_add (1); }
    ~SinkUse() { count.fetch_add (1); }
    std::atomic<uint32_t>& count;
};
} // namespace

void PlaybackEngine::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const bool changed = std::abs (rate - deviceRate.load()) > 0.5;
    const double position = positionSeconds();

    deviceRate = rate;
    recomputeDecodeAhead();
    outputStage.prepare (rate, std::max (samplesPerBlockExpected, 64));
    {
        const SinkUse use (sinkUses);
        if (auto* sink = analysisSink.load())
            sink->prepare (rate);
    }
    rampGain = 0.0f;
    audioRoleTaken = false;
    playedDelay.clear();
    // a new start has dropped what the device held
    heardClock.clear();
    audioRunning = true;

    if (! changed)
        return;

    std::unique_lock<CheckedMutex> lock (commandMutex);
    if (commandSerial.load() == doneSerial.load())
    {
        lock.unlock();
        if (currentKey.load() == 0 || stopped.load())
            return;
        TrackRequest request;
        {
            std::lock_guard<CheckedMutex> slotLock (slotMutex);
            request = slotRequests[std::max (currentSlot.load(), 0)];
        }
        play (request, position, playing.load());
    }
    else
    {
        commandSerial += 1;
        lock.unlock();
        wake.signal();
    }
}

void PlaybackEngine::releaseResources()
{
    audioRunning = false;
}

void PlaybackEngine::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const CheckedMutex::AudioCallbackScope audioCallback;
    callbacks.fetch_add (1);
    if (! audioRoleTaken)
    {
        // once per device start, on the device's own thread (a new start may bring a new thread)
        audioRoleTaken = true;
        if (threadRoleHook)
            threadRoleHook (ThreadRole::audio);
    }
    if (info.buffer == nullptr || info.numSamples <= 0)
        return;

    auto& buffer = *info.buffer;
    buffer.clear (info.startSample, info.numSamples);
    callbackFrames = info.numSamples;

    int done = 0;
    while (done < info.numSamples)
    {
        int count = info.numSamples - done;
        // every hand-over record starts a stretch of its own, so that the entry, its position and its loudness
        // gain switch at the record's frame and not at the start of the block that holds it; records due now are
        // applied at the stretch's start, so the stretch ends at the first one still ahead (two entries shorter
        // than a block start in it)
        if (playing.load() || rampGain > 0.0f)
            for (int32_t e = eventsRead.load(), written = eventsWritten.load(); e != written; ++e)
            {
                const int64_t d = events[e % eventRingSize].samplePosition - framesRead.load();
                if (d >= 1)
                {
                    count = (int) std::min<int64_t> (count, d);
                    break;
                }
            }
        renderBlock (buffer, info.startSample + done, count);
        // stretch by stretch, so that the lift begins and ends with the entry's own frames
        if (liftsNow())
            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                auto* samples = buffer.getWritePointer (c, info.startSample + done);
                for (int i = 0; i < count; ++i)
                    samples[i] = ExactOutput::lift (samples[i]);
            }
        done += count;
    }
}

void PlaybackEngine::renderBlock (juce::AudioBuffer<float>& buffer, int s, int n) noexcept
{
    if (commandMutex.isHeldByCurrentThread() || slotMutex.isHeldByCurrentThread()
        || reportMutex.isHeldByCurrentThread())
        CheckedMutex::noteHeldInAudioCallback();

    const int ch = std::min (buffer.getNumChannels(), 2);
    const float step = (float) (1.0 / (deviceRate.load() * 0.008));

    if (flushRequested.load())
    {
        if (rampGain > 0.0f)
        {
            // the decode thread waits for the acknowledgement below before it touches the counts
            const int64_t readStart = framesRead.load();
            const int m = std::min (framesInRing(), n);
            const int got = readRing (buffer, s, m, ch);
            noteRendered (n, readStart, got);
            for (int i = 0; i < got; ++i)
            {
                rampGain = std::max (rampGain - 4.0f * step, 0.0f);
                for (int c = 0; c < ch; ++c)
                    buffer.getWritePointer (c, s)[i] *= rampGain;
            }
            outputStage.process (buffer, s, n);
        }
        else
        {
            heardClock.hold (n);
            noteRendered (0, 0, 0);
        }
        rampGain = 0.0f;
        flushAck = flushSerial.load();
        return;
    }

    const bool isPlayingNow = playing.load();
    const SinkUse use (sinkUses);
    auto* sink = analysisSink.load();
    if (sink != nullptr)
        playedDelay.setDelay (feedDelayFrames (heardLatency.load(), callbackFrames.load(), sink->picturePath()));

    if (! isPlayingNow && rampGain <= 0.0f)
    {
        applyEvents (framesRead.load());
        noteRendered (n, framesRead.load(), 0);
        if (sink != nullptr && ch >= 1)
            playedDelay.push (*sink, buffer.getReadPointer (0, s), buffer.getReadPointer (ch - 1, s), n,
                              timelineBase.load() + framesRead.load(), false, currentKey.load());
        return;
    }

    const int m = std::min (framesInRing(), n);
    applyEvents (framesRead.load());
    const int64_t readStart = framesRead.load();
    const int64_t position = timelineBase.load() + readStart;
    const int got = readRing (buffer, s, m, ch);
    noteRendered (n, readStart, got);

    if (got < n && isPlayingNow && drained.load() && framesInRing() == 0 && eventsRead.load() == eventsWritten.load())
    {
        playing = false;
        finishedPending = true;
    }

    if (rampGain < 1.0f || ! isPlayingNow)
    {
        for (int i = 0; i < got; ++i)
        {
            if (isPlayingNow)
            {
                rampGain += step;
                if (rampGain > 1.0f - 1.0e-6f)
                    rampGain = 1.0f;
            }
            else
            {
                rampGain -= step;
                // float steps never land exactly on zero; the fade must end in true silence
                if (rampGain < 1.0e-6f)
                    rampGain = 0.0f;
            }
            if (rampGain < 1.0f)
                for (int c = 0; c < ch; ++c)
                    buffer.getWritePointer (c, s)[i] *= rampGain;
        }
    }
    if (got == 0 && ! isPlayingNow)
        rampGain = 0.0f;

    if (sink != nullptr && ch >= 1)
        playedDelay.push (*sink, buffer.getReadPointer (0, s), buffer.getReadPointer (ch - 1, s), got, position,
                          isPlayingNow, currentKey.load());

    outputStage.process (buffer, s, n);
    if (ch >= 1)
        mono.write (buffer.getReadPointer (0, s), ch >= 2 ? buffer.getReadPointer (1, s) : nullptr, n);
}

int PlaybackEngine::readRing (juce::AudioBuffer<float>& buffer, int s, int m, int ch) noexcept
{
    const int r = readIndex.load();
    const int w = writeIndex.load();
    const int available = ((w - r) % ringCapacity + ringCapacity) % ringCapacity;
    const int k = std::min (available, std::max (m, 0));
    if (k <= 0 || ch < 1)
        return 0;

    const int first = std::min (k, ringCapacity - r);
    auto copyPiece = [&] (int from, int to, int count) {
        if (count <= 0)
            return;
        float* left = buffer.getWritePointer (0, to);
        if (ch >= 2)
        {
            juce::FloatVectorOperations::copy (left, ringData[0] + from, count);
            juce::FloatVectorOperations::copy (buffer.getWritePointer (1, to), ringData[1] + from, count);
        }
        else
        {
            juce::FloatVectorOperations::copy (left, ringData[0] + from, count);
            juce::FloatVectorOperations::add (left, ringData[1] + from, count);
            juce::FloatVectorOperations::multiply (left, 0.5f, count);
        }
    };
    copyPiece (r, s, first);
    copyPiece (0, s + first, k - first);

    readIndex = (r + k) % ringCapacity;
    framesRead += k;
    return k;
}

void PlaybackEngine::applyEvents (int64_t limit) noexcept
{
    for (;;)
    {
        const int32_t er = eventsRead.load();
        if (er == eventsWritten.load())
            return;
        const int index = er % eventRingSize;
        const auto& record = events[index];
        if (record.samplePosition > limit)
            return;

        currentChanges.fetch_add (1);
        currentStart = record.samplePosition;
        currentBase = record.positionBase;
        currentLength = record.length;
        currentLive = record.live;
        currentSlot = record.slot;
        currentKey = record.entryKey;
        currentExactBits = record.exactBits;
        currentChanges.fetch_add (1);

        // a step, not a ramp: a ramp from the previous entry's gain would play the start of this one at the
        // wrong level (up to the whole difference between the two gains)
        outputStage.setNormalisationGain (cleanGain (eventGains[index].load()));

        startedKeys.append (record.entryKey);
        eventsRead = er + 1;
    }
}

void PlaybackEngine::noteRendered (int frames, int64_t readStart, int got) noexcept
{
    if (frames > 0)
        heardClock.note (frames, readStart, got,
                         { currentKey.load(), currentStart.load(), currentBase.load(), currentLength.load(),
                           currentSlot.load(), currentLive.load() });
    int64_t read = 0;
    const auto& heard = heardClock.heard (heardLatency.load(), read);
    heardChanges.fetch_add (1);
    heardKey = heard.key;
    heardStart = heard.start;
    heardBase = heard.base;
    heardLength = heard.length;
    heardSlot = heard.slot;
    heardLive = heard.live;
    heardRead = read;
    heardChanges.fetch_add (1);
}

} // namespace tavelin::core
