#pragma once

#include "Source/Core/Library/M3uFile.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tavelin::core
{

class Playlist;

/** The result of every saved-playlist operation that changes a file. */
enum class PlaylistFileResult : int
{
    done = 0,
    badName = 1, ///< the name cleans to nothing
    nameTaken = 2, ///< a playlist of the target name exists
    notFound = 3, ///< the playlist or file to read is missing (or its name cleans to nothing)
    failed = 4, ///< writing, moving or deleting failed, or an imported file held no entries
};

/** The saved playlists: one ".m3u8" file per playlist in the folder given as the first argument, named after the
    playlist. The list of playlists is the folder's content. Message thread; failures are result codes. */

/** A name safe as a file name on any system: control and reserved characters become "-", at most 80 characters,
    no trailing dots or blanks, device names prefixed with "_". Empty when nothing usable is left. */
juce::String cleanPlaylistName (const juce::String& name);

/** The file of a name in the folder, or an empty file when the name cleans to nothing. */
juce::File playlistFileFor (const juce::File& folder, const juce::String& name);

bool playlistExists (const juce::File& folder, const juce::String& name);

/** The names of the ".m3u8" files in the folder as they stand on disk, in natural order ignoring case. */
juce::StringArray listPlaylistFiles (const juce::File& folder);

std::vector<M3uEntry> readPlaylistFile (const juce::File& folder, const juce::String& name);
int countPlaylistEntries (const juce::File& folder, const juce::String& name);

PlaylistFileResult writePlaylistFile (const juce::File& folder, const juce::String& name,
                                      const std::vector<M3uEntry>& entries, bool overwrite);

/** Saves the queue's file entries (stations and episodes are left out) under the name. */
PlaylistFileResult saveQueueAsPlaylist (const juce::File& folder, const juce::String& name, const Playlist& queue,
                                        bool overwrite);

/** Renames a playlist; a change of letter case alone goes through a temporary ".renaming" file. */
PlaylistFileResult renamePlaylistFile (const juce::File& folder, const juce::String& oldName,
                                       const juce::String& newName);

/** renamePlaylistFile for a file as it stands in the folder, whose name need not be a cleaned one (a file placed
    there by hand); the new name is cleaned. */
PlaylistFileResult renamePlaylistFileAt (const juce::File& folder, const juce::File& from,
                                         const juce::String& newName);
/** Deletes the playlist's file outright: it is the program's own data, and the music it names is untouched. */
PlaylistFileResult deletePlaylistFile (const juce::File& folder, const juce::String& name);

/** Copies a playlist file from elsewhere in as a saved playlist named after it (" (2)" and on when taken,
    "Playlist" when its name cleans to nothing); `name` receives the name chosen. */
PlaylistFileResult importPlaylistFile (const juce::File& folder, const juce::File& source, juce::String& name);

/** Writes a saved playlist to a file the user chose, paths relative to that file's folder where they lie in it. */
PlaylistFileResult exportPlaylistFile (const juce::File& folder, const juce::String& name, const juce::File& target);

} // namespace tavelin::core
