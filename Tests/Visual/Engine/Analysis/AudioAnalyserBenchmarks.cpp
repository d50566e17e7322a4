// Cost of one AudioAnalyser::push of a 512-sample stereo block, full and light mode, at three rates, beside
// libebur128 metering the same block (M|S) as a reference. Every global operator new is counted; the
// "allocs" counter is the number of allocations per push and must stay 0.

#include "Visual/Engine/Analysis/AudioAnalyser.h"
#include "Visual/Engine/Analysis/FeatureHub.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <numbers>
#include <random>
#include <vector>

namespace
{
// Counts calls to the replaced operator new in the whole process, the benchmark library's own
// included, so a reading is useful only as a difference between two points in time.
std::atomic<std::uint64_t> allocations { 0 };
}

namespace
{
// Shared by the four operator new forms. The plain forms pass alignment 0 and so end up in malloc.
void* countedAllocation (std::size_t size, std::size_t alignment)
{
    // Relaxed order is enough because the counter guards no other data; only the total matters.
    allocations.fetch_add (1, std::memory_order_relaxed);
    // malloc (0) may return null, which the test below would take for a failed allocation, while
    // operator new has to return a real pointer even for size 0.
    size = size == 0 ? 1 : size;
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 100 bytes at alignment 64 become (100 + 63) / 64 * 64 = 128.
    void* p = alignment <= alignof (std::max_align_t)
        ? std::malloc (size)
        : std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

// Kept out of line: inlined, g++ pairs the free with the operator new above and warns of a mismatch.
[[gnu::noinline]] void release (void* p) noexcept
{
    // free takes memory from both malloc and aligned_alloc, so the delete forms can share this one
    // path and ignore size and alignment.
    std::free (p);
}
} // namespace

void* operator new (std::size_t size)
{
    return countedAllocation (size, 0);
}
void* operator new[] (std::size_t size)
{
    return countedAllocation (size, 0);
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return countedAllocation (size, (std::size_t) a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return countedAllocation (size, (std::size_t) a);
}
void operator delete (void* p) noexcept
{
    release (p);
}
void operator delete[] (void* p) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}

namespace
{
using namespace vek::visual::v1;

constexpr int blockSize = 512;

// Music-like input: a few tones over noise, so every part of the step has work to do.
std::vector<float> testSignal (double rate, int count, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> white (-0.1f, 0.1f);
    std::vector<float> out ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        const double t = i / rate;
        out[(size_t) i] = (float) (0.3 * std::sin (2 * std::numbers::pi * 110 * t)
                                   + 0.2 * std::sin (2 * std::numbers::pi * 659.3 * t))
            + white (random);
    }
    return out;
}

// Setup, signals included, is finished before the counter is read, so the figures cover the pushes
// alone. The hub is declared before the analyser that points to it and is therefore destroyed
// after it.
void pushBlock (benchmark::State& state, bool light)
{
    const double rate = (double) state.range (0);
    auto hub = std::make_unique<FeatureHub>();
    hub->claimChannel (4);

    AudioAnalyser analyser;
    analyser.setLightMode (light);
    analyser.setHub (hub.get(), light);
    analyser.prepare (rate);

    // A whole number of blocks, 32768 samples, so the offset wraps exactly at the end: the last
    // block starts at 32256 and never reads past the vectors.
    const int length = blockSize * 64;
    const auto left = testSignal (rate, length, 1);
    const auto right = testSignal (rate, length, 2);
    int offset = 0;

    const auto before = allocations.load();
    std::uint64_t pushes = 0;

    for (auto _ : state)
    {
        analyser.push (left.data() + offset, right.data() + offset, blockSize);
        offset = (offset + blockSize) % length;
        ++pushes;
    }

    // An average, so a rare allocation still shows: one in 1000 pushes gives 0.001, not 0.
    state.counters["allocs"] = benchmark::Counter ((double) (allocations.load() - before) / (double) pushes);
    // Needed to read the times: where the hop is 2048 samples, only every fourth push of 512
    // completes one, and the time per push is the mean over cheap and costly pushes.
    state.counters["hop"] = analyser.getHop();
}

void BM_PushFull (benchmark::State& state)
{
    pushBlock (state, false);
}
void BM_PushLight (benchmark::State& state)
{
    pushBlock (state, true);
}

void BM_Libebur128Reference (benchmark::State& state)
{
    const auto rate = (unsigned) state.range (0);
    auto* meter = ebur128_init (2, rate, EBUR128_MODE_M | EBUR128_MODE_S);
    const int length = blockSize * 64;
    const auto left = testSignal (rate, length, 1);
    const auto right = testSignal (rate, length, 2);
    // libebur128 takes interleaved samples; they are laid out before the loop so that the copying
    // is not timed.
    std::vector<float> interleaved ((size_t) length * 2);
    for (size_t i = 0; i < (size_t) length; ++i)
    {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }

    int offset = 0;
    double loudness = 0;
    for (auto _ : state)
    {
        // The offset counts frames, hence the factor 2 into the interleaved data, while the block
        // size is passed in frames as it is.
        ebur128_add_frames_float (meter, interleaved.data() + 2 * offset, blockSize);
        ebur128_loudness_momentary (meter, &loudness);
        benchmark::DoNotOptimize (loudness);
        offset = (offset + blockSize) % length;
    }

    ebur128_destroy (&meter);
}
} // namespace

// The argument is the sample rate, read back through state.range (0).
BENCHMARK (BM_PushFull)->Arg (48000)->Arg (96000)->Arg (192000);
BENCHMARK (BM_PushLight)->Arg (48000)->Arg (96000)->Arg (192000);
BENCHMARK (BM_Libebur128Reference)->Arg (48000)->Arg (96000)->Arg (192000);

BENCHMARK_MAIN();
