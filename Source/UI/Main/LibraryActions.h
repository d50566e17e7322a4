#pragma once

#include "Source/Core/Library/Favourites.h"
#include "Source/Core/Library/LibraryIndex.h"
#include "Source/Core/Library/LibraryScan.h"
#include "Source/Core/Library/LibraryScanner.h"
#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/Core/Settings/SessionState.h"
#include "Source/UI/Main/Dialogs.h"
#include "Source/UI/Panels/EqPanel.h"
#include "Source/UI/Panels/LibraryPanel.h"
#include "Source/UI/Panels/PlaylistPanel.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tavelin
{

/** The main component's part for the music library and the files: the library folders, the scanner's tag reader
    and index deliveries, the share watch, and the actions of the queue, library and equalizer panels, including
    adding files through a chooser and moving files to the Trash. It sets the panels' callbacks itself; what
    belongs elsewhere in the main component (playing an entry, saving, dialogs, layout) comes in through the
    std::function members below, each of which may be empty. Message thread only, except the tag reader. */
class LibraryActions
{
public:
    struct Parts
    {
        core::PlaybackEngine& engine;
        core::Playlist& queue;
        core::AppSettings& settings;
        core::SessionState& session;
        core::Favourites& favourites;
        juce::File favouritesFile;
        /** The main component's current library index; replaced by each delivered index. */
        std::shared_ptr<const core::LibraryIndex>& libraryIndex;
        PlaylistPanel& queuePanel;
        LibraryPanel& libraryPanel;
        EqPanel& eqPanel;
    };

    explicit LibraryActions (Parts parts);
    ~LibraryActions();

    /** The scanner's tag reader: the file's tags, then the length from the audio reader when one opens. Runs on
        the scanner's threads and touches only its arguments and the format manager. */
    static core::TagReader makeTagReader (juce::AudioFormatManager& formats);

    /** Takes the scanner made with makeTagReader: sets its index callback, and the share watch's change callback,
        and sends the hide and restore requests of the library panel to it. The scanner goes before this part
        does (its callback holds the part). */
    void attachScanner (core::LibraryScanner& scanner);

    //==============================================================================
    // Library folders and the scanner.

    /** A folder on a network share is taken untested, a local one only when it exists: it goes first in the
        session's folder list, becomes lastFolder, the panel shows the list and a scan starts. */
    void addLibraryFolder (const juce::File& folder);
    /** The chooser "Add a folder to the library..."; a chosen folder goes to addLibraryFolder. */
    void chooseLibraryFolder();
    /** Asks first; then the folder (matched exactly) leaves the list and a scan starts. */
    void askRemoveFolder (const juce::String& path);
    /** Asks the scanner for a scan of the library folders, every time, and notes when. */
    void rescanLibrary();
    void onLibraryIndex (std::shared_ptr<const core::LibraryIndex> index, bool final);
    void onSharesChanged();
    /** The queue changed: a library search lists queue entries, so an open search is built again. */
    void refreshLibrarySearch();
    /** The side panel shows the library (true) or the queue; a library shown after more than 30 s starts a scan. */
    void showLibrary (bool library);
    /** The interface timer's library steps: the scan state to the panel, and a scan when the window has just come
        to the foreground (foreground false, then true) more than 5 s after the last one, or every minute while
        folders were unreachable. */
    void tick (bool foreground);

    //==============================================================================
    // Files.

    /** The chooser of files (false) or of one folder (true) whose choice goes to the queue. */
    void addWithChooser (bool folder);
    /** Adds the files (folders walked, playlists expanded) and, with play, plays the first one added; one file
        that the queue already has is played there instead of being added again. */
    void addToQueueAndPlay (const juce::Array<juce::File>& files, bool play);
    /** Asks first, then moveFilesToRecycleBin. */
    void askDeleteFiles (const juce::Array<juce::File>& files);
    /** Moves the files to the Trash, takes the moved ones out of the queue and the library and lists the rest in
        a "Not deleted" box; returns how many were moved. */
    int moveFilesToRecycleBin (const juce::Array<juce::File>& files);

    /** The text of the delete confirmation for these files: title and message. */
    std::pair<juce::String, juce::String> deleteQuestion (const juce::Array<juce::File>& files) const;

    //==============================================================================
    /** Calls into the rest of the main component. */
    std::function<void()> saveSoon;
    /** (queue index, start seconds, play, keep the failure count, keep the play order) */
    std::function<void (int, double, bool, bool, bool)> playIndex;
    std::function<void (const juce::Array<juce::File>&, bool)> openFiles;
    std::function<void (const core::Favourite&)> toggleFavourite;
    std::function<void()> refreshSmartQueue;
    /** The layout part of showing a side page: library or queue chosen, playlistOpen, equalizer closed, header
        buttons, layout. */
    std::function<void (bool)> showSidePanel;
    /** The equalizer panel closed itself: mark it closed, header button off, layout. */
    std::function<void()> closeEqualizer;
    std::function<void (const juce::String&, const juce::String&, const juce::String&, std::function<void()>)> confirm;
    std::function<void (juce::MessageBoxIconType, const juce::String&, const juce::String&)> notify;
    std::function<void (const Dialogs::Choice&, std::function<void (const juce::Array<juce::File>&)>)> choose;

    /** Seams for tests: the move of one file, the wait between attempts and the clock (ms). */
    std::function<bool (const juce::File&)> moveToTrash;
    std::function<void (int)> sleepMs;
    std::function<double()> nowMs;

    /** When rescanLibrary last ran (nowMs), 0 before. */
    double lastScanMs = 0.0;

    static constexpr double staleScanMs = 30000.0;
    static constexpr double foregroundScanMs = 5000.0;
    static constexpr double unreachableRetryMs = 60000.0;
    static constexpr int trashAttempts = 10;
    static constexpr int trashRetryMs = 40; ///< a file held open by another program is often free again soon
    static constexpr int namesInQuestion = 6;
    static constexpr int namesInFailure = 8;
    static constexpr const char* audioPatterns =
        "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.opus;*.mp3;*.m4a;*.m4b;*.mp4;*.aac;*.alac;*.wma;*.m3u;*.m3u8";

private:
    void wirePanels();
    void setPanelFolders();
    double now() const;

    core::PlaybackEngine& engine;
    core::Playlist& queue;
    core::AppSettings& settings;
    core::SessionState& session;
    core::Favourites& favourites;
    const juce::File favouritesFile;
    std::shared_ptr<const core::LibraryIndex>& libraryIndex;
    PlaylistPanel& queuePanel;
    LibraryPanel& libraryPanel;
    EqPanel& eqPanel;
    core::LibraryScanner* scanner = nullptr;
    bool wasForeground = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryActions)
};

} // namespace tavelin
