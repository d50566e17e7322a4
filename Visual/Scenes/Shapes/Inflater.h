#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace vek::visual::v1
{

/** Allocates buffers whose bytes are written before they are read: a resize leaves the new bytes as they are
    instead of filling them with zeros, and buffers of 4 MiB and more are mapped with their pages present. */
template <typename T> struct LargeBufferAllocator
{
    using value_type = T;

    LargeBufferAllocator() = default;
    template <typename U> LargeBufferAllocator (const LargeBufferAllocator<U>&) noexcept {}

    T* allocate (size_t count);
    void deallocate (T* p, size_t count) noexcept;

    template <typename U> void construct (U* p) noexcept
    {
        ::new (static_cast<void*> (p)) U;
    } // default-initialised: left as it is
    template <typename U, typename... Args> void construct (U* p, Args&&... args)
    {
        ::new (static_cast<void*> (p)) U (std::forward<Args> (args)...);
    }

    template <typename U> bool operator== (const LargeBufferAllocator<U>&) const noexcept { return true; }
};

/** A byte buffer for inflated data that is not handed out. */
using InflateBuffer = std::vector<uint8_t, LargeBufferAllocator<uint8_t>>;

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
        hold up to `outputSlack` bytes of spare capacity beyond its size afterwards. */
    bool inflate (std::vector<uint8_t>& output, size_t limit);
    bool inflate (InflateBuffer& output, size_t limit);

    /** Bytes the decompressor may write past the output it keeps (wide match copies); a caller that reserves
        limit + outputSlack bytes up front never sees the vector move. */
    static constexpr size_t outputSlack = 64;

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
    void refill();
    uint32_t readBits (int count);
    int decodeSymbol (const Code& code);
    template <typename Buffer> bool inflateInto (Buffer& output, size_t limit);
    template <typename Buffer> bool storedBlock (Buffer& output, size_t& produced, size_t limit);
    bool dynamicTables (Table& lengths, Table& distances);
    template <typename Buffer>
    bool codedBlock (const Table& lengths, const Table& distances, Buffer& output, size_t& produced, size_t limit);

    std::span<const uint8_t> input;
    size_t pos = 0; // bytes loaded into the bit buffer, counting the zeros loaded past the end
    uint64_t bitBuffer = 0;
    int bitCount = 0;
};

} // namespace vek::visual::v1
