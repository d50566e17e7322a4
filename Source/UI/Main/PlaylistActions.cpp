/*
 * Carries out the playlist commands of the menu: saving, opening, renaming, deleting, exporting
 * and importing playlist files, with the queue as the other side of most of them. A menu choice
 * first goes through a replaceable hook (text, form, file, confirmation), and the answer arrives
 * later in a callback that calls the method doing the work. Those methods check names and files
 * again when they run, because the queue and the folder can change while a dialog is open. Results
 * are shown as notes, and several are also returned as codes or values, since a note may be
 * suppressed.
 */
#include "Source/UI/Main/PlaylistActions.h"

#include "Source/UI/Chrome/WindowChrome.h"
#include "Source/Core/Library/M3uFile.h"
#include "Source/Core/Library/SavedPlaylists.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/KeyboardFocus.h"

namespace tavelin
{

namespace
{
// With its dot, because listedFile and chooseExportFile append it as it stands: "Mix" becomes
// "Mix.m3u8".
const juce::String playlistExtension (".m3u8");

// The file called `fileName` inside `folder`, whatever character the name starts with:
// "/music/lists" and "~mix.m3u8" give "/music/lists/~mix.m3u8". The name is not checked here;
// listedFile does that for playlist names.
juce::File childOf (const juce::File& folder, const juce::String& fileName)
{
    // joined by hand: the framework would read a name that starts with "~" as another user's home folder
    return juce::File (juce::File::addTrailingSeparator (folder.getFullPathName()) + fileName);
}
} // namespace

// Fills the dialog and note hooks with the built-in versions. They capture `this`, so the object
// has to stay at its address for as long as a hook can be called. The other hooks (confirm,
// playIndex, sceneBounds, isFullScreen, addSmartEntries) are not set here, and each use tests for
// an empty one.
PlaylistActions::PlaylistActions (juce::Component& o, core::Playlist& q, const juce::File& folder,
                                  const core::AppSettings& s, SceneToast& t)
    : owner (o), queue (q), playlistsFolder (folder), settings (s), toast (t)
{
    textDialog = [this] (const juce::String& title, const juce::String& prompt, const juce::String& initial,
                         const juce::String& button, TextAction action)
    { showTextDialog (title, prompt, initial, button, std::move (action)); };
    fileDialog = [this] (const juce::String& title, const juce::File& start, const juce::String& patterns, bool save,
                         FileAction action) { showFileDialog (title, start, patterns, save, std::move (action)); };
    formDialog = [this] (const juce::String& title, const juce::String& message, const std::vector<FormField>& fields,
                         const juce::String& button, FormAction action)
    { showFormDialog (title, message, fields, button, std::move (action)); };
    // The bounds are asked for when a note is shown, not now, so the note follows the present
    // layout; without sceneBounds it takes the owner's whole area.
    noteDisplay = [this] (const juce::String& title, const juce::String& text)
    { toast.show (owner, sceneBounds ? sceneBounds() : owner.getLocalBounds(), title, text); };
}

PlaylistActions::~PlaylistActions() = default;

//==============================================================================
juce::PopupMenu PlaylistActions::buildPlaylistsMenu()
{
    juce::PopupMenu menu;
    // Decides only whether the two queue items can be chosen; saving tests the queue again when it
    // runs.
    const bool hasQueue = ! queue.entries.isEmpty();
    menu.addItem (translate ("Save the queue as a playlist..."), hasQueue, false, [this] { askSaveQueue(); });
    menu.addItem (translate ("Export the queue as an .m3u8 file..."), hasQueue, false,
                  [this]
                  {
                      chooseExportFile (translate ("Export the queue as an .m3u8 file..."), "Queue",
                                        [this] (const juce::File& f) { exportQueue (f); });
                  });
    menu.addSeparator();

    // Read from the folder each time the menu is built, so a playlist saved, renamed or deleted
    // since then shows correctly without any cached list to refresh.
    const auto names = core::listPlaylistFiles (playlistsFolder);
    if (names.isEmpty())
        menu.addItem (translate ("No saved playlists yet"), false, false, std::function<void()> {});
    // Each action captures its own copy of the name: the menu's choice comes after this loop and
    // its list are gone.
    for (const auto& name : names)
    {
        juce::PopupMenu sub;
        // The two flags are replace and play: opening clears the queue and starts the first new
        // entry, while adding leaves the queue's entries and the playback alone.
        sub.addItem (translate ("Open (replaces the queue)"), [this, name] { openSavedPlaylist (name, true, true); });
        sub.addItem (translate ("Add to the queue"), [this, name] { openSavedPlaylist (name, false, false); });
        sub.addSeparator();
        sub.addItem (translate ("Rename..."), [this, name] { askRenameSavedPlaylist (name); });
        sub.addItem (translate ("Export as an .m3u8 file..."),
                     [this, name]
                     {
                         chooseExportFile (translate ("Export as an .m3u8 file..."), name,
                                           [this, name] (const juce::File& f) { exportSavedPlaylist (name, f); });
                     });
        sub.addItem (translate ("Delete..."), [this, name] { askDeleteSavedPlaylist (name); });
        // The number of entries in the file, shown as "Mix   (12)". Every listed playlist is read
        // for it, so the cost of building the menu grows with their number and length.
        const auto count = (int) core::readM3u (listedFile (name)).size();
        menu.addSubMenu (name + "   (" + juce::String (count) + ")", sub);
    }
    menu.addSeparator();

    // The smart playlists' own items go between the two separators. Without the hook nothing comes
    // between them, and the framework drops a separator that directly follows another.
    if (addSmartEntries)
        addSmartEntries (menu);
    menu.addSeparator();

    menu.addItem (translate ("Import a playlist (.m3u, .m3u8)..."), [this] { chooseImportFile(); });
    return menu;
}

//==============================================================================
void PlaylistActions::askText (const juce::String& title, const juce::String& prompt, const juce::String& initial,
                               const juce::String& button, TextAction action)
{
    // With no hook installed nothing is asked, and the action is dropped without being called.
    if (textDialog)
        textDialog (title, prompt, initial, button, std::move (action));
}

void PlaylistActions::askForm (const juce::String& title, const juce::String& message,
                               const std::vector<FormField>& fields, const juce::String& button, FormAction action)
{
    if (formDialog)
        formDialog (title, message, fields, button, std::move (action));
}

// Shows one text editor per field and hands the action the texts in the order of `fields`. The
// editors are found again by field name, so the names have to differ from each other. Cancel and
// Escape end with result 0 and leave the action uncalled.
void PlaylistActions::showFormDialog (const juce::String& title, const juce::String& message,
                                      const std::vector<FormField>& fields, const juce::String& button,
                                      FormAction action)
{
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, &owner);
    // The callback needs the names after this method has returned, when the caller's `fields` may
    // be gone; hence a copy.
    juce::StringArray names;
    for (const auto& field : fields)
    {
        window->addTextEditor (field.name, field.text, field.label);
        names.add (field.name);
    }
    window->addButton (button, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (translate ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The owner can be deleted while the dialog is open. The pointer then turns null and the
    // answer is dropped, as the action works on objects that belong to the owner's lifetime.
    juce::Component::SafePointer<juce::Component> alive (&owner);
    // the window is deleted only after this callback returns
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [window, alive, names, action = std::move (action)] (int result)
                                 {
                                     if (result != 1 || alive == nullptr || ! action)
                                         return;
                                     juce::StringArray texts;
                                     for (const auto& name : names)
                                         texts.add (window->getTextEditorContents (name));
                                     action (texts);
                                 }),
                             true);
    if (! fields.empty())
        if (auto* first = window->getTextEditor (fields.front().name))
            focusWhenShown (*first);
}

