// Listing ten installed packs of 20 MiB each (every entry read, hashed and the signature checked), beside
// sha256sum(1) hashing the same ten files in the same run. Run from a Release build with -DTAVELIN_BENCHMARKS=ON.
#include "Source/Core/Packs/PackStore.h"
#include "Tests/Support/PackFixtures.h"
#include "Tests/Support/TestSupport.h"

#include <benchmark/benchmark.h>

using namespace tavelin;

namespace
{
constexpr int packCount = 10;
constexpr size_t pictureBytes = 20u << 20;

struct Shelf
{
    juce::File folder;
    juce::String key;
    juce::StringArray files;
};

// ten packs with one scene and a 20 MiB preview of random bytes, stored uncompressed
const Shelf& shelf()
{
    static const Shelf made = [] {
        Shelf s;
        s.folder = test::makeTempFolder ("pack-bench").getChildFile ("Packs");
        s.folder.createDirectory();
        auto& signer = test::TestSigner::stranger();
        s.key = signer.keyText();
        juce::Random random (7);
        for (int p = 0; p < packCount; ++p)
        {
            auto pack = test::TestPack::plain ("bench_" + juce::String (p), 1);
            pack.scenes[0].preview = "previews/big.png";
            juce::MemoryBlock big (pictureBytes);
            random.fillBitsRandomly (big.getData(), big.getSize());
            pack.pictures = { { "previews/big.png", big } };
            const auto file = s.folder.getChildFile (pack.id + ".vekpack");
            test::writeZip (file, pack.entries (signer), 0);
            s.files.add (file.getFullPathName());
        }
        return s;
    }();
    return made;
}

void listTenPacks (benchmark::State& state)
{
    const auto& s = shelf();
    const core::PackStore store (s.folder, s.key);
    size_t listed = 0;
    for (auto _ : state)
        listed = store.listInstalled().size();
    if (listed != packCount)
        state.SkipWithError ("not every pack verified");
    state.SetBytesProcessed ((int64_t) state.iterations() * packCount * (int64_t) pictureBytes);
}
BENCHMARK (listTenPacks)->Unit (benchmark::kMillisecond)->UseRealTime();

void sha256sumOfTheSameFiles (benchmark::State& state)
{
    const auto& s = shelf();
    juce::StringArray command { "sha256sum" };
    command.addArray (s.files);
    for (auto _ : state)
        if (test::runTool (command) != 0)
            state.SkipWithError ("sha256sum failed");
    state.SetBytesProcessed ((int64_t) state.iterations() * packCount * (int64_t) pictureBytes);
}
BENCHMARK (sha256sumOfTheSameFiles)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
