#pragma once

#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/UI/Scenes/SceneToast.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tavelin
{

/** The Playlists submenu and its queue and saved-playlist actions: saving the queue as a named playlist, opening,
    appending, renaming, deleting, exporting and importing playlist files, with the one-line text dialog, the file
    choosers and the short notes they use. The saved playlists are the ".m3u8" files of one folder; nothing of them
    is kept here between actions. Dialogs go through the seams below, so a host (or a test) can answer them.
    Message thread. */
class PlaylistActions
{
public:
    using TextAction = std::function<void (const juce::String&)>;
    using FileAction = std::function<void (const juce::File&)>;
    /** One text field of a form: its name, its label and the text it starts with. */
    struct FormField
    {
        juce::String name, label, text;
    };
    /** The texts of a form's fields in their order, as typed. */
    using FormAction = std::function<void (const juce::StringArray&)>;

    /** `owner` anchors the dialogs and notes; results that arrive after it is gone are dropped. */
    PlaylistActions (juce::Component& owner, core::Playlist& queue, const juce::File& playlistsFolder,
                     const core::AppSettings& settings, SceneToast& toast);
    ~PlaylistActions();

    //==============================================================================
    // Set by the owner; an unset one does nothing (or answers as noted).
    std::function<void (int index, double seconds)> playIndex;
    /** Offers the button and "Cancel"; runs the action only for the button. */
    std::function<void (const juce::String& title, const juce::String& message, const juce::String& button,
                        std::function<void()> action)>
        confirm;
    std::function<juce::Rectangle<int>()> sceneBounds; ///< unset: the owner's bounds
    std::function<bool()> isFullScreen; ///< unset: false
    /** Adds the smart-playlist submenus and "New smart playlist..." in their place in the menu. */
    std::function<void (juce::PopupMenu&)> addSmartEntries;

    // The dialogs and the note display; each starts as the framework's own.
    std::function<void (const juce::String& title, const juce::String& prompt, const juce::String& initial,
                        const juce::String& button, TextAction)>
        textDialog;
    /** A save dialog (with the overwrite warning) or an open dialog for one file; the action gets a non-empty
        result only. */
    std::function<void (const juce::String& title, const juce::File& start, const juce::String& patterns, bool save,
                        FileAction)>
        fileDialog;
    std::function<void (const juce::String& title, const juce::String& text)> noteDisplay;
    /** A form of labelled text fields with the button (Return) and "Cancel" (Esc). */
    std::function<void (const juce::String& title, const juce::String& message, const std::vector<FormField>& fields,
                        const juce::String& button, FormAction)>
        formDialog;

    //==============================================================================
    /** Built afresh each time the gear menu opens; reads every saved playlist once to count its entries. */
    juce::PopupMenu buildPlaylistsMenu();

    /** One-line text dialog; the action receives the text as typed, only when confirmed. */
    void askText (const juce::String& title, const juce::String& prompt, const juce::String& initial,
                  const juce::String& button, TextAction action);
    /** A form of several text fields; the action receives their texts, only when confirmed. */
    void askForm (const juce::String& title, const juce::String& message, const std::vector<FormField>& fields,
                  const juce::String& button, FormAction action);
    /** A short note over the scene area; dropped in the mini player (below 200 px and not full screen). */
    void showNote (const juce::String& title, const juce::String& text);

    void askSaveQueue();
    /** The code of saveQueueAsPlaylist (4 for an empty queue), with its note. */
    int saveQueueAs (const juce::String& name, bool replace);
    /** Puts a listed playlist's tracks into the queue; true when anything was added. */
    bool openSavedPlaylist (const juce::String& name, bool replace, bool play);
    void askRenameSavedPlaylist (const juce::String& name);
    int renameSavedPlaylist (const juce::String& oldName, const juce::String& newName);
    void askDeleteSavedPlaylist (const juce::String& name);

    /** A save dialog starting in the last folder, proposing `defaultName` + ".m3u8". */
    void chooseExportFile (const juce::String& title, const juce::String& defaultName, FileAction action);
    void chooseImportFile();
    /** Writes the queue's file entries; no note either way. */
    void exportQueue (const juce::File& chosen);
    bool exportSavedPlaylist (const juce::String& name, const juce::File& chosen);
    /** Adds the file as a saved playlist; its new name, or empty. */
    juce::String importPlaylist (const juce::File& file);

    /** The file of a name as the menu lists it: the file it was listed from, even when cleaning would change
        its name; a name that cannot be a file name in the folder goes through cleaning. */
    juce::File listedFile (const juce::String& name) const;
    /** Every written playlist file ends in ".m3u8", whatever the chooser returned. */
    static juce::File exportTarget (const juce::File& chosen);

    const juce::File& getPlaylistsFolder() const noexcept { return playlistsFolder; }

private:
    void showTextDialog (const juce::String& title, const juce::String& prompt, const juce::String& initial,
                         const juce::String& button, TextAction action);
    void showFormDialog (const juce::String& title, const juce::String& message, const std::vector<FormField>& fields,
                         const juce::String& button, FormAction action);
    void showFileDialog (const juce::String& title, const juce::File& start, const juce::String& patterns, bool save,
                         FileAction action);
    juce::File startFolder() const;
    /** The listed playlist whose name equals `cleaned` ignoring case, other than `except`; empty when none. */
    juce::File playlistNamed (const juce::String& cleaned, const juce::File& except) const;

    juce::Component& owner;
    core::Playlist& queue;
    juce::File playlistsFolder;
    const core::AppSettings& settings;
    SceneToast& toast;
    std::unique_ptr<juce::FileChooser> fileChooser; ///< the one chooser alive at a time
};

} // namespace tavelin
