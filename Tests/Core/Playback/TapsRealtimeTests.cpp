// Counts operator new while the taps take audio. The replacement is global to this executable, so the whole
// group counts; nothing here depends on the counts but this file.

#include "Source/Core/Playback/AnalysisBlock.h"
#include "Source/Core/Playback/ExactOutput.h"
#include "Source/Core/Playback/MeterTap.h"
#include "Source/Core/Playback/MonoTap.h"
#include "Tests/Core/Playback/FakeEngine.h"
#include "Tests/Core/Playback/NullSink.h"
#include "Tests/Support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tavelin::core
{
namespace
{

TEST (TapsRealtime, PushesAllocateNothing)
{
    test::NullSink end;
    auto meter = std::make_unique<MeterTap> (end);
    auto mono = std::make_unique<MonoTap> (*meter);
    AnalysisBlock block (*mono, 3);
    ASSERT_TRUE (block.setup (6, 48000.0, AnalysisBlock::int24Samples));
    meter->enabled.exchange (true);

    std::vector<float> left (4096, 0.25f), right (4096, -0.25f);
    std::vector<uint8_t> packet (4096 * 6 * 3, 0x40);
    std::vector<float> readBack (4096);

    juce::AudioBuffer<float> audio (2, 8192);
    audio.clear();
    test::FakeEngine engine (audio);
    ExactOutput output (engine);
    output.setExact (true);
    juce::AudioBuffer<float> device (2, 512);

    const test::AllocationCount count;
    // enough rounds that both rings fill, drop, wrap and are drained
    for (int round = 0; round < 40; ++round)
    {
        meter->pushPlayed (left.data(), round % 2 == 0 ? right.data() : nullptr, 4096, round * 4096, round % 3 != 0, 1);
        meter->pushLive (left.data(), right.data(), 4096, 0, 48000.0);
        block.pushFrames (packet.data(), 4096, round % 5 == 0);
        block.pushSilence (700);
        mono->pushLive (left.data(), nullptr, 4096, 0, 48000.0);
        output.getNextAudioBlock ({ &device, 0, 512 });
        if (round % 4 == 3)
        {
            meter->read (readBack.data(), readBack.data(), 4096);
            mono->read (readBack.data(), 4096);
        }
    }
    block.finish();
    EXPECT_EQ (count(), 0);
}

} // namespace
} // namespace tavelin::core
