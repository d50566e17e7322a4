#include "Inflater.h"

namespace vek::visual::v1
{

namespace
{
constexpr int maxCodeBits = 15;
constexpr int maxLiteralCodes = 286;
constexpr int maxDistanceCodes = 30;

constexpr uint16_t lengthBase[29] = { 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                      35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258 };
constexpr uint8_t lengthExtra[29] = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
constexpr uint16_t distanceBase[30] = { 1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577 };
constexpr uint8_t distanceExtra[30] = { 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13 };

// Order in which a dynamic block sends the lengths of the code-length code.
constexpr uint8_t codeLengthOrder[19] = { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };

enum class Fill
{
    complete,
    incomplete,
    oversubscribed
};

struct Built
{
    Fill fill;
    int codes;
};

Built buildCode (Inflater::Code& code, const uint8_t* lengths, int count)
{
    for (auto& c : code.counts)
        c = 0;
    for (int i = 0; i < count; ++i)
        ++code.counts[lengths[i]];

    int codes = count - code.counts[0];
    int left = 1;
    for (int len = 1; len <= maxCodeBits; ++len)
    {
        left <<= 1;
        left -= code.counts[len];
        if (left < 0)
            return { Fill::oversubscribed, codes };
    }

    uint16_t offsets[maxCodeBits + 1] {};
    for (int len = 1; len < maxCodeBits; ++len)
        offsets[len + 1] = (uint16_t) (offsets[len] + code.counts[len]);
    for (int symbol = 0; symbol < count; ++symbol)
        if (lengths[symbol] != 0)
            code.symbols[offsets[lengths[symbol]]++] = (uint16_t) symbol;

    return { left > 0 ? Fill::incomplete : Fill::complete, codes };
}

struct FixedCodes
{
    Inflater::Code lengths;
    Inflater::Code distances;

