/*
 * Plays an internet station with one thread that makes sound and a reader that takes it, joined by
 * a ring of float samples. On the radio thread, run makes one attempt after another through
 * playOnce, which follows lists and hands HLS playlists to playHls; both routes end in pump, which
 * decodes and fills the ring with writeRing. RadioReader empties the ring through readRing on its
 * caller's thread. statusLock guards the ring, its counters and the queue of stamped titles, while
 * sourceLock guards only the current source, so that the destructor can cancel it. The sample rate
 * must be known before a RadioReader is built.
 */
#include "RadioStream.h"

#include "HlsFeed.h"
#include "IcyReader.h"
#include "RadioDecoder.h"
#include "RollingStream.h"
#include "StationLinks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavelin::core
{

namespace
{
const juce::String lostConnection ("The connection was lost; trying again");
// 2^50 samples at 48000 Hz last over 700 years, so a player that stops at the reader's length does
// not get there.
constexpr int64_t endlessLength = (int64_t) 1 << 50;
} // namespace

// Connects to nothing yet: the work begins when the holder calls startThread.
RadioStream::RadioStream (Config c) : juce::Thread ("TAVELIN radio"), config (std::move (c)) {}

// The thread uses this object's members until it ends, so it is stopped before they go. The flag
// ends the loops, cancel reaches a source in use, and notify cuts short the waits in run and
// writeRing. stopThread allows 10 s before JUCE ends the thread by force.
RadioStream::~RadioStream()
{
    stopFlag = true;
    {
        const juce::ScopedLock hold (sourceLock);
        if (source != nullptr)
            source->cancel();
    }
    signalThreadShouldExit();
    notify();
    stopThread (10000);
    const juce::ScopedLock hold (sourceLock);
    source.reset();
}

juce::String RadioStream::message() const
{
    const juce::ScopedLock hold (statusLock);
    return currentMessage;
}

juce::String RadioStream::codecName() const
{
    const juce::ScopedLock hold (statusLock);
    return codec;
}

// Times only the reader's sound, in available and readRing; the retry pauses in run use the
// framework's counter directly.
double RadioStream::nowMs() const
{
    return config.clockMs ? config.clockMs() : juce::Time::getMillisecondCounterHiRes();
}

// Starts a gap: readRing then gives nothing until writeRing has refilled the ring to the prefill.
// The caller must hold statusLock. Only onAir is replaced, so a reconnecting or stopped state
// stays visible.
void RadioStream::starve() const
{
    buffering = true;
    if (currentState.load() == onAir)
        currentState.exchange (LiveStream::buffering);
}

// Samples that readRing would give now. After the end the rest of the ring counts even while
// buffering, since no more will come to reach the prefill.
int RadioStream::available() const
{
    const juce::ScopedLock hold (statusLock);
    if (currentState.load() == stopped)
        return fill;
    // the reader asks while the ring is empty: a gap only once everything it took has been heard
    if (! buffering && fill == 0 && played > 0 && nowMs() > soundUntilMs + starveSlackMs)
        starve();
    return buffering ? 0 : fill;
}

NowPlaying RadioStream::nowPlaying() const
{
    const juce::ScopedLock hold (statusLock);
    return titleAt (played);
}

// Turns the time heard into a sample position: 2.5 s at 48000 Hz is sample 120000. It is held
// between 0 and what the reader has taken; a time that is not finite, or a rate still unknown,
// counts as everything taken.
NowPlaying RadioStream::nowPlayingHeard (double heardSeconds) const
{
    const juce::ScopedLock hold (statusLock);
    const double r = rate.load();
    const auto heard = std::isfinite (heardSeconds) && r > 0.0 ? (int64_t) std::floor (heardSeconds * r) : played;
    return titleAt (std::clamp<int64_t> (heard, 0, played));
}

// Moves forward only: titles up to `position` leave the queue and the last of them becomes the
// current one. A later question about an earlier position therefore gets the newer title. The
// caller must hold statusLock.
NowPlaying RadioStream::titleAt (int64_t position) const
{
    shownAt = std::max (shownAt, position);
    while (! titles.empty() && titles.front().position <= position)
    {
        current = std::move (titles.front().title);
        titles.pop_front();
    }
    auto result = current;
    result.stationName = config.name.isNotEmpty() ? config.name : icyName;
    return result;
}

// An index past the end keeps the last pause: with the six default delays, index 7 still gives
// 30000 ms.
int RadioStream::retryPause (const std::vector<int>& delaysMs, int delayIndex)
{
    if (delaysMs.empty())
        return 1000;
    return delaysMs[(size_t) juce::jlimit (0, (int) delaysMs.size() - 1, delayIndex)];
}

bool RadioStream::needsConversion (double decoderRate, double streamRate)
{
    return std::abs (decoderRate - streamRate) > 0.5;
}

void RadioStream::setState (int code, const juce::String& text)
{
    const juce::ScopedLock hold (statusLock);
    // the listener is in a gap already: a fragment of sound from before the loss would follow it out of place
    if (code == stopped && buffering && played > 0)
        fill = 0;
    currentState.exchange (code);
    currentMessage = text;
}

// Makes the source reachable for the destructor's cancel; null when no connection is in use. The
// radio thread keeps its own shared pointer while it reads, so replacing the source here cannot
// free it under a read.
void RadioStream::setSource (std::shared_ptr<ByteSource> s)
{
    const juce::ScopedLock hold (sourceLock);
    source = std::move (s);
}

// Queues a title for the moment `played` reaches `position`. Positions in the queue strictly rise,
// so of two titles at the same sample the later one wins. With titles at 100 and 200 and shownAt
// at 250, the first is dropped but the second stays, since it is still the one to show.
void RadioStream::pushTitle (int64_t position, const juce::String& artist, const juce::String& title)
{
    const juce::ScopedLock hold (statusLock);
    // titles that nowPlaying would pass over at once (the same position, or two the reader has both passed) are
    // dropped now: a station that sends titles faster than anyone asks cannot grow the queue without bound
    while (! titles.empty() && titles.back().position >= position)
        titles.pop_back();
    while (titles.size() >= 2 && (titles[1].position <= shownAt || titles.size() >= maxTitles))
        titles.pop_front();
    TimedTitle t;
    t.position = position;
    t.title.title = title;
    t.title.artist = artist;
    titles.push_back (std::move (t));
}

// Called on the radio thread only, so `arriving` needs no lock. A second title at the same byte
// replaces the first.
void RadioStream::titleArrived (int64_t byte, const juce::String& artist, const juce::String& title)
{
    // the decoder reads ahead of the sound it has handed out: the title waits until it has decoded up to it
    while (! arriving.empty() && arriving.back().byte >= byte)
        arriving.pop_back();
    while (arriving.size() >= maxTitles)
        arriving.pop_front();
    arriving.push_back ({ byte, artist, title });
}

// Stamps the titles whose bytes have been decoded with the sample `position`. A negative
// `consumed` means the place is unknown or the connection is over, and settles them all; as they
// share one position, pushTitle keeps just the last.
void RadioStream::settleTitles (int64_t consumed, int64_t position)
{
    while (! arriving.empty() && (consumed < 0 || arriving.front().byte <= consumed))
    {
        pushTitle (position, arriving.front().artist, arriving.front().title);
        arriving.pop_front();
    }
}

// Each turn is one attempt. A station that fails before its first sound stops at once with its
// error; only one that has played is retried. With the defaults a loss is followed by pauses of 1,
// 2, 4, 8, 15, 30, 30 and 30 s, and the eighth failure in a row ends the thread.
void RadioStream::run()
{
    int count = 0;
    int delayIndex = 0;
    bool hadSound = false; // a connection has played before: a failure now is a loss, not a refusal
    while (! stopping())
    {
        if (hadSound)
            setState (LiveStream::reconnecting, lostConnection);
        else
            setState (connecting, {});

        bool gotSound = false;
        juce::String error;
        juce::String link = config.link;
        {
            const juce::ScopedLock hold (statusLock);
            // after a loss the retries alternate: the last stream link first, then the configured one again
            if (reconnectLink.isNotEmpty() && count % 2 == 0)
                link = reconnectLink;
        }
        playOnce (link, error, gotSound);
        if (stopping())
            break;

        if (gotSound)
        {
            // Sound on this connection makes its end a fresh loss, so the failure count and the
            // pauses start over.
            hadSound = true;
            count = 0;
            delayIndex = 0;
        }
        else
        {
            ++count;
            if (! hadSound)
            {
                setState (stopped, error.isNotEmpty() ? error : juce::String ("Cannot play this station"));
                firstSoundEvent.signal();
                return;
            }
        }
        if (count >= config.maxFailedAttempts)
        {
            setState (stopped, error.isNotEmpty() ? error : juce::String ("The station is lost"));
            return;
        }

        setState (LiveStream::reconnecting, lostConnection);
        const int pause = retryPause (config.retryDelaysMs, delayIndex++);
        // The deadline is fixed before the loop, so a wait that ends early is resumed for the time
        // left rather than begun anew.
        const auto until = juce::Time::getMillisecondCounterHiRes() + pause;
        for (;;)
        {
            const double left = until - juce::Time::getMillisecondCounterHiRes();
            if (left <= 0.0 || stopping())
                break;
            wait ((int) std::ceil (std::min (50.0, left)));
        }
    }
    // Reached when the thread is told to stop: without this signal, someone waiting for the first
    // sound would not learn that none will come.
    if (rate.load() <= 0.0)
        firstSoundEvent.signal();
}

// Tries links until one opens a decoder, and returns when that connection ends. Each failure
// overwrites `error`, so the last one is reported. The limit of 12 links stops lists that name
// each other from going round forever.
bool RadioStream::playOnce (const juce::String& first, juce::String& error, bool& gotSound)
{
    std::deque<juce::String> queue { first };
    int taken = 0;
    while (! queue.empty() && taken < 12 && ! stopping())
    {
        const auto link = queue.front();
        queue.pop_front();
        ++taken;

        OpenOptions options;
        options.icyMetadata = true;
        juce::String openError;
        std::shared_ptr<ByteSource> opened (
            openByteSource (link, stopFlag, openError, config.connectTimeoutMs, options));
        if (opened == nullptr)
        {
            error = openError;
            continue;
        }
        setSource (opened);
        const auto contentType = opened->header ("content-type");
        // Judged by the link and content type of the opened connection, not by the link asked for.
        if (linkKindOf (opened->finalLink(), contentType))
        {
            const auto text = readBody (*opened, 262144, 6000, stopFlag);
            setSource (nullptr);
            const auto list = parseStationList (text, opened->finalLink());
            if (list.isHls)
            {
                if (playHls (text, opened->finalLink(), error, gotSound))
                    return gotSound;
                continue;
            }
            if (list.entries.empty())
            {
                error = "The list of this station names no stream";
                continue;
            }
            // Pushed in reverse to keep the list's order, ahead of the links still waiting: if x
            // in the queue x, y is a list of p and q, the queue becomes p, q, y.
            for (auto it = list.entries.rbegin(); it != list.entries.rend(); ++it)
                queue.push_front (it->link);
            continue;
        }

        {
            const juce::ScopedLock hold (statusLock);
            // Lets run reconnect straight to the stream without going through the station's list
            // again.
            reconnectLink = opened->finalLink();
            icyName = opened->header ("icy-name");
        }
        if (const int br = opened->header ("icy-br").getIntValue(); br > 0)
            currentBitrate.exchange (br);

        IcyReader icy (opened->header ("icy-metaint").getIntValue());
        icy.onTitle = [this, &icy] (const juce::String& block) {
            const auto text = parseStreamTitle (block);
            if (text.isEmpty())
                return;
            juce::String artist, title;
            splitArtistTitle (text, artist, title);
            // pulledBytes would be too early here: pump raises it only after the read returns,
            // while this title may lie in the middle of the chunk being processed.
            titleArrived (icy.audioBytes(), artist, title);
        };
        std::vector<uint8_t> scratch (4096);
        int idleMs = 0;
        // Gives the decoder audio bytes with the titles taken out, or -1 at the end, on a stall or
        // on stopping. It does not return 0 for silence but keeps trying. Empty reads add 100 ms
        // each, so the default limit of 15000 ms takes 150 in a row; any byte, even of a title,
        // resets the count.
        const ReadFunction read = [&] (void* buffer, int requested) -> int {
            while (! stopping())
            {
                const int n = opened->read (scratch.data(), std::min (requested, (int) scratch.size()), 100);
                if (n < 0)
                    return -1;
                if (n > 0)
                {
                    idleMs = 0;
                    const int audio = icy.process (scratch.data(), n, buffer);
                    if (audio > 0)
                        return audio;
                    continue; // a chunk of titles only
                }
                idleMs += 100;
                if (idleMs >= config.stallTimeoutMs)
                    return -1;
            }
            return -1;
        };
        const bool finished = pump (read, contentType, error, gotSound);
        setSource (nullptr);
        // False means that no decoder opened, so the next link gets its turn. Once one has opened,
        // the attempt is over with or without sound, and run decides about a retry.
        if (finished)
            return gotSound;
    }
    if (error.isEmpty())
        error = "Cannot connect to the station";
    return false;
}

// Plays a playlist through an HlsFeed, which reaches the network only by the callbacks set here.
// They register each source with setSource, so that the destructor can cancel a playlist or
// segment under way. Returns false when the feed or the decoder does not start, and playOnce then
// goes on to its next link.
bool RadioStream::playHls (const juce::String& playlistText, const juce::String& playlistLink, juce::String& error,
                           bool& gotSound)
{
    OpenOptions options;
    options.icyMetadata = true;
    HlsFeed::Io io;
    io.fetchText = [this, options] (juce::String& url, juce::String& body, juce::String& fetchError) {
        std::shared_ptr<ByteSource> s (openByteSource (url, stopFlag, fetchError, config.connectTimeoutMs, options));
        if (s == nullptr)
            return false;
        setSource (s);
        body = readBody (*s, 262144, 6000, stopFlag);
        // `url` goes in as the link to fetch and comes back as the one that answered.
        url = s->finalLink();
        setSource (nullptr);
        // Stopping can cut the body short, so text read meanwhile is not reported as fetched.
        return ! stopping();
    };
    io.open = [this, options] (const juce::String& url, juce::String& openError) {
        std::shared_ptr<ByteSource> s (openByteSource (url, stopFlag, openError, config.connectTimeoutMs, options));
        setSource (s);
        return s;
    };
    io.stopped = [this] { return stopping(); };
    // The destructor's notify ends this wait early, so a pausing feed does not hold up the stop.
    io.pause = [this] (int ms) { wait (ms); };
    // a segment's title comes before its bytes are handed out
    io.title = [this] (const juce::String& artist, const juce::String& title) {
        titleArrived (pulledBytes, artist, title);
    };

    HlsFeed feed (std::move (io), config.stallTimeoutMs);
    if (! feed.start (playlistText, playlistLink, error))
    {
        setSource (nullptr);
        if (stopping())
            error = "Stopped";
        return false;
    }
    {
        const juce::ScopedLock hold (statusLock);
        reconnectLink = feed.playlistUrl;
    }
    if (feed.bitrateKbps > 0)
        currentBitrate.exchange (feed.bitrateKbps);
    const bool finished = pump ([&feed] (void* buffer, int n) { return feed.read (buffer, n); }, feed.contentType(),
                                error, gotSound);
    setSource (nullptr);
    return finished;
}

// Decodes one connection into the ring until it ends or the thread stops. Returns false only when
// no decoder opened; true says nothing about sound, which `gotSound` tells.
bool RadioStream::pump (const ReadFunction& read, const juce::String& contentType, juce::String& error, bool& gotSound)
{
    // Byte positions start at 0 with each connection, so titles left from an earlier one would
    // settle at the wrong place.
    arriving.clear();
    pulledBytes = 0;
    // Counts what the decoder has been handed, including bytes it has not decoded yet; playHls
    // stamps its titles with this count.
    const ReadFunction counted = [this, &read] (void* buffer, int n) {
        const int got = read (buffer, n);
        if (got > 0)
            pulledBytes += got;
        return got;
    };
    juce::String decoderError;
    auto decoder = makeRadioDecoder (std::make_unique<RollingStream> (counted), contentType, decoderError);
    if (decoder == nullptr)
    {
        arriving.clear();
        if (stopping())
            error = "Stopped";
        else
            error = decoderError.isNotEmpty() ? decoderError : juce::String ("Cannot play this station");
        return false;
    }

    const auto format = decoder->format();
    {
        const juce::ScopedLock hold (statusLock);
        codec = format.codec;
        // The first decoder fixes the rate and the ring for good; later connections keep both,
        // along with any sound still waiting. At 44100 Hz the default 8000 ms make 352800 samples,
        // and the prefill of 700 ms is 30870. The prefill is held to half the ring.
        if (rate.load() <= 0.0)
        {
            rate.exchange (format.sampleRate);
            const int size = std::max (4096, (int) ((double) config.bufferMs * format.sampleRate / 1000.0));
            ringLeft.assign ((size_t) size, 0.0f);
            ringRight.assign ((size_t) size, 0.0f);
            readIndex = fill = 0;
            prefill = juce::jlimit (0, size / 2, (int) ((double) config.prefillMs * format.sampleRate / 1000.0));
            buffering = true;
        }
    }

    const double streamRate = rate.load();
    const bool converting = needsConversion (format.sampleRate, streamRate);
    // Source samples for each output sample: 48000 Hz into a 44100 Hz stream gives about 1.088, so
    // a block of 4096 becomes 3763.
    const double ratio = format.sampleRate / streamRate;
    // One for each channel, kept outside the loop because they carry the last samples of a block
    // over into the next; new ones for every block would break the sound at the joins.
    juce::LagrangeInterpolator interpolators[2];

    std::vector<float> decodedLeft (decodeBlock + 16), decodedRight (decodeBlock + 16);
    std::vector<float> convertedLeft, convertedRight;
    if (converting)
    {
        convertedLeft.resize (convertedBlock + 16);
        convertedRight.resize (convertedBlock + 16);
    }

    while (! stopping())
    {
        const int64_t before = written; // only this thread changes it
        const int n = decoder->read (decodedLeft.data(), decodedRight.data(), decodeBlock);
        if (n < 0)
            break;
        if (n == 0)
            continue;
        // the samples just read come from the bytes up to the decoder's position: a title among them starts here
        settleTitles (decoder->consumedBytes(), before);
        juce::String artist, title;
        // Titles found by the decoder itself carry no byte position and skip `arriving`; they
        // start with the block just read.
        if (decoder->takeTitle (artist, title))
            pushTitle (before, artist, title);

        const float* left = decodedLeft.data();
        const float* right = decodedRight.data();
        int length = n;
        if (converting)
        {
            length = std::min (convertedBlock, (int) std::lround ((double) n / ratio));
            interpolators[0].process (ratio, decodedLeft.data(), convertedLeft.data(), length, n, 0);
            interpolators[1].process (ratio, decodedRight.data(), convertedRight.data(), length, n, 0);
            left = convertedLeft.data();
            right = convertedRight.data();
        }
        // writeRing gives false only when the thread is stopping.
        if (length <= 0 || ! writeRing (left, right, length))
            break;
        if (! gotSound)
        {
            // Set only once samples are in the ring, so whoever the event wakes finds sound there.
            // The event is of the manual-reset kind and stays signalled; signalling it again on a
            // later connection changes nothing.
            gotSound = true;
            firstSoundEvent.signal();
        }
    }
    // the connection ended before the decoder reached them: the titles hold from its last sound
    settleTitles (-1, written);
    return true;
}

// Blocks while the ring is full, which holds the decoder and the download to the pace of the
// reader. A piece goes in whole or not at all. Until the station stops, `played` plus `fill`
// equals `written`, and so a title stamped with `written` comes due exactly when the reader
// reaches its sample.
bool RadioStream::writeRing (const float* left, const float* right, int n)
{
    while (n > 0)
    {
        int k = 0;
        for (;;)
        {
            {
                const juce::ScopedLock hold (statusLock);
                const int size = (int) ringLeft.size();
                // a block longer than the ring goes in pieces
                k = std::min (n, size);
                if (size - fill >= k)
                {
                    for (int i = 0; i < k; ++i)
                    {
                        // Worked out from readIndex each time, because the reader may have moved
                        // it while this thread waited.
                        const auto at = (size_t) ((readIndex + fill + i) % size);
                        ringLeft[at] = left[i];
                        ringRight[at] = right[i];
                    }
                    written += k;
                    fill += k;
                    // With a prefill of 30870 and blocks of 4096, sound starts at the eighth
                    // block, when 32768 samples are in.
                    if (buffering && fill >= prefill)
                        buffering = false;
                    // New samples also end the reconnecting state: back to onAir at once if the
                    // old sound has not run out, else to buffering until the prefill is there.
                    if (currentState.load() != stopped)
                        currentState.exchange (buffering ? LiveStream::buffering : onAir);
                    if (! buffering && currentState.load() == onAir)
                        currentMessage = {};
                    break;
                }
            }
            if (stopping())
                return false;
            // Waits outside the lock, or the reader could not take the samples that make room.
            wait (20);
        }
        left += k;
        right += k;
        n -= k;
    }
    return true;
}

// Takes samples without waiting for more. A short ring still gives what it has: asked for 4096
// with 1000 left, it returns 1000 and the gap begins with the next call. After the end the rest is
// handed out without regard to buffering, and running dry starts no gap.
int RadioStream::readRing (float* left, float* right, int n)
{
    const juce::ScopedLock hold (statusLock);
    const bool ended = currentState.load() == stopped;
    if (n <= 0 || (buffering && ! ended))
        return 0;
    const int k = std::min (n, fill);
    if (k < n && ! ended)
        starve();
    if (k == 0)
        return 0;
    const int size = (int) ringLeft.size();
    // The part up to the end of the ring goes first, the rest from its start: in a ring of 352800,
    // 1000 samples from index 352000 are copied as 800 and 200.
    const int first = std::min (k, size - readIndex);
    std::memcpy (left, ringLeft.data() + readIndex, sizeof (float) * (size_t) first);
    std::memcpy (right, ringRight.data() + readIndex, sizeof (float) * (size_t) first);
    if (k > first)
    {
        std::memcpy (left + first, ringLeft.data(), sizeof (float) * (size_t) (k - first));
        std::memcpy (right + first, ringRight.data(), sizeof (float) * (size_t) (k - first));
    }
    readIndex = (readIndex + k) % size;
    fill -= k;
    played += k;
    const double r = rate.load();
    // Reads made faster than real time add up: two of 44100 samples at 44100 Hz, taken at the same
    // moment, last until 2000 ms from then. If the earlier sound has already run out, counting
    // starts from now.
    if (r > 0.0)
        soundUntilMs = std::max (soundUntilMs, nowMs()) + 1000.0 * (double) k / r;
    return k;
}

//==============================================================================
RadioReader::RadioReader (std::shared_ptr<RadioStream> s)
    : juce::AudioFormatReader (nullptr, "Internet radio"), stream (std::move (s))
{
    // Copied once, which is enough because the rate no longer changes after the first decoder; a
    // stream without one would leave it at 0.
    sampleRate = stream->sampleRate();
    numChannels = 2;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = endlessLength;
}

// The position asked for is ignored: each call takes the next samples of the live sound, so
// seeking moves nothing. The int pointers hold floats, as usesFloatingPointData announces.
bool RadioReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64,
                               int numSamples)
{
    if (numSamples <= 0)
        return true;
    float* left = numDestChannels > 0 && destChannels[0] != nullptr
        ? reinterpret_cast<float*> (destChannels[0]) + startOffsetInDestBuffer
        : nullptr;
    float* right = numDestChannels > 1 && destChannels[1] != nullptr
        ? reinterpret_cast<float*> (destChannels[1]) + startOffsetInDestBuffer
        : nullptr;
    if (left == nullptr || right == nullptr)
    {
        // a missing channel still takes its samples out of the ring
        if (scratch.size() < (size_t) numSamples * 2)
            scratch.resize ((size_t) numSamples * 2);
        if (left == nullptr)
            left = scratch.data();
        if (right == nullptr)
            right = scratch.data() + numSamples;
    }
    const int k = stream->readRing (left, right, numSamples);
    // Silence fills what the ring could not give, so a gap is still a successful read and playback
    // goes on.
    std::fill (left + std::max (k, 0), left + numSamples, 0.0f);
    std::fill (right + std::max (k, 0), right + numSamples, 0.0f);
    return ! (stream->state() == LiveStream::stopped && k <= 0);
}

