/*
 * Finds how many samples to skip at the start of a track and how many to play, so that tracks can
 * follow each other without a gap. probeGapless picks the source of that knowledge from the first
 * bytes: the Opus head, iTunes tags or an edit list for MP4, and the LAME header, then tags, for
 * MP3. Each route fills a GaplessInfo in which a length of -1 means unknown. playableSpan finally
 * fits that information to the length the reader reports.
 */
#include "Source/Core/Audio/GaplessProbe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tavelin::core
{

// Shifts towards the low bit with the mirrored polynomial, so it gives other values than the FLAC
// CRC-16 and cannot be swapped for it.
uint16_t lameTagCrc (const uint8_t* bytes, size_t count)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i)
    {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (uint16_t) ((crc >> 1) ^ 0xA001) : (uint16_t) (crc >> 1);
    }
    return crc;
}

// Needs four readable bytes at b. `h` is written only on success, so a failed try leaves the
// caller's header as it was.
bool parseMpegHeader (const uint8_t* b, MpegHeader& h)
{
    // kbit/s by index; rows: MPEG-1 L1, L2, L3, MPEG-2/2.5 L1, MPEG-2/2.5 L2+L3
    static const int rates[5][16] = { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0 },
                                      { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0 },
                                      { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 },
                                      { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0 },
                                      { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 } };
    static const int baseRates[3] = { 44100, 48000, 32000 };

    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0)
        return false;
    // Version code 3 is MPEG-1, 2 is MPEG-2, 0 is MPEG-2.5 and 1 is reserved. Layers are coded
    // backwards, hence 4 - layerBits below.
    const int version = (b[1] >> 3) & 3, layerBits = (b[1] >> 1) & 3;
    const int rateIndex = b[2] >> 4, srIndex = (b[2] >> 2) & 3;
    // Bit rate index 0 is the free format, whose frame size cannot be worked out from the header
    // alone.
    if (version == 1 || layerBits == 0 || rateIndex == 0 || rateIndex == 15 || srIndex == 3)
        return false;

    MpegHeader out;
    out.mpeg1 = version == 3;
    out.layer = 4 - layerBits;
    out.sampleRate = baseRates[srIndex] / (version == 3 ? 1 : version == 2 ? 2 : 4);
    out.mono = (b[3] >> 6) == 3;
    out.crc = (b[1] & 1) == 0;
    const int padding = (b[2] >> 1) & 1;
    const int row = out.mpeg1 ? out.layer - 1 : (out.layer == 1 ? 3 : 4);
    const int kbps = rates[row][rateIndex];

    if (out.layer == 1)
    {
        out.frameBytes = (kbps * 12000 / out.sampleRate + padding) * 4;
        out.samplesPerFrame = 384;
    }
    else if (out.layer == 2 || out.mpeg1)
    {
        // 128 kbit/s at 44100 Hz gives 18432000 / 44100 = 417 bytes, or 418 with padding. The
        // integer division is intended, as the padding bit makes up for the lost fraction over
        // time.
        out.frameBytes = kbps * 144000 / out.sampleRate + padding;
        out.samplesPerFrame = 1152;
    }
    else
    {
        // MPEG-2 and 2.5 Layer III frames hold half as many samples, so the factor is halved too:
        // 64 kbit/s at 22050 Hz gives 208 bytes.
        out.frameBytes = kbps * 72000 / out.sampleRate + padding;
        out.samplesPerFrame = 576;
    }
    if (out.frameBytes < 4)
        return false;
    h = out;
    return true;
}

int64_t skipId3v2Tags (RandomAccessBytes& source)
{
    int64_t offset = 0;
    // A tag that claims more than the file holds moves the offset past the end; the loop then
    // stops, and readLameInfo finds a window too small to search.
    for (int i = 0; i < 4 && source.size() - offset >= 10; ++i)
    {
        uint8_t head[10];
        if (! source.readAt (offset, head, 10) || std::memcmp (head, "ID3", 3) != 0 || ! isSynchsafe (head + 6))
            break;
        // A footer is counted only for tag version 4, the version that defines it.
        offset += synchsafeSize (head + 6) + ((head[3] == 4 && (head[5] & 0x10)) ? 20 : 10);
    }
    return offset;
}

namespace
{
bool isPrintable (const uint8_t* p, int n)
{
    for (int i = 0; i < n; ++i)
        if (p[i] < 32 || p[i] > 126)
            return false;
    return true;
}
} // namespace

