#include "HlsFeed.h"

#include "StationText.h"
#include "Source/Core/Audio/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace tavelin::core
{

namespace
{
const juce::String noStream ("The list of this station names no stream");
const juce::String notPlayable ("This HLS station uses a format TAVELIN does not play yet");
const juce::String noSound ("The station sent no sound");
const juce::String noAnswer ("The station does not answer");
const juce::String kindChangedText ("The station changed the kind of its sound");

constexpr int initLimit = 0x100000;
constexpr int64_t id3Limit = 0x200000;
constexpr int readPiece = 8192;
constexpr int readWaitMs = 100;
constexpr int retryPauseMs = 250;

/** A field of an "#EXTINF:" text: its name, an equals sign and a double quote, up to the next quote. */
juce::String extinfField (const juce::String& text, const juce::String& name)
{
    const auto lower = text.toLowerCase();
    const auto key = name.toLowerCase() + "=\"";
    const int at = lower.indexOf (key);
    if (at < 0)
        return {};
    const int from = at + key.length();
    const int close = text.indexOfChar (from, '"');
    return close < 0 ? juce::String() : text.substring (from, close).trim();
}

juce::String frameText (const uint8_t* body, int64_t size)
{
    if (size <= 1)
        return {};
    const int encoding = body[0];
    const uint8_t* p = body + 1;
    const int64_t n = size - 1;
    if (encoding == 1 || encoding == 2)
    {
        bool little = encoding == 1;
        int64_t at = 0;
        if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE)
        {
            little = true;
            at = 2;
        }
        else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF)
        {
            little = false;
            at = 2;
        }
        std::vector<juce::juce_wchar> units;
        for (; at + 1 < n; at += 2)
        {
            const uint32_t u = little ? (uint32_t) (p[at] | (p[at + 1] << 8)) : (uint32_t) ((p[at] << 8) | p[at + 1]);
            if (u == 0)
                break;
            units.push_back ((juce::juce_wchar) u);
        }
        std::vector<juce::CharPointer_UTF16::CharType> utf16 (units.begin(), units.end());
        utf16.push_back (0);
        return juce::String (juce::CharPointer_UTF16 (utf16.data())).trim();
    }
    int64_t end = 0;
    while (end < n && p[end] != 0)
        ++end;
    if (encoding == 3)
        return juce::String::fromUTF8 ((const char*) p, (int) end).trim();
    return decodeStationText ((const char*) p, (int) end).trim();
}
} // namespace

int64_t readId3Titles (const uint8_t* b, int64_t n, juce::String& artist, juce::String& title)
{
    if (n < 10)
    {
        static const char id3[] = "ID3";
        for (int64_t i = 0; i < std::min<int64_t> (n, 3); ++i)
            if (b[i] != (uint8_t) id3[i])
                return 0;
        return 10;
    }
    if (b[0] != 'I' || b[1] != 'D' || b[2] != '3' || b[3] == 0xFF || b[4] == 0xFF || ! isSynchsafe (b + 6))
        return 0;
    const int version = b[3];
    const int flags = b[5];
    int64_t size = synchsafeSize (b + 6) + 10 + ((flags & 0x10) ? 10 : 0);
    if (n < size)
        return size;
    const int64_t tagEnd = synchsafeSize (b + 6) + 10;
    int64_t at = 10;
    if ((flags & 0x40) && (version == 3 || version == 4) && size >= 14)
        at += version == 3 ? (int64_t) readBigEndian32 (b + 10) + 4 : synchsafeSize (b + 10);
    const int headerSize = version == 2 ? 6 : 10;
    while (at + headerSize <= tagEnd)
    {
        if (b[at] == 0)
            break;
        const juce::String id ((const char*) b + at, version == 2 ? 3 : 4);
        const int64_t frameSize = version == 2 ? (int64_t) readBigEndian24 (b + at + 3)
                                  : version == 3 ? (int64_t) readBigEndian32 (b + at + 4)
                                                 : synchsafeSize (b + at + 4);
        if (frameSize == 0 || at + headerSize + frameSize > tagEnd)
            break;
        const uint8_t* body = b + at + headerSize;
        if (id == (version == 2 ? "TT2" : "TIT2"))
            title = frameText (body, frameSize);
        else if (id == (version == 2 ? "TP1" : "TPE1"))
            artist = frameText (body, frameSize);
        at += headerSize + frameSize;
    }
    return size;
}

