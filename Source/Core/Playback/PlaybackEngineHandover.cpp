/*
 * Writes converted frames to the ring and records the frame at which an entry takes over. Outside
 * a fade, frames go straight into the ring; during one, writeRing pulls as many from the incoming
 * track and mixes the two, so the outgoing track sets the pace. startTrack makes a gapless join,
 * while a fade runs from maybeStartCrossfade to finishCrossfade, with the outgoing converter
 * drained in between. Both ways push the record before the new entry's first frame is written,
 * then ask for its successor.
 */
#include "Source/Core/Playback/PlaybackEngine.h"

#include "Source/Core/Playback/PlaybackEngineParts.h"

#include "Source/Core/Format/FormatTexts.h"

// The decode-ahead ring and the hand-over between entries: gapless joins and crossfades.

namespace tavelin::core
{

using namespace enginedetail;

void PlaybackEngine::writeRing (DecodeState& state, const float* left, const float* right, int frames)
{
    if (frames <= 0)
        return;

    if (state.incoming != nullptr)
    {
        frames = std::min (frames, incomingCapacity);
        readIncoming (state, frames);
        const float* in[2] = { state.incomingBuffer.getReadPointer (0), state.incomingBuffer.getReadPointer (1) };
        const float* out[2] = { left, right };
        // The extra 1 keeps both ends inside the curve: a fade of 3 frames uses 1/4, 2/4 and 3/4
        // of the quarter turn. The squares of cosine and sine add up to 1, which keeps the power
        // even. Frames past the fade length stay at the end of the curve, where the incoming track
        // alone remains.
        const double total = (double) state.fadeLength + 1.0;
        for (int c = 0; c < 2; ++c)
        {
            float* mix = state.mixBuffer.getWritePointer (c);
            for (int i = 0; i < frames; ++i)
            {
                const double w =
                    std::min ((double) (state.fadePosition + i + 1) / total, 1.0) * juce::MathConstants<double>::halfPi;
                mix[i] = (float) std::cos (w) * state.fadeGain * out[c][i] + (float) std::sin (w) * in[c][i];
            }
        }
        state.fadePosition += frames;
        left = state.mixBuffer.getReadPointer (0);
        right = state.mixBuffer.getReadPointer (1);
    }

    appendToRing (left, right, frames);
}

void PlaybackEngine::appendToRing (const float* left, const float* right, int frames)
{
    const int w = writeIndex.load();
    const int r = readIndex.load();
    // One cell stays empty, so equal indexes mean an empty ring. With a capacity of 100, a write
    // index of 10 and a read index of 4, the space is 93. Frames beyond the space are not written,
    // so callers check for room first.
    const int space = ((r - w - 1) % ringCapacity + ringCapacity) % ringCapacity;
    const int n = std::min (frames, space);
    if (n <= 0)
        return;

    const int first = std::min (n, ringCapacity - w);
    juce::FloatVectorOperations::copy (ringData[0] + w, left, first);
    juce::FloatVectorOperations::copy (ringData[1] + w, right, first);
    if (n > first)
    {
        juce::FloatVectorOperations::copy (ringData[0], left + first, n - first);
        juce::FloatVectorOperations::copy (ringData[1], right + first, n - first);
    }
    // Stored after the copy, so the reader is not shown frames that are not there yet.
    writeIndex = (w + n) % ringCapacity;

    if (auto* sink = analysisSink.load())
        sink->pushLive (left, right, n, timelineBase.load() + framesWritten.load(), deviceRate.load());
    framesWritten += n;
}

//==============================================================================
// Hand-over between entries

void PlaybackEngine::pushHandover (DecodeState& state, OpenedTrack& track, int64_t samplePosition, int64_t positionBase,
                                   double ratio, bool crossfade)
{
    const int slot = state.slotCounter;
    state.slotCounter = (state.slotCounter + 1) % slotCount;
    track.slot = slot;

    // Keeps the slot's former stream until the lock is released, so it is not destroyed under
    // slotMutex.
    std::shared_ptr<LiveStream> replaced;
    {
        std::lock_guard<CheckedMutex> lock (slotMutex);
        slotFormats[slot] = track.format;
        slotRequests[slot] = track.request;
        replaced = std::exchange (slotStreams[slot], track.stream);

        // the record is filled under the lock too: setTrackGain reads the keys of waiting records
        const int index = eventsWritten.load() % eventRingSize;
        auto& record = events[index];
        record.samplePosition = samplePosition;
        record.entryKey = track.request.entryKey;
        record.length = roundToInt64 ((double) track.length / ratio);
        record.positionBase = positionBase;
        record.slot = slot;
        record.live = track.live;
        record.crossfade = crossfade;
        const auto& f = track.format;
        // A 16-bit lossless stereo track at 44,100 Hz gives 16 on a device at the same rate, but 0
        // at 48,000 Hz, where resampling changes the samples.
        const bool unchanged = ! track.live && ! crossfade && isLosslessCodec (f) && f.bitsPerSample >= 1
                               && f.bitsPerSample <= 24 && f.numChannels >= 1 && f.numChannels <= 2
                               && std::abs (f.sampleRate - deviceRate.load()) < 0.5;
        record.exactBits = unchanged ? (int32_t) f.bitsPerSample : 0;
        eventGains[index] = track.request.gainDb;
    }
    // Raised last, so a record is complete before it is counted.
    eventsWritten += 1;
}

// Finds the ring frame at which the next source frame will come out, behind all that the converter
// still holds.
int64_t PlaybackEngine::entryStartFrame (const Resampler& converter) const
{
    if (converter.isPassThrough())
        return framesWritten.load() + converter.buffered;
    // With factors of 160 up and 147 down, 44,100 input frames make 48,000 output frames. If
    // 47,000 have come out already, the entry starts 1,000 frames after framesWritten.
    const int64_t numerator = (converter.buffered + converter.inputTotal) * converter.getUpFactor();
    const int64_t down = converter.getDownFactor();
    return framesWritten.load() - converter.getOutputTotal() + (2 * numerator + down) / (2 * down);
}

void PlaybackEngine::startTrack (DecodeState& state, std::unique_ptr<OpenedTrack> track)
{
    auto& converter = *state.converter;
    const double rate = deviceRate.load();
    if (converter.draining || ! converter.matches (track->rate, rate))
        converter.setup (track->rate, rate);

    pushHandover (state, *track, entryStartFrame (converter), 0, converter.getRatio(), false);
    const auto key = track->request.entryKey;
    state.current = std::move (track);
    state.askFailures = 0;
    drained = false;
    requestNext (state, key);
}

// Gives the possible fade in device frames, or 0 for none. Half of each track is the limit, so a
// track's fade in and fade out cannot overlap: 8 s on a 10 s track becomes 5 s. The result can
// shrink once next is open.
int64_t PlaybackEngine::crossfadeLength (const DecodeState& state) const
{
    const double seconds = crossfadeSecondsClamped (crossfadeSeconds.load());
    if (seconds <= 0.0 || state.incoming != nullptr || state.gaveUp || state.current == nullptr || state.current->live)
        return 0;

    const double rate = deviceRate.load();
    int64_t d = roundToInt64 (seconds * rate);
    const int64_t c = roundToInt64 ((double) state.current->length / state.converter->getRatio());
    d = std::min (d, c / 2);
    if (state.next != nullptr && ! state.next->live)
    {
        const int64_t n = roundToInt64 ((double) state.next->length * rate / state.next->rate);
        d = std::min (d, n / 2);
    }
    return d;
}

bool PlaybackEngine::maybeStartCrossfade (DecodeState& state)
{
    const int64_t l0 = crossfadeLength (state);
    if (l0 <= 0)
        return false;

    auto& converter = *state.converter;
    auto& current = *state.current;
    const double ratio = converter.getRatio();
    const int64_t rem =
        roundToInt64 ((double) (std::max<int64_t> (current.length - current.position, 0) + converter.buffered) / ratio);
    // Reads end on whole source frames, so the fade point may be missed by the device frames that
    // one spans, plus one for rounding. From 44,100 to 48,000 Hz that is 2 + 1 = 3.
    const int64_t margin = (int64_t) std::ceil (1.0 / ratio) + 1;
    if (rem > l0 + margin || eventsWritten.load() - eventsRead.load() >= maxWaitingEvents)
        return false;

    bool progress = false;
    if (state.next == nullptr)
    {
        std::optional<TrackRequest> answer;
        if (! findAnswer (state.askedKey, answer) || ! answer.has_value() || answer->stationUrl.isNotEmpty()
            || ! answer->allowCrossfade)
            return false;
        state.next = openTrack (*answer);
        if (state.next == nullptr)
            return openSuccessorFailed (state, *answer);
        progress = true;
    }

    // a successor opened for a gapless join is never faded into when it may not be
    auto& next = *state.next;
    if (next.live || next.request.stationUrl.isNotEmpty() || ! next.request.allowCrossfade)
        return progress;

    // Now that the successor's length counts too, the fade may be shorter and its start still
    // ahead; next stays open until then.
    const int64_t l1 = crossfadeLength (state);
    if (rem > l1 + margin)
        return progress;

    const double rate = deviceRate.load();
    const int64_t successorFrames = roundToInt64 ((double) next.length * rate / next.rate);
    const int64_t length = std::min (
        { roundToInt64 (crossfadeSecondsClamped (crossfadeSeconds.load()) * rate), rem, successorFrames / 2 });
    if ((double) length < 0.05 * rate)
        return progress;

    float outgoingGain = current.request.gainDb;
    if (current.slot >= 0)
    {
        std::lock_guard<CheckedMutex> lock (slotMutex);
        // The slot's gain may be newer than the one the track was opened with. Slots are reused,
        // so it counts only while the key matches.
        if (slotRequests[current.slot].entryKey == current.request.entryKey)
            outgoingGain = slotRequests[current.slot].gainDb;
    }

    state.incoming = std::move (state.next);
    state.incoming->position = 0;
    state.incomingConverter->setup (state.incoming->rate, rate);
    state.fadePosition = 0;
    state.fadeLength = length;
    // The record pushed below carries the incoming entry's gain for the whole mix, so the outgoing
    // side is scaled by the difference: -6 dB against -9 dB gives about 1.41.
    state.fadeGain = (float) std::pow (10.0, ((double) outgoingGain - (double) state.incoming->request.gainDb) / 20.0);
    if (! std::isfinite (state.fadeGain))
        state.fadeGain = 1.0f;

    // The entry starts at the very next ring frame, because outgoing frames still in the converter
    // are mixed with it.
    pushHandover (state, *state.incoming, framesWritten.load(), 0, state.incomingConverter->getRatio(), true);
    state.askFailures = 0;
    requestNext (state, state.incoming->request.entryKey);
    return true;
}

// Fills n frames of incomingBuffer, turning between converting and reading. If the track ends
// early, silence fills the rest, so the mix does not pick up old samples.
void PlaybackEngine::readIncoming (DecodeState& state, int n)
{
    auto& c = *state.incomingConverter;
    auto& track = *state.incoming;
    int produced = 0;

    for (int pass = 0; pass < 256 && produced < n; ++pass)
    {
        if (c.buffered > 0)
        {
            int got = 0;
            int consumed = 0;
            if (c.isPassThrough())
            {
                got = std::min (n - produced, c.buffered);
                state.incomingBuffer.copyFrom (0, produced, c.input, 0, 0, got);
                state.incomingBuffer.copyFrom (1, produced, c.input, 1, 0, got);
                consumed = got;
            }
            else
            {
                got = c.process (c.input.getReadPointer (0), c.input.getReadPointer (1), c.buffered,
                                 state.incomingBuffer.getWritePointer (0, produced),
                                 state.incomingBuffer.getWritePointer (1, produced), n - produced, consumed);
                c.inputTotal += consumed;
            }
            moveToFront (c.input, consumed, c.buffered - consumed);
            c.buffered -= consumed;
            if (got > 0 || consumed > 0)
            {
                produced += got;
                continue;
            }
        }

        const int64_t left = std::max<int64_t> (track.length - track.position, 0);
        const int room = Resampler::inputCapacity - c.buffered;
        if (left <= 0 || room <= 0)
            break;
        readBlock (state, track, c, (int) std::min<int64_t> ({ left, (int64_t) room, (int64_t) readFrames }));
    }

    if (produced < n)
    {
        state.incomingBuffer.clear (0, produced, n - produced);
        state.incomingBuffer.clear (1, produced, n - produced);
    }
}

void PlaybackEngine::finishCrossfade (DecodeState& state)
{
    state.current = std::move (state.incoming);
    // The converter goes with its track, since it may still hold input that was read but not yet
    // played.
    std::swap (state.converter, state.incomingConverter);
    state.fadePosition = 0;
    state.fadeLength = 0;
    state.fadeGain = 1.0f;
}

} // namespace tavelin::core