LameInfo readLameInfo (RandomAccessBytes& source)
{
    LameInfo info;
    const int64_t start = skipId3v2Tags (source);
    const int64_t windowSize = juce::jmin ((int64_t) 131072, source.size() - start);
    if (windowSize < 4)
        return info;
    std::vector<uint8_t> window;
    if (! readBlock (source, start, windowSize, window))
        return info;
    const auto* w = window.data();
    const int64_t n = windowSize;

    int64_t j = -1;
    MpegHeader head;
    // Looks for the first header that is followed by another one exactly a frame later, since two
    // bytes of sync turn up by chance. A header whose successor lies outside the window is
    // accepted alone.
    for (int64_t k = 0; k + 4 <= n; ++k)
    {
        MpegHeader h, next;
        if (! parseMpegHeader (w + k, h))
            continue;
        if (k + h.frameBytes + 4 <= n && ! parseMpegHeader (w + k + h.frameBytes, next))
            continue;
        j = k;
        head = h;
        break;
    }
    if (j < 0 || head.layer != 3)
        return info;

    // Set as soon as an MP3 frame is known, even if it carries no tag; probeGapless then still
    // tries the text tags.
    info.found = true;
    info.samplesPerFrame = head.samplesPerFrame;
    const int64_t end = juce::jmin (n, j + head.frameBytes);
    // The tag stands behind the side information, whose size depends on version and channels. For
    // MPEG-1 stereo it begins 4 + 32 = 36 bytes into the frame, or 38 with a frame checksum.
    const int side = head.mpeg1 ? (head.mono ? 17 : 32) : (head.mono ? 9 : 17);
    const int64_t x = j + side + (head.crc ? 6 : 4);
    if (x + 8 > end || (std::memcmp (w + x, "Xing", 4) != 0 && std::memcmp (w + x, "Info", 4) != 0))
        return info;

    const uint32_t flags = readBigEndian32 (w + x + 4);
    // The flags tell which fields are present, in this order: frame count, byte count, seek table,
    // quality. Each one present must be stepped over even when unused, or the fields after it are
    // read from the wrong place.
    int64_t t = x + 8;
    if (flags & 1)
    {
        if (t + 4 > end)
            return info;
        info.frames = readBigEndian32 (w + t);
        info.hasFrameCount = info.frames != 0;
        t += 4;
    }
    if (flags & 2)
        t += 4;
    if (flags & 4)
        t += 100;
    if (flags & 8)
        t += 4;

    if (t + 36 > end)
        return info;
    // Two 12-bit numbers share three bytes: 24 04 50 gives a delay of 0x240 = 576 and a padding of
    // 0x450 = 1104.
    const int32_t delay = (w[t + 21] << 4) | (w[t + 22] >> 4);
    const int32_t padding = ((w[t + 22] & 0x0f) << 8) | w[t + 23];
    bool trusted = false;
    // The checksum covers the first 190 bytes of the frame, so it is tried only if the tag reaches
    // that far. In an MPEG-1 stereo frame with all four fields it stands right behind them.
    if (t + 36 - j >= 190 && j + 190 <= n)
        trusted = lameTagCrc (w + j, 190) == readBigEndian16 (w + t + 34);
    // Where the checksum does not apply or does not match, a readable encoder name together with a
    // nonzero value is accepted instead.
    if (! trusted)
        trusted = isPrintable (w + t, 4) && (delay != 0 || padding != 0);
    if (trusted)
    {
        info.hasDelay = true;
        info.encoderDelay = delay;
        info.padding = padding;
    }
    return info;
}

OpusHeadInfo readOpusHead (RandomAccessBytes& source)
{
    OpusHeadInfo info;
    uint8_t page[27];
    if (! source.readAt (0, page, 27) || std::memcmp (page, "OggS", 4) != 0 || page[26] == 0)
        return info;
    uint8_t segments[255];
    // The segment table's first entry must exceed 18, because the head packet takes at least 19
    // bytes.
    if (! source.readAt (27, segments, page[26]) || segments[0] <= 18)
        return info;
    uint8_t packet[19];
    if (! source.readAt (27 + page[26], packet, 19) || std::memcmp (packet, "OpusHead", 8) != 0)
        return info;
    info.found = true;
    info.preSkip = readLittleEndian16 (packet + 10);
    const uint32_t serial = readLittleEndian32 (page + 14);

    const int64_t tailSize = juce::jmin (source.size(), (int64_t) 65818);
    std::vector<uint8_t> tail;
    if (! readBlock (source, source.size() - tailSize, tailSize, tail))
        return info;
    // Searches backwards for the last page of the same stream, starting where a full 27-byte page
    // head still fits. The serial number keeps out other streams and chance matches. A granule of
    // -1 means that no packet ends on the page, so an earlier page has to answer.
    for (int64_t k = tailSize - 27; k >= 0; --k)
    {
        const uint8_t* p = tail.data() + k;
        if (std::memcmp (p, "OggS", 4) != 0 || readLittleEndian32 (p + 14) != serial)
            continue;
        const auto granule = (int64_t) readLittleEndian64 (p + 6);
        if (granule == -1 || granule >= ((int64_t) 1 << 62))
            continue;
        info.lastGranule = granule;
        break;
    }
    return info;
}

