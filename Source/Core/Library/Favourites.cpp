/*
 * Keeps favourite tracks in order, stores them as JSON and re-points those whose file has moved.
 * items holds the order and the texts, while paths holds the pathKey of each item's path. fromVar,
 * toggle and relinkMoved change both together, because contains and the tests for repeats look
 * only at paths. load and save pass a var between the data file and fromVar or toVar.
 */
#include "Source/Core/Library/Favourites.h"

#include "Source/Core/Files/JsonDocument.h"
#include "Source/Core/Files/LongPath.h"
#include "Source/Core/Format/FormatTexts.h"
#include "Source/Core/Library/NetworkShares.h"
#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Library/TextFolding.h"

#include <algorithm>
#include <unordered_map>

namespace tavelin::core
{

namespace
{
// Counts characters, not bytes, and applies to paths as well as titles; what is longer is cut on
// loading.
constexpr int maxTextLength = 4096;

struct Keys
{
    const juce::Identifier version { "version" }, favourites { "favourites" }, path { "path" }, title { "title" },
        artist { "artist" }, album { "album" }, seconds { "seconds" };
};

const Keys& keys()
{
    // Built on the first call and then shared, so the identifiers are not made again for each load
    // or save.
    static const Keys k;
    return k;
}

juce::String stringValue (const juce::var& v)
{
    return v.isString() ? v.toString().substring (0, maxTextLength) : juce::String();
}

juce::String fileNameOf (const juce::String& path)
{
    // Cuts at both kinds of separator, since the path may come from another system:
    // "C:\Music\a.flac" and "/music/a.flac" both give "a.flac".
    const auto afterBackslash = path.substring (path.lastIndexOfChar ('\\') + 1);
    return afterBackslash.substring (afterBackslash.lastIndexOfChar ('/') + 1);
}

/** A plain file at a path of this system; a Windows path written by another system names nothing here. */
bool isFileHere (const juce::String& path)
{
    return path.startsWithChar ('/') && isExistingFile (juce::File (path));
}

struct StringHash
{
    size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
};
} // namespace

Favourite favouriteFromTrack (const LibraryTrack& track)
{
    // The album artist stands in for a missing artist. relinkMoved compares a favourite's artist
    // with both fields, so such a favourite can still be matched.
    return { track.path, track.title, track.artist.isNotEmpty() ? track.artist : track.albumArtist, track.album,
             track.seconds };
}

Favourite favouriteFromEntry (const QueueEntry& entry)
{
    return { entry.path.getFullPathName(), entry.title, entry.artist, entry.album, entry.seconds };
}

void Favourites::load (const juce::File& file)
{
    juce::var json;
    // an unusable file is kept as "<name>.bad", so that the next save does not destroy the user's favourites
    readJsonDataFile (file, maxFileBytes - 1, json);
    // Runs whatever the read returned: without a favourites array in json the list ends up empty,
    // and nothing from before the load remains.
    fromVar (json);
}

bool Favourites::save (const juce::File& file) const
{
    return writeJsonDataFile (file, toVar(), false);
}

void Favourites::fromVar (const juce::var& json)
{
    const auto& k = keys();
    items.clear();
    paths.clear();
    const auto* array = json.getProperty (k.favourites, {}).getArray();
    if (array == nullptr)
        return;
    for (const auto& element : *array)
    {
        Favourite f;
        f.path = stringValue (element.getProperty (k.path, {}));
        // Relative paths, repeats and entries beyond maxItems are passed over. Of two entries with
        // the same key the first stays, with its place and its texts.
        if (! isAbsolutePathText (f.path) || items.size() >= maxItems || paths.count (pathKey (f.path)) != 0)
            continue;
        f.title = stringValue (element.getProperty (k.title, {}));
        f.artist = stringValue (element.getProperty (k.artist, {}));
        f.album = stringValue (element.getProperty (k.album, {}));
        double seconds = -1.0;
        // Otherwise f.seconds keeps its default; toVar leaves such a length out, so it survives a
        // save and a load unchanged.
        if (readJsonDouble (element.getProperty (k.seconds, {}), seconds) && seconds > 0.0)
            f.seconds = seconds;
        // relinkMoved passes over favourites without a title, so one is made from the file name.
        if (f.title.isEmpty())
            f.title = titleFromFileName (f.path);
        paths.insert (pathKey (f.path));
        items.push_back (std::move (f));
    }
}

juce::var Favourites::toVar() const
{
    const auto& k = keys();
    juce::Array<juce::var> array;
    array.ensureStorageAllocated ((int) items.size());
    for (const auto& f : items)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty (k.path, f.path);
        o->setProperty (k.title, f.title);
        o->setProperty (k.artist, f.artist);
        o->setProperty (k.album, f.album);
        if (f.seconds > 0.0)
            o->setProperty (k.seconds, f.seconds);
        // The var takes over the reference-counted object, so nothing here deletes it.
        array.add (juce::var (o));
    }
    auto* root = new juce::DynamicObject();
    // json owns root from here on; the raw pointer stays usable below because json lives until the
    // return.
    juce::var json (root);
    root->setProperty (k.version, 1);
    root->setProperty (k.favourites, std::move (array));
    return json;
}

