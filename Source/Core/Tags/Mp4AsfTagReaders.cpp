/*
 * Fills a TrackTags record from the metadata of MP4 and ASF files. For MP4 the moov box is loaded
 * into memory, its item list is located and each item goes to the reader for its kind. For ASF the
 * header objects are loaded and walked, and most name and value pairs meet in applyAsfAttribute,
 * which maps them to fields. Boxes and pointers are views into the loaded byte vector, so they
 * must not outlive the call that owns it. Text fields keep the first value read, and one
 * coverIsFront flag per file decides whether a later picture may replace an earlier one.
 */
#include "Source/Core/Tags/Mp4AsfTagReaders.h"

#include "Source/Core/Tags/TagRules.h"

#include <cstring>

namespace tavelin::core
{

namespace
{
bool isType (uint32_t type, const char* name)
{
    return type == fourcc (name);
}

//==============================================================================
// MP4

/** Where the children of a "meta" box begin: after its version and flags, unless it was written without them. */
Mp4Box metaChildren (const Mp4Box& meta)
{
    const uint8_t* p = meta.payload;
    // A box starts with a 4-byte size and a 4-byte type. Without version and flags the first
    // child's type therefore sits at offset 4; with them, offset 4 holds that child's size
    // instead. The 8-byte minimum covers both reads.
    const bool bare = meta.payloadSize >= 8
        && (readBigEndian32 (p + 4) == fourcc ("hdlr") || readBigEndian32 (p + 4) == fourcc ("ilst"));
    const int64_t skip = bare ? 0 : 4;
    return { meta.type, p + skip, meta.payloadSize - skip };
}

// Decodes the payload of a "data" box: one version byte, a 24-bit value type, four more bytes,
// then the text from offset 8. Callers must have checked that size is at least 8, otherwise the
// subtraction below wraps.
juce::String dataText (const uint8_t* data, size_t size)
{
    const uint32_t type = readBigEndian24 (data + 1);
    const uint8_t* value = data + 8;
    const size_t length = size - 8;
    // Type 2 is UTF-16, big-endian unless a byte order mark says otherwise. Other types are tried
    // as UTF-8 first and as Latin-1 after that.
    if (type == 2)
    {
        bool bigEndian = true;
        return cleanText (decodeUtf16 (value, length, bigEndian));
    }
    return cleanText (decodeUtf8OrLatin1 (value, length));
}

// Reads a "----" item, which carries its own key in a "name" child and its text in a "data" child.
// The key is upper-cased because applyGainKey compares exactly. A gain value ends up twice, parsed
// in its own field and as text among the extras.
void readFreeForm (const Mp4Box& item, TrackTags& tags)
{
    Mp4Box name, data;
    // The name payload opens with 4 bytes of version and flags, which the decoding below skips.
    if (! findBox (item, "name", name) || name.payloadSize < 4)
        return;
    if (! findBox (item, "data", data) || data.payloadSize < 8)
        return;
    const auto key = cleanText (decodeUtf8OrLatin1 (name.payload + 4, (size_t) name.payloadSize - 4)).toUpperCase();
    const auto value = dataText (data.payload, (size_t) data.payloadSize);
    applyGainKey (tags, key, value);
    addExtra (tags, key, value);
}

// Offers the first "data" child that has bytes after its 8-byte prefix as the cover, and ignores
// the ones behind it. The picture is passed as a front cover, so once one is accepted, later
// "covr" items can't replace it.
void readCover (const Mp4Box& item, TrackTags& tags, bool& coverIsFront)
{
    int64_t pos = 0;
    Mp4Box data;
    for (int count = 0; count < tagItemLimit && nextBox (item.payload, item.payloadSize, pos, data); ++count)
    {
        if (! isType (data.type, "data") || data.payloadSize <= 8)
            continue;
        const uint8_t* p = data.payload;
        const uint32_t type = readBigEndian24 (p + 1);
        // An empty type is not a refusal: acceptCover looks at the picture's own bytes first and
        // needs the declared type only when it can't recognise them.
        const juce::String mime = type == 13 ? "image/jpeg" : type == 14 ? "image/png" : "";
        acceptCover (tags, coverIsFront, p + 8, (size_t) data.payloadSize - 8, mime, true);
        return;
    }
}

// Handles the items with a fixed meaning. The value is the "data" payload after its 8-byte prefix;
// item types that match no branch are dropped without going to the extras.
void readItem (const Mp4Box& item, TrackTags& tags)
{
    // the first "data" child; a short or malformed one ends the item
    int64_t pos = 0;
    Mp4Box data;
    bool found = false;
    for (int count = 0; count < tagItemLimit && nextBox (item.payload, item.payloadSize, pos, data); ++count)
    {
        if (isType (data.type, "data"))
        {
            found = data.payloadSize >= 8;
            break;
        }
    }
    if (! found)
        return;

    const uint8_t* d = data.payload;
    const auto dataSize = (size_t) data.payloadSize;
    const uint8_t* value = d + 8;
    const size_t length = dataSize - 8;
    uint8_t t[4];
    // The type is split back into bytes, first character on top, because the names in the table
    // below start with byte 0xA9, which is easier to test apart from the three letters after it.
    t[0] = (uint8_t) (item.type >> 24);
    t[1] = (uint8_t) (item.type >> 16);
    t[2] = (uint8_t) (item.type >> 8);
    t[3] = (uint8_t) item.type;

    if (isType (item.type, "trkn") || isType (item.type, "disk"))
    {
        // The value holds two unused bytes, then number and total as 16-bit big-endian. The bytes
        // 00 00 00 03 00 0C give track 3 of 12. A total of 0 leaves the field at 0, which means
        // unknown.
        if (length < 6)
            return;
        int& number = isType (item.type, "trkn") ? tags.trackNumber : tags.discNumber;
        int& total = isType (item.type, "trkn") ? tags.trackTotal : tags.discTotal;
        if (number == 0)
            number = readBigEndian16 (value + 2);
        if (total == 0)
            total = readBigEndian16 (value + 4);
    }
    else if (isType (item.type, "gnre"))
    {
        // The stored genre counts from 1 while genreName counts from 0: a stored 18 asks for index
        // 17, "Rock". A stored 0 becomes -1, for which genreName returns an empty string.
        if (length >= 2 && tags.genre.isEmpty())
            tags.genre = genreName ((int) readBigEndian16 (value) - 1);
    }
    else if (isType (item.type, "aART"))
    {
        setIfEmpty (tags.albumArtist, dataText (d, dataSize));
    }
    else if (t[0] == 0xA9)
    {
        // Pairs the three letters after 0xA9 with the member to fill, so a new text field needs
        // only a new row. The names must be exactly three characters long for the comparison
        // below.
        static const std::pair<const char*, juce::String TrackTags::*> fields[] = {
            { "nam", &TrackTags::title },    { "ART", &TrackTags::artist }, { "alb", &TrackTags::album },
            { "gen", &TrackTags::genre },    { "day", &TrackTags::year },   { "cmt", &TrackTags::comment },
            { "wrt", &TrackTags::composer },
        };
        for (const auto& [name, field] : fields)
        {
            if (std::memcmp (t + 1, name, 3) == 0)
            {
                setIfEmpty (tags.*field, dataText (d, dataSize));
                return;
            }
        }
    }
}

//==============================================================================
// ASF

using Guid = uint8_t[16];

// GUIDs as stored in the file: the first three fields little-endian
constexpr Guid contentDescriptionGuid = { 0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C };
// The GUID of the object whose payload readExtendedContent parses.
constexpr Guid extendedContentGuid = { 0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                       0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50 };
// This object and the metadata library object share one record layout, so both go to
// readMetadataRecords.
constexpr Guid metadataGuid = { 0xEA, 0xCB, 0xF8, 0xC5, 0xAF, 0x5B, 0x77, 0x48,
                                0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA };
constexpr Guid metadataLibraryGuid = { 0x94, 0x1C, 0x23, 0x44, 0x98, 0x94, 0xD1, 0x49,
                                       0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54 };
// The header extension object wraps further objects, which walkAsfObjects enters one level deep.
constexpr Guid headerExtensionGuid = { 0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                       0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65 };

// The header object's fixed part: 16 bytes of GUID, 8 of size, 4 of object count and 2 reserved.
// The child objects start right after it.
constexpr size_t asfHeaderSize = 30;
// A 16-byte GUID and a 64-bit size. That size counts these 24 bytes too, so a smaller one is
// malformed.
constexpr size_t asfObjectHeader = 24;

// Compares 16 bytes, so the caller must have that many at p; walkAsfObjects ensures it by asking
// for a full object header first.
bool isGuid (const uint8_t* p, const Guid& guid)
{
    return std::memcmp (p, guid, 16) == 0;
}

// Clears the lowest bit of the size, so an odd length loses its last byte and only whole 16-bit
// units are decoded. A byte order mark in the text still overrides little-endian.
juce::String utf16Le (const uint8_t* p, size_t size)
{
    bool bigEndian = false;
    return decodeUtf16 (p, size & ~(size_t) 1, bigEndian);
}

void readContentDescription (const uint8_t* p, size_t size, TrackTags& tags)
{
    if (size < 10)
        return;
    size_t lengths[5];
    size_t sum = 0;
    for (int i = 0; i < 5; ++i)
        sum += lengths[i] = readLittleEndian16 (p + 2 * i);
    // All lengths are checked together before a text is touched, so one that doesn't fit discards
    // the whole object. Five 16-bit values can't overflow the sum.
    if (size < 10 + sum)
        return;

    juce::String texts[5];
    size_t pos = 10;
    for (int i = 0; i < 5; ++i)
    {
        texts[i] = cleanText (utf16Le (p + pos, lengths[i]));
        pos += lengths[i];
    }
    setIfEmpty (tags.title, texts[0]);
    setIfEmpty (tags.artist, texts[1]);
    setIfEmpty (tags.comment, texts[3]);
}

// Reads a 16-bit count, then entries made of name length, name, value type, value length and
// value. Each length is checked against what is left before it is used, and the first that doesn't
// fit ends the reading; attributes applied before it stay.
void readExtendedContent (const uint8_t* p, size_t size, TrackTags& tags, bool& coverIsFront)
{
    if (size < 2)
        return;
    const int count = readLittleEndian16 (p);
    size_t pos = 2;
    for (int i = 0; i < count && i < tagItemLimit; ++i)
    {
        if (size - pos < 2)
            return;
        const size_t nameLength = readLittleEndian16 (p + pos);
        // The extra 4 bytes are the type and value length that follow the name, so both can be
        // read without another check.
        if (size - pos - 2 < nameLength + 4)
            return;
        const auto name = utf16Le (p + pos + 2, nameLength);
        pos += 2 + nameLength;
        const int type = readLittleEndian16 (p + pos);
        const size_t valueLength = readLittleEndian16 (p + pos + 2);
        pos += 4;
        if (size - pos < valueLength)
            return;
        applyAsfAttribute (name, type, p + pos, valueLength, tags, coverIsFront);
        pos += valueLength;
    }
}

// Like readExtendedContent, but each record has a fixed 12-byte head with the name length at 4,
// the type at 6 and a 32-bit data length at 8. Name and data follow it directly.
void readMetadataRecords (const uint8_t* p, size_t size, TrackTags& tags, bool& coverIsFront)
{
    if (size < 2)
        return;
    const int count = readLittleEndian16 (p);
    size_t pos = 2;
    for (int i = 0; i < count && i < tagItemLimit; ++i)
    {
        if (size - pos < 12)
            return;
        const size_t nameLength = readLittleEndian16 (p + pos + 4);
        const int type = readLittleEndian16 (p + pos + 6);
        const size_t dataLength = readLittleEndian32 (p + pos + 8);
        pos += 12;
        // Tested in two steps by subtraction, so that a huge 32-bit data length can't overflow a
        // sum where size_t is 32 bits wide.
        if (size - pos < nameLength || size - pos - nameLength < dataLength)
            return;
        const auto name = utf16Le (p + pos, nameLength);
        applyAsfAttribute (name, type, p + pos + nameLength, dataLength, tags, coverIsFront);
        pos += nameLength + dataLength;
    }
}

// Steps through objects laid end to end and hands the known ones to their readers. Unknown objects
// are skipped by their size. topLevel is false on the inner call, which limits the recursion to
// one level.
void walkAsfObjects (const uint8_t* p, size_t size, bool topLevel, TrackTags& tags, bool& coverIsFront)
{
    size_t pos = 0;
    for (int count = 0; count < tagItemLimit && size - pos >= asfObjectHeader; ++count)
    {
        const uint8_t* object = p + pos;
        const uint64_t objectSize = readLittleEndian64 (object + 16);
        // An object smaller than its own header would stall or derail the walk. The upper bound
        // keeps pos at or below size, so size - pos never wraps, and lets the 64-bit size fit in
        // size_t below.
        if (objectSize < asfObjectHeader || objectSize > size - pos)
            return;
        const auto n = (size_t) objectSize;
        const uint8_t* payload = object + asfObjectHeader;
        const size_t payloadSize = n - asfObjectHeader;

        if (isGuid (object, contentDescriptionGuid))
            readContentDescription (payload, payloadSize, tags);
        else if (isGuid (object, extendedContentGuid))
            readExtendedContent (payload, payloadSize, tags, coverIsFront);
        else if (isGuid (object, metadataGuid) || isGuid (object, metadataLibraryGuid))
            readMetadataRecords (payload, payloadSize, tags, coverIsFront);
        else if (topLevel && isGuid (object, headerExtensionGuid) && payloadSize > 21)
        {
            // 16-byte reserved GUID and a 16-bit reserved field come first
            const size_t dataSize = readLittleEndian32 (payload + 18);
            // 46 is the 24-byte object header plus 16 + 2 reserved bytes and the 4-byte data size.
            // The payload test above guarantees n is at least 46, so the subtraction can't wrap.
            if (n - 46 >= dataSize)
                walkAsfObjects (object + 46, dataSize, false, tags, coverIsFront);
        }
        pos += n;
    }
}

/** A UTF-16 text ending at a 00 00 pair at an even distance from `pos`; false when no such end is found. */
bool readTerminatedUtf16 (const uint8_t* p, size_t size, size_t& pos, juce::String& text)
{
    // Stepping by two keeps to whole characters: in 41 00 00 01 the zeros in the middle belong to
    // two different characters and are no end. The test on size comes first because size - 2 would
    // wrap for smaller values.
    for (size_t i = pos; size >= 2 && i <= size - 2; i += 2)
    {
        if (p[i] == 0 && p[i + 1] == 0)
        {
            text = utf16Le (p + pos, i - pos);
            pos = i + 2;
            return true;
        }
    }
    return false;
}

// The layout is a picture type byte, a 32-bit data length, the MIME type and the description as
// terminated UTF-16, then the picture. The description is read only to move pos past it.
void readAsfPicture (const uint8_t* p, size_t size, TrackTags& tags, bool& coverIsFront)
{
    if (size <= 5)
        return;
    const int pictureType = p[0];
    const size_t dataLength = readLittleEndian32 (p + 1);
    size_t pos = 5;
    juce::String mime, description;
    if (! readTerminatedUtf16 (p, size, pos, mime) || ! readTerminatedUtf16 (p, size, pos, description))
        return;
    if (dataLength == 0 || dataLength > size - pos)
        return;
    // Picture type 3 is the front cover, which may replace a picture of another type accepted
    // earlier.
    acceptCover (tags, coverIsFront, p + pos, dataLength, mime, pictureType == 3);
}
} // namespace

//==============================================================================
void readMp4Tags (RandomAccessBytes& source, TrackTags& tags)
{
    // Backs all the boxes below, so it has to live until the item loop is done.
    std::vector<uint8_t> bytes;
    if (! loadTopLevelBox (source, fourcc ("moov"), bytes))
        return;
    const Mp4Box moov { fourcc ("moov"), bytes.data(), (int64_t) bytes.size() };

    Mp4Box udta, meta;
    bool haveMeta = false;
    // The usual place, moov/udta/meta, is tried first; a "meta" directly inside moov counts only
    // when that one is absent.
    if (findBox (moov, "udta", udta))
        haveMeta = findBox (udta, "meta", meta);
    if (! haveMeta)
        haveMeta = findBox (moov, "meta", meta);

    Mp4Box ilst;
    // metaChildren may skip 4 bytes, so a smaller payload is turned away before it is called.
    if (! haveMeta || meta.payloadSize < 4 || ! findBox (metaChildren (meta), "ilst", ilst))
        return;

    // Lives outside the loop because a file may hold several "covr" items that must be judged
    // together.
    bool coverIsFront = false;
    int64_t itemPos = 0;
    Mp4Box item;
    for (int count = 0; count < tagItemLimit && nextBox (ilst.payload, ilst.payloadSize, itemPos, item); ++count)
    {
        if (isType (item.type, "----"))
            readFreeForm (item, tags);
        else if (isType (item.type, "covr"))
            readCover (item, tags, coverIsFront);
        else
            readItem (item, tags);
    }
}

void readAsfTags (RandomAccessBytes& source, TrackTags& tags)
{
    uint8_t header[asfHeaderSize];
    if (! source.readAt (0, header, (int64_t) asfHeaderSize))
        return;
    const uint64_t size = readLittleEndian64 (header + 16);
    // The declared size includes the 30 bytes already read. One that is smaller, or larger than
    // the file, yields no tags at all.
    if (size < asfHeaderSize || size > (uint64_t) source.size())
        return;

    std::vector<uint8_t> objects;
    if (! readBlock (source, (int64_t) asfHeaderSize, (int64_t) (size - asfHeaderSize), objects))
        return;

    bool coverIsFront = false;
    walkAsfObjects (objects.data(), objects.size(), true, tags, coverIsFront);
}

// Turns one attribute into text and stores it by its key, compared without regard to case.
// Pictures take their own path. Types without a text form here, and numbers too short for their
// type, leave the text empty and are ignored.
void applyAsfAttribute (const juce::String& name, int type, const uint8_t* value, size_t size, TrackTags& tags,
                        bool& coverIsFront)
{
    const auto key = name.toUpperCase();
    if (key == "WM/PICTURE")
    {
        if (type == 1)
            readAsfPicture (value, size, tags, coverIsFront);
        return;
    }

    juce::String text;
    // Numbers become text so that the same key works in either form: a track number may arrive as
    // the text "3/12" or as the DWORD 3.
    if (type == 0)
        text = cleanText (utf16Le (value, size));
    else if (type == 3 && size >= 4)
        text = juce::String (readLittleEndian32 (value));
    else if (type == 4 && size >= 8)
        text = juce::String ((int64_t) readLittleEndian64 (value));
    else if (type == 5 && size >= 2)
        text = juce::String (readLittleEndian16 (value));
    if (text.isEmpty())
        return;

    if (key == "WM/ALBUMTITLE" || key == "ALBUM")
        setIfEmpty (tags.album, text);
    else if (key == "WM/ALBUMARTIST")
        setIfEmpty (tags.albumArtist, text);
    else if (key == "WM/GENRE")
        setIfEmpty (tags.genre, text);
    else if (key == "WM/YEAR" || key == "YEAR" || key == "DATE")
        setIfEmpty (tags.year, text);
    else if (key == "WM/COMPOSER")
        setIfEmpty (tags.composer, text);
    else if (key == "WM/TRACKNUMBER")
    {
        // When the number is already known the whole pair is skipped, so its total is not taken
        // either.
        if (tags.trackNumber == 0)
            parseNumberPair (text, tags.trackNumber, tags.trackTotal);
    }
    else if (key == "WM/TRACK")
    {
        // counts from 0
        if (type == 3 && tags.trackNumber == 0)
            tags.trackNumber = (int) std::min<uint32_t> (readLittleEndian32 (value), 0x7FFFFFFE) + 1;
    }
    else if (key == "WM/PARTOFSET")
    {
        if (tags.discNumber == 0)
            parseNumberPair (text, tags.discNumber, tags.discTotal);
    }
    else if (key == "TITLE")
        setIfEmpty (tags.title, text);
    else if (key == "AUTHOR" || key == "WM/AUTHOR")
        setIfEmpty (tags.artist, text);
    else if (key == "DESCRIPTION" || key == "WM/DESCRIPTION" || key == "COMMENT")
        setIfEmpty (tags.comment, text);
    else if (key.startsWith ("REPLAYGAIN_") || key == "ITUNSMPB" || key == "MUSICBRAINZ/ALBUM ID")
        tags.extra.set (key, text);
}

} // namespace tavelin::core
