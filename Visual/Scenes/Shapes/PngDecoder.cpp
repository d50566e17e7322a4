#include "PngDecoder.h"

#include "Inflater.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace vek::visual::v1
{

namespace
{
const uint8_t signature[8] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A };

uint32_t be32 (const uint8_t* p)
{
    return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3];
}

unsigned be16 (const uint8_t* p)
{
    return (unsigned) p[0] << 8 | p[1];
}

bool fail (std::string& message, std::string text)
{
    message = std::move (text);
    return false;
}

int channelsOf (int colourType, int depth)
{
    auto depthIn = [depth] (std::initializer_list<int> allowed) { return std::find (allowed.begin(), allowed.end(), depth) != allowed.end(); };
    switch (colourType)
    {
        case 0: return depthIn ({ 1, 2, 4, 8, 16 }) ? 1 : 0;
        case 2: return depthIn ({ 8, 16 }) ? 3 : 0;
        case 3: return depthIn ({ 1, 2, 4, 8 }) ? 1 : 0;
        case 4: return depthIn ({ 8, 16 }) ? 2 : 0;
        case 6: return depthIn ({ 8, 16 }) ? 4 : 0;
        default: return 0;
    }
}

uint8_t paeth (int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs (p - a), pb = std::abs (p - b), pc = std::abs (p - c);
    if (pa <= pb && pa <= pc)
        return (uint8_t) a;
    return (uint8_t) (pb <= pc ? b : c);
}

// Undoes the row filters in place. Each row keeps its filter byte in front; `prior` is the previous row's data.
bool unfilter (std::vector<uint8_t>& data, size_t rowSize, int height, size_t bpp)
{
    const size_t stride = rowSize + 1;
    for (int y = 0; y < height; ++y)
    {
        uint8_t* row = data.data() + (size_t) y * stride + 1;
        const uint8_t* prior = y > 0 ? row - stride : nullptr;
        const uint8_t type = row[-1];
        switch (type)
        {
            case 0:
                break;
            case 1:
                for (size_t x = bpp; x < rowSize; ++x)
                    row[x] = (uint8_t) (row[x] + row[x - bpp]);
                break;
            case 2:
                if (prior != nullptr)
                    for (size_t x = 0; x < rowSize; ++x)
                        row[x] = (uint8_t) (row[x] + prior[x]);
                break;
            case 3:
                for (size_t x = 0; x < rowSize; ++x)
                {
                    const int a = x >= bpp ? row[x - bpp] : 0;
                    const int b = prior != nullptr ? prior[x] : 0;
                    row[x] = (uint8_t) (row[x] + ((a + b) >> 1));
                }
                break;
            case 4:
                for (size_t x = 0; x < rowSize; ++x)
                {
                    const int a = x >= bpp ? row[x - bpp] : 0;
                    const int b = prior != nullptr ? prior[x] : 0;
                    const int c = (x >= bpp && prior != nullptr) ? prior[x - bpp] : 0;
                    row[x] = (uint8_t) (row[x] + paeth (a, b, c));
                }
                break;
            default:
                return false;
        }
    }
    return true;
}

// Reads sample `index` of a row at the given depth: packed from the most significant bit below 8 bits,
// big-endian at 16.
unsigned sampleAt (const uint8_t* row, size_t index, int depth)
{
    switch (depth)
    {
        case 8: return row[index];
        case 16: return be16 (row + index * 2);
        default:
        {
            const size_t bit = index * (size_t) depth;
            const unsigned shift = 8u - (unsigned) depth - (unsigned) (bit & 7);
            return (unsigned) (row[bit >> 3] >> shift) & ((1u << depth) - 1);
        }
    }
}

uint8_t to8 (unsigned sample, int depth)
{
    if (depth == 16)
        return (uint8_t) (sample >> 8);
    if (depth == 8)
        return (uint8_t) sample;
    return (uint8_t) (sample * 255 / ((1u << depth) - 1));
}
} // namespace

