// A scan of a 10,000-file tree into an empty library and its rescan without change, beside find(1) listing the same
// tree in the same run; and the evaluation of a smart playlist with eight rules in random order over 1,000,000
// synthetic tracks. Run from a Release build with -DTAVELIN_BENCHMARKS=ON.
#include "Source/Core/Library/Favourites.h"
#include "Source/Core/Library/LibraryScan.h"
#include "Source/Core/Library/SmartPlaylist.h"
#include "Source/Core/Runtime/Runtime.h"
#include "Tests/Support/TestSupport.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <unistd.h>

using namespace tavelin;

namespace
{
// The tree builder divides by 10 and 100, so keep this a multiple of 100 to get full albums and
// artists.
constexpr int fileCount = 10000;

/** 1,000 album folders of ten MP3 files each (hard links to one short file tagged by lame), with a cover and a
    text file beside every album. */
const juce::File& benchTree()
{
    // The static local is built on the first call and then shared, so the three file benchmarks
    // work on the same tree. Each calls benchTree() before its timed loop, which keeps the
    // building out of the measurement.
    static const juce::File root = [] {
        const auto folder = test::makeTempFolder ("scan-bench");
        const auto wav = folder.getChildFile ("s.wav");
        const auto mp3 = folder.getChildFile ("s.mp3");
        test::runTool ({ "sox", "-n", "-r", "44100", "-c", "1", wav.getFullPathName(), "synth", "0.1", "sine", "440" });
        test::runTool ({ "lame", "--quiet", "--tt", "Title", "--ta", "Artist", "--tl", "Album", "--ty", "1999",
                         wav.getFullPathName(), mp3.getFullPathName() });
        const auto tree = folder.getChildFile ("Music");
        // Worked example: i = 1234 gives "Artist 12/Album 123/5 Track.mp3".
        for (int i = 0; i < fileCount; ++i)
        {
            const auto album =
                tree.getChildFile ("Artist " + juce::String (i / 100)).getChildFile ("Album " + juce::String (i / 10));
            // The first of ten files makes the album folder, which has to exist before links are
            // put into it.
            if (i % 10 == 0)
            {
                album.createDirectory();
                album.getChildFile ("cover.jpg").create();
                album.getChildFile ("notes.txt").create();
            }
            const auto target = album.getChildFile (juce::String (i % 10 + 1) + " Track.mp3");
            // A hard link needs the source and the target on one file system, which holds as both
            // lie under the same temporary folder. A failed link aborts, since a smaller tree
            // would give figures that can't be compared.
            if (::link (mp3.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
                std::abort();
        }
        return tree;
    }();
    return root;
}

void scanIntoEmptyLibrary (benchmark::State& state)
{
    const auto& tree = benchTree();
    size_t found = 0;
    for (auto _ : state)
    {
        // The null previous index leaves nothing to take over, so each pass treats the files as
        // new.
        const auto result = core::scanLibraryFolders ({ tree.getFullPathName() }, nullptr, {}, {}, {});
        found = result.tracks.size();
    }
    // Checked after the loop so that the comparison isn't timed.
    if (found != (size_t) fileCount)
        state.SkipWithError ("not every file became a track");
    state.counters["files"] = fileCount;
}

void rescanWithoutChange (benchmark::State& state)
{
    const auto& tree = benchTree();
    // The first scan and its index are made outside the timed loop; the loop measures only rescans
    // against them.
    const auto first = core::scanLibraryFolders ({ tree.getFullPathName() }, nullptr, {}, {}, {});
    const auto previous = core::LibraryIndex::build (first.tracks, true);
    // Starts at -1 so that a loop that never stored a result is reported as an error too.
    int changes = -1;
    for (auto _ : state)
    {
        const auto result = core::scanLibraryFolders ({ tree.getFullPathName() }, previous.get(), {}, {}, {});
        changes = result.added + result.changed + result.removed;
    }
    if (changes != 0)
        state.SkipWithError ("the rescan found changes");
    state.counters["files"] = fileCount;
}

// The yardstick for the two scans. Its time includes starting the find process.
void findListing (benchmark::State& state)
{
    const auto& tree = benchTree();
    juce::String out;
    for (auto _ : state)
        if (test::runTool ({ "find", tree.getFullPathName(), "-type", "f", "-name", "*.mp3" }, &out) != 0)
            state.SkipWithError ("find failed");
    // Only the MP3 files are listed, not the covers and notes, so the line count must equal
    // fileCount. The trim drops the line break after the last path.
    if (juce::StringArray::fromLines (out.trim()).size() != fileCount)
        state.SkipWithError ("find did not list every file");
    state.counters["files"] = fileCount;
}

std::shared_ptr<const core::LibraryIndex> millionTracks()
{
    std::vector<core::LibraryTrack> tracks (1000000);
    // The fixed seed gives the same library in each run, so results can be compared.
    juce::Random random (7);
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        auto& t = tracks[i];
        // Worked example: i = 1234 is track 5 of "Album 123" by "Artist 12", and an MP3 because
        // 1234 % 3 is 1.
        const auto artist = juce::String ((int) i / 100), album = juce::String ((int) i / 10);
        t.path = "/home/u/Music/Artist " + artist + "/Album " + album + "/" + juce::String ((int) i % 10 + 1)
            + (i % 3 == 0 ? " Song.flac" : " Song.mp3");
        t.title = "Song " + juce::String (random.nextInt (100000));
        t.artist = "Artist " + artist;
        t.album = "Album " + album;
        t.genre = i % 7 == 0 ? "Rock" : "Jazz";
        t.trackNumber = (int) i % 10 + 1;
        // Gives years from 1960 to 2019; nextInt excludes its limit.
        t.year = 1960 + random.nextInt (60);
        t.seconds = 60.0 + random.nextInt (600);
        // Widened to 64 bits before the multiplication, as the product can come close to
        // 100,000,000,000.
        t.modified = 1600000000000LL + (int64_t) random.nextInt (1000000000) * 100;
    }
    return core::LibraryIndex::build (std::move (tracks), true);
}

void evaluateEightRules (benchmark::State& state)
{
    const auto library = millionTracks();
    core::Favourites favourites;
    favourites.toggle ({ library->tracks[5].path, "", "", "", -1.0 });
    core::SmartPlaylist playlist;
    playlist.name = "bench";
    playlist.order = core::SmartOrder::random;
    namespace F = core::SmartField;
    namespace O = core::SmartOperator;
    // Text rules carry their value in the third member and number rules in the fourth. Some rules
    // drop nothing, such as genre, where only Rock and Jazz occur, yet they still add to the work
    // measured.
    playlist.rules = { { F::artist, O::contains, "artist 1", 0 },
                       { F::album, O::notContains, "album 99", 0 },
                       { F::title, O::contains, "song", 0 },
                       { F::genre, O::isNot, "Pop", 0 },
                       { F::format, O::is, "mp3", 0 },
                       { F::year, O::greater, "", 1970 },
                       { F::length, O::greater, "", 2 },
                       { F::favourite, O::no, "", 0 } };
    size_t chosen = 0;
    uint32_t seed = 1;
    // The seed goes up with each pass, so the passes don't ask for the same random order again.
    // The library is built once, before the loop.
    for (auto _ : state)
        chosen = core::evaluateSmartPlaylist (playlist, *library, favourites, 1.7e9, seed++).size();
    state.counters["tracks"] = (double) library->tracks.size();
    state.counters["chosen"] = (double) chosen;
}
} // namespace

// The three file benchmarks use wall-clock time, because waiting for the disk and the work of the
// find process don't show in this process's CPU time. The evaluation below runs in memory and
// keeps the default.
BENCHMARK (scanIntoEmptyLibrary)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (rescanWithoutChange)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
BENCHMARK (findListing)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
BENCHMARK (evaluateEightRules)->Unit (benchmark::kMillisecond)->Iterations (3);

int main (int argc, char** argv)
{
    core::applyStartupLocale();
    // Keeps JUCE's message system alive while the benchmarks run. Being locals, this and the
    // temporary home end after Shutdown, in reverse order.
    juce::ScopedJuceInitialiser_GUI juce;
    test::ScopedTempHome home;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