//==============================================================================
std::shared_ptr<RadioStream> startRadioStream (const RadioStream::Config& config, const std::atomic<bool>& cancel,
                                               juce::String& error, int limitMs)
{
    auto stream = std::make_shared<RadioStream> (config);
    stream->startThread();
    const auto started = juce::Time::getMillisecondCounter();
    for (;;)
    {
        // Also signalled when the thread ends without sound, hence the look at the rate, which
        // stays 0 if no decoder opened.
        if (stream->firstSound().wait (40))
        {
            if (stream->sampleRate() > 0.0)
                return stream;
            error = stream->message();
            if (error.isEmpty())
                error = "Cannot play this station";
            return {};
        }
        if (cancel.load())
        {
            error = "Stopped";
            // Returning drops the only holder of the stream, so its destructor stops the thread
            // before the caller gets the answer; the same holds for the other failures.
            return {};
        }
        // Both counters are unsigned, so the difference stays right when the 32-bit counter wraps
        // round to 0.
        if ((int) (juce::Time::getMillisecondCounter() - started) > limitMs)
        {
            error = "The station does not answer";
            return {};
        }
    }
}

// On failure the result has no reader and `error` says why. Otherwise the reader and the status
// view share one stream, and the station plays on until both have let go of it.
OpenedReader openRadioStation (const juce::String& link, const std::atomic<bool>& cancel, juce::String& error)
{
    RadioStream::Config config;
    config.link = link;
    OpenedReader opened;
    auto stream = startRadioStream (config, cancel, error);
    if (stream == nullptr)
        return opened;
    opened.reader = std::make_unique<RadioReader> (stream);
    opened.formatName = "Internet radio";
    opened.stream = stream;
    return opened;
}

} // namespace tavelin::core
