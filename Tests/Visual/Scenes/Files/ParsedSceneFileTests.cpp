/*
 * Pins the values that the scene records hold when nothing has been written to them, and the
 * lookup of an input by its name. The first test builds each record and reads it untouched; the
 * second fills a list of inputs and asks for names that match, differ in case or are missing.
 */
#include "Visual/Contract/ParsedSceneFile.h"
#include "Visual/Scenes/Files/SceneParseError.h"

#include <gtest/gtest.h>

using namespace vek::visual::v1;

// The parse starts from a default record, so a wrong default shows up in every file that leaves a key out.
TEST (ParsedSceneFile, DefaultsAreThoseAFileWithoutKeysGets)
{
    const ParsedSceneFile file;
    EXPECT_EQ (file.origin, "own");
    EXPECT_EQ (file.cost, 1);
    EXPECT_EQ (file.mood, 1);
    EXPECT_EQ (file.target, "player");
    EXPECT_EQ (file.tone, -1);
    EXPECT_EQ (file.domeTilt, -999.0f);
    EXPECT_EQ (file.parallax, 0.5f);
    EXPECT_EQ (file.bloomStrength, 1.0f);
    EXPECT_EQ (file.bloomThreshold, 0.75f);
    EXPECT_EQ (file.lensLightX, 0.5f);
    EXPECT_EQ (file.lensLightY, 0.5f);
    EXPECT_EQ (file.lensMusic, 0.5f);
    EXPECT_EQ (file.lensAberration, 1.0f);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ (file.feedbackValues, (std::array<float, 6> { 0, 1, 0, 0, 0, 0 }));
    EXPECT_EQ (file.feedbackInputs, (std::array<std::int32_t, 6> { -1, -1, -1, -1, -1, -1 }));
    EXPECT_EQ (file.version, 1);
    EXPECT_EQ (file.simRate, 60);
    EXPECT_EQ (file.simMaxSteps, 2);
    EXPECT_EQ (file.depthBuffer, -1);
    EXPECT_EQ (file.codeFirstLine, 1);

    const SceneInput input;
    EXPECT_EQ (input.minValue, (std::array<float, 4> { 0, 0, 0, 0 }));
    EXPECT_EQ (input.maxValue, (std::array<float, 4> { 1, 1, 1, 1 }));
    EXPECT_EQ (input.attackMs, 15.0f);
    EXPECT_EQ (input.releaseMs, 220.0f);
    EXPECT_EQ (input.shapeIndex, -1);
    EXPECT_EQ (input.shapeSlot, -1);

    const SceneMapping mapping;
    EXPECT_EQ (mapping.amount, 0.5f);
    EXPECT_EQ (mapping.attackMs, 20.0f);
    EXPECT_EQ (mapping.releaseMs, 200.0f);
    EXPECT_EQ (mapping.curve, 0);
    EXPECT_FALSE (mapping.invert);
    EXPECT_EQ (mapping.source.input, -1);

    const SceneAction action;
    EXPECT_EQ (action.amount, 1.0f);
    // The f suffix matters: 0.15 has no exact binary form, so the double 0.15 would not equal the
    // stored float.
    EXPECT_EQ (action.seconds, 0.15f);

    const SceneParticleSystem particles;
    EXPECT_EQ (particles.count, 65536);
    EXPECT_EQ (particles.lightCount, 65536);
    EXPECT_EQ (particles.target, -1);
    EXPECT_EQ (particles.focal, 1.5f);

    const SceneBuffer buffer;
    EXPECT_EQ (buffer.format, 1);
    EXPECT_TRUE (buffer.linear);

    const SceneParseError error;
    EXPECT_EQ (error.code, 0);
    EXPECT_EQ (error.line, 0);
    EXPECT_EQ (error.column, 0);
}

TEST (ParsedSceneFile, FindInputTakesTheFirstExactName)
{
    ParsedSceneFile file;
    // An empty list answers -1, the same as a name that is not there.
    EXPECT_EQ (file.findInput ("speed"), -1);

    for (const char* name : { "speed", "Speed", "speed", "glow" })
    {
        SceneInput input;
        input.name = name;
        file.inputs.push_back (input);
    }

    // The name is at index 0 and again at index 2; the lower index wins.
    EXPECT_EQ (file.findInput ("speed"), 0);
    EXPECT_EQ (file.findInput ("Speed"), 1);
    EXPECT_EQ (file.findInput ("glow"), 3);
    // A prefix is no match, and neither is the empty name below, since no input here has one.
    EXPECT_EQ (file.findInput ("spee"), -1);
    EXPECT_EQ (file.findInput (""), -1);
}
