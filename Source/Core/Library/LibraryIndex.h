#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tavelin::core
{

class LibraryExclusions;

/** Byte order of the UTF-8 texts (the order of their code points), without decoding them. */
struct ByteOrderLess
{
    bool operator() (const juce::String& a, const juce::String& b) const noexcept;
};

/** One audio file of the library with the tags and file facts the scanner read. */
struct LibraryTrack
{
    juce::String path; ///< full path in its normal form
    juce::String title; ///< never empty after loading or scanning: the file name stands in
    juce::String artist;
    juce::String album;
    juce::String albumArtist;
    juce::String genre;
    int32_t trackNumber = 0; ///< 0 to 100000, 0 unknown
    int32_t discNumber = 0;
    int32_t year = 0;
    double seconds = -1.0; ///< only values above 0 count
    int64_t size = 0; ///< bytes, when last read
    int64_t modified = 0; ///< milliseconds since 1970-01-01 UTC, when last read
    bool unavailable = false; ///< kept from an earlier scan because its library folder could not be reached
    bool cloud = false; ///< a cloud-sync placeholder whose tags were not read
    juce::String musicBrainzAlbumId; ///< at most 64 characters

    // derived by assignAlbumKeys over the whole library; never saved
    juce::String groupArtist; ///< artist under which an album without album artist is filed
    juce::String albumGroupKey; ///< grouping key of a compilation, empty for every other track
    bool compilation = false;
};

/** One run of consecutive tracks in track order. */
struct LibraryAlbum
{
    juce::String title;
    juce::String artist;
    int32_t year = 0; ///< the greatest year of its tracks
    int32_t firstTrack = 0;
    int32_t trackCount = 0;
    double seconds = 0.0; ///< sum of the known lengths
    bool compilation = false;
};

/** One run of consecutive albums. */
struct LibraryArtist
{
    juce::String name;
    int32_t firstAlbum = 0;
    int32_t albumCount = 0;
    int32_t trackCount = 0;
    bool compilation = false; ///< at least one of its albums is a compilation
};

/** The library in memory: tracks in track order grouped into albums and artists, a title order, one folded search
    text per track and a lookup from path to track. Built once and never changed, so any thread may read a shared
    index without a lock; replaced as a whole when the library changes. */
class LibraryIndex
{
public:
    std::vector<LibraryTrack> tracks;
    std::vector<LibraryAlbum> albums; ///< together they cover `tracks` without gaps
    std::vector<LibraryArtist> artists; ///< together they cover `albums` without gaps
    std::vector<int> titleOrder; ///< every track index once, in title order
    std::vector<juce::String> searchTexts; ///< same indices as `tracks`
    std::map<juce::String, int, ByteOrderLess> pathIndex; ///< pathKey of the path to the track index

    /** Sorts the tracks into track order and derives albums, artists, title order, search texts and the path
        lookup. With `deriveGroups` the compilation grouping is worked out first (assignAlbumKeys); without it the
        tracks keep the grouping they already carry (an index with hidden tracks left out). Never null. */
    static std::shared_ptr<const LibraryIndex> build (std::vector<LibraryTrack> tracks, bool deriveGroups);

    /** The tracks of a "Library.json" file, as an index with groups derived, or an empty index when the file is
        missing or unusable (which is kept as "<name>.bad"). The exclusions, when given, are cleared and filled
        from the file's hidden items. */
    static std::shared_ptr<const LibraryIndex> load (const juce::File& file, LibraryExclusions* exclusions);

    /** Writes the tracks, and the hidden items when given and not empty, as "Library.json" on one line through
        the atomic writer; false when it could not be written, and the earlier file then stays. */
    bool save (const juce::File& file, const LibraryExclusions* exclusions) const;

    /** The index of the track with this path, or -1. */
    int indexOfPath (const juce::String& path) const;

    /** Ascending indices of the tracks whose search text holds every word of the query; empty for no words. */
    std::vector<int> search (const juce::String& query) const;
};

/** Works out groupArtist, albumGroupKey and compilation of every track: albums without an album artist group by
    MusicBrainz album id, else by folder (disc sub-folders count as their parent) when that folder holds only that
    album; a group of several artists becomes a compilation under "Various Artists", unless every artist extends
    the shortest one ("Anna", "Anna feat. Bert"), which then files the group. */
void assignAlbumKeys (std::vector<LibraryTrack>& tracks);

/** The folder that holds a track's album: the path's parent, or its grandparent when the parent is a disc
    folder. Either separator counts. */
juce::String parentFolderText (const juce::String& path);

/** True for a folder name that is a disc number: "CD1", "Disc_03", "Disk-1 (bonus)", "Диск 2", "Disco 2000". */
bool isDiscFolder (const juce::String& name);

/** "Various Artists", one shared text. */
const juce::String& variousArtists();

/** The order of the folded sort keys: negative, 0 or positive. An empty text sorts after every other; else digit
    runs compare by value and letters with case. */
int compareSortTexts (const juce::String& a, const juce::String& b);

} // namespace tavelin::core