// The one-field form of showFormDialog, with the same results and the same lifetime rules. The
// text reaches the action as typed, even when empty; cleaning and refusing names is left to the
// methods that use it.
void PlaylistActions::showTextDialog (const juce::String& title, const juce::String& prompt,
                                      const juce::String& initial, const juce::String& button, TextAction action)
{
    auto* window = new juce::AlertWindow (title, prompt, juce::MessageBoxIconType::NoIcon, &owner);
    window->addTextEditor ("text", initial, {});
    window->addButton (button, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (translate ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::SafePointer<juce::Component> alive (&owner);
    // the window is deleted only after this callback returns
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [window, alive, action = std::move (action)] (int result)
                                 {
                                     if (result == 1 && alive != nullptr && action)
                                         action (window->getTextEditorContents ("text"));
                                 }),
                             true);
    if (auto* field = window->getTextEditor ("text"))
        focusWhenShown (*field);
}

// Shows a note only where there is room: a compact window gets none, but full screen does at any
// height. Without the isFullScreen hook the window counts as not full screen. Callers therefore
// can't rely on the note being seen.
void PlaylistActions::showNote (const juce::String& title, const juce::String& text)
{
    const bool fullScreen = isFullScreen && isFullScreen();
    if (! fullScreen && isCompact (owner.getHeight()))
        return;
    if (noteDisplay)
        noteDisplay (title, text);
}

