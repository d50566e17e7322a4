/*
 * Compares the length an AIFF or FLAC header promises with what the file's bytes can supply.
 * exactLengthFromHeader picks the parser from the first bytes. For AIFF the answer is plain
 * arithmetic on the sound chunk's size. For FLAC the metadata blocks are walked, the tail of the
 * file is loaded, possible frame starts are collected there, and checksums show which frames are
 * whole. The parsers answer -1 when the header's count may stand, and probeExactLength also turns
 * exceptions into -1.
 */
#include "Source/Core/Audio/ExactLength.h"

#include "Source/Core/Audio/ChunkWalk.h"

#include <array>
#include <cstring>
#include <vector>

namespace tavelin::core
{

namespace
{
// Built once on first use; the initialisation of a local static is thread-safe, so probes may run
// on several threads.
const std::array<uint16_t, 256>& crc16Table()
{
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t {};
        for (int i = 0; i < 256; ++i)
        {
            uint16_t c = (uint16_t) (i << 8);
            for (int b = 0; b < 8; ++b)
                c = (c & 0x8000) ? (uint16_t) ((c << 1) ^ 0x8005) : (uint16_t) (c << 1);
            t[(size_t) i] = c;
        }
        return t;
    }();
    return table;
}

// Continues from an earlier register, which lets a long range be hashed in pieces with the same
// result as in one go.
uint16_t crc16Update (uint16_t crc, const uint8_t* bytes, size_t count)
{
    const auto& t = crc16Table();
    for (size_t i = 0; i < count; ++i)
        crc = (uint16_t) ((crc << 8) ^ t[((crc >> 8) ^ bytes[i]) & 0xff]);
    return crc;
}

// Arithmetic modulo the FLAC CRC-16 polynomial. The register after a message M (init 0, no final xor) is
// M(x)·x^16 mod G, so the register of a range [a, b) is P[b] + P[a]·x^(8(b-a)) with P the prefix registers;
// that lets every frame candidate be checked from two prefix values instead of hashing its bytes again.
uint16_t polyMulMod (uint16_t a, uint16_t b)
{
    // Works from the highest bit of b downwards: r is doubled, then a is added by xor. 0x18005 is
    // the polynomial including its x^16 term, so the xor clears bit 16 and r fits 16 bits again.
    uint32_t r = 0;
    for (int i = 15; i >= 0; --i)
    {
        r <<= 1;
        if (r & 0x10000)
            r ^= 0x18005;
        if ((b >> i) & 1)
            r ^= a;
    }
    return (uint16_t) r;
}

uint16_t xPowerMod (int64_t exponent) // x^exponent mod G
{
    // Square and multiply: base starts as the polynomial x (binary 10) and is squared once per
    // exponent bit, so a distance of millions of bits takes some twenty rounds. Exponent 0 gives
    // 1, which leaves a product unchanged.
    uint16_t result = 1, base = 2;
    while (exponent > 0)
    {
        if (exponent & 1)
            result = polyMulMod (result, base);
        base = polyMulMod (base, base);
        exponent >>= 1;
    }
    return result;
}

/** Prefix CRC registers at chosen positions of the tail, to test ranges in O(log n). */
struct PrefixCrc
{
    std::vector<int64_t> positions; // ascending
    std::vector<uint16_t> values;

    uint16_t at (int64_t position) const
    {
        // Only recorded positions may be asked for, and both vectors must be filled in step and in
        // ascending order, or the binary search picks a wrong register.
        auto it = std::lower_bound (positions.begin(), positions.end(), position);
        jassert (it != positions.end() && *it == position);
        return values[(size_t) (it - positions.begin())];
    }

    bool rangeIsWholeFrame (int64_t from, int64_t to) const
    {
        // a frame followed by its own big-endian CRC leaves the register at 0
        const uint16_t shifted = polyMulMod (at (from), xPowerMod (8 * (to - from)));
        return (uint16_t) (at (to) ^ shifted) == 0;
    }
};
} // namespace