HlsFeed::HlsFeed (Io i, int timeoutMs, Clock clock)
    : io (std::move (i)), readTimeoutMs (timeoutMs), now (std::move (clock))
{
    if (! now)
        now = [] { return juce::Time::getMillisecondCounter(); };
    unpacker.onSample = [this] (const uint8_t* p, int n) { sample (p, n); };
    unpacker.onMessage = [this] (const uint8_t* p, int n) {
        juce::String artist, title;
        if (readId3Titles (p, n, artist, title) > 0)
            report (artist, title);
    };
}

bool HlsFeed::mediaListUsable (const HlsPlaylist& list) const
{
    return ! list.encrypted && ! list.byteRanges && ! list.initSectionMissing;
}

void HlsFeed::merge (const HlsPlaylist& list)
{
    if (list.targetDuration > 0.0)
        targetDuration = list.targetDuration;
    listEnded = list.endList;
    lastReload = now();
    const auto fresh = tracker.takeNew (list);
    pending.insert (pending.end(), fresh.begin(), fresh.end());
    if (! fresh.empty())
        lastNewData = now();
}

bool HlsFeed::start (const juce::String& text, const juce::String& url, juce::String& error)
{
    error = noStream;
    lastNewData = now();
    const auto list = parseHlsPlaylist (text, url);
    if (! list.valid)
        return false;
    if (list.isMaster)
    {
        bool chosen = false;
        int tried = 0;
        for (const int index : orderHlsVariants (list.variants))
        {
            if (stopping() || tried >= 4)
                break;
            ++tried;
            const auto& variant = list.variants[(size_t) index];
            juce::String link = variant.url, body, fetchError;
            if (! io.fetchText (link, body, fetchError))
            {
                error = fetchError;
                continue;
            }
            const auto media = parseHlsPlaylist (body, link);
            if (! media.valid || media.isMaster)
            {
                error = noStream;
                continue;
            }
            if (! mediaListUsable (media))
            {
                error = notPlayable;
                continue;
            }
            playlistUrl = link;
            bitrateKbps = (variant.bandwidth + 500) / 1000;
            merge (media);
            chosen = true;
            break;
        }
        if (! chosen)
            return false;
    }
    else
    {
        if (! mediaListUsable (list))
        {
            error = notPlayable;
            return false;
        }
        playlistUrl = url;
        merge (list);
    }

    while (readIndex >= output.size())
    {
        if (stopping())
        {
            error = "Stopped";
            return false;
        }
        juce::String stepError;
        if (! step (stepError))
        {
            error = stepError.isNotEmpty() ? stepError : noSound;
            return false;
        }
    }
    error = {};
    return true;
}

int HlsFeed::read (void* buffer, int maxBytes)
{
    while (readIndex >= output.size())
    {
        juce::String ignored;
        if (stopping() || ! step (ignored))
            return -1;
    }
    const int n = (int) std::min<size_t> ((size_t) std::max (0, maxBytes), output.size() - readIndex);
    std::memcpy (buffer, output.data() + readIndex, (size_t) n);
    readIndex += (size_t) n;
    return n;
}

juce::String HlsFeed::contentType() const
{
    if (transportStreams)
        return demuxer.streamType == 15 ? "audio/aac" : "audio/mpeg";
    if (loadedInit.isEmpty())
    {
        const auto type = segmentType.toLowerCase();
        if (type.contains ("aac") || type.contains ("mpeg") || type.contains ("mp3"))
            return segmentType;
        return segment.url.upToFirstOccurrenceOf ("?", false, false).toLowerCase().endsWith (".mp3") ? "audio/mpeg"
                                                                                                     : "audio/aac";
    }
    return track.codec == 3 ? "audio/flac" : track.codec == 2 ? "audio/mpeg" : "audio/aac";
}

void HlsFeed::report (const juce::String& artist, const juce::String& title)
{
    if (title.isEmpty() || (artist == lastArtist && title == lastTitle))
        return;
    lastArtist = artist;
    lastTitle = title;
    if (io.title)
        io.title (artist, title);
}

