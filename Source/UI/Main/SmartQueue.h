#pragma once

#include "Source/UI/Main/PlayState.h"

#include "Source/Core/Library/Favourites.h"
#include "Source/Core/Library/LibraryIndex.h"
#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Library/SmartPlaylist.h"
#include "Source/Core/Playback/PlaybackEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace tavelin
{

/** The smart playlists in the queue: creating, editing, renaming, deleting and opening them from the Playlists
    submenu, exporting the tracks they select, and keeping the queue in step with the open one when the library,
    the favourites or its rules change. Keeps the owner's stored list and writes it to its file ("SmartPlaylists.json")
    after every change. Message thread. */
class SmartQueue
{
public:
    using Editor = std::function<void (core::SmartPlaylist)>;
    using FileAction = std::function<void (const juce::File&)>;

    /** `owner` anchors the editor window; its results are dropped once the owner is gone. */
    SmartQueue (juce::Component& owner, core::Playlist& queue, core::PlaybackEngine& engine,
                const core::Favourites& favourites, core::SmartPlaylists& list, const juce::File& listFile,
                const PlayState& play);

    //==============================================================================
    // Set by the owner; an unset one does nothing (or answers as noted).
    std::function<std::shared_ptr<const core::LibraryIndex>()> libraryIndex; ///< unset or null: an empty library
    std::function<void (int index, double seconds)> playIndex;
    std::function<int64_t()> heardEntry; ///< unset: the engine's current entry
    std::function<void (const juce::String& title, const juce::String& text)> showNote;
    std::function<void (const juce::String& title, const juce::String& message, const juce::String& button,
                        std::function<void()> action)>
        confirm;
    std::function<void (const juce::String& title, const juce::String& prompt, const juce::String& initial,
                        const juce::String& button, std::function<void (const juce::String&)>)>
        askText;
    std::function<void (const juce::String& title, const juce::String& defaultName, FileAction)> chooseExportFile;
    /** Shows the rule editor; starts as the framework's dialog window. */
    std::function<void (const core::SmartPlaylist&, Editor)> editorDialog;
    /** Wall-clock seconds since 1970; unset: the system clock. */
    std::function<double()> clock;

    //==============================================================================
    /** Adds one submenu per smart playlist (ticked for the open one) and "New smart playlist...". */
    void addMenuEntries (juce::PopupMenu& menu);

    void showSmartEditor (const core::SmartPlaylist& playlist, Editor action);
    void newSmartPlaylist();
    void editSmartPlaylist (const juce::String& name);
    void askRenameSmartPlaylist (const juce::String& name);
    /** Stores a new, edited or renamed (previous name not empty) playlist; false when refused. */
    bool storeSmartPlaylist (const core::SmartPlaylist& playlist, const juce::String& previous);
    void askDeleteSmartPlaylist (const juce::String& name);
    /** Fills the queue with what the rules select now, in a fresh random order, and plays it. */
    bool openSmartPlaylist (const juce::String& name);
    juce::Array<juce::File> smartPlaylistPaths (const core::SmartPlaylist& playlist) const;
    double nowSeconds() const;
    /** Keeps the queue in step with the open playlist; the entry that plays or is asked for stays in place. */
    void refreshOpenSmartPlaylist();
    /** Writes what the rules select now (same order as the queue received), with its note. */
    bool exportSmartPlaylist (const juce::String& name, const juce::File& chosen);
    /** The queue changed: by other means than a refresh it no longer holds the open playlist. */
    void queueChanged();

    const core::SmartPlaylists& playlists() const noexcept { return smartPlaylists; }
    const juce::String& openName() const noexcept { return openSmartName; }
    int seed() const noexcept { return smartSeed; }
    bool isRefreshing() const noexcept { return refreshingSmart; }

private:
    void note (const juce::String& title, const juce::String& text);
    void launchEditorWindow (const core::SmartPlaylist& playlist, Editor action);
    int64_t requested() const;
    int64_t heard() const;

    juce::Component& owner;
    core::Playlist& queue;
    core::PlaybackEngine& engine;
    const core::Favourites& favourites;
    juce::File listFile;
    core::SmartPlaylists& smartPlaylists;
    const PlayState& play;
    juce::String openSmartName;
    int smartSeed = 0;
    bool refreshingSmart = false;
};

} // namespace tavelin
