// The interface timer's tick of the whole component with a 10,000-entry queue and the meters shown, beside an
// empty timer tick in the same run. Run under Xvfb: bench_ui_main_tick --benchmark_min_time=1
#include "MainTestRig.h"

#include <benchmark/benchmark.h>

namespace
{
struct EmptyTimer : juce::Timer
{
    void timerCallback() override { benchmark::ClobberMemory(); }
};

struct Fixture
{
    Fixture()
    {
        auto& main = rig.main();
        main.stopTimer();
        for (int i = 0; i < 10000; ++i)
        {
            tavelin::core::QueueEntry entry;
            entry.path = juce::File ("/music/artist " + juce::String (i / 100) + "/track " + juce::String (i) + ".flac");
            entry.title = "Track " + juce::String (i);
            entry.artist = "Artist " + juce::String (i / 100);
            entry.album = "Album " + juce::String (i / 10);
            entry.id = main.core().queue().nextId++;
            main.core().queue().entries.add (entry);
        }
        main.core().queue().rebuildOrder();
        rig.queuePanel().refresh();
        rig.sceneArea().setMeterMode (2);
        main.setSize (900, 700);
        main.setVisible (true);
    }
    juce::ScopedJuceInitialiser_GUI gui;
    tavelin::test::MainTestRig rig;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}
} // namespace

static void EmptyTimerTick (benchmark::State& state)
{
    EmptyTimer timer;
    juce::Timer& base = timer;
    for (auto _ : state)
        base.timerCallback();
}
BENCHMARK (EmptyTimerTick);

static void SteadyTick (benchmark::State& state)
{
    auto& main = fixture().rig.main();
    for (auto _ : state)
        main.timerCallback();
}
BENCHMARK (SteadyTick)->Unit (benchmark::kMicrosecond);

// the tick that runs the new-entry step: the linear search of the 10,000 entries for the shown key
static void NewEntryTick (benchmark::State& state)
{
    auto& main = fixture().rig.main();
    for (auto _ : state)
    {
        main.forceNewEntryStep();
        main.timerCallback();
    }
}
BENCHMARK (NewEntryTick)->Unit (benchmark::kMicrosecond);

// the worst tick: the new-entry step runs (the linear search of the queue) and the deferred save falls due (the
// 10,000-entry queue file, the settings and the session are written)
static void WorstTick (benchmark::State& state)
{
    auto& main = fixture().rig.main();
    for (auto _ : state)
    {
        state.PauseTiming();
        main.forceNewEntryStep();
        main.saveSoon();
        for (int i = 0; i < tavelin::MainComponent::saveDelayTicks - 1; ++i)
            main.timerCallback();
        state.ResumeTiming();
        main.timerCallback();
    }
}
BENCHMARK (WorstTick)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