bool decodePng (std::span<const uint8_t> bytes, DecodedPicture& picture, std::string& message)
{
    picture = {};
    message.clear();

    if (bytes.size() > maxPngFileBytes)
        return fail (message, "the PNG is over " + std::to_string (maxPngFileBytes / 1048576) + " MiB");
    if (bytes.size() <= 32 || std::memcmp (bytes.data(), signature, 8) != 0)
        return fail (message, "not a PNG file");

    bool haveHeader = false, haveEnd = false;
    uint32_t width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    std::span<const uint8_t> palette, transparency;
    std::vector<uint8_t> compressed;

    size_t at = 8;
    while (bytes.size() - at >= 12)
    {
        const uint32_t length = be32 (bytes.data() + at);
        if (length > bytes.size() - at - 12)
            return fail (message, "a PNG chunk runs past the end of the file");
        const uint8_t* type = bytes.data() + at + 4;
        const auto data = bytes.subspan (at + 8, length);
        at += 12 + (size_t) length;

        if (std::memcmp (type, "IHDR", 4) == 0)
        {
            if (length < 13)
                return fail (message, "a broken PNG header");
            width = be32 (data.data());
            height = be32 (data.data() + 4);
            if (width == 0 || height == 0 || width > (uint32_t) maxPngSide || height > (uint32_t) maxPngSide)
                return fail (message, "the PNG is " + std::to_string (width) + " x " + std::to_string (height) + " (at most "
                                          + std::to_string (maxPngSide) + " on a side)");
            depth = data[8];
            colourType = data[9];
            interlace = data[12];
            if (data[10] != 0 || data[11] != 0)
                return fail (message, "an unknown PNG compression or filter method");
            haveHeader = true;
        }
        else if (std::memcmp (type, "PLTE", 4) == 0)
            palette = data;
        else if (std::memcmp (type, "tRNS", 4) == 0)
            transparency = data;
        else if (std::memcmp (type, "IDAT", 4) == 0)
        {
            if (compressed.size() + data.size() > maxPngFileBytes)
                return fail (message, "the PNG's data is too big");
            compressed.insert (compressed.end(), data.begin(), data.end());
        }
        else if (std::memcmp (type, "IEND", 4) == 0)
        {
            haveEnd = true;
            break;
        }
    }

    if (! haveHeader || ! haveEnd || compressed.empty())
        return fail (message, "an incomplete PNG");
    if (interlace != 0)
        return fail (message, "interlaced PNGs are not supported (save it without interlacing)");
    const int channels = channelsOf (colourType, depth);
    if (channels == 0)
        return fail (message, "an unknown PNG colour type or bit depth");
    if (colourType == 3 && (palette.empty() || palette.size() % 3 != 0))
        return fail (message, "a palette PNG without its palette");

    const size_t rowSize = ((size_t) channels * (size_t) depth * width + 7) / 8;
    const size_t expected = (rowSize + 1) * height;

    const char* broken = "the PNG's compressed data is broken";
    if (compressed.size() < 2 || (compressed[0] & 0x0F) != 8 || be16 (compressed.data()) % 31 != 0 || (compressed[1] & 0x20) != 0)
        return fail (message, broken);

    std::vector<uint8_t> data;
    data.reserve (expected);
    Inflater inflater (std::span<const uint8_t> (compressed).subspan (2));
    if (! inflater.inflate (data, expected) || data.size() != expected)
        return fail (message, broken);
    compressed = {};

    const size_t bpp = std::max<size_t> (1, (size_t) channels * (size_t) depth / 8);
    if (! unfilter (data, rowSize, (int) height, bpp))
        return fail (message, "an unknown PNG row filter");

    const bool greyKey = colourType == 0 && transparency.size() >= 2;
    const unsigned grey = greyKey ? be16 (transparency.data()) : 0;
    const bool rgbKey = colourType == 2 && transparency.size() >= 6;
    const unsigned keyR = rgbKey ? be16 (transparency.data()) : 0;
    const unsigned keyG = rgbKey ? be16 (transparency.data() + 2) : 0;
    const unsigned keyB = rgbKey ? be16 (transparency.data() + 4) : 0;

    std::vector<uint8_t> pixels ((size_t) width * height * 4, 255);
    for (uint32_t y = 0; y < height; ++y)
    {
        const uint8_t* row = data.data() + (size_t) y * (rowSize + 1) + 1;
        uint8_t* out = pixels.data() + (size_t) y * width * 4;
        for (uint32_t x = 0; x < width; ++x, out += 4)
        {
            const size_t s = (size_t) x * (size_t) channels;
            switch (colourType)
            {
                case 3:
                {
                    const size_t index = sampleAt (row, s, depth);
                    if (index * 3 + 2 < palette.size())
                    {
                        out[0] = palette[index * 3];
                        out[1] = palette[index * 3 + 1];
                        out[2] = palette[index * 3 + 2];
                    }
                    else
                        out[0] = out[1] = out[2] = 0;
                    out[3] = index < transparency.size() ? transparency[index] : 255;
                    break;
                }
                case 0:
                {
                    const unsigned v = sampleAt (row, s, depth);
                    out[0] = out[1] = out[2] = to8 (v, depth);
                    if (greyKey && v == grey)
                        out[3] = 0;
                    break;
                }
                case 4:
                    out[0] = out[1] = out[2] = to8 (sampleAt (row, s, depth), depth);
                    out[3] = to8 (sampleAt (row, s + 1, depth), depth);
                    break;
                case 2:
                {
                    const unsigned r = sampleAt (row, s, depth), g = sampleAt (row, s + 1, depth), b = sampleAt (row, s + 2, depth);
                    out[0] = to8 (r, depth);
                    out[1] = to8 (g, depth);
                    out[2] = to8 (b, depth);
                    if (rgbKey && r == keyR && g == keyG && b == keyB)
                        out[3] = 0;
                    break;
                }
                default: // 6
                    for (int c = 0; c < 4; ++c)
                        out[c] = to8 (sampleAt (row, s + (size_t) c, depth), depth);
                    break;
            }
        }
    }

    picture.width = (int) width;
    picture.height = (int) height;
    picture.pixels = std::move (pixels);
    return true;
}

} // namespace vek::visual::v1
