/*
 * Turns "Library.json" into a LibraryIndex and back, and handles the list of hidden items kept in
 * the same file. LibraryIndex::load parses the file, makes a track of each usable element and
 * hands the tracks to LibraryIndex::build, which derives the album groups again, so these are not
 * stored. LibraryIndex::save writes the tracks and a non-empty hidden list through the atomic
 * writer. applyExclusions builds a reduced index from what LibraryExclusions lets through.
 * Matching by artist or album relies on the group artist, so the tracks tested must already have
 * been through a build that derives groups.
 */
#include "Source/Core/Library/LibraryFile.h"

#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Files/JsonDocument.h"
#include "Source/Core/Format/FormatTexts.h"
#include "Source/Core/Library/TextFolding.h"

#include <cmath>

namespace tavelin::core
{

namespace
{
constexpr int maxTextLength = 4096;
constexpr int maxTagNumber = 100000;
constexpr int maxMusicBrainzIdLength = 64;

// The property names of the file. A changed name would make load pass over that value in files
// already written.
struct Keys
{
    const juce::Identifier version { "version" }, tracks { "tracks" }, hidden { "hidden" };
    const juce::Identifier p { "p" }, t { "t" }, a { "a" }, l { "l" }, aa { "aa" }, g { "g" }, n { "n" }, d { "d" },
        y { "y" }, s { "s" }, z { "z" }, m { "m" }, c { "c" }, mb { "mb" }, k { "k" }, b { "b" };
};

const Keys& keys()
{
    // Built on the first call and then shared, so that the identifiers are not made again for each
    // track.
    static const Keys k;
    return k;
}

// A missing property fails the number test and gives 0, which is also the value trackToVar leaves
// out.
int tagNumber (const juce::var& v)
{
    int out = 0;
    if (isNumberValue (v))
        readJsonInt (v, out, 0, maxTagNumber);
    return out;
}

// Sizes and times may have been parsed as doubles. The fraction is cut towards zero, so 12.9 gives
// 12 and -12.9 gives -12; a value that is no number gives 0.
int64_t wholeNumber (const juce::var& v)
{
    if (v.isInt() || v.isInt64())
        return (int64_t) static_cast<juce::int64> (v);
    if (! v.isDouble())
        return 0;
    const double d = v;
    // a double beyond the 64-bit range has no integer value; cut it rather than overflow
    if (! std::isfinite (d))
        return 0;
    // The bound lies a little below 2^63 (about 9.223e18), so a double that passes both tests fits
    // the cast. 1e19 becomes the largest int64_t.
    if (d >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (d <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    return (int64_t) d;
}

// An unusable element comes back early with a path that is empty or not absolute; load tests the
// path again before it keeps the track.
LibraryTrack trackFromVar (const juce::var& element)
{
    const auto& k = keys();
    LibraryTrack t;
    t.path = textValue (element.getProperty (k.p, {}));
    if (t.path.isEmpty() || ! isAbsolutePathText (t.path))
        return t;
    t.title = textValue (element.getProperty (k.t, {}));
    t.artist = textValue (element.getProperty (k.a, {}));
    t.album = textValue (element.getProperty (k.l, {}));
    t.albumArtist = textValue (element.getProperty (k.aa, {}));
    t.genre = textValue (element.getProperty (k.g, {}));
    t.trackNumber = tagNumber (element.getProperty (k.n, {}));
    t.discNumber = tagNumber (element.getProperty (k.d, {}));
    t.year = tagNumber (element.getProperty (k.y, {}));
    // A missing, zero or negative length leaves the field at the default of LibraryTrack.
    double seconds = -1.0;
    if (readJsonDouble (element.getProperty (k.s, {}), seconds) && seconds > 0.0)
        t.seconds = seconds;
    t.size = wholeNumber (element.getProperty (k.z, {}));
    t.modified = wholeNumber (element.getProperty (k.m, {}));
    const auto cloud = element.getProperty (k.c, {});
    // A number counts by its whole part: 1 and 2 mean true, while 0.5 and the text "1" mean false.
    t.cloud = isNumberValue (cloud) && wholeNumber (cloud) != 0;
    t.musicBrainzAlbumId = textValue (element.getProperty (k.mb, {})).substring (0, maxMusicBrainzIdLength);
    if (t.title.isEmpty())
        t.title = titleFromFileName (t.path);
    return t;
}

// Leaves out empty texts, zero numbers and unknown lengths, since trackFromVar gives the same for
// a missing property. groupArtist, albumGroupKey and compilation are not written either, because
// load has them derived again.
juce::var trackToVar (const LibraryTrack& t)
{
    const auto& k = keys();
    auto* o = new juce::DynamicObject();
    o->setProperty (k.p, t.path);
    o->setProperty (k.t, t.title);
    if (t.artist.isNotEmpty())
        o->setProperty (k.a, t.artist);
    if (t.album.isNotEmpty())
        o->setProperty (k.l, t.album);
    if (t.albumArtist.isNotEmpty())
        o->setProperty (k.aa, t.albumArtist);
    if (t.genre.isNotEmpty())
        o->setProperty (k.g, t.genre);
    if (t.trackNumber != 0)
        o->setProperty (k.n, t.trackNumber);
    if (t.discNumber != 0)
        o->setProperty (k.d, t.discNumber);
    if (t.year != 0)
        o->setProperty (k.y, t.year);
    if (t.seconds > 0.0)
        o->setProperty (k.s, t.seconds);
    o->setProperty (k.z, (juce::int64) t.size);
    o->setProperty (k.m, (juce::int64) t.modified);
    if (t.cloud)
        o->setProperty (k.c, 1);
    if (t.musicBrainzAlbumId.isNotEmpty())
        o->setProperty (k.mb, t.musicBrainzAlbumId);
    // The var takes shared ownership of the object, so nothing has to delete it.
    return juce::var (o);
}

// Must choose in the same order as filingArtist in LibraryIndex.cpp, or a hidden artist would no
// longer match the name under which its tracks are filed.
const juce::String& artistTextOf (const LibraryTrack& t)
{
    if (t.albumArtist.isNotEmpty())
        return t.albumArtist;
    if (t.groupArtist.isNotEmpty())
        return t.groupArtist;
    return t.artist;
}
} // namespace

juce::String textValue (const juce::var& value)
{
    return value.isString() ? value.toString().substring (0, maxTextLength) : juce::String();
}

bool isNumberValue (const juce::var& value)
{
    return isJsonNumber (value);
}

juce::String hiddenAlbumKey (const juce::String& artist, const juce::String& album)
{
    // The line feed keeps the two texts apart: "ab" with "c" and "a" with "bc" give different
    // keys.
    return foldedTrimmed (artist) + "\n" + foldedTrimmed (album);
}

// The insertion into the set decides whether the item is new, and the list grows only after it
// succeeded. This keeps one key in the sets for each entry of the list.
bool LibraryExclusions::add (const Item& item)
{
    if (items.size() >= maxItems)
        return false;
    bool added = false;
    switch (item.kind)
    {
        case Kind::track:
            // Only a track must have a key. An artist item with an empty key is accepted and hides
            // the tracks that have no artist text.
            if (item.key.isEmpty())
                return false;
            added = trackPaths.insert (pathKey (item.key)).second;
            break;
        case Kind::album: added = albumKeys.insert (hiddenAlbumKey (item.key, item.album)).second; break;
        case Kind::artist: added = artistNames.insert (foldedTrimmed (item.key)).second; break;
    }
    if (added)
        items.push_back (item);
    return added;
}

void LibraryExclusions::clear()
{
    items.clear();
    trackPaths.clear();
    albumKeys.clear();
    artistNames.clear();
}

bool LibraryExclusions::excludes (const LibraryTrack& track) const
{
    if (! trackPaths.empty() && trackPaths.count (pathKey (track.path)) != 0)
        return true;
    // Spares the folding of texts when only single tracks are hidden.
    if (artistNames.empty() && albumKeys.empty())
        return false;
    const auto& artist = artistTextOf (track);
    if (! artistNames.empty() && artistNames.count (foldedTrimmed (artist)) != 0)
        return true;
    return ! albumKeys.empty() && albumKeys.count (hiddenAlbumKey (artist, track.album)) != 0;
}

// Passes each item through add, which fills the lookup sets again; the file holds the items only.
LibraryExclusions LibraryExclusions::fromVar (const juce::var& hidden)
{
    const auto& k = keys();
    LibraryExclusions result;
    const auto* array = hidden.getArray();
    if (array == nullptr)
        return result;
    for (const auto& element : *array)
    {
        Item item;
        const auto kind = textValue (element.getProperty (k.k, {}));
        if (kind == "track")
            item.kind = Kind::track;
        else if (kind == "album")
            item.kind = Kind::album;
        else if (kind == "artist")
            item.kind = Kind::artist;
        else
            continue;
        item.key = textValue (element.getProperty (k.a, {}));
        if (item.kind == Kind::album)
            item.album = textValue (element.getProperty (k.b, {}));
        result.add (item);
    }
    return result;
}

juce::var LibraryExclusions::toVar() const
{
    const auto& k = keys();
    juce::Array<juce::var> array;
    array.ensureStorageAllocated ((int) items.size());
    for (const auto& item : items)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty (k.k, item.kind == Kind::track ? "track" : item.kind == Kind::album ? "album" : "artist");
        // One property carries the path, the artist's name or the album's artist, depending on the
        // kind, just as fromVar reads it.
        o->setProperty (k.a, item.key);
        if (item.kind == Kind::album)
            o->setProperty (k.b, item.album);
        array.add (juce::var (o));
    }
    return array;
}

// A missing or unusable file gives an index without tracks, not a null pointer.
std::shared_ptr<const LibraryIndex> LibraryIndex::load (const juce::File& file, LibraryExclusions* exclusions)
{
    const auto& k = keys();
    // Cleared before reading, so that a failed load leaves no items of an earlier one behind.
    if (exclusions != nullptr)
        exclusions->clear();

    std::vector<LibraryTrack> tracks;
    juce::var json;
    // an unusable file (over its limit, not JSON) is kept as "<name>.bad" before the next save replaces it
    if (readJsonDataFile (file, maxLibraryFileBytes - 1, json))
    {
        // Read independently of the tracks, so the hidden items are kept even when the track array
        // is too long and ignored.
        if (exclusions != nullptr)
            *exclusions = LibraryExclusions::fromVar (json.getProperty (k.hidden, {}));
        // The temporary var shares the array with json, so the pointer stays valid until json is
        // reset.
        if (const auto* array = json.getProperty (k.tracks, {}).getArray())
        {
            if ((size_t) array->size() <= maxLibraryTracks)
            {
                tracks.reserve ((size_t) array->size());
                for (const auto& element : *array)
                    if (auto t = trackFromVar (element); t.path.isNotEmpty() && isAbsolutePathText (t.path))
                        tracks.push_back (std::move (t));
            }
            else
                keepUnreadableFile (file); // its tracks are ignored, so the next save would lose them
        }
    }
    // The tracks no longer need the parsed tree, so it is let go before build takes memory of its
    // own.
    json = juce::var();
    return build (std::move (tracks), true);
}

bool LibraryIndex::save (const juce::File& file, const LibraryExclusions* exclusions) const
{
    const auto& k = keys();
    juce::Array<juce::var> trackArray;
    trackArray.ensureStorageAllocated ((int) tracks.size());
    for (const auto& t : tracks)
        trackArray.add (trackToVar (t));

    auto* root = new juce::DynamicObject();
    juce::var json (root);
    // load does not look at this number.
    root->setProperty (k.version, 1);
    root->setProperty (k.tracks, std::move (trackArray));
    // An empty list is left out, and fromVar reads the missing property as an empty list again.
    if (exclusions != nullptr && ! exclusions->empty())
        root->setProperty (k.hidden, exclusions->toVar());
    // one line holds no line end to convert (the writer escapes those inside texts), and the tree is let go
    // before the bytes are written, so that a large library is not held three times over
    auto text = juce::JSON::toString (json, true, 15);
    json = juce::var();
    return writeDataFileAtomically (file, text);
}

std::shared_ptr<const LibraryIndex> applyExclusions (const std::shared_ptr<const LibraryIndex>& index,
                                                     const LibraryExclusions& exclusions)
{
    if (index == nullptr || exclusions.empty())
        return index;
    // The index is shared and const, so the visible tracks are copied rather than moved.
    std::vector<LibraryTrack> visible;
    visible.reserve (index->tracks.size());
    for (const auto& t : index->tracks)
        if (! exclusions.excludes (t))
            visible.push_back (t);
    if (visible.size() == index->tracks.size())
        return index;
    // Deriving groups again would change them: with two of three compilation tracks hidden, the
    // last one would be a group of one and lose its "Various Artists" filing.
    return LibraryIndex::build (std::move (visible), false);
}

} // namespace tavelin::core
