// The browser's tile rebuild with every built-in thumbnail decoded (the first one in the process) and with the
// pictures taken from the cache, beside libjpeg-turbo's djpeg decoding the same JPEG files.

#include "Source/UI/Scenes/SceneBrowser.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
juce::Array<juce::File> thumbnailFiles()
{
    return juce::File (TAVELIN_SOURCE_DIR "/Resources/Thumbnails").findChildFiles (juce::File::findFiles, false, "*.jpg");
}

tavelin::SceneBrowser& browser()
{
    static juce::ScopedJuceInitialiser_GUI framework;
    static tavelin::SceneBrowser card; // its constructor makes the tiles: the process's first rebuild
    return card;
}

// Registered first and run once: the constructor's rebuild is the one that decodes every picture.
void firstRebuild (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto& card = browser();
        benchmark::DoNotOptimize (card.tiles.size());
    }
    state.counters["thumbnails"] = (double) thumbnailFiles().size();
}
BENCHMARK (firstRebuild)->Iterations (1)->Unit (benchmark::kMillisecond);

void cachedRebuild (benchmark::State& state)
{
    auto& card = browser();
    card.setSize (500, 700);
    for (auto _ : state)
        card.rebuildTiles();
}
BENCHMARK (cachedRebuild)->Unit (benchmark::kMillisecond);

// One djpeg process per file (its start is in the figure), all files per iteration.
void djpegDecode (benchmark::State& state)
{
    const auto files = thumbnailFiles();
    juce::String all;
    for (const auto& f : files)
        all << " '" << f.getFullPathName() << "'";
    const auto line = "for f in" + all + "; do djpeg -outfile /dev/null \"$f\" || exit 1; done";
    for (auto _ : state)
        if (std::system (("sh -c '" + line.replace ("'", "'\\''") + "'").toRawUTF8()) != 0)
            state.SkipWithError ("djpeg failed");
    state.counters["files"] = (double) files.size();
}
BENCHMARK (djpegDecode)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
