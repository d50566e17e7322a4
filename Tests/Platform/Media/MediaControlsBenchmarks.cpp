// setTrack with a 512 px JPEG cover (the size the player hands over), which writes the cover into the runtime
// folder for its MPRIS art link, beside juce::File::replaceWithData of the same bytes as the reference. Runs on
// a session bus of its own. Build with -DTAVELIN_BENCHMARKS=ON.
#include "Source/Platform/Linux/MprisMediaControls.h"
#include "Tests/Platform/Media/TestSessionBus.h"

#include <benchmark/benchmark.h>
#include <juce_graphics/juce_graphics.h>

using namespace tavelin;

namespace
{
juce::MemoryBlock cover512()
{
    juce::Image image (juce::Image::RGB, 512, 512, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::navy, 512, 512, false));
    g.fillAll();
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream out (bytes, false);
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.9f);
        jpeg.writeImageToStream (image, out);
    }
    return bytes;
}

void setTrack (benchmark::State& state)
{
    test::ScopedTempHome home;
    test::TestSessionBus bus;
    if (! bus.isReady())
    {
        state.SkipWithError ("no dbus-daemon");
        return;
    }
    auto controls = platform::createMprisMediaControls (reinterpret_cast<void*> (1), {});
    if (controls == nullptr)
    {
        state.SkipWithError ("no controls");
        return;
    }
    const platform::EncodedCover track { "Title", "Artist", "Album", cover512() };
    for (auto _ : state)
        controls->setTrack (track);
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) track.jpeg.getSize());
}

void replaceWithData (benchmark::State& state)
{
    test::ScopedTempHome home;
    const auto bytes = cover512();
    const auto file = home.home().getChildFile ("cover.jpg");
    for (auto _ : state)
        file.replaceWithData (bytes.getData(), bytes.getSize());
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bytes.getSize());
}

BENCHMARK (setTrack);
BENCHMARK (replaceWithData);

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
