// Saving the two largest data files at 1x, 4x and 16x sizes (a session of 1, 4 and 16 MiB, a settings file of 64,
// 256 and 1024 KiB), beside the floor for the same content: the framework's JSON writer alone plus a plain
// write and fsync of its bytes. Time per byte stays flat when saving is linear.

#include "Source/Core/Settings/AppSettings.h"
#include "Source/Core/Settings/SessionState.h"
#include "Tests/Support/TestSupport.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{
using tavelin::core::AppSettings;
using tavelin::core::SessionState;

/** A session whose file is about `bytes` long: a shuffle order of seven-digit entries ("1234567, "). */
SessionState sessionOfAbout (int64_t bytes)
{
    SessionState s;
    s.index = 3;
    s.path = "/music/a.flac";
    for (int64_t i = 0; i < bytes / 9; ++i)
        s.shuffleOrder.push_back (1000000 + (int) (i % 8000000));
    s.queueSize = (int) s.shuffleOrder.size();
    return s;
}

/** Settings whose file is about `bytes` long: a station list, one key per line as the file is written. */
AppSettings settingsOfAbout (int64_t bytes)
{
    AppSettings s;
    juce::Array<juce::var> stations;
    const auto base = juce::JSON::toString (s.toVar(), false, 15).getNumBytesAsUTF8();
    // each station below is 88 bytes and 5 lines in the multi-line form
    for (int64_t size = (int64_t) base; size < bytes; size += 88)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("name", "Station " + juce::String (stations.size()).paddedLeft ('0', 6));
        o->setProperty ("url", "http://radio.example/stream/" + juce::String (stations.size()).paddedLeft ('0', 6));
        stations.add (juce::var (o));
    }
    s.radioStations = stations;
    return s;
}

juce::File benchFile (const char* name)
{
    static const auto folder = tavelin::test::makeTempFolder ("bench");
    return folder.getChildFile (name);
}

template <typename Record> void save (benchmark::State& state, const Record& record, const char* name)
{
    const auto file = benchFile (name);
    for (auto _ : state)
        benchmark::DoNotOptimize (record.save (file));
    state.SetBytesProcessed ((int64_t) state.iterations() * file.getSize());
    state.counters["file KiB"] = (double) file.getSize() / 1024.0;
}

/** The floor: the framework writes the JSON text, and the bytes go to a file with one write and an fsync. */
void writerAndWrite (benchmark::State& state, const juce::var& json, bool oneLine, const char* name)
{
    const auto file = benchFile (name);
    int64_t size = 0;
    for (auto _ : state)
    {
        const auto text = juce::JSON::toString (json, oneLine, 15);
        size = (int64_t) text.getNumBytesAsUTF8();
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        benchmark::DoNotOptimize (::write (fd, text.toRawUTF8(), (size_t) size));
        ::fsync (fd);
        ::close (fd);
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * size);
    state.counters["file KiB"] = (double) size / 1024.0;
}

void sessionSave (benchmark::State& state)
{
    save (state, sessionOfAbout (state.range (0) << 20), "Session.json");
}

void sessionFloor (benchmark::State& state)
{
    writerAndWrite (state, sessionOfAbout (state.range (0) << 20).toVar(), true, "Session.floor.json");
}

void settingsSave (benchmark::State& state)
{
    save (state, settingsOfAbout (state.range (0) << 10), "TAVELIN.settings.json");
}

void settingsFloor (benchmark::State& state)
{
    writerAndWrite (state, settingsOfAbout (state.range (0) << 10).toVar(), false, "settings.floor.json");
}
} // namespace

BENCHMARK (sessionSave)->Arg (1)->Arg (4)->Arg (16)->Unit (benchmark::kMillisecond);
BENCHMARK (sessionFloor)->Arg (1)->Arg (4)->Arg (16)->Unit (benchmark::kMillisecond);
BENCHMARK (settingsSave)->Arg (64)->Arg (256)->Arg (1024)->Unit (benchmark::kMillisecond);
BENCHMARK (settingsFloor)->Arg (64)->Arg (256)->Arg (1024)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
