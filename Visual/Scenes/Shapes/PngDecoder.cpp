/*
 * Decodes a PNG held in memory to 8-bit RGBA in one call. decodePng first walks the chunks, noting
 * the header, palette, transparency and image data, and checks them before it allocates the
 * picture. It then inflates the data through a sliding window, and each whole row goes through
 * unfilterRow and, unless it already is 8-bit RGBA, through RowConverter. Rows must be taken from
 * top to bottom, because a filter may add bytes of the unfiltered row above. The caller's picture
 * stays empty until the whole stream has passed.
 */
#include "PngDecoder.h"

#include "Inflater.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vek::visual::v1
{

namespace
{
const uint8_t signature[8] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A };

// The casts come before the shifts: a byte of 0x80 or more, promoted to int and shifted by 24,
// would reach the sign bit.
uint32_t be32 (const uint8_t* p)
{
    return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3];
}

unsigned be16 (const uint8_t* p)
{
    return (unsigned) p[0] << 8 | p[1];
}

// Returns false so that a caller can set the message and leave in one statement.
bool fail (std::string& message, std::string text)
{
    message = std::move (text);
    return false;
}

// Samples per pixel, or 0 when the colour type is unknown or does not allow the depth; decodePng
// rejects 0 before it computes a row size. Type 3 counts as one channel because its rows store
// palette indices, not colours.
int channelsOf (int colourType, int depth)
{
    auto depthIn = [depth] (std::initializer_list<int> allowed) {
        return std::find (allowed.begin(), allowed.end(), depth) != allowed.end();
    };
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

// Picks whichever of left a, above b and upper left c lies closest to a + b - c, with ties going
// to a, then b. For a = 10, b = 20, c = 12 the estimate is 18, the distances are 8, 2 and 6, and b
// is chosen. The tie order is part of the format, so paethRow has to keep it too.
uint8_t paeth (int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs (p - a), pb = std::abs (p - b), pc = std::abs (p - c);
    if (pa <= pb && pa <= pc)
        return (uint8_t) a;
    return (uint8_t) (pb <= pc ? b : c);
}

#if defined(__SSE2__)
// One pixel of bpp bytes (3 to 8) at a time in 16-bit lanes; the bytes of a pixel do not depend on one another.
template <size_t bpp> inline __m128i loadPixel (const uint8_t* p)
{
    // Whole loads put together in a register: bytes copied into a stack word would be read back at once, which
    // the processor cannot forward from the narrower stores.
    uint64_t v;
    // Three bytes are loaded as two and one, because a 4-byte load would read past the row at its
    // last pixel.
    if constexpr (bpp == 3)
    {
        uint16_t low;
        std::memcpy (&low, p, 2);
        v = low | (uint64_t) p[2] << 16;
    }
    else if constexpr (bpp == 6)
    {
        uint32_t low;
        uint16_t high;
        std::memcpy (&low, p, 4);
        std::memcpy (&high, p + 4, 2);
        v = low | (uint64_t) high << 32;
    }
    else if constexpr (bpp == 4)
    {
        uint32_t word;
        std::memcpy (&word, p, 4);
        v = word;
    }
    else
    {
        std::memcpy (&v, p, 8);
    }
    // Interleaving with zeros widens each byte to a 16-bit lane, which leaves room for sums above
    // 255 and for negative differences.
    return _mm_unpacklo_epi8 (_mm_cvtsi64_si128 ((long long) v), _mm_setzero_si128());
}

template <size_t bpp> inline void storePixel (uint8_t* p, __m128i v)
{
    // Packing saturates, so callers mask their lanes to 0..255 first; without that a sum of 300
    // would be stored as 255 and not as 44.
    const uint64_t packed = (uint64_t) _mm_cvtsi128_si64 (_mm_packus_epi16 (v, v));
    if constexpr (bpp == 3)
    {
        const auto low = (uint16_t) packed;
        std::memcpy (p, &low, 2);
        p[2] = (uint8_t) (packed >> 16);
    }
    else if constexpr (bpp == 6)
    {
        const auto low = (uint32_t) packed;
        const auto high = (uint16_t) (packed >> 32);
        std::memcpy (p, &low, 4);
        std::memcpy (p + 4, &high, 2);
    }
    else if constexpr (bpp == 4)
    {
        const auto word = (uint32_t) packed;
        std::memcpy (p, &word, 4);
    }
    else
    {
        std::memcpy (p, &packed, 8);
    }
}

// SSE2 has no absolute value for 16-bit lanes. The shift yields 0 or -1 per lane, and the xor and
// subtraction then negate the negative ones: -5 becomes 4, then 4 - (-1) = 5.
inline __m128i absolute (__m128i v)
{
    const __m128i negative = _mm_srai_epi16 (v, 15);
    return _mm_sub_epi16 (_mm_xor_si128 (v, negative), negative);
}

template <size_t bpp> void paethRow (const uint8_t* in, uint8_t* row, const uint8_t* prior, size_t rowSize)
{
    const __m128i mask = _mm_set1_epi16 (0xFF);
    // Pixels to the left of the row count as zero, so the first pixel needs no case of its own.
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    size_t x = 0;
    for (; x + bpp <= rowSize; x += bpp)
    {
        const __m128i b = loadPixel<bpp> (prior + x);
        const __m128i d = loadPixel<bpp> (in + x);
        // pa = |b - c|, pb = |a - c|, pc = |a + b - 2c|
        const __m128i pa = absolute (_mm_sub_epi16 (b, c));
        const __m128i pb = absolute (_mm_sub_epi16 (a, c));
        const __m128i pc = absolute (_mm_sub_epi16 (_mm_add_epi16 (a, b), _mm_add_epi16 (c, c)));
        // SSE2 has no less-or-equal compare for these lanes, so pa <= pb is written as pa < pb +
        // 1. The equality matters: it gives ties to a before b and to b before c, as paeth() does.
        const __m128i useA = _mm_and_si128 (_mm_cmplt_epi16 (pa, _mm_add_epi16 (pb, _mm_set1_epi16 (1))),
                                            _mm_cmplt_epi16 (pa, _mm_add_epi16 (pc, _mm_set1_epi16 (1))));
        const __m128i useB = _mm_cmplt_epi16 (pb, _mm_add_epi16 (pc, _mm_set1_epi16 (1)));
        const __m128i predictor =
            _mm_or_si128 (_mm_and_si128 (useA, a),
                          _mm_andnot_si128 (useA, _mm_or_si128 (_mm_and_si128 (useB, b), _mm_andnot_si128 (useB, c))));
        // The mask makes the sum wrap modulo 256, as PNG filters require: 200 + 100 gives 44. The
        // result stays in a as the left neighbour of the next pixel.
        a = _mm_and_si128 (_mm_add_epi16 (d, predictor), mask);
        storePixel<bpp> (row + x, a);
        c = b;
    }
    for (; x < rowSize; ++x)
        row[x] = (uint8_t) (in[x] + paeth (x >= bpp ? row[x - bpp] : 0, prior[x], x >= bpp ? prior[x - bpp] : 0));
}

template <size_t bpp> void averageRow (const uint8_t* in, uint8_t* row, const uint8_t* prior, size_t rowSize)
{
    const __m128i mask = _mm_set1_epi16 (0xFF);
    __m128i a = _mm_setzero_si128();
    size_t x = 0;
    for (; x + bpp <= rowSize; x += bpp)
    {
        const __m128i b = loadPixel<bpp> (prior + x);
        const __m128i d = loadPixel<bpp> (in + x);
        // The sum of a and b can need nine bits and must be halved rounding down, so it is formed
        // in 16-bit lanes. The byte average instruction rounds up: for 1 and 2 it gives 2 where
        // the filter wants 1.
        a = _mm_and_si128 (_mm_add_epi16 (d, _mm_srli_epi16 (_mm_add_epi16 (a, b), 1)), mask);
        storePixel<bpp> (row + x, a);
    }
    for (; x < rowSize; ++x)
        row[x] = (uint8_t) (in[x] + (((x >= bpp ? row[x - bpp] : 0) + prior[x]) >> 1));
}
#endif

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
            // Depths 1, 2 and 4 divide 8, so a sample never straddles two bytes. Sample 5 at depth
            // 2 starts at bit 10: byte 1, bit 2 from the top, hence a shift of 8 - 2 - 2 = 4 and a
            // mask of 3.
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
    // Stretches the range so that the largest sample becomes 255: at depth 2 the samples 0, 1, 2,
    // 3 give 0, 85, 170, 255.
    return (uint8_t) (sample * 255 / ((1u << depth) - 1));
}

