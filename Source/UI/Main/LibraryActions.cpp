/*
 * Connects the queue, library and equalizer panels to the engine, the queue, the library scanner
 * and the owner's dialogs. A folder change goes into session.folders first, then to the panel and
 * the scanner; the scanner answers through onLibraryIndex, which updates favourites and the
 * library panel. Until attachScanner is called, scan requests only record their time. The owner
 * drives tick, which shows the scan's progress and starts a new scan when the last one is old
 * enough.
 */
#include "Source/UI/Main/LibraryActions.h"

#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Files/LongPath.h"
#include "Source/Core/Library/NetworkShares.h"
#include "Source/Core/Settings/Translation.h"

#include <utility>

namespace tavelin
{

LibraryActions::LibraryActions (Parts parts)
    : engine (parts.engine)
    , queue (parts.queue)
    , settings (parts.settings)
    , session (parts.session)
    , favourites (parts.favourites)
    , favouritesFile (parts.favouritesFile)
    , libraryIndex (parts.libraryIndex)
    , queuePanel (parts.queuePanel)
    , libraryPanel (parts.libraryPanel)
    , eqPanel (parts.eqPanel)
{
    wirePanels();
    setPanelFolders();
}

// The share hook captures this object, so it must not stay behind. It is set only by
// attachScanner, hence the test.
LibraryActions::~LibraryActions()
{
    if (scanner != nullptr)
        core::ShareWatch::instance().onChange = nullptr;
}

// The returned function keeps a reference to formats, which must outlive it. It fails only when
// the tags cannot be read. An audio file that opens replaces the length from the tags: 13,230,000
// samples at 44,100 Hz give 300 seconds. The rate test prevents a division by zero.
core::TagReader LibraryActions::makeTagReader (juce::AudioFormatManager& formats)
{
    return [&formats] (const juce::File& file, core::LibraryTrack& track) {
        if (! core::trackFromTags (file, track))
            return false;
        // a file whose audio does not open keeps what its tags gave
        const auto opened = core::openReader (formats, file);
        if (opened.reader != nullptr && opened.reader->sampleRate > 0.0)
            track.seconds = (double) opened.reader->lengthInSamples / opened.reader->sampleRate;
        return true;
    };
}

// Needs a scanner that lives as long as it is used here, since only its address is kept.
void LibraryActions::attachScanner (core::LibraryScanner& s)
{
    scanner = &s;
    scanner->onIndex = [this] (std::shared_ptr<const core::LibraryIndex> index, bool final) {
        onLibraryIndex (std::move (index), final);
    };
    core::ShareWatch::instance().onChange = [this] { onSharesChanged(); };
}

// Milliseconds for measuring the age of a scan. A clock set in nowMs replaces JUCE's counter; both
// ends of an interval must come from the same one.
double LibraryActions::now() const
{
    return nowMs ? nowMs() : juce::Time::getMillisecondCounterHiRes();
}

void LibraryActions::setPanelFolders()
{
    libraryPanel.setFolders (session.folders);
}

//==============================================================================
void LibraryActions::wirePanels()
{
    // This runs in the constructor, but the owner's callbacks are looked up at each click, so they
    // can be set or replaced later. The panels keep lambdas that hold this object's address and
    // must not call them once it is gone.
    auto playRow = [this] (int row) {
        if (playIndex)
            playIndex (row, 0.0, true, false, false);
    };
    auto save = [this] {
        if (saveSoon)
            saveSoon();
    };
    auto toggle = [this] (const core::Favourite& favourite) {
        if (toggleFavourite)
            toggleFavourite (favourite);
    };
    auto deleteFiles = [this] (const juce::Array<juce::File>& files) { askDeleteFiles (files); };
    auto showSide = [this] (bool library) { showLibrary (library); };

    queuePanel.onPlay = playRow;
    queuePanel.onAddFiles = [this] { addWithChooser (false); };
    queuePanel.onAddFolder = [this] { addWithChooser (true); };
    // the button says the files stay on the disk: nothing to ask
    queuePanel.onClear = [this] {
        // Playback stops first so that the queue is not emptied under a playing track.
        engine.stop();
        queue.clear();
    };
    queuePanel.isFavourite = [this] (const core::QueueEntry& entry) { return favourites.contains (entry.path); };
    queuePanel.onToggleFavourite = [toggle] (const core::QueueEntry& entry) {
        toggle (core::favouriteFromEntry (entry));
    };
    queuePanel.onDeleteFiles = deleteFiles;
    queuePanel.tabs.onSelect = showSide;

    libraryPanel.onPlayFiles = [this] (const juce::Array<juce::File>& files, bool play) {
        addToQueueAndPlay (files, play);
    };
    libraryPanel.onPlayQueueEntry = [this, playRow] (int64_t id) {
        // The panel knows the entry's id, not its row, which shifts as the queue changes. A
        // negative row means the entry has left the queue, and the click does nothing.
        const int row = queue.indexOfId (id);
        if (row >= 0)
            playRow (row);
    };
    libraryPanel.onToggleFavourite = toggle;
    libraryPanel.onRemoveFolder = [this] (const juce::String& path) { askRemoveFolder (path); };
    libraryPanel.onAddFolder = [this] { chooseLibraryFolder(); };
    libraryPanel.onRescanFolders = [this] { rescanLibrary(); };
    libraryPanel.onViewChanged = save;
    libraryPanel.onHideItems = [this] (const std::vector<core::LibraryExclusions::Item>& items) {
        if (scanner != nullptr && ! items.empty())
            scanner->hide (items);
    };
    libraryPanel.onRestoreHidden = [this] {
        if (scanner != nullptr)
            scanner->restoreHidden();
    };
    libraryPanel.onDeleteFiles = deleteFiles;
    libraryPanel.tabs.onSelect = showSide;

    eqPanel.onChange = save;
    eqPanel.onClose = [this, save] {
        if (closeEqualizer)
            closeEqualizer();
        save();
    };
}

//==============================================================================
void LibraryActions::addLibraryFolder (const juce::File& folder)
{
    // A missing local folder is ignored without a message, while a share is accepted even if it
    // cannot be reached now; tick keeps retrying folders the scanner reports as unavailable.
    const auto path = folder.getFullPathName();
    // a share is not tested here: the scan asks it under its own time limit
    if (path.isEmpty() || (core::pathKind (path) != 1 && ! core::isExistingFolder (folder)))
        return;
    // The session must change first, because both the panel and the scan read session.folders.
    session.addFolder (path);
    settings.lastFolder = path;
    setPanelFolders();
    rescanLibrary();
    if (saveSoon)
        saveSoon();
}

void LibraryActions::chooseLibraryFolder()
{
    if (! choose)
        return;
    Dialogs::Choice choice;
    choice.title = translate ("Add a folder to the library...");
    // An empty or relative last folder would not make a valid juce::File, so the dialog then gets
    // no start folder.
    choice.start = juce::File::isAbsolutePath (settings.lastFolder) ? juce::File (settings.lastFolder) : juce::File();
    choice.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
    choose (choice, [this] (const juce::Array<juce::File>& chosen) {
        if (! chosen.isEmpty())
            addLibraryFolder (chosen.getFirst());
    });
}

// Without a confirm callback nothing is removed. The lambda copies path, because the answer may
// come after the caller's string is gone.
void LibraryActions::askRemoveFolder (const juce::String& path)
{
    if (! confirm)
        return;
    const auto message =
        path + "\n\n"
        + translate (
            "Its music leaves the library. The files stay on the disk; add the folder again to bring it back.");
    confirm (translate ("Remove the folder from the library?"), message, translate ("Remove"), [this, path] {
        // Linux paths are the same folder only when they are equal
        session.folders.removeString (path, false);
        setPanelFolders();
        rescanLibrary();
        if (saveSoon)
            saveSoon();
    });
}

void LibraryActions::rescanLibrary()
{
    // Stamped when the scan is requested, not when it ends, and even without a scanner. The age
    // checks in showLibrary and tick count from here, so a new request also holds back the next
    // automatic one.
    lastScanMs = now();
    if (scanner != nullptr)
        scanner->rescan (session.folders);
}

// Can arrive several times per scan, with final set on the last. Each index goes to the panel at
// once, but the smart queue waits for the final one. A null index keeps the previous libraryIndex.
void LibraryActions::onLibraryIndex (std::shared_ptr<const core::LibraryIndex> index, bool final)
{
    if (index != nullptr)
    {
        libraryIndex = index;
        // Favourites whose files have moved are pointed at their new place; the file is written
        // only when at least one changed.
        if (favourites.relinkMoved (*index) > 0)
        {
            favourites.save (favouritesFile);
            queuePanel.refresh();
        }
    }
    if (scanner != nullptr)
        libraryPanel.setHiddenCount (scanner->hiddenCount());
    // the panel ignores the index it already shows and applies a restored scroll at the first one with tracks
    libraryPanel.setLibrary (index);
    libraryPanel.favouritesChanged();
    if (final && refreshSmartQueue)
        refreshSmartQueue();
}

void LibraryActions::onSharesChanged()
{
    setPanelFolders();
    libraryPanel.favouritesChanged();
    // Retries at once, without the wait that tick applies, but only if the last scan missed a
    // folder and none is running.
    if (scanner != nullptr && scanner->unavailableFolderCount() > 0 && ! scanner->isBusy())
        rescanLibrary();
}

void LibraryActions::refreshLibrarySearch()
{
    libraryPanel.refreshSearch();
}

void LibraryActions::showLibrary (bool library)
{
    if (showSidePanel)
        showSidePanel (library);
    if (saveSoon)
        saveSoon();
    // Opening the library scans again only when the last request is older than staleScanMs;
    // switching to the queue does not scan.
    if (library && now() - lastScanMs > staleScanMs)
        rescanLibrary();
}

void LibraryActions::tick (bool foreground)
{
    // True only on the first tick after the window comes back. wasForeground is updated before the
    // scanner test, so a return seen without a scanner is not made up for later.
    const bool cameToForeground = foreground && ! wasForeground;
    wasForeground = foreground;
    if (scanner == nullptr)
        return;
    libraryPanel.setScanState (scanner->isBusy(), scanner->tracksFound());
    libraryPanel.setUnreadableNames (scanner->unreadableNameCount());
    const double since = now() - lastScanMs;
    // Two reasons to scan: a return to the foreground after foregroundScanMs, or folders still
    // unavailable after unreachableRetryMs while the scanner is idle. rescanLibrary resets the
    // time, so the next tick does not start another.
    if (cameToForeground && since > foregroundScanMs)
        rescanLibrary();
    else if (scanner->unavailableFolderCount() > 0 && ! scanner->isBusy() && since > unreachableRetryMs)
        rescanLibrary();
}

} // namespace tavelin