uint32_t boxTimescale (const Mp4Box& header)
{
    // Version 1 stores its two times in 64 bits, which moves the scale from byte 12 to byte 20; 24
    // bytes cover both layouts. Callers must treat 0 as unusable, since they divide by the scale.
    if (header.payloadSize < 24)
        return 0;
    return readBigEndian32 (header.payload + (header.payload[0] == 1 ? 20 : 12));
}

namespace
{
/** value x numerator / denominator, to the nearest integer, without the rounding of a double on long files. */
int64_t scaled (uint64_t value, int64_t numerator, int64_t denominator)
{
    // The product is formed in 128 bits and half the denominator is added to round: 1105 at 44100
    // becomes 1203 at 48000. The denominator must be above 0, and a result too large is held at
    // the int64_t maximum.
    const auto exact = (unsigned __int128) value * (unsigned __int128) numerator;
    const auto d = (unsigned __int128) denominator;
    const auto q = (exact + d / 2) / d;
    return q > (unsigned __int128) std::numeric_limits<int64_t>::max() ? std::numeric_limits<int64_t>::max()
                                                                       : (int64_t) q;
}

/** The media's length in its own time scale as the sample table adds it up ("stts"); -1 when unreadable. */
int64_t mediaDuration (const Mp4Box& stbl)
{
    Mp4Box stts;
    if (! findBox (stbl, "stts", stts) || stts.payloadSize < 8)
        return -1;
    const uint32_t entries = readBigEndian32 (stts.payload + 4);
    // The entry count comes from the file, so it is checked against the box before the loop reads
    // 8 bytes per entry.
    if ((int64_t) entries * 8 > stts.payloadSize - 8)
        return -1;
    unsigned __int128 total = 0;
    for (uint32_t i = 0; i < entries; ++i)
    {
        const uint8_t* p = stts.payload + 8 + (int64_t) i * 8;
        // Each entry is a number of samples and the duration of each: 100 and 1024 add 102400.
        total += (unsigned __int128) readBigEndian32 (p) * readBigEndian32 (p + 4);
    }
    return total > (unsigned __int128) ((int64_t) 1 << 62) ? -1 : (int64_t) total;
}

/** Samples of an edit at the output rate. The movie time scale is often coarse (FFmpeg writes milliseconds), so
    an edit that reaches the end of the media within one of its units ends exactly where the media ends;
    otherwise its duration counts, converted exactly. */
int64_t editLength (uint64_t duration, int64_t mediaTime, int64_t mediaEnd, uint32_t movieScale, uint32_t mediaScale,
                    int64_t rate)
{
    // Cross-multiplying compares the ends without rounding. With scales 1000 and 44100, a media
    // time of 1024, a media end of 442000 and a duration of 10000, the ends differ by 24000, which
    // is within 44100. The answer is then 440976 samples rather than 441000.
    if (mediaEnd > mediaTime)
    {
        // both ends in units of 1 / (movie scale x media scale) seconds
        const auto editEnd = (__int128) mediaTime * movieScale + (__int128) duration * (__int128) mediaScale;
        const auto end = (__int128) mediaEnd * movieScale;
        const auto gap = editEnd > end ? editEnd - end : end - editEnd;
        if (gap <= (__int128) mediaScale)
            return scaled ((uint64_t) (mediaEnd - mediaTime), rate, mediaScale);
    }
    return scaled (duration, rate, movieScale);
}
} // namespace

