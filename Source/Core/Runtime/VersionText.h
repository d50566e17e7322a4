#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::core
{

/** The program's own version: the About card shows it and every web request's user agent carries it. */
inline constexpr const char* programVersion = "1.5.2";

/** Version texts of the update list and of "updateSkipVersion": 1 to 27 characters of digits and dots, split at
    dots into at most 4 parts of 1 to 6 digits each. Pure, any thread. */
bool isValidVersion (const juce::String& text);

/** Orders two version texts part by part as decimal numbers (a missing part counts 0, leading zeros are allowed):
    -1, 0 or 1. It does not validate: callers test isValidVersion first. */
int compareVersions (const juce::String& a, const juce::String& b);

/** True when the candidate is a valid version text and orders after the reference. */
bool isNewerVersion (const juce::String& candidate, const juce::String& reference);

} // namespace tavelin::core
