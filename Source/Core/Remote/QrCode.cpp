/*
 * Turns bytes into a QR code of level M, in the smallest of versions 1 to 10 that holds them. The
 * bytes become padded data codewords, gain Reed-Solomon codewords block by block, and are laid in
 * a zigzag around the function patterns. Those patterns must be drawn first, because the placing
 * and the masking both go by the function map they leave. All eight masks are then tried on copies
 * of that matrix, and the one with the lowest penalty wins.
 */
#include "QrCode.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace tavelin::core::remote
{
namespace
{
// Level M block structure of versions 1 to 10: error-correction codewords per block and number of blocks.
constexpr std::array<int, 11> ecPerBlock { 0, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26 };
// Entry 0 is a filler in both tables, so that the version is the index.
constexpr std::array<int, 11> blockCount { 0, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5 };

// Version 1 gives 144 + 64 = 208 modules, or 26 codewords. Version 2 gives 384 - 25 = 359, or 44
// codewords with 7 modules left over. From version 7 on, the two version blocks take 36 more.
int rawModules (int version)
{
    // all modules less the function patterns, as the standard counts them
    int result = (16 * version + 128) * version + 64;
    if (version >= 2)
    {
        const int n = version / 7 + 2;
        result -= (25 * n - 10) * n - 55;
        if (version >= 7)
            result -= 36;
    }
    return result;
}

int totalCodewords (int version)
{
    return rawModules (version) / 8;
}

// Version 1 has 26 - 10 * 1 = 16, version 8 has 242 - 22 * 4 = 154.
int dataCodewords (int version)
{
    return totalCodewords (version) - ecPerBlock[(size_t) version] * blockCount[(size_t) version];
}

// Both maps hold one byte per module, row by row. set() also marks the module as function, so data
// bits must be written to dark directly, or masking would pass them over.
struct Matrix
{
    int version = 0;
    int size = 0;
    std::vector<uint8_t> dark;
    std::vector<uint8_t> function;

    void set (int x, int y, bool isDark)
    {
        dark[(size_t) (y * size + x)] = isDark ? 1 : 0;
        function[(size_t) (y * size + x)] = 1;
    }
};

void drawFinder (Matrix& m, int cx, int cy)
{
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx)
        {
            const int x = cx + dx, y = cy + dy;
            if (x < 0 || y < 0 || x >= m.size || y >= m.size)
                continue;
            // The distance to the centre picks the ring: 0 and 1 are the dark core, 2 is light, 3
            // is dark, and 4 is the light separator, part of which falls outside the matrix and is
            // skipped.
            const int d = std::max (std::abs (dx), std::abs (dy));
            m.set (x, y, d != 2 && d != 4);
        }
}

void drawAlignment (Matrix& m, int cx, int cy)
{
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            m.set (cx + dx, cy + dy, std::max (std::abs (dx), std::abs (dy)) != 1);
}

std::vector<int> alignmentCentres (int version)
{
    if (version < 2)
        return {};
    const int n = version / 7 + 2;
    const int size = 4 * version + 17;
    // The first centre is fixed at 6 and the others are counted back from size - 7 in even steps.
    // Version 7 has n = 3, size 45 and step 2 * (35 / 4) = 16, which gives 6, 22 and 38.
    const int step = 2 * ((4 * version + 2 * n + 1) / (2 * n - 2));
    std::vector<int> result ((size_t) n);
    result[0] = 6;
    for (int i = n - 1, pos = size - 7; i >= 1; --i, pos -= step)
        result[(size_t) i] = pos;
    return result;
}

void drawFormatBits (Matrix& m, int mask)
{
    const int data = (0 << 3) | mask; // level M indicator 00
    int rem = data;
    // Ten steps of polynomial division leave a 10-bit remainder, the check bits. Mask 1 leaves
    // 0x137, so the bits are 0x537 ^ 0x5412 = 0x5125. Mask 0 would give all zeros without the
    // final XOR.
    for (int i = 0; i < 10; ++i)
        rem = (rem << 1) ^ ((rem >> 9) * 0x537);
    const int bits = ((data << 10) | rem) ^ 0x5412;
    auto bit = [bits] (int i) { return ((bits >> i) & 1) != 0; };

    // first copy, around the top-left finder
    for (int i = 0; i <= 5; ++i)
        m.set (8, i, bit (i));
    // Bits 6 to 8 are set one by one because the run has to step over row 6 and column 6, which
    // belong to the timing patterns.
    m.set (8, 7, bit (6));
    m.set (8, 8, bit (7));
    m.set (7, 8, bit (8));
    for (int i = 9; i < 15; ++i)
        m.set (14 - i, 8, bit (i));

    // second copy, split between the other two finders
    for (int i = 0; i < 8; ++i)
        m.set (m.size - 1 - i, 8, bit (i));
    for (int i = 8; i < 15; ++i)
        m.set (8, m.size - 15 + i, bit (i));
    // This module is dark in every code and carries no data.
    m.set (8, m.size - 8, true);
}

void drawVersionBits (Matrix& m)
{
    if (m.version < 7)
        return;
    int rem = m.version;
    for (int i = 0; i < 12; ++i)
        rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
    const long bits = ((long) m.version << 12) | rem;
    for (int i = 0; i < 18; ++i)
    {
        const bool b = ((bits >> i) & 1) != 0;
        // The 18 bits fill a block of 3 by 6 beside the top-right finder and, mirrored, one beside
        // the bottom-left: bit 4 goes to (size - 10, 1) and (1, size - 10).
        const int a = m.size - 11 + i % 3, c = i / 3;
        m.set (a, c, b);
        m.set (c, a, b);
    }
}

void drawFunctionPatterns (Matrix& m)
{
    for (int i = 0; i < m.size; ++i)
    {
        // The timing lines run the full length here; the finders drawn next overwrite their ends,
        // so the order counts.
        m.set (6, i, i % 2 == 0);
        m.set (i, 6, i % 2 == 0);
    }
    drawFinder (m, 3, 3);
    drawFinder (m, m.size - 4, 3);
    drawFinder (m, 3, m.size - 4);

    const auto centres = alignmentCentres (m.version);
    const auto n = centres.size();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
        {
            const bool finder = (i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0);
            if (! finder)
                drawAlignment (m, centres[i], centres[j]);
        }

    // Mask 0 is a placeholder that reserves these modules before the data is placed; makeQrCode()
    // writes the real bits for each mask.
    drawFormatBits (m, 0);
    drawVersionBits (m);
}

std::vector<uint8_t> encodeBytes (const std::vector<uint8_t>& bytes, int version)
{
    // The bytes must fit the version, as makeQrCode() makes sure: the subtraction for the
    // terminator is unsigned and would wrap for a longer input.
    const size_t capacityBits = (size_t) dataCodewords (version) * 8;
    std::vector<bool> bits;
    auto append = [&bits] (uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i)
            bits.push_back (((value >> i) & 1) != 0);
    };
    append (0x4, 4);
    append ((uint32_t) bytes.size(), version <= 9 ? 8 : 16);
    for (auto b : bytes)
        append (b, 8);
    append (0, (int) std::min<size_t> (4, capacityBits - bits.size()));
    append (0, (int) ((8 - bits.size() % 8) % 8));

    std::vector<uint8_t> result (bits.size() / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            result[i / 8] |= (uint8_t) (0x80 >> (i % 8));
    // Three bytes in version 1 take 4 + 8 + 24 + 4 = 40 bits, or 5 codewords; the other 11 are
    // 0xEC and 0x11 in turn.
    for (uint8_t pad = 0xEC; result.size() < capacityBits / 8; pad ^= 0xEC ^ 0x11)
        result.push_back (pad);
    return result;
}

uint8_t gfMultiply (uint8_t x, uint8_t y)
{
    int z = 0;
    for (int i = 7; i >= 0; --i)
    {
        // Doubles z and, when bit 7 falls out, reduces it by the field polynomial, so z stays
        // below 256: 0x80 times 2 gives 0x100 ^ 0x11D = 0x1D.
        z = (z << 1) ^ ((z >> 7) * 0x11D);
        z ^= ((y >> i) & 1) * x;
    }
    return (uint8_t) z;
}

std::vector<uint8_t> reedSolomonDivisor (int degree)
{
    std::vector<uint8_t> result ((size_t) degree, 0);
    result.back() = 1;
    uint8_t root = 1;
    for (int i = 0; i < degree; ++i)
    {
        // Multiplies the polynomial by (x + root), with root running through the powers of 2.
        // Coefficients run from high to low and the leading 1 is left out: degree 2 goes from {0,
        // 1} over {1, 1} to {3, 2}, which is x² + 3x + 2.
        for (size_t j = 0; j < result.size(); ++j)
        {
            result[j] = gfMultiply (result[j], root);
            if (j + 1 < result.size())
                result[j] ^= result[j + 1];
        }
        root = gfMultiply (root, 0x02);
    }
    return result;
}

std::vector<uint8_t> reedSolomonRemainder (const std::vector<uint8_t>& data, const std::vector<uint8_t>& divisor)
{
    std::vector<uint8_t> result (divisor.size(), 0);
    for (auto b : data)
    {
        // One step of long division: the leading coefficient moves out, and the divisor times the
        // factor is taken off the rest. In this field subtracting is XOR.
        const uint8_t factor = b ^ result[0];
        result.erase (result.begin());
        result.push_back (0);
        for (size_t i = 0; i < result.size(); ++i)
            result[i] ^= gfMultiply (divisor[i], factor);
    }
    return result;
}

std::vector<uint8_t> addErrorCorrection (const std::vector<uint8_t>& data, int version)
{
    if ((int) data.size() != dataCodewords (version))
        return {};
    const int t = totalCodewords (version);
    const int b = blockCount[(size_t) version];
    const int e = ecPerBlock[(size_t) version];
    // Version 8 has 242 codewords in 4 blocks: 242 % 4 = 2, so two blocks hold 60 - 22 = 38 data
    // bytes and the last two hold 39.
    const int shortBlocks = b - t % b;
    const int shortData = t / b - e;
    const auto divisor = reedSolomonDivisor (e);

    std::vector<std::vector<uint8_t>> dataBlocks, ecBlocks;
    size_t pos = 0;
    for (int i = 0; i < b; ++i)
    {
        const size_t length = (size_t) (shortData + (i < shortBlocks ? 0 : 1));
        dataBlocks.emplace_back (data.begin() + (long) pos, data.begin() + (long) (pos + length));
        pos += length;
        ecBlocks.push_back (reedSolomonRemainder (dataBlocks.back(), divisor));
    }

    std::vector<uint8_t> result;
    // Blocks are interleaved byte by byte, so that damage in one spot is spread over several
    // blocks. The loop runs one index past the short blocks to pick up the extra byte of the long
    // ones.
    for (size_t i = 0; i <= (size_t) shortData; ++i)
        for (const auto& block : dataBlocks)
            if (i < block.size())
                result.push_back (block[i]);
    for (size_t i = 0; i < (size_t) e; ++i)
        for (const auto& block : ecBlocks)
            result.push_back (block[i]);
    return result;
}

void placeCodewords (Matrix& m, const std::vector<uint8_t>& codewords)
{
    size_t bit = 0;
    const size_t totalBits = codewords.size() * 8;
    for (int right = m.size - 1; right >= 1; right -= 2)
    {
        // Column 6 is the vertical timing line, so the pairs to its left are shifted by one.
        if (right == 6)
            right = 5;
        for (int vert = 0; vert < m.size; ++vert)
            for (int k = 0; k < 2; ++k)
            {
                const int x = right - k;
                // The first pair goes up, since size is 4 * version + 17 and right + 1 equals it;
                // each step of 2 flips the direction, and the shift at column 6 keeps the
                // alternation.
                const bool upward = ((right + 1) & 2) == 0;
                const int y = upward ? m.size - 1 - vert : vert;
                const size_t index = (size_t) (y * m.size + x);
                // Modules left when the bits run out, 7 of them in version 2, stay light but are
                // still masked later.
                if (m.function[index] || bit >= totalBits)
                    continue;
                m.dark[index] = (uint8_t) ((codewords[bit >> 3] >> (7 - (bit & 7))) & 1);
                ++bit;
            }
    }
}

bool maskCondition (int mask, int i, int j)
{
    switch (mask)
    {
        case 0: return (i + j) % 2 == 0;
        case 1: return i % 2 == 0;
        case 2: return j % 3 == 0;
        case 3: return (i + j) % 3 == 0;
        case 4: return (i / 2 + j / 3) % 2 == 0;
        case 5: return (i * j) % 2 + (i * j) % 3 == 0;
        case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
        default: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    }
}

void applyMask (Matrix& m, int mask)
{
    for (int i = 0; i < m.size; ++i)
        for (int j = 0; j < m.size; ++j)
        {
            const auto index = (size_t) (i * m.size + j);
            if (! m.function[index] && maskCondition (mask, i, j))
                m.dark[index] ^= 1;
        }
}

int linePenalty (const std::vector<uint8_t>& line)
{
    const int n = (int) line.size();
    int score = 0;
    for (int start = 0; start < n;)
    {
        int end = start;
        while (end < n && line[(size_t) end] == line[(size_t) start])
            ++end;
        // A run of 5 scores 3, and each further module adds 1, so 7 in a row score 5.
        if (end - start >= 5)
            score += end - start - 2;
        start = end;
    }
    static constexpr uint8_t pattern[] = { 1, 0, 1, 1, 1, 0, 1 };
    // Beyond the edge counts as light, so a finder-like pattern at the very start or end of a line
    // scores as well. One with four light modules on both sides scores 80.
    auto lightAt = [&] (int k) { return k < 0 || k >= n || line[(size_t) k] == 0; };
    for (int s = 0; s + 7 <= n; ++s)
    {
        if (! std::equal (std::begin (pattern), std::end (pattern), line.begin() + s))
            continue;
        if (lightAt (s - 1) && lightAt (s - 2) && lightAt (s - 3) && lightAt (s - 4))
            score += 40;
        if (lightAt (s + 7) && lightAt (s + 8) && lightAt (s + 9) && lightAt (s + 10))
            score += 40;
    }
    return score;
}

} // namespace