// Undoes one row's filter from `in` into `row`, a buffer of its own; `prior` is the row above, zeros for the first.
bool unfilterRow (uint8_t type, const uint8_t* in, uint8_t* row, const uint8_t* prior, size_t rowSize, size_t bpp)
{
    // Every sum below wraps modulo 256 through the cast to uint8_t. A type above 4 returns false
    // and leaves the row untouched.
    switch (type)
    {
        case 0: std::memcpy (row, in, rowSize); return true;
        case 1:
            // The first pixel has no left neighbour, which counts as zero, so its bytes are copied
            // as they are.
            std::memcpy (row, in, std::min (bpp, rowSize));
            for (size_t x = bpp; x < rowSize; ++x)
                row[x] = (uint8_t) (in[x] + row[x - bpp]);
            return true;
        case 2:
        {
            size_t x = 0;
#if defined(__SSE2__)
            // Each byte depends on the row above and on nothing in its own row, so 16 can be added
            // at once whatever the pixel size.
            for (; x + 16 <= rowSize; x += 16)
                _mm_storeu_si128 ((__m128i*) (row + x),
                                  _mm_add_epi8 (_mm_loadu_si128 ((const __m128i*) (in + x)),
                                                _mm_loadu_si128 ((const __m128i*) (prior + x))));
#endif
            for (; x < rowSize; ++x)
                row[x] = (uint8_t) (in[x] + prior[x]);
            return true;
        }
        case 3:
#if defined(__SSE2__)
            // Pixels of 1 or 2 bytes have no vector version and go on to the plain loops below.
            switch (bpp)
            {
                case 3: averageRow<3> (in, row, prior, rowSize); return true;
                case 4: averageRow<4> (in, row, prior, rowSize); return true;
                case 6: averageRow<6> (in, row, prior, rowSize); return true;
                case 8: averageRow<8> (in, row, prior, rowSize); return true;
                default: break;
            }
#endif
            for (size_t x = 0; x < std::min (bpp, rowSize); ++x)
                row[x] = (uint8_t) (in[x] + (prior[x] >> 1));
            // The operands are promoted to int, so the sum keeps its ninth bit until after the
            // shift.
            for (size_t x = bpp; x < rowSize; ++x)
                row[x] = (uint8_t) (in[x] + ((row[x - bpp] + prior[x]) >> 1));
            return true;
        case 4:
#if defined(__SSE2__)
            switch (bpp)
            {
                case 3: paethRow<3> (in, row, prior, rowSize); return true;
                case 4: paethRow<4> (in, row, prior, rowSize); return true;
                case 6: paethRow<6> (in, row, prior, rowSize); return true;
                case 8: paethRow<8> (in, row, prior, rowSize); return true;
                default: break;
            }
#endif
            for (size_t x = 0; x < std::min (bpp, rowSize); ++x)
                row[x] = (uint8_t) (in[x] + prior[x]); // a and c are 0: the predictor is b
            for (size_t x = bpp; x < rowSize; ++x)
                row[x] = (uint8_t) (in[x] + paeth (row[x - bpp], prior[x], prior[x - bpp]));
            return true;
        default: return false;
    }
}

