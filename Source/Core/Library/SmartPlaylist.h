#pragma once

#include "Source/Core/Library/LibraryIndex.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tavelin::core
{

class Favourites;

/** What a rule looks at. */
namespace SmartField
{
enum : int
{
    artist = 0,
    album = 1,
    title = 2,
    genre = 3,
    format = 4,
    year = 5,
    length = 6,
    fileDate = 7,
    favourite = 8
};
} // namespace SmartField

/** How a rule compares. */
namespace SmartOperator
{
enum : int
{
    contains = 0,
    notContains = 1,
    is = 2,
    isNot = 3,
    greater = 4,
    less = 5,
    newerThanDays = 6,
    olderThanDays = 7,
    yes = 8,
    no = 9
};
} // namespace SmartOperator

/** The play order of a playlist's tracks. */
namespace SmartOrder
{
enum : int
{
    library = 0,
    title = 1,
    artist = 2,
    album = 3,
    yearNewest = 4,
    yearOldest = 5,
    fileNewest = 6,
    fileOldest = 7,
    shortest = 8,
    longest = 9,
    random = 10
};
} // namespace SmartOrder

/** A named set of rules over the library, with its order and limit. A plain value. */
struct SmartPlaylist
{
    struct Rule
    {
        int field = SmartField::artist;
        int op = SmartOperator::contains;
        juce::String text; ///< for the text fields
        double number = 0.0; ///< for year, length (minutes) and file date (days)

        /** Whether one track meets the rule; `now` is in seconds since 1970. */
        bool matches (const LibraryTrack& track, const Favourites& favourites, double now) const;
    };

    static constexpr int maxRules = 8;
    static constexpr int maxLimit = 20000;

    juce::String name;
    bool all = true;
    std::vector<Rule> rules;
    int limit = 0; ///< 0: no limit
    int order = SmartOrder::library;

    /** A playlist object of "SmartPlaylists.json"; anything unusable gives the defaults. */
    static SmartPlaylist fromVar (const juce::var& object);
    juce::var toVar() const;

    bool operator== (const SmartPlaylist& other) const;
};

bool operator== (const SmartPlaylist::Rule& a, const SmartPlaylist::Rule& b);

/** The allowed operators of a field, its default first. */
std::vector<int> allowedOperators (int field);

/** Exact, case-sensitive name lookups; false, with `number` untouched, for an unknown name. */
bool fieldFromName (const juce::String& name, int& number);
bool operatorFromName (const juce::String& name, int& number);
bool orderFromName (const juce::String& name, int& number);

/** The stored names; numbers outside the tables give "artist", "contains" and "library". */
const char* fieldName (int field);
const char* operatorName (int op);
const char* orderName (int order);

/** True for an int, int64 or double value. */
bool isNumber (const juce::var& value);

/** The user's smart playlists, kept in "SmartPlaylists.json": at most 200, names cleaned and unique ignoring
    case. Message thread only. */
class SmartPlaylists
{
public:
    static constexpr int maxPlaylists = 200;
    static constexpr int64_t maxFileBytes = 4194304;

    const std::vector<SmartPlaylist>& playlists() const { return list; }

    /** Replaces the list by the file's content. A file that exists but cannot be used (too large, not JSON) is
        kept as "<name>.bad" beside it, so the next save does not destroy the user's playlists. */
    void load (const juce::File& file);
    bool save (const juce::File& file) const;

    juce::var toVar() const;
    void fromVar (const juce::var& object);

    /** The first playlist of that name ignoring case, or null. */
    SmartPlaylist* find (const juce::String& name);
    bool remove (const juce::String& name);

    /** Stores a copy under its cleaned name, replacing one of the same name in its place; false for a name that
        cleans to nothing or a new name when the list is full. */
    bool put (const SmartPlaylist& playlist);

private:
    std::vector<SmartPlaylist> list;
};

/** The positions in the library's track list of the tracks the playlist stands for, in play order. The same
    arguments always give the same list; `now` is in seconds since 1970. */
std::vector<int> evaluateSmartPlaylist (const SmartPlaylist& playlist, const LibraryIndex& library,
                                        const Favourites& favourites, double now, uint32_t seed);

/** The lower-case file type of a path: the text after the last dot of its file name, without leading dots; empty
    when the file name has no dot. */
juce::String formatOfPath (const juce::String& path);

} // namespace tavelin::core
