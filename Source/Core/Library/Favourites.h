#pragma once

#include "Source/Core/Library/LibraryIndex.h"

#include <juce_core/juce_core.h>

#include <set>
#include <vector>

namespace tavelin::core
{

struct QueueEntry;

/** A favourite track, remembered with the texts it had when it was marked. */
struct Favourite
{
    juce::String path; ///< absolute
    juce::String title;
    juce::String artist;
    juce::String album;
    double seconds = -1.0; ///< -1 unknown
};

/** A favourite made from a library track: the album artist stands in for an empty artist. */
Favourite favouriteFromTrack (const LibraryTrack& track);

/** A favourite made from a queue entry, its texts unchanged. */
Favourite favouriteFromEntry (const QueueEntry& entry);

/** The user's favourite tracks, newest first, kept in "Favourites.json". Message thread only. */
class Favourites
{
public:
    std::vector<Favourite> items; ///< newest first
    std::set<juce::String> paths; ///< pathKey of every item's path, so no path stands twice

    static constexpr size_t maxItems = 1000000;
    static constexpr int64_t maxFileBytes = 67108864;

    /** Replaces the list with the file's content; a missing or unusable file gives an empty list, and an unusable
        one (not JSON, 64 MiB or more) is kept as "<name>.bad" before the next save replaces it. */
    void load (const juce::File& file);

    /** Writes the list through the atomic writer; false when it could not be written. */
    bool save (const juce::File& file) const;

    void fromVar (const juce::var& json);
    juce::var toVar() const;

    bool contains (const juce::File& file) const;

    /** Adds the favourite at the front, or removes it when its path is in the list already; true when it is now a
        favourite, false when removed or refused (a path that is not absolute). */
    bool toggle (const Favourite& favourite);

    /** Re-points favourites whose files were moved or renamed to the one matching library track (same title, album
        and artist); returns how many were re-pointed. A favourite on a network share is left alone while the share
        is not available, and is tested with a time limit when it is. */
    int relinkMoved (const LibraryIndex& index);

    /** How long relinkMoved waits for one file test on an available share. */
    static constexpr int shareTestMs = 3000;
};

} // namespace tavelin::core