bool readMp4EditList (RandomAccessBytes& source, GaplessInfo& info, double sampleRate)
{
    std::vector<uint8_t> moovBytes;
    if (! loadTopLevelBox (source, fourcc ("moov"), moovBytes))
        return false;

    // The box points into moovBytes, so that vector must stay alive and unchanged while the boxes
    // are used.
    Mp4Box moov { fourcc ("moov"), moovBytes.data(), (int64_t) moovBytes.size() };
    Mp4Box mvhd;
    if (! findBox (moov, "mvhd", mvhd))
        return false;
    const uint32_t movieScale = boxTimescale (mvhd);

    Mp4Box trak, mdia;
    bool found = false;
    int64_t cursor = 0;
    Mp4Box child;
    // Takes the first track whose handler is sound, so a video or text track cannot supply the
    // edit list.
    for (int i = 0; i < 1000 && nextBox (moov.payload, moov.payloadSize, cursor, child); ++i)
    {
        Mp4Box m, hdlr;
        if (child.type == fourcc ("trak") && findBox (child, "mdia", m) && findBox (m, "hdlr", hdlr)
            && hdlr.payloadSize >= 12 && std::memcmp (hdlr.payload + 8, "soun", 4) == 0)
        {
            trak = child;
            mdia = m;
            found = true;
            break;
        }
    }
    if (! found)
        return false;

    Mp4Box mdhd, edts, elst;
    if (! findBox (mdia, "mdhd", mdhd) || ! findBox (trak, "edts", edts) || ! findBox (edts, "elst", elst)
        || elst.payloadSize <= 7)
        return false;
    const uint32_t mediaScale = boxTimescale (mdhd);
    // The output rate is the caller's when plausible, otherwise the sample entry's, otherwise the
    // media time scale. The entry holds only 16 bits for the whole part, so it cannot state rates
    // such as 96000.
    int64_t rate = mediaScale;
    int64_t mediaEnd = -1;
    Mp4Box minf, stbl;
    if (findBox (mdia, "minf", minf) && findBox (minf, "stbl", stbl))
    {
        Mp4Box stsd;
        if (findBox (stbl, "stsd", stsd) && stsd.payloadSize >= 44)
        {
            const int entryRate = readBigEndian16 (stsd.payload + 40);
            if (entryRate >= 8000)
                rate = entryRate;
        }
        // Without a sample table mediaEnd stays -1, and editLength then goes by the edit's
        // duration.
        mediaEnd = mediaDuration (stbl);
    }
    if (sampleRate >= 8000.0 && sampleRate <= 768000.0)
        rate = (int64_t) std::llround (sampleRate);
    if (movieScale == 0 || mediaScale == 0)
        return false;

    const uint8_t* e = elst.payload;
    const int version = e[0];
    const uint32_t count = readBigEndian32 (e + 4);
    // Version 1 entries hold two 64-bit numbers and 4 bytes of rate, version 0 entries two 32-bit
    // numbers and the same 4 bytes.
    const int64_t entrySize = version == 1 ? 20 : 12;
    for (uint32_t i = 0; i < count && i < 64; ++i)
    {
        const int64_t at = 8 + (int64_t) i * entrySize;
        if (at + entrySize > elst.payloadSize)
            break;
        uint64_t duration;
        int64_t mediaTime;
        if (version == 1)
        {
            duration = readBigEndian64 (e + at) & ~((uint64_t) 1 << 63);
            mediaTime = (int64_t) readBigEndian64 (e + at + 8);
        }
        else
        {
            duration = readBigEndian32 (e + at);
            mediaTime = (int32_t) readBigEndian32 (e + at + 4);
        }
        // A negative media time marks an empty edit, which only delays the start. The first edit
        // that plays media decides, and later ones are not read.
        if (mediaTime < 0)
            continue;
        info.delay = scaled (mediaTime, rate, mediaScale);
        // A duration of 0 gives no usable length, so -1 lets the track run to its end.
        info.length = duration != 0 ? editLength (duration, mediaTime, mediaEnd, movieScale, mediaScale, rate) : -1;
        info.source = GaplessInfo::mp4EditList;
        return info.delay > 0 || info.length > 0;
    }
    return false;
}

TrackTags tagsForProbe (const juce::File& file)
{
    TrackTags tags;
    readTags (file, tags);
    return tags;
}

TrackTags tagsForProbe (RandomAccessBytes& source)
{
    TrackTags tags;
    readTagsFromStream (source, tags);
    return tags;
}

// Reads four hexadecimal fields, of which the first must be valid but is not used. For example
// 00000000 00000840 000001CA 00000000003F31F6 gives a delay of 2112, a padding of 458 and a length
// of 4141558. The outputs are written only on success.
bool parseItunSmpb (const juce::String& text, int64_t& delay, int64_t& padding, int64_t& length)
{
    juce::StringArray pieces;
    pieces.addTokens (text, " \t\r\n", "");
    pieces.removeEmptyStrings();
    if (pieces.size() < 4)
        return false;
    int64_t values[4] {};
    for (int i = 0; i < 4; ++i)
    {
        const auto& p = pieces[i];
        // Sixteen digits are what 64 bits can hold; a value with the top bit set turns negative
        // and is refused below for the fields in use.
        if (p.length() > 16 || ! p.containsOnly ("0123456789abcdefABCDEF"))
            return false;
        uint64_t v = 0;
        for (auto c : p)
            v = (v << 4) | (uint64_t) juce::CharacterFunctions::getHexDigitValue (c);
        values[i] = (int64_t) v;
    }
    if (values[1] < 0 || values[1] > 0x100000 || values[2] < 0 || values[2] > 0x100000 || values[3] < 0)
        return false;
    delay = values[1];
    padding = values[2];
    length = values[3];
    return true;
}

