/*
 * Checks the helpers that the other tests build on: generated fixture files, a temporary home
 * directory and external tools run without a shell.
 */
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tavelin::test;

TEST (Fixtures, GeneratedOnceAndShared)
{
    auto wav = fixture ("foundation_sine.wav",
                        { "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "{out}", "synth", "0.5", "sine", "1000" });
    ASSERT_TRUE (wav.existsAsFile());
    const auto time = wav.getLastModificationTime();
    // The second command would fail if it were run, so getting the same file back shows that an
    // existing fixture is found by name alone.
    auto again = fixture ("foundation_sine.wav", { "false" });
    EXPECT_EQ (again, wav);
    EXPECT_EQ (again.getLastModificationTime(), time);
    // 44-byte header + 0.5 s of 16-bit stereo
    EXPECT_EQ (wav.getSize(), 44 + 22050 * 4);
}

TEST (Fixtures, HomeIsTemporary)
{
    const auto home = juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    EXPECT_TRUE (home.getFullPathName().startsWith (
        juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName()));
    const auto config = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}));
    EXPECT_TRUE (config.isAChildOf (home));
    {
        // The nested home replaces HOME only while it is in scope; the check after the block
        // proves that its destructor puts the outer value back.
        ScopedTempHome inner;
        EXPECT_NE (juce::SystemStats::getEnvironmentVariable ("HOME", {}), home.getFullPathName());
    }
    EXPECT_EQ (juce::SystemStats::getEnvironmentVariable ("HOME", {}), home.getFullPathName());
}

TEST (Fixtures, ToolsRunWithArgumentArrays)
{
    juce::String out;
    EXPECT_EQ (runTool ({ "printf", "%s", "a b; echo c" }, &out), 0);
    // A shell would cut the argument at the semicolon and run echo.
    EXPECT_EQ (out, "a b; echo c");
    EXPECT_NE (runTool ({ "/nonexistent/tool" }), 0);
    EXPECT_TRUE (haveTool ("sox"));
    EXPECT_FALSE (haveTool ("no-such-tool-here"));
}
