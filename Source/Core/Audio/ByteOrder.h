#pragma once

#include <cstdint>

namespace tavelin::core
{

/** Fixed-size numbers in the byte orders that audio containers and tags store; the caller has checked that the
    bytes are there. One set for every reader of file structures. */
inline uint16_t readBigEndian16 (const uint8_t* p)
{
    return (uint16_t) ((p[0] << 8) | p[1]);
}

inline uint32_t readBigEndian24 (const uint8_t* p)
{
    return ((uint32_t) p[0] << 16) | ((uint32_t) p[1] << 8) | (uint32_t) p[2];
}

inline uint32_t readBigEndian32 (const uint8_t* p)
{
    return ((uint32_t) p[0] << 24) | readBigEndian24 (p + 1);
}

inline uint64_t readBigEndian64 (const uint8_t* p)
{
    return ((uint64_t) readBigEndian32 (p) << 32) | readBigEndian32 (p + 4);
}

inline uint16_t readLittleEndian16 (const uint8_t* p)
{
    return (uint16_t) (p[0] | (p[1] << 8));
}

inline uint32_t readLittleEndian32 (const uint8_t* p)
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

inline uint64_t readLittleEndian64 (const uint8_t* p)
{
    return (uint64_t) readLittleEndian32 (p) | ((uint64_t) readLittleEndian32 (p + 4) << 32);
}

/** The first `n` bytes (at most 8) as one number. */
inline uint64_t readLittleEndian (const uint8_t* bytes, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | bytes[i];
    return v;
}

inline uint64_t readBigEndian (const uint8_t* bytes, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | bytes[i];
    return v;
}

/** The four-character code of a type or chunk name as a big-endian number. */
constexpr uint32_t fourcc (const char* t)
{
    return ((uint32_t) (uint8_t) t[0] << 24) | ((uint32_t) (uint8_t) t[1] << 16) | ((uint32_t) (uint8_t) t[2] << 8)
        | (uint32_t) (uint8_t) t[3];
}

/** True when none of the four bytes has its top bit set, as an ID3v2 size must. */
inline bool isSynchsafe (const uint8_t* b)
{
    return ((b[0] | b[1] | b[2] | b[3]) & 0x80) == 0;
}

/** The 28-bit ID3v2 size: 7 bits a byte, most significant first; top bits are ignored. */
inline int64_t synchsafeSize (const uint8_t* b)
{
    return ((int64_t) (b[0] & 0x7f) << 21) | ((b[1] & 0x7f) << 14) | ((b[2] & 0x7f) << 7) | (b[3] & 0x7f);
}

} // namespace tavelin::core