    FixedCodes()
    {
        uint8_t l[288];
        for (int i = 0; i < 144; ++i) l[i] = 8;
        for (int i = 144; i < 256; ++i) l[i] = 9;
        for (int i = 256; i < 280; ++i) l[i] = 7;
        for (int i = 280; i < 288; ++i) l[i] = 8;
        buildCode (lengths, l, 288);
        uint8_t d[30];
        for (auto& v : d)
            v = 5;
        buildCode (distances, d, 30);
    }
};

const FixedCodes& fixedCodes()
{
    static const FixedCodes codes; // one-time, thread-safe initialisation
    return codes;
}
} // namespace

Inflater::Inflater (std::span<const uint8_t> in)
    : input (in)
{
}

uint32_t Inflater::readBits (int count)
{
    while (bitCount < count)
    {
        uint64_t next = 0;
        if (pos < input.size())
            next = input[pos++];
        else
            ranOut = true; // reads past the end yield zeros; the caller fails on ranOut
        bitBuffer |= next << bitCount;
        bitCount += 8;
    }
    const auto value = (uint32_t) (bitBuffer & ((uint64_t { 1 } << count) - 1));
    bitBuffer >>= count;
    bitCount -= count;
    return value;
}

int Inflater::decodeSymbol (const Code& code)
{
    // Canonical codes are sent most significant bit first, so they are matched one bit at a time.
    int value = 0, first = 0, index = 0;
    for (int len = 1; len <= maxCodeBits; ++len)
    {
        value |= (int) readBits (1);
        const int count = code.counts[len];
        if (value - first < count)
            return code.symbols[index + value - first];
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return -1;
}

bool Inflater::storedBlock (std::vector<uint8_t>& output, size_t limit)
{
    // A stored block starts on a byte boundary; the buffer never holds a whole unread byte here.
    bitBuffer = 0;
    bitCount = 0;
    if (input.size() - pos < 4)
    {
        ranOut = true;
        return false;
    }
    const unsigned len = input[pos] | (unsigned) input[pos + 1] << 8;
    const unsigned nlen = input[pos + 2] | (unsigned) input[pos + 3] << 8;
    pos += 4;
    if ((len ^ 0xFFFFu) != nlen)
        return false;
    if (input.size() - pos < len)
    {
        ranOut = true;
        return false;
    }
    if (output.size() > limit || limit - output.size() < len)
        return false;
    output.insert (output.end(), input.begin() + (std::ptrdiff_t) pos, input.begin() + (std::ptrdiff_t) (pos + len));
    pos += len;
    return true;
}

bool Inflater::dynamicTables (Code& lengthCode, Code& distanceCode)
{
    const int literalCount = (int) readBits (5) + 257;
    const int distanceCount = (int) readBits (5) + 1;
    const int codeLengthCount = (int) readBits (4) + 4;
    if (literalCount > maxLiteralCodes || distanceCount > maxDistanceCodes)
        return false;

    uint8_t lengths[maxLiteralCodes + maxDistanceCodes] {};
    for (int i = 0; i < codeLengthCount; ++i)
        lengths[codeLengthOrder[i]] = (uint8_t) readBits (3);

    Code codeLengthCode;
    if (buildCode (codeLengthCode, lengths, 19).fill != Fill::complete)
        return false;

    const int total = literalCount + distanceCount;
    for (int i = 0; i < total;)
    {
        const int symbol = decodeSymbol (codeLengthCode);
        if (symbol < 0 || ranOut)
            return false;
        if (symbol < 16)
        {
            lengths[i++] = (uint8_t) symbol;
            continue;
        }
        uint8_t repeated = 0;
        int times = 0;
        if (symbol == 16)
        {
            if (i == 0)
                return false;
            repeated = lengths[i - 1];
            times = 3 + (int) readBits (2);
        }
        else if (symbol == 17)
            times = 3 + (int) readBits (3);
        else
            times = 11 + (int) readBits (7);
        if (i + times > total)
            return false;
        while (times-- > 0)
            lengths[i++] = repeated;
    }

    if (lengths[256] == 0)
        return false;

    // An incomplete code is allowed only where it holds a single code (or, for distances, none at all: a block of
    // literals only); anything else would leave bit patterns that decode to nothing.
    const auto lit = buildCode (lengthCode, lengths, literalCount);
    if (lit.fill == Fill::oversubscribed || (lit.fill == Fill::incomplete && lit.codes != 1))
        return false;
    const auto dist = buildCode (distanceCode, lengths + literalCount, distanceCount);
    if (dist.fill == Fill::oversubscribed || (dist.fill == Fill::incomplete && dist.codes > 1))
        return false;
    return true;
}

bool Inflater::codedBlock (const Code& lengthCode, const Code& distanceCode, std::vector<uint8_t>& output, size_t limit)
{
    for (;;)
    {
        const int symbol = decodeSymbol (lengthCode);
        if (symbol < 0 || ranOut)
            return false;
        if (symbol < 256)
        {
            if (output.size() >= limit)
                return false;
            output.push_back ((uint8_t) symbol);
            continue;
        }
        if (symbol == 256)
            return true;
        const int lengthIndex = symbol - 257;
        if (lengthIndex >= 29)
            return false;
        const size_t length = lengthBase[lengthIndex] + readBits (lengthExtra[lengthIndex]);

        const int distanceSymbol = decodeSymbol (distanceCode);
        if (distanceSymbol < 0 || distanceSymbol >= 30)
            return false;
        const size_t distance = distanceBase[distanceSymbol] + readBits (distanceExtra[distanceSymbol]);
        if (ranOut || distance > output.size())
            return false;
        if (output.size() > limit || limit - output.size() < length)
            return false;

        // Byte by byte, so a copy that overlaps its own output repeats the recent bytes.
        size_t from = output.size() - distance;
        for (size_t n = 0; n < length; ++n)
            output.push_back (output[from++]);
    }
}

bool Inflater::inflate (std::vector<uint8_t>& output, size_t limit)
{
    for (;;)
    {
        const bool finalBlock = readBits (1) != 0;
        const uint32_t type = readBits (2);
        bool ok = false;
        if (type == 0)
            ok = storedBlock (output, limit);
        else if (type == 1)
            ok = codedBlock (fixedCodes().lengths, fixedCodes().distances, output, limit);
        else if (type == 2)
        {
            Code lengths, distances;
            ok = dynamicTables (lengths, distances) && ! ranOut && codedBlock (lengths, distances, output, limit);
        }
        if (! ok || ranOut)
            return false;
        if (finalBlock)
            return true;
    }
}

} // namespace vek::visual::v1