// Copying through a byte array fixes the order in memory as R, G, B, A on any byte order; the
// value has to be written out with memcpy as well, as convert does.
inline uint32_t pack (uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    const uint8_t bytes[4] = { r, g, b, a };
    uint32_t v;
    std::memcpy (&v, bytes, 4);
    return v;
}

// Makes RGBA pixels from unfiltered rows of one colour form.
class RowConverter
{
public:
    // Keeps nothing of the two spans after construction: what convert needs is copied into the
    // keys and the table.
    RowConverter (int type, int bits, std::span<const uint8_t> palette, std::span<const uint8_t> transparency)
        : colourType (type), depth (bits)
    {
        // For grey and RGB, tRNS names one colour that becomes fully transparent, stored as 16-bit
        // values at every depth. A chunk too short for its colour type is ignored.
        rgbKey = colourType == 2 && transparency.size() >= 6;
        greyKey = colourType == 0 && transparency.size() >= 2;
        // The grey key shares keyR with the red one; a picture has one colour type, so both cannot
        // be in use.
        keyR = rgbKey || greyKey ? be16 (transparency.data()) : 0;
        keyG = rgbKey ? be16 (transparency.data() + 2) : 0;
        keyB = rgbKey ? be16 (transparency.data() + 4) : 0;

        // Palette and grey up to 8 bits: every sample value has its pixel in a table.
        tabled = colourType == 3 || (colourType == 0 && depth <= 8);
        if (! tabled)
            return;
        for (unsigned v = 0; v < (1u << depth); ++v)
        {
            if (colourType == 3)
            {
                // A palette may hold fewer colours than the depth can address. With two colours (6
                // bytes) index 1 ends at byte 5 and is inside, while index 2 would end at byte 8
                // and becomes black. Indices beyond the tRNS bytes are opaque.
                const bool inside = v * 3 + 2 < palette.size();
                table[v] = pack (inside ? palette[v * 3] : 0, inside ? palette[v * 3 + 1] : 0,
                                 inside ? palette[v * 3 + 2] : 0, v < transparency.size() ? transparency[v] : 255);
            }
            else
            {
                const uint8_t grey = to8 (v, depth);
                // The key is compared with the raw sample, before scaling: at depth 2 a key of 2
                // matches sample 2, whose grey is 170.
                table[v] = pack (grey, grey, grey, greyKey && v == keyR ? 0 : 255);
            }
        }
    }

