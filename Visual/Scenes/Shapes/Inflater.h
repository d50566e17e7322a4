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
        beyond `limit` bytes. True when the final block ended without reading past the input. */
    bool inflate (std::vector<uint8_t>& output, size_t limit);

    /** The next input byte not yet loaded into the bit buffer. */
    size_t position() const { return pos; }

    /** True once a read needed a byte beyond the input. */
    bool exhausted() const { return ranOut; }

    /** A canonical Huffman code: the number of codes of each length 1 to 15 and the symbols in code order. */
    struct Code
    {
        uint16_t counts[16] {};
        uint16_t symbols[288] {};
    };

private:
    uint32_t readBits (int count);
    int decodeSymbol (const Code& code);
    bool storedBlock (std::vector<uint8_t>& output, size_t limit);
    bool dynamicTables (Code& lengths, Code& distances);
    bool codedBlock (const Code& lengths, const Code& distances, std::vector<uint8_t>& output, size_t limit);

    std::span<const uint8_t> input;
    size_t pos = 0;
    uint64_t bitBuffer = 0;
    int bitCount = 0;
    bool ranOut = false;
};

} // namespace vek::visual::v1
