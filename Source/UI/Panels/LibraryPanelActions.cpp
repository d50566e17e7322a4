// What a row stands for in files and favourites, what each action does per row kind, and the row menus.
#include "LibraryPanel.h"

#include "Source/Core/Library/TextFolding.h"
#include "Source/Core/Settings/Translation.h"

namespace tavelin
{

// Yields a value for track, favourite and queueEntry rows alone; other kinds, and indexes out of
// range, give nullopt. performAction and buildRowMenu rely on that instead of testing the kind
// themselves.
std::optional<core::Favourite> LibraryPanel::rowFavourite (const Row& row) const
{
    if (row.kind == track && row.index >= 0 && row.index < (int) library->tracks.size())
        return core::favouriteFromTrack (library->tracks[(size_t) row.index]);
    if (row.kind == favourite && row.index >= 0 && row.index < (int) favourites.items.size())
        return favourites.items[(size_t) row.index];
    if (row.kind == queueEntry && row.index >= 0 && row.index < queue.entries.size())
        return core::favouriteFromEntry (queue.entries.getReference (row.index));
    return std::nullopt;
}

// Appends the tracks from first up to, but not including, first + count, cut to what the library
// holds. With 10 tracks, first 8 and count 5 add tracks 8 and 9; first -2 and count 5 add tracks 0
// to 2. It appends, so a caller can gather several albums into one array.
void LibraryPanel::appendTrackFiles (juce::Array<juce::File>& files, int first, int count) const
{
    const auto& tracks = library->tracks;
    for (int i = std::max (first, 0); i < first + count && i < (int) tracks.size(); ++i)
        files.add (juce::File (tracks[(size_t) i].path));
}

// Resolves a row to the files it stands for, in library order. Kinds without files here, queue
// entries among them, give an empty array, and callers take empty as nothing to do. The library
// pointer is dereferenced at once, so it must be set before this is called.
juce::Array<juce::File> LibraryPanel::rowTracks (const Row& row) const
{
    juce::Array<juce::File> files;
    const auto& lib = *library;
    // An album is a run of neighbouring tracks given by firstTrack and trackCount, so its files
    // need no search. An album index out of range adds nothing.
    const auto albumFiles = [&] (int a) {
        if (a >= 0 && a < (int) lib.albums.size())
            appendTrackFiles (files, lib.albums[(size_t) a].firstTrack, lib.albums[(size_t) a].trackCount);
    };
    // An artist is likewise a run of neighbouring albums: firstAlbum 4 and albumCount 3 visit
    // albums 4, 5 and 6, and albumFiles checks each index again.
    const auto artistFiles = [&] (int ar) {
        if (ar < 0 || ar >= (int) lib.artists.size())
            return;
        const auto& x = lib.artists[(size_t) ar];
        for (int i = 0; i < x.albumCount; ++i)
            albumFiles (x.firstAlbum + i);
    };
    switch (row.kind)
    {
        case album: albumFiles (row.index); break;
        case openHeader:
            // The header's index tells what is open: zero or more is an album's position, negative
            // means the row stands for the open artist, who is looked up afresh. If findOpenArtist
            // gives a negative number, artistFiles adds nothing.
            if (row.index >= 0)
                albumFiles (row.index);
            else if (! podcastsPage) // an open podcast's header stands for no library tracks
                artistFiles (findOpenArtist());
            break;
        case artist: artistFiles (row.index); break;
        case track:
            if (row.index >= 0 && row.index < (int) lib.tracks.size())
                files.add (juce::File (lib.tracks[(size_t) row.index].path));
            break;
        case favourite:
            // An unavailable favourite gives no file, so playing or queueing it from performAction
            // ends without a callback.
            if (! row.unavailable && row.index >= 0 && row.index < (int) favourites.items.size())
                files.add (juce::File (favourites.items[(size_t) row.index].path));
            break;
        default: break;
    }
    return files;
}

//==============================================================================
void LibraryPanel::performAction (int rowNumber, RowAction action)
{
    // Row numbers come from menus and from the grid as well, so one outside the current rows is
    // ignored here.
    if (rowNumber < 0 || rowNumber >= (int) rows.size())
        return;
    const Row row = rows[(size_t) rowNumber]; // the callbacks may rebuild the rows

    // Handled ahead of the switch because it depends on what rowFavourite returns, not on the row
    // kind. A station or folder row yields no favourite, so the action does nothing there.
    if (action == RowAction::toggleFavourite)
    {
        if (const auto fav = rowFavourite (row); fav && onToggleFavourite)
            onToggleFavourite (*fav);
        return;
    }

    const auto& lib = *library;
    // The kinds that return inside this switch are finished there; the library, favourite and
    // queue rows fall through to the shared code below, which tests the actions in turn.
    switch (row.kind)
    {
        case heading: return;
        case folder:
            if (action == RowAction::remove && row.index >= 0 && row.index < folders.size() && onRemoveFolder)
                onRemoveFolder (folders[row.index]);
            return;
        case command:
        {
            if (action != RowAction::activate)
                return;
            // The order must follow the Command enum, since the row's index picks the entry: 3 is
            // addStation and leads to onAddStation. Slot 6 is null because refreshPodcast needs an
            // argument and is caught by the test before the lookup. A new command below 100 needs
            // an entry here and a higher bound in that test.
            const std::function<void()>* simple[] = { &onAddFolder,   &onRescanFolders,      &onRestoreHidden,
                                                      &onAddStation,  &onAddPodcast,         &onRefreshAllPodcasts,
                                                      nullptr,        &onImportStations };
            if (row.index == refreshPodcast)
            {
                if (onRefreshPodcast)
                    onRefreshPodcast (openPodcast);
            }
            else if (row.index >= 0 && row.index < 8)
            {
                // The pointer is followed twice: first to ask whether the owner set the callback,
                // then to call it.
                if (*simple[row.index])
                    (*simple[row.index])();
            }
            else if (row.index >= addCloudFolder && row.index - addCloudFolder < (int) cloudFolders.size())
            {
                // Cloud folder commands carry their position on top of addCloudFolder, so index
                // 102 adds the path of cloudFolders[2]. Indexes from 8 to 99 match no branch and
                // do nothing.
                if (onAddFolderPath)
                    onAddFolderPath (cloudFolders[(size_t) (row.index - addCloudFolder)].second);
            }
            return;
        }
        case station:
            if (row.index < 0 || row.index >= (int) stations.size())
                return;
            if (action == RowAction::remove && onRemoveStation)
                onRemoveStation (row.index);
            else if ((action == RowAction::activate || action == RowAction::play) && onPlayStation)
                onPlayStation (row.index);
            return;
        case podcast:
            if (row.index < 0 || row.index >= (int) podcasts.size())
                return;
            if (action == RowAction::remove)
            {
                if (onRemovePodcast)
                    onRemovePodcast (row.index);
            }
            else if (action == RowAction::activate || action == RowAction::play)
            {
                // The new index is stored before the rebuild so that the rows are made for the
                // podcast just opened; false lets the new page start without the old scroll
                // position.
                openPodcast = row.index;
                rebuild (false);
            }
            return;
        case episode:
        {
            const auto* p = shownPodcast();
            if (p == nullptr || row.index < 0 || row.index >= (int) p->episodes.size() || ! onPlayEpisode)
                return;
            // The last argument separates playing now (true) from adding to the queue (false), the
            // same convention as onPlayFiles.
            if (action == RowAction::activate || action == RowAction::play)
                onPlayEpisode (openPodcast, row.index, true);
            else if (action == RowAction::addToQueue)
                onPlayEpisode (openPodcast, row.index, false);
            return;
        }
        default: break;
    }

    // openHeader, artist, album, track, favourite, queueEntry
    if (action == RowAction::remove)
    {
        // An exclusion names the item by content, not by index: a track by its path, an album by
        // artist and title, an artist by name. Headers, favourites and queue entries have no such
        // item and return without a callback.
        core::LibraryExclusions::Item item;
        if (row.kind == track && row.index >= 0 && row.index < (int) lib.tracks.size())
            item = { core::LibraryExclusions::Kind::track, lib.tracks[(size_t) row.index].path, {} };
        else if (row.kind == album && row.index >= 0 && row.index < (int) lib.albums.size())
            item = { core::LibraryExclusions::Kind::album, lib.albums[(size_t) row.index].artist,
                     lib.albums[(size_t) row.index].title };
        else if (row.kind == artist && row.index >= 0 && row.index < (int) lib.artists.size())
            item = { core::LibraryExclusions::Kind::artist, lib.artists[(size_t) row.index].name, {} };
        else
            return;
        if (onHideItems)
            onHideItems ({ item });
        return;
    }
    if (action == RowAction::recycle)
    {
        // Deleting is limited to albums and tracks, so an artist row or an open header can never
        // hand its whole file list to onDeleteFiles.
        if (row.kind != album && row.kind != track)
            return;
        const auto files = rowTracks (row);
        if (! files.isEmpty() && onDeleteFiles)
            onDeleteFiles (files);
        return;
    }
    if (row.kind == queueEntry)
    {
        // The entry's id goes to the owner, not its row index. Adding an entry that is already
        // queued does nothing, as this branch returns for every action.
        if ((action == RowAction::activate || action == RowAction::play) && row.index >= 0
            && row.index < queue.entries.size() && onPlayQueueEntry)
            onPlayQueueEntry (queue.entries.getReference (row.index).id);
        return;
    }
    // Activating the header closes what is open, while play and addToQueue on it pass on to the
    // file handling at the end.
    if (action == RowAction::activate && row.kind == openHeader)
    {
        goBack();
        return;
    }
    // Activating an artist or album opens it instead of playing it; the index is checked against
    // the list of its own kind first.
    if (action == RowAction::activate && (row.kind == artist || row.kind == album))
    {
        const auto count = row.kind == artist ? lib.artists.size() : lib.albums.size();
        if (row.index >= 0 && row.index < (int) count)
            openRow (row);
        return;
    }
    // What arrives here is play or addToQueue on a header, artist or album, and those two or
    // activate on a track or favourite. The flag is false for addToQueue and true otherwise.
    const auto files = rowTracks (row);
    if (! files.isEmpty() && onPlayFiles)
        onPlayFiles (files, action != RowAction::addToQueue);
}

//==============================================================================
std::optional<LibraryPanel::RowIdentity> LibraryPanel::identityOf (const Row& row) const
{
    // Builds a key from names, paths and ids in place of list positions, so a row is recognised
    // after a rebuild has moved it: an album that goes from index 12 to 15 keeps its artist and
    // title. Headings, commands and out-of-range rows have no identity.
    const auto& lib = *library;
    const auto in = [&row] (size_t n) { return row.index >= 0 && row.index < (int) n; };
    RowIdentity id;
    id.kind = row.kind;
    switch (row.kind)
    {
        // A header has no list entry to check, so its text and index form the key. An index of -1
        // is valid here, and a change in either makes it a different header.
        case openHeader: id.first = row.text; id.id = row.index; return id;
        case artist:
            if (! in (lib.artists.size()))
                return std::nullopt;
            id.first = lib.artists[(size_t) row.index].name;
            return id;
        case album:
            if (! in (lib.albums.size()))
                return std::nullopt;
            id.first = lib.albums[(size_t) row.index].artist;
            id.second = lib.albums[(size_t) row.index].title;
            return id;
        case track:
            if (! in (lib.tracks.size()))
                return std::nullopt;
            id.first = lib.tracks[(size_t) row.index].path;
            return id;
        case favourite:
            if (! in (favourites.items.size()))
                return std::nullopt;
            id.first = favourites.items[(size_t) row.index].path;
            return id;
        case queueEntry:
            if (! in ((size_t) queue.entries.size()))
                return std::nullopt;
            // The id tells apart two queue entries for the same file, which a path could not.
            id.id = queue.entries.getReference (row.index).id;
            return id;
        case folder:
            if (! in ((size_t) folders.size()))
                return std::nullopt;
            id.first = folders[row.index];
            return id;
        case station:
            if (! in (stations.size()))
                return std::nullopt;
            // Only the pair's second string counts, so a changed first string does not lose the
            // row.
            id.first = stations[(size_t) row.index].second;
            return id;
        case podcast:
            if (! in (podcasts.size()))
                return std::nullopt;
            id.first = podcasts[(size_t) row.index].feed;
            return id;
        case episode:
        {
            const auto* p = shownPodcast();
            if (p == nullptr || ! in (p->episodes.size()))
                return std::nullopt;
            // The feed is part of the key so that an episode with the same key in another podcast
            // does not match.
            id.first = p->feed;
            id.second = p->episodes[(size_t) row.index].key;
            return id;
        }
        default: return std::nullopt;
    }
}

int LibraryPanel::findRow (const RowIdentity& identity) const
{
    // Kinds are compared first, which spares building identities for rows that cannot match. If
    // several rows share an identity, the first one wins.
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].kind == identity.kind)
            if (const auto id = identityOf (rows[r]); id && *id == identity)
                return (int) r;
    return -1;
}

