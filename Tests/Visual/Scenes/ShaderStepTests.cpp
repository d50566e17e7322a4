// The shader step (cmake/TavelinShaders.cmake) hands the program a file's bytes exactly, including those a C++
// literal must escape and those CMake itself reads specially.

#include "Tests/Support/BuildPaths.h"
#include "Tests/Visual/Scenes/ShaderStepFixture.glsl.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <string>
#include <string_view>

namespace tavelin::test
{
namespace
{
TEST (ShaderStep, TheArrayHoldsTheFilesBytesAndOneZero)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (juce::File (TAVELIN_SOURCE_DIR)
                     .getChildFile ("Tests/Visual/Scenes/ShaderStepFixture.glsl")
                     .loadFileAsData (bytes));
    const std::string file (static_cast<const char*> (bytes.getData()), bytes.getSize());
    ASSERT_NE (file.find ("${NAME}"), std::string::npos) << "the fixture holds what it is meant to";

    constexpr std::string_view text (shaders::ShaderStepFixture_glsl, sizeof (shaders::ShaderStepFixture_glsl) - 1);
    EXPECT_EQ (text, file);
    EXPECT_EQ (shaders::ShaderStepFixture_glsl[sizeof (shaders::ShaderStepFixture_glsl) - 1], '\0');
}
} // namespace
} // namespace tavelin::test
