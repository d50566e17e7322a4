#include "BuildPaths.h"
#include "TestSupport.h"

#include "Source/Core/Runtime/Runtime.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <csignal>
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
    const int result = RUN_ALL_TESTS();
    // the framework's message queue closes the read end of its socket pair before the write end, so a thread that
    // posts while it goes down raises SIGPIPE and ends, by a signal, a process whose tests all passed
    std::signal (SIGPIPE, SIG_IGN);
    return result;
}
