/*
 * Tests a raw DEFLATE decoder from two sides: zlib compresses sample data that must come back
 * unchanged, and streams written bit by bit reach the format's limits and faults. BitWriter packs
 * fields and Huffman codes, and writeDynamic uses it to send the header of a dynamic block. Whole
 * streams go through the inflate helper, which also checks the output limit, while the last test
 * drives the piecewise call with a window it moves itself. Random data comes from fixed seeds, so
 * every run sees the same input.
 */
#include "Visual/Scenes/Shapes/Inflater.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <juce_core/juce_core.h>
#include <zlib.h>

using vek::visual::v1::Inflater;

namespace
{
// Raw DEFLATE from zlib, the reference compressor.
std::vector<uint8_t> deflateRaw (const std::vector<uint8_t>& data, int level, int strategy)
{
    z_stream z {};
    // Negative window bits make zlib write raw DEFLATE, without header or checksum, using a window
    // of 2^15 bytes.
    EXPECT_EQ (deflateInit2 (&z, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
    // The single deflate call below must finish in one go, so the buffer has to hold the worst
    // case that deflateBound reports.
    std::vector<uint8_t> out (deflateBound (&z, (uLong) data.size()) + 16);
    z.next_in = const_cast<Bytef*> (data.data());
    z.avail_in = (uInt) data.size();
    z.next_out = out.data();
    z.avail_out = (uInt) out.size();
    EXPECT_EQ (deflate (&z, Z_FINISH), Z_STREAM_END);
    // Trimmed to the bytes really written, so that the truncation test cuts the stream itself and
    // not unused space.
    out.resize (z.total_out);
    deflateEnd (&z);
    return out;
}

// Writes DEFLATE bit fields by hand for streams no compressor would make.
struct BitWriter
{
    std::vector<uint8_t> bytes;
    // Bits taken in the last byte, 0 to 7; at 0 the next bit opens a new byte.
    int used = 0;

    // Fields go lowest bit first and fill each byte from its low end: bits (1, 1) and then bits
    // (2, 2) leave 1 + (2 << 1) = 5 in the byte.
    void bits (uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            if (used == 0)
                bytes.push_back (0);
            bytes.back() |= (uint8_t) (((value >> i) & 1) << used);
            used = (used + 1) % 8;
        }
    }
    // Huffman codes go most significant bit first.
    void code (uint32_t value, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            bits ((value >> i) & 1, 1);
    }
    // Nothing has to be written as padding, because each byte starts as zero and the next bit
    // opens a new one.
    void align() { used = 0; }
    // Aligning first matters after a stored block's three header bits: the format continues at the
    // next byte boundary.
    void byte (uint8_t b)
    {
        align();
        bytes.push_back (b);
    }
};

struct Result
{
    bool ok;
    std::vector<uint8_t> output;
};

// Keeps the output of a failed decode as well, so the limit is checked for refused streams too.
Result inflate (const std::vector<uint8_t>& stream, size_t limit = 1 << 20)
{
    Inflater inflater (stream);
    Result r;
    r.ok = inflater.inflate (r.output, limit);
    EXPECT_LE (r.output.size(), limit);
    return r;
}

std::vector<uint8_t> sampleData (int kind, size_t size, juce::Random& random)
{
    std::vector<uint8_t> data (size);
    for (size_t i = 0; i < size; ++i)
        switch (kind)
        {
            case 0: data[i] = (uint8_t) random.nextInt (256); break; // incompressible
            // The string holds a and b twice and c once, so the symbols have unequal frequencies.
            case 1: data[i] = (uint8_t) "abcab"[random.nextInt (5)]; break; // few symbols
            // Each 251-byte period starts with 120 times x, followed by 131 changing bytes.
            case 2: data[i] = (uint8_t) (i % 251 < 120 ? 'x' : (i * 7) & 0xFF); break; // long repeats
            // A value lasts for 300 bytes, longer than DEFLATE's longest match of 258, so one
            // match cannot cover a run.
            default: data[i] = (uint8_t) (i / 300); break; // runs, distance 1
        }
    return data;
}

// A fixed-code block header and symbols: literals 0..143 are 8 bits from 0x30, end of block is 7 zero bits.
void fixedLiteral (BitWriter& w, uint8_t literal)
{
    // Literals from 144 up need nine bits: 200 is sent as 0x190 + 56 = 0x1C8.
    if (literal < 144)
        w.code (0x30u + literal, 8);
    else
        w.code (0x190u + literal - 144u, 9);
}
} // namespace

TEST (Inflater, DecodesWhatZlibWrites)
{
    // Stored (level 0), fixed codes, dynamic codes, Huffman only and runs, over data of different shapes,
    // including sizes that cross stored blocks' 65535-byte limit and the 32 KiB window.
    juce::Random random (7);
    struct Strategy
    {
        const char* name;
        int level, strategy;
    };
    const Strategy strategies[] = { { "stored", 0, Z_DEFAULT_STRATEGY },  { "fixed", 9, Z_FIXED },
                                    { "dynamic", 9, Z_DEFAULT_STRATEGY }, { "fast", 1, Z_DEFAULT_STRATEGY },
                                    { "huffman", 6, Z_HUFFMAN_ONLY },     { "rle", 6, Z_RLE } };
    for (const auto& s : strategies)
        for (int kind = 0; kind < 4; ++kind)
            for (size_t size : { (size_t) 0, (size_t) 1, (size_t) 300, (size_t) 70000 })
            {
                SCOPED_TRACE (std::string (s.name) + " kind " + std::to_string (kind) + " size "
                              + std::to_string (size));
                const auto data = sampleData (kind, size, random);
                const auto stream = deflateRaw (data, s.level, s.strategy);
                // The limit is exactly the size of the data, so the decoder must finish with no
                // room to spare, also when that size is 0.
                const auto r = inflate (stream, data.size());
                EXPECT_TRUE (r.ok);
                EXPECT_TRUE (r.output == data);
            }
}

TEST (Inflater, OutputNeverPassesTheLimit)
{
    juce::Random random (8);
    for (int kind = 0; kind < 4; ++kind)
    {
        const auto data = sampleData (kind, 5000, random);
        for (int level : { 0, 9 })
        {
            SCOPED_TRACE ("kind " + std::to_string (kind) + " level " + std::to_string (level));
            const auto stream = deflateRaw (data, level, Z_DEFAULT_STRATEGY);
            // 4999 is one byte short of the data. The same stream succeeds with 5000 below, so the
            // refusals here come from the limit alone.
            for (size_t limit : { (size_t) 0, (size_t) 1, (size_t) 4999 })
            {
                const auto r = inflate (stream, limit);
                EXPECT_FALSE (r.ok);
                EXPECT_LE (r.output.size(), limit);
            }
            EXPECT_TRUE (inflate (stream, 5000).ok);
        }
    }
}

TEST (Inflater, TruncatedStreamsFail)
{
    juce::Random random (9);
    const auto data = sampleData (1, 3000, random);
    for (int level : { 0, 1, 9 })
    {
        const auto stream = deflateRaw (data, level, Z_DEFAULT_STRATEGY);
        // Goes from an empty input upwards in steps of about a fortieth and stops before the full
        // length, so every input tried is incomplete.
        for (size_t cut = 0; cut < stream.size(); cut += std::max<size_t> (1, stream.size() / 40))
        {
            SCOPED_TRACE ("level " + std::to_string (level) + " cut " + std::to_string (cut));
            Inflater inflater (std::span<const uint8_t> (stream).first (cut));
            std::vector<uint8_t> out;
            // The limit leaves room for all the data, so the missing input is the only reason to
            // fail.
            EXPECT_FALSE (inflater.inflate (out, data.size()));
        }
    }
}

TEST (Inflater, HandMadeStreams)
{
    struct Case
    {
        const char* name;
        std::function<void (BitWriter&)> write;
        bool ok;
        std::vector<uint8_t> output;
    };
    const Case cases[] = {
        { "stored block",
          [] (BitWriter& w) {
              // One bit marks the final block and two bits give type 0. LEN is 3, low byte first,
              // and NLEN is its complement 0xFFFC, sent as FC FF.
              w.bits (1, 1);
              w.bits (0, 2);
              w.byte (3);
              w.byte (0);
              w.byte (0xFC);
              w.byte (0xFF);
              w.byte ('a');
              w.byte ('b');
              w.byte ('c');
          },
          true,
          { 'a', 'b', 'c' } },
        { "stored LEN and NLEN not complements",
          [] (BitWriter& w) {
              w.bits (1, 1);
              w.bits (0, 2);
              w.byte (3);
              w.byte (0);
              w.byte (0xFC);
              // Only the high byte is wrong: this reads as 0xFEFC where the complement of 3 is
              // 0xFFFC, so a check of the low byte alone would miss it.
              w.byte (0xFE);
              w.byte ('a');
              w.byte ('b');
              w.byte ('c');
          },
          false,
          {} },
        { "stored block shorter than LEN",
          [] (BitWriter& w) {
              w.bits (1, 1);
              w.bits (0, 2);
              // LEN 5 and its complement 0xFFFA agree, but a single byte follows, so the fault is
              // found only when the copy runs out of input.
              w.byte (5);
              w.byte (0);
              w.byte (0xFA);
              w.byte (0xFF);
              w.byte ('a');
          },
          false,
          {} },
        { "a non-final block then the final one",
          [] (BitWriter& w) {
              // With the final bit at 0 the decoder must go on after the end of block. The first
              // block takes 3 + 8 + 7 = 18 bits, so the next one starts inside the third byte,
              // without alignment.
              w.bits (0, 1);
              w.bits (1, 2);
              fixedLiteral (w, 'x');
              w.code (0, 7);
              w.bits (1, 1);
              w.bits (1, 2);
              fixedLiteral (w, 200);
              w.code (0, 7);
          },
          true,
          { 'x', 200 } },
        { "overlapping copy repeats",
          // 'a', 'b', then length 7 (symbol 261, 7 bits 0b0000101) at distance 2 (distance code 1, 5 bits)
          [] (BitWriter& w) {
              w.bits (1, 1);
              w.bits (1, 2);
              fixedLiteral (w, 'a');
              fixedLiteral (w, 'b');
              // The length is greater than the distance, so the copy has to read bytes it has just
              // written: two literals and seven copied bytes make nine.
              w.code (5, 7);
              w.code (1, 5);
              w.code (0, 7);
          },
          true,
          { 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a' } },
        { "distance beyond the output",
          [] (BitWriter& w) {
              w.bits (1, 1);
              w.bits (1, 2);
              fixedLiteral (w, 'a');
              // Symbol 257 asks for 3 bytes and distance code 1 for 2 bytes back, but only one
              // byte has been written.
              w.code (1, 7);
              w.code (1, 5);
              w.code (0, 7);
          },
          false,
          {} },
        { "distance symbol 30",
          [] (BitWriter& w) {
              w.bits (1, 1);
              w.bits (1, 2);
              fixedLiteral (w, 'a');
              w.code (1, 7);
              // Five bits can carry 30 and 31, yet DEFLATE defines distances for codes 0 to 29
              // only, so the symbol reads well and must still be refused.
              w.code (30, 5);
              w.code (0, 7);
          },
          false,
          {} },
        { "length symbol 286",
          // symbols 280..287 are 8 bits from 0xC0
          [] (BitWriter& w) {
              w.bits (1, 1);
              w.bits (1, 2);
              fixedLiteral (w, 'a');
              // 0xC0 + 6 is symbol 286, which has a place in the fixed code but stands for no
              // length.
              w.code (0xC0 + 6, 8);
              w.code (0, 5);
              w.code (0, 7);
          },
          false,
          {} },
        { "block type 3",
          [] (BitWriter& w) {
              w.bits (1, 1);
              w.bits (3, 2);
              // The spare bits keep the input from ending right after the reserved block type.
              w.bits (0, 16);
          },
          false,
          {} },
        { "no final block",
          [] (BitWriter& w) {
              // The block itself is complete. The failure comes after it, where the six padding
              // bits left in the third byte start another block and the input ends.
              w.bits (0, 1);
              w.bits (1, 2);
              fixedLiteral (w, 'a');
              w.code (0, 7);
          },
          false,
          {} },
        { "empty input", [] (BitWriter&) {}, false, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BitWriter w;
        c.write (w);
        const auto r = inflate (w.bytes);
        EXPECT_EQ (r.ok, c.ok);
        // What a refused stream had produced before its fault is not specified here, so its output
        // is not compared.
        if (c.ok)
        {
            EXPECT_EQ (r.output, c.output);
        }
    }
}

namespace
{
// A dynamic block: its counts, the code-length-code lengths in the order they are sent, and the
// literal/length and distance lengths spelt as (code-length symbol, extra bits value) pairs.
struct DynamicBlock
{
    // Real counts, not the numbers stored in the header; writeDynamic subtracts the minimum of
    // each.
    int hlit = 257, hdist = 1;
    std::vector<int> codeLengthLengths; // 4 to 19 entries
    std::vector<std::pair<int, int>> lengthSymbols;
};

void writeDynamic (BitWriter& w, const DynamicBlock& b, const std::map<int, std::pair<int, int>>& code)
{
    w.bits (1, 1);
    w.bits (2, 2);
    // The stored fields are counts less their minimum: 257 and 1 both become 0, and 18 code
    // lengths become 14. Five bits also have room for 287 - 257 = 30 and 31 - 1 = 30, so counts
    // above the allowed maximum can be written for the refusal cases.
    w.bits ((uint32_t) (b.hlit - 257), 5);
    w.bits ((uint32_t) (b.hdist - 1), 5);
    w.bits ((uint32_t) (b.codeLengthLengths.size() - 4), 4);
    for (int len : b.codeLengthLengths)
        w.bits ((uint32_t) len, 3);
    for (const auto& [symbol, extra] : b.lengthSymbols)
    {
        // at throws for a symbol that is not in the map, so lengthSymbols may use only symbols the
        // caller gave a code.
        const auto& [value, length] = code.at (symbol);
        w.code ((uint32_t) value, length);
        // Repeat symbols carry a count after their code, sent lowest bit first unlike the code
        // itself. Symbol 18 stands for 11 zeros plus the extra value, so 54 means 65 zeros.
        if (symbol == 16)
            w.bits ((uint32_t) extra, 2);
        else if (symbol == 17)
            w.bits ((uint32_t) extra, 3);
        else if (symbol == 18)
            w.bits ((uint32_t) extra, 7);
    }
}
} // namespace

TEST (Inflater, DynamicTableChecks)
{
    // Code-length code: 0 and 1 get 2 bits; 2, 16, 17 and 18 get 3 bits (complete). Canonical codes: 0 = 00,
    // 1 = 01, 2 = 100, 16 = 101, 17 = 110, 18 = 111. Sent in the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1.
    const std::vector<int> complete = { 3, 3, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2 };
    // Each symbol maps to its code value and length. Two codes of 2 bits and four of 3 bits fill
    // the code space exactly: 2/4 + 4/8 = 1.
    const std::map<int, std::pair<int, int>> code = { { 0, { 0, 2 } },  { 1, { 1, 2 } },  { 2, { 4, 3 } },
                                                      { 16, { 5, 3 } }, { 17, { 6, 3 } }, { 18, { 7, 3 } } };

    // 'A' (65) and end of block (256) get 1 bit each ('A' = 0, end = 1), one distance code of 1 bit:
    // 65 zeros (18 + 54), 1, 190 zeros (18 + 127 gives 138, 18 + 41 gives 52), 1, then the distance length 1.
    const std::vector<std::pair<int, int>> good = { { 18, 54 }, { 1, 0 }, { 18, 127 }, { 18, 41 }, { 1, 0 }, { 1, 0 } };
    {
        BitWriter w;
        // The lengths add up to the announced counts: 65 + 1 + 138 + 52 + 1 + 1 = 258, which is
        // 257 literal/length codes and one distance code.
        writeDynamic (w, { 257, 1, complete, good }, code);
        w.code (0, 1);
        w.code (0, 1);
        w.code (1, 1);
        const auto r = inflate (w.bytes);
        EXPECT_TRUE (r.ok);
        EXPECT_EQ (r.output, (std::vector<uint8_t> { 'A', 'A' }));
    }
    {
        // One literal/length code (end of block) may be incomplete, and a block of literals needs no distance
        // code at all: 256 zeros (138 + 118), 1, and a distance length of 0.
        BitWriter w;
        writeDynamic (w, { 257, 1, complete, { { 18, 127 }, { 18, 107 }, { 1, 0 }, { 0, 0 } } }, code);
        // The block holds nothing but its end, so the decode succeeds with an empty output.
        w.code (0, 1);
        const auto r = inflate (w.bytes);
        EXPECT_TRUE (r.ok);
        EXPECT_TRUE (r.output.empty());
    }

    struct Case
    {
        const char* name;
        DynamicBlock block;
    };
    // Each variant changes one length and so upsets the sum of the code space: without 16 it is
    // 7/8, and with a 2-bit code for 8 it is 5/4.
    std::vector<int> incomplete = complete;
    incomplete[0] = 0; // 16 without a code
    std::vector<int> oversubscribed = complete;
    oversubscribed[4] = 2; // 8 gets 2 bits as well
    // Running past the count means 138 + 138 = 276 lengths where 258 are due. In the case without
    // an end code the two 1-bit codes belong to 65 and 66, leaving 256 at length 0. The
    // over-subscribed literal code has three 1-bit codes, 3/2 of the space, and each incomplete
    // code of two has 2-bit codes that fill only half.
    const Case cases[] = {
        { "more than 286 literal codes", { 287, 1, complete, good } },
        { "more than 30 distance codes", { 257, 31, complete, good } },
        { "incomplete code-length code", { 257, 1, incomplete, good } },
        { "over-subscribed code-length code", { 257, 1, oversubscribed, good } },
        { "repeat as the first length",
          { 257, 1, complete, { { 16, 0 }, { 18, 127 }, { 18, 106 }, { 1, 0 }, { 1, 0 } } } },
        { "lengths run past the count", { 257, 1, complete, { { 18, 127 }, { 18, 127 } } } },
        { "end of block without a code",
          { 257, 1, complete, { { 18, 54 }, { 1, 0 }, { 1, 0 }, { 18, 127 }, { 18, 41 }, { 1, 0 } } } },
        { "over-subscribed literal code",
          { 257, 1, complete, { { 18, 54 }, { 1, 0 }, { 1, 0 }, { 18, 127 }, { 18, 40 }, { 1, 0 }, { 1, 0 } } } },
        { "incomplete literal code of two codes",
          { 257, 1, complete, { { 18, 54 }, { 2, 0 }, { 18, 127 }, { 18, 41 }, { 2, 0 }, { 1, 0 } } } },
        { "incomplete distance code of two codes",
          { 257, 2, complete, { { 18, 54 }, { 1, 0 }, { 18, 127 }, { 18, 41 }, { 1, 0 }, { 2, 0 }, { 2, 0 } } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BitWriter w;
        writeDynamic (w, c.block, code);
        // An A, an end code and 16 spare bits follow the header, so the input does not stop where
        // the tables end.
        w.code (0, 1);
        w.code (1, 1);
        w.bits (0, 16);
        EXPECT_FALSE (inflate (w.bytes).ok);
    }
}

TEST (Inflater, FixedTablesAcrossThreads)
{
    // The fixed tables are built once under a one-time initialisation; decoders on several threads at once
    // must all see them complete.
    juce::Random random (10);
    const auto data = sampleData (2, 20000, random);
    // Z_FIXED keeps zlib from writing dynamic codes, so the decoders on all threads need the fixed
    // tables.
    const auto stream = deflateRaw (data, 9, Z_FIXED);
    std::vector<std::thread> threads;
    std::atomic<int> good { 0 };
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&] {
            // Decoder and output belong to one thread; stream and data are shared but only read,
            // and the counter is atomic.
            Inflater inflater (stream);
            std::vector<uint8_t> out;
            if (inflater.inflate (out, data.size()) && out == data)
                ++good;
        });
    // Joining comes before the count is read and before the captured locals go out of scope.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (good.load(), 4);
}

TEST (Inflater, InPiecesThroughASlidingWindow)
{
    // Decoded in pieces into a window barely larger than the history, moved down at every stop, the output is
    // zlib's input; with the total announced as the last room, one byte too few fails.
    juce::Random random (11);
    for (int level : { 0, 1, 9 })
        for (int kind = 0; kind < 4; ++kind)
        {
            SCOPED_TRACE ("level " + std::to_string (level) + " kind " + std::to_string (kind));
            const auto data = sampleData (kind, 300000, random);
            const auto stream = deflateRaw (data, level, Z_DEFAULT_STRATEGY);
            // The second total is one byte less than the stream produces, so that run has to end
            // in failure.
            for (const size_t total : { data.size(), data.size() - 1 })
            {
                Inflater inflater (stream);
                const size_t windowBytes = Inflater::historyBytes + 2 * Inflater::maxMatch;
                // The buffer is larger than any room passed below by outputSlack bytes; filled
                // itself must still stay within the room.
                std::vector<uint8_t> window (windowBytes + Inflater::outputSlack), out;
                // filled counts the bytes now in the window and base those already moved out to
                // out, so base + filled is the output so far.
                size_t filled = 0, base = 0, stops = 0;
                auto status = Inflater::Status::full;
                // The cap ends the loop if a decoder keeps reporting full without making progress.
                while (status == Inflater::Status::full && stops < 100000)
                {
                    // Near the end the room shrinks to what is left of total, and the last
                    // argument becomes true just when this room reaches it.
                    const size_t room = std::min (windowBytes, total - base);
                    status = inflater.inflateSome (window.data(), filled, room, base + room == total);
                    ASSERT_LE (filled, room);
                    if (status != Inflater::Status::full)
                        break;
                    ++stops;
                    // Everything but the last historyBytes can leave the window; those must stay,
                    // as later matches may still reach back to them. The subtraction is unsigned
                    // and counts on full being reported only with at least that much in the
                    // window.
                    const size_t from = filled - Inflater::historyBytes;
                    out.insert (out.end(), window.begin(), window.begin() + (std::ptrdiff_t) from);
                    // Source and destination overlap, because from is at most 2 * maxMatch and so
                    // far less than the history being moved; memcpy would not be allowed.
                    std::memmove (window.data(), window.data() + from, Inflater::historyBytes);
                    base += from;
                    filled -= from;
                }
                // The last piece never went through a stop, so it is still in the window.
                out.insert (out.end(), window.begin(), window.begin() + (std::ptrdiff_t) filled);
                if (total == data.size())
                {
                    EXPECT_EQ (status, Inflater::Status::done);
                    // A stop frees at most 2 * maxMatch bytes, so 300000 bytes need many of them;
                    // the count proves that the window really slid.
                    EXPECT_GT (stops, 100u);
                    EXPECT_TRUE (out == data);
                }
                else
                {
                    EXPECT_EQ (status, Inflater::Status::failed);
                    EXPECT_LE (out.size(), total);
                }
            }
        }
}
