#pragma once

#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Playback/PlaybackEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tavelin::test
{

/** A note as the parts hand it to the display. */
struct Note
{
    juce::String title, text;
    bool operator== (const Note& other) const { return title == other.title && text == other.text; }
};

/** A question of the confirm callback, answered later by the test. */
struct Question
{
    juce::String title, message, button;
    std::function<void()> action;
};

/** An engine that never opens a file: the parts only command it and read its state. */
core::PlaybackEngine::FileOpener silentOpener();

/** An empty file with an audio extension: enough for the queue to take it. */
juce::File makeTrackFile (const juce::File& folder, const juce::String& name);

/** A queue entry for a station (a link entry). */
core::QueueEntry stationEntry (const juce::String& link);

/** The texts of a menu's items in order; a separator as "-". */
std::vector<juce::String> menuTexts (const juce::PopupMenu& menu);
/** The item (at any depth: "Sub/Item") with that text, or null. */
const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& path);
/** Runs the action of the item; false when there is none. */
bool choose (const juce::PopupMenu& menu, const juce::String& path);

/** The file's lines. */
juce::StringArray linesOf (const juce::File& file);

} // namespace tavelin::test
