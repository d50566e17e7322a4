/*
 * Computes the SHA-256 digest of bytes held in memory and returns it as hexadecimal text.
 * sha256Hex feeds whole 64-byte blocks straight from the input to compress, then pads what is left
 * in a local buffer and compresses that too. Blocks must go in input order, because each call
 * mixes its block into the state left by the one before.
 */
#include "Sha256.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace vek::visual::v1
{

namespace
{
constexpr std::array<std::uint32_t, 64> roundConstants {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must be 1 to 31; 0 would shift left by 32, which is undefined. The callers here use 2 to 25.
constexpr std::uint32_t rotateRight (std::uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// Reads exactly 64 bytes at block and updates state in place.
void compress (std::array<std::uint32_t, 8>& state, const unsigned char* block)
{
    std::array<std::uint32_t, 64> w {};

    // Words are big-endian whatever the machine: bytes 61 62 63 80 become 0x61626380.
    for (size_t t = 0; t < 16; ++t)
        w[t] = (std::uint32_t (block[4 * t]) << 24) | (std::uint32_t (block[4 * t + 1]) << 16)
            | (std::uint32_t (block[4 * t + 2]) << 8) | std::uint32_t (block[4 * t + 3]);

    for (size_t t = 16; t < 64; ++t)
    {
        const auto s0 = rotateRight (w[t - 15], 7) ^ rotateRight (w[t - 15], 18) ^ (w[t - 15] >> 3);
        const auto s1 = rotateRight (w[t - 2], 17) ^ rotateRight (w[t - 2], 19) ^ (w[t - 2] >> 10);
        // Needs words up to 16 places back, so t must ascend. Sums wrap modulo 2^32, as the
        // algorithm requires.
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }

    auto a = state[0], b = state[1], c = state[2], d = state[3];
    auto e = state[4], f = state[5], g = state[6], h = state[7];

    for (size_t t = 0; t < 64; ++t)
    {
        const auto sum1 = rotateRight (e, 6) ^ rotateRight (e, 11) ^ rotateRight (e, 25);
        const auto choose = (e & f) ^ (~e & g);
        const auto t1 = h + sum1 + choose + roundConstants[t] + w[t];
        const auto sum0 = rotateRight (a, 2) ^ rotateRight (a, 13) ^ rotateRight (a, 22);
        const auto majority = (a & b) ^ (a & c) ^ (b & c);
        const auto t2 = sum0 + majority;

        // Shifts from h down so each value is copied before it is overwritten.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }

    // Added to the old state, not stored over it; this chains the blocks.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}
} // namespace

std::string sha256Hex (std::string_view bytes)
{
    std::array<std::uint32_t, 8> state { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };

    const auto* data = reinterpret_cast<const unsigned char*> (bytes.data());
    const size_t size = bytes.size();
    size_t offset = 0;

    for (; offset + 64 <= size; offset += 64)
        compress (state, data + offset);

    // The tail, the 0x80 marker and the 64-bit bit length take one or two final blocks.
    std::array<unsigned char, 128> tail {};
    const size_t rest = size - offset;

    for (size_t i = 0; i < rest; ++i)
        tail[i] = data[offset + i];

    // rest is at most 63, so the marker always fits.
    tail[rest] = 0x80;
    // The marker and length take 9 bytes: 55 left over fill one block exactly, 56 need a second.
    const size_t tailSize = rest < 56 ? 64 : 128;
    const std::uint64_t bitLength = std::uint64_t (size) * 8;

    // Stores the length big-endian, lowest byte last: 3 input bytes end the block with 0x18.
    for (size_t i = 0; i < 8; ++i)
        tail[tailSize - 1 - i] = static_cast<unsigned char> (bitLength >> (8 * i));

    compress (state, tail.data());

    if (tailSize == 128)
        compress (state, tail.data() + 64);

    std::string hex;
    hex.reserve (64);

    for (const auto word : state)
    {
        // Eight digits and the terminator; leading zeros are kept so the result is always 64
        // characters.
        char digits[9];
        std::snprintf (digits, sizeof (digits), "%08x", static_cast<unsigned int> (word));
        hex += digits;
    }

    return hex;
}

} // namespace vek::visual::v1
