#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace tavelin::core
{

/** The mono copy of played or captured audio that the scenes read: a single-producer single-consumer ring of
    floats with atomic indexes. One slot stays empty, so it holds capacity - 1 samples. A write never allocates,
    locks or waits; what does not fit is dropped (the newest samples), so a reader that stopped never slows the
    writer. The storage is 32-byte aligned and zeroed; the constructor throws std::bad_alloc when it cannot be
    had. */
class MonoRing
{
public:
    /** capacity must be a power of two. */
    explicit MonoRing (int32_t capacity);

    /** Writes (left + right) x 0.5 per frame, or left alone when right is null; answers the frames taken. */
    int write (const float* left, const float* right, int frames) noexcept;

    /** Copies up to `max` waiting samples to `destination`; answers how many. */
    int read (float* destination, int max) noexcept;

    int available() const noexcept;
    /** Drops everything waiting (the reader's side). */
    void discard() noexcept;

    int32_t capacity() const noexcept { return (int32_t) size; }

private:
    const uint32_t size; // a power of two
    std::atomic<uint32_t> readIndex { 0 }; // samples ever taken
    std::atomic<uint32_t> writeIndex { 0 }; // samples ever written
    std::unique_ptr<float[], void (*) (void*)> data { nullptr, std::free };
};

} // namespace tavelin::core