int byteCapacity (int version)
{
    if (version < 1 || version > 10)
        return 0;
    // Mode and length take 12 bits up to version 9 and 20 in version 10: version 1 holds (128 -
    // 12) / 8 = 14 bytes, version 10 holds 213.
    return (dataCodewords (version) * 8 - 4 - (version <= 9 ? 8 : 16)) / 8;
}

int penaltyScore (const QrCode& code)
{
    const int n = code.size;
    int score = 0;
    std::vector<uint8_t> line ((size_t) n);
    for (int y = 0; y < n; ++y)
    {
        for (int x = 0; x < n; ++x)
            line[(size_t) x] = code.modules[(size_t) (y * n + x)];
        score += linePenalty (line);
    }
    for (int x = 0; x < n; ++x)
    {
        for (int y = 0; y < n; ++y)
            line[(size_t) y] = code.modules[(size_t) (y * n + x)];
        score += linePenalty (line);
    }
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x)
        {
            // Squares may overlap: a 3 by 3 area of one colour holds four of them and scores 12.
            const auto c = code.isDark (x, y);
            if (c == code.isDark (x + 1, y) && c == code.isDark (x, y + 1) && c == code.isDark (x + 1, y + 1))
                score += 3;
        }
    long dark = 0;
    for (auto v : code.modules)
        dark += v;
    const long total = (long) n * n;
    // Ten points for each full 5 percent away from an even split: 250 dark of 441 is 59 * 10 / 441
    // = 1 step, so 10. The code must not be empty, because total is the divisor, and modules may
    // hold only 0 and 1.
    score += (int) (10 * (std::labs (2 * dark - total) * 10 / total));
    return score;
}