//==============================================================================
void PlaylistActions::askSaveQueue()
{
    // Asks for a name, tries to save without replacing, and asks for confirmation only when that
    // name is taken. Any other outcome has already been noted by saveQueueAs.
    if (queue.entries.isEmpty())
        return;
    askText (translate ("Save the queue as a playlist"), translate ("The name of the playlist:"), {},
             translate ("Save"),
             [this] (const juce::String& name)
             {
                 // saveQueueAs stands first in the condition so that the save is tried even
                 // without a confirm hook; the hook matters only for the second question.
                 if (saveQueueAs (name, false) != (int) core::PlaylistFileResult::nameTaken || ! confirm)
                     return;
                 // The second save looks the playlist up anew and writes the queue as it is when
                 // the user agrees, not as it was when the question appeared.
                 confirm (translate ("Replace the playlist?"),
                          core::cleanPlaylistName (name) + "\n\n"
                              + translate ("A playlist of this name exists. Its tracks are replaced by the queue."),
                          translate ("Replace"), [this, name] { saveQueueAs (name, true); });
             });
}

// Saves the queue under `name` and returns a PlaylistFileResult as an int. With "Road Trip" in the
// folder and "road trip" typed, the existing file is found: without `replace` the result is
// nameTaken and nothing is written; with it, "Road Trip.m3u8" is overwritten and keeps its
// spelling.
int PlaylistActions::saveQueueAs (const juce::String& name, bool replace)
{
    const auto notSaved = translate ("The playlist was not saved");
    // Tested here as well as in askSaveQueue, since the queue may have been emptied while the name
    // was being typed.
    if (queue.entries.isEmpty())
    {
        showNote (notSaved, translate ("The queue is empty."));
        return (int) core::PlaylistFileResult::failed;
    }
    // a playlist whose name differs only in letter case is the same playlist, as the user sees it
    auto code = core::PlaylistFileResult::badName;
    const auto cleaned = core::cleanPlaylistName (name);
    // A name with nothing left after cleaning is not looked up; it goes on to saveQueueAsPlaylist,
    // whose result decides the note.
    const auto existing = cleaned.isEmpty() ? juce::File() : playlistNamed (cleaned, {});
    if (existing == juce::File())
        code = core::saveQueueAsPlaylist (playlistsFolder, name, queue, replace);
    else if (! replace)
        code = core::PlaylistFileResult::nameTaken;
    else
        code = core::writeM3u (existing, core::queueFileEntries (queue)) ? core::PlaylistFileResult::done
                                                                         : core::PlaylistFileResult::failed;
    switch (code)
    {
        case core::PlaylistFileResult::done:
            showNote (translate ("Playlist saved"), core::cleanPlaylistName (name));
            break;
        case core::PlaylistFileResult::badName:
            showNote (notSaved, translate ("Give it a name."));
            break;
        case core::PlaylistFileResult::failed:
            showNote (notSaved, translate ("The file could not be written."));
            break;
        // nameTaken gets no note: askSaveQueue answers it with the question whether to replace.
        default:
            break;
    }
    return (int) code;
}

