#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tavelin::core
{

class Playlist;

/** The folded forms in which the library groups, sorts and searches texts, and the small text rules around them.
    Pure functions of their arguments; any thread. */

/** The case fold of one code point: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic capitals become small
    letters; accents stay. */
juce::juce_wchar foldChar (juce::juce_wchar c);

/** Every character through foldChar; the argument itself (sharing its text, no copy) when nothing changes. */
juce::String foldText (const juce::String& text);

/** foldText of the text trimmed at both ends. */
juce::String foldedTrimmed (const juce::String& text);

/** True when the foldedTrimmed forms of both texts are equal. */
bool sameFolded (const juce::String& a, const juce::String& b);

/** The framework's lower case of the whole text: the form of path keys. */
juce::String lowerCase (const juce::String& text);

/** The key under which the library, its hidden tracks and the favourites look a path up: the path itself, since
    two Linux paths name the same file only when they are equal. */
inline juce::String pathKey (const juce::String& path)
{
    return path;
}

/** Whether a path text from a data file is absolute: it begins with a slash or backslash, or is a drive path (a
    letter, a colon, then the end, a slash or a backslash). */
bool isAbsolutePathText (const juce::String& path);

/** The folded query split at blanks, tabs, CR and LF; empty pieces dropped, no quoting. */
juce::StringArray splitSearchWords (const juce::String& query);

/** True when every word occurs in the text as a plain substring; false for an empty word list. Both sides are
    expected in folded form. */
bool containsAllWords (const juce::String& text, const juce::StringArray& words);

/** The rows of the queue whose title, artist, album and file name hold every word of the query, in queue order;
    empty when the query has no words. */
std::vector<int> searchQueue (const Playlist& queue, const juce::String& query);

/** True when the text begins with the word and the word ends there or is followed by a character that is neither
    a letter nor a digit. */
bool startsWithWord (const juce::String& text, const juce::String& word);

/** True when the path lies below the folder text (which may end with a separator); a path equal to the folder
    is not inside it. Callers pass texts in the same case form. */
bool isInsideFolder (const juce::String& path, const juce::String& folder);

/** The first run of exactly four decimal digits as a number; 0 when there is none. */
int32_t yearOfDate (const juce::String& date);

/** The extended-length form of a Windows path text (network shares through "UNC"), for texts that come from or
    go to Windows; paths of this system are never listed through it. */
juce::String longPathText (const juce::String& path);

/** A path text without an extended-length prefix. */
juce::String withoutLongPathPrefix (const juce::String& path);

} // namespace tavelin::core