    void convert (const uint8_t* row, uint8_t* out, uint32_t width) const
    {
        // Takes the per-pixel work as a callable, so the colour form is chosen once per row and
        // not for each pixel.
        const auto each = [&] (auto pixel) {
            for (uint32_t x = 0; x < width; ++x)
            {
                const uint32_t rgba = pixel (x);
                std::memcpy (out + (size_t) x * 4, &rgba, 4);
            }
        };

        if (tabled)
        {
            if (depth == 8)
                each ([&] (uint32_t x) { return table[row[x]]; });
            else
                each ([&] (uint32_t x) { return table[sampleAt (row, x, depth)]; });
            return;
        }

        // 16 bits: the high byte of each sample; the tRNS colour compares at full precision.
        switch (colourType * 100 + depth)
        {
            case 208:
                each ([&] (uint32_t x) {
                    const uint8_t* p = row + (size_t) x * 3;
                    return pack (p[0], p[1], p[2], rgbKey && p[0] == keyR && p[1] == keyG && p[2] == keyB ? 0 : 255);
                });
                break;
            case 408:
                each ([&] (uint32_t x) {
                    const uint8_t* p = row + (size_t) x * 2;
                    return pack (p[0], p[0], p[0], p[1]);
                });
                break;
            case 16:
                each ([&] (uint32_t x) {
                    const uint8_t* p = row + (size_t) x * 2;
                    // Samples 0x1234 and 0x1235 both show as 0x12, but with a key of 0x1234 the
                    // first alone turns transparent.
                    return pack (p[0], p[0], p[0], greyKey && be16 (p) == keyR ? 0 : 255);
                });
                break;
            case 216:
                each ([&] (uint32_t x) {
                    const uint8_t* p = row + (size_t) x * 6;
                    return pack (p[0], p[2], p[4],
                                 rgbKey && be16 (p) == keyR && be16 (p + 2) == keyG && be16 (p + 4) == keyB ? 0 : 255);
                });
                break;
            case 416:
                each ([&] (uint32_t x) {
                    const uint8_t* p = row + (size_t) x * 4;
                    return pack (p[0], p[0], p[0], p[2]);
                });
                break;
            default: // 6 at 16 bits (8-bit RGBA rows need no converting)
                each ([&] (uint32_t x) {
                    const uint8_t* p = row + (size_t) x * 8;
                    return pack (p[0], p[2], p[4], p[6]);
                });
                break;
        }
    }

private:
    int colourType, depth;
    bool rgbKey = false, greyKey = false, tabled = false;
    unsigned keyR = 0, keyG = 0, keyB = 0;
    // Pixels as made by pack(), indexed by raw sample; below 8 bits only the first 2^depth entries
    // are set.
    uint32_t table[256] {};
};
} // namespace

