#include "BuildPaths.h"
#include "TestSupport.h"

#include "Source/Core/Runtime/Runtime.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    tavelin::core::applyStartupLocale();
    ::testing::InitGoogleTest (&argc, argv);

    // every test process gets its own home, so nothing reads or writes the real user's data folder
    tavelin::test::ScopedTempHome home;
    // but Mesa's shader cache, which would live in that home, is one for every test process of the build tree: a
    // program llvmpipe compiled once is not compiled again in every later GL test process
    if (std::getenv ("MESA_SHADER_CACHE_DIR") == nullptr)
        ::setenv ("MESA_SHADER_CACHE_DIR", tavelin::test::inBuild ("mesa-shader-cache").toRawUTF8(), 1);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