uint16_t flacCrc16 (const uint8_t* bytes, size_t count)
{
    return crc16Update (0, bytes, count);
}

uint8_t flacCrc8 (const uint8_t* bytes, size_t count)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < count; ++i)
    {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80) ? (uint8_t) ((crc << 1) ^ 0x07) : (uint8_t) (crc << 1);
    }
    return crc;
}

// Hashes the frame's bytes directly and compares with the two checksum bytes before endPosition.
// flacExactLength tests the same condition through PrefixCrc, which avoids hashing the same bytes
// again for each pair of positions.
bool flacFrameCrcMatches (const uint8_t* tail, const FlacFrameCandidate& c, int64_t endPosition)
{
    if (c.offset + 8 > endPosition)
        return false;
    return flacCrc16 (tail + c.offset, (size_t) (endPosition - 2 - c.offset))
        == readBigEndian16 (tail + endPosition - 2);
}

bool parseFlacFrameHeader (const uint8_t* b, int64_t left, int32_t fixedBlockSize, int64_t totalSamples,
                           FlacFrameCandidate& candidate)
{
    // The second byte tells fixed block size (0xF8) from variable (0xF9), which decides below what
    // the coded number counts.
    if (left < 6 || b[0] != 0xFF || (b[1] != 0xF8 && b[1] != 0xF9))
        return false;
    const bool variable = (b[1] & 1) != 0;
    const int blockCode = b[2] >> 4, rateCode = b[2] & 0x0f;
    // Reserved codes are refused early, because compressed audio often contains bytes that look
    // like a frame start.
    if (blockCode == 0 || rateCode == 15 || (b[3] >> 4) > 10 || ((b[3] >> 1) & 7) == 3 || (b[3] & 1))
        return false;

    // The number is stored like UTF-8, stretched to seven bytes: the first byte tells how many
    // follow, and each of those adds 6 bits. For example C4 80 gives 4, then 4 * 64 + 0 = 256.
    int64_t i = 4;
    const uint8_t first = b[i++];
    int extra;
    uint64_t number;
    if (first < 0x80)
    {
        extra = 0;
        number = first;
    }
    else if (first >= 0xC0 && first <= 0xDF)
    {
        extra = 1;
        number = first & 0x1f;
    }
    else if (first >= 0xE0 && first <= 0xEF)
    {
        extra = 2;
        number = first & 0x0f;
    }
    else if (first >= 0xF0 && first <= 0xF7)
    {
        extra = 3;
        number = first & 0x07;
    }
    else if (first >= 0xF8 && first <= 0xFB)
    {
        extra = 4;
        number = first & 0x03;
    }
    else if (first >= 0xFC && first <= 0xFD)
    {
        extra = 5;
        number = first & 0x01;
    }
    else if (first == 0xFE)
    {
        extra = 6;
        number = 0;
    }
    else
        return false;
    for (int k = 0; k < extra; ++k)
    {
        if (i >= left || (b[i] & 0xC0) != 0x80)
            return false;
        number = (number << 6) | (b[i++] & 0x3f);
    }

    static const int table[16] = {
        0, 192, 576, 1152, 2304, 4608, 0, 0, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768
    };
    // Code 12 means 4096 samples straight from the table; codes 6 and 7 store the size less one in
    // one or two bytes after the number, so a byte of 99 means 100 samples.
    int32_t blockSize = table[blockCode];
    if (blockCode == 6)
    {
        if (i + 1 > left)
            return false;
        blockSize = b[i++] + 1;
    }
    else if (blockCode == 7)
    {
        if (i + 2 > left)
            return false;
        blockSize = (int32_t) readBigEndian16 (b + i) + 1;
        i += 2;
    }
    // The explicit sample rate is not needed, but its bytes must be stepped over so that b[i] is
    // the header checksum.
    if (rateCode == 12)
        i += 1;
    else if (rateCode == 13 || rateCode == 14)
        i += 2;
    if (i + 1 > left || b[i] != flacCrc8 (b, (size_t) i))
        return false;

    // With fixed blocks the number counts frames, so frame 10 at 4096 samples starts at 40960.
    // When the block size is unknown the factor is 1 and the result is merely a frame number,
    // which flacExactLength takes into account before it relies on it.
    const int64_t firstSample =
        variable ? (int64_t) number : (int64_t) number * (fixedBlockSize >= 2 ? fixedBlockSize : 1);
    if (firstSample < 0 || (totalSamples > 0 && firstSample >= totalSamples))
        return false;
    // Written only after every check has passed; the offset is left for the caller to fill in.
    candidate.firstSample = firstSample;
    candidate.blockSize = blockSize;
    return true;
}

