// LibraryIndex::build of 1,000,000 synthetic tracks, and save and load of its "Library.json", beside jq reading
// the same file in the same run. "peak_MiB" is the rise of the process's peak resident memory during the step
// (for jq: the child's peak). Run from a Release build with -DTAVELIN_BENCHMARKS=ON.
#include "Source/Core/Library/LibraryFile.h"
#include "Source/Core/Library/LibraryIndex.h"
#include "Source/Core/Runtime/Runtime.h"
#include "Tests/Support/TestSupport.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/resource.h>

using namespace tavelin;

namespace
{
// The load and jq benchmarks also compare their counts with this number, so an incomplete read is
// reported as an error.
constexpr int trackCount = 1000000;

/** 10,000 artists of 10 albums of 10 tracks; every 50th album a compilation of 10 artists in one folder. */
std::vector<core::LibraryTrack> syntheticTracks()
{
    std::vector<core::LibraryTrack> tracks;
    tracks.reserve (trackCount);
    // The fixed seed makes every call produce the same tracks, which keeps the benchmarks
    // comparable.
    juce::Random random (42);
    for (int i = 0; i < trackCount; ++i)
    {
        // Example: i = 573 gives artist 5, album 7 and number 4. Its running album number is 57,
        // and 57 % 50 is 7, so it belongs to a compilation and its artist is "Artist 54" (5 * 10 +
        // 4), while the folder stays that of artist 5.
        const int artist = i / 100, album = (i / 10) % 10, number = i % 10 + 1;
        const bool compilation = (i / 10) % 50 == 7;
        core::LibraryTrack t;
        const auto artistName = "Artist " + juce::String (compilation ? artist * 10 + number : artist);
        const auto folder = "/home/u/Music/Artist " + juce::String (artist) + "/Album " + juce::String (album);
        // The running number i keeps each path unique, whereas titles are drawn from 100,000
        // values and repeat.
        t.path = folder + "/" + juce::String (number).paddedLeft ('0', 2) + " Track " + juce::String (i) + ".flac";
        t.title = "Track " + juce::String (random.nextInt (100000));
        t.artist = artistName;
        t.album = "Album " + juce::String (album) + " of " + juce::String (artist);
        t.genre = "Genre " + juce::String (artist % 40);
        t.trackNumber = number;
        t.year = 1960 + artist % 60;
        t.seconds = 120.0 + random.nextInt (300) + 0.5;
        t.size = 20000000 + random.nextInt (10000000);
        t.modified = 1600000000000LL + (int64_t) i * 1000;
        tracks.push_back (std::move (t));
    }
    return tracks;
}

/** Resets the peak resident size of this process, so that the next reading is the step's own peak. */
void resetPeak()
{
    malloc_trim (0); // memory freed by the step before goes back to the system, so the next step's own shows
    // On Linux, writing 5 here sets the recorded peak (VmHWM) back to the current resident size.
    // The temporary stream is closed at the end of the statement, so the reset is done before the
    // caller goes on.
    std::ofstream ("/proc/self/clear_refs") << "5";
}

// The kernel gives the value in kB, so "VmHWM: 204800 kB" becomes 200.0; stod skips the leading
// blanks and stops at the unit. Without such a line the result is 0.
double peakMiB()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;
    return 0.0;
}

double currentMiB()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;
    return 0.0;
}

// Created once, on the first call, and then shared, so that loading and jq read the very same
// file. Callers fetch it before their timing loop to keep its creation out of the result.
const juce::File& benchFile()
{
    static const juce::File file = [] {
        const auto f = test::makeTempFolder ("bench").getChildFile ("Library.json");
        core::LibraryIndex::build (syntheticTracks(), true)->save (f, nullptr);
        return f;
    }();
    return file;
}

void libraryBuild (benchmark::State& state)
{
    double peak = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto tracks = syntheticTracks();
        resetPeak();
        // Taken after the tracks exist, so their own memory is part of the baseline and only what
        // build adds is counted.
        const double before = currentMiB();
        state.ResumeTiming();
        auto index = core::LibraryIndex::build (std::move (tracks), true);
        benchmark::DoNotOptimize (index);
        state.PauseTiming();
        peak = std::max (peak, peakMiB() - before);
        // Freed while the clock is stopped, so destruction is not timed and the next round does
        // not start with the old index in memory.
        index.reset();
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = peak;
    state.counters["tracks"] = trackCount;
}

void librarySave (benchmark::State& state)
{
    // Built once outside the loop; each round then writes the same index over the same file.
    const auto index = core::LibraryIndex::build (syntheticTracks(), true);
    const auto file = test::makeTempFolder ("save").getChildFile ("Library.json");
    double peak = 0.0;
    for (auto _ : state)
    {
        resetPeak();
        const double before = currentMiB();
        if (! index->save (file, nullptr))
            state.SkipWithError ("save failed");
        peak = std::max (peak, peakMiB() - before);
    }
    state.counters["peak_MiB"] = peak;
    state.counters["file_MiB"] = (double) file.getSize() / 1048576.0;
}

void libraryLoad (benchmark::State& state)
{
    const auto& file = benchFile();
    double peak = 0.0;
    size_t loaded = 0;
    for (auto _ : state)
    {
        resetPeak();
        const double before = currentMiB();
        core::LibraryExclusions hidden;
        auto index = core::LibraryIndex::load (file, &hidden);
        // Noted before the index is freed, for the check after the loop.
        loaded = index->tracks.size();
        peak = std::max (peak, peakMiB() - before);
        index.reset();
    }
    if (loaded != (size_t) trackCount)
        state.SkipWithError ("not every track was read");
    state.counters["peak_MiB"] = peak;
    state.counters["file_MiB"] = (double) file.getSize() / 1048576.0;
}

void jqRead (benchmark::State& state)
{
    const auto& file = benchFile();
    juce::String out;
    for (auto _ : state)
    {
        // Counting the elements makes jq parse the whole file.
        if (test::runTool ({ "jq", ".tracks | length", file.getFullPathName() }, &out, 600000) != 0)
            state.SkipWithError ("jq failed");
    }
    if (out.trim() != juce::String (trackCount))
        state.SkipWithError ("jq did not count every track");
    rusage usage {};
    // For children, ru_maxrss is the largest peak among those already waited for, in KiB on Linux.
    // It is an absolute size, not a rise over a baseline as in the other benchmarks.
    getrusage (RUSAGE_CHILDREN, &usage);
    state.counters["peak_MiB"] = (double) usage.ru_maxrss / 1024.0;
    state.counters["file_MiB"] = (double) file.getSize() / 1048576.0;
}
} // namespace

BENCHMARK (libraryBuild)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (librarySave)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (libraryLoad)->Unit (benchmark::kMillisecond)->Iterations (3);
// The work happens in a child process, so wall time is the measure that covers it.
BENCHMARK (jqRead)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

int main (int argc, char** argv)
{
    core::applyStartupLocale();
    // This object and the one after it live until main returns, so they outlast every benchmark.
    juce::ScopedJuceInitialiser_GUI juce;
    test::ScopedTempHome home;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
