#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::test
{

/** A path below the build tree of the running test program (the nearest folder above it with a CMakeCache.txt),
    absolute. Tests find their folders at run time so that no compiled test holds the checkout's own location. */
juce::String inBuild (const char* relative);

/** A path below the source tree that build tree was configured from. */
juce::String inSource (const char* relative);

} // namespace tavelin::test