// Collects the format from COMM and stops at SSND. A COMM that comes after SSND is therefore not
// seen, and the answer is then -1.
int64_t aiffExactLength (Bytes& bytes, bool aifc)
{
    const int64_t size = bytes.size();
    int64_t frames = 0, dataStart = -1;
    int channels = 0, bits = 0;
    bool uncompressed = true;
    int64_t answer = 0; // set with a verdict when a chunk decides
    bool decided = false;
    auto readAt = [&] (int64_t at, void* to, int64_t n) { return bytes.readAt (at, to, n); };
    walkChunks (readAt, size, true, 10000, [&] (const uint8_t* head, int64_t& chunkSize, int64_t start) {
        if (std::memcmp (head, "COMM", 4) == 0)
        {
            uint8_t comm[22];
            // 18 bytes hold the plain AIFF fields; the 4 after them are the AIFC compression type,
            // looked at only when all 22 are there.
            const int64_t n = juce::jmin (chunkSize, (int64_t) 22);
            if (n < 18 || ! bytes.readAt (start, comm, n))
            {
                answer = -1;
                decided = true;
                return false;
            }
            channels = (int) readBigEndian16 (comm);
            frames = readBigEndian32 (comm + 2);
            bits = (int) readBigEndian16 (comm + 6);
            if (aifc && n >= 22)
            {
                // Only with these types does a frame have a fixed number of bytes, so that file
                // size can be turned into a frame count.
                static const char* kinds[] = { "NONE", "sowt", "twos", "raw ", "fl32", "FL32", "fl64", "FL64" };
                uncompressed = false;
                for (auto* k : kinds)
                    uncompressed = uncompressed || std::memcmp (comm + 18, k, 4) == 0;
                if (! uncompressed)
                {
                    answer = -1;
                    decided = true;
                    return false;
                }
            }
        }
        else if (std::memcmp (head, "SSND", 4) == 0)
        {
            uint8_t ssnd[8];
            if (! bytes.readAt (start, ssnd, 8))
            {
                // The file ends inside the sound chunk's own head: with frames promised there is
                // no audio, otherwise there is nothing to correct.
                answer = frames > 0 ? 0 : -1;
                decided = true;
                return false;
            }
            // SSND begins with an offset and a block size of 4 bytes each, and the samples start
            // that offset further on.
            dataStart = start + 8 + readBigEndian32 (ssnd);
            return false;
        }
        return true;
    });
    if (decided)
        return answer;
    if (frames <= 0 || channels <= 0 || bits <= 0 || ! uncompressed)
        return -1;
    if (dataStart < 0)
        return 0;
    // Samples take whole bytes, so 12 bits count as 2. Stereo at 16 bits has 4 bytes a frame: 1003
    // bytes present give 250 frames, and the cut one is dropped.
    const int64_t present = juce::jmax ((int64_t) 0, size - dataStart) / ((int64_t) channels * ((bits + 7) / 8));
    return present < frames ? present : -1;
}

