/*
 * Builds track records from library folders by listing the audio files on disk and comparing them
 * with the previous index by path key, size and time, so that tags are read just for new or
 * altered files. scanLibraryFolders goes folder by folder and gets its file list from
 * listWithGuard, which walks a local folder directly but watches a detached thread for a network
 * share. One set of path keys runs through the whole scan: it keeps overlapping folders from
 * adding a file twice, and the previous tracks missing from it at the end are the removed ones. A
 * folder that is unreachable or stalls is handed to keepUnavailable instead.
 */
#include "Source/Core/Library/LibraryScan.h"

#include "Source/Core/Files/LongPath.h"
#include "Source/Core/Format/FormatTexts.h"
#include "Source/Core/Library/FileHooks.h"
#include "Source/Core/Library/M3uFile.h"
#include "Source/Core/Library/NetworkShares.h"
#include "Source/Core/Library/TextFolding.h"
#include "Source/Core/Tags/TrackTags.h"

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

namespace tavelin::core
{
namespace
{
// Empty until setShareListingWalk fills it. listWithGuard copies it for each share thread without
// a lock, so it must not be replaced while a scan is running.
ListingWalk& shareWalk()
{
    static ListingWalk walk;
    return walk;
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Accepts Windows and POSIX spellings alike: "/music", "C:" and "C:/Music" pass, while "C:Music"
// fails because its third character is no separator.
bool isAbsoluteFolderText (const juce::String& text)
{
    if (text.startsWithChar ('\\') || text.startsWithChar ('/'))
        return true;
    return text.length() >= 2 && juce::CharacterFunctions::isLetter (text[0]) && text[1] == ':'
        && (text.length() == 2 || text[2] == '\\' || text[2] == '/');
}

/** The listing thread of one share: owns its state through the shared pointer, so a given-up listing ends on its
    own and only then frees what it listed. */
void listShare (std::shared_ptr<Shared> shared, juce::File folder, ListingWalk walk)
{
    std::vector<Listed> items;
    try
    {
        const std::function<bool()> stop = [&shared] { return shared->stop.load(); };
        if (walk)
            walk (folder, stop, items, &shared->progress);
        else
            listAudioFiles (folder, stop, items, &shared->progress, &shared->unreadableNames);
    }
    catch (...)
    {
        // keep what was listed before the failure
    }
    // Reached after an exception too, so the watcher is not left waiting for its time limit. The
    // items are in place before done is set, and both happen under the lock that the watcher takes
    // before it reads them.
    const std::lock_guard<std::mutex> guard (shared->lock);
    shared->items = std::move (items);
    shared->done = true;
}

bool stopRequested (const std::function<bool()>& cancel)
{
    return cancel && cancel();
}

bool pathIsUtf8 (const std::string& bytes)
{
    return isValidUtf8 (bytes.data(), (int) bytes.size());
}

/** Whether a raw file name ends in one of our audio extensions; the extension is plain ASCII when it is one. */
bool nameHasAudioExtension (const char* name)
{
    const char* dot = std::strrchr (name, '.');
    const auto extension =
        dot != nullptr && isValidUtf8 (dot, (int) std::strlen (dot)) ? juce::String::fromUTF8 (dot) : juce::String();
    // The name as a whole may not be valid text, so a made-up path such as "/x.mp3" carries just
    // the extension into isAudioFile.
    return extension.isNotEmpty() && isAudioFile (juce::File ("/x" + extension));
}
} // namespace

void setShareListingWalk (ListingWalk walk)
{
    shareWalk() = std::move (walk);
}

// Reads one directory level with readdir, because the raw bytes of the names are needed to tell
// whether they are UTF-8. A folder that cannot be opened counts as 0.
int countUnreadableNames (const juce::File& folder)
{
    DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return 0;
    int count = 0;
    while (const auto* entry = ::readdir (dir))
    {
        const char* name = entry->d_name;
        const auto length = std::strlen (name);
        if (name[0] == '.' || isValidUtf8 (name, (int) length))
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems do not report a type, and a symbolic link reports itself, so the
        // target is looked up; flag 0 lets fstatat follow the link. When that fails, as for a
        // broken link, the name is treated as a file and its extension decides.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
        {
            struct stat info
            {};
            isFolder = ::fstatat (::dirfd (dir), name, &info, 0) == 0 && S_ISDIR (info.st_mode);
        }
        if (isFolder || nameHasAudioExtension (name))
            ++count;
    }
    ::closedir (dir);
    return count;
}

void listAudioFiles (const juce::File& folder, const std::function<bool()>& stop, std::vector<Listed>& out,
                     std::atomic<int>* entries, std::atomic<int>* unreadableNames)
{
    // The hook is asked only when one is installed and the folder is not on a share; otherwise the
    // files are listed as not being placeholders.
    const bool lookForPlaceholders = cloudFileHook && pathKind (folder.getFullPathName()) != 1;
    // folders come too, so that each folder the walk enters is looked through for names it cannot hold
    std::set<std::pair<dev_t, ino_t>> looked;
    // Device and inode identify a folder, so one that is reached again through a symbolic link
    // does not have its names counted twice.
    const auto lookThrough = [&] (const juce::File& dir) {
        struct stat info
        {};
        if (unreadableNames == nullptr || ::stat (dir.getFullPathName().toRawUTF8(), &info) != 0
            || ! looked.insert ({ info.st_dev, info.st_ino }).second)
            return;
        unreadableNames->fetch_add (countUnreadableNames (dir));
    };
    // The iterator yields what lies below the start folder but not the folder itself, so it needs
    // its own call.
    lookThrough (folder);
    // Linux paths have no long form: longPathText is for Windows texts only
    for (const auto& entry : juce::RangedDirectoryIterator (
             folder, true, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
             juce::File::FollowSymlinks::noCycles))
    {
        if (stopRequested (stop))
            return;
        // The framework keeps a name's bytes but reads them as UTF-8, so a path that is not UTF-8 shows and is
        // stored as another text: "dir\xe9/a.mp3" reads as "dir\t" followed by "nside.mp3". Such paths stay out.
        const auto path = entry.getFile().getFullPathName().toStdString();
        const bool readable = pathIsUtf8 (path);
        if (entry.isDirectory())
        {
            if (readable)
                lookThrough (entry.getFile());
            continue;
        }
        // Counted before the UTF-8 and audio checks, so a share full of other files still shows
        // progress to the loop in listWithGuard.
        if (entries != nullptr)
            entries->fetch_add (1);
        if (! readable)
        {
            // a name of its own that is not UTF-8 was counted in its folder; what lies in such a folder is here
            const auto slash = path.rfind ('/');
            // For example "d\xe9/a.mp3" adds 1 here, while "d/a\xe9.mp3" has a readable folder
            // part and was already counted when d was looked through.
            if (unreadableNames != nullptr && slash != std::string::npos && ! pathIsUtf8 (path.substr (0, slash))
                && nameHasAudioExtension (path.c_str() + slash + 1))
                unreadableNames->fetch_add (1);
            continue;
        }
        const auto file = entry.getFile();
        if (! isAudioFile (file))
            continue;
        Listed listed;
        listed.path = withoutLongPathPrefix (file.getFullPathName());
        listed.size = entry.getFileSize();
        listed.modified = entry.getModificationTime().toMilliseconds();
        listed.cloud = lookForPlaceholders && (cloudFileHook (file) & cloudOnlyAttributes) != 0;
        out.push_back (std::move (listed));
    }
}

// A blocked file system call cannot be interrupted from here, so giving up on a share only sets
// the stop flag and leaves the thread to end by itself. In that case neither `out` nor the name
// count is touched, whereas a cancelled local walk may leave a partial list in `out`.
Listing listWithGuard (const juce::File& folder, bool onShare, const std::function<bool()>& cancel,
                       std::vector<Listed>& out, int* unreadableNames)
{
    if (! onShare)
    {
        std::atomic<int> unreadable { 0 };
        listAudioFiles (folder, cancel, out, nullptr, &unreadable);
        if (unreadableNames != nullptr)
            *unreadableNames += unreadable.load();
        // The walk returns no status, so the cancel function is asked again to tell a walk that
        // was cut short from a finished one.
        return stopRequested (cancel) ? Listing::cancelled : Listing::complete;
    }

    auto shared = std::make_shared<Shared>();
    try
    {
        // The thread gets its own copies of the pointer, the folder and the walk. Nothing in it
        // may refer to this stack frame, which can be gone before the thread ends.
        std::thread (listShare, shared, folder, shareWalk()).detach();
    }
    catch (const std::system_error&)
    {
        // When no thread can be started, the folder is reported like a stalled one, so the caller
        // keeps its earlier tracks.
        return Listing::stalled;
    }

    // Starting at -1 makes the first pass see a change even when nothing has been counted yet,
    // which starts the clock there.
    int lastProgress = -1;
    double lastChange = nowMs();
    while (! shared->done.load())
    {
        if (stopRequested (cancel))
        {
            shared->stop = true;
            return Listing::cancelled;
        }
        const int progress = shared->progress.load();
        // The limit applies to the silence between two entries, not to the whole listing: a share
        // that yields one entry every 9 seconds goes on, and one that yields none for more than 10
        // seconds is given up.
        if (progress != lastProgress)
        {
            lastProgress = progress;
            lastChange = nowMs();
        }
        else if (nowMs() - lastChange > shareTimeLimitMs)
        {
            shared->stop = true;
            return Listing::stalled;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (listingWatchMs));
    }
    const std::lock_guard<std::mutex> guard (shared->lock);
    // Replaces what `out` held, unlike the local walk, which appends to it.
    out = std::move (shared->items);
    if (unreadableNames != nullptr)
        *unreadableNames += shared->unreadableNames.load();
    return Listing::complete;
}

// Sets tag fields alone, so the path, size and time the caller has filled in survive. When the
// tags cannot be read, the record is left as it was.
bool trackFromTags (const juce::File& file, LibraryTrack& track)
{
    TrackTags tags;
    if (! readTags (file, tags))
        return false;
    track.title = tags.title.isNotEmpty() ? tags.title : titleFromFileName (file.getFileName());
    track.artist = tags.artist;
    track.album = tags.album;
    track.albumArtist = tags.albumArtist;
    track.genre = tags.genre;
    // Out-of-range numbers are clamped, not dropped: -1 becomes 0, which means unknown, and 250000
    // becomes 100000.
    track.trackNumber = juce::jlimit (0, 100000, tags.trackNumber);
    track.discNumber = juce::jlimit (0, 100000, tags.discNumber);
    track.year = yearOfDate (tags.year);
    // The first of these keys with a non-blank value wins.
    for (const char* key : { "MUSICBRAINZ_ALBUMID", "MUSICBRAINZ ALBUM ID", "MUSICBRAINZ/ALBUM ID" })
    {
        const auto value = tags.extra.getValue (key, {}).trim();
        if (value.isNotEmpty())
        {
            track.musicBrainzAlbumId = value.substring (0, 64);
            break;
        }
    }
    return true;
}

void keepUnavailable (const juce::File& root, const LibraryIndex* previous, ScanResult& result,
                      std::set<juce::String>& seen)
{
    result.unavailableFolders.add (root.getFullPathName());
    if (previous == nullptr)
        return;
    const auto rootKey = pathKey (root.getFullPathName());
    for (const auto& track : previous->tracks)
    {
        const auto key = pathKey (track.path);
        if (! isInsideFolder (key, rootKey) || seen.count (key) != 0)
            continue;
        // Entering the key keeps a track that lies below two unreachable folders from being added
        // twice, and keeps it out of the removed count.
        seen.insert (key);
        auto copy = track;
        // Set only when the state flips, so a folder that stays offline does not make the library
        // be rebuilt and saved after each scan.
        if (! copy.unavailable)
            result.statusChanged = true;
        copy.unavailable = true;
        result.tracks.push_back (std::move (copy));
    }
}

// Worked example: the previous index holds a, b and c; on disk a is the same, b has a new size, c
// is gone and d is new. Then a is copied over uncounted, b gives changed 1, d gives added 1 and c,
// never entered in `seen`, gives removed 1.
ScanResult scanLibraryFolders (const juce::StringArray& folders, const LibraryIndex* previous, TagReader tagReader,
                               std::function<bool()> cancel, ScanProgress progress)
{
    ScanResult result;
    std::set<juce::String> seen;
    if (! tagReader)
        tagReader = trackFromTags;
    // Passes the whole list so far rather than the newest track, so the receiver can build an
    // index from it.
    const auto report = [&] {
        if (progress)
            progress (result.tracks);
    };

    for (const auto& text : folders)
    {
        // A skipped text is not noted as unavailable, so earlier tracks below it count as removed
        // unless another folder still holds them.
        if (! isAbsoluteFolderText (text))
            continue;
        if (! juce::File::isAbsolutePath (text))
            continue; // a drive path names nothing here
        const juce::File root (text);
        const bool onShare = pathKind (text) == 1;

        bool reachable = false;
        if (onShare)
        {
            reachable = folderExistsWithin (root, shareTimeLimitMs);
            ShareWatch::instance().note (root, reachable);
        }
        else
        {
            reachable = isExistingFolder (root);
        }
        if (! reachable)
        {
            keepUnavailable (root, previous, result, seen);
            continue;
        }

        std::vector<Listed> listed;
        const auto listing = listWithGuard (root, onShare, cancel, listed, &result.unreadableNames);
        if (listing == Listing::cancelled)
        {
            result.cancelled = true;
            return result;
        }
        if (listing == Listing::stalled)
        {
            ShareWatch::instance().note (root, false);
            keepUnavailable (root, previous, result, seen);
            continue;
        }

        for (const auto& file : listed)
        {
            if (stopRequested (cancel))
            {
                result.cancelled = true;
                return result;
            }
            const auto key = pathKey (file.path);
            if (! seen.insert (key).second)
                continue;

            const int at = previous != nullptr ? previous->indexOfPath (file.path) : -1;
            const LibraryTrack* old = at >= 0 ? &previous->tracks[(size_t) at] : nullptr;
            // A record that came from a placeholder holds no tags, so once the file is really
            // there it is read even if size and time are equal.
            if (old != nullptr && old->size == file.size && old->modified == file.modified
                && (! old->cloud || file.cloud))
            {
                auto copy = *old;
                // A file that has turned into a placeholder keeps the tags read earlier; counting
                // it as changed gets the new flag saved.
                if (copy.cloud != file.cloud)
                    ++result.changed;
                copy.cloud = file.cloud;
                if (copy.unavailable)
                    result.statusChanged = true;
                copy.unavailable = false;
                result.tracks.push_back (std::move (copy));
                report();
                continue;
            }

            // Shared because the timed read below holds its own reference: a read that finishes
            // late still writes to a living record.
            auto record = std::make_shared<LibraryTrack>();
            record->path = file.path;
            record->size = file.size;
            record->modified = file.modified;
            const juce::File audio (file.path);
            bool readable = true;
            if (file.cloud)
            {
                // Opening a placeholder could make the sync client download the file, so the name
                // alone supplies the title.
                record->cloud = true;
                record->title = titleFromFileName (audio.getFileName());
            }
            else if (onShare)
            {
                const auto answer = runWithTimeout (
                    [reader = tagReader, audio, record] { return reader (audio, *record); }, shareTimeLimitMs);
                if (! answer.has_value())
                {
                    // The key has to go first, or keepUnavailable would take this file as dealt
                    // with and lose its earlier record. If the third of five known files times
                    // out, the first two stay as found and the other three come back from the
                    // previous index, marked unavailable.
                    seen.erase (key);
                    ShareWatch::instance().note (root, false);
                    keepUnavailable (root, previous, result, seen);
                    break;
                }
                readable = *answer;
            }
            else
            {
                readable = tagReader (audio, *record);
            }
            if (! readable)
                continue;

            auto track = *record;
            // A tag reader passed in by the caller may leave the title blank, but the records must
            // have one.
            if (track.title.isEmpty())
                track.title = titleFromFileName (audio.getFileName());
            result.tracks.push_back (std::move (track));
            if (old == nullptr)
                ++result.added;
            else
                ++result.changed;
            report();
        }
    }

    // Tracks kept as unavailable have their keys in `seen`, so an offline folder does not add to
    // this count.
    if (previous != nullptr)
        for (const auto& track : previous->tracks)
            if (seen.count (pathKey (track.path)) == 0)
                ++result.removed;
    return result;
}

} // namespace tavelin::core
