#include "Inflater.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vek::visual::v1
{

namespace
{
constexpr int maxCodeBits = 15;
constexpr int maxLiteralCodes = 286;
constexpr int maxDistanceCodes = 30;

constexpr uint16_t lengthBase[29] = { 3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258 };
constexpr uint8_t lengthExtra[29] = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
constexpr uint16_t distanceBase[30] = { 1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                        33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577 };
constexpr uint8_t distanceExtra[30] = { 0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13 };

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

// A table entry: bits 0-3 the code's length, bits 4-7 the count of extra bits, bits 8-9 the kind, bits 16-31
// the literal byte or the base of a length or distance. A first-level entry with the subtable flag holds instead
// the second-level table's start (bits 16-31) and its index bits (bits 4-7). A bit pattern no code has is an
// entry of the invalid kind and length 0.
constexpr uint32_t literalKind = 0, copyKind = 1, endKind = 2, invalidKind = 3;
constexpr uint32_t unusedEntry = invalidKind << 8;

inline uint32_t kindOf (uint32_t entry)
{
    return (entry >> 8) & 3;
}

// The entry of the code at the bottom of `bits`, through the second level where the code is longer.
inline uint32_t lookup (const Inflater::Table& table, uint64_t bits)
{
    constexpr uint64_t rootMask = (1u << Inflater::Table::fastBits) - 1;
    const uint32_t entry = table.fast[bits & rootMask];
    if ((entry & Inflater::Table::subtableFlag) == 0)
        return entry;
    return table.fast[(entry >> 16) + ((bits >> Inflater::Table::fastBits) & ((1u << ((entry >> 4) & 15)) - 1))];
}

uint32_t entryFor (int symbol, bool distances)
{
    const auto entry = [] (uint32_t kind, uint32_t value, uint32_t extra) {
        return value << 16 | kind << 8 | extra << 4;
    };
    if (distances)
        return symbol < 30 ? entry (copyKind, distanceBase[symbol], distanceExtra[symbol]) : entry (invalidKind, 0, 0);
    if (symbol < 256)
        return entry (literalKind, (uint32_t) symbol, 0);
    if (symbol == 256)
        return entry (endKind, 0, 0);
    if (symbol < 286)
        return entry (copyKind, lengthBase[symbol - 257], lengthExtra[symbol - 257]);
    return entry (invalidKind, 0, 0);
}

// Fills the lookup table. Codes arrive most significant bit first, so each code is entered bit-reversed, at
// every index whose low bits it is. A code longer than the first level goes into a second-level table shared by
// the codes with the same first bits; the first-level entry points there.
void buildFast (Inflater::Table& table, const uint8_t* lengths, int count, bool distances)
{
    constexpr int rootBits = Inflater::Table::fastBits;
    constexpr uint32_t rootSize = 1u << rootBits;
    for (uint32_t i = 0; i < rootSize; ++i)
        table.fast[i] = unusedEntry;

    uint32_t next[maxCodeBits + 2] {};
    uint32_t code = 0;
    for (int len = 1; len <= maxCodeBits; ++len)
    {
        code = (code + table.code.counts[len - 1]) << 1;
        next[len] = code;
    }

    uint16_t reversedCodes[288] {};
    uint8_t longest[rootSize] {}; // per first-level index: the longest code that continues from it
    for (int symbol = 0; symbol < count; ++symbol)
    {
        const int len = lengths[symbol];
        if (len == 0)
            continue;
        const uint32_t c = next[len]++;
        uint32_t reversed = 0;
        for (int i = 0; i < len; ++i)
            reversed |= ((c >> i) & 1u) << (len - 1 - i);
        reversedCodes[symbol] = (uint16_t) reversed;
        if (len <= rootBits)
        {
            const uint32_t entry = entryFor (symbol, distances) | (uint32_t) len;
            for (uint32_t i = reversed; i < rootSize; i += 1u << len)
                table.fast[i] = entry;
        }
        else
        {
            auto& l = longest[reversed & (rootSize - 1)];
            l = (uint8_t) std::max<int> (l, len);
        }
    }

    uint32_t used = rootSize;
    for (uint32_t root = 0; root < rootSize; ++root)
    {
        if (longest[root] == 0)
            continue;
        const uint32_t subBits = longest[root] - (uint32_t) rootBits;
        for (uint32_t i = 0; i < (1u << subBits); ++i)
            table.fast[used + i] = unusedEntry;
        table.fast[root] = used << 16 | Inflater::Table::subtableFlag | subBits << 4;
        used += 1u << subBits;
    }
    for (int symbol = 0; symbol < count; ++symbol)
    {
        const int len = lengths[symbol];
        if (len <= rootBits)
            continue;
        const uint32_t pointer = table.fast[reversedCodes[symbol] & (rootSize - 1)];
        const uint32_t base = pointer >> 16;
        const uint32_t entry = entryFor (symbol, distances) | (uint32_t) len;
        for (uint32_t i = reversedCodes[symbol] >> rootBits; i < (1u << ((pointer >> 4) & 15));
             i += 1u << (len - rootBits))
            table.fast[base + i] = entry;
    }
}

Built buildTable (Inflater::Table& table, const uint8_t* lengths, int count, bool distances)
{
    const auto built = buildCode (table.code, lengths, count);
    table.code.counts[0] = 0; // the canonical codes start at length 1
    if (built.fill != Fill::oversubscribed)
        buildFast (table, lengths, count, distances);
    return built;
}

struct FixedCodes
{
    Inflater::Table lengths;
    Inflater::Table distances;

    FixedCodes()
    {
        uint8_t l[288];
        for (int i = 0; i < 144; ++i)
            l[i] = 8;
        for (int i = 144; i < 256; ++i)
            l[i] = 9;
        for (int i = 256; i < 280; ++i)
            l[i] = 7;
        for (int i = 280; i < 288; ++i)
            l[i] = 8;
        buildTable (lengths, l, 288, false);
        uint8_t d[30];
        for (auto& v : d)
            v = 5;
        buildTable (distances, d, 30, true);
    }
};

const FixedCodes& fixedCodes()
{
    static const FixedCodes codes; // one-time, thread-safe initialisation
    return codes;
}

// Repeats the `distance` bytes before `to` over `length` bytes. May write up to 16 bytes past the copy.
inline void copyMatch (uint8_t* to, size_t distance, size_t length)
{
    const uint8_t* from = to - distance;
    if (distance >= 16)
    {
        for (size_t n = 0; n < length; n += 16)
            std::memcpy (to + n, from + n, 16);
    }
    else if (distance >= 8)
    {
        for (size_t n = 0; n < length; n += 8)
            std::memcpy (to + n, from + n, 8);
    }
    else if (distance == 1)
    {
        const uint64_t run = *from * uint64_t { 0x0101010101010101 };
        for (size_t n = 0; n < length; n += 8)
            std::memcpy (to + n, &run, 8);
    }
    else
    {
        // Byte by byte until a whole number of patterns covers 8 bytes; from there 8 bytes at a time, each from
        // that many patterns back, which is already written.
        const size_t period = (8 + distance - 1) / distance * distance;
        const size_t first = std::min (length, period);
        for (size_t n = 0; n < first; ++n)
            to[n] = from[n];
        for (size_t n = first; n < length; n += 8)
            std::memcpy (to + n, to + n - period, 8);
    }
}
} // namespace

Inflater::Inflater (std::span<const uint8_t> in) : input (in) {}

size_t Inflater::position() const
{
    const size_t unused = (size_t) bitCount / 8;
    return std::min (input.size(), pos >= unused ? pos - unused : 0);
}

bool Inflater::exhausted() const
{
    // Zeros loaded past the end sit at the top of the buffer; once fewer bits are left than zeros were
    // loaded, a read has used one.
    return pos > input.size() && (uint64_t) bitCount < (uint64_t) (pos - input.size()) * 8;
}

void Inflater::refill()
{
    if (pos <= input.size() && input.size() - pos >= 8)
    {
        uint64_t word;
        std::memcpy (&word, input.data() + pos, 8);
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64 (word);
        bitBuffer |= word << bitCount;
        pos += (size_t) (63 - bitCount) >> 3;
        bitCount |= 56;
        return;
    }
    while (bitCount <= 56)
    {
        const uint64_t next = pos < input.size() ? input[pos] : 0; // past the end: zeros, noticed by exhausted()
        ++pos;
        bitBuffer |= next << bitCount;
        bitCount += 8;
    }
}

uint32_t Inflater::readBits (int count)
{
    if (bitCount < count)
        refill();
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

bool Inflater::startStored()
{
    // A stored block starts on a byte boundary: drop the partial byte, then read from the first unused byte.
    readBits (bitCount & 7);
    const size_t at = position();
    const bool ranOut = exhausted();
    bitBuffer = 0;
    bitCount = 0;
    pos = at;
    if (ranOut || input.size() - pos < 4)
    {
        pos = input.size() + 1;
        return false;
    }
    const unsigned len = input[pos] | (unsigned) input[pos + 1] << 8;
    const unsigned nlen = input[pos + 2] | (unsigned) input[pos + 3] << 8;
    pos += 4;
    if ((len ^ 0xFFFFu) != nlen)
        return false;
    if (input.size() - pos < len)
    {
        pos = input.size() + 1;
        return false;
    }
    storedLeft = len; // the bit buffer stays empty while the bytes are copied
    return true;
}

bool Inflater::dynamicTables (Table& lengthTable, Table& distanceTable)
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
        if (symbol < 0 || exhausted())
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
    const auto lit = buildTable (lengthTable, lengths, literalCount, false);
    if (lit.fill == Fill::oversubscribed || (lit.fill == Fill::incomplete && lit.codes != 1))
        return false;
    const auto dist = buildTable (distanceTable, lengths + literalCount, distanceCount, true);
    if (dist.fill == Fill::oversubscribed || (dist.fill == Fill::incomplete && dist.codes > 1))
        return false;
    return true;
}

Inflater::Status Inflater::codedBlock (uint8_t* out, size_t& produced, size_t room, bool last)
{
    const Table& lengths = *lengthTable;
    const Table& distances = *distanceTable;

    // The fast loop, while the input holds two whole refills and the window room for two literals and the
    // longest match: only codes and distances need checking. The bit state lives in locals here, since a byte
    // store through `out` could otherwise alias it.
    {
        const uint8_t* const data = input.data();
        const size_t end = input.size();
        uint64_t bits = bitBuffer;
        int available = bitCount;
        size_t at = pos;
        size_t done = produced;
        Status result = Status::full;

        // Tops the buffer up to 56 bits or more with one 8-byte load; the bytes beyond the count are loaded again
        // at the same place by the next refill.
        const auto refillFast = [&] {
            uint64_t word;
            std::memcpy (&word, data + at, 8);
            if constexpr (std::endian::native == std::endian::big)
                word = __builtin_bswap64 (word);
            bits |= word << available;
            at += (size_t) (63 - available) >> 3;
            available |= 56;
        };
        const auto consume = [&] (uint32_t count) {
            bits >>= count;
            available -= (int) count;
        };

        while (at <= end && end - at >= 16 && room - done >= maxMatch + 2)
        {
            refillFast();
            // Up to three literals from one refill (3 x 15 bits), the last code at hand when it is not one.
            uint32_t entry = lookup (lengths, bits);
            if (kindOf (entry) == literalKind)
            {
                consume (entry & 15);
                out[done++] = (uint8_t) (entry >> 16);
                entry = lookup (lengths, bits);
                if (kindOf (entry) == literalKind)
                {
                    consume (entry & 15);
                    out[done++] = (uint8_t) (entry >> 16);
                    entry = lookup (lengths, bits);
                    if (kindOf (entry) == literalKind)
                    {
                        consume (entry & 15);
                        out[done++] = (uint8_t) (entry >> 16);
                        continue;
                    }
                }
            }
            if (kindOf (entry) != copyKind)
            {
                consume (entry & 15);
                result = kindOf (entry) == endKind ? Status::done : Status::failed;
                break;
            }
            consume (entry & 15);
            // The length's extra bits, the distance code and its extra bits take at most 5 + 15 + 13.
            if (available < 33)
                refillFast();
            const uint32_t lengthExtraBits = (entry >> 4) & 15;
            const size_t length = (entry >> 16) + (uint32_t) (bits & ((1u << lengthExtraBits) - 1));
            consume (lengthExtraBits);

            const uint32_t distanceEntry = lookup (distances, bits);
            if (kindOf (distanceEntry) != copyKind)
            {
                result = Status::failed;
                break;
            }
            consume (distanceEntry & 15);
            const uint32_t distanceExtraBits = (distanceEntry >> 4) & 15;
            const size_t distance = (distanceEntry >> 16) + (uint32_t) (bits & ((1u << distanceExtraBits) - 1));
            consume (distanceExtraBits);
            if (distance > done)
            {
                result = Status::failed;
                break;
            }
            copyMatch (out + done, distance, length);
            done += length;
        }

        bitBuffer = bits;
        bitCount = available;
        pos = at;
        produced = done;
        if (result == Status::done)
            return exhausted() ? Status::failed : Status::done;
        if (result == Status::failed)
            return result;
    }

    // Near the end of the input or of the room: one symbol at a time, each checked against the room.
    for (;;)
    {
        if (! last && room - produced < maxMatch)
            return Status::full;

        // One refill holds the longest length and distance with their extra bits (15 + 5 + 15 + 13).
        if (bitCount < 48)
        {
            refill();
            if (pos > input.size() + 8)
                return Status::failed; // the stream has already read zeros past its end
        }

        const uint32_t entry = lookup (lengths, bitBuffer);
        bitBuffer >>= entry & 15;
        bitCount -= (int) (entry & 15);

        const uint32_t kind = kindOf (entry);
        if (kind == literalKind)
        {
            if (produced >= room)
                return Status::failed;
            out[produced++] = (uint8_t) (entry >> 16);
            continue;
        }
        if (kind == endKind)
            return exhausted() ? Status::failed : Status::done;
        if (kind == invalidKind)
            return Status::failed;

        const uint32_t lengthExtraBits = (entry >> 4) & 15;
        const size_t length = (entry >> 16) + (uint32_t) (bitBuffer & ((1u << lengthExtraBits) - 1));
        bitBuffer >>= lengthExtraBits;
        bitCount -= (int) lengthExtraBits;

        const uint32_t distanceEntry = lookup (distances, bitBuffer);
        if (kindOf (distanceEntry) != copyKind)
            return Status::failed;
        bitBuffer >>= distanceEntry & 15;
        bitCount -= (int) (distanceEntry & 15);
        const uint32_t distanceExtraBits = (distanceEntry >> 4) & 15;
        const size_t distance = (distanceEntry >> 16) + (uint32_t) (bitBuffer & ((1u << distanceExtraBits) - 1));
        bitBuffer >>= distanceExtraBits;
        bitCount -= (int) distanceExtraBits;

        if (distance > produced || exhausted())
            return Status::failed;
        if (room - produced < length)
            return Status::failed;
        copyMatch (out + produced, distance, length);
        produced += length;
    }
}

Inflater::Status Inflater::inflateSome (uint8_t* window, size_t& filled, size_t room, bool last)
{
    for (;;)
    {
        switch (block)
        {
            case Block::finished: return Status::done;
            case Block::broken: return Status::failed;
            case Block::header:
            {
                finalBlock = readBits (1) != 0;
                const uint32_t type = readBits (2);
                bool ok = false;
                if (type == 0)
                {
                    ok = startStored();
                    block = Block::stored;
                }
                else if (type == 1)
                {
                    lengthTable = &fixedCodes().lengths;
                    distanceTable = &fixedCodes().distances;
                    ok = true;
                    block = Block::coded;
                }
                else if (type == 2)
                {
                    ok = dynamicTables (dynamicLengths, dynamicDistances);
                    lengthTable = &dynamicLengths;
                    distanceTable = &dynamicDistances;
                    block = Block::coded;
                }
                if (! ok || exhausted())
                {
                    block = Block::broken;
                    return Status::failed;
                }
                break;
            }
            case Block::stored:
            {
                const size_t count = std::min (storedLeft, room - filled);
                std::memcpy (window + filled, input.data() + pos, count);
                filled += count;
                pos += count;
                storedLeft -= count;
                if (storedLeft > 0)
                {
                    if (! last)
                        return Status::full;
                    block = Block::broken;
                    return Status::failed;
                }
                block = finalBlock ? Block::finished : Block::header;
                break;
            }
            case Block::coded:
            {
                const Status status = codedBlock (window, filled, room, last);
                if (status == Status::full)
                    return status;
                if (status == Status::failed || exhausted())
                {
                    block = Block::broken;
                    return Status::failed;
                }
                block = finalBlock ? Block::finished : Block::header;
                break;
            }
        }
    }
}

bool Inflater::inflate (std::vector<uint8_t>& output, size_t limit)
{
    size_t produced = output.size();
    // Output already past the limit leaves no room: any byte more fails.
    size_t room = produced >= limit
        ? produced
        : produced + std::min (limit - produced, std::max<size_t> (65536, 4 * input.size()));
    for (;;)
    {
        output.resize (room + outputSlack);
        const Status status = inflateSome (output.data(), produced, room, room >= limit);
        if (status != Status::full)
        {
            output.resize (produced);
            return status == Status::done;
        }
        room = std::min (limit, std::max (2 * room, room + 65536));
    }
}

} // namespace vek::visual::v1
