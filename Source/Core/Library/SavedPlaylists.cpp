/*
 * Stores playlists as files in a folder and keeps no state of its own, so each call looks at the
 * disk afresh. A name passes through cleanPlaylistName and playlistFileFor before a file is
 * touched, and an empty juce::File from there means the name was unusable. Contents go through
 * readM3u and writeM3u as M3uEntry lists, whether they come from the queue, a saved playlist or an
 * imported file. Checks for bad, missing or taken names come before the step that changes the
 * disk.
 */
#include "Source/Core/Library/SavedPlaylists.h"

#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Files/LongPath.h"

#include <algorithm>
#include <sys/stat.h>

namespace tavelin::core
{

namespace
{
constexpr int maxNameLength = 80;
constexpr int maxImportNumber = 999;
const juce::String extension (".m3u8");

// Only the part before the first dot counts, without trailing blanks or regard to case: "con.mix"
// and "Aux .x" match, while "COM10" and "COM0" do not.
bool isDeviceName (const juce::String& cleaned)
{
    const auto stem = cleaned.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;
    return stem.length() == 4 && (stem.startsWith ("COM") || stem.startsWith ("LPT")) && stem[3] >= '1'
        && stem[3] <= '9';
}

juce::String trimEndDots (const juce::String& text)
{
    int end = text.length();
    while (end > 0 && text[end - 1] == '.')
        --end;
    return text.substring (0, end);
}

/** True when both names are one file on disk, as they are on a file system that ignores case. */
bool sameFileOnDisk (const juce::File& a, const juce::File& b)
{
    struct stat x
    {
    }, y {};
    // Both files must exist. The inode is compared together with the device because inode numbers
    // are unique only within one file system.
    return ::stat (a.getFullPathName().toRawUTF8(), &x) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &y) == 0
        && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}
} // namespace

// For example " Rock/Pop? " is trimmed and becomes "Rock-Pop-", and "con.mix" becomes "_con.mix".
juce::String cleanPlaylistName (const juce::String& name)
{
    // replacing keeps the count of characters, so the cut may come first
    const auto kept = name.trim().substring (0, maxNameLength);
    juce::String cleaned;
    cleaned.preallocateBytes (kept.getNumBytesAsUTF8());
    for (auto p = kept.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        cleaned += (c < 32 || juce::String ("<>:\"/\\|?*").containsChar (c)) ? (juce::juce_wchar) '-' : c;
    }
    cleaned = trimEndDots (cleaned.trimEnd()).trimEnd();
    if (cleaned.isEmpty() || cleaned.containsOnly ("-"))
        return {};
    return isDeviceName (cleaned) ? "_" + cleaned : cleaned;
}

// Separators have become "-" by the time the path is joined, so "a/b" names "a-b.m3u8" directly in
// the folder and not a file in a subfolder.
juce::File playlistFileFor (const juce::File& folder, const juce::String& name)
{
    const auto cleaned = cleanPlaylistName (name);
    if (cleaned.isEmpty())
        return {};
    // joined by hand: the framework would read a name that starts with "~" as another user's home folder
    return juce::File (juce::File::addTrailingSeparator (folder.getFullPathName()) + cleaned + extension);
}

// Names are compared after cleaning: "Mix?" exists when "Mix-.m3u8" does.
bool playlistExists (const juce::File& folder, const juce::String& name)
{
    const auto file = playlistFileFor (folder, name);
    return file != juce::File() && isExistingFile (file);
}

juce::StringArray listPlaylistFiles (const juce::File& folder)
{
    juce::StringArray names;
    if (! isExistingFolder (folder))
        return names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*" + extension))
    {
        // The name is not cleaned here, so for a file placed by hand playlistFileFor may lead to a
        // different path; renamePlaylistFileAt takes the file itself for that case.
        const auto name = file.getFileNameWithoutExtension();
        if (name.isNotEmpty())
            names.add (name);
    }
    // Natural order puts "Mix 2" before "Mix 10".
    std::sort (names.begin(), names.end(),
               [] (const juce::String& a, const juce::String& b) { return a.compareNatural (b, false) < 0; });
    return names;
}

std::vector<M3uEntry> readPlaylistFile (const juce::File& folder, const juce::String& name)
{
    const auto file = playlistFileFor (folder, name);
    return file == juce::File() ? std::vector<M3uEntry>() : readM3u (file);
}

// Reads and parses the whole file on each call, so the cost grows with the playlist.
int countPlaylistEntries (const juce::File& folder, const juce::String& name)
{
    return (int) readPlaylistFile (folder, name).size();
}