bool Favourites::contains (const juce::File& file) const
{
    return paths.count (pathKey (file.getFullPathName())) != 0;
}

// Returns whether the track is a favourite afterwards. False therefore means removed, or ignored
// because the path is not absolute.
bool Favourites::toggle (const Favourite& favourite)
{
    if (! isAbsolutePathText (favourite.path))
        return false;
    const auto key = pathKey (favourite.path);
    // The insert tells in one step whether the key is new. A new favourite goes to the front of
    // the list; a known one is removed below from both items and paths.
    if (paths.insert (key).second)
    {
        items.insert (items.begin(), favourite);
        return true;
    }
    items.erase (
        std::remove_if (items.begin(), items.end(), [&] (const Favourite& f) { return pathKey (f.path) == key; }),
        items.end());
    paths.erase (key);
    return false;
}

// Matches by title, album and artist in memory first and touches the disk only once a single
// target is left, as file tests may be slow. Returns how many favourites were re-pointed; saving
// them is up to the caller.
int Favourites::relinkMoved (const LibraryIndex& index)
{
    // tracks by folded title, made once and only when a favourite is missing from the library
    std::unordered_map<juce::String, std::vector<size_t>, StringHash> byTitle;
    bool titlesMade = false;
    std::set<juce::String> slowShares; // shares that did not answer in time are not asked again in this pass

    int relinked = 0;
    for (auto& f : items)
    {
        if (f.title.isEmpty() || index.indexOfPath (f.path) >= 0)
            continue;
        if (! titlesMade)
        {
            for (size_t i = 0; i < index.tracks.size(); ++i)
                byTitle[foldedTrimmed (index.tracks[i].title)].push_back (i);
            titlesMade = true;
        }
        const auto found = byTitle.find (foldedTrimmed (f.title));
        if (found == byTitle.end())
            continue;

        std::vector<size_t> candidates;
        for (auto i : found->second)
        {
            const auto& t = index.tracks[i];
            // A track that is already a favourite is no candidate, or the list would hold its path
            // twice. As paths is updated below, this also covers a track given to an earlier
            // favourite in this pass.
            if (sameFolded (t.album, f.album)
                && (sameFolded (t.artist, f.artist) || sameFolded (t.albumArtist, f.artist))
                && paths.count (pathKey (t.path)) == 0)
                candidates.push_back (i);
        }
        const LibraryTrack* chosen = nullptr;
        // A single match is enough, even when the file was renamed.
        if (candidates.size() == 1)
            chosen = &index.tracks[candidates[0]];
        else
        {
            // Several matches are told apart by file name. If "a.flac" lies in two folders, the
            // second hit clears chosen again and the favourite stays as it is, rather than
            // pointing to a guess. With no candidates the loop does not run.
            const auto name = fileNameOf (f.path);
            for (auto i : candidates)
                if (fileNameOf (index.tracks[i].path).equalsIgnoreCase (name))
                {
                    if (chosen != nullptr)
                    {
                        chosen = nullptr;
                        break;
                    }
                    chosen = &index.tracks[i];
                }
        }
        if (chosen == nullptr)
            continue;

        // only a favourite whose file is gone is re-pointed; on a share, nothing here waits without a limit
        if (pathKind (f.path) == 1)
        {
            const auto root = shareRootOf (f.path);
            // A file on a share that is out of reach is not known to be gone, so the favourite is
            // left alone.
            if (slowShares.count (root) != 0
                || ! ShareWatch::instance().isAvailable (juce::File::createFileWithoutCheckingPath (f.path)))
                continue;
            // The path is captured by copy, so the test does not depend on f, whose path may
            // change further down.
            const auto exists = runWithTimeout ([path = f.path] { return isFileHere (path); }, shareTestMs);
            if (! exists.has_value())
                slowShares.insert (root);
            // No answer says nothing about the file; only a definite "not there" leads on to the
            // change.
            if (! exists.has_value() || *exists)
                continue;
        }
        else if (isFileHere (f.path))
            continue;

        // The old key must go before f.path changes, since it is worked out from it. The favourite
        // keeps its place, title, artist, album and length.
        paths.erase (pathKey (f.path));
        f.path = chosen->path;
        paths.insert (pathKey (f.path));
        ++relinked;
    }
    return relinked;
}

} // namespace tavelin::core
