/*
 * Checks a wrapper around an audio source that, when switched to exact, moves each positive sample
 * one float step towards 2.0 and leaves zeros and negatives alone. A fake engine supplies known
 * samples and counts the calls passed on to it. The tests compare results bit for bit, with the
 * mode on and off, and check that only the requested part of a block changes.
 */
#include "Source/Core/Playback/ExactOutput.h"
#include "Tests/Core/Playback/FakeEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavelin::core
{
namespace
{

using test::FakeEngine;

TEST (ExactOutput, LiftsPositiveSamplesOneStepWhenExact)
{
    struct Case
    {
        float in, exact;
    };
    // Floats from 0.5 up to 1 lie 2^-24 apart, so this is the very next one. The other expected
    // values use the spacing at their own size, such as 2^-38 at 1/32768.
    const float justAboveHalf = 0.5f + 0x1p-24f;
    const Case cases[] = {
        { 0.5f, justAboveHalf },
        { -0.5f, -0.5f },
        { 0.0f, 0.0f },
        { -0.0f, -0.0f },
        { 1.0f / 32768.0f, 1.0f / 32768.0f + 0x1p-38f },
        { 32767.0f / 32768.0f, 32767.0f / 32768.0f + 0x1p-24f },
        { std::numeric_limits<float>::denorm_min(), 2.0f * std::numeric_limits<float>::denorm_min() },
        { 1.0f, 1.0f + 0x1p-23f },
        { 2.0f, 2.0f }, // the step is towards 2.0
        { 3.0f, std::nextafter (3.0f, 0.0f) },
        { -1.0f, -1.0f },
    };

    juce::AudioBuffer<float> audio (2, (int) std::size (cases));
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        audio.setSample (0, i, cases[i].in);
        audio.setSample (1, i, cases[i].in);
    }

    for (bool exact : { false, true })
    {
        SCOPED_TRACE (exact ? "exact" : "not exact");
        // The fake's cursor moves on as it plays, so each pass needs a new one to start from the
        // first case.
        FakeEngine engine (audio);
        ExactOutput output (engine);
        EXPECT_FALSE (output.isExact());
        output.setExact (exact);

        juce::AudioBuffer<float> block (2, audio.getNumSamples());
        output.getNextAudioBlock ({ &block, 0, block.getNumSamples() });

        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
            {
                const float want = exact ? cases[i].exact : cases[i].in;
                const float got = block.getSample (c, i);
                EXPECT_EQ (got, want) << "sample " << i << " in " << cases[i].in;
                // -0.0f compares equal to 0.0f, so a lost sign would show only here.
                EXPECT_EQ (std::signbit (got), std::signbit (want)) << "sample " << i;
            }
    }
}

TEST (ExactOutput, TouchesOnlyTheRequestedRegionAndForwards)
{
    juce::AudioBuffer<float> audio (2, 64);
    for (int i = 0; i < 64; ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, 0.25f);

    FakeEngine engine (audio);
    ExactOutput output (engine);
    output.setExact (true);

    output.prepareToPlay (480, 96000.0);
    EXPECT_EQ (engine.prepares, 1);
    EXPECT_EQ (engine.preparedBlock, 480);
    EXPECT_EQ (engine.preparedRate, 96000.0);

    juce::AudioBuffer<float> block (2, 32);
    // A value the engine never plays marks the frames outside the region.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.75f, 32);

    output.getNextAudioBlock ({ &block, 8, 16 });
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 32; ++i)
        {
            const bool inside = i >= 8 && i < 24;
            EXPECT_EQ (block.getSample (c, i), inside ? std::nextafter (0.25f, 1.0f) : 0.75f) << c << ":" << i;
        }

    output.releaseResources();
    EXPECT_EQ (engine.releases, 1);

    // switched off again, samples pass untouched
    output.setExact (false);
    // The fake has played 16 of its 64 frames, so these 32 still hold 0.25 and not the silence
    // after its end.
    output.getNextAudioBlock ({ &block, 0, 32 });
    EXPECT_EQ (block.getSample (0, 0), 0.25f);
}

} // namespace
} // namespace tavelin::core
