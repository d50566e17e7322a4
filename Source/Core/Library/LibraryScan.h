#pragma once

#include "Source/Core/Library/LibraryIndex.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

namespace tavelin::core
{

/** The tracks of one folder scan, with what changed against the previous index. */
struct ScanResult
{
    std::vector<LibraryTrack> tracks; ///< in the order found
    int32_t added = 0; ///< not in the previous index
    int32_t removed = 0; ///< of the previous index, and not met again
    int32_t changed = 0; ///< of the previous index, read again or with a new placeholder state
    bool cancelled = false; ///< the other fields are then incomplete
    bool statusChanged = false; ///< a track became unavailable, or an unavailable one was found again
    juce::StringArray unavailableFolders; ///< library folders that could not be listed, in folder order
    int32_t unreadableNames = 0; ///< audio files and folders left out because their names are not UTF-8
};

/** One audio file of a listing. */
struct Listed
{
    juce::String path;
    int64_t size = 0;
    int64_t modified = 0; ///< ms since 1970
    bool cloud = false;
};

enum class Listing
{
    complete = 0,
    cancelled = 1,
    stalled = 2
};

/** The state a share listing shares with its detached thread. */
struct Shared
{
    std::mutex lock;
    std::vector<Listed> items;
    std::atomic<int> progress { 0 }; ///< directory entries examined so far
    std::atomic<bool> done { false };
    std::atomic<bool> stop { false };
    std::atomic<int> unreadableNames { 0 }; ///< names not UTF-8 met by the walk
};

using TagReader = std::function<bool (const juce::File&, LibraryTrack&)>;
using ScanProgress = std::function<void (const std::vector<LibraryTrack>&)>;

/** Every contact with a network share during a scan (reachability, a listing that stops making progress, one tag
    read) is given up after this long. */
constexpr int shareTimeLimitMs = 10000;
constexpr int listingWatchMs = 20;

/** Lists the audio files below each library folder, takes over the previous index's records of files whose size
    and time did not change, reads the tags of the others and counts the changes. Folders that cannot be reached
    keep their previous tracks, marked unavailable. Runs on the scanner thread. */
ScanResult scanLibraryFolders (const juce::StringArray& folders, const LibraryIndex* previous, TagReader tagReader,
                               std::function<bool()> cancel, ScanProgress progress);

/** Lists a folder: directly on the calling thread, or for a share on a detached thread watched every 20 ms, where
    no progress for shareTimeLimitMs is a stall. */
Listing listWithGuard (const juce::File& folder, bool onShare, const std::function<bool()>& cancel,
                       std::vector<Listed>& out, int* unreadableNames = nullptr);

/** The recursive walk: files only, hidden ones skipped, symbolic links followed but never round a cycle; every
    file entry is counted, audio or not. The framework holds names as Unicode text, so a path that is not UTF-8
    cannot be kept through it: such files are left out, and `unreadableNames` counts the audio files and folders
    with such names and the audio files inside such folders. */
void listAudioFiles (const juce::File& folder, const std::function<bool()>& stop, std::vector<Listed>& out,
                     std::atomic<int>* entries, std::atomic<int>* unreadableNames = nullptr);

/** How many names directly in `folder` are not UTF-8 and belong to a folder or an audio file (hidden ones not). */
int countUnreadableNames (const juce::File& folder);

/** Replaces the walk that share listings run, so that tests can show a listing that stops making progress. An
    empty function restores listAudioFiles. Set before a scan starts. */
using ListingWalk =
    std::function<void (const juce::File&, const std::function<bool()>&, std::vector<Listed>&, std::atomic<int>*)>;
void setShareListingWalk (ListingWalk walk);

/** The default tag reader: fills the tag fields of a record from the file's tags; false when the file cannot be
    opened. */
bool trackFromTags (const juce::File& file, LibraryTrack& track);

/** Marks a library folder as unreachable: lists it in the result and brings back the previous tracks below it
    that this scan has not dealt with, marked unavailable. */
void keepUnavailable (const juce::File& root, const LibraryIndex* previous, ScanResult& result,
                      std::set<juce::String>& seen);

} // namespace tavelin::core
