#pragma once

#include <juce_core/juce_core.h>

namespace tavelin
{

/** The main component's files in the per-user data folder: the folder plus one fixed name each. */
struct DataFiles
{
    static juce::File folder();
    static juce::File eqPresets();
    static juce::File favourites();
    static juce::File library();
    static juce::File loudness();
    static juce::File audioDevice();
    static juce::File session();
    static juce::File queue();
    static juce::File settings();
    static juce::File smartPlaylists();
    static juce::File podcasts();
    static juce::File playlists();
};

} // namespace tavelin
