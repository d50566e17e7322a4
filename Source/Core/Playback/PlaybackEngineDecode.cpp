/*
 * Fills the ring that the audio side plays from. The loop carries out the newest command first and
 * otherwise takes one decode step after another, with a DecodeState holding the current, next and
 * incoming tracks between steps. A command flushes the audio side, resets the shared indexes,
 * opens its entry and asks for the successor. A step then reads a block, mixes it to stereo and
 * sends it through the converter to the ring. At a track's end, the step completes a crossfade,
 * joins the next entry or stops.
 */
#include "Source/Core/Playback/PlaybackEngine.h"

#include "Source/Core/Playback/PlaybackEngineParts.h"

#include "Source/Core/Audio/GaplessProbe.h"
#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Format/FormatTexts.h"

// The decode thread: commands taken, entries opened, decoded and converted ahead of the audio device.

namespace tavelin::core
{

using namespace enginedetail;

void PlaybackEngine::decodeLoop()
{
    loopActive = true;
    {
        const juce::ScopedNoDenormals noDenormals;
        DecodeState state;

        while (! quit.load())
        {
            if (commandSerial.load() != doneSerial.load())
            {
                processCommand (state);
                continue;
            }
            if (! decodeStep (state))
                wake.wait (5);
        }
    }
    // The inner scope has already destroyed the state, and the tracks it held, when loopActive
    // turns false.
    loopActive = false;
}

// Replaces whatever plays with what the newest command asks for. Kind 1 opens and starts an entry;
// other kinds leave the engine empty and stopped.
void PlaybackEngine::processCommand (DecodeState& state)
{
    int32_t kind = 0;
    TrackRequest request;
    double startSeconds = 0.0;
    bool startPlaying = false;
    int32_t serial = 0;
    {
        // The fields and their serial are copied under one lock, so they belong together. A
        // command posted later moves commandSerial on, and the loop comes back for it.
        std::lock_guard<CheckedMutex> lock (commandMutex);
        kind = commandKind;
        request = commandRequest;
        startSeconds = commandStartSeconds;
        startPlaying = commandPlaying;
        serial = commandSerial.load();
        cancelOpen = quit.load();
    }

    flushAudio();

    // The audio side shares these indexes and counters, so they are reset after the flush
    // handshake, not before it.
    writeIndex = 0;
    readIndex = 0;
    framesWritten = 0;
    framesRead = 0;
    timelineBase = 0;
    eventsRead = 0;
    eventsWritten = 0;
    state.current.reset();
    state.next.reset();
    state.incoming.reset();
    state.fadePosition = 0;
    state.fadeLength = 0;
    state.fadeGain = 1.0f;

    {
        // Streams are moved out under slotMutex but released when this vector goes out of scope,
        // after the lock has gone, so no stream is destroyed while the mutex is held.
        std::vector<std::shared_ptr<LiveStream>> released;
        {
            std::lock_guard<CheckedMutex> lock (slotMutex);
            for (auto& stream : slotStreams)
                if (stream != nullptr)
                    released.push_back (std::move (stream));
        }
    }

    state.gaveUp = false;
    state.askFailures = 0;
    state.askedKey = 0;
    state.converter->setup (1.0, 1.0);
    drained = true;

    if (kind != 1)
    {
        currentKey = 0;
        currentSlot = -1;
        currentExactBits = 0;
        playing = false;
    }
    else if (auto track = openTrack (request))
    {
        int64_t p = 0;
        // The start is held within the track: 10 s at 44,100 Hz is frame 441,000. On a 48,000 Hz
        // device the ratio is 0.91875, so timelineBase becomes 480,000 device frames.
        if (! track->live)
            p = std::clamp<int64_t> (roundToInt64 (startSeconds * track->rate), 0, track->length);
        track->position = p;
        state.converter->setup (track->rate, deviceRate.load());
        const double ratio = state.converter->getRatio();
        timelineBase = roundToInt64 ((double) p / ratio);
        pushHandover (state, *track, entryStartFrame (*state.converter), timelineBase.load(), ratio, false);
        state.current = std::move (track);
        state.askFailures = 0;
        drained = false;
        requestNext (state, request.entryKey);
        playing = startPlaying;
    }
    else
    {
        auto expected = request.entryKey;
        // Clears the key only if it still names the entry that failed.
        decodingKey.compare_exchange_strong (expected, 0);
        currentKey = 0;
        currentSlot = -1;
        currentExactBits = 0;
        playing = false;
    }

    // The flush request is withdrawn once the new state is in place. doneSerial comes last, so
    // that a match with commandSerial means the command has been carried out in full.
    flushRequested = false;
    doneSerial = serial;
}

// Waits until flushAck equals this call's serial. The wait also ends after 300 ms, on quit, or
// when audio is not running, since no acknowledgement is needed then.
bool PlaybackEngine::flushAudio()
{
    flushRequested = true;
    const int32_t s = flushSerial.fetch_add (1) + 1;
    const auto deadline = juce::Time::getMillisecondCounter() + 300;
    while (audioRunning.load() && flushAck.load() != s)
    {
        if (juce::Time::getMillisecondCounter() >= deadline || quit.load())
            break;
        juce::Thread::sleep (1);
    }
    return flushAck.load() == s || ! audioRunning.load();
}

// Opens a station link, a podcast link or a local file. A failure returns null and is reported,
// unless it is a link whose opening was cancelled.
std::unique_ptr<PlaybackEngine::OpenedTrack> PlaybackEngine::openTrack (const TrackRequest& request)
{
    auto track = std::make_unique<OpenedTrack>();
    track->request = request;

    if (request.stationUrl.isNotEmpty())
    {
        LinkOpener open;
        {
            // The opener is copied under the lock but called outside it, so a slow connection does
            // not keep commandMutex held.
            std::lock_guard<CheckedMutex> lock (commandMutex);
            open = radioOpener;
        }
        juce::String error ("Internet radio is not available");
        if (open)
            track->opened = open (request.stationUrl, cancelOpen, error);
        auto* reader = track->opened.reader.get();
        // The negated comparison refuses a NaN rate as well as one below 1000.
        if (reader == nullptr || track->opened.stream == nullptr || ! (reader->sampleRate >= 1000.0))
        {
            if (! cancelOpen.load())
                pushStreamError (request.stationUrl, error);
            return nullptr;
        }
        track->rate = reader->sampleRate;
        track->channels = 2;
        track->live = true;
        track->stream = track->opened.stream;
        track->length = liveLength;
        track->format.codecText = track->stream->codecName();
        track->format.bitsPerSample = 0;
        track->format.sampleRate = reader->sampleRate;
        track->format.numChannels = 2;
        track->format.lengthSeconds = 0.0;
        track->format.audioBytes = 0;
        track->format.bitrate = track->stream->bitrate();
        track->downmix.left[0] = 1.0f;
        track->downmix.right[1] = 1.0f;
        track->downmix.direct = true;
        return track;
    }

    const bool remote = request.webUrl.isNotEmpty();
    juce::String error ("Podcast episodes are not available");
    if (remote)
    {
        LinkOpener open;
        {
            std::lock_guard<CheckedMutex> lock (commandMutex);
            open = podcastOpener;
        }
        if (open)
            track->opened = open (request.webUrl, cancelOpen, error);
    }
    else if (opener)
    {
        track->opened = opener (request.file);
    }

    auto* reader = track->opened.reader.get();
    if (reader == nullptr || ! (reader->sampleRate >= 1000.0) || reader->numChannels < 1 || reader->lengthInSamples < 1)
    {
        if (remote)
        {
            if (! cancelOpen.load())
            {
                pushStreamError (request.webUrl, error);
                pushFailedFile (request.file);
            }
        }
        else
        {
            pushFailedFile (request.file);
        }
        return nullptr;
    }

    track->rate = reader->sampleRate;
    track->channels = (int) reader->numChannels;
    const juce::String codec = reader->metadataValues.getValue ("codec", {});
    track->downmix = makeDownmix (track->channels, channelLayoutFamily (track->opened.formatName, codec));

    const int64_t readerLength = reader->lengthInSamples;
    if (remote)
    {
        track->startOffset = 0;
        track->length = readerLength;
    }
    else
    {
        // the opener's probes already read the file; only a stand-in opener leaves them to be asked here
        const auto& probes = track->opened.probes;
        const auto g =
            probes.has_value() ? probes->gapless : readGaplessInfo (request.file, track->opened.codec, track->rate);
        // Position counts from the start of the playable span, and readBlock adds startOffset.
        // With a start of 1,105, position 0 reads source frame 1,105.
        const auto span = playableSpan (readerLength, g, track->opened.codec);
        track->startOffset = span.start;
        track->length = span.length;
    }

    juce::String codecSource = codec;
    if (codecSource.isEmpty())
        codecSource = track->opened.formatName;
    if (codecSource.isEmpty() && ! remote)
        codecSource = request.file.getFileExtension();
    track->format.codecText = codecDisplayName (codecSource);
    track->format.bitsPerSample = (uint32_t) reader->bitsPerSample;
    track->format.sampleRate = reader->sampleRate;
    track->format.numChannels = (uint32_t) reader->numChannels;
    track->format.lengthSeconds = (double) track->length / track->rate;
    if (remote)
        track->format.audioBytes = 0;
    else if (track->opened.probes.has_value())
        track->format.audioBytes = averageBitrate (*track->opened.probes, *reader, track->format.lengthSeconds);
    else
        track->format.audioBytes = averageBitrate (request.file, *reader, track->format.lengthSeconds);
    track->format.bitrate = reader->metadataValues.getValue ("bitrate", {}).getIntValue();
    return track;
}

void PlaybackEngine::pushFailedFile (const juce::File& file)
{
    std::lock_guard<CheckedMutex> lock (reportMutex);
    failedFiles.add (file);
}

void PlaybackEngine::pushStreamError (const juce::String& link, const juce::String& message)
{
    std::lock_guard<CheckedMutex> lock (reportMutex);
    streamErrors.emplace_back (link, message);
}

// Makes entryKey the entry whose successor is wanted. needNextKey is raised only if no answer is
// stored yet.
void PlaybackEngine::requestNext (DecodeState& state, int64_t entryKey)
{
    state.askedKey = entryKey;
    state.lastAskMs = juce::Time::getMillisecondCounter();
    decodingKey = entryKey;
    std::optional<TrackRequest> answer;
    if (! findAnswer (entryKey, answer))
        needNextKey = entryKey;
}

// False means that no answer has come for this key yet. True with an empty out means that nothing
// follows, which lets decodeStep end playback instead of asking again.
bool PlaybackEngine::findAnswer (int64_t entryKey, std::optional<TrackRequest>& out)
{
    std::lock_guard<CheckedMutex> lock (commandMutex);
    for (const auto& a : nextAnswers)
        if (a.entryKey == entryKey)
        {
            out = a.request;
            return true;
        }
    return false;
}

// Appends up to n stereo frames to the converter's input. The track advances by the same count
// even when the read fails, so silence takes the place of lost frames and the timing holds.
void PlaybackEngine::readBlock (DecodeState& state, OpenedTrack& track, Resampler& converter, int n)
{
    n = std::min ({ n, readFrames, Resampler::inputCapacity - converter.buffered });
    if (n <= 0)
        return;

    float* left = converter.input.getWritePointer (0, converter.buffered);
    float* right = converter.input.getWritePointer (1, converter.buffered);
    auto* reader = track.opened.reader.get();
    const int64_t from = track.startOffset + track.position;
    bool ok = false;

    if (reader != nullptr && track.downmix.direct)
    {
        float* destinations[2] = { left, right };
        ok = reader->read (destinations, 2, from, n);
        if (! ok)
        {
            juce::FloatVectorOperations::clear (left, n);
            juce::FloatVectorOperations::clear (right, n);
        }
    }
    else if (reader != nullptr)
    {
        const int channels = std::min (track.channels, 8);
        float* sources[8] {};
        for (int c = 0; c < channels; ++c)
            sources[c] = state.scratch.getWritePointer (c);
        ok = reader->read (sources, channels, from, n);
        juce::FloatVectorOperations::clear (left, n);
        juce::FloatVectorOperations::clear (right, n);
        if (ok)
            for (int c = 0; c < channels; ++c)
            {
                if (track.downmix.left[c] != 0.0f)
                    juce::FloatVectorOperations::addWithMultiply (left, sources[c], track.downmix.left[c], n);
                if (track.downmix.right[c] != 0.0f)
                    juce::FloatVectorOperations::addWithMultiply (right, sources[c], track.downmix.right[c], n);
            }
    }
    else
    {
        juce::FloatVectorOperations::clear (left, n);
        juce::FloatVectorOperations::clear (right, n);
    }

    if (track.channels == 1)
        juce::FloatVectorOperations::copy (right, left, n);

    for (float* channel : { left, right })
        for (int i = 0; i < n; ++i)
        {
            // A NaN or infinity would spread through the sums that follow, so it becomes silence
            // here.
            const float v = channel[i];
            channel[i] = std::isfinite (v) ? std::clamp (v, -4.0f, 4.0f) : 0.0f;
        }

    track.position += n;
    converter.buffered += n;

    // Counts failures in a row, each taken as 4096 frames. At 44,100 Hz the limit is 33,075, so
    // the ninth failure (36,864) ends the track by cutting its length to position. One good read
    // resets the count.
    track.failedReads = ok ? 0 : track.failedReads + 1;
    if ((double) track.failedReads * readFrames >= 0.75 * track.rate)
        track.length = track.position;
}

bool PlaybackEngine::pumpConverter (DecodeState& state)
{
    auto& c = *state.converter;
    if (c.buffered <= 0)
        return false;

    if (c.isPassThrough())
    {
        writeRing (state, c.input.getReadPointer (0), c.input.getReadPointer (1), c.buffered);
        c.buffered = 0;
        return true;
    }

    int consumed = 0;
    const int produced =
        c.process (c.input.getReadPointer (0), c.input.getReadPointer (1), c.buffered, c.output.getWritePointer (0),
                   c.output.getWritePointer (1), Resampler::outputCapacity, consumed);
    c.inputTotal += consumed;
    if (produced > 0)
        writeRing (state, c.output.getReadPointer (0), c.output.getReadPointer (1), produced);
    // What was not consumed moves to the front, because readBlock appends at index buffered.
    moveToFront (c.input, consumed, c.buffered - consumed);
    c.buffered -= consumed;
    return consumed > 0 || produced > 0;
}

// Sends out what the converter still holds: first the buffered input, then its tail. It returns
// false when the ring lacks room, and a later step calls it again to carry on.
bool PlaybackEngine::drainConverter (DecodeState& state)
{
    auto& c = *state.converter;
    c.draining = true;
    const int ahead = std::max (decodeAheadFrames.load(), smallestWorkingAhead);

    while (c.buffered > 0)
    {
        if (framesInRing() > ahead - 1 - drainRoom)
            return false;
        // If the converter can do nothing with the rest, it is dropped, or this loop would not
        // end.
        if (! pumpConverter (state))
            c.buffered = 0;
    }
    if (c.isPassThrough())
        return true;

    for (;;)
    {
        if (framesInRing() > ahead - 1 - drainRoom)
            return false;
        const int produced =
            c.pull (c.output.getWritePointer (0), c.output.getWritePointer (1), Resampler::outputCapacity);
        if (produced <= 0)
            break;
        writeRing (state, c.output.getReadPointer (0), c.output.getReadPointer (1), produced);
    }
    c.reset();
    return true;
}

bool PlaybackEngine::decodeStep (DecodeState& state)
{
    if (state.current == nullptr)
        return false;

    bool progress = false;
    if (state.incoming == nullptr)
        progress = maybeStartCrossfade (state);

    // a successor that failed to open while a crossfade was being prepared may have ended everything
    if (state.current == nullptr)
        return progress;

    auto& track = *state.current;
    auto& converter = *state.converter;
    const int64_t left = std::max<int64_t> (track.length - track.position, 0);
    const int ahead = std::max (decodeAheadFrames.load(), smallestWorkingAhead);

    if (left > 0)
    {
        // At the smallest target of 32,768, reading pauses once more than 20,415 frames wait,
        // which leaves room for the 12,352 of roomForStep.
        if (framesInRing() > ahead - 1 - roomForStep)
            return progress;

        int64_t n = std::min<int64_t> (
            { left, (int64_t) readFrames, (int64_t) (Resampler::inputCapacity - converter.buffered) });
        if (const int64_t c = crossfadeLength (state); c >= 1)
        {
            // Shortens the read so that it stops where the fade should begin. At equal rates, with
            // 222,000 frames left, none buffered and a fade of 220,500, u is 1,500 and only that
            // many are read. Past that point u is below 1 and sets no limit.
            const auto u =
                (int64_t) std::floor ((double) (left + converter.buffered) - (double) c * converter.getRatio());
            if (u >= 1)
                n = std::min (n, u);
        }

        bool liveIdle = false;
        if (track.live && track.stream != nullptr)
        {
            n = std::min<int64_t> (n, std::max<int64_t> ((int64_t) track.stream->available(), 0));
            if (n == 0 && track.stream->state() == LiveStream::stopped)
            {
                if (! track.errorReported)
                {
                    track.errorReported = true;
                    pushStreamError (track.request.stationUrl, track.stream->message());
                }
                // Cutting the length makes left zero, so the next step looks for a successor as
                // after an ordinary end.
                track.length = track.position;
                return true;
            }
            liveIdle = n == 0;
        }

        if (n >= 1)
            readBlock (state, track, converter, (int) n);
        const bool pumped = pumpConverter (state);
        // A live stream with nothing to give reports no progress, so the loop waits instead of
        // spinning.
        return progress || ! liveIdle || pumped;
    }

    if (state.incoming != nullptr)
    {
        if (drainConverter (state))
        {
            finishCrossfade (state);
            return true;
        }
        return progress;
    }

    bool nothingFollows = false;
    if (state.next == nullptr && ! state.gaveUp)
    {
        std::optional<TrackRequest> answer;
        if (! findAnswer (state.askedKey, answer))
        {
            const auto now = juce::Time::getMillisecondCounter();
            // The request is repeated at most every 250 ms, and not while the last one still
            // stands in needNextKey.
            if (needNextKey.load() == 0 && now - state.lastAskMs >= askIntervalMs)
            {
                state.lastAskMs = now;
                needNextKey = state.askedKey;
            }
        }
        else if (answer.has_value())
        {
            state.next = openTrack (*answer);
            progress = true;
            if (state.next == nullptr)
                openSuccessorFailed (state, *answer);
        }
        else
        {
            nothingFollows = true;
        }
    }

    if (state.next != nullptr)
    {
        // At most 15 records wait in a ring of 16, so an unread one is not overwritten.
        if (eventsWritten.load() - eventsRead.load() < maxWaitingEvents)
        {
            // With matching rates the converter is left as it is and runs on across the join.
            // Otherwise the old track must be drained before startTrack sets the converter up
            // again.
            const bool sameRates = ! converter.draining && converter.matches (state.next->rate, deviceRate.load());
            if (sameRates || drainConverter (state))
            {
                startTrack (state, std::move (state.next));
                progress = true;
            }
        }
    }
    else if (state.gaveUp || nothingFollows)
    {
        if (drainConverter (state))
        {
            auto expected = state.askedKey;
            decodingKey.compare_exchange_strong (expected, 0);
            state.current.reset();
            state.gaveUp = false;
            drained = true;
            progress = true;
        }
    }
    return progress;
}

// Passes over the failed entry by asking for the one after it. The sixteenth failure in a row sets
// gaveUp, which ends playback once the current track has drained. A track that starts resets the
// count.
bool PlaybackEngine::openSuccessorFailed (DecodeState& state, const TrackRequest& failed)
{
    state.askFailures += 1;
    if (state.askFailures >= maxSuccessorFailures)
        state.gaveUp = true;
    else
        requestNext (state, failed.entryKey);
    return true;
}

} // namespace tavelin::core
