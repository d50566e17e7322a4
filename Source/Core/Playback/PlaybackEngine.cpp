#include "Source/Core/Playback/PlaybackEngine.h"

#include "Source/Core/Audio/GaplessProbe.h"
#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Audio/Resampler.h"
#include "Source/Core/Format/FormatTexts.h"
#include "Source/Core/Playback/Downmix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace tavelin::core
{

namespace
{
constexpr int readFrames = 4096;                 // source frames per read
constexpr int incomingCapacity = 14336;          // crossfade buffers
constexpr int roomForStep = Resampler::outputCapacity + readFrames; // 12,352
constexpr int drainRoom = std::max (Resampler::inputCapacity, Resampler::outputCapacity);
// below this target a drain could never find room in the ring; smaller settings behave as this one
constexpr int smallestWorkingAhead = 32768;
constexpr int eventRingSize = 16;
constexpr int maxWaitingEvents = 15;
constexpr uint32_t askIntervalMs = 250;
constexpr int maxSuccessorFailures = 16;

double clampedRate (double rate)
{
    return std::isfinite (rate) ? std::clamp (rate, 8000.0, 192000.0) : 48000.0;
}

int64_t roundToInt64 (double v)
{
    return (int64_t) std::llround (v);
}

float cleanGain (float dB)
{
    return std::isfinite (dB) ? std::clamp (dB, -24.0f, 12.0f) : 0.0f;
}

void moveToFront (juce::AudioBuffer<float>& buffer, int from, int count)
{
    if (count <= 0 || from <= 0)
        return;
    for (int c = 0; c < 2; ++c)
    {
        float* data = buffer.getWritePointer (c);
        std::memmove (data, data + from, (size_t) count * sizeof (float));
    }
}
} // namespace

//==============================================================================
class PlaybackEngine::DecodeThread final : public juce::Thread
{
public:
    explicit DecodeThread (std::function<void()> b) : juce::Thread ("TAVELIN decoder"), body (std::move (b)) {}

    void run() override { body(); }

private:
    std::function<void()> body;
};

struct PlaybackEngine::OpenedTrack
{
    OpenedReader opened;
    TrackRequest request;
    int64_t startOffset = 0;
    int64_t length = 0;
    int64_t position = 0;
    double rate = 44100.0;
    int channels = 2;
    TrackFormat format;
    DownmixMatrix downmix;
    int failedReads = 0;
    bool live = false;
    std::shared_ptr<LiveStream> stream;
    bool errorReported = false;
    int slot = -1; // the slot its hand-over record named

    OpenedTrack() { std::fill (std::begin (downmix.left), std::end (downmix.left), 0.0f); }
};

struct PlaybackEngine::DecodeState
{
    std::unique_ptr<Resampler> converter = std::make_unique<Resampler>();
    std::unique_ptr<OpenedTrack> current;
    int slotCounter = 0;
    std::unique_ptr<OpenedTrack> next;
    bool gaveUp = false;
    int64_t askedKey = 0;
    uint32_t lastAskMs = 0;
    int askFailures = 0;
    juce::AudioBuffer<float> scratch { 8, readFrames };
    std::unique_ptr<OpenedTrack> incoming;
    std::unique_ptr<Resampler> incomingConverter = std::make_unique<Resampler>();
    int64_t fadePosition = 0;
    int64_t fadeLength = 0;
    float fadeGain = 1.0f;
    juce::AudioBuffer<float> incomingBuffer { 2, incomingCapacity };
    juce::AudioBuffer<float> mixBuffer { 2, incomingCapacity };

    DecodeState()
    {
        converter->setup (1.0, 1.0);
        incomingConverter->setup (1.0, 1.0);
        scratch.clear();
        incomingBuffer.clear();
        mixBuffer.clear();
    }
};

//==============================================================================
PlaybackEngine::PlaybackEngine (FileOpener o) : opener (std::move (o))
{
    outputStage.prepare (48000.0, 512);
    ring.setSize (2, ringCapacity);
    ring.clear();
    ringData[0] = ring.getWritePointer (0);
    ringData[1] = ring.getWritePointer (1);
    for (auto& g : eventGains)
        g.store (0.0f);
    nextAnswers.reserve (maxStoredAnswers + 1);

    void* mono = std::aligned_alloc (32, sizeof (float) * (size_t) monoSize);
    if (mono == nullptr)
        throw std::bad_alloc();
    std::memset (mono, 0, sizeof (float) * (size_t) monoSize);
    monoData.reset (static_cast<float*> (mono));

    decodeThread = std::make_unique<DecodeThread> ([this] { decodeLoop(); });
    decodeThread->startThread (juce::Thread::Priority::high);
}

PlaybackEngine::~PlaybackEngine()
{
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
        std::lock_guard<CheckedMutex> lock (commandMutex);
        commandKind = 1;
        commandRequest = request;
        commandStartSeconds = startSeconds > 0.0 ? startSeconds : 0.0;
        commandPlaying = shouldPlay;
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
    playing = false;
    wake.signal();
}

void PlaybackEngine::seek (double seconds)
{
    TrackRequest request;
    {
        std::lock_guard<CheckedMutex> lock (slotMutex);
        const int slot = currentSlot.load();
        if (slot < 0 || currentKey.load() == 0 || currentLive.load())
            return;
        request = slotRequests[slot];
    }
    const double limit = std::max (lengthSeconds() - 0.05, 0.0);
    // below 0 or not a number: from the start
    const double start = seconds > 0.0 ? std::min (limit, seconds) : 0.0;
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
    const double frames = std::max (std::ceil (clampedRate (deviceRate.load()) * seconds), 8192.0);
    decodeAheadFrames = (int) std::min (frames, (double) maxDecodeAheadFrames);
}

void PlaybackEngine::setTrackGain (int64_t entryKey, float dB)
{
    if (entryKey != 0 && entryKey == currentKey.load())
        outputStage.setNormalisationGainRamped (dB);

    std::lock_guard<CheckedMutex> lock (slotMutex);
    for (auto& request : slotRequests)
        if (request.entryKey == entryKey)
            request.gainDb = dB;
    for (int i = 0; i < eventRingSize; ++i)
        if (events[i].entryKey == entryKey)
            eventGains[i] = dB;
}

double PlaybackEngine::positionSeconds() const
{
    if (currentKey.load() == 0)
        return 0.0;
    const int64_t p = framesRead.load() + currentBase.load() - currentStart.load();
    const int64_t clamped = std::clamp<int64_t> (p, 0, std::max<int64_t> (currentLength.load(), 0));
    return (double) clamped / deviceRate.load();
}

double PlaybackEngine::lengthSeconds() const
{
    if (currentKey.load() == 0 || currentLive.load())
        return 0.0;
    return (double) currentLength.load() / deviceRate.load();
}

TrackFormat PlaybackEngine::currentTrackInfo() const
{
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

void PlaybackEngine::deliverEvents()
{
    juce::Array<juce::File> files;
    std::vector<std::pair<juce::String, juce::String>> errors;
    {
        std::lock_guard<CheckedMutex> lock (reportMutex);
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

    if (const auto k = startedKey.exchange (0); k != 0 && onTrackStarted)
        onTrackStarted (k);
    if (const auto k = needNextKey.exchange (0); k != 0 && onNeedNext)
        onNeedNext (k);
    if (finishedPending.exchange (false) && onFinished)
        onFinished();
}

double PlaybackEngine::getDeviceRate() const
{
    return deviceRate.load();
}

int PlaybackEngine::readMono (float* destination, int maxFrames)
{
    const int r = monoRead.load();
    const int w = monoWrite.load();
    const int available = ((w - r) % monoSize + monoSize) % monoSize;
    const int k = std::min (available, std::max (maxFrames, 0));
    const int first = std::min (k, monoSize - r);
    std::memcpy (destination, monoData.get() + r, (size_t) first * sizeof (float));
    std::memcpy (destination + first, monoData.get(), (size_t) (k - first) * sizeof (float));
    monoRead = (r + k) % monoSize;
    return k;
}

int PlaybackEngine::monoFramesReady() const
{
    return ((monoWrite.load() - monoRead.load()) % monoSize + monoSize) % monoSize;
}

void PlaybackEngine::discardMono()
{
    monoRead = monoWrite.load();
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
    if (isCommandPending())
        return false;
    if (! playing.load())
        return true;
    return framesInRing() >= frames || drained.load();
}

int PlaybackEngine::framesInRing() const noexcept
{
    const int w = writeIndex.load();
    const int r = readIndex.load();
    return ((w - r) % ringCapacity + ringCapacity) % ringCapacity;
}

//==============================================================================
// Decode thread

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
    loopActive = false;
}

void PlaybackEngine::processCommand (DecodeState& state)
{
    int32_t kind = 0;
    TrackRequest request;
    double startSeconds = 0.0;
    bool startPlaying = false;
    int32_t serial = 0;
    {
        std::lock_guard<CheckedMutex> lock (commandMutex);
        kind = commandKind;
        request = commandRequest;
        startSeconds = commandStartSeconds;
        startPlaying = commandPlaying;
        serial = commandSerial.load();
        cancelOpen = quit.load();
    }

    flushAudio();

    writeIndex = 0;
    readIndex = 0;
    framesWritten = 0;
    framesRead = 0;
    timelineBase = 0;
    eventsRead = 0;
    eventsWritten = 0;
    startedKey = 0;
    state.current.reset();
    state.next.reset();
    state.incoming.reset();
    state.fadePosition = 0;
    state.fadeLength = 0;
    state.fadeGain = 1.0f;

    {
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
        playing = false;
    }
    else if (auto track = openTrack (request))
    {
        int64_t p = 0;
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
        decodingKey.compare_exchange_strong (expected, 0);
        currentKey = 0;
        currentSlot = -1;
        playing = false;
    }

    flushRequested = false;
    doneSerial = serial;
}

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

std::unique_ptr<PlaybackEngine::OpenedTrack> PlaybackEngine::openTrack (const TrackRequest& request)
{
    auto track = std::make_unique<OpenedTrack>();
    track->request = request;

    if (request.stationUrl.isNotEmpty())
    {
        LinkOpener open;
        {
            std::lock_guard<CheckedMutex> lock (commandMutex);
            open = radioOpener;
        }
        juce::String error ("Internet radio is not available");
        if (open)
            track->opened = open (request.stationUrl, cancelOpen, error);
        auto* reader = track->opened.reader.get();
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
        track->format.codecText = track->stream->stationName();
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
        const auto g = readGaplessInfo (request.file, track->opened.codec, track->rate);
        track->startOffset = g.delay < 0 ? 0 : std::min (readerLength, g.delay);
        const int64_t available = readerLength - track->startOffset;
        if (g.length < 0)
            track->length = available;
        else if (track->opened.codec == codecMediaFoundation)
            track->length = g.length;
        else
            track->length = std::min (available, g.length);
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
    track->format.audioBytes = remote ? 0 : averageBitrate (request.file, *reader, track->format.lengthSeconds);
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

void PlaybackEngine::requestNext (DecodeState& state, int64_t entryKey)
{
    state.askedKey = entryKey;
    state.lastAskMs = juce::Time::getMillisecondCounter();
    decodingKey = entryKey;
    std::optional<TrackRequest> answer;
    if (! findAnswer (entryKey, answer))
        needNextKey = entryKey;
}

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
            const float v = channel[i];
            channel[i] = std::isfinite (v) ? std::clamp (v, -4.0f, 4.0f) : 0.0f;
        }

    track.position += n;
    converter.buffered += n;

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
    const int produced = c.process (c.input.getReadPointer (0), c.input.getReadPointer (1), c.buffered,
                                    c.output.getWritePointer (0), c.output.getWritePointer (1),
                                    Resampler::outputCapacity, consumed);
    c.inputTotal += consumed;
    if (produced > 0)
        writeRing (state, c.output.getReadPointer (0), c.output.getReadPointer (1), produced);
    moveToFront (c.input, consumed, c.buffered - consumed);
    c.buffered -= consumed;
    return consumed > 0 || produced > 0;
}

bool PlaybackEngine::drainConverter (DecodeState& state)
{
    auto& c = *state.converter;
    c.draining = true;
    const int ahead = std::max (decodeAheadFrames.load(), smallestWorkingAhead);

    while (c.buffered > 0)
    {
        if (framesInRing() > ahead - 1 - drainRoom)
            return false;
        if (! pumpConverter (state))
            c.buffered = 0;
    }
    if (c.isPassThrough())
        return true;

    for (;;)
    {
        if (framesInRing() > ahead - 1 - drainRoom)
            return false;
        const int produced = c.pull (c.output.getWritePointer (0), c.output.getWritePointer (1),
                                     Resampler::outputCapacity);
        if (produced <= 0)
            break;
        writeRing (state, c.output.getReadPointer (0), c.output.getReadPointer (1), produced);
    }
    c.reset();
    return true;
}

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
        const double total = (double) state.fadeLength + 1.0;
        for (int c = 0; c < 2; ++c)
        {
            float* mix = state.mixBuffer.getWritePointer (c);
            for (int i = 0; i < frames; ++i)
            {
                const double w = std::min ((double) (state.fadePosition + i + 1) / total, 1.0)
                                 * juce::MathConstants<double>::halfPi;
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
    writeIndex = (w + n) % ringCapacity;

    if (auto* sink = analysisSink.load())
        sink->pushLive (left, right, n, timelineBase.load() + framesWritten.load(), deviceRate.load());
    framesWritten += n;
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
        if (framesInRing() > ahead - 1 - roomForStep)
            return progress;

        int64_t n = std::min<int64_t> ({ left, (int64_t) readFrames,
                                         (int64_t) (Resampler::inputCapacity - converter.buffered) });
        if (const int64_t c = crossfadeLength (state); c >= 1)
        {
            const auto u = (int64_t) std::floor ((double) (left + converter.buffered)
                                                 - (double) c * converter.getRatio());
            if (u >= 1)
                n = std::min (n, u);
        }

        bool liveIdle = false;
        if (track.live && track.stream != nullptr)
        {
            n = std::min<int64_t> (n, std::max<int64_t> (track.stream->framesReady(), 0));
            if (n == 0 && track.stream->state() == LiveStream::stopped)
            {
                if (! track.errorReported)
                {
                    track.errorReported = true;
                    pushStreamError (track.request.stationUrl, track.stream->message());
                }
                track.length = track.position;
                return true;
            }
            liveIdle = n == 0;
        }

        if (n >= 1)
            readBlock (state, track, converter, (int) n);
        const bool pumped = pumpConverter (state);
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
        if (eventsWritten.load() - eventsRead.load() < maxWaitingEvents)
        {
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

bool PlaybackEngine::openSuccessorFailed (DecodeState& state, const TrackRequest& failed)
{
    state.askFailures += 1;
    if (state.askFailures >= maxSuccessorFailures)
        state.gaveUp = true;
    else
        requestNext (state, failed.entryKey);
    return true;
}

//==============================================================================
// Hand-over

void PlaybackEngine::pushHandover (DecodeState& state, OpenedTrack& track, int64_t samplePosition,
                                   int64_t positionBase, double ratio, bool crossfade)
{
    const int slot = state.slotCounter;
    state.slotCounter = (state.slotCounter + 1) % slotCount;
    track.slot = slot;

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
        eventGains[index] = track.request.gainDb;
    }
    eventsWritten += 1;
}

int64_t PlaybackEngine::entryStartFrame (const Resampler& converter) const
{
    if (converter.isPassThrough())
        return framesWritten.load() + converter.buffered;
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

int64_t PlaybackEngine::crossfadeLength (const DecodeState& state) const
{
    const double seconds = crossfadeSecondsClamped (crossfadeSeconds.load());
    if (seconds <= 0.0 || state.incoming != nullptr || state.gaveUp || state.current == nullptr
        || state.current->live)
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
    const int64_t rem = roundToInt64 ((double) (std::max<int64_t> (current.length - current.position, 0)
                                                + converter.buffered)
                                      / ratio);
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

    const int64_t l1 = crossfadeLength (state);
    if (rem > l1 + margin)
        return progress;

    const double rate = deviceRate.load();
    const int64_t successorFrames = roundToInt64 ((double) next.length * rate / next.rate);
    const int64_t length = std::min ({ roundToInt64 (crossfadeSecondsClamped (crossfadeSeconds.load()) * rate),
                                       rem, successorFrames / 2 });
    if ((double) length < 0.05 * rate)
        return progress;

    float outgoingGain = current.request.gainDb;
    if (current.slot >= 0)
    {
        std::lock_guard<CheckedMutex> lock (slotMutex);
        if (slotRequests[current.slot].entryKey == current.request.entryKey)
            outgoingGain = slotRequests[current.slot].gainDb;
    }

    state.incoming = std::move (state.next);
    state.incoming->position = 0;
    state.incomingConverter->setup (state.incoming->rate, rate);
    state.fadePosition = 0;
    state.fadeLength = length;
    state.fadeGain = (float) std::pow (10.0, ((double) outgoingGain - (double) state.incoming->request.gainDb) / 20.0);
    if (! std::isfinite (state.fadeGain))
        state.fadeGain = 1.0f;

    pushHandover (state, *state.incoming, framesWritten.load(), 0, state.incomingConverter->getRatio(), true);
    state.askFailures = 0;
    requestNext (state, state.incoming->request.entryKey);
    return true;
}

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
    std::swap (state.converter, state.incomingConverter);
    state.fadePosition = 0;
    state.fadeLength = 0;
    state.fadeGain = 1.0f;
}

//==============================================================================
// Audio thread

void PlaybackEngine::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const bool changed = std::abs (rate - deviceRate.load()) > 0.5;
    const double position = positionSeconds();

    deviceRate = rate;
    recomputeDecodeAhead();
    outputStage.prepare (rate, std::max (samplesPerBlockExpected, 64));
    if (auto* sink = analysisSink.load())
        sink->prepare (rate);
    rampGain = 0.0f;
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
    if (info.buffer == nullptr || info.numSamples <= 0)
        return;

    auto& buffer = *info.buffer;
    buffer.clear (info.startSample, info.numSamples);

    int done = 0;
    while (done < info.numSamples)
    {
        int count = info.numSamples - done;
        const int32_t er = eventsRead.load();
        if (er != eventsWritten.load() && (playing.load() || rampGain > 0.0f))
        {
            const auto& record = events[er % eventRingSize];
            if (record.crossfade)
            {
                const int64_t d = record.samplePosition - framesRead.load();
                if (d >= 1 && d < count)
                    count = (int) d;
            }
        }
        renderBlock (buffer, info.startSample + done, count);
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
            const int m = std::min (framesInRing(), n);
            const int got = readRing (buffer, s, m, ch);
            for (int i = 0; i < got; ++i)
            {
                rampGain = std::max (rampGain - 4.0f * step, 0.0f);
                for (int c = 0; c < ch; ++c)
                    buffer.getWritePointer (c, s)[i] *= rampGain;
            }
            outputStage.process (buffer, s, n);
        }
        rampGain = 0.0f;
        flushAck = flushSerial.load();
        return;
    }

    const bool isPlayingNow = playing.load();
    auto* sink = analysisSink.load();

    if (! isPlayingNow && rampGain <= 0.0f)
    {
        applyEvents (framesRead.load());
        if (sink != nullptr && ch >= 1)
            sink->pushPlayed (buffer.getReadPointer (0, s), buffer.getReadPointer (ch - 1, s), n,
                              timelineBase.load() + framesRead.load(), false, currentKey.load());
        return;
    }

    const int m = std::min (framesInRing(), n);
    applyEvents (framesRead.load() + m);
    const int64_t position = timelineBase.load() + framesRead.load();
    const int got = readRing (buffer, s, m, ch);

    if (got < n && isPlayingNow && drained.load() && framesInRing() == 0
        && eventsRead.load() == eventsWritten.load())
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
        sink->pushPlayed (buffer.getReadPointer (0, s), buffer.getReadPointer (ch - 1, s), got, position,
                          isPlayingNow, currentKey.load());

    outputStage.process (buffer, s, n);
    writeMono (buffer, s, n, ch);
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
    auto copyPiece = [&] (int from, int to, int count)
    {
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
        const int64_t due = record.crossfade ? framesRead.load() : limit;
        if (record.samplePosition > due)
            return;

        currentStart = record.samplePosition;
        currentBase = record.positionBase;
        currentLength = record.length;
        currentLive = record.live;
        currentSlot = record.slot;
        currentKey = record.entryKey;

        const float gain = cleanGain (eventGains[index].load());
        if (record.crossfade)
            outputStage.setNormalisationGain (gain);
        else
            outputStage.setNormalisationGainRamped (gain);

        startedKey = record.entryKey;
        eventsRead = er + 1;
    }
}

void PlaybackEngine::writeMono (const juce::AudioBuffer<float>& buffer, int s, int n, int ch) noexcept
{
    if (ch < 1)
        return;
    const int r = monoRead.load();
    const int w = monoWrite.load();
    const int space = ((r - w - 1) % monoSize + monoSize) % monoSize;
    const int k = std::min (n, space);
    const float* left = buffer.getReadPointer (0, s);
    const float* right = ch >= 2 ? buffer.getReadPointer (1, s) : nullptr;
    float* data = monoData.get();
    for (int i = 0; i < k; ++i)
        data[(w + i) % monoSize] = right != nullptr ? (left[i] + right[i]) * 0.5f : left[i];
    monoWrite = (w + k) % monoSize;
}

} // namespace tavelin::core
