/*
 * Turns stored rule sets into queue contents and keeps the two in step. Menu entries lead to the
 * editor, prompt and confirm hooks, whose answers arrive later and end in storeSmartPlaylist or
 * the delete action, which write the list to its file. openSmartPlaylist picks a seed, evaluates
 * the rules and fills the queue; refreshOpenSmartPlaylist and the export evaluate again with that
 * same seed. The state they share is the open name, the seed and the refreshing flag, which tells
 * the class's own queue edits from other edits reported through queueChanged.
 */
#include "Source/UI/Main/SmartQueue.h"

#include "Source/Core/Library/M3uFile.h"
#include "Source/Core/Library/SavedPlaylists.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Panels/SmartPlaylistEditor.h"
#include "Source/UI/Theme/KeyboardFocus.h"
#include "Source/UI/Theme/Theme.h"

namespace tavelin
{

SmartQueue::SmartQueue (juce::Component& o, core::Playlist& q, core::PlaybackEngine& e,
                        const core::Favourites& f, core::SmartPlaylists& list, const juce::File& file,
                        const PlayState& p)
    : owner (o), queue (q), engine (e), favourites (f), listFile (file), smartPlaylists (list), play (p)
{
    // The default hook captures this, so a copy of the object would carry a hook that still points
    // to the first one.
    editorDialog = [this] (const core::SmartPlaylist& p, Editor action) { launchEditorWindow (p, std::move (action)); };
}

void SmartQueue::note (const juce::String& title, const juce::String& text)
{
    if (showNote)
        showNote (title, text);
}

// The key of the entry asked for, 0 for none. refreshOpenSmartPlaylist reads it beside heard(), so
// an entry that has been asked for but does not sound yet is kept as well.
int64_t SmartQueue::requested() const
{
    return play.pending.startKey;
}

int64_t SmartQueue::heard() const
{
    return heardEntry ? heardEntry() : engine.currentEntry();
}

// The division is done in double, so fractions stay: 1500 ms give 1.5.
double SmartQueue::nowSeconds() const
{
    return clock ? clock() : (double) juce::Time::currentTimeMillis() / 1000.0;
}

//==============================================================================
void SmartQueue::addMenuEntries (juce::PopupMenu& menu)
{
    for (const auto& p : smartPlaylists.playlists())
    {
        // Copied, because the menu actions run after this loop has ended; each looks the playlist
        // up again by this name.
        const auto name = p.name;
        juce::PopupMenu sub;
        sub.addItem (translate ("Open (replaces the queue)"), [this, name] { openSmartPlaylist (name); });
        sub.addItem (translate ("Edit the rules..."), [this, name] { editSmartPlaylist (name); });
        sub.addItem (translate ("Rename..."), [this, name] { askRenameSmartPlaylist (name); });
        sub.addItem (translate ("Export its tracks as an .m3u8 file..."),
                     [this, name]
                     {
                         if (chooseExportFile)
                             chooseExportFile (translate ("Export its tracks as an .m3u8 file..."), name,
                                               [this, name] (const juce::File& f) { exportSmartPlaylist (name, f); });
                     });
        sub.addItem (translate ("Delete..."), [this, name] { askDeleteSmartPlaylist (name); });
        // The test for an empty open name keeps an entry from being ticked while no smart playlist
        // is open.
        menu.addSubMenu (name + "   " + translate ("(smart)"), sub, true, nullptr,
                         name.equalsIgnoreCase (openSmartName) && openSmartName.isNotEmpty());
    }
    menu.addItem (translate ("New smart playlist..."), [this] { newSmartPlaylist(); });
}

//==============================================================================
void SmartQueue::showSmartEditor (const core::SmartPlaylist& playlist, Editor action)
{
    if (editorDialog)
        editorDialog (playlist, std::move (action));
}

void SmartQueue::launchEditorWindow (const core::SmartPlaylist& playlist, Editor action)
{
    // The name field is taken as a reference before the dialog takes over the editor, since
    // release() leaves this pointer empty and the field is still needed for the focus below.
    auto editor = std::make_unique<SmartPlaylistEditor> (playlist);
    auto& nameField = editor->nameField();
    // The window does not block and can outlive the owner; the safe pointer turns null then, and a
    // late save is dropped instead of running the action.
    juce::Component::SafePointer<juce::Component> alive (&owner);
    editor->onSave = [alive, action = std::move (action)] (core::SmartPlaylist edited)
    {
        if (alive != nullptr && action)
            action (std::move (edited));
    };

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (editor.release());
    options.dialogTitle = translate ("Smart playlist");
    options.dialogBackgroundColour = shownSurface();
    options.componentToCentreAround = &owner;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    if (options.launchAsync() != nullptr)
        focusWhenShown (nameField);
}

void SmartQueue::newSmartPlaylist()
{
    showSmartEditor (core::SmartPlaylist {},
                     [this] (core::SmartPlaylist edited)
                     {
                         // A free name is stored at once. A taken one is stored only from the
                         // confirm hook's action, so without that hook the stored rules stay as
                         // they are.
                         if (smartPlaylists.find (edited.name) == nullptr)
                         {
                             storeSmartPlaylist (edited, {});
                             return;
                         }
                         if (confirm)
                             confirm (translate ("Replace the playlist?"),
                                  edited.name + "\n\n" + translate ("A playlist of this name exists. Its rules are replaced."),
                                  translate ("Replace"), [this, edited] { storeSmartPlaylist (edited, edited.name); });
                     });
}

void SmartQueue::editSmartPlaylist (const juce::String& name)
{
    const auto* stored = smartPlaylists.find (name);
    if (stored == nullptr)
        return;
    // The name from before the edit goes along as `previous`, so a changed name in the editor is
    // handled as a rename and not as a second playlist.
    showSmartEditor (*stored, [this, name] (core::SmartPlaylist edited) { storeSmartPlaylist (edited, name); });
}

void SmartQueue::askRenameSmartPlaylist (const juce::String& name)
{
    if (! askText)
        return;
    askText (translate ("Rename the playlist"), translate ("The name of the playlist:"), name, translate ("Rename"),
             [this, name] (const juce::String& typed)
             {
                 // Looked up again when the answer comes, because the list may have changed while
                 // the prompt was open. The change is made on a copy, so the stored entry stays
                 // untouched if the new name is refused.
                 const auto* stored = smartPlaylists.find (name);
                 if (stored == nullptr)
                     return;
                 auto copy = *stored;
                 copy.name = typed;
                 storeSmartPlaylist (copy, name);
             });
}

bool SmartQueue::storeSmartPlaylist (const core::SmartPlaylist& playlist, const juce::String& previous)
{
    const auto name = core::cleanPlaylistName (playlist.name);
    if (name.isEmpty())
        return false;

    // A change of case alone is no rename: "jazz" to "Jazz" skips the collision test, which could
    // otherwise find the playlist itself. An empty `previous` marks a new playlist.
    const bool rename = previous.isNotEmpty() && ! previous.equalsIgnoreCase (name);
    if (rename)
    {
        if (smartPlaylists.find (name) != nullptr)
        {
            note (translate ("The playlist was not saved"), translate ("A playlist of this name exists."));
            return false;
        }
        smartPlaylists.remove (previous);
    }

    auto stored = playlist;
    stored.name = name;
    if (! smartPlaylists.put (stored))
        return false;
    smartPlaylists.save (listFile);

    // The open name has to follow before the refresh below; under the old name the refresh would
    // find nothing and let go of the open playlist.
    if (rename && openSmartName.equalsIgnoreCase (previous))
        openSmartName = name;
    refreshOpenSmartPlaylist();
    return true;
}

void SmartQueue::askDeleteSmartPlaylist (const juce::String& name)
{
    if (! confirm)
        return;
    confirm (translate ("Delete the playlist?"),
             name + "\n\n" + translate ("The rules are removed. The music files stay where they are."),
             translate ("Delete"),
             [this, name]
             {
                 smartPlaylists.remove (name);
                 smartPlaylists.save (listFile);
                 // Only the link to the queue is cut. The tracks already queued stay, and later
                 // refreshes return at once because the open name is empty.
                 if (openSmartName.equalsIgnoreCase (name))
                     openSmartName = {};
             });
}

//==============================================================================
juce::Array<juce::File> SmartQueue::smartPlaylistPaths (const core::SmartPlaylist& playlist) const
{
    juce::Array<juce::File> paths;
    // The shared pointer held here keeps this index alive through the loop, even if the owner
    // swaps in a new one.
    const auto library = libraryIndex ? libraryIndex() : nullptr;
    if (library == nullptr)
        return paths;
    for (const int index : core::evaluateSmartPlaylist (playlist, *library, favourites, nowSeconds(),
                                                        (uint32_t) smartSeed))
    {
        const auto& path = library->tracks[(size_t) index].path;
        // juce::File expects an absolute path, so other entries are left out. The result can
        // therefore be shorter than what the rules selected.
        if (juce::File::isAbsolutePath (path))
            paths.add (juce::File (path));
    }
    return paths;
}

bool SmartQueue::openSmartPlaylist (const juce::String& name)
{
    const auto* stored = smartPlaylists.find (name);
    if (stored == nullptr)
        return false;
    // A copy, so the code below does not depend on a pointer into the stored list while the queue
    // and the hooks run.
    const auto playlist = *stored;

    // a new random order at every opening; the refreshes and exports keep it
    smartSeed = (int) (uint32_t) juce::Time::currentTimeMillis();
    const auto paths = smartPlaylistPaths (playlist);
    // Checked before the queue is touched: rules that match nothing leave the present queue and
    // the open name as they were.
    if (paths.isEmpty())
    {
        note (translate ("No track matches the rules"), playlist.name);
        return false;
    }

    // Raised around the clear and the refill, so that a queueChanged call they set off does not
    // drop the open name.
    refreshingSmart = true;
    queue.clear();
    const int added = queue.addFiles (paths, -1);
    refreshingSmart = false;
    openSmartName = playlist.name;

    if (added > 0 && playIndex)
        playIndex (0, 0.0);
    return added > 0;
}

void SmartQueue::refreshOpenSmartPlaylist()
{
    // The flag also stops a nested refresh, which would otherwise edit the queue in the middle of
    // the one under way.
    if (openSmartName.isEmpty() || refreshingSmart)
        return;
    const auto* stored = smartPlaylists.find (openSmartName);
    if (stored == nullptr)
    {
        openSmartName = {};
        return;
    }

    const auto paths = smartPlaylistPaths (*stored);
    // Compares row by row, ignoring case. An equal list returns without an edit, so a library or
    // favourites change that does not affect the selection leaves the queue alone.
    if (paths.size() == queue.entries.size())
    {
        bool same = true;
        for (int i = 0; i < paths.size() && same; ++i)
            same = paths[i].getFullPathName().equalsIgnoreCase (queue.entries.getReference (i).path.getFullPathName());
        if (same)
            return;
    }

    refreshingSmart = true;
    const int row = queue.current;
    // The current row is remembered by path, as its index changes once the other rows go. It is
    // kept only while something is heard or asked for; otherwise the whole queue is replaced.
    const auto kept = (row >= 0 && row < queue.entries.size()) ? queue.entries.getReference (row).path.getFullPathName()
                                                               : juce::String();
    const bool keep = kept.isNotEmpty() && (heard() != 0 || requested() != 0);

    // Collects every row but the kept one. With rows 0 to 3 and row 2 kept, this gives 0, 1 and 3,
    // and the kept entry is left alone in the queue.
    std::vector<int> rows;
    for (int i = 0; i < queue.entries.size(); ++i)
        if (! (keep && i == row))
            rows.push_back (i);
    queue.remove (rows);

    if (keep)
    {
        // Splits the new list around the kept entry. With B playing and a new list D, B, A,
        // `before` gets D and `after` gets A, so the queue becomes D, B, A. The kept path itself
        // is skipped, as its entry is still in the queue.
        juce::Array<juce::File> before, after;
        bool seen = false;
        for (const auto& path : paths)
        {
            if (path.getFullPathName().equalsIgnoreCase (kept))
            {
                seen = true;
                continue;
            }
            (seen ? after : before).add (path);
        }
        // the kept entry stands where it stood in the new list; without it there, everything follows it
        if (! seen)
        {
            // For a kept B and a new list D, A, both land in `before` first and are moved here,
            // which gives B, D, A.
            after.addArray (before);
            before.clear();
        }
        if (! before.isEmpty())
            queue.addFiles (before, 0);
        if (! after.isEmpty())
            queue.addFiles (after, -1);
        // Both calls come while the flag is still up, so a queueChanged set off by the
        // notification leaves the open name in place.
        queue.rebuildOrder();
        queue.notify();
    }
    else
    {
        queue.addFiles (paths, -1);
    }
    refreshingSmart = false;
}

bool SmartQueue::exportSmartPlaylist (const juce::String& name, const juce::File& chosen)
{
    bool ok = false;
    if (const auto* stored = smartPlaylists.find (name))
    {
        std::vector<core::M3uEntry> entries;
        const auto library = libraryIndex ? libraryIndex() : nullptr;
        // Uses the seed of the last opening without renewing it, so a random order comes out as it
        // did for the queue, provided library, favourites and rules have not changed.
        if (library != nullptr)
            for (const int index : core::evaluateSmartPlaylist (*stored, *library, favourites, nowSeconds(),
                                                                (uint32_t) smartSeed))
            {
                const auto& track = library->tracks[(size_t) index];
                if (juce::File::isAbsolutePath (track.path))
                    entries.push_back ({ juce::File (track.path), track.title, track.artist, track.seconds });
            }
        // An empty selection counts as a failure and no file is written. An unknown name or an
        // absent library ends the same way, with the failure note.
        ok = ! entries.empty() && core::writeM3u (chosen.withFileExtension (".m3u8"), entries);
    }
    note (ok ? translate ("Playlist exported") : translate ("The playlist was not exported"), chosen.getFileName());
    return ok;
}

void SmartQueue::queueChanged()
{
    // An edit made while the flag is down means the queue no longer mirrors the rules; forgetting
    // the name keeps the next refresh from overwriting that edit.
    if (! refreshingSmart)
        openSmartName = {};
}

} // namespace tavelin
