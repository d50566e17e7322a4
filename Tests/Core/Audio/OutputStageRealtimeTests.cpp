// Counts operator new while the stage processes. The replacement is global to this executable, so the whole
// group counts; nothing here depends on the counts but this file.

#include "Source/Core/Audio/OutputStage.h"
#include "Tests/Support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

TEST (OutputStageRealtime, ProcessAllocatesNothing)
{
    using tavelin::core::OutputStage;
    OutputStage stage;
    stage.prepare (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 2048);
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);

    const long before = tavelin::test::allocationCount();
    // every path: equalizer fading in and running, band pushes, balance and gain ramps, crossfeed, dither,
    // a gain jump, then the equalizer fading out; stretches larger than the prepared block are chunked
    stage.setEqEnabled (true);
    stage.setBandGainBoth (3, 6.0f);
    stage.balance.exchange (0.4f);
    stage.crossfeed.mode.exchange (2);
    stage.setDitherBits (16);
    stage.setVolume (0.5f, false);
    for (int round = 0; round < 40; ++round)
    {
        if (round == 10)
            stage.setNormalisationGain (-3.0f);
        if (round == 20)
            stage.setBandGain (1, 7, -4.0f);
        if (round == 30)
            stage.setEqEnabled (false);
        stage.process (buffer, round % 3 == 0 ? 0 : 100, round % 3 == 0 ? 2048 : 900);
    }
    EXPECT_EQ (tavelin::test::allocationCount() - before, 0);
}