// Turns a name from the playlist list back into its file. The name is used exactly as listed,
// without cleaning, so that a file put into the folder under an unusual name is still found.
// Callers test the result against an empty File and for existence.
juce::File PlaylistActions::listedFile (const juce::String& name) const
{
    // A plain file name only: anything empty, a dot entry, or a name with a separator or null
    // character is not joined to the folder but left to playlistFileFor.
    const bool fileName = name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf ("/")
                       && ! name.containsChar (0);
    if (! fileName)
        return core::playlistFileFor (playlistsFolder, name);
    return childOf (playlistsFolder, name + playlistExtension);
}

// Finds a playlist by name regardless of letter case, passing over `except`; an empty File means
// there is none. Renaming "mix" to "Mix" passes its own file as `except`, so it does not collide
// with itself, whereas a separate "MIX.m3u8" still does. An empty `except` passes over nothing.
juce::File PlaylistActions::playlistNamed (const juce::String& cleaned, const juce::File& except) const
{
    for (const auto& listed : core::listPlaylistFiles (playlistsFolder))
        if (listed.equalsIgnoreCase (cleaned))
            if (const auto file = listedFile (listed); file != except)
                return file;
    return {};
}

bool PlaylistActions::openSavedPlaylist (const juce::String& name, bool replace, bool play)
{
    const auto file = listedFile (name);
    // Checked before the queue is touched: a missing or empty playlist must not cost the user the
    // present queue.
    if (file == juce::File() || ! file.existsAsFile() || core::readM3u (file).empty())
    {
        showNote (translate ("The playlist is not there"), name);
        return false;
    }
    if (replace)
        queue.clear();
    // Taken after the clear and before the adding, so it is the index of the first new entry at
    // the queue's end: 0 after a replace, 5 when five entries were there.
    const int first = queue.entries.size();
    const int added = queue.addFiles ({ file }, -1);
    if (added > 0 && play && playIndex)
        playIndex (first, 0.0);
    return added > 0;
}

void PlaylistActions::askRenameSavedPlaylist (const juce::String& name)
{
    // The present name is the starting text. The returned code is not needed here, because
    // renameSavedPlaylist shows its own notes for a refused name.
    askText (translate ("Rename the playlist"), translate ("The name of the playlist:"), name, translate ("Rename"),
             [this, name] (const juce::String& typed) { renameSavedPlaylist (name, typed); });
}

int PlaylistActions::renameSavedPlaylist (const juce::String& oldName, const juce::String& newName)
{
    const auto from = listedFile (oldName);
    const auto cleaned = core::cleanPlaylistName (newName);
    // The search for a clash leaves out the playlist's own file, so a change of letter case alone
    // goes through. An empty cleaned name skips the search and goes to the rename itself.
    const auto code = (cleaned.isNotEmpty() && playlistNamed (cleaned, from) != juce::File())
                        ? core::PlaylistFileResult::nameTaken
                        : core::renamePlaylistFileAt (playlistsFolder, from, newName);
    const auto notRenamed = translate ("The playlist was not renamed");
    if (code == core::PlaylistFileResult::badName)
        showNote (notRenamed, translate ("Give it a name."));
    else if (code == core::PlaylistFileResult::nameTaken)
        showNote (notRenamed, translate ("A playlist of this name exists."));
    return (int) code;
}

