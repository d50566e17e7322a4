// The browser's tile rebuild with every built-in thumbnail decoded (the first one in the process) and with the
// pictures taken from the cache, beside libjpeg-turbo's djpeg and the framework's decoder on the same JPEG files.

#include "Tests/Support/BuildPaths.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Scenes/SceneBrowser.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
std::unique_ptr<tavelin::SceneBrowser> card;

juce::Array<juce::File> thumbnailFiles()
{
    return juce::File (TAVELIN_SOURCE_DIR).getChildFile ("Resources/Thumbnails").findChildFiles (juce::File::findFiles, false, "*.jpg");
}

// Registered first and run once: the constructor's rebuild is the one that decodes every picture.
void firstRebuild (benchmark::State& state)
{
    for (auto _ : state)
        card = std::make_unique<tavelin::SceneBrowser>();
    state.counters["thumbnails"] = (double) thumbnailFiles().size();
}
BENCHMARK (firstRebuild)->Iterations (1)->Unit (benchmark::kMillisecond);

void cachedRebuild (benchmark::State& state)
{
    card->setSize (500, 700);
    for (auto _ : state)
        card->rebuildTiles();
}
BENCHMARK (cachedRebuild)->Unit (benchmark::kMillisecond);

// The same files decoded in this process by the framework, nothing kept; with the argument 1 also shrunk to
// 320 px wide as the cache does.
void frameworkDecode (benchmark::State& state)
{
    const bool shrink = state.range (0) != 0;
    juce::Array<juce::MemoryBlock> bytes;
    for (const auto& f : thumbnailFiles())
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        bytes.add (block);
    }
    for (auto _ : state)
        for (const auto& b : bytes)
        {
            auto picture = juce::ImageFileFormat::loadFrom (b.getData(), b.getSize());
            if (shrink && picture.getWidth() > 320)
                picture = picture.rescaled (320, picture.getHeight() * 320 / picture.getWidth(),
                                            juce::Graphics::highResamplingQuality);
            benchmark::DoNotOptimize (picture.getWidth());
        }
    state.counters["files"] = (double) bytes.size();
}
BENCHMARK (frameworkDecode)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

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

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    // made on first use, not part of the figure: the shared registry and the translation tables
    tavelin::registrySceneMood ("galaxy");
    tavelin::translate ("Close");
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    card.reset();
    tavelin::releaseThemeTypefaces();
    return 0;
}