bool HlsFeed::step (juce::String& error)
{
    if (unsupported)
    {
        error = notPlayable;
        return false;
    }
    if (! segmentActive && ! pending.empty())
    {
        segment = pending.front();
        pending.pop_front();
        attempts = 0;
        handedOn = 0;
        kind = 0;
        passThrough = false;
        heldBack.clear();
        segmentActive = true;
        if (const auto title = extinfField (segment.title, "title"); title.isNotEmpty())
            report (extinfField (segment.title, "artist"), title);
        if (segment.initUrl.isNotEmpty() && segment.initUrl != loadedInit)
        {
            juce::String initError;
            if (! loadInit (segment.initUrl, initError))
            {
                if (! unsupported && ! kindChanged && ! stopping())
                    return failSegment (initError, error);
                endSegment();
                error = initError;
                return false;
            }
        }
        return download (error);
    }
    if (! segmentActive)
    {
        if (listEnded)
        {
            error = {};
            return false;
        }
        const uint32_t interval = (uint32_t) juce::jlimit (250, 5000, (int) (targetDuration * 500.0));
        const uint32_t since = sinceMs (lastReload);
        if (since < interval)
        {
            io.pause ((int) std::min<uint32_t> (interval - since, 50));
            return true;
        }
        juce::String link = playlistUrl, body, reloadError;
        if (io.fetchText (link, body, reloadError))
        {
            // links resolve against where the list came from; the link in use stays as it was
            const auto list = parseHlsPlaylist (body, link);
            if (list.valid && ! list.isMaster)
            {
                if (mediaListUsable (list))
                {
                    merge (list);
                    reloadError = {};
                }
                else
                {
                    unsupported = true;
                    reloadError = notPlayable;
                }
            }
            else
                reloadError = noStream;
        }
        if (reloadError.isNotEmpty())
        {
            lastReload = now();
            if (unsupported)
            {
                error = reloadError;
                return false;
            }
        }
        if (pending.empty())
        {
            const uint32_t limit = (uint32_t) std::max (readTimeoutMs, (int) (targetDuration * 3000.0));
            if (sinceMs (lastNewData) > limit)
            {
                error = reloadError.isNotEmpty() ? reloadError : noAnswer;
                return false;
            }
        }
        return true;
    }
    return download (error);
}

bool HlsFeed::download (juce::String& error)
{
    if (connection == nullptr)
    {
        ++attempts;
        juce::String openError;
        connection = io.open (segment.url, openError);
        if (connection == nullptr)
        {
            if (attempts < 3 && ! stopping())
            {
                io.pause (retryPauseMs);
                return true;
            }
            return failSegment (openError, error);
        }
        const auto length = connection->header ("content-length").trim();
        contentLength = length.isNotEmpty() && length.containsOnly ("0123456789") ? length.getLargeIntValue() : -1;
        segmentType = connection->header ("content-type");
        toSkip = handedOn;
        received = 0;
        idleMs = 0;
    }
    uint8_t piece[readPiece];
    const int n = connection->read (piece, readPiece, readWaitMs);
    if (n > 0)
    {
        received += n;
        const int skip = (int) std::min<int64_t> (toSkip, n);
        toSkip -= skip;
        if (n > skip)
        {
            intake (piece + skip, n - skip, false);
            handedOn += n - skip;
        }
        if (unsupported)
        {
            error = notPlayable;
            return false;
        }
        return true;
    }
    if (n == 0)
    {
        idleMs += readWaitMs;
        if (idleMs < readTimeoutMs)
            return true;
        connection->cancel();
        connection.reset();
        return retry (error);
    }
    connection.reset();
    if (contentLength < 0 || received >= contentLength)
        return completeSegment (error);
    return retry (error);
}

bool HlsFeed::retry (juce::String& error)
{
    if (attempts < 3 && ! stopping())
    {
        io.pause (retryPauseMs);
        return true;
    }
    return completeSegment (error);
}

bool HlsFeed::completeSegment (juce::String& error)
{
    connection.reset();
    intake (nullptr, 0, true);
    if (unsupported)
    {
        error = notPlayable;
        return false;
    }
    if (handedOn > 0)
    {
        endSegment();
        failedInRow = 0;
        return true;
    }
    return failSegment (noSound, error);
}

void HlsFeed::endSegment()
{
    connection.reset();
    segmentActive = false;
}

bool HlsFeed::failSegment (const juce::String& reason, juce::String& error)
{
    endSegment();
    if (soundSeen && ++failedInRow < 3)
        return true;
    error = reason.isNotEmpty() ? reason : noSound;
    return false;
}