void PlaylistActions::askDeleteSavedPlaylist (const juce::String& name)
{
    // Without a way to ask, nothing is deleted.
    if (! confirm)
        return;
    confirm (translate ("Delete the playlist?"),
             name + "\n\n" + translate ("The playlist is removed from the list. The music files stay where they are."),
             translate ("Delete"),
             [this, name]
             {
                 // the program's own file: deleted outright, and a folder of that name is left alone
                 const auto file = listedFile (name);
                 // Looked up when the user agrees, so a playlist that has gone in the meantime is
                 // simply passed over.
                 if (file != juce::File() && file.existsAsFile())
                     file.deleteFile();
             });
}

//==============================================================================
juce::File PlaylistActions::startFolder() const
{
    // The last used folder serves only as an absolute path; an empty or relative setting gives the
    // home folder. The framework counts a path starting with "~" as absolute too, which is why
    // that is tested separately.
    const auto& last = settings.lastFolder;
    if (juce::File::isAbsolutePath (last) && ! last.startsWithChar ('~'))
        return juce::File (last);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

void PlaylistActions::showFileDialog (const juce::String& title, const juce::File& start,
                                      const juce::String& patterns, bool save, FileAction action)
{
    // Kept in a member because the dialog runs on after this method returns and would close with
    // its chooser. Opening another file dialog replaces the previous one.
    fileChooser = std::make_unique<juce::FileChooser> (title, start, patterns);
    const int flags = save ? (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting)
                           : (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
    juce::Component::SafePointer<juce::Component> alive (&owner);
    fileChooser->launchAsync (flags,
                              [alive, action = std::move (action)] (const juce::FileChooser& chooser)
                              {
                                  const auto result = chooser.getResult();
                                  // A cancelled dialog gives an empty file, so the action runs
                                  // only for a real choice and while the owner still exists.
                                  if (alive != nullptr && result.getFullPathName().isNotEmpty() && action)
                                      action (result);
                              });
}

void PlaylistActions::chooseExportFile (const juce::String& title, const juce::String& defaultName,
                                        FileAction action)
{
    // The suggested file is joined with childOf because `defaultName` can be a listed playlist
    // name, which may start with "~".
    if (fileDialog)
        fileDialog (title, childOf (startFolder(), defaultName + playlistExtension), "*.m3u8", true,
                    std::move (action));
}

void PlaylistActions::chooseImportFile()
{
    if (fileDialog)
        fileDialog (translate ("Import a playlist (.m3u, .m3u8)..."), startFolder(), "*.m3u;*.m3u8", false,
                    [this] (const juce::File& f) { importPlaylist (f); });
}

// Gives the export the playlist extension whatever was typed: "mix" and "mix.txt" both become
// "mix.m3u8".
juce::File PlaylistActions::exportTarget (const juce::File& chosen)
{
    return chosen.withFileExtension (playlistExtension);
}

void PlaylistActions::exportQueue (const juce::File& chosen)
{
    queue.saveM3u (exportTarget (chosen));
}

bool PlaylistActions::exportSavedPlaylist (const juce::String& name, const juce::File& chosen)
{
    const auto source = listedFile (name);
    // The order matters: the target is written only once the source is known to exist, so a
    // playlist that has gone does not leave an empty export behind. The entries are read and
    // written anew, not copied as a file.
    const bool ok = source != juce::File() && source.existsAsFile()
                 && core::writeM3u (exportTarget (chosen), core::readM3u (source));
    showNote (ok ? translate ("Playlist exported") : translate ("The playlist was not exported"),
              chosen.getFileName());
    return ok;
}

// Returns the name that importPlaylistFile filled in, or an empty string on failure. A file that
// isPlaylistFile refuses is never handed to the import.
juce::String PlaylistActions::importPlaylist (const juce::File& file)
{
    juce::String name;
    if (core::isPlaylistFile (file)
        && core::importPlaylistFile (playlistsFolder, file, name) == core::PlaylistFileResult::done)
    {
        showNote (translate ("Playlist imported"), name);
        return name;
    }
    showNote (translate ("The playlist was not imported"), file.getFileName());
    return {};
}

} // namespace tavelin
