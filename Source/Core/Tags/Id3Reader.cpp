/*
 * Turns ID3v2 and ID3v1 tags into track tags. For ID3v2, readId3v2At loads the bytes and
 * parseId3v2 checks the header, walks the frames and undoes grouping, unsynchronisation and
 * compression, so that applyId3Frame sees plain frame content. That function splits up comments,
 * user texts and pictures itself and leaves the remaining text frames to applyTextFrame. The cover
 * flag lives for one parseId3v2 call. readId3v1 stands apart: it assigns its fields outright, so
 * running it after another reader replaces what that one stored.
 */
#include "Source/Core/Tags/Id3Reader.h"

#include "Source/Core/Tags/TagRules.h"

#include <algorithm>
#include <cstring>

namespace tavelin::core
{

namespace
{
// without a data length indicator an inflated frame may grow this far, and no further
constexpr int64_t unknownInflatedLimit = 16 * 1024 * 1024;
constexpr int inflatePiece = 65536;
constexpr int maxTextPieces = 256;

// Shared by the frame walk and the size test in frameSizeV24, so both agree on what can begin a
// frame.
bool isIdChar (uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// 2.2 frames have three-letter ids; only these are read, as their 2.3 counterparts
const char* translateV22 (const std::string& id)
{
    // "PIC" keeps its id because its layout differs from "APIC": a three-letter format stands
    // where the MIME text would be, and applyId3Frame has a branch for each.
    static const char* const table[][2] = {
        { "TT2", "TIT2" }, { "TP1", "TPE1" }, { "TP2", "TPE2" }, { "TAL", "TALB" },
        { "TCO", "TCON" }, { "TYE", "TYER" }, { "TRK", "TRCK" }, { "TPA", "TPOS" },
        { "COM", "COMM" }, { "TXX", "TXXX" }, { "PIC", "PIC" },  { "TCM", "TCOM" },
    };
    for (const auto& row : table)
        if (id == row[0])
            return row[1];
    return nullptr;
}

// The limit of three digits keeps the later integer conversion within 0 to 999; an empty text is
// refused.
bool isSmallNumber (const juce::String& s)
{
    return s.length() >= 1 && s.length() <= 3 && s.containsOnly ("0123456789");
}

/** The length of the reference to a numbered genre ("(52)", "(RX)", "(CR)") that `t` begins with, else 0. */
int leadingGenreReference (const juce::String& t)
{
    if (! t.startsWithChar ('(') || t.startsWith ("(("))
        return 0;
    const int close = t.indexOfChar (')');
    // Covers a missing ")" (-1) as well as the empty "()".
    if (close < 2)
        return 0;
    const auto inner = t.substring (1, close);
    // The condition takes in all three tests before the "?". For "(52)" close is 3 and the result
    // 4, the length with both brackets.
    return inner == "RX" || inner == "CR" || isSmallNumber (inner) ? close + 1 : 0;
}

/** "(52)(53)" names two genres (several references in one text, as ID3v2.3 writes them): one piece each, the
    last keeping any refinement text after it. */
juce::StringArray splitGenreReferences (const juce::String& text)
{
    juce::StringArray pieces;
    auto t = text.trim();
    // "(52)(53)Live" first yields "(52)", since another reference follows. Then the rest of
    // "(53)Live" is plain text, so the loop stops and the whole "(53)Live" becomes the last piece.
    for (int length = leadingGenreReference (t); length > 0; length = leadingGenreReference (t))
    {
        const auto rest = t.substring (length).trim();
        if (leadingGenreReference (rest) == 0)
            break;
        pieces.add (t.substring (0, length));
        t = rest;
    }
    pieces.add (t);
    return pieces;
}

/** Some encoders write plain 32-bit sizes in 2.4 tags. Of the two readings, take the one after which the next
    frame (or padding, or the end) follows. */
uint64_t frameSizeV24 (const uint8_t* area, size_t areaSize, size_t offset, size_t headerSize)
{
    // The caller must have checked that a whole frame header fits at offset, as these four bytes
    // are read unchecked.
    const uint8_t* p = area + offset + 4;
    const uint64_t plain = readBigEndian32 (p);
    // A byte with its top bit set cannot belong to a synchsafe size, which leaves only the plain
    // reading.
    if (! isSynchsafe (p))
        return plain;
    const uint64_t syncsafe = synchsafeSize (p);
    // Sizes below 128 read the same both ways. The bytes 00 00 02 01 do not: 257 as synchsafe, 513
    // as plain.
    if (syncsafe == plain)
        return syncsafe;

    const auto nextFrameFollows = [&] (uint64_t size) {
        const uint64_t end = (uint64_t) offset + headerSize + size;
        if (end > areaSize)
            return false;
        // Too few bytes for another id count as the end of the area.
        if (areaSize - end < 4)
            return true;
        const uint8_t* q = area + end;
        return q[0] == 0 || (isIdChar (q[0]) && isIdChar (q[1]) && isIdChar (q[2]) && isIdChar (q[3]));
    };

    if (nextFrameFollows (syncsafe))
        return syncsafe;
    if (nextFrameFollows (plain))
        return plain;
    // Neither reading leads to a frame, so the standard one stands; if it overruns the area, the
    // caller's size check ends the walk.
    return syncsafe;
}

juce::String decodeId3Piece (int encoding, const uint8_t* data, size_t size, bool& bigEndian)
{
    switch (encoding)
    {
        // Encodings 1 and 2 are decoded alike; they differ in the byte order the callers start
        // with, big-endian for 2.
        case 1:
        case 2: return decodeUtf16 (data, size, bigEndian);
        case 3: return decodeUtf8OrLatin1 (data, size);
        default: return decodeLatin1 (data, size);
    }
}

void applyTextFrame (const std::string& id, int encoding, const uint8_t* data, size_t size, TrackTags& tags)
{
    const auto values = splitId3Text (encoding, data, size);
    if (values.isEmpty())
        return;
    // Title, album, dates and numbers use the first value only, while people are joined with "; ".
    const auto& first = values[0];
    const auto joined = values.joinIntoString ("; ");

    if (id == "TIT2")
        setIfEmpty (tags.title, first);
    else if (id == "TPE1")
        setIfEmpty (tags.artist, joined);
    else if (id == "TPE2")
        setIfEmpty (tags.albumArtist, joined);
    else if (id == "TALB")
        setIfEmpty (tags.album, first);
    else if (id == "TCOM")
        setIfEmpty (tags.composer, joined);
    else if (id == "TDRC")
    {
        // a full recording date is better than a bare year from "TYER"
        if (tags.year.isEmpty() || tags.year.length() < first.length())
            tags.year = first;
    }
    else if (id == "TYER")
        setIfEmpty (tags.year, first);
    else if (id == "TRCK")
        parseNumberPair (first, tags.trackNumber, tags.trackTotal);
    else if (id == "TPOS")
        parseNumberPair (first, tags.discNumber, tags.discTotal);
    else if (id == "TCON")
    {
        juce::StringArray genres;
        for (const auto& value : values)
            for (const auto& piece : splitGenreReferences (value))
            {
                // Duplicates are compared after normalising, so "17" and "(17)" in one frame end
                // up as a single genre.
                const auto genre = normaliseGenre (piece);
                if (genre.isNotEmpty() && ! genres.contains (genre))
                    genres.add (genre);
            }
        setIfEmpty (tags.genre, genres.joinIntoString ("; "));
    }
}
} // namespace

std::vector<uint8_t> removeUnsync (const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out;
    out.reserve (size);
    bool afterFF = false;
    for (size_t i = 0; i < size; ++i)
    {
        const uint8_t b = data[i];
        if (afterFF && b == 0)
        {
            // The flag is cleared with the dropped zero, so FF 00 00 becomes FF 00 and the second
            // zero survives.
            afterFF = false;
            continue;
        }
        out.push_back (b);
        afterFF = b == 0xFF;
    }
    return out;
}

bool inflateFrame (const uint8_t* data, size_t size, int64_t expected, std::vector<uint8_t>& output)
{
    output.clear();
    if (data == nullptr || size == 0)
        return false;

    // The declared size is only a ceiling: the buffer grows with what really comes out, so a frame that claims
    // a huge inflated size costs no more memory than its data produce.
    const int64_t limit = expected > 0 ? std::min (expected, blockLimit) : unknownInflatedLimit;
    // The stream reads straight from the caller's bytes without a copy, so they must stay in place
    // until this function returns.
    juce::MemoryInputStream compressed (data, size, false);
    juce::GZIPDecompressorInputStream zlib (&compressed, false, juce::GZIPDecompressorInputStream::zlibFormat);

    while ((int64_t) output.size() < limit)
    {
        const int want = (int) std::min<int64_t> (inflatePiece, limit - (int64_t) output.size());
        const size_t had = output.size();
        // The output is enlarged by one piece before reading and then cut back to what arrived; a
        // negative result counts as nothing.
        output.resize (had + (size_t) want);
        const int got = zlib.read (output.data() + had, want);
        output.resize (had + (size_t) std::max (got, 0));
        // Data that end before the limit are accepted as they are, provided at least one byte came
        // out.
        if (got <= 0)
            return ! output.empty();
    }
    // full: a frame that inflates to more than it said (or than the buffer holds) would only be a cut picture
    uint8_t more = 0;
    // One extra byte tells an exact fit from a longer stream.
    if (zlib.read (&more, 1) > 0)
        output.clear();
    return ! output.empty();
}

juce::String readId3String (int encoding, const uint8_t* data, size_t size, size_t& position, bool& bigEndian)
{
    if (data == nullptr || position >= size)
        return {};
    const size_t start = position;
    size_t end = size;
    size_t next = size;
    if (encoding == 1 || encoding == 2)
    {
        // Stepping in pairs from the start keeps zeros of two neighbouring characters apart: in 00
        // 41 01 00 00 42 the zeros in the middle belong to different units and end nothing. A
        // single odd byte at the end is never tested.
        for (size_t k = start; k + 1 < size; k += 2)
            if (data[k] == 0 && data[k + 1] == 0)
            {
                end = k;
                next = k + 2;
                break;
            }
    }
    else if (const auto* zero = static_cast<const uint8_t*> (std::memchr (data + start, 0, size - start)))
    {
        end = (size_t) (zero - data);
        next = end + 1;
    }
    // Without a terminator the text runs to the end and the position lands on size, which ends the
    // callers' loops.
    position = std::min (next, size);
    return cleanText (decodeId3Piece (encoding, data + start, end - start, bigEndian));
}

juce::StringArray splitId3Text (int encoding, const uint8_t* data, size_t size)
{
    juce::StringArray pieces;
    // Encoding 1 starts as little-endian until a byte-order mark says otherwise; from then on the
    // order carries over to the following pieces.
    bool bigEndian = encoding == 2;
    size_t position = 0;
    // Empty pieces use up the count too, so a frame full of zeros stops after 256 rounds.
    for (int count = 0; position < size && count < maxTextPieces; ++count)
    {
        const auto piece = readId3String (encoding, data, size, position, bigEndian);
        if (piece.isNotEmpty())
            pieces.add (piece);
    }
    return pieces;
}

juce::String normaliseGenre (const juce::String& text)
{
    const auto t = text.trim();

    if (isSmallNumber (t))
        return genreName (t.getIntValue());

    if (t.startsWithChar ('(') && ! t.startsWith ("(("))
    {
        const int close = t.indexOfChar (')');
        if (close >= 2)
        {
            const auto inner = t.substring (1, close);
            const auto rest = t.substring (close + 1).trim();
            // Text after the brackets wins over the reference, which is why splitGenreReferences
            // can leave the refinement attached to its last piece.
            if (rest.isNotEmpty())
                return rest;
            if (inner == "RX")
                return "Remix";
            if (inner == "CR")
                return "Cover";
            if (isSmallNumber (inner))
                return genreName (inner.getIntValue());
        }
        // Brackets that hold no known reference, as in "(Live)", are kept as the genre text.
        return t;
    }

    // "((" escapes a genre text that itself begins with "("
    if (t.startsWith ("(("))
        return t.substring (1);
    return t;
}

void applyId3Frame (const std::string& id, const uint8_t* d, size_t n, TrackTags& tags, bool& coverIsFront)
{
    if (d == nullptr || n == 0)
        return;
    // The first byte is the text encoding; a value above 3 is read as Latin-1. In frames without
    // an encoding byte this has no effect, as no branch below takes them.
    const int encoding = d[0] <= 3 ? d[0] : 0;
    bool bigEndian = encoding == 2;

    if (id == "TXXX")
    {
        size_t pos = 1;
        const auto key = cleanText (readId3String (encoding, d, n, pos, bigEndian)).toUpperCase();
        const auto values = splitId3Text (encoding, d + pos, n - pos);
        const auto value = values.isEmpty() ? juce::String() : values[0];
        // The album artist is tried only for a key that applyGainKey did not take, but addExtra
        // gets the pair in either case.
        if (! applyGainKey (tags, key, value) && (key == "ALBUM ARTIST" || key == "ALBUMARTIST"))
            setIfEmpty (tags.albumArtist, value);
        addExtra (tags, key, value);
    }
    else if (id == "COMM")
    {
        if (n < 4)
            return;
        size_t pos = 4; // after the encoding and the three-letter language
        const auto description = cleanText (readId3String (encoding, d, n, pos, bigEndian));
        // The same bigEndian goes into both calls, so the text starts with the byte order found in
        // the description.
        const auto text = cleanText (readId3String (encoding, d, n, pos, bigEndian));
        if (description.isEmpty())
        {
            // A comment without a description goes to the comment field alone and never to the
            // extra values.
            setIfEmpty (tags.comment, text);
            return;
        }
        addExtra (tags, description, text);
        // iTunes keeps its own data in described comments, and some taggers copy the ID3v1 comment into one
        if (! description.startsWith ("iTun") && description != "ID3v1 Comment")
            setIfEmpty (tags.comment, text);
    }
    else if (id == "APIC")
    {
        const auto* mimeEnd = static_cast<const uint8_t*> (std::memchr (d + 1, 0, n - 1));
        if (mimeEnd == nullptr)
            return;
        // The MIME type is Latin-1 whatever the frame's encoding byte says; only the description
        // follows that encoding.
        const auto mime = decodeLatin1 (d + 1, (size_t) (mimeEnd - d) - 1);
        size_t pos = (size_t) (mimeEnd - d) + 1;
        if (pos >= n)
            return;
        const int pictureType = d[pos++];
        // The description itself is not wanted: the call moves pos to the first picture byte.
        readId3String (encoding, d, n, pos, bigEndian);
        if (pos < n)
            acceptCover (tags, coverIsFront, d + pos, n - pos, mime, pictureType == 3);
    }
    else if (id == "PIC")
    {
        // The fixed part is 5 bytes: encoding, three-letter format and picture type.
        if (n < 5)
            return;
        const auto format = decodeLatin1 (d + 1, 3).toLowerCase();
        const int pictureType = d[4];
        size_t pos = 5;
        readId3String (encoding, d, n, pos, bigEndian);
        // Any format other than "png" is passed on as JPEG.
        if (pos < n)
            acceptCover (tags, coverIsFront, d + pos, n - pos, format == "png" ? "image/png" : "image/jpeg",
                         pictureType == 3);
    }
    else if (id[0] == 'T')
    {
        // A frame that holds just its encoding byte arrives with size 0, gives no values and
        // changes nothing.
        applyTextFrame (id, encoding, d + 1, n - 1, tags);
    }
}

void parseId3v2 (const uint8_t* d, size_t n, TrackTags& tags)
{
    if (d == nullptr || n < 10 || std::memcmp (d, "ID3", 3) != 0)
        return;
    const int version = d[3];
    if (version < 2 || version > 4 || d[4] == 0xFF || ! isSynchsafe (d + 6))
        return;
    const uint8_t tagFlags = d[5];
    if (version == 2 && (tagFlags & 0x40) != 0) // 2.2 compression was never defined
        return;

    // A tag cut short by the buffer is still walked as far as its bytes reach.
    size_t areaSize = std::min<size_t> (n - 10, synchsafeSize (d + 6));
    const uint8_t* area = d + 10;
    std::vector<uint8_t> resynced;
    // Up to 2.3 the whole tag is unsynchronised and must be restored before any frame size is
    // used, since the sizes count restored bytes. In 2.4 this happens frame by frame below. The
    // restored vector is declared outside this block because area goes on pointing into it.
    if (version < 4 && (tagFlags & 0x80) != 0)
    {
        resynced = removeUnsync (area, areaSize);
        area = resynced.data();
        areaSize = resynced.size();
    }

    size_t offset = 0;
    if (version >= 3 && (tagFlags & 0x40) != 0)
    {
        if (areaSize < 4)
            return;
        if (version == 3)
        {
            const uint32_t extended = readBigEndian32 (area);
            if (extended > areaSize - 4)
                return;
            // In 2.3 the size leaves out its own 4 bytes: a value of 6 puts the first frame at 10.
            offset = (size_t) extended + 4;
        }
        else
        {
            if (! isSynchsafe (area))
                return;
            const uint32_t extended = synchsafeSize (area);
            // In 2.4 the size is synchsafe and counts itself, so it is the offset of the first
            // frame, and less than 6 cannot be right.
            if (extended < 6 || extended > areaSize)
                return;
            offset = extended;
        }
    }

    const size_t headerSize = version == 2 ? 6 : 10;
    const size_t idLength = version == 2 ? 3 : 4;
    bool coverIsFront = false;

    for (int count = 0; offset + headerSize <= areaSize && count < tagItemLimit; ++count)
    {
        const uint8_t* frame = area + offset;
        if (frame[0] == 0) // padding
            break;
        // Something that is not an id means the walk has lost its place, and there is no way to
        // find the next frame.
        if (! std::all_of (frame, frame + idLength, isIdChar))
            break;

        uint64_t frameSize = 0;
        if (version == 2)
            frameSize = readBigEndian24 (frame + 3);
        else if (version == 3)
            frameSize = readBigEndian32 (frame + 4);
        else
            frameSize = frameSizeV24 (area, areaSize, offset, headerSize);
        // The loop condition guarantees room for the header, so this subtraction cannot wrap.
        if (frameSize > areaSize - headerSize - offset)
            break;

        const size_t next = offset + headerSize + (size_t) frameSize;
        std::string id (reinterpret_cast<const char*> (frame), idLength);
        // The offset moves on before the frame is examined, so each "continue" below drops one
        // frame and goes on with the next.
        offset = next;

        if (version == 2)
        {
            const char* translated = translateV22 (id);
            if (translated == nullptr)
                continue;
            id = translated;
        }
        if (frameSize == 0)
            continue;

        const uint8_t* data = frame + headerSize;
        size_t dataSize = (size_t) frameSize;
        // Declared per frame and outside the version branches, because data may point into it
        // until applyId3Frame returns.
        std::vector<uint8_t> buffer;

        if (version == 3)
        {
            const uint8_t format = frame[9];
            if ((format & 0x40) != 0) // encrypted
                continue;
            const bool compressed = (format & 0x80) != 0;
            size_t skip = 0;
            int64_t expected = 0;
            if (compressed)
            {
                if (dataSize < 4)
                    continue;
                // In 2.3 the inflated size comes first and the group byte after it. A frame of 100
                // bytes with both skips 5 and hands 95 to inflateFrame.
                expected = readBigEndian32 (data);
                skip = 4;
            }
            if ((format & 0x20) != 0) // group id
                skip += 1;
            if (skip > dataSize)
                continue;
            data += skip;
            dataSize -= skip;
            if (compressed)
            {
                if (! inflateFrame (data, dataSize, expected, buffer))
                    continue;
                data = buffer.data();
                dataSize = buffer.size();
            }
        }
        else if (version == 4)
        {
            const uint8_t format = frame[9];
            if ((format & 0x04) != 0) // encrypted
                continue;
            size_t skip = 0;
            int64_t expected = 0;
            if ((format & 0x40) != 0) // group id
                skip += 1;
            if ((format & 0x01) != 0) // data length indicator
            {
                // In 2.4 the group byte comes before the length. A length that is not synchsafe
                // leaves expected at 0, so inflateFrame falls back to its own limit, but its 4
                // bytes are still skipped.
                if (skip + 4 <= dataSize && isSynchsafe (data + skip))
                    expected = synchsafeSize (data + skip);
                skip += 4;
            }
            if (skip > dataSize)
                continue;
            data += skip;
            dataSize -= skip;
            // Either the frame's own flag or the one in the tag header asks for the zeros to be
            // removed.
            if ((format & 0x02) != 0 || (tagFlags & 0x80) != 0)
            {
                // This has to come before inflating: the inserted zeros sit in the compressed
                // bytes and would break the zlib stream.
                buffer = removeUnsync (data, dataSize);
                data = buffer.data();
                dataSize = buffer.size();
            }
            if ((format & 0x08) != 0)
            {
                // A separate vector is needed because data may point into buffer, and inflateFrame
                // clears its output before it reads.
                std::vector<uint8_t> inflated;
                if (! inflateFrame (data, dataSize, expected, inflated))
                    continue;
                buffer = std::move (inflated);
                data = buffer.data();
                dataSize = buffer.size();
            }
        }

        applyId3Frame (id, data, dataSize, tags, coverIsFront);
    }

    // A user text stored as "COMMENT" serves only when the frames left the comment field empty.
    if (tags.comment.isEmpty() && tags.extra.containsKey ("COMMENT"))
        tags.comment = tags.extra["COMMENT"];
}

int64_t readId3v2At (RandomAccessBytes& source, int64_t position, TrackTags& tags)
{
    uint8_t header[10];
    if (position < 0 || ! source.readAt (position, header, 10))
        return 0;
    if (std::memcmp (header, "ID3", 3) != 0 || header[3] < 2 || header[3] > 4 || ! isSynchsafe (header + 6))
        return 0;

    // The stored size leaves out the 10-byte header: a size of 257 makes a tag of 267 bytes, or
    // 277 with a footer.
    int64_t length = (int64_t) synchsafeSize (header + 6) + 10;
    if (header[3] == 4 && (header[5] & 0x10) != 0)
        length += 10; // footer

    // Only the loaded part is limited to the source and the block limit. The returned length is
    // the declared one and may point past the end of the source.
    const int64_t count = std::min ({ source.size() - position, length, blockLimit });
    std::vector<uint8_t> bytes;
    if (readBlock (source, position, count, bytes))
        parseId3v2 (bytes.data(), bytes.size(), tags);
    return length;
}

void readId3v1 (RandomAccessBytes& source, TrackTags& tags)
{
    const int64_t size = source.size();
    uint8_t t[128];
    if (size < 128 || ! source.readAt (size - 128, t, 128) || std::memcmp (t, "TAG", 3) != 0)
        return;

    // Both ends are inclusive, so field (3, 32) covers 30 bytes.
    const auto field = [&t] (size_t first, size_t last) {
        return cleanText (decodeLatin1 (t + first, last - first + 1));
    };
    tags.title = field (3, 32);
    tags.artist = field (33, 62);
    tags.album = field (63, 92);
    tags.year = field (93, 96);
    // ID3v1.1 gives up the last two comment bytes for a zero and the track number
    if (t[125] == 0 && t[126] != 0)
    {
        tags.comment = field (97, 124);
        // The check for a nonzero byte keeps this in 1 to 255; a zero there is treated as part of
        // a longer comment.
        tags.trackNumber = t[126];
    }
    else
    {
        tags.comment = field (97, 126);
    }
    // The byte is passed on unchecked, so genreName receives values from 0 to 255 here.
    tags.genre = genreName (t[127]);
}

} // namespace tavelin::core
