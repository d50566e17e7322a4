#pragma once

#include "Source/Core/Library/M3uFile.h"
#include "Source/Core/Settings/SessionState.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace tavelin::core
{

/** One entry of the play queue: an audio file, or an internet station or podcast episode (a link entry). */
struct QueueEntry
{
    juce::File path; ///< the audio file; entries made from files always have one
    juce::String title;
    juce::String artist;
    juce::String album;
    juce::String detail; ///< a short label under the length; empty for files
    juce::String link; ///< web link of a station or episode; empty exactly for file entries
    double seconds = -1.0; ///< length; only values above 0 count as known
    int64_t id = 0; ///< unique within the run; 0 means no entry
};

/** The play queue: entries in queue order, the play order (straight or shuffled), the current row, the repeat mode
    and one change listener. The owner reads the members directly and writes `repeat`.

    Message thread only; no operation fails loudly (rows out of range are ignored). */
class Playlist
{
public:
    Playlist();

    std::function<void()> onChange; ///< called at the end of a changing call, when set
    juce::Array<QueueEntry> entries;
    std::vector<int> order; ///< a permutation of the rows after every rebuild
    int current = -1; ///< row of the current entry, -1 for none
    bool shuffle = false;
    int repeat = 0; ///< 0 off, 1 the whole queue, 2 this track
    int64_t nextId = 1;
    std::mt19937 random; ///< seeded once from the system's random device

    /** Deepest folder or playlist nesting that is expanded. */
    static constexpr int maxDepth = 32;

    void notify();

    /** Expands files, folders and playlist files and inserts the results at the position (negative or past the
        end: the end); returns how many entries were added. */
    int addFiles (const juce::Array<juce::File>& files, int position);

    /** Appends the entries that one file, folder or playlist file yields, each with the next id. Folders are
        walked (hidden children skipped, files before folders in natural order), playlists inside folders are not
        expanded, a playlist keeps its missing tracks, and nesting stops beyond maxDepth or at a folder already
        being walked. */
    void collect (const juce::File& file, juce::Array<QueueEntry>& out, int depth, bool fromPlaylist);

    /** Appends one link entry and returns its new id; an entry without a link is dropped and 0 returned. */
    int64_t addEntry (QueueEntry entry);

    void remove (std::vector<int> rows);
    void move (int from, int to);
    void clear();

    /** Sets `current` to the row when it is valid, else to -1; returns the value set. */
    int setCurrent (int row);
    void setShuffle (bool on);
    void rebuildOrder();

    /** Adopts a saved shuffle order: only with shuffle on, for a permutation of the rows. */
    bool setOrder (const std::vector<int>& savedOrder);

    /** The row to play next (manual: the user asked) or before; -1 for none. */
    int nextIndex (bool manual) const;
    int previousIndex() const;

    int indexOfId (int64_t id) const;
    QueueEntry* findById (int64_t id);
    const QueueEntry* findById (int64_t id) const;

    /** Sum of the known lengths. */
    double totalSeconds() const;

    /** The hash of the entries' lower-cased paths in queue order, as the session record keeps it. */
    uint64_t contentHash() const;

    /** Writes the file entries (never link entries) with writeM3u; false when it could not be written. */
    bool saveM3u (const juce::File& file) const;

private:
    struct FolderKey
    {
        uint64_t device = 0, inode = 0;
    };
    void collectInto (const juce::File& file, juce::Array<QueueEntry>& out, int depth, bool fromPlaylist,
                      std::vector<FolderKey>& walking);
    int positionInOrder() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Playlist)
};

/** The file entries of a queue, in queue order, as playlist file records. */
std::vector<M3uEntry> queueFileEntries (const Playlist& queue);

/** Where a saved session stood in a loaded queue. */
struct QueueRestore
{
    int index = -1;
    double position = 0.0;
    std::vector<int> order; ///< empty: keep the queue's own order
};

/** Finds the saved position in the loaded queue: the saved row when it still holds the saved path, else the row
    of that path nearest to it, else the last row (position 0) when the saved row lies beyond the queue; the saved
    shuffle order only when the queue is provably the same one. */
QueueRestore restoreQueueState (const SessionState& saved, const Playlist& queue);

/** The start position for a saved play position: 0 when it is not a positive number or lies within the last half
    second of a known length. */
double resumePosition (double position, double length);

/** The order of folder expansion: files before folders, then names in natural order ignoring case. */
bool comparePathsForSort (const juce::File& a, const juce::File& b);

} // namespace tavelin::core
