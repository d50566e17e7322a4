// listMilkdropPresets over a tree of 20,000 files (4,000 of them presets, in 200 folders) beside
// `find <tree> -name '*.milk'` on the same tree, in the same run.
#include "Source/UI/Main/MilkdropPresets.h"

#include <benchmark/benchmark.h>

namespace
{
const juce::File& presetTree()
{
    // The tree is built once, on the first call, by the initialiser of this local static. Each
    // benchmark calls presetTree() ahead of its loop, so the building stays out of the timed part
    // and both walk the same files.
    static const juce::File tree = [] {
        auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tavelin_preset_tree");
        root.deleteRecursively();
        for (int folder = 0; folder < 200; ++folder)
        {
            // Integer division puts ten sets in a pack: folder 57 becomes "pack 5/set 57", so the
            // presets lie two levels down.
            auto dir = root.getChildFile ("pack " + juce::String (folder / 20)).getChildFile ("set " + juce::String (folder));
            dir.createDirectory();
            for (int i = 0; i < 100; ++i)
            {
                // i = 0, 5, ... 95 gives 20 presets in a folder, 200 * 20 = 4,000 in all.
                const bool preset = i % 5 == 0;
                dir.getChildFile ("item " + juce::String (i) + (preset ? ".milk" : ".jpg")).replaceWithText ("[preset00]\n");
            }
        }
        return root;
    }();
    return tree;
}

void listPresets (benchmark::State& state)
{
    const auto& tree = presetTree();
    int count = 0;
    for (auto _ : state)
    {
        count = tavelin::listMilkdropPresets (tree).size();
        benchmark::DoNotOptimize (count);
    }
    state.counters["presets"] = count;
}

void findReference (benchmark::State& state)
{
    const auto& tree = presetTree();
    int count = 0;
    for (auto _ : state)
    {
        juce::ChildProcess find;
        juce::StringArray command;
        command.addArray ({ juce::String ("find"), tree.getFullPathName(), juce::String ("-name"), juce::String ("*.milk") });
        if (! find.start (command))
        {
            state.SkipWithError ("find did not start");
            return;
        }
        // Without the trim, the newline that ends the last path would make fromLines count one
        // empty line too many.
        count = juce::StringArray::fromLines (find.readAllProcessOutput().trim()).size();
        benchmark::DoNotOptimize (count);
    }
    state.counters["presets"] = count;
}

BENCHMARK (listPresets)->Unit (benchmark::kMillisecond);
BENCHMARK (findReference)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Deleted after the last benchmark, a step for which BENCHMARK_MAIN leaves no place.
    presetTree().deleteRecursively();
    return 0;
}
