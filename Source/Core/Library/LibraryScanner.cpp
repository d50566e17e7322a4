/*
 * Runs a worker thread that turns posted requests into saved and delivered library indexes.
 * rescan, hide and restoreHidden record a request under the lock and signal the event; run takes
 * what is pending in one go, so a request made during a pass waits for the next. The current index
 * and the hidden items are touched by the worker alone and need no lock, while the counters cross
 * threads as atomics. Results leave through deliver, which posts them to the message thread.
 */
#include "Source/Core/Library/LibraryScanner.h"

#include <cstdio>

#include <juce_events/juce_events.h>

#include <utility>

namespace tavelin::core
{

LibraryScanner::LibraryScanner (const juce::File& file, TagReader reader)
    : juce::Thread ("TAVELIN library")
    , libraryFile (file)
    , tagReader (std::move (reader))
    , alive (std::make_shared<std::atomic<bool>> (true))
{
    // Comes last, when the members are constructed, because run may use them at once.
    startThread (juce::Thread::Priority::low);
}

LibraryScanner::~LibraryScanner()
{
    // Cleared first, so deliveries still queued do nothing. That check holds only if the
    // destructor runs on the message thread, as the callbacks do.
    alive->store (false);
    signalThreadShouldExit();
    // Follows the exit request, so a worker woken from its endless wait finds the flag set and
    // leaves the loop.
    wake.signal();
    stopThread (stopWaitMs);
}

void LibraryScanner::rescan (const juce::StringArray& folders)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        pendingFolders = folders;
        foldersPending = true;
        // Set under the same lock as the request, so run cannot clear it in between and isBusy is
        // true as soon as this returns.
        busy = true;
    }
    wake.signal();
}

void LibraryScanner::hide (const std::vector<LibraryExclusions::Item>& items)
{
    if (items.empty())
        return;
    {
        const std::lock_guard<std::mutex> guard (lock);
        pendingHidden.insert (pendingHidden.end(), items.begin(), items.end());
    }
    wake.signal();
}

void LibraryScanner::restoreHidden()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Drops hides posted earlier but not later ones: hide A, restore, hide B ends with just B
        // hidden.
        pendingHidden.clear();
        restorePending = true;
    }
    wake.signal();
}

void LibraryScanner::deliver (std::shared_ptr<const LibraryIndex> index, bool final)
{
    std::weak_ptr<std::atomic<bool>> weak = alive;
    juce::MessageManager::callAsync ([this, weak, index = std::move (index), final] {
        const auto flag = weak.lock();
        // The flag is tested before any member is touched, since the scanner may be gone when the
        // message arrives.
        if (flag != nullptr && flag->load() && onIndex)
            onIndex (index, final);
    });
}

// Early indexes are built only while the library was empty before the scan; otherwise the user
// already has the saved one.
void LibraryScanner::onProgress (const std::vector<LibraryTrack>& tracks, bool libraryWasEmpty)
{
    found = (int) tracks.size();
    if (! libraryWasEmpty)
        return;
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (now - lastDeliveryMs <= earlyDeliveryMs)
        return;
    deliver (applyExclusions (LibraryIndex::build (tracks, true), hiddenItems), false);
    // Read again after the build, so a slow build does not use up the pause before the next early
    // index.
    lastDeliveryMs = juce::Time::getMillisecondCounterHiRes();
}

void LibraryScanner::run()
{
    while (! threadShouldExit())
    {
        std::vector<LibraryExclusions::Item> takenHidden;
        bool restore = false;
        bool scan = false;
        juce::StringArray folders;
        {
            const std::lock_guard<std::mutex> guard (lock);
            takenHidden.swap (pendingHidden);
            restore = std::exchange (restorePending, false);
            if (foldersPending)
            {
                folders = pendingFolders;
                foldersPending = false;
                scan = true;
            }
            else
            {
                busy = false;
            }
        }

        if (! scan && takenHidden.empty() && ! restore)
        {
            // The event remembers a signal sent after the lock was released, so a request made
            // just before this wait is not missed.
            wake.wait (-1);
            continue;
        }

        // Must precede the hidden-item changes below, because loading clears and refills
        // hiddenItems. With a scan pending, the saved library is delivered at once to bridge the
        // wait.
        if (! loaded)
        {
            loaded = true;
            current = LibraryIndex::load (libraryFile, &hiddenItems);
            hidden = (int) hiddenItems.items.size();
            if (scan && ! current->tracks.empty())
                deliver (applyExclusions (current, hiddenItems), false);
        }

        bool hiddenChanged = false;
        if (restore && ! hiddenItems.empty())
        {
            hiddenItems.clear();
            hiddenChanged = true;
        }
        // add stands on the left so that it runs for each item; the other way round, the first
        // change would skip the rest.
        for (const auto& item : takenHidden)
            hiddenChanged = hiddenItems.add (item) || hiddenChanged;
        hidden = (int) hiddenItems.items.size();

        if (! scan)
        {
            if (hiddenChanged)
            {
                // The file keeps hidden tracks along with the list of hidden items; they are
                // filtered out just for delivery, so a restore needs no scan.
                current->save (libraryFile, &hiddenItems);
                deliver (applyExclusions (current, hiddenItems), true);
            }
            continue;
        }

        found = 0;
        const bool wasEmpty = current == nullptr || current->tracks.empty();
        lastDeliveryMs = juce::Time::getMillisecondCounterHiRes();
        auto result = scanLibraryFolders (
            folders, current.get(), tagReader, [this] { return threadShouldExit(); },
            [this, wasEmpty] (const std::vector<LibraryTrack>& tracks) { onProgress (tracks, wasEmpty); });
        unavailableFolders = result.unavailableFolders.size();
        // Only shutdown cancels a scan, so the loop ends here and the incomplete result never
        // replaces the index.
        if (result.cancelled)
            continue;
        if (result.unreadableNames > 0 && result.unreadableNames != unreadableNames.load())
        {
            // said once for each new count, not at every scan
            std::fprintf (stderr,
                          "TAVELIN: the library scan left out %d audio files or folders whose paths are not UTF-8\n",
                          (int) result.unreadableNames);
            std::fflush (stderr);
        }
        unreadableNames = result.unreadableNames;

        const int changes = result.added + result.removed + result.changed;
        // The file check gets a missing library file written even when nothing else changed.
        const bool unchanged = changes <= 0 && ! result.statusChanged && ! hiddenChanged && libraryFile.existsAsFile();
        if (! unchanged)
        {
            // A change of hidden items alone keeps the index and just saves it again.
            if (changes > 0 || result.statusChanged || current == nullptr)
                current = LibraryIndex::build (std::move (result.tracks), true);
            current->save (libraryFile, &hiddenItems);
        }
        {
            const std::lock_guard<std::mutex> guard (lock);
            // Cleared before the delivery, so the receiver of the final index sees an idle
            // scanner, unless another rescan has been posted meanwhile.
            if (! foldersPending)
                busy = false;
        }
        deliver (applyExclusions (current, hiddenItems), true);
    }
}

} // namespace tavelin::core