int64_t flacExactLength (Bytes& bytes, int64_t a)
{
    int64_t end = bytes.size();
    // A whole last frame is recognised by ending exactly at `end`, so trailing tags have to be
    // taken off first. The 128-byte tag goes before the APE tag, because it stands last in the
    // file.
    uint8_t buf[32];
    if (end - a > 128 && bytes.readAt (end - 128, buf, 3) && std::memcmp (buf, "TAG", 3) == 0)
        end -= 128;
    if (end - a > 32 && bytes.readAt (end - 32, buf, 32) && std::memcmp (buf, "APETAGEX", 8) == 0)
    {
        const uint32_t flags = readLittleEndian32 (buf + 20);
        // The stored APE size leaves out the optional 32-byte header, whose presence the top flag
        // bit tells. A size that would reach back to the FLAC marker or beyond is ignored.
        const int64_t tagSize = (int64_t) readLittleEndian32 (buf + 12) + ((flags & 0x80000000u) ? 32 : 0);
        if (tagSize != 0 && tagSize < end - a)
            end -= tagSize;
    }

    int64_t pos = a + 4;
    int32_t minBlock = 0, maxBlock = 0;
    int64_t maxFrame = 0, total = 0;
    bool last = false, haveInfo = false, pastEnd = false;
    for (int i = 0; i < 100000 && ! last; ++i)
    {
        uint8_t head[4];
        if (pos + 4 > end)
        {
            // the blocks run past the end of the file: no frame can follow them
            pastEnd = true;
            break;
        }
        if (! bytes.readAt (pos, head, 4))
            return -1;
        // The top bit marks the last metadata block and the other seven give its type, 0 being
        // STREAMINFO.
        last = (head[0] & 0x80) != 0;
        const int64_t length = readBigEndian24 (head + 1);
        if ((head[0] & 0x7f) == 0)
        {
            uint8_t info[18];
            if (length < 18 || ! bytes.readAt (pos + 4, info, 18))
                return -1;
            minBlock = (int32_t) readBigEndian16 (info);
            maxBlock = (int32_t) readBigEndian16 (info + 2);
            maxFrame = readBigEndian24 (info + 7);
            // The total is a 36-bit number: the low 4 bits of byte 13, then the next 4 bytes.
            total = ((int64_t) (info[13] & 0x0f) << 32) | readBigEndian32 (info + 14);
            haveInfo = true;
        }
        pos += length + 4;
    }
    if (! last && ! pastEnd)
        return -1;
    const int64_t f = pos;
    // A total of 0 means the encoder did not state one, so there is no promise to correct.
    if (! haveInfo || total <= 0 || minBlock <= 0)
        return -1;
    if (pastEnd || f >= end)
        return 0;

    // The window is four times the largest frame, within 256 KiB and 8 MiB. An unknown maximum of
    // 0 counts as 16384 and ends at the lower bound; 100000 gives 400000 bytes.
    const int64_t w = juce::jlimit ((int64_t) 262144, (int64_t) 8388608, juce::jmax (maxFrame, (int64_t) 16384) * 4);
    const int64_t s = juce::jmax (f, end - w);
    std::vector<uint8_t> tail ((size_t) (end - s));
    if (! bytes.readAt (s, tail.data(), end - s))
        return -1;
    const int64_t n = (int64_t) tail.size();

    // 0 stands for a block size that varies, or is not known to be fixed.
    const int32_t fixedBlock = minBlock == maxBlock ? minBlock : 0;
    std::vector<FlacFrameCandidate> candidates;
    for (int64_t k = 0; k + 6 <= n && candidates.size() < 100000; ++k)
    {
        FlacFrameCandidate c;
        if (tail[(size_t) k] == 0xFF && parseFlacFrameHeader (tail.data() + k, n - k, fixedBlock, total, c))
        {
            c.offset = k;
            candidates.push_back (c);
        }
    }

    // one pass over the tail records the CRC register at every candidate and at the end
    PrefixCrc prefix;
    {
        // Candidates were found in ascending order, so each byte is hashed once and `done` only
        // moves forward.
        uint16_t crc = 0;
        int64_t done = 0;
        auto record = [&] (int64_t position) {
            crc = crc16Update (crc, tail.data() + done, (size_t) (position - done));
            done = position;
            prefix.positions.push_back (position);
            prefix.values.push_back (crc);
        };
        for (auto& c : candidates)
            record (c.offset);
        record (n);
    }
    auto frameEndsAt = [&] (const FlacFrameCandidate& c, int64_t endPosition) {
        return c.offset + 8 <= endPosition && prefix.rangeIsWholeFrame (c.offset, endPosition);
    };

    // Newest first, since the last real frame is normally near the end; false starts inside it
    // fail the checksum.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
        if (frameEndsAt (*it, n))
        {
            // the file is whole, but its STREAMINFO may promise more than its frames hold; only a frame whose
            // first sample is known for certain (variable blocks, or a fixed block size) can say so
            const bool numbered = (tail[(size_t) it->offset + 1] & 1) != 0 || fixedBlock >= 2;
            const int64_t lastEnd = it->firstSample + it->blockSize;
            return numbered && lastEnd < total ? lastEnd : -1;
        }

    // No frame ends at the end of the file, so the last one is cut. A frame counts as whole when
    // its checksum fits up to a later candidate whose first sample continues it. If that candidate
    // starts at sample 409600, that many samples come before it.
    int64_t best = -1;
    for (size_t j = 0; j < candidates.size(); ++j)
    {
        const auto& cj = candidates[j];
        // The true next frame need not be the next candidate, as false starts can lie between
        // them.
        for (size_t k = j + 1; k < candidates.size() && k <= j + 16; ++k)
        {
            const auto& ck = candidates[k];
            if (ck.firstSample == cj.firstSample + cj.blockSize && frameEndsAt (cj, ck.offset))
            {
                best = juce::jmax (best, ck.firstSample);
                break;
            }
        }
    }
    // Without a whole frame the answer is 0 only if the window covered all the audio; otherwise
    // earlier frames may be intact and nothing is claimed.
    if (best < 0)
        return s == f ? 0 : -1;
    return best < total ? best : -1;
}

