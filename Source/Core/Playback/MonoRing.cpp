#include "Source/Core/Playback/MonoRing.h"

#include "Source/Core/Playback/TapRing.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tavelin::core
{

MonoRing::MonoRing (int32_t capacity) : size (capacity)
{
    // aligned_alloc wants a multiple of the alignment
    const size_t bytes = ((sizeof (float) * (size_t) size + 31) / 32) * 32;
    void* block = std::aligned_alloc (32, bytes);
    if (block == nullptr)
        throw std::bad_alloc();
    std::memset (block, 0, bytes);
    data.reset (static_cast<float*> (block));
}

int MonoRing::write (const float* left, const float* right, int frames) noexcept
{
    if (left == nullptr || frames <= 0)
        return 0;
    const auto w = writeIndex.load();
    const auto count = std::min ((int32_t) frames, TapRing::freeSpace (readIndex.load(), w, size));
    float* out = data.get();

    TapRing::forPieces (w, count, size, [&] (int32_t at, int32_t from, int32_t n) {
        if (right == nullptr)
        {
            std::memcpy (out + at, left + from, (size_t) n * sizeof (float));
            return;
        }
        for (int32_t i = 0; i < n; ++i)
            out[at + i] = (left[from + i] + right[from + i]) * 0.5f;
    });

    writeIndex.exchange ((w + count) % size);
    return count;
}

int MonoRing::read (float* destination, int max) noexcept
{
    if (destination == nullptr || max <= 0)
        return 0;
    const auto start = readIndex.load();
    const auto count = std::min ((int32_t) max, TapRing::available (start, writeIndex.load(), size));
    const float* in = data.get();

    TapRing::forPieces (start, count, size, [&] (int32_t at, int32_t to, int32_t n) {
        std::memcpy (destination + to, in + at, (size_t) n * sizeof (float));
    });

    readIndex.exchange ((start + count) % size);
    return count;
}

int MonoRing::available() const noexcept
{
    return TapRing::available (readIndex.load(), writeIndex.load(), size);
}

void MonoRing::discard() noexcept
{
    readIndex.exchange (writeIndex.load());
}

} // namespace tavelin::core
