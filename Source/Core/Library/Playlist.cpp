/*
 * Holds the play queue and decides what plays before and after the current row. Files, folders and
 * playlist files are flattened into entries with ids; current is a row number, and order is a
 * permutation of row numbers that next and previous walk through. Edits that insert, delete or
 * move rows first correct current where needed, then rebuild order, then notify, and must keep
 * that sequence. Ids survive such edits while row numbers do not. The free functions at the end
 * pick which parts of a saved session still fit the queue and where playback resumes.
 */
#include "Source/Core/Library/Playlist.h"

#include "Source/Core/Format/FormatTexts.h"
#include "Source/Core/Library/TextFolding.h"
#include "Source/Core/Files/LongPath.h"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace tavelin::core
{

namespace
{
std::mt19937::result_type randomSeed()
{
    std::random_device device;
    return (std::mt19937::result_type) device();
}

/** Every value below `count`, none twice, exactly `count` values. */
bool isPermutation (const std::vector<int>& values, int count)
{
    if ((int) values.size() != count)
        return false;
    std::vector<bool> seen ((size_t) count, false);
    for (const int v : values)
    {
        // compared unsigned, so a negative value fails like a large one
        if ((unsigned) v >= (unsigned) count || seen[(size_t) v])
            return false;
        seen[(size_t) v] = true;
    }
    return true;
}

bool isFileEntry (const QueueEntry& entry)
{
    return entry.link.isEmpty();
}

struct Child
{
    juce::File file;
    bool folder = false;
};

// Files sort before folders; within each kind names compare naturally and without case, so track 2
// comes before Track 10.
bool childBefore (const Child& a, const Child& b)
{
    if (a.folder != b.folder)
        return b.folder;
    return a.file.getFileName().compareNatural (b.file.getFileName(), false) < 0;
}
} // namespace

Playlist::Playlist() : random (randomSeed()) {}

void Playlist::notify()
{
    if (onChange)
        onChange();
}

int Playlist::addFiles (const juce::Array<juce::File>& files, int position)
{
    juce::Array<QueueEntry> collected;
    for (const auto& file : files)
        collect (file, collected, 0, false);
    if (collected.isEmpty())
        return 0;

    // The position is settled first because the shift below depends on it: three entries inserted
    // at 1 move a current row of 2 to 5, while a current of -1 stays.
    if (position < 0 || position > entries.size())
        position = entries.size();
    entries.insertArray (position, collected.begin(), collected.size());
    if (current >= position)
        current += collected.size();
    rebuildOrder();
    notify();
    return collected.size();
}

void Playlist::collect (const juce::File& file, juce::Array<QueueEntry>& out, int depth, bool fromPlaylist)
{
    std::vector<FolderKey> walking;
    collectInto (file, out, depth, fromPlaylist, walking);
}

void Playlist::collectInto (const juce::File& file, juce::Array<QueueEntry>& out, int depth, bool fromPlaylist,
                            std::vector<FolderKey>& walking)
{
    if (depth > maxDepth)
        return;

    if (isExistingFolder (file))
    {
        // a link back to a folder that is being walked would repeat it down to the depth limit, and two such
        // links would double the work at every level
        struct stat info
        {};
        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return;
        // Device and inode identify the folder whatever path led to it. Only folders on the way
        // down are listed, so one reached by two separate routes is still collected twice.
        const FolderKey key { (uint64_t) info.st_dev, (uint64_t) info.st_ino };
        for (const auto& k : walking)
            if (k.device == key.device && k.inode == key.inode)
                return;
        walking.push_back (key);

        std::vector<Child> children;
        for (const auto& child : withLongPathPrefix (file).findChildFiles (
                 juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
        {
            const auto plain = withoutLongPathPrefix (child);
            children.push_back ({ plain, isExistingFolder (plain) });
        }
        std::sort (children.begin(), children.end(), childBefore);
        // Playlist files found inside a folder are not opened, as their extensions are not audio
        // ones; only a playlist handed in directly is.
        for (const auto& child : children)
            if (child.folder || isAudioFile (child.file))
                collectInto (child.file, out, depth + 1, false, walking);

        walking.pop_back();
        return;
    }

    if (isPlaylistFile (file))
    {
        for (const auto& path : readM3uFiles (file))
            if (! isPlaylistFile (path))
                collectInto (path, out, depth + 1, true, walking);
        return;
    }

    const bool existsAsFile = isExistingFile (file);
    // A missing track listed in a playlist keeps its row; a missing path given directly is
    // dropped.
    const bool keptMissing = fromPlaylist && ! existsAsFile && ! isExistingFolder (file);
    if (! isAudioFile (file) || ! (existsAsFile || keptMissing))
        return;

    QueueEntry entry;
    entry.path = file;
    entry.title = titleFromFileName (file.getFullPathName());
    entry.id = nextId++;
    out.add (entry);
}

int64_t Playlist::addEntry (QueueEntry entry)
{
    if (entry.link.isEmpty())
        return 0;
    entry.id = nextId++;
    entries.add (entry);
    rebuildOrder();
    notify();
    return entry.id;
}

void Playlist::remove (std::vector<int> rows)
{
    // From the highest row down, so that a removal never shifts a row still to be removed; a
    // repeated row would otherwise delete its successor too.
    std::sort (rows.begin(), rows.end(), std::greater<int>());
    rows.erase (std::unique (rows.begin(), rows.end()), rows.end());

    bool removed = false;
    for (const int row : rows)
    {
        if (row < 0 || row >= entries.size())
            continue;
        entries.remove (row);
        removed = true;
        // The entry that moves up takes over as current. With five entries, current 3 and rows 1
        // and 3 removed, current ends at 2, the entry that was in row 4. Removing the last entry
        // left gives -1.
        if (row == current)
            current = std::min (row, entries.size() - 1);
        else if (row < current)
            --current;
    }
    if (! removed)
        return;
    rebuildOrder();
    notify();
}

void Playlist::move (int from, int to)
{
    const int n = entries.size();
    if (from < 0 || from >= n)
        return;
    to = juce::jlimit (0, n - 1, to);
    if (to == from)
        return;

    // Remembered by id, because the move shifts the rows between from and to as well: current 2
    // becomes 1 when row 0 moves to 4.
    const int64_t currentId = current >= 0 && current < n ? entries.getReference (current).id : 0;
    entries.move (from, to);
    if (currentId != 0)
        current = indexOfId (currentId);
    rebuildOrder();
    notify();
}

void Playlist::clear()
{
    entries.clear();
    order.clear();
    current = -1;
    notify();
}

int Playlist::setCurrent (int row)
{
    current = row >= 0 && row < entries.size() ? row : -1;
    return current;
}

void Playlist::setShuffle (bool on)
{
    if (shuffle == on)
        return;
    shuffle = on;
    rebuildOrder();
}

// Draws a fresh order on every call while shuffle is on, so a restored one must be set after the
// last edit.
void Playlist::rebuildOrder()
{
    const int n = entries.size();
    order.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
        order[(size_t) i] = i;
    if (! shuffle || n == 0)
        return;

    std::shuffle (order.begin(), order.end(), random);
    if (current >= 0 && current < n)
    {
        const auto it = std::find (order.begin(), order.end(), current);
        // Brings the current row to the front and keeps the rest in sequence: 3 1 4 0 2 with
        // current 4 becomes 4 3 1 0 2. From there nextIndex passes every other row before the end.
        std::rotate (order.begin(), it, it + 1);
    }
}

bool Playlist::setOrder (const std::vector<int>& savedOrder)
{
    if (! shuffle || ! isPermutation (savedOrder, entries.size()))
        return false;
    order = savedOrder;
    return true;
}

int Playlist::positionInOrder() const
{
    const auto it = std::find (order.begin(), order.end(), current);
    return it == order.end() ? -1 : (int) (it - order.begin());
}

int Playlist::nextIndex (bool manual) const
{
    const int n = entries.size();
    if (n == 0)
        return -1;
    if (current < 0 || current >= n)
        return order.empty() ? 0 : order.front();
    // Repeat 2 stays on the row only when the call is not manual; a manual skip moves on and, at
    // the end, wraps as with any other repeat value but 0.
    if (repeat == 2 && ! manual)
        return current;

    const int position = positionInOrder();
    if (position < 0)
        return current + 1 < n ? current + 1 : (repeat != 0 ? 0 : -1); // an order out of step: play straight on
    if (position + 1 < (int) order.size())
        return order[(size_t) position + 1];
    return repeat != 0 ? order.front() : -1;
}

int Playlist::previousIndex() const
{
    const int n = entries.size();
    if (n == 0)
        return -1;
    if (current < 0 || current >= n)
        return 0;

    const int position = positionInOrder();
    if (position < 0)
        return current > 0 ? current - 1 : (repeat == 1 ? n - 1 : current);
    if (position > 0)
        return order[(size_t) position - 1];
    // Only repeat 1 wraps backwards; otherwise the first row in the order returns itself.
    return repeat == 1 ? order.back() : current;
}

int Playlist::indexOfId (int64_t id) const
{
    for (int i = 0; i < entries.size(); ++i)
        if (entries.getReference (i).id == id)
            return i;
    return -1;
}

QueueEntry* Playlist::findById (int64_t id)
{
    const int row = indexOfId (id);
    // The pointer holds only until entries are next added, removed or moved.
    return row < 0 ? nullptr : &entries.getReference (row);
}

const QueueEntry* Playlist::findById (int64_t id) const
{
    const int row = indexOfId (id);
    return row < 0 ? nullptr : &entries.getReference (row);
}

double Playlist::totalSeconds() const
{
    double total = 0.0;
    for (const auto& entry : entries)
        if (entry.seconds > 0.0)
            total += entry.seconds;
    return total;
}

uint64_t Playlist::contentHash() const
{
    // the session record compares against hashes saved by earlier runs, so the constants are part of its format
    uint64_t h = 0x14650fb0739d0383ull;
    for (const auto& entry : entries)
    {
        // Each path hashes on its own before it is mixed in, so both the paths and their sequence
        // count: /a gives 47 * 101 + 97 = 4844. Overflow wraps, which unsigned arithmetic defines.
        uint64_t c = 0;
        const auto text = lowerCase (entry.path.getFullPathName());
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            c = c * 101u + (uint64_t) *p;
        h = h * 0x100000001b3ull + c;
    }
    return h;
}

bool Playlist::saveM3u (const juce::File& file) const
{
    return writeM3u (file, queueFileEntries (*this));
}

std::vector<M3uEntry> queueFileEntries (const Playlist& queue)
{
    std::vector<M3uEntry> out;
    for (const auto& entry : queue.entries)
        if (isFileEntry (entry))
            out.push_back ({ entry.path, entry.title, entry.artist, entry.seconds });
    return out;
}

QueueRestore restoreQueueState (const SessionState& saved, const Playlist& queue)
{
    QueueRestore result;
    const int n = queue.entries.size();
    // two paths name one file here only when they are equal
    auto holdsSavedPath = [&] (int row) {
        return queue.entries.getReference (row).path.getFullPathName() == saved.path;
    };

    if (saved.path.isNotEmpty())
    {
        if (saved.index >= 0 && saved.index < n && holdsSavedPath (saved.index))
            result.index = saved.index;
        else
        {
            int64_t bestDistance = -1;
            for (int row = 0; row < n; ++row)
            {
                const auto distance = std::abs ((int64_t) row - (int64_t) saved.index);
                // The nearest row with the saved path wins, and the lower one on a tie: with saved
                // index 5 and matches in 3 and 7, row 3 is kept.
                if (holdsSavedPath (row) && (bestDistance < 0 || distance < bestDistance))
                {
                    result.index = row;
                    bestDistance = distance;
                }
            }
        }
    }
    // The position belongs to the saved track, so it is taken over only when that path was found;
    // negative or NaN gives 0.
    if (result.index >= 0)
        result.position = saved.position > 0.0 ? saved.position : 0.0;
    else if (saved.index >= n && n > 0)
        // a session written after a queue file that a kill kept from being replaced: the queue stays, and its
        // last entry is cued from its start rather than nothing at all
        result.index = n - 1;

    if (! saved.shuffleOrder.empty() && saved.queueSize == n && saved.queueHash == queue.contentHash()
        && isPermutation (saved.shuffleOrder, n))
        result.order = saved.shuffleOrder;
    return result;
}

double resumePosition (double position, double length)
{
    if (! std::isfinite (position) || position <= 0.0)
        return 0.0;
    // Within the last half second a track starts over: at length 200, 199.6 gives 0 and 199.4
    // stays. A length of zero or less skips the test.
    if (length > 0.0 && position >= length - 0.5)
        return 0.0;
    return position;
}

bool comparePathsForSort (const juce::File& a, const juce::File& b)
{
    // Each comparison tests both paths on disk, to give the same sequence as a folder walk.
    return childBefore ({ a, isExistingFolder (a) }, { b, isExistingFolder (b) });
}

} // namespace tavelin::core
