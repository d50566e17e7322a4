/*
 * Walks a chain of metadata blocks and loads the comment and picture blocks, passing over the
 * others. Pictures reach readFlacPicture from two sides: directly as a block, or as Base64 text
 * inside a comment that readVorbisComments decodes first. One coverIsFront flag runs by reference
 * through all these calls to acceptCover, so a caller must keep the same flag for one set of tags.
 * Lengths from the data are compared with the bytes left before they are used as offsets.
 */
#include "Source/Core/Tags/FlacTagReader.h"

#include "Source/Core/Tags/TagRules.h"

#include <cstring>

namespace tavelin::core
{

namespace
{
constexpr int maxFlacBlocks = 1024;
constexpr int vorbisCommentBlock = 4;
constexpr int pictureBlock = 6;
constexpr int invalidBlock = 127;
constexpr size_t maxBase64Text = 89478487; // decodes to just under the block limit
constexpr uint32_t frontCover = 3;

// Accepts both alphabets, so '+' and '-' are both 62 and '/' and '_' both 63; -1 marks a character
// outside them.
int base64Value (uint8_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+' || c == '-')
        return 62;
    if (c == '/' || c == '_')
        return 63;
    return -1;
}
} // namespace

bool decodeBase64 (const uint8_t* text, size_t size, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (size > maxBase64Text)
        return false;
    bytes.reserve (size / 4 * 3 + 3);
    uint32_t bits = 0;
    int gathered = 0;
    for (size_t i = 0; i < size; ++i)
    {
        const uint8_t c = text[i];
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ')
            continue;
        if (c == '=')
            break;
        const int v = base64Value (c);
        if (v < 0)
            return false;
        // At most 6 bits are left over from before, so the accumulator holds 12 at most. "TW"
        // gives 19 and 22, bits 1238 and 12 gathered: the byte 1238 >> 4 = 77 goes out and the low
        // 4 bits, 6, wait for the next character.
        bits = (bits << 6) | (uint32_t) v;
        gathered += 6;
        if (gathered >= 8)
        {
            gathered -= 8;
            bytes.push_back ((uint8_t) (bits >> gathered));
            bits &= (1u << gathered) - 1;
        }
    }
    return ! bytes.empty();
}

// The fixed fields take 32 bytes around the MIME type of m bytes and the description of desc
// bytes. With m = 10 and desc = 0 the data length is at 38 and the picture at 42. The sums are
// done in 64 bits, where 32-bit lengths cannot overflow.
void readFlacPicture (const uint8_t* d, size_t n, TrackTags& tags, bool& coverIsFront)
{
    if (d == nullptr || n <= 7)
        return;
    const uint64_t size = n;
    const uint32_t type = readBigEndian32 (d);
    const uint64_t m = readBigEndian32 (d + 4);
    if (m > size || size - m < 8)
        return;
    if (size - 4 < m + 8) // no room for the description length
        return;
    const uint64_t desc = readBigEndian32 (d + 8 + m);
    // The test for 20 bytes keeps the subtraction in the next check from wrapping below zero.
    if (desc > size || size - desc < m + 12 || size < 20)
        return;
    if (size - 20 < m + desc + 12) // no room for the data length
        return;
    const uint64_t length = readBigEndian32 (d + 28 + m + desc);
    const uint64_t start = 32 + m + desc;
    if (length > size - start)
        return;
    const auto mime = decodeLatin1 (d + 8, (size_t) m);
    acceptCover (tags, coverIsFront, d + start, (size_t) length, mime, type == frontCover);
}

void readVorbisComments (const uint8_t* d, size_t n, TrackTags& tags, bool& coverIsFront)
{
    if (d == nullptr || n <= 7)
        return;
    const uint64_t vendor = readLittleEndian32 (d);
    // At least 8 bytes are present here, so n - 4 cannot wrap; the second test leaves room for the
    // comment count.
    if (vendor > n - 4 || n - 4 - vendor < 4)
        return;
    size_t pos = 4 + (size_t) vendor;
    uint64_t count = readLittleEndian32 (d + pos);
    pos += 4;
    // Each comment needs at least its 4-byte length, so the remaining bytes bound a count that
    // claims too much.
    count = std::min<uint64_t> ({ count, (n - pos) / 4, (uint64_t) tagItemLimit });

    std::vector<uint8_t> coverArt;
    juce::String coverArtMime;
    std::vector<uint8_t> decoded;

    for (uint64_t i = 0; i < count; ++i)
    {
        if (n - pos < 4)
            break;
        const uint64_t length = readLittleEndian32 (d + pos);
        pos += 4;
        if (length > n - pos)
            break;
        const uint8_t* comment = d + pos;
        pos += (size_t) length;

        const auto* equals = static_cast<const uint8_t*> (std::memchr (comment, '=', (size_t) length));
        // A comment without '=' or with an empty key is passed over alone, because pos already
        // points at the next one.
        if (equals == nullptr || equals == comment)
            continue;
        const size_t keyLength = (size_t) (equals - comment);
        const auto key = decodeLatin1 (comment, keyLength).toUpperCase();
        const uint8_t* value = equals + 1;
        const size_t valueLength = (size_t) length - keyLength - 1;
        const size_t base64Length = std::min<size_t> (valueLength, (size_t) blockLimit);

        if (key == "METADATA_BLOCK_PICTURE")
        {
            if (decodeBase64 (value, base64Length, decoded))
                readFlacPicture (decoded.data(), decoded.size(), tags, coverIsFront);
        }
        else if (key == "COVERART")
        {
            // older writers: a bare Base64 picture; what decoded before a bad character is kept
            if (coverArt.empty())
            {
                decodeBase64 (value, base64Length, decoded);
                // The swap leaves coverArt empty when nothing was decoded, so a later "COVERART"
                // gets its turn.
                coverArt.swap (decoded);
            }
        }
        else if (key == "COVERARTMIME")
        {
            coverArtMime = decodeUtf8OrLatin1 (value, valueLength);
        }
        else
        {
            applyKey (tags, key, decodeUtf8OrLatin1 (value, valueLength));
        }
    }

    // The picture waits until the loop is done because its "COVERARTMIME" may come after it.
    if (! coverArt.empty())
        acceptCover (tags, coverIsFront, coverArt.data(), coverArt.size(), coverArtMime, false);
}

void readFlacBlocks (RandomAccessBytes& source, int64_t offset, TrackTags& tags)
{
    const int64_t size = source.size();
    bool coverIsFront = false;
    std::vector<uint8_t> block;
    for (int count = 0; count < maxFlacBlocks; ++count)
    {
        uint8_t header[4];
        if (! source.readAt (offset, header, 4))
            break;
        // The low 7 bits are the type and the top bit marks the last block: 0x84 is a final
        // comment block.
        const int type = header[0] & 0x7F;
        const bool last = (header[0] & 0x80) != 0;
        const int64_t length = readBigEndian24 (header + 1);
        if (type == invalidBlock)
            break;
        const int64_t dataStart = offset + 4;
        if ((type == vorbisCommentBlock || type == pictureBlock) && length <= size - dataStart
            && readBlock (source, dataStart, length, block))
        {
            if (type == vorbisCommentBlock)
                readVorbisComments (block.data(), block.size(), tags, coverIsFront);
            else
                readFlacPicture (block.data(), block.size(), tags, coverIsFront);
        }
        if (last)
            break;
        // A block that was too long or could not be loaded is stepped over in the same way as one
        // of no interest.
        offset = dataStart + length;
    }
}

} // namespace tavelin::core