juce::PopupMenu LibraryPanel::buildRowMenu (int rowNumber)
{
    juce::PopupMenu menu;
    if (rowNumber < 0 || rowNumber >= (int) rows.size())
        return menu;
    const Row row = rows[(size_t) rowNumber];
    const auto identity = identityOf (row);
    // An empty menu is the sign for showRowMenu to open nothing.
    if (row.kind == heading || row.kind == command || ! identity)
        return menu;

    // The menu may outlive the panel; the SafePointer turns null when the panel is deleted, and
    // each item tests it before doing anything.
    juce::Component::SafePointer<LibraryPanel> safe (this);
    const auto identityCopy = *identity;
    // every item finds its row again by what it stands for: the rows may have been rebuilt in between
    const auto act = [safe, identityCopy] (RowAction action) {
        return [safe, identityCopy, action] {
            if (safe == nullptr)
                return;
            if (const int r = safe->findRow (identityCopy); r >= 0)
                safe->performAction (r, action);
        };
    };
    // Hands the callback the row's index at the moment of the click. If a station was at index 2
    // when the menu was made and one above it has gone since, the call gets 1; if the station
    // itself has gone, nothing is called.
    const auto withIndex = [safe, identityCopy] (std::function<void (LibraryPanel&, int)> call) {
        return [safe, identityCopy, call] {
            if (safe == nullptr)
                return;
            if (const int r = safe->findRow (identityCopy); r >= 0)
                call (*safe, safe->rows[(size_t) r].index);
        };
    };

    switch (row.kind)
    {
        case folder:
            menu.addItem (translate ("Remove from the library (the files stay on the disk)"), act (RowAction::remove));
            return menu;
        case station:
            menu.addItem (translate ("Play"), act (RowAction::activate));
            menu.addItem (translate ("Edit the name and the link..."), withIndex ([] (LibraryPanel& p, int i) {
                              if (p.onEditStation)
                                  p.onEditStation (i);
                          }));
            menu.addSeparator();
            menu.addItem (translate ("Remove the station from your list"), act (RowAction::remove));
            return menu;
        case podcast:
            menu.addItem (translate ("Open"), act (RowAction::activate));
            menu.addItem (translate ("Read the feed again"), withIndex ([] (LibraryPanel& p, int i) {
                              if (p.onRefreshPodcast)
                                  p.onRefreshPodcast (i);
                          }));
            menu.addSeparator();
            menu.addItem (translate ("Remove the podcast from your list"), act (RowAction::remove));
            return menu;
        case episode:
        {
            // The pointer and index need no check here, because identityOf has already returned an
            // identity for this episode. The state is captured with the menu, so the item does
            // what its label says even if the episode's played state changes meanwhile.
            const bool played = shownPodcast()->episodes[(size_t) row.index].played;
            menu.addItem (translate ("Play"), act (RowAction::activate));
            menu.addItem (translate ("Add to the queue"), act (RowAction::addToQueue));
            menu.addSeparator();
            menu.addItem (translate (played ? "Mark as not played" : "Mark as played"),
                          withIndex ([played] (LibraryPanel& p, int i) {
                              if (p.onMarkEpisode)
                                  p.onMarkEpisode (p.openPodcast, i, ! played);
                          }));
            return menu;
        }
        default: break;
    }

    if (! row.unavailable)
    {
        // For these group rows activate means open or go back, so their Play item has to send
        // play; for single rows activate already plays.
        const bool group = row.kind == openHeader || row.kind == artist || row.kind == album;
        menu.addItem (translate ("Play"), act (group ? RowAction::play : RowAction::activate));
        if (row.kind != queueEntry)
            menu.addItem (translate ("Add to the queue"), act (RowAction::addToQueue));
    }
    // Group rows give no favourite and so get no such item. The label depends on whether the
    // path's key is in the favourites now, while the action is the same toggle either way.
    if (const auto fav = rowFavourite (row))
        menu.addItem (translate (favourites.paths.count (core::pathKey (fav->path)) > 0 ? "Remove from the favourites"
                                                                                       : "Add to the favourites"),
                      act (RowAction::toggleFavourite));
    // These are the kinds performAction accepts for remove, and the delete items below match its
    // limit to albums and tracks. Keep both places in step.
    if (row.kind == artist || row.kind == album || row.kind == track)
    {
        menu.addSeparator();
        menu.addItem (translate ("Remove from the library (the files stay on the disk)"), act (RowAction::remove));
        if (row.kind == track)
            menu.addItem (translate ("Delete the file to the Trash..."), act (RowAction::recycle));
        if (row.kind == album)
            menu.addItem (translate ("Delete the album's files to the Trash..."), act (RowAction::recycle));
    }
    return menu;
}

void LibraryPanel::showRowMenu (int row)
{
    auto menu = buildRowMenu (row);
    if (menu.getNumItems() == 0)
        return;
    // showMenuAsync returns before a choice is made, which is why the items look their row up
    // again instead of keeping its number.
    if (showMenu)
        showMenu (menu);
    else
        menu.showMenuAsync (juce::PopupMenu::Options().withMinimumWidth (200));
}

//==============================================================================
void LibraryPanel::gridAction (int item, CoverGrid::Action action)
{
    // The grid's item number is used unchanged as a row number, so gridItems must stay in step
    // with rows. Opening thus follows the same path as activating a list row.
    switch (action)
    {
        case CoverGrid::Action::open: performAction (item, RowAction::activate); break;
        case CoverGrid::Action::play: performAction (item, RowAction::play); break;
        case CoverGrid::Action::enqueue: performAction (item, RowAction::addToQueue); break;
        case CoverGrid::Action::remove: performAction (item, RowAction::remove); break;
        case CoverGrid::Action::menu: showRowMenu (item); break;
        default: break;
    }
}

} // namespace tavelin
