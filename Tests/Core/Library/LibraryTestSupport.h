#pragma once

#include "Source/Core/Library/Playlist.h"

#include <juce_core/juce_core.h>

#include <initializer_list>

namespace tavelin::test
{

juce::String utf8 (const char* text);

/** Creates an empty file (and its folders) for each relative name below the folder; names ending in "/" become
    folders. */
void makeTree (const juce::File& folder, std::initializer_list<const char*> names);

/** Writes the text as UTF-8 bytes exactly as given. */
void writeText (const juce::File& file, const juce::String& text);

/** A queue of `count` file entries "/q/0.mp3" ... with ids 1 ..., straight order, no current entry. */
void fillQueue (core::Playlist& queue, int count);

/** The rows' ids, one text: "1 2 3". */
juce::String idsOf (const core::Playlist& queue);

} // namespace tavelin::test
