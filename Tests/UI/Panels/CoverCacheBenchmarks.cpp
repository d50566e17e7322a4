// tileFor, the painter's question, over 5,000 keys while requests wait behind a loader that never finishes,
// beside a plain std::map lookup of the same keys in the same run.
#include "Source/UI/Panels/CoverCache.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <map>

namespace
{
using namespace tavelin;

constexpr int keyCount = 5000;

std::vector<juce::String> makeKeys()
{
    std::vector<juce::String> keys;
    for (int i = 0; i < keyCount; ++i)
        keys.push_back ("Artist " + juce::String (i % 97) + "\x1f" + "Album " + juce::String (i));
    return keys;
}

void tileForWhileRequestsWait (benchmark::State& state)
{
    static juce::ScopedJuceInitialiser_GUI framework; // once: the posted results need a message queue
    juce::WaitableEvent open { true };
    {
        CoverCache cache ([&open] (const juce::File&) {
            open.wait (-1); // holds the first request: every later one waits in the queue
            return juce::Image();
        });
        const auto keys = makeKeys();
        const juce::File file ("/music/a.flac");
        // every other key has a stored tile of 128 px: 2,500 of them are 41 million pixels, over the budget
        juce::Image tile (juce::Image::ARGB, 128, 128, true);
        for (int i = 0; i < keyCount; i += 2)
            cache.deliver ({ keys[(size_t) i], file.getFullPathName(), 128 }, tile);

        size_t i = 0;
        // asking at 160 px: stored keys answer with their old tile and queue a request, the rest queue one
        for (auto _ : state)
        {
            benchmark::DoNotOptimize (cache.tileFor (keys[i], file, 160));
            if (++i == keys.size())
                i = 0;
        }
        state.counters["storedPixels"] = (double) cache.usedPixels;
        state.counters["budget"] = (double) cache.budgetPixels;
        state.counters["tiles"] = (double) cache.tiles.size();
        std::lock_guard<std::mutex> lock (cache.queueLock);
        state.counters["waiting"] = (double) cache.requests.size();
        if (cache.usedPixels > cache.budgetPixels)
            state.SkipWithError ("the stored pixels went over the budget");
        open.signal();
    }
}
BENCHMARK (tileForWhileRequestsWait);

void stdMapLookup (benchmark::State& state)
{
    const auto keys = makeKeys();
    std::map<juce::String, juce::Image> map;
    juce::Image tile (juce::Image::ARGB, 128, 128, true);
    for (int i = 0; i < keyCount; i += 2)
        map[keys[(size_t) i]] = tile;
    size_t i = 0;
    for (auto _ : state)
    {
        auto found = map.find (keys[i]);
        benchmark::DoNotOptimize (found == map.end() ? juce::Image() : found->second);
        if (++i == keys.size())
            i = 0;
    }
}
BENCHMARK (stdMapLookup);

} // namespace

BENCHMARK_MAIN();
