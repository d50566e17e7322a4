/*
 * Finds the pixel size of a PNG, JPEG or WebP picture by reading its header bytes, without
 * decoding the image. readPictureDimensions picks the format by its leading bytes and calls the
 * matching reader. Each reader checks the length before it reads and writes the result only when
 * it succeeds, so a failure leaves 0 x 0. pictureSizeAcceptable builds on this to refuse pictures
 * before they are decoded.
 */
#include "PictureSize.h"

#include <cstring>

namespace tavelin::core
{
namespace
{

// Each byte is widened to unsigned before the shift, since shifting a byte of 0x80 or more by 24
// as an int would reach the sign bit.
uint32_t bigEndian32 (const uint8_t* p)
{
    return (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | uint32_t (p[3]);
}

int bigEndian16 (const uint8_t* p) { return (p[0] << 8) | p[1]; }

bool readPng (const uint8_t* b, size_t n, PictureDimensions& d)
{
    // the header chunk must come first, right after the signature
    if (n < 24 || std::memcmp (b + 12, "IHDR", 4) != 0)
        return false;
    d.width = bigEndian32 (b + 16);
    d.height = bigEndian32 (b + 20);
    return true;
}

// Steps from marker to marker until a frame header gives the size. The caller has matched the two
// start bytes, hence the start at 2.
bool readJpeg (const uint8_t* b, size_t n, PictureDimensions& d)
{
    size_t i = 2;
    while (i < n)
    {
        if (b[i] != 0xFF)
            return false;
        while (i < n && b[i] == 0xFF) // fill bytes
            ++i;
        if (i >= n)
            return false;
        const int marker = b[i++];
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length field
        if (marker == 0xD9 || marker == 0xDA)
            return false; // the image data begins, or the file ends, before any frame header
        if (i + 2 > n)
            return false;
        const size_t length = (size_t) bigEndian16 (b + i);
        if (length < 2)
            return false;
        // C0 to CF are frame headers, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // coding conditioning).
        const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8
                                 && marker != 0xCC;
        if (frameHeader)
        {
            // The segment holds a 2-byte length, 1 byte of precision, then height before width.
            if (length < 7 || i + 7 > n)
                return false;
            d.height = bigEndian16 (b + i + 3);
            d.width = bigEndian16 (b + i + 5);
            return true;
        }
        // The length counts its own two bytes. With a marker at 2 and 3 and a length of 16 read at
        // 4, the next marker is looked for at 20.
        i += length;
    }
    return false;
}

uint32_t littleEndian24 (const uint8_t* p) { return uint32_t (p[0]) | (uint32_t (p[1]) << 8) | (uint32_t (p[2]) << 16); }

bool readWebp (const uint8_t* b, size_t n, PictureDimensions& d)
{
    // RIFF header, then the first chunk: lossy "VP8 ", lossless "VP8L" or extended "VP8X" with the canvas size
    if (n < 30 || std::memcmp (b + 8, "WEBP", 4) != 0)
        return false;
    const uint8_t* data = b + 20;
    if (std::memcmp (b + 12, "VP8 ", 4) == 0)
    {
        // A key frame has a 3-byte frame tag followed by this start code; the size comes only
        // after it.
        if (data[3] != 0x9D || data[4] != 0x01 || data[5] != 0x2A)
            return false;
        // The low 14 bits are the size; the top two are a scaling hint and are masked off.
        d.width = (data[6] | (data[7] << 8)) & 0x3FFF;
        d.height = (data[8] | (data[9] << 8)) & 0x3FFF;
        return true;
    }
    if (std::memcmp (b + 12, "VP8L", 4) == 0)
    {
        if (data[0] != 0x2F)
            return false;
        // Width and height are packed as 14 bits each, stored minus one: a width of 640 is stored
        // as 639.
        const uint32_t bits = uint32_t (data[1]) | (uint32_t (data[2]) << 8) | (uint32_t (data[3]) << 16)
                              | (uint32_t (data[4]) << 24);
        d.width = (bits & 0x3FFF) + 1;
        d.height = ((bits >> 14) & 0x3FFF) + 1;
        return true;
    }
    if (std::memcmp (b + 12, "VP8X", 4) == 0)
    {
        // The canvas size is stored minus one in 24 bits, after 4 bytes of flags and reserved
        // space.
        d.width = int64_t (littleEndian24 (data + 4)) + 1;
        d.height = int64_t (littleEndian24 (data + 7)) + 1;
        return true;
    }
    return false;
}

} // namespace

bool readPictureDimensions (const void* data, size_t size, PictureDimensions& dimensions)
{
    dimensions = {};
    // Four bytes are the least that the JPEG and RIFF checks below look at; the PNG check asks for
    // its own eight.
    if (data == nullptr || size < 4)
        return false;
    const auto* b = static_cast<const uint8_t*> (data);
    static const uint8_t pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    if (size >= 8 && std::memcmp (b, pngSignature, 8) == 0)
        return readPng (b, size, dimensions);
    if (b[0] == 0xFF && b[1] == 0xD8)
        return readJpeg (b, size, dimensions);
    if (std::memcmp (b, "RIFF", 4) == 0)
        return readWebp (b, size, dimensions);
    return false;
}

bool pictureSizeAcceptable (const void* data, size_t size)
{
    PictureDimensions d;
    if (! readPictureDimensions (data, size, d))
        return false;
    return d.width >= 1 && d.height >= 1 && d.width * d.height <= maxPicturePixels;
}

} // namespace tavelin::core
