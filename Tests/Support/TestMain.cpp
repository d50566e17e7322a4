#include "TestSupport.h"

#include "Source/Core/Runtime/Runtime.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    tavelin::core::applyStartupLocale();
    ::testing::InitGoogleTest (&argc, argv);

    // every test process gets its own home, so nothing reads or writes the real user's data folder
    tavelin::test::ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