GaplessInfo gaplessFromTags (const TrackTags& tags)
{
    GaplessInfo info;
    const auto text = tags.extra.getValue ("ITUNSMPB", {});
    int64_t delay = 0, padding = 0, length = 0;
    if (text.isEmpty() || ! parseItunSmpb (text, delay, padding, length))
        return info;
    info.source = GaplessInfo::itunSmpb;
    // The padding is not passed on, because the length already tells where the music ends.
    info.delay = delay > 0 ? delay : 0;
    info.length = length > 0 ? length : -1;
    return info;
}

GaplessInfo probeGapless (RandomAccessBytes& source, int codecHint, double sampleRate)
{
    GaplessInfo empty;
    uint8_t head[12];
    // Short files are read only as far as they go, so every comparison below first checks that n
    // covers its bytes.
    const auto n = (int) juce::jmin ((int64_t) 12, source.size());
    if (! source.readAt (0, head, n))
        return empty;

    if (n >= 4 && std::memcmp (head, "OggS", 4) == 0)
    {
        const auto opus = readOpusHead (source);
        if (! opus.found)
            return empty;
        GaplessInfo info;
        info.source = GaplessInfo::opusHead;
        // With hint 1 the source is reported but delay and length keep their defaults.
        if (codecHint != 1)
        {
            info.delay = opus.preSkip;
            // The granule counts the skipped samples too: 960312 with a pre-skip of 312 leaves
            // 960000.
            if (opus.lastGranule >= opus.preSkip)
                info.length = opus.lastGranule - opus.preSkip;
        }
        return info;
    }
    // FLAC, WAV and AIFF leave here because readLameInfo searches a wide window and could take
    // audio data for an MP3 frame.
    if (n >= 4 && std::memcmp (head, "fLaC", 4) == 0)
        return empty;
    if (n >= 12
        && (std::memcmp (head, "RIFF", 4) == 0 || std::memcmp (head, "RF64", 4) == 0
            || std::memcmp (head, "BW64", 4) == 0 || std::memcmp (head, "FORM", 4) == 0))
        return empty;
    if (n >= 8 && isMp4BoxType (head + 4))
    {
        // Tags come first; the edit list is read only when they hold no gapless values.
        auto info = gaplessFromTags (tagsForProbe (source));
        if (info.source != GaplessInfo::none)
            return info;
        readMp4EditList (source, info, sampleRate);
        return info;
    }

    const auto lame = readLameInfo (source);
    if (! lame.found || (codecHint != 0 && codecHint != 3))
        return empty;
    if (! lame.hasDelay)
        return gaplessFromTags (tagsForProbe (source));
    GaplessInfo info;
    info.source = GaplessInfo::lameHeader;
    // The decoder adds its own delay in front of the encoder's, so both are skipped.
    info.delay = lame.encoderDelay + mp3DecoderDelay;
    if (lame.hasFrameCount)
    {
        // 1000 frames of 1152 samples with a padding of 1104 and a delay of 576 leave 1150320. The
        // decoder delay is not taken off, as it shifts the music without shortening it.
        const int64_t length = (int64_t) lame.samplesPerFrame * lame.frames - lame.padding - lame.encoderDelay;
        info.length = length > 0 ? length : -1;
    }
    return info;
}

GaplessInfo readGaplessInfo (const juce::File& file, int codecHint, double sampleRate)
{
    // a file that did not open has no bytes, so every read below fails and the answer is empty
    FileSource source (file);
    return probeGapless (source, codecHint, sampleRate);
}

PlayableSpan playableSpan (int64_t readerLength, const GaplessInfo& gapless, int codecKind)
{
    PlayableSpan span;
    // A delay beyond the reader's length is held at that length, which leaves nothing available.
    span.start = gapless.delay < 0 ? 0 : std::min (readerLength, gapless.delay);
    const int64_t available = readerLength - span.start;
    if (gapless.length < 0)
        span.length = available;
    else if (codecKind == 3)
        span.length = gapless.length;
    else
        span.length = std::min (available, gapless.length);
    return span;
}

} // namespace tavelin::core
