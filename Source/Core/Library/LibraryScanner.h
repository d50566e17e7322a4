#pragma once

#include "Source/Core/Library/LibraryFile.h"
#include "Source/Core/Library/LibraryIndex.h"
#include "Source/Core/Library/LibraryScan.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tavelin::core
{

/** Keeps the library current on its own low-priority thread "TAVELIN library": loads "Library.json" at its first
    pass, scans the library folders, applies hidden-item changes, saves the file and hands every new index, without
    hidden tracks, to the message thread. The message thread only posts requests and reads the atomics. */
class LibraryScanner final : private juce::Thread
{
public:
    using IndexCallback = std::function<void (std::shared_ptr<const LibraryIndex> index, bool final)>;

    LibraryScanner (const juce::File& libraryFile, TagReader tagReader);
    ~LibraryScanner() override;

    /** Called on the message thread with each delivered index; final is false for an early one. */
    IndexCallback onIndex;

    /** Asks for a scan of these folders; several calls during one pass lead to one further scan of the last list. */
    void rescan (const juce::StringArray& folders);
    void hide (const std::vector<LibraryExclusions::Item>& items);
    void restoreHidden();

    int hiddenCount() const { return hidden.load(); }
    int unavailableFolderCount() const { return unavailableFolders.load(); }
    bool isBusy() const { return busy.load(); }
    int tracksFound() const { return found.load(); }
    /** Audio files and folders the last finished scan left out because their names are not UTF-8. */
    int unreadableNameCount() const { return unreadableNames.load(); }

    static constexpr int earlyDeliveryMs = 3000;
    static constexpr int stopWaitMs = 20000;

private:
    void run() override;
    void deliver (std::shared_ptr<const LibraryIndex> index, bool final);
    void onProgress (const std::vector<LibraryTrack>& tracks, bool libraryWasEmpty);

    const juce::File libraryFile;
    const TagReader tagReader;

    std::mutex lock;
    juce::StringArray pendingFolders;
    bool foldersPending = false;
    std::vector<LibraryExclusions::Item> pendingHidden;
    bool restorePending = false;

    LibraryExclusions hiddenItems;
    std::shared_ptr<const LibraryIndex> current;
    bool loaded = false;
    double lastDeliveryMs = 0.0;

    std::atomic<int> hidden { 0 };
    std::atomic<int> unavailableFolders { 0 };
    std::atomic<int> unreadableNames { 0 };
    std::atomic<bool> busy { false };
    std::atomic<int> found { 0 };

    juce::WaitableEvent wake;
    std::shared_ptr<std::atomic<bool>> alive;

    JUCE_DECLARE_NON_COPYABLE (LibraryScanner)
};

} // namespace tavelin::core
