#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vek::visual::v1
{

/** A DEFLATE (RFC 1951) decompressor over one byte view.

    It checks every code and distance and never lets its output pass the caller's limit, so a corrupt or hostile
    stream costs at most `limit` bytes and fails cleanly. The state lives in the object; the fixed Huffman tables
    are built once per process and shared, so decompressors may run on several threads at once. */
class Inflater
{
public:
    explicit Inflater (std::span<const uint8_t> input);

    /** Decompresses a raw DEFLATE stream from the current position, appending to `output`, which never grows
        beyond `limit` bytes. True when the final block ended without reading past the input. The vector may
        keep spare capacity beyond its size afterwards. */
    bool inflate (std::vector<uint8_t>& output, size_t limit);

    enum class Status
    {
        done,
        full,
        failed
    };

    /** Decompresses in pieces into a window the caller owns: appends to window[filled, room) and answers `done`
        after the final block, `failed` for a broken stream (then always), or `full` when fewer than maxMatch
        bytes are left before room and `last` is false. With `last` set, room ends the whole output and a stream
        that would pass it fails. Matches reach back into window[0, filled), so a caller that moves the window
        down keeps at least the last historyBytes of it. The window must be writable up to room + outputSlack. */
    Status inflateSome (uint8_t* window, size_t& filled, size_t room, bool last);

    /** Bytes the decompressor may write past the output it keeps (wide match copies). */
    static constexpr size_t outputSlack = 64;

    /** The longest distance and the longest match of DEFLATE. */
    static constexpr size_t historyBytes = 32768;
    static constexpr size_t maxMatch = 258;

    /** The next input byte whose bits have not been used. */
    size_t position() const;

    /** True once a read needed a byte beyond the input. */
    bool exhausted() const;

    /** A canonical Huffman code: the number of codes of each length 1 to 15 and the symbols in code order. */
    struct Code
    {
        uint16_t counts[16] {};
        uint16_t symbols[288] {};
    };

    /** A code as a two-level lookup table: the first fastBits bits of the input pick an entry that holds what
        the symbol means (see Inflater.cpp), or points to a second level for the longer codes. */
    struct Table
    {
        static constexpr int fastBits = 10;
        static constexpr uint32_t subtableFlag = 1u << 10;
        // Every code longer than fastBits (at most 288) adds at most 2^(15 - fastBits) entries.
        static constexpr size_t maxEntries = (1u << fastBits) + 288 * (1u << (15 - fastBits));

        Code code;
        uint32_t fast[maxEntries];
    };

private:
    enum class Block
    {
        header,
        stored,
        coded,
        finished,
        broken
    };

    void refill();
    uint32_t readBits (int count);
    int decodeSymbol (const Code& code);
    bool startStored();
    bool dynamicTables (Table& lengths, Table& distances);
    Status codedBlock (uint8_t* out, size_t& produced, size_t room, bool last);

    std::span<const uint8_t> input;
    size_t pos = 0; // bytes loaded into the bit buffer, counting the zeros loaded past the end
    uint64_t bitBuffer = 0;
    int bitCount = 0;

    // Where a piece stopped: the kind of block under way, with its bytes left (stored) or its codes (coded).
    Block block = Block::header;
    bool finalBlock = false;
    size_t storedLeft = 0;
    const Table* lengthTable = nullptr;
    const Table* distanceTable = nullptr;
    Table dynamicLengths, dynamicDistances;
};

} // namespace vek::visual::v1
