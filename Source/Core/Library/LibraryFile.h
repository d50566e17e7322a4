#pragma once

#include "Source/Core/Library/LibraryIndex.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <set>
#include <vector>

namespace tavelin::core
{

/** The items the user hid from the library, in the order they were hidden, with one lookup set per kind that
    always agrees with `items`. Owned and changed by the library scanner on its own thread. */
class LibraryExclusions
{
public:
    enum class Kind
    {
        track,
        album,
        artist
    };

    struct Item
    {
        Kind kind = Kind::track;
        juce::String key; ///< the track's path, the album's artist as the library shows it, or the artist's name
        juce::String album; ///< album items only
    };

    static constexpr size_t maxItems = 50000;

    std::vector<Item> items;
    std::set<juce::String> trackPaths; ///< pathKey of hidden tracks
    std::set<juce::String> albumKeys; ///< hiddenAlbumKey of hidden albums
    std::set<juce::String> artistNames; ///< foldedTrimmed of hidden artists

    /** True when the item was new and is now hidden; false for a duplicate, a track without path, or a full list. */
    bool add (const Item& item);
    void clear();
    bool empty() const { return items.empty(); }

    /** Whether the track is hidden by its path, its artist or its album. */
    bool excludes (const LibraryTrack& track) const;

    /** The items of the "hidden" array of "Library.json"; unknown kinds, duplicates and items beyond maxItems are
        dropped. */
    static LibraryExclusions fromVar (const juce::var& hidden);
    juce::var toVar() const;
};

/** The key of a hidden album: the folded artist and album, a line feed between. */
juce::String hiddenAlbumKey (const juce::String& artist, const juce::String& album);

/** The index without its hidden tracks; the very same index when nothing is hidden or nothing was left out. The
    visible tracks keep the grouping worked out over the whole library. */
std::shared_ptr<const LibraryIndex> applyExclusions (const std::shared_ptr<const LibraryIndex>& index,
                                                     const LibraryExclusions& exclusions);

/** The text of a JSON string cut to 4096 characters; empty for any other value. */
juce::String textValue (const juce::var& value);

/** True for an integer, 64-bit integer or floating-point JSON number. */
bool isNumberValue (const juce::var& value);

/** "Library.json" is refused from this size on. */
constexpr int64_t maxLibraryFileBytes = 536870912;

/** A "tracks" array longer than this is ignored as a whole. */
constexpr size_t maxLibraryTracks = 1000000;

} // namespace tavelin::core