int64_t exactLengthFromHeader (Bytes& bytes)
{
    uint8_t head[12];
    if (bytes.size() <= 11 || ! bytes.readAt (0, head, 12))
        return -1;
    if (std::memcmp (head, "FORM", 4) == 0 && std::memcmp (head + 8, "AIFF", 4) == 0)
        return aiffExactLength (bytes, false);
    if (std::memcmp (head, "FORM", 4) == 0 && std::memcmp (head + 8, "AIFC", 4) == 0)
        return aiffExactLength (bytes, true);

    int64_t pos = 0;
    for (int i = 0; i < 4 && std::memcmp (head, "ID3", 3) == 0; ++i)
    {
        // The size leaves out the 10-byte tag head, and a footer adds another 10. The next ten
        // bytes are then read into `head`, so the test for the FLAC marker looks behind the tags.
        pos += synchsafeSize (head + 6) + ((head[5] & 0x10) ? 20 : 10);
        if (! bytes.readAt (pos, head, 10))
            return -1;
    }
    if (std::memcmp (head, "fLaC", 4) == 0)
        return flacExactLength (bytes, pos);
    return -1;
}

int64_t probeExactLength (RandomAccessBytes& source)
{
    try
    {
        return exactLengthFromHeader (source);
    }
    catch (...)
    {
        return -1;
    }
}

int64_t probeExactLength (const juce::File& file)
{
    try
    {
        FileSource source (file);
        return exactLengthFromHeader (source);
    }
    catch (...)
    {
        return -1;
    }
}

} // namespace tavelin::core
