/*
 * Looks for an "APETAGEX" footer near the end of the source, loads the item area that lies before
 * it and walks the items in order. Text values go one by one to applyKey, and binary cover items
 * go to acceptCover. The loaded area stays in memory for the whole walk, since keys and values are
 * read in place. Values applied before a broken item stay in the tags.
 */
#include "Source/Core/Tags/ApeTagReader.h"

#include "Source/Core/Tags/TagRules.h"

#include <cstring>

namespace tavelin::core
{

namespace
{
constexpr int64_t footerSize = 32;
constexpr int64_t id3v1Size = 128;
constexpr uint32_t maxItems = 65536;
constexpr size_t maxKeyLength = 256;

enum ApeItemType
{
    textItem = 0,
    binaryItem = 1
};
} // namespace

void readApeTag (RandomAccessBytes& source, TrackTags& tags)
{
    const int64_t size = source.size();
    uint8_t footer[footerSize];
    int64_t footerEnd = -1;
    for (const int64_t gap : { (int64_t) 0, id3v1Size })
    {
        // The very end is tried first, then 128 bytes earlier; a source too short for a position
        // makes it negative and skips it.
        const int64_t at = size - gap - footerSize;
        if (at >= 0 && source.readAt (at, footer, footerSize) && std::memcmp (footer, "APETAGEX", 8) == 0)
        {
            footerEnd = at + footerSize;
            break;
        }
    }
    if (footerEnd < 0)
        return;

    const uint32_t tagSize = readLittleEndian32 (footer + 12); // items plus this footer
    const uint32_t itemCount = readLittleEndian32 (footer + 16);
    // These limits keep both the start (footerEnd - tagSize) and the length (tagSize - footerSize)
    // of the next read from going negative.
    if (tagSize < footerSize || tagSize > footerEnd || itemCount > maxItems)
        return;

    std::vector<uint8_t> area;
    if (! readBlock (source, footerEnd - tagSize, tagSize - footerSize, area))
        return;

    const uint8_t* d = area.data();
    const size_t n = area.size();
    bool coverIsFront = false;
    size_t pos = 0;
    for (uint32_t item = 0; item < itemCount && pos + 8 <= n; ++item)
    {
        const uint32_t valueSize = readLittleEndian32 (d + pos);
        const uint32_t flags = readLittleEndian32 (d + pos + 4);
        const size_t keyStart = pos + 8;
        // A zero-length search, when the item header ends the area, finds nothing and ends the
        // walk.
        const auto* keyEnd = static_cast<const uint8_t*> (std::memchr (d + keyStart, 0, n - keyStart));
        if (keyEnd == nullptr || (size_t) (keyEnd - d) - keyStart > maxKeyLength)
            break;
        const auto key = decodeLatin1 (d + keyStart, (size_t) (keyEnd - d) - keyStart).toUpperCase();
        const size_t valueStart = (size_t) (keyEnd - d) + 1;
        if (valueSize > n - valueStart)
            break;
        const uint8_t* value = d + valueStart;
        // The position moves on before the value is looked at, so skipping an item cannot stall
        // the walk.
        pos = valueStart + valueSize;

        // Bits 1 and 2 hold the type: flags of 2 give 1, a binary item.
        const uint32_t type = (flags >> 1) & 3;
        if (type == textItem)
        {
            // several values of one item are separated by zero bytes
            size_t start = 0;
            while (start < valueSize)
            {
                const auto* zero = static_cast<const uint8_t*> (std::memchr (value + start, 0, valueSize - start));
                const size_t end = zero != nullptr ? (size_t) (zero - value) : valueSize;
                const auto piece = cleanText (decodeUtf8OrLatin1 (value + start, end - start));
                if (piece.isNotEmpty())
                    applyKey (tags, key, piece);
                // After the last value this passes valueSize and ends the loop; "A", zero, "B"
                // gives the pieces 0 to 1 and 2 to 3.
                start = end + 1;
            }
        }
        else if (type == binaryItem && key.startsWith ("COVER ART"))
        {
            // the picture follows its file name
            const auto* zero = static_cast<const uint8_t*> (std::memchr (value, 0, valueSize));
            if (zero == nullptr)
                continue;
            const size_t skip = (size_t) (zero - value) + 1;
            acceptCover (tags, coverIsFront, value + skip, valueSize - skip, {}, key == "COVER ART (FRONT)");
        }
    }
}

} // namespace tavelin::core
