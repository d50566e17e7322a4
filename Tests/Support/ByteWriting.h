#pragma once
// Appending header fields to hand-made file bytes, for the fixtures that build damaged or hostile files.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tavelin::test
{
inline void put32be (std::vector<uint8_t>& v, uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8)
        v.push_back ((uint8_t) (x >> s));
}

inline void put16be (std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back ((uint8_t) (x >> 8));
    v.push_back ((uint8_t) x);
}

inline void putText (std::vector<uint8_t>& v, const char* t)
{
    v.insert (v.end(), t, t + std::strlen (t));
}

/** The low `n` bytes of x, least significant first. */
inline void putLittle (std::vector<uint8_t>& v, uint64_t x, int n = 4)
{
    for (int i = 0; i < n; ++i)
        v.push_back ((uint8_t) (x >> (8 * i)));
}

/** The 44-byte header of a 16-bit PCM WAVE file with `dataBytes` of samples after it. */
inline std::string pcmWaveHeader (uint32_t sampleRate, uint32_t channels, uint32_t dataBytes)
{
    std::vector<uint8_t> v;
    putText (v, "RIFF");
    putLittle (v, 36 + (uint64_t) dataBytes);
    putText (v, "WAVEfmt ");
    putLittle (v, 16);
    putLittle (v, 1, 2);
    putLittle (v, channels, 2);
    putLittle (v, sampleRate);
    putLittle (v, (uint64_t) sampleRate * channels * 2);
    putLittle (v, channels * 2, 2);
    putLittle (v, 16, 2);
    putText (v, "data");
    putLittle (v, dataBytes);
    return { v.begin(), v.end() };
}
} // namespace tavelin::test
