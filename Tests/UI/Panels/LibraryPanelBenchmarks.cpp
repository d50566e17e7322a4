// The library panel's rebuild over a 1,000,000-track index: the tracks page, and a two-word search through the
// folded search texts, beside the same substring scan over the same texts in Python 3 in the same run.
#include "Source/UI/Panels/LibraryPanel.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
using namespace tavelin;

constexpr int trackCount = 1000000;
const char* const query = "river night";

const char* const vocabulary[] = { "river", "night", "blue",   "stone",  "garden", "light", "shadow", "morning",
                                   "fire",  "rain",  "winter", "golden", "silver", "dream", "ocean",  "road",
                                   "heart", "wild",  "city",   "echo",   "glass",  "storm", "paper",  "summer" };

/** 1,000,000 tracks in 2,000 artists of 10 albums of 50 tracks, titles of three words from the vocabulary. */
std::shared_ptr<const core::LibraryIndex> bigIndex()
{
    // Built once and shared by all the benchmarks. The fixed random seed gives the same titles on
    // each run, so the results can be compared.
    static const auto index = [] {
        std::vector<core::LibraryTrack> tracks;
        tracks.reserve (trackCount);
        juce::Random random (7);
        const int words = (int) std::size (vocabulary);
        for (int i = 0; i < trackCount; ++i)
        {
            core::LibraryTrack t;
            // Track 1234, for example, falls to artist 2, album 4 (24 modulo 10) and number 35.
            // Ten albums of 50 tracks make 500 tracks per artist.
            const int artist = i / 500, album = (i / 50) % 10, number = i % 50 + 1;
            t.artist = t.albumArtist = "Artist " + juce::String (artist);
            t.album = "Album " + juce::String (album);
            t.trackNumber = number;
            t.title = juce::String (vocabulary[random.nextInt (words)]) + " " + vocabulary[random.nextInt (words)] + " "
                      + vocabulary[random.nextInt (words)];
            t.path = "/m/Music/" + t.artist + "/" + t.album + "/" + juce::String (number) + ".flac";
            tracks.push_back (std::move (t));
        }
        return core::LibraryIndex::build (std::move (tracks), false);
    }();
    return index;
}

struct Fixture
{
    // Members are built in this order and destroyed in reverse. The framework must exist before
    // the panel and outlive it, and the panel is handed the queue and the favourites when it is
    // built.
    juce::ScopedJuceInitialiser_GUI framework;
    core::Playlist queue;
    core::Favourites favourites;
    LibraryPanel panel { queue, favourites };

    Fixture()
    {
        panel.setSize (360, 800);
        panel.setLibrary (bigIndex());
    }
};

Fixture& fixture()
{
    // Created at the first call, which the benchmarks make before their timed loop, so building
    // the index and the panel is not measured.
    static Fixture f;
    return f;
}

void tracksPageRebuild (benchmark::State& state)
{
    auto& f = fixture();
    // The false argument holds back the change notice, so clearing the search does not set off a
    // rebuild of its own.
    f.panel.searchBox.setText ({}, false);
    f.panel.showSection (2);
    for (auto _ : state)
        f.panel.rebuild (false);
    state.counters["rows"] = (double) f.panel.rows.size();
}
BENCHMARK (tracksPageRebuild)->Unit (benchmark::kMillisecond);

void twoWordSearchRebuild (benchmark::State& state)
{
    auto& f = fixture();
    f.panel.showSection (2);
    f.panel.searchBox.setText (query, false);
    for (auto _ : state)
        f.panel.rebuild (false);
    state.counters["rows"] = (double) f.panel.rows.size();
    // The panel is shared, so the search must not be left behind to filter later measurements.
    f.panel.searchBox.setText ({}, false);
}
BENCHMARK (twoWordSearchRebuild)->Unit (benchmark::kMillisecond);

/** The same two-word scan in Python 3 over the same folded texts: each line one search text. */
void pythonSubstringScan (benchmark::State& state)
{
    const auto texts = juce::File::createTempFile (".txt");
    {
        // The inner block closes the file at its end, so the whole text is on disk before Python
        // opens it. Line breaks inside a text become spaces, which keeps one text per line.
        juce::FileOutputStream out (texts);
        for (const auto& t : bigIndex()->searchTexts)
            out << t.replaceCharacters ("\n\r", "  ") << "\n";
    }
    const auto script = juce::File::createTempFile (".py");
    script.replaceWithText (
        "import sys, time\n"
        "texts = open(sys.argv[1], encoding='utf-8').read().split('\\n')[:-1]\n"
        "words = sys.argv[2].split()\n"
        "for _ in range(int(sys.argv[3])):\n"
        "    t0 = time.perf_counter()\n"
        "    hits = [i for i, t in enumerate(texts) if all(w in t for w in words)]\n"
        "    print(time.perf_counter() - t0, len(hits))\n");
    juce::ChildProcess python;
    // The script prints one line per run, so it is asked for as many runs as the loop below will
    // make.
    const int runs = (int) state.max_iterations;
    juce::StringArray command { "python3", script.getFullPathName(), texts.getFullPathName(), query, juce::String (runs) };
    if (! python.start (command))
    {
        state.SkipWithError ("python3 did not start");
        return;
    }
    // Waits for the script to finish. All its scans are done before the loop starts, and the loop
    // only hands over their results.
    const auto lines = juce::StringArray::fromLines (python.readAllProcessOutput().trim());
    int line = 0;
    for (auto _ : state)
    {
        const auto fields = juce::StringArray::fromTokens (lines[line], " ", "");
        // The script times the scan alone, so starting Python and reading the file do not count.
        state.SetIterationTime (fields[0].getDoubleValue());
        state.counters["rows"] = fields[1].getDoubleValue();
        line = std::min (line + 1, lines.size() - 1);
    }
    texts.deleteFile();
    script.deleteFile();
}
// Manual time makes the benchmark use the reported seconds instead of its own clock.
BENCHMARK (pythonSubstringScan)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