QrCode makeQrCode (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    return makeQrCode (std::vector<uint8_t> (utf8, utf8 + text.getNumBytesAsUTF8()));
}

QrCode makeQrCode (const std::vector<uint8_t>& bytes)
{
    int version = 1;
    // 20 bytes pass over version 1 with its 14 and take version 2 with 26. More than 213 bytes
    // leave the loop at 11 and give an empty code, whose version is 0.
    while (version <= 10 && byteCapacity (version) < (int) bytes.size())
        ++version;
    if (version > 10)
        return {};

    Matrix base;
    base.version = version;
    base.size = 4 * version + 17;
    base.dark.assign ((size_t) (base.size * base.size), 0);
    base.function.assign (base.dark.size(), 0);
    drawFunctionPatterns (base);
    placeCodewords (base, addErrorCorrection (encodeBytes (bytes, version), version));

    QrCode best;
    int bestScore = 0;
    for (int mask = 0; mask < 8; ++mask)
    {
        Matrix copy = base;
        applyMask (copy, mask);
        // The format bits name the mask and count in the penalty, so they are written before the
        // scoring. Each round starts from the unmasked base, as a second mask on top of the first
        // would spoil the data.
        drawFormatBits (copy, mask);
        QrCode candidate { version, mask, copy.size, std::move (copy.dark) };
        const int score = penaltyScore (candidate);
        // Version 0 means that no candidate is held yet. On equal scores the lower mask number
        // stays.
        if (best.version == 0 || score < bestScore)
        {
            best = std::move (candidate);
            bestScore = score;
        }
    }
    return best;
}

} // namespace tavelin::core::remote