bool decodePng (std::span<const uint8_t> bytes, DecodedPicture& picture, std::string& message)
{
    // Pixels are built in a local vector and moved in at the very end, so each failure return
    // leaves this empty picture.
    picture = {};
    message.clear();

    if (bytes.size() > maxPngFileBytes)
        return fail (message, "the PNG is over " + std::to_string (maxPngFileBytes / 1048576) + " MiB");
    // Signature (8 bytes) and a full header chunk (25 bytes) take 33 bytes. The check also ensures
    // that bytes.size() - at cannot wrap below zero when the walk starts at 8.
    if (bytes.size() <= 32 || std::memcmp (bytes.data(), signature, 8) != 0)
        return fail (message, "not a PNG file");

    bool haveHeader = false, haveEnd = false;
    uint32_t width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    std::span<const uint8_t> palette, transparency;
    std::span<const uint8_t> compressed; // the one IDAT chunk's data in place, or the joined copy
    std::vector<uint8_t> joined;
    size_t idatCount = 0;

    size_t at = 8;
    // Length, type and checksum take 12 bytes around the data of each chunk, even an empty one.
    while (bytes.size() - at >= 12)
    {
        const uint32_t length = be32 (bytes.data() + at);
        // Subtracting from what is left, rather than adding to the offset, keeps a length near
        // 2^32 from overflowing. It also keeps at within the file for the next round.
        if (length > bytes.size() - at - 12)
            return fail (message, "a PNG chunk runs past the end of the file");
        const uint8_t* type = bytes.data() + at + 4;
        const auto data = bytes.subspan (at + 8, length);
        at += 12 + (size_t) length;

        // Chunk types not named in this chain are stepped over.
        if (std::memcmp (type, "IHDR", 4) == 0)
        {
            if (length < 13)
                return fail (message, "a broken PNG header");
            width = be32 (data.data());
            height = be32 (data.data() + 4);
            // Compared as unsigned, so a side of 2^31 or more is refused and not seen as negative.
            // The limit also bounds the later size products: at 16-bit RGBA the inflated data is
            // at most 16385 x 2048 bytes.
            if (width == 0 || height == 0 || width > (uint32_t) maxPngSide || height > (uint32_t) maxPngSide)
                return fail (message,
                             "the PNG is " + std::to_string (width) + " x " + std::to_string (height) + " (at most "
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
            if (++idatCount == 1)
            {
                compressed = data;
            }
            else
            {
                if (idatCount == 2)
                {
                    // All image data together is smaller than the file, so this one reservation
                    // covers every later insert. At this point compressed still views the first
                    // chunk inside the file, so assigning from it is no self-copy.
                    joined.reserve (bytes.size());
                    joined.assign (compressed.begin(), compressed.end());
                }
                joined.insert (joined.end(), data.begin(), data.end());
                // The view has to be taken anew after each insert, as its length does not follow
                // the vector.
                compressed = joined;
            }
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

    // Rounds up to whole bytes, since each row starts on a byte boundary: 10 pixels at 1 bit take
    // (10 + 7) / 8 = 2 bytes.
    const size_t rowSize = ((size_t) channels * (size_t) depth * width + 7) / 8;
    // One more byte per row for the filter type in front of it.
    const size_t stride = rowSize + 1;
    const size_t expected = stride * height;

    const char* broken = "the PNG's compressed data is broken";
    // Checks the two-byte zlib header: method 8 (deflate), the pair read as a big-endian number
    // divisible by 31, and no preset dictionary. For example 0x78 0x9C is 30876 = 31 x 996.
    if (compressed.size() < 2 || (compressed[0] & 0x0F) != 8 || be16 (compressed.data()) % 31 != 0
        || (compressed[1] & 0x20) != 0)
        return fail (message, broken);

    // Distance in bytes to the left neighbour that the filters use. Below 8 bits per pixel the
    // division gives 0, and the filters then work on the previous whole byte, hence the minimum of
    // 1.
    const size_t bpp = std::max<size_t> (1, (size_t) channels * (size_t) depth / 8);
    const size_t pictureBytes = (size_t) width * height * 4;
    // Here rowSize equals width x 4, so finished picture rows can serve directly as the row above.
    const bool rgba8 = colourType == 6 && depth == 8;

    // The inflated rows pass through a window that holds the bytes matches may copy from and room for new rows
    // behind them; each row is unfiltered as soon as it is whole, so the filtered data never exists whole.
    // 8-bit RGBA rows are unfiltered straight into the picture, the other forms into a row of their own (with the
    // row above it) that is then made into pixels.
    std::vector<uint8_t> pixels (pictureBytes);
    constexpr size_t windowChunk = 65536;
    // A small picture fits the window whole and never needs the move at the end of the loop.
    const size_t windowBytes = std::min (expected, Inflater::historyBytes + windowChunk);
    // One uninitialised block holds the window, its slack and the two row buffers, in that order.
    // The row above the first is the part that has to be cleared before use.
    const auto scratch = std::make_unique_for_overwrite<uint8_t[]> (windowBytes + Inflater::outputSlack + 2 * rowSize);
    uint8_t* const window = scratch.get();
    uint8_t* current = window + windowBytes + Inflater::outputSlack;
    uint8_t* above = current + rowSize;
    std::memset (above, 0, rowSize); // the row above the first

    const RowConverter converter (colourType, depth, palette, transparency);
    uint32_t y = 0;
    bool unknownFilter = false;
    // Unfilters and stores row y, where in[0] is the filter type. On an unknown filter it returns
    // false without advancing y.
    const auto takeRow = [&] (const uint8_t* in) {
        if (rgba8)
        {
            uint8_t* row = pixels.data() + (size_t) y * rowSize;
            // In this branch the buffers are never swapped, so above stays all zeros for row 0.
            if (! unfilterRow (in[0], in + 1, row, y == 0 ? above : row - rowSize, rowSize, bpp))
                return false;
        }
        else
        {
            if (! unfilterRow (in[0], in + 1, current, above, rowSize, bpp))
                return false;
            converter.convert (current, pixels.data() + (size_t) y * width * 4, width);
            // The row just unfiltered becomes the one above for the next call, and the older
            // buffer is reused. Filters work on these bytes, not on the converted pixels.
            std::swap (current, above);
        }
        ++y;
        return true;
    };

    Inflater inflater (compressed.subspan (2));
    size_t base = 0; // the stream offset of window[0]
    size_t filled = 0, next = 0; // bytes in the window; where the next row starts
    for (;;)
    {
        // The window is never offered more than the stream should still yield. The last argument
        // is true once the window reaches the expected end.
        const size_t room = std::min (windowBytes, expected - base);
        const auto status = inflater.inflateSome (window, filled, room, base + room == expected);
        if (status == Inflater::Status::failed)
            return fail (message, broken);
        // After an unknown filter the rest of the stream is still inflated: broken data is reported first.
        for (; filled - next >= stride; next += stride)
            if (! unknownFilter && ! takeRow (window + next))
                unknownFilter = true;
        if (status == Inflater::Status::done)
            break;
        // Full: a row is shorter than the history, so the last historyBytes hold every byte not yet taken.
        const size_t from = filled - Inflater::historyBytes;
        // The kept part may overlap its new place, hence memmove. Less than one stride is waiting,
        // so next lies beyond from and the subtraction below cannot wrap.
        std::memmove (window, window + from, Inflater::historyBytes);
        base += from;
        filled -= from;
        next -= from;
    }
    // A stream may end cleanly and still hold too few bytes for all rows.
    if (base + filled != expected)
        return fail (message, broken);
    if (unknownFilter)
        return fail (message, "an unknown PNG row filter");

    picture.width = (int) width;
    picture.height = (int) height;
    picture.pixels = std::move (pixels);
    return true;
}

} // namespace vek::visual::v1
