/*
 * Builds the sorted library index from a flat list of tracks, and answers path lookups and text
 * searches on it. LibraryIndex::build can first let assignAlbumKeys decide which tracks without an
 * album artist belong together; it then sorts all tracks by ranks and cuts the sorted list into
 * artists and albums in one pass. Artists, albums, the title order and the path map refer to their
 * targets by position, and each search text stands at the position of its track. The tracks must
 * therefore not be reordered or removed afterwards; a change calls for a new build.
 */
#include "Source/Core/Library/LibraryIndex.h"

#include "Source/Core/Library/TextFolding.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <numeric>
#include <unordered_map>

namespace tavelin::core
{

namespace
{
struct StringHash
{
    size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
};

template <typename Value> using TextMap = std::unordered_map<juce::String, Value, StringHash>;

/** The first of album artist, group artist and artist that is not empty (before trimming). */
const juce::String& filingArtist (const LibraryTrack& t)
{
    if (t.albumArtist.isNotEmpty())
        return t.albumArtist;
    if (t.groupArtist.isNotEmpty())
        return t.groupArtist;
    return t.artist;
}

bool isLetterOrDigit (juce::juce_wchar c)
{
    // beyond the basic plane nothing counts, as with a 16-bit wide-character test
    return c <= 0xFFFF && std::iswalnum ((wint_t) c);
}

// strcmp compares bytes as unsigned values, which for UTF-8 is the order of the code points and
// does not depend on the locale.
int byteCompare (const juce::String& a, const juce::String& b)
{
    return std::strcmp (a.toRawUTF8(), b.toRawUTF8());
}

/** The place of a track's keys in the track order: ranks stand in for the texts, so that the sort compares
    integers and each distinct text is compared naturally only while its rank is found. */
struct SortKeys
{
    // A rank has a meaning only among ranks from the same ranksOf call, so each field may be
    // compared only with the same field of another track.
    int32_t artist = 0, album = 0, group = 0, title = 0;
};

/** The rank of every text among the distinct texts, in the given order; texts that compare equal share a rank. */
template <typename Compare> std::vector<int32_t> ranksOf (const std::vector<juce::String>& texts, Compare compare)
{
    // Each distinct text gets an id in order of first appearance. For "b", "a", "b" the ids are 0,
    // 1, 0; sorting the ids by text gives 1, 0; the ranks returned are 1, 0, 1.
    TextMap<int32_t> ids;
    std::vector<const juce::String*> distinct;
    std::vector<int32_t> idOf (texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
    {
        auto [it, added] = ids.try_emplace (texts[i], (int32_t) distinct.size());
        // The pointer stays valid because texts is not changed while this function runs.
        if (added)
            distinct.push_back (&texts[i]);
        idOf[i] = it->second;
    }
    std::vector<int32_t> order (distinct.size());
    std::iota (order.begin(), order.end(), 0);
    std::sort (order.begin(), order.end(),
               [&] (int32_t a, int32_t b) { return compare (*distinct[(size_t) a], *distinct[(size_t) b]) < 0; });
    std::vector<int32_t> rankOfId (distinct.size());
    int32_t rank = 0;
    for (size_t k = 0; k < order.size(); ++k)
    {
        // Equal texts are neighbours after the sort, so comparing with the one before is enough to
        // see whether a new rank starts.
        if (k > 0 && compare (*distinct[(size_t) order[k - 1]], *distinct[(size_t) order[k]]) != 0)
            ++rank;
        rankOfId[(size_t) order[k]] = rank;
    }
    std::vector<int32_t> ranks (texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        ranks[i] = rankOfId[(size_t) idOf[i]];
    return ranks;
}

// The group is compared before disc and track number, so that two compilations with the same title
// stay in separate runs instead of mixing their discs. The path comes last and settles what is
// still equal; only tracks with the same path remain without an order.
bool trackOrderLess (const std::vector<SortKeys>& keys, const std::vector<LibraryTrack>& tracks, int32_t a, int32_t b)
{
    const auto& ka = keys[(size_t) a];
    const auto& kb = keys[(size_t) b];
    if (ka.artist != kb.artist)
        return ka.artist < kb.artist;
    if (ka.album != kb.album)
        return ka.album < kb.album;
    if (ka.group != kb.group)
        return ka.group < kb.group;
    const auto& ta = tracks[(size_t) a];
    const auto& tb = tracks[(size_t) b];
    if (ta.discNumber != tb.discNumber)
        return ta.discNumber < tb.discNumber;
    if (ta.trackNumber != tb.trackNumber)
        return ta.trackNumber < tb.trackNumber;
    if (ka.title != kb.title)
        return ka.title < kb.title;
    return byteCompare (ta.path, tb.path) < 0;
}

juce::String fileNameOf (const juce::String& path)
{
    // Either separator may occur, so both are cut in turn: "C:\Music/x.mp3" becomes "Music/x.mp3"
    // and then "x.mp3". Without a separator the search gives -1, and the whole text is kept.
    const auto afterBackslash = path.substring (path.lastIndexOfChar ('\\') + 1);
    return afterBackslash.substring (afterBackslash.lastIndexOfChar ('/') + 1);
}

int lastSeparator (const juce::String& text)
{
    return std::max (text.lastIndexOfChar ('/'), text.lastIndexOfChar ('\\'));
}
} // namespace

bool ByteOrderLess::operator() (const juce::String& a, const juce::String& b) const noexcept
{
    return byteCompare (a, b) < 0;
}

const juce::String& variousArtists()
{
    static const juce::String text ("Various Artists");
    return text;
}

// Empty texts go last, so tracks without an artist or album follow the named ones. Others compare
// naturally, "Vol 2" before "Vol 10". The comparison is case-sensitive, since build passes texts
// it has already folded.
int compareSortTexts (const juce::String& a, const juce::String& b)
{
    if (a.isEmpty() != b.isEmpty())
        return a.isEmpty() ? 1 : -1;
    return a.compareNatural (b, true);
}

// Looks through a disc folder, so that the discs of one album share a folder:
// "/music/Album/CD1/a.mp3" and "/music/Album/CD2/b.mp3" both give the key of "/music/Album".
juce::String parentFolderText (const juce::String& path)
{
    const int cut = lastSeparator (path);
    // A file directly under the root, such as "/a.mp3", has its separator at 0 and gets no folder.
    if (cut <= 0)
        return {};
    const auto parent = path.substring (0, cut);
    const int nameCut = lastSeparator (parent);
    const auto name = parent.substring (nameCut + 1);
    const auto grandparent = nameCut > 0 ? parent.substring (0, nameCut) : juce::String();
    // A disc folder directly under the root has no grandparent to stand in for it and is used
    // itself.
    return pathKey (grandparent.isNotEmpty() && isDiscFolder (name) ? grandparent : parent);
}

// Needs a disc word, optional separators and a number that no letter follows: "CD1" and "Disc 2
// (Live)" match, "Disc" and "cd1a" do not.
bool isDiscFolder (const juce::String& name)
{
    // juce::String expects plain char literals to be ASCII, so the last word is passed as UTF-8.
    static const juce::String words[] = { "cd", "disc", "disk", "disco",
                                          juce::String (juce::CharPointer_UTF8 ("\xd0\xb4\xd0\xb8\xd1\x81\xd0\xba")) };
    const auto folded = foldedTrimmed (name);
    for (const auto& word : words)
    {
        if (! folded.startsWith (word))
            continue;
        auto p = folded.getCharPointer();
        // Moves by characters, not bytes, which matters for the word outside ASCII.
        p += word.length();
        while (*p == ' ' || *p == '.' || *p == '_' || *p == '-' || *p == '#')
            ++p;
        int digits = 0;
        while (*p >= '0' && *p <= '9')
        {
            ++digits;
            ++p;
        }
        // A failed match does not end the search, as a longer word may still fit: "disco 1" fails
        // for "disc", where an "o" follows, and matches for "disco".
        if (digits > 0 && (*p == 0 || ! isLetterOrDigit (*p)))
            return true;
    }
    return false;
}

// Fills the derived fields groupArtist, albumGroupKey and compilation of every track, in three
// steps. Tracks with an album artist or without an album get them emptied and join no group, since
// their own texts already file them.
void assignAlbumKeys (std::vector<LibraryTrack>& tracks)
{
    const size_t n = tracks.size();
    std::vector<juce::String> folders (n), albums (n);

    // 1. which folders hold one album title only
    struct FolderAlbum
    {
        juce::String album;
        bool several = false;
    };
    TextMap<FolderAlbum> folderAlbums;
    for (size_t i = 0; i < n; ++i)
    {
        const auto& t = tracks[i];
        // Leaves albums[i] empty, which the second step takes as the sign to pass over this track.
        if (t.album.trim().isEmpty())
            continue;
        folders[i] = parentFolderText (t.path);
        albums[i] = foldedTrimmed (t.album);
        auto [it, added] = folderAlbums.try_emplace (folders[i], FolderAlbum { albums[i] });
        if (! added && it->second.album != albums[i])
            it->second.several = true;
    }

    // 2. groups of tracks without album artist, in the order they are first seen
    TextMap<size_t> groupOf;
    std::vector<juce::String> groupKeys;
    std::vector<std::vector<size_t>> groups;
    for (size_t i = 0; i < n; ++i)
    {
        auto& t = tracks[i];
        // Reset before any test, so that results of an earlier run do not survive.
        t.groupArtist = {};
        t.albumGroupKey = {};
        t.compilation = false;
        if (t.albumArtist.trim().isNotEmpty() || albums[i].isEmpty())
            continue;
        juce::String key;
        const auto id = t.musicBrainzAlbumId.trim();
        // A shared MusicBrainz id joins tracks across folders. Without one, the folder joins them,
        // but only if it holds a single album title, since a mixed folder says nothing about what
        // belongs together. The title is part of both keys, and the "mb:" and "dir:" marks keep an
        // id from meeting a folder of the same text.
        if (id.isNotEmpty())
            key = albums[i] + "\nmb:" + lowerCase (id);
        else if (folderAlbums[folders[i]].several)
            continue;
        else
            key = albums[i] + "\ndir:" + folders[i];
        auto [it, added] = groupOf.try_emplace (key, groups.size());
        if (added)
        {
            groupKeys.push_back (key);
            groups.emplace_back();
        }
        // groupKeys and groups grow together, so groupKeys[g] is the key of groups[g].
        groups[it->second].push_back (i);
    }

    // 3. one artist that all the others extend files the group; several different artists make a compilation
    for (size_t g = 0; g < groups.size(); ++g)
    {
        const auto& members = groups[g];
        if (members.size() < 2)
            continue;
        juce::StringArray names;
        for (auto i : members)
        {
            const auto name = foldedTrimmed (tracks[i].artist);
            if (name.isNotEmpty() && ! names.contains (name))
                names.add (name);
        }
        // With one artist name or none, the tracks' own artist files them, and the group fields
        // stay empty.
        if (names.size() < 2)
            continue;
        // Only the shortest name can be the one that all others extend. "Queen" and "Queen feat.
        // Guest" give the group artist "Queen"; "Abba" and "Queen" make a compilation.
        int shortest = 0;
        for (int k = 1; k < names.size(); ++k)
            if (names[k].length() < names[shortest].length())
                shortest = k;
        const auto& base = names[shortest];
        const bool allExtend = std::all_of (names.begin(), names.end(),
                                            [&] (const juce::String& name) { return startsWithWord (name, base); });
        if (allExtend)
        {
            juce::String artist;
            for (auto i : members)
                if (foldedTrimmed (tracks[i].artist) == base)
                {
                    // Takes the spelling of the first member whose folded name is the base, as the
                    // folded text is not meant for display.
                    artist = tracks[i].artist.trim();
                    break;
                }
            // Members with an empty artist get the group artist too. albumGroupKey stays empty
            // here, so the album is told apart by artist and title alone.
            for (auto i : members)
                tracks[i].groupArtist = artist;
        }
        else
        {
            for (auto i : members)
            {
                tracks[i].groupArtist = variousArtists();
                // All compilations share one artist name, so this key is what separates two of
                // them with the same title.
                tracks[i].albumGroupKey = groupKeys[g];
                tracks[i].compilation = true;
            }
        }
    }
}

// Takes the list by value and moves the tracks out of it. With deriveGroups false, the group
// fields the tracks already carry are used as they are.
std::shared_ptr<const LibraryIndex> LibraryIndex::build (std::vector<LibraryTrack> input, bool deriveGroups)
{
    if (deriveGroups)
        assignAlbumKeys (input);

    const size_t n = input.size();
    std::vector<juce::String> artistKeys (n), albumKeys (n), groupKeys (n), titleKeys (n);
    for (size_t i = 0; i < n; ++i)
    {
        const auto& t = input[i];
        artistKeys[i] = foldText (filingArtist (t).trim());
        albumKeys[i] = foldText (t.album.trim());
        groupKeys[i] = t.albumGroupKey;
        titleKeys[i] = foldText (t.title);
    }
    std::vector<SortKeys> inputKeys (n);
    {
        const auto artistRanks = ranksOf (artistKeys, compareSortTexts);
        const auto albumRanks = ranksOf (albumKeys, compareSortTexts);
        // A group key only has to keep albums apart, so byte order is enough. Tracks without a key
        // come first.
        const auto groupRanks = ranksOf (groupKeys, byteCompare);
        const auto titleRanks = ranksOf (titleKeys, compareSortTexts);
        for (size_t i = 0; i < n; ++i)
            inputKeys[i] = { artistRanks[i], albumRanks[i], groupRanks[i], titleRanks[i] };
    }
    std::vector<int32_t> order (n);
    std::iota (order.begin(), order.end(), 0);
    std::sort (order.begin(), order.end(),
               [&] (int32_t a, int32_t b) { return trackOrderLess (inputKeys, input, a, b); });

    auto index = std::make_shared<LibraryIndex>();
    index->tracks.reserve (n);
    std::vector<SortKeys> keys;
    std::vector<juce::String> artistKey, albumKey, groupKey;
    keys.reserve (n);
    artistKey.reserve (n);
    albumKey.reserve (n);
    groupKey.reserve (n);
    // From here on, positions mean places in the sorted list. The order names each input once, so
    // moving out of it loses nothing, and keys, artistKey, albumKey and groupKey stay in step with
    // the tracks.
    for (auto i : order)
    {
        index->tracks.push_back (std::move (input[(size_t) i]));
        keys.push_back (inputKeys[(size_t) i]);
        artistKey.push_back (std::move (artistKeys[(size_t) i]));
        albumKey.push_back (std::move (albumKeys[(size_t) i]));
        groupKey.push_back (std::move (groupKeys[(size_t) i]));
    }
    input.clear();
    inputKeys.clear();
    titleKeys.clear();

    // albums and artists in one pass
    auto& tracks = index->tracks;
    for (size_t i = 0; i < n; ++i)
    {
        const auto& t = tracks[i];
        // the texts themselves, byte for byte: natural ranks may join texts that differ
        const bool newArtist = i == 0 || artistKey[i] != artistKey[i - 1];
        // A new artist always starts a new album, even when the title stays the same, so no album
        // spans two artists.
        const bool newAlbum = newArtist || albumKey[i] != albumKey[i - 1] || groupKey[i] != groupKey[i - 1];
        if (newArtist)
        {
            LibraryArtist artist;
            artist.name = filingArtist (t).trim();
            // The artist's albums are the albumCount entries from this position on; an album's
            // tracks are found the same way through firstTrack and trackCount.
            artist.firstAlbum = (int32_t) index->albums.size();
            index->artists.push_back (artist);
        }
        if (newAlbum)
        {
            LibraryAlbum album;
            album.title = t.album.trim();
            album.artist = filingArtist (t).trim();
            album.firstTrack = (int32_t) i;
            album.compilation = t.compilation;
            index->albums.push_back (album);
            ++index->artists.back().albumCount;
        }
        // Taken only after the insertions above, which may move the vectors' elements. The first
        // track starts both an artist and an album, so back() has an element to return.
        auto& album = index->albums.back();
        auto& artist = index->artists.back();
        ++album.trackCount;
        ++artist.trackCount;
        // The album shows the latest year among its tracks. Tracks of unknown length add nothing
        // to the sum, so it can be shorter than the real playing time.
        album.year = std::max (album.year, t.year);
        if (t.seconds > 0.0)
            album.seconds += t.seconds;
        if (album.compilation)
            artist.compilation = true;
    }

    index->searchTexts.reserve (n);
    for (const auto& t : tracks)
    {
        const auto name = fileNameOf (t.path);
        juce::String text;
        // The 5 covers the four line feeds with one byte to spare.
        text.preallocateBytes (t.title.getNumBytesAsUTF8() + t.artist.getNumBytesAsUTF8() + t.album.getNumBytesAsUTF8()
                               + t.albumArtist.getNumBytesAsUTF8() + name.getNumBytesAsUTF8() + 5);
        // The line feeds part the fields, so that the end of a title and the start of an artist do
        // not read as one word. Of the path, only the file name can be searched.
        text << t.title << '\n' << t.artist << '\n' << t.album << '\n' << t.albumArtist << '\n' << name;
        index->searchTexts.push_back (foldText (text));
    }

    index->titleOrder.resize (n);
    std::iota (index->titleOrder.begin(), index->titleOrder.end(), 0);
    // The sort is stable, so tracks with equal titles keep their library order by artist and
    // album.
    std::stable_sort (index->titleOrder.begin(), index->titleOrder.end(),
                      [&] (int a, int b) { return keys[(size_t) a].title < keys[(size_t) b].title; });

    // filled in key order, so that every insertion lands at the end; of two equal paths the later one wins
    std::vector<int32_t> byPath (n);
    std::iota (byPath.begin(), byPath.end(), 0);
    std::sort (byPath.begin(), byPath.end(), [&] (int32_t a, int32_t b) {
        const int c = byteCompare (tracks[(size_t) a].path, tracks[(size_t) b].path);
        // Equal paths are ordered by position, which makes the later one win on each build of the
        // same sorted list.
        return c != 0 ? c < 0 : a < b;
    });
    for (auto i : byPath)
        index->pathIndex.insert_or_assign (index->pathIndex.end(), pathKey (tracks[(size_t) i].path), (int) i);
    return index;
}

// Uses the same pathKey as build, so spellings that share a key find the same track; -1 when the
// path is not in the library.
int LibraryIndex::indexOfPath (const juce::String& path) const
{
    const auto found = pathIndex.find (pathKey (path));
    return found == pathIndex.end() ? -1 : found->second;
}

// Tests every track in turn and returns positions in library order. A query without words finds
// nothing rather than everything.
std::vector<int> LibraryIndex::search (const juce::String& query) const
{
    std::vector<int> found;
    const auto words = splitSearchWords (query);
    if (words.isEmpty())
        return found;
    for (size_t i = 0; i < searchTexts.size(); ++i)
        if (containsAllWords (searchTexts[i], words))
            found.push_back ((int) i);
    return found;
}

} // namespace tavelin::core
