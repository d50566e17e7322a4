#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::core
{

/** Letter tests and case folding work beyond ASCII (LC_CTYPE C.UTF-8) while numbers are read and written in the C
    locale. Called once at start, before any other thread exists. */
void applyStartupLocale();

/** The name the operating system shows for a thread: the first 15 bytes of the full name, cut at a character
    boundary. juce::Thread keeps the full name itself. */
juce::String osThreadName (const juce::String& fullName);

/** The user's configuration folder as the XDG base-directory rules name it: $XDG_CONFIG_HOME when it is an
    absolute path (a relative one is ignored, as the rules ask), else ~/.config. The framework's own lookup reads
    user-dirs.dirs instead of the environment. */
juce::File userConfigFolder();

/** Gives the calling thread its operating-system name (see osThreadName). */
void nameCurrentThread (const juce::String& fullName);

} // namespace tavelin::core