PlaylistFileResult writePlaylistFile (const juce::File& folder, const juce::String& name,
                                      const std::vector<M3uEntry>& entries, bool overwrite)
{
    const auto file = playlistFileFor (folder, name);
    if (file == juce::File())
        return PlaylistFileResult::badName;
    if (isExistingFile (file) && ! overwrite)
        return PlaylistFileResult::nameTaken;
    return writeM3u (file, entries) ? PlaylistFileResult::done : PlaylistFileResult::failed;
}

PlaylistFileResult saveQueueAsPlaylist (const juce::File& folder, const juce::String& name, const Playlist& queue,
                                        bool overwrite)
{
    return writePlaylistFile (folder, name, queueFileEntries (queue), overwrite);
}

PlaylistFileResult renamePlaylistFile (const juce::File& folder, const juce::String& oldName,
                                       const juce::String& newName)
{
    return renamePlaylistFileAt (folder, playlistFileFor (folder, oldName), newName);
}

PlaylistFileResult renamePlaylistFileAt (const juce::File& folder, const juce::File& from, const juce::String& newName)
{
    if (from == juce::File() || ! isExistingFile (from))
        return PlaylistFileResult::notFound;
    const auto to = playlistFileFor (folder, newName);
    if (to == juce::File())
        return PlaylistFileResult::badName;

    // A change of case needs its own path: where the file system ignores case, the new name
    // already "exists" as the very file being renamed, and the plain test below would report it as
    // taken.
    if (from.getFileName().equalsIgnoreCase (to.getFileName()))
    {
        if (from.getFileName() == to.getFileName())
            return PlaylistFileResult::done;
        // here names that differ in case are two files unless the folder lies on a file system that ignores case
        if (to.exists() && ! sameFileOnDisk (from, to))
            return PlaylistFileResult::nameTaken;
        // moveFileTo deletes an existing target first, which here could be the source itself, so
        // "rock.m3u8" goes to "rock.renaming" and then to "Rock.m3u8".
        const auto step = from.getSiblingFile (from.getFileNameWithoutExtension() + ".renaming");
        if (! from.moveFileTo (step))
            return PlaylistFileResult::failed;
        return step.moveFileTo (to) ? PlaylistFileResult::done : PlaylistFileResult::failed;
    }

    // Without this test moveFileTo would replace the other playlist.
    if (to.exists())
        return PlaylistFileResult::nameTaken;
    return from.moveFileTo (to) ? PlaylistFileResult::done : PlaylistFileResult::failed;
}

PlaylistFileResult deletePlaylistFile (const juce::File& folder, const juce::String& name)
{
    const auto file = playlistFileFor (folder, name);
    // deleteFile also reports success for a file that does not exist, so a missing playlist must
    // be told apart beforehand.
    if (file == juce::File() || ! isExistingFile (file))
        return PlaylistFileResult::notFound;
    return file.deleteFile() ? PlaylistFileResult::done : PlaylistFileResult::failed;
}

PlaylistFileResult importPlaylistFile (const juce::File& folder, const juce::File& source, juce::String& name)
{
    if (! isExistingFile (withLongPathPrefix (source)))
        return PlaylistFileResult::notFound;
    const auto entries = readM3u (source);
    // Checked before a name is chosen, so a source without entries creates no file and leaves
    // `name` as it was.
    if (entries.empty())
        return PlaylistFileResult::failed;

    auto base = cleanPlaylistName (source.getFileNameWithoutExtension());
    if (base.isEmpty())
        base = "Playlist";

    // With "Mix" and "Mix (2)" taken, the loop ends at "Mix (3)". It gives up after
    // maxImportNumber, and the exists test below then reports the last candidate as taken.
    auto candidate = base;
    for (int number = 2; number <= maxImportNumber && playlistFileFor (folder, candidate).exists(); ++number)
        candidate = base + " (" + juce::String (number) + ")";
    // Set before the remaining checks, so the caller receives the name that was tried even when
    // the result is not done.
    name = candidate;

    const auto file = playlistFileFor (folder, candidate);
    if (file == juce::File())
        return PlaylistFileResult::badName;
    if (file.exists())
        return PlaylistFileResult::nameTaken;
    return writeM3u (file, entries) ? PlaylistFileResult::done : PlaylistFileResult::failed;
}

PlaylistFileResult exportPlaylistFile (const juce::File& folder, const juce::String& name, const juce::File& target)
{
    const auto file = playlistFileFor (folder, name);
    if (file == juce::File() || ! isExistingFile (file))
        return PlaylistFileResult::notFound;
    // The entries are written anew instead of copying the file, because relative paths depend on
    // the folder the playlist lies in.
    return writeM3u (target, readM3u (file)) ? PlaylistFileResult::done : PlaylistFileResult::failed;
}

} // namespace tavelin::core