bool HlsFeed::loadInit (const juce::String& link, juce::String& error)
{
    std::vector<uint8_t> body;
    bool kept = false;
    for (int attempt = 0; attempt < 3 && ! kept && ! stopping(); ++attempt)
    {
        if (attempt > 0)
            io.pause (retryPauseMs);
        if (stopping())
            break;
        auto source = io.open (link, error);
        if (source == nullptr)
            continue;
        const auto lengthText = source->header ("content-length").trim();
        const int64_t length = lengthText.isNotEmpty() && lengthText.containsOnly ("0123456789")
                                   ? lengthText.getLargeIntValue()
                                   : -1;
        body.clear();
        int idle = 0;
        bool complete = false;
        uint8_t piece[readPiece];
        for (;;)
        {
            const int n = source->read (piece, readPiece, readWaitMs);
            if (n > 0)
            {
                idle = 0;
                body.insert (body.end(), piece, piece + n);
                if (body.size() > (size_t) initLimit)
                {
                    unsupported = true;
                    error = notPlayable;
                    return false;
                }
                continue;
            }
            if (n == 0)
            {
                idle += readWaitMs;
                if (idle >= readTimeoutMs || stopping())
                {
                    source->cancel();
                    error = noAnswer;
                    break;
                }
                continue;
            }
            complete = true;
            break;
        }
        if (complete && (length < 0 || (int64_t) body.size() >= length))
            kept = true;
    }
    if (! kept)
    {
        if (error.isEmpty())
            error = noSound;
        return false;
    }
    Fmp4Track t;
    if (! readInitSection (body.data(), (int64_t) body.size(), t))
    {
        unsupported = true;
        error = notPlayable;
        return false;
    }
    if (loadedInit.isNotEmpty() && (t.codec != track.codec || t.setup != track.setup))
    {
        kindChanged = true;
        error = kindChangedText;
        return false;
    }
    if (loadedInit.isEmpty() && t.codec == 3)
        streamHeader = t.flacHeader;
    track = std::move (t);
    loadedInit = link;
    unpacker.setTrack (track.trackId, track.defaultSampleSize);
    return true;
}

void HlsFeed::intake (const uint8_t* bytes, int n, bool ended)
{
    if (kind != 0 && passThrough)
    {
        if (n > 0)
            deliver (bytes, n);
        return;
    }
    if (n > 0)
        heldBack.insert (heldBack.end(), bytes, bytes + n);
    if (kind == 0)
    {
        if (heldBack.size() < 189 && ! ended)
            return;
        if (heldBack.empty())
            return;
        const auto* h = heldBack.data();
        const bool boxes = heldBack.size() >= 8
                           && [&] {
                                  const uint32_t type = readBigEndian32 (h + 4);
                                  for (const char* t : { "ftyp", "styp", "moof", "sidx", "emsg", "prft" })
                                      if (type == fourcc (t))
                                          return true;
                                  return false;
                              }();
        if (boxes)
        {
            if (segment.initUrl.isEmpty() || loadedInit.isEmpty())
            {
                unsupported = true;
                return;
            }
            kind = 3;
            passThrough = true;
            unpacker.reset();
        }
        else if (h[0] != 0x47)
            kind = 1;
        else if (heldBack.size() == 188 || (heldBack.size() > 188 && h[188] == 0x47))
        {
            kind = 2;
            passThrough = true;
            transportStreams = true;
            demuxer.reset();
        }
        else
            kind = 1;
    }
    for (;;)
    {
        if (passThrough)
        {
            if (! heldBack.empty())
            {
                const auto all = std::move (heldBack);
                heldBack.clear();
                deliver (all.data(), (int) all.size());
            }
            return;
        }
        juce::String artist, title;
        const int64_t tag = readId3Titles (heldBack.data(), (int64_t) heldBack.size(), artist, title);
        if (tag == 0)
        {
            passThrough = true;
            continue;
        }
        if (tag > (int64_t) heldBack.size())
        {
            if (ended || tag > id3Limit)
            {
                heldBack.clear();
                passThrough = true;
                continue;
            }
            return;
        }
        heldBack.erase (heldBack.begin(), heldBack.begin() + tag);
        report (artist, title);
        if (heldBack.empty() && ! ended)
            return;
    }
}

void HlsFeed::deliver (const uint8_t* bytes, int n)
{
    if (readIndex >= output.size())
    {
        output.clear();
        readIndex = 0;
    }
    if (kind == 2)
    {
        demuxer.push (bytes, n, output);
        if (demuxer.pmtSeen && demuxer.streamType == 0)
            unsupported = true;
    }
    else if (kind == 3)
    {
        unpacker.push (bytes, n);
        if (unpacker.failed() || unpacker.encrypted())
            unsupported = true;
    }
    else
        output.insert (output.end(), bytes, bytes + n);
    if (readIndex < output.size())
    {
        soundSeen = true;
        lastNewData = now();
    }
}

void HlsFeed::sample (const uint8_t* bytes, int n)
{
    if (! streamHeader.empty())
    {
        output.insert (output.end(), streamHeader.begin(), streamHeader.end());
        streamHeader.clear();
    }
    if (track.codec == 1)
    {
        if (n <= 0 || n + 7 > 8191)
            return;
        uint8_t header[7];
        makeAdtsHeader (track.objectType, track.frequencyIndex, track.channelConfig, n, header);
        output.insert (output.end(), header, header + 7);
    }
    output.insert (output.end(), bytes, bytes + n);
}

} // namespace tavelin::core
