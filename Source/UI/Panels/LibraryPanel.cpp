// The row model: which page is shown, how its rows are built, the search, opening and going back, and the view
// state kept in the session file.
#include "LibraryPanel.h"

#include "Source/Core/Files/LongPath.h"
#include "Source/Core/Library/NetworkShares.h"
#include "Source/Core/Library/TextFolding.h"
#include "Source/Core/Settings/SessionState.h"
#include "Source/Core/Settings/Translation.h"

#include <algorithm>
#include <cmath>

namespace tavelin
{
namespace
{

/** The folder text without trailing separators, in lower case: the form in which folders are compared. */
juce::String folderCompareForm (const juce::String& folder)
{
    // Either kind of slash is stripped, and repeated ones too, so "D:/Music/" and "d:/music"
    // compare as equal; separators inside the path stay as they are.
    auto f = folder;
    while (f.endsWithChar ('/') || f.endsWithChar ('\\'))
        f = f.dropLastCharacters (1);
    return core::lowerCase (f);
}

// Paths of kind 1 are answered by the shared ShareWatch instance instead of a file check, and for
// them the folder argument plays no part. For the rest it decides whether a folder or a file must
// exist.
bool pathReachable (const juce::String& path, bool folder)
{
    const juce::File file (path);
    if (core::pathKind (path) == 1)
        return core::ShareWatch::instance().isAvailable (file);
    return folder ? core::isExistingFolder (file) : core::isExistingFile (file);
}

} // namespace

//==============================================================================
LibraryPanel::ViewState LibraryPanel::ViewState::fromSession (const core::SessionState& s)
{
    // Mirrors toSession field by field; a new field has to be added to both, or it is lost between
    // saving and loading.
    ViewState v;
    v.view = s.view;
    v.artist = s.artist;
    v.album = s.album;
    v.artistOpen = s.artistOpen;
    v.albumOpen = s.albumOpen;
    v.scroll = s.scroll;
    v.albumView = s.albumView;
    v.artistView = s.artistView;
    return v;
}

void LibraryPanel::ViewState::toSession (core::SessionState& s) const
{
    s.view = view;
    s.artist = artist;
    s.album = album;
    s.artistOpen = artistOpen;
    s.albumOpen = albumOpen;
    s.scroll = scroll;
    s.albumView = albumView;
    s.artistView = artistView;
}

//==============================================================================
void LibraryPanel::addRow (int kind, int index, const juce::String& text)
{
    // Rows start out as available; a caller that finds otherwise sets the flag on rows.back()
    // right after this call. What index means depends on kind: a position in the matching list, a
    // command number, or -1 where nothing is referred to.
    rows.push_back ({ kind, index, text, false });
}

// The open album is remembered by title and artist rather than by position, because positions
// change when setLibrary brings a new index. Both texts are compared in folded form, and the first
// match wins; -1 means that this library does not hold the album.
int LibraryPanel::findOpenAlbum() const
{
    const auto title = core::foldText (openAlbum), artistName = core::foldText (openArtist);
    const auto& albums = library->albums;
    for (size_t i = 0; i < albums.size(); ++i)
        if (core::foldText (albums[i].title) == title && core::foldText (albums[i].artist) == artistName)
            return (int) i;
    return -1;
}

// Finds the remembered artist by folded name, for the same reason as findOpenAlbum, and returns -1
// if the name is not there.
int LibraryPanel::findOpenArtist() const
{
    const auto name = core::foldText (openArtist);
    const auto& artists = library->artists;
    for (size_t i = 0; i < artists.size(); ++i)
        if (core::foldText (artists[i].name) == name)
            return (int) i;
    return -1;
}

juce::String LibraryPanel::artistText (const juce::String& name, bool compilation) const
{
    // The compilation flag goes before the name, so a compilation that does carry an artist name
    // is still shown under the common heading.
    if (compilation)
        return translate ("Various Artists");
    return name.isEmpty() ? translate ("Unknown artist") : name;
}

juce::String LibraryPanel::albumTitleText (const core::LibraryAlbum& a) const
{
    return a.title.isEmpty() ? translate ("Unknown album") : a.title;
}

juce::String LibraryPanel::joinWithDot (const juce::String& a, const juce::String& b)
{
    // The bytes are the UTF-8 form of the middle dot. If either text is empty the other is
    // returned alone, without a stray separator.
    if (a.isNotEmpty() && b.isNotEmpty())
        return a + juce::String::fromUTF8 (" \xc2\xb7 ") + b;
    return a + b;
}

// Reverse of the names written by viewState. The caller passes the fallback because albums and
// artists have different defaults.
int LibraryPanel::viewFromName (const juce::String& name, int fallback)
{
    if (name == "list")
        return 0;
    if (name == "small")
        return 1;
    if (name == "large")
        return 2;
    return fallback;
}

// Null means that the list of podcasts is to be shown: openPodcast is -1 or no longer fits. The
// pointer leads into the podcasts vector, so it must not be kept across setPodcasts.
const core::Podcast* LibraryPanel::shownPodcast() const
{
    if (openPodcast >= 0 && openPodcast < (int) podcasts.size())
        return &podcasts[(size_t) openPodcast];
    return nullptr;
}

//==============================================================================
void LibraryPanel::rebuild (bool keepScroll)
{
    // Scroll position and selection are read before the rows are cleared, since the views can no
    // longer give the old values afterwards. Only the visible one of grid and list is asked for
    // the selection.
    const double scroll = scrollProportion();
    int selectedRow = -1;
    if (grid.isVisible())
        selectedRow = grid.selected;
    else
        selectedRow = list.getSelectedRow (0);

    rows.clear();
    const auto query = searchBox.getText().trim();
    // The three pages take precedence over the search text, so code that wants search results
    // shown must first clear the page flags, as searchTextChanged does.
    if (podcastsPage)
        buildPodcastsPage();
    else if (radioPage)
        buildRadioPage();
    else if (foldersPage)
        buildFoldersPage();
    else if (query.isNotEmpty())
        buildSearch (query);
    else
        buildSection();

    for (auto [button, on] : { std::pair { &foldersButton, foldersPage }, std::pair { &radioButton, radioPage },
                               std::pair { &podcastsButton, podcastsPage } })
    {
        button->active = on;
        button->repaint();
    }
    // A tab is marked only while its section is really on view; during a search or on one of the
    // pages none of the four is.
    const bool libraryShown = query.isEmpty() && ! foldersPage && ! radioPage && ! podcastsPage;
    for (int k = 0; k < 4; ++k)
    {
        sectionTabs[k].selected = libraryShown && section == k;
        sectionTabs[k].repaint();
    }

    // The views must learn the new row count before scroll and selection are set, as both refer to
    // the new rows.
    list.updateContent();
    updateViews();

    if (keepScroll)
    {
        setScroll (scroll);
        // The selection is carried over by row number. With row 12 selected and only 10 rows left,
        // nothing is selected again.
        if (selectedRow >= 0 && selectedRow < (int) rows.size())
        {
            // The first true tells the list not to scroll to the row, which would undo the
            // position just set.
            list.selectRow (selectedRow, true, true);
            grid.select (selectedRow, false);
        }
    }
    else
    {
        list.deselectAllRows();
        grid.select (-1, false);
        setScroll (0.0);
    }
    list.repaint();
    repaint();
}

void LibraryPanel::buildPodcastsPage()
{
    // With a podcast open, the episode indexes count within that podcast, and the page ends before
    // the list of podcasts is built.
    if (const auto* p = shownPodcast())
    {
        addRow (openHeader, -1, p->title);
        for (size_t i = 0; i < p->episodes.size(); ++i)
            addRow (episode, (int) i, {});
        addRow (command, refreshPodcast, translate ("Read this feed again"));
        return;
    }
    addRow (heading, -1, translate ("PODCASTS"));
    for (size_t i = 0; i < podcasts.size(); ++i)
        addRow (podcast, (int) i, {});
    addRow (command, addPodcast, translate ("Add a podcast..."));
    if (! podcasts.empty())
        addRow (command, refreshAllPodcasts, translate ("Read all the feeds again"));
}

void LibraryPanel::buildRadioPage()
{
    addRow (heading, -1, translate ("INTERNET RADIO"));
    for (size_t i = 0; i < stations.size(); ++i)
        addRow (station, (int) i, {});
    addRow (command, addStation, translate ("Add a station..."));
    addRow (command, importStations, translate ("Import stations from a list (M3U, PLS)..."));
}

void LibraryPanel::buildFoldersPage()
{
    addRow (heading, -1, translate ("LIBRARY FOLDERS"));

    // The counts run parallel to folders and are worked out anew at each build, so they follow
    // changes in both the folders and the library.
    folderTrackCounts.assign ((size_t) folders.size(), 0);
    std::vector<juce::String> prefixes;
    // The slash at the end keeps a folder from claiming its neighbour's tracks: "d:/music/" does
    // not match "d:/music2/a.mp3".
    for (const auto& f : folders)
        prefixes.push_back (folderCompareForm (f) + "/");
    for (const auto& t : library->tracks)
    {
        const auto path = core::lowerCase (t.path);
        // The loop does not stop at the first match, so nested folders each count the track:
        // "D:/Music/Jazz/a.mp3" adds one to "D:/Music" and one to "D:/Music/Jazz".
        for (size_t i = 0; i < prefixes.size(); ++i)
            if (path.startsWith (prefixes[i]))
                ++folderTrackCounts[i];
    }

    for (int i = 0; i < folders.size(); ++i)
    {
        addRow (folder, i, {});
        rows.back().unavailable = ! pathReachable (folders[i], true);
    }
    addRow (command, addFolder, translate ("Add a folder to the library..."));
    if (! folders.isEmpty())
        addRow (command, rescanFolders, translate ("Read the folders again"));
    if (hiddenCount > 0)
        addRow (command, restoreHidden, translateWith ("Restore hidden items ({n})", { { "n", juce::String (hiddenCount) } }));

    for (size_t i = 0; i < cloudFolders.size(); ++i)
    {
        // A cloud folder is offered only if it is not already among the library folders, compared
        // without regard to case or trailing separators.
        const auto cloud = folderCompareForm (cloudFolders[i].second);
        bool known = false;
        for (const auto& f : folders)
            known = known || folderCompareForm (f) == cloud;
        if (! known)
            addRow (command, addCloudFolder + (int) i,
                    translateWith ("Add the {service} folder", { { "service", cloudFolders[i].first } }));
    }
}

void LibraryPanel::buildSearch (const juce::String& query)
{
    const auto queueHits = core::searchQueue (queue, query);
    std::vector<int> libraryHits;
    const auto words = core::splitSearchWords (query);
    if (! words.isEmpty())
    {
        const auto& texts = library->searchTexts;
        // searchTexts runs parallel to the tracks, so the position of a matching text serves
        // directly as the index of a track row.
        for (size_t i = 0; i < texts.size(); ++i)
            if (core::containsAllWords (texts[i], words))
                libraryHits.push_back ((int) i);
    }
    // A heading is added only with hits below it; a search without any result leaves rows empty,
    // which searchReturn checks for.
    if (! queueHits.empty())
    {
        addRow (heading, -1, translate ("IN THE QUEUE"));
        for (auto i : queueHits)
            addRow (queueEntry, i, {});
    }
    if (! libraryHits.empty())
    {
        addRow (heading, -1, translate ("IN THE LIBRARY"));
        rows.reserve (rows.size() + libraryHits.size());
        for (auto i : libraryHits)
            addRow (track, i, {});
    }
}

void LibraryPanel::buildSection()
{
    const auto& lib = *library;
    // Section numbers are 0 for artists, 1 for albums, 2 for tracks and 3 for favourites, in the
    // order of the names in viewState. Favourites come first because they can be listed without a
    // library.
    if (section == 3)
    {
        for (size_t i = 0; i < favourites.items.size(); ++i)
        {
            addRow (favourite, (int) i, {});
            const auto& path = favourites.items[i].path;
            // A favourite found in the library index is taken as available without a look at the
            // disk or share; only the others are checked.
            if (lib.indexOfPath (path) < 0)
                rows.back().unavailable = ! pathReachable (path, false);
        }
        return;
    }
    if (section == 2)
    {
        rows.reserve (lib.titleOrder.size());
        for (auto i : lib.titleOrder)
            addRow (track, i, {});
        return;
    }
    // Returning here leaves artistOpen and albumOpen untouched. The lookups below would fail in an
    // empty library and close the restored album or artist before the real index arrives.
    if (lib.tracks.empty())
        return;

    // The open state is checked against the current library first. If the album is gone, the view
    // falls back to the open artist or the section list; if the artist is gone, both levels close.
    int albumIndex = -1, artistIndex = -1;
    if (albumOpen)
    {
        albumIndex = findOpenAlbum();
        if (albumIndex < 0)
            albumOpen = false;
    }
    if (artistOpen)
    {
        artistIndex = findOpenArtist();
        if (artistIndex < 0)
            artistOpen = albumOpen = false;
    }

    if (albumOpen)
    {
        const auto& a = lib.albums[(size_t) albumIndex];
        addRow (openHeader, albumIndex, joinWithDot (artistText (a.artist, a.compilation), albumTitleText (a)));
        // An album's tracks lie next to each other in the library: firstTrack 40 with trackCount 3
        // gives the rows 40, 41 and 42. An artist's albums are laid out the same way from
        // firstAlbum.
        for (int i = 0; i < a.trackCount; ++i)
            addRow (track, a.firstTrack + i, {});
    }
    else if (artistOpen)
    {
        const auto& ar = lib.artists[(size_t) artistIndex];
        addRow (openHeader, -1, artistText (ar.name, ar.compilation));
        for (int i = 0; i < ar.albumCount; ++i)
            addRow (album, ar.firstAlbum + i, {});
    }
    else if (section == 1)
    {
        for (size_t i = 0; i < lib.albums.size(); ++i)
            addRow (album, (int) i, {});
    }
    else
    {
        for (size_t i = 0; i < lib.artists.size(); ++i)
            addRow (artist, (int) i, {});
    }
}

//==============================================================================
void LibraryPanel::setLibrary (std::shared_ptr<const core::LibraryIndex> index)
{
    // A null index is ignored, so the library in use is never replaced by nothing; the same index
    // again would only cost a rebuild.
    if (index == nullptr || index == library)
        return;
    library = std::move (index);
    rebuild (true);
    // A scroll position restored before any tracks were there is applied now, after the rebuild
    // has made the rows. Setting it to -1 makes this happen once, so later library updates leave
    // the user's position alone.
    if (pendingScroll >= 0.0 && ! library->tracks.empty())
    {
        setScroll (pendingScroll);
        pendingScroll = -1.0;
    }
}

void LibraryPanel::setFolders (const juce::StringArray& newFolders)
{
    folders = newFolders;
    if (foldersPage)
        rebuild (true);
    repaint();
}

void LibraryPanel::setHiddenCount (int count)
{
    // Clamped before the comparison, so a negative count equals 0 and causes no needless rebuild.
    count = std::max (count, 0);
    if (count == hiddenCount)
        return;
    hiddenCount = count;
    if (foldersPage)
        rebuild (true);
    repaint();
}

void LibraryPanel::setUnreadableNames (int count)
{
    if (count == unreadableNames)
        return;
    unreadableNames = count;
    const auto strip = statusStripBounds();
    if (! strip.isEmpty())
        repaint (strip);
}

void LibraryPanel::setScanState (bool scanRuns, int files)
{
    if (scanRuns == reading && files == filesRead)
        return;
    reading = scanRuns;
    filesRead = files;
    // Only the strip from 40 to 72 pixels is redrawn, as this can be called often during a scan. A
    // panel 60 high leaves 20 pixels; one 30 high gives a negative height, which the next check
    // turns away.
    const auto strip = juce::Rectangle<int> (0, 40, getWidth(), std::min (getHeight() - 40, 32));
    if (strip.getWidth() > 0 && strip.getHeight() > 0)
        repaint (strip);
    if (rows.empty())
        repaint();
}

void LibraryPanel::setStations (const std::vector<std::pair<juce::String, juce::String>>& list_)
{
    stations = list_;
    if (radioPage)
        rebuild (true);
}

void LibraryPanel::setStationStatus (const juce::String& link, const juce::String& status)
{
    if (link == playingStation && status == stationStatus)
        return;
    playingStation = link;
    stationStatus = status;
    // Link and status do not decide which rows exist, so redrawing is enough; a rebuild is not
    // needed.
    if (radioPage)
        list.repaint();
}

void LibraryPanel::setPodcasts (const std::vector<core::Podcast>& list_)
{
    podcasts = list_;
    // openPodcast is a position, so it is dropped when the new list is too short for it, and the
    // page returns to the list of podcasts.
    if (openPodcast >= (int) podcasts.size())
        openPodcast = -1;
    if (podcastsPage)
        rebuild (true);
}

void LibraryPanel::setReadingFeeds (const std::set<juce::String>& feeds)
{
    if (feeds == readingFeeds)
        return;
    readingFeeds = feeds;
    if (podcastsPage)
        list.repaint();
}

void LibraryPanel::setPlayingEpisode (const juce::String& feed, const juce::String& key)
{
    if (feed == playingFeed && key == playingEpisode)
        return;
    playingFeed = feed;
    playingEpisode = key;
    if (podcastsPage)
        list.repaint();
}

void LibraryPanel::setCloudFolders (const std::vector<std::pair<juce::String, juce::String>>& list_)
{
    cloudFolders = list_;
    if (foldersPage)
        rebuild (true);
}

void LibraryPanel::favouritesChanged()
{
    // Only the favourites section makes its rows from this list; elsewhere the rows stay and are
    // just redrawn.
    if (section == 3 && searchBox.isEmpty())
        rebuild (true);
    else
        list.repaint();
}

// Runs the current query again, so that the hits follow a changed queue or library. Nothing is
// done while the panel is not showing or the query is blank.
void LibraryPanel::refreshSearch()
{
    if (searchBox.getText().trim().isNotEmpty() && isShowing())
        rebuild (true);
}

//==============================================================================
void LibraryPanel::showFolders (bool on)
{
    setPage (0, on);
}

void LibraryPanel::showRadio (bool on)
{
    setPage (1, on);
}

void LibraryPanel::showPodcasts (bool on)
{
    setPage (2, on);
}

// The page number is the place in flags: 0 folders, 1 radio, 2 podcasts. Switching one on switches
// the others off and empties the search box, whose text would have no effect beneath a page.
// Switching one off leaves the search text, so its results come back.
void LibraryPanel::setPage (int page, bool on)
{
    bool* flags[] = { &foldersPage, &radioPage, &podcastsPage };
    *flags[page] = on;
    if (on)
    {
        for (int other = 0; other < 3; ++other)
            if (other != page)
                *flags[other] = false;
        if (! searchBox.isEmpty())
            searchBox.setText ({}, false); // no change message: the caller rebuilds
    }
    // Entering or leaving the podcasts page always resets it to the list, never to the podcast
    // opened last.
    if (page == 2)
        openPodcast = -1;
    rebuild (false);
    if (page == 2 && on && onPodcastsShown)
        onPodcastsShown();
}

void LibraryPanel::showSection (int newSection)
{
    // Must be worked out before the state below is overwritten. Choosing the section already on
    // view at its top level keeps scroll and selection; any other choice starts at the top.
    const bool again = newSection == section && ! artistOpen && ! albumOpen && searchBox.isEmpty() && ! foldersPage
                       && ! radioPage && ! podcastsPage;
    section = newSection;
    // The user has moved on, so a position still waiting for the library must not be applied to
    // the new view.
    pendingScroll = -1.0;
    foldersPage = radioPage = podcastsPage = false;
    artistOpen = albumOpen = false;
    if (! searchBox.isEmpty())
        searchBox.setText ({}, false); // no change message: the caller rebuilds
    rebuild (again);
    if (onViewChanged)
        onViewChanged();
}

void LibraryPanel::focusSearch()
{
    searchBox.grabKeyboardFocus();
}

void LibraryPanel::searchTextChanged()
{
    // Typing leaves the current page; without this, rebuild would go on showing the page and
    // ignore the query.
    if (! searchBox.isEmpty())
        foldersPage = radioPage = podcastsPage = false;
    rebuild (false);
}

void LibraryPanel::searchReturn()
{
    list.grabKeyboardFocus();
    if (rows.empty())
        return;
    // Steps over a leading heading: with "IN THE QUEUE" in row 0, the first hit in row 1 is
    // selected.
    const int row = rows[0].kind == heading && rows.size() >= 2 ? 1 : 0;
    list.selectRow (row);
}

void LibraryPanel::searchEscape()
{
    searchBox.setText ({}, false); // no change message: the caller rebuilds
    rebuild (false);
    list.grabKeyboardFocus();
}

// Takes artist and album rows only: any other kind would be treated as an album and its index
// looked up in the albums. artistOpen is left alone when an album opens, which is how goBack knows
// whether to return to the artist or to the album list.
void LibraryPanel::openRow (const Row& row)
{
    if (row.kind == artist)
    {
        artistOpen = true;
        openArtist = library->artists[(size_t) row.index].name;
    }
    else
    {
        const auto& a = library->albums[(size_t) row.index];
        albumOpen = true;
        openArtist = a.artist;
        openAlbum = a.title;
    }
    // This clears rows, so a reference into them is no longer valid afterwards; everything needed
    // from row has been copied by now.
    rebuild (false);
    if (! rows.empty())
        list.selectRow (rows.size() >= 2 ? 1 : 0);
    if (onViewChanged)
        onViewChanged();
}

// Undoes one level per call, the first that applies: search text, open podcast, open album, open
// artist. From an album reached through its artist, two calls lead back to the artist list. With
// nothing to undo, neither the rows nor onViewChanged are touched.
void LibraryPanel::goBack()
{
    if (! searchBox.isEmpty())
        searchBox.setText ({}, false); // no change message: the caller rebuilds
    else if (podcastsPage && openPodcast >= 0)
        openPodcast = -1;
    else if (albumOpen)
        albumOpen = false;
    else if (artistOpen)
        artistOpen = false;
    else
        return;

    rebuild (false);
    selectFirstItemRow();
    if (onViewChanged)
        onViewChanged();
}

void LibraryPanel::selectFirstItemRow()
{
    // Closing a level clears only its flag, while openAlbum and openArtist keep their texts. The
    // lookups therefore still find what was just left, and its row is selected in both views. If
    // no row matches, the selection stays empty.
    const int albumIndex = findOpenAlbum(), artistIndex = findOpenArtist();
    for (size_t r = 0; r < rows.size(); ++r)
    {
        const auto& row = rows[r];
        if ((row.kind == album && albumIndex >= 0 && row.index == albumIndex)
            || (row.kind == artist && artistIndex >= 0 && row.index == artistIndex))
        {
            list.selectRow ((int) r);
            grid.select ((int) r, true);
            return;
        }
    }
}

//==============================================================================
LibraryPanel::ViewState LibraryPanel::viewState() const
{
    static const char* const names[] = { "artists", "albums", "tracks", "favourites" };
    const auto viewName = [] (int v) -> juce::String { return v == 1 ? "small" : v == 2 ? "large" : "list"; };
    ViewState s;
    s.view = section >= 0 && section < 4 ? names[section] : "artists";
    s.artist = openArtist;
    s.album = openAlbum;
    s.artistOpen = artistOpen;
    s.albumOpen = albumOpen;
    // A position still waiting for the library is saved in place of the current one, so that
    // closing the program before the tracks are loaded does not lose it.
    s.scroll = pendingScroll >= 0.0 ? pendingScroll : juce::jlimit (0.0, 1.0, scrollProportion());
    s.albumView = viewName (albumView);
    s.artistView = viewName (artistView);
    return s;
}

void LibraryPanel::restoreViewState (const ViewState& state)
{
    section = state.view == "albums" ? 1 : state.view == "tracks" ? 2 : state.view == "favourites" ? 3 : 0;
    // Only combinations that can be reached by hand are accepted: an open artist only in the
    // artists section, an open album in the albums section or beneath an open artist. "albums"
    // with both flags set restores the album alone.
    artistOpen = section == 0 && state.artistOpen;
    albumOpen = (section == 1 || artistOpen) && state.albumOpen;
    openArtist = state.artist;
    openAlbum = state.album;
    albumView = viewFromName (state.albumView, 1);
    artistView = viewFromName (state.artistView, 0);
    rebuild (false);

    // The stored number may be anything: NaN, infinity or a negative value becomes 0, and 1.7
    // becomes 1. It is set after the rebuild, which itself scrolls to the top.
    const double scroll = std::isfinite (state.scroll) && state.scroll >= 0.0 ? std::min (state.scroll, 1.0) : 0.0;
    // Favourites have their rows without a library, so they can scroll at once; the other sections
    // wait for setLibrary when there are no tracks yet.
    if (! library->tracks.empty() || section == 3)
        setScroll (scroll);
    else
        pendingScroll = scroll;
}

} // namespace tavelin
