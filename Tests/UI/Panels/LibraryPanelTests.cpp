/*
 * Drives a LibraryPanel without a window and checks the rows it builds, the texts and pixels it
 * draws and the callbacks it fires. The helpers build made-up library indexes and read or run
 * popup menus, while the fixture owns the queue and the favourites and puts recorders in place of
 * the panel's outgoing callbacks, so a test sees a request instead of its effect. A typical test
 * sets data, goes to a page with showSection or search, acts on a row number as the mouse or a key
 * would, then compares panel->rows or what was recorded. Row numbers belong to the page shown at
 * that moment, so they have to be looked up again after the page or the index changes. Button
 * clicks and cover reading finish on the message loop, and tests that depend on them pump it
 * before checking.
 */
#include "PanelTestEvents.h"

#include "Source/Core/Settings/SessionState.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Panels/LibraryPanel.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/MessagePump.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
using namespace tavelin;
using Panel = LibraryPanel;
using Action = LibraryPanel::RowAction;

// The two bytes are the UTF-8 form of the middle dot, with a blank on each side. They go through
// fromUTF8 because juce::String does not take bytes above 127 from a plain char literal.
const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");

// The path is derived from the other fields, so tests can predict it: artist "A", album "B",
// number 1 gives "/m/Music/A/B/01.flac". Nothing is written to disk, and tests that need a real
// file replace the path afterwards.
core::LibraryTrack makeTrack (const juce::String& artist, const juce::String& album, int number,
                              const juce::String& title, const juce::String& root = "/m/Music")
{
    core::LibraryTrack t;
    t.path = root + "/" + artist + "/" + album + "/" + juce::String (number).paddedLeft ('0', 2) + ".flac";
    t.title = title;
    t.artist = artist;
    t.albumArtist = artist;
    t.album = album;
    t.trackNumber = number;
    t.year = 2001;
    t.seconds = 200.0;
    return t;
}

/** artists "Artist 00".., each with albums "Album 00".., each with tracks "Song a-b-c". */
std::shared_ptr<const core::LibraryIndex> makeLibrary (int artists, int albums, int tracks)
{
    // Artists and albums count from 0 but tracks from 1. With sizes (2, 3, 2) there are 12 tracks,
    // and those of artist 1 take the places 6 to 11; tests compute positions in the index this
    // way.
    std::vector<core::LibraryTrack> list;
    for (int a = 0; a < artists; ++a)
        for (int b = 0; b < albums; ++b)
            for (int c = 1; c <= tracks; ++c)
            {
                // The zero padding keeps text order the same as number order up to 99. Without it
                // "Artist 10" would come before "Artist 2" in a sort by text, and the positions
                // the tests expect would be off.
                const auto artist = "Artist " + juce::String (a).paddedLeft ('0', 2);
                const auto album = "Album " + juce::String (b).paddedLeft ('0', 2);
                list.push_back (makeTrack (artist, album, c, "Song " + juce::String (a) + "-" + juce::String (b) + "-"
                                                                 + juce::String (c)));
            }
    return core::LibraryIndex::build (std::move (list), true);
}

// Separators become "-", so one comparison checks the texts, their order and the grouping of a
// menu. The iterator stays on the top level and does not go into submenus.
std::vector<juce::String> menuTexts (const juce::PopupMenu& menu)
{
    std::vector<juce::String> texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.push_back (it.getItem().isSeparator ? juce::String ("-") : it.getItem().text);
    return texts;
}

// Runs the action of the first item that has this text and an action. True means that an action
// was called, not that it did something: a menu whose item has vanished still gives true. False
// means there was no such item.
bool choose (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text && it.getItem().action)
        {
            it.getItem().action();
            return true;
        }
    return false;
}

// Runs the message loop for a fixed time. It suits checks that nothing happens, where there is no
// condition to wait for; where a change is expected, pumpUntil ends as soon as it is seen.
void pump (int ms = 20)
{
    test::pumpFor (ms);
}

// Sets up a fresh panel with its own queue and favourites for each test. The recorders below add
// up over a test, so a test that repeats an action has to clear them between the rounds.
class LibraryPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The expected texts are English and some tests compare drawn colours, so the language and
        // the skin are fixed before the panel is made.
        setLanguage ("en");
        setSkin (Skin::classic);
        applySkinNow();
        panel = std::make_unique<Panel> (queue, favourites);
        panel->setSize (360, 600);
        // The menu is copied instead of shown. A test can therefore run one of its items later,
        // after the index has changed or even after the panel is destroyed.
        panel->showMenu = [this] (const juce::PopupMenu& m) { menus.push_back (m); };
        // Items from several calls end up in one flat list, so the size of hidden tells how many
        // items were hidden in total, not how often the callback ran.
        panel->onHideItems = [this] (const std::vector<core::LibraryExclusions::Item>& items) {
            for (const auto& i : items)
                hidden.push_back (i);
        };
        panel->onPlayFiles = [this] (const juce::Array<juce::File>& files, bool play) {
            // The files and the flag are those of the latest call only; playCalls is what tells
            // one call from two. A false flag is the request to add to the queue.
            playedFiles = files;
            playNow = play;
            ++playCalls;
        };
        // Only the path is noted and favourites stays as it was, so a favourite's row is still
        // there after a test has asked for its removal.
        panel->onToggleFavourite = [this] (const core::Favourite& f) { toggled.push_back (f.path); };
    }

    void addQueueEntry (const juce::String& title)
    {
        core::QueueEntry e;
        e.path = juce::File ("/q/" + title + ".flac");
        e.title = title;
        e.artist = "Queue artist";
        e.seconds = -1.0; // no length column: the add sign's place stays empty when there is none
        // Ids come from the queue's own counter, so entries differ even when their titles are
        // equal. The panel reports a queue entry by this id and not by its position.
        e.id = queue.nextId++;
        queue.entries.add (e);
    }

    // The false keeps setText from sending its own change notice. Calling onTextChange by hand
    // then runs the search once and at once, so the rows can be read right after this returns
    // without pumping messages.
    void search (const juce::String& text)
    {
        panel->searchBox.setText (text, false);
        panel->searchBox.onTextChange();
    }

    std::vector<int> kinds() const
    {
        std::vector<int> k;
        for (const auto& r : panel->rows)
            k.push_back (r.kind);
        return k;
    }

    // Finds the row that shows a given item. The index is the item's place in its source, such as
    // library->albums, and for a command it is the command's number; both usually differ from the
    // row. Gives -1 when the page has no such row, so check it before using it as a subscript.
    int rowOfKind (int kind, int index) const
    {
        for (size_t r = 0; r < panel->rows.size(); ++r)
            if (panel->rows[r].kind == kind && panel->rows[r].index == index)
                return (int) r;
        return -1;
    }

    // Draws one unselected row over opaque black, so bright pixels come from the row's own
    // drawing. The default width of 344 is also the one the click tests use. Painting has a side
    // effect that the cover tests use: a list row with a cover may start a job to read it.
    juce::Image paintRow (int row, int w = 344, int h = 48)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        panel->paintListBoxItem (row, g, w, h, false);
        return image;
    }

    // The queue and the favourites are declared before the panel, which is built from them, so
    // they are destroyed after it. Entries added to the queue after SetUp are found by the panel's
    // search, so it works on these very objects.
    core::Playlist queue;
    core::Favourites favourites;
    std::unique_ptr<Panel> panel;
    std::vector<juce::PopupMenu> menus;
    std::vector<core::LibraryExclusions::Item> hidden;
    juce::Array<juce::File> playedFiles;
    bool playNow = false;
    int playCalls = 0;
    std::vector<juce::String> toggled;
};

//==============================================================================
// pages, search, opening and view state

TEST_F (LibraryPanelTest, SearchListsQueueHitsThenLibraryHitsAndReturnSelectsTheFirstHit)
{
    std::vector<core::LibraryTrack> tracks;
    for (int i = 0; i < 3; ++i)
        tracks.push_back (makeTrack ("Artist", "Album", i + 1, "Quokka dance " + juce::String (i)));
    // This title has no "quokka" in it, and neither has the queue entry "other" below; a search
    // that let everything through would give more than the seven expected rows.
    tracks.push_back (makeTrack ("Artist", "Album", 4, "Something else"));
    panel->setLibrary (core::LibraryIndex::build (std::move (tracks), true));
    addQueueEntry ("quokka one");
    addQueueEntry ("other");
    addQueueEntry ("QUOKKA two");

    search ("quokka");
    const std::vector<int> expected { Panel::heading, Panel::queueEntry, Panel::queueEntry,
                                      Panel::heading, Panel::track,      Panel::track,      Panel::track };
    ASSERT_EQ (kinds(), expected);
    EXPECT_EQ (panel->rows[0].text, "IN THE QUEUE");
    EXPECT_EQ (panel->rows[1].index, 0);
    // A row's index is the position in the queue, not among the hits: entries 0 and 2 match, so
    // the second hit carries 2.
    EXPECT_EQ (panel->rows[2].index, 2);
    EXPECT_EQ (panel->rows[3].text, "IN THE LIBRARY");
    EXPECT_FALSE (panel->viewButton.isVisible());

    panel->searchBox.onReturnKey();
    // Row 0 is the heading "IN THE QUEUE", which is no hit, so Return goes to row 1.
    EXPECT_EQ (panel->list.getSelectedRow (0), 1);
}

TEST_F (LibraryPanelTest, AQueryOfBlanksShowsTheLibrarySectionAndClosesASpecialPage)
{
    panel->setLibrary (makeLibrary (2, 1, 1));
    panel->showFolders (true);
    ASSERT_EQ (panel->rows[0].text, "LIBRARY FOLDERS");
    // Blanks count as no query: there are no search headings, just the two artists of the section.
    // The text change still closes the folders page.
    search ("   ");
    EXPECT_FALSE (panel->foldersPage);
    EXPECT_EQ (kinds(), (std::vector<int> { Panel::artist, Panel::artist }));
    EXPECT_TRUE (panel->sectionTabs[0].selected);
}

TEST_F (LibraryPanelTest, PodcastsPageWithAndWithoutPodcasts)
{
    panel->setRadioAndPodcastsOffered (true);
    int shown = 0;
    panel->onPodcastsShown = [&shown] { ++shown; };
    // triggerClick posts the click to the message loop instead of running it at once, so the test
    // waits for the callback before it reads the rows.
    panel->podcastsButton.triggerClick();
    test::pumpUntil ([&] { return shown > 0; }, 5000);
    EXPECT_EQ (shown, 1);
    ASSERT_EQ (panel->rows.size(), 2u);
    EXPECT_EQ (panel->rows[0].text, "PODCASTS");
    EXPECT_EQ (panel->rows[1].text, "Add a podcast...");

    panel->setLibrary (makeLibrary (1, 1, 1));
    // Leaves an artist's name with tracks in the library behind the podcasts page. Should the play
    // action on a podcast's header be taken for one on an open artist, there would be music to
    // play and playCalls would no longer be 0.
    panel->openArtist = "Artist 00";
    core::Podcast p;
    p.feed = "https://example.org/feed";
    p.title = "A show";
    p.episodes.resize (2);
    panel->setPodcasts ({ p });
    // One podcast brings two more rows than the empty page has: its own and the command to read
    // the feeds again, which comes last.
    ASSERT_EQ (panel->rows.size(), 4u);
    EXPECT_EQ (panel->rows[1].kind, Panel::podcast);
    EXPECT_EQ (panel->rows[3].text, "Read all the feeds again");

    panel->performAction (1, Action::activate);
    EXPECT_EQ (panel->openPodcast, 0);
    EXPECT_EQ (kinds(), (std::vector<int> { Panel::openHeader, Panel::episode, Panel::episode, Panel::command }));
    panel->performAction (0, Action::play); // the header of a podcast plays no library tracks
    EXPECT_EQ (playCalls, 0);
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    // -1 means that no podcast is open; 0 is the first podcast in the list.
    EXPECT_EQ (panel->openPodcast, -1);
}

TEST_F (LibraryPanelTest, FoldersPageCountsTracksByFolderPrefixAndSkipsKnownCloudFolders)
{
    std::vector<core::LibraryTrack> tracks { makeTrack ("A", "B", 1, "a") , makeTrack ("A", "B", 2, "b") };
    tracks[0].path = "/m/Music/a.flac";
    // "/m/Musicals" begins with the letters of "/m/Music" but is another folder. The count must
    // therefore compare up to a path separator: one track is counted here, not two.
    tracks[1].path = "/m/Musicals/b.flac";
    panel->setLibrary (core::LibraryIndex::build (std::move (tracks), true));
    // The folder is given with a slash at its end and must still match "/m/Music/a.flac".
    panel->setFolders ({ "/m/Music/" });
    // Nextcloud's path differs from the library folder in letter case and OneDrive's in the
    // slashes at its end. Both count as known already, so Dropbox is the one cloud folder that
    // gets an "Add" command.
    panel->setCloudFolders ({ { "Dropbox", "/home/u/Dropbox" }, { "Nextcloud", "/M/music" }, { "OneDrive", "/m/Music//" } });
    panel->setHiddenCount (2);
    panel->showFolders (true);

    ASSERT_EQ (panel->folderTrackCounts, std::vector<int> { 1 });
    std::vector<juce::String> commands;
    for (const auto& r : panel->rows)
        if (r.kind == Panel::command)
            commands.push_back (r.text);
    // paths compare in lower case: "/M/music" names the library folder as well
    EXPECT_EQ (commands, (std::vector<juce::String> { "Add a folder to the library...", "Read the folders again",
                                                       "Restore hidden items (2)", "Add the Dropbox folder" }));
    EXPECT_TRUE (panel->rows[1].unavailable); // /m/Music does not exist here
}

TEST_F (LibraryPanelTest, RestoringAViewStateOpensOnlyWhatItsSectionAllows)
{
    panel->setLibrary (makeLibrary (3, 2, 2));
    struct Case
    {
        const char* view;
        bool artistOpen, albumOpen;
        bool wantArtist, wantAlbum;
        int firstKind;
    };
    // An open album is restored in the albums section, or in the artists section when its artist
    // is open too; an album alone under "artists" opens nothing. The tracks section opens neither,
    // and an unknown view name falls back to the artists. When something is open, row 0 is its
    // header.
    const Case cases[] = {
        { "albums", true, true, false, true, Panel::openHeader },
        { "artists", false, true, false, false, Panel::artist },
        { "artists", true, false, true, false, Panel::openHeader },
        { "artists", true, true, true, true, Panel::openHeader },
        { "tracks", true, true, false, false, Panel::track },
        { "nonsense", false, false, false, false, Panel::artist },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.view) + " " + juce::String ((int) c.artistOpen) + juce::String ((int) c.albumOpen));
        // One panel goes through all the cases, so each restore must also close what the case
        // before it left open. Artist 01 and Album 01 exist in the library, so a closed result
        // comes from the section's rule and not from a missing name.
        Panel::ViewState s;
        s.view = c.view;
        s.artist = "Artist 01";
        s.album = "Album 01";
        s.artistOpen = c.artistOpen;
        s.albumOpen = c.albumOpen;
        panel->restoreViewState (s);
        EXPECT_EQ (panel->artistOpen, c.wantArtist);
        EXPECT_EQ (panel->albumOpen, c.wantAlbum);
        EXPECT_EQ (panel->rows[0].kind, c.firstKind);
    }
}

TEST_F (LibraryPanelTest, ViewStateRoundTripsThroughTheSessionRecord)
{
    panel->setLibrary (makeLibrary (3, 2, 2));
    panel->showSection (1);
    // Section 1 is the albums and view 2 their large covers, which the record names "large". The
    // artists' view is not touched and so reads back as "list".
    panel->setView (1, 2);
    panel->performAction (0, Action::activate);
    core::SessionState session;
    panel->viewState().toSession (session);
    // The state goes through the var form that a session has when it is stored, so a field
    // forgotten in either direction would show up below.
    const auto read = core::SessionState::fromVar (session.toVar());
    const auto back = Panel::ViewState::fromSession (read);
    EXPECT_EQ (back.view, "albums");
    EXPECT_EQ (back.artist, "Artist 00");
    EXPECT_EQ (back.album, "Album 00");
    EXPECT_TRUE (back.albumOpen);
    EXPECT_EQ (back.albumView, "large");
    EXPECT_EQ (back.artistView, "list");
}

// A scroll position means nothing while there are no rows. The panel keeps it in pendingScroll
// until an index with tracks arrives; a negative value means that nothing is waiting.
TEST_F (LibraryPanelTest, APendingScrollWaitsForTheFirstIndexWithTracks)
{
    Panel::ViewState s;
    s.scroll = 0.5;
    panel->restoreViewState (s);
    EXPECT_DOUBLE_EQ (panel->pendingScroll, 0.5);
    // Until it is applied, the waiting position is also what viewState reports. A state saved
    // before the library has loaded would otherwise store the top of the empty list.
    EXPECT_DOUBLE_EQ (panel->viewState().scroll, 0.5);
    panel->setLibrary (core::LibraryIndex::build ({}, false)); // still empty: keeps waiting
    EXPECT_DOUBLE_EQ (panel->pendingScroll, 0.5);
    // Forty artists need more height than the panel's 600 px, so there is something to scroll and
    // the position can be checked.
    panel->setLibrary (makeLibrary (40, 1, 1));
    EXPECT_LT (panel->pendingScroll, 0.0);
    EXPECT_NEAR (panel->scrollProportion(), 0.5, 0.02);
}

TEST_F (LibraryPanelTest, AFavouritesViewScrollsAtOnce)
{
    for (int i = 0; i < 40; ++i)
        favourites.toggle ({ "/f/" + juce::String (i) + ".flac", "Fav " + juce::String (i), "A", "B", 10.0 });
    Panel::ViewState s;
    s.view = "favourites";
    s.scroll = 1.0;
    panel->restoreViewState (s);
    // Favourites do not come from the library index, so with no library set there is still nothing
    // to wait for and the scroll is applied by restoreViewState itself.
    EXPECT_LT (panel->pendingScroll, 0.0);
    EXPECT_NEAR (panel->scrollProportion(), 1.0, 0.01);
}

TEST_F (LibraryPanelTest, BackspaceReturnsFromAnAlbumOpenedFromAnArtistWithItsRowSelected)
{
    panel->setLibrary (makeLibrary (3, 3, 2));
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey))); // nothing open
    panel->performAction (rowOfKind (Panel::artist, 1), Action::activate);
    ASSERT_TRUE (panel->artistOpen);
    EXPECT_EQ (panel->rows[0].text, "Artist 01");
    // Album indexes run over the whole library: with three albums each, Artist 01 has 3, 4 and 5,
    // and 5 is its Album 02. On the artist's page row 0 is the header, so the albums are in rows 1
    // to 3.
    const int albumRow = rowOfKind (Panel::album, 5); // Artist 01, Album 02
    ASSERT_EQ (albumRow, 3);
    panel->performAction (albumRow, Action::activate);
    ASSERT_TRUE (panel->albumOpen);
    EXPECT_EQ (panel->rows[0].text, "Artist 01" + dot + "Album 02");

    // With Shift held the key is not taken, so the album stays open for the plain Backspace that
    // follows.
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_FALSE (panel->albumOpen);
    EXPECT_TRUE (panel->artistOpen);
    // Going back selects the album just left, here row 3 again, so the keyboard goes on from where
    // it was.
    EXPECT_EQ (panel->list.getSelectedRow (0), 3);
    EXPECT_EQ (panel->rows[3].index, 5);
}

TEST_F (LibraryPanelTest, ASecondClickOnTheCurrentTabKeepsTheScrollAnotherTabStartsAtTheTop)
{
    panel->setLibrary (makeLibrary (40, 2, 1));
    panel->setScroll (0.6);
    const double before = panel->scrollProportion();
    // Makes sure that the list really moved. If the page were too short to scroll, both positions
    // would be 0 and the comparison below would prove nothing.
    ASSERT_GT (before, 0.5);
    panel->sectionTabs[0].triggerClick();
    // No change is expected here, so there is no condition to wait for; the fixed pump gives the
    // posted click time to arrive.
    pump();
    EXPECT_DOUBLE_EQ (panel->scrollProportion(), before);
    panel->sectionTabs[2].triggerClick();
    test::pumpUntil ([this] { return panel->section == 2; }, 5000);
    EXPECT_EQ (panel->section, 2);
    EXPECT_DOUBLE_EQ (panel->scrollProportion(), 0.0);
}

TEST_F (LibraryPanelTest, UnknownAlbumAndCompilationTexts)
{
    std::vector<core::LibraryTrack> tracks { makeTrack ("Solo", "", 1, "x") };
    // The one track has an empty album name, and both the row and the cover tile must put a text
    // in its place.
    panel->setLibrary (core::LibraryIndex::build (std::move (tracks), true));
    panel->showSection (1);
    EXPECT_EQ (panel->rowTitle (panel->rows[0]), "Unknown album");
    const auto grid = panel->grid.items;
    ASSERT_EQ (grid.size(), 1u);
    EXPECT_EQ (grid[0].title, "Unknown album");
    EXPECT_EQ (grid[0].subtitle, "Solo" + dot + "2001" + dot + "1 tracks");
}

//==============================================================================
// drawing and input

TEST_F (LibraryPanelTest, StatusStripFallsBackByWidth)
{
    // 12 artists with 10 albums of 10 tracks make the 1200 that the texts below count.
    panel->setLibrary (makeLibrary (12, 10, 10));
    ASSERT_EQ (panel->library->tracks.size(), 1200u);
    panel->setHiddenCount (3);
    const auto font = themeFont (12.0f, ThemeFont::regular);
    // Measures with the font the strip is expected to use and rounds up to whole pixels. A text
    // then just fits at width (t) and is too wide at width (t) - 1, which lets the cases test both
    // sides of each limit.
    const auto width = [&font] (const juce::String& t) { return (int) std::ceil (font.getStringWidthFloat (t)); };
    const juce::String full = "1200 tracks" + dot + "3 hidden";
    struct Case
    {
        bool reading;
        int width;
        juce::String text;
    };
    // As the strip narrows it first drops the hidden count, then the word "tracks", then the
    // number itself. While the library is being read, "Reading: 250 files" shrinks straight to
    // "250...".
    const Case cases[] = {
        { false, width (full), full },
        { false, width (full) - 1, "1200 tracks" },
        { false, width ("1200 tracks") - 1, "1200" },
        { false, width ("1200") - 1, "" },
        { true, width ("Reading: 250 files"), "Reading: 250 files" },
        { true, width ("Reading: 250 files") - 1, "250..." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The count of 250 matters only while reading is true; otherwise the text comes from the
        // library's own tracks.
        panel->setScanState (c.reading, 250);
        EXPECT_EQ (panel->statusText (c.width), c.text);
    }

    // names the scan could not hold are said after the hidden count, while the strip has room
    panel->setScanState (false, 0);
    panel->setUnreadableNames (2);
    const auto withNames = full + dot + "2 unreadable names";
    EXPECT_EQ (panel->statusText (width (withNames)), withNames);
    // One pixel too few drops just the last part, the unreadable names, and the hidden count
    // stays.
    EXPECT_EQ (panel->statusText (width (withNames) - 1), full);
    panel->setHiddenCount (0);
    EXPECT_EQ (panel->statusText (1000), "1200 tracks" + dot + "2 unreadable names");
}

// At the window's first width the strip is about 60 px wide (25 px in Russian): what does not fit goes on the line
// below while it has room, and the tooltip over the strip always has the whole count.
TEST_F (LibraryPanelTest, CountsTheStripLeavesOutGoBelowItAndIntoItsTooltip)
{
    // The counts set here and below give three parts in a fixed order: tracks, hidden, unreadable
    // names. The strip takes as many from the front as fit, and the note line below it takes from
    // what is left over.
    panel->setLibrary (makeLibrary (12, 10, 10));
    panel->setHiddenCount (3);
    panel->setUnreadableNames (2);
    const auto font = themeFont (12.0f, ThemeFont::regular);
    const auto width = [&font] (const juce::String& t) { return (int) std::ceil (font.getStringWidthFloat (t)); };
    const juce::String count = "1200 tracks", hidden = "3 hidden", names = "2 unreadable names";
    const auto all = count + dot + hidden + dot + names;
    struct Case
    {
        int width;
        juce::String line, note;
    };
    // At the width of "1200 tracks" the strip holds just that, and the note has room for "3
    // hidden" but not for the names as well. One pixel below the width of "3 hidden" the note is
    // empty, and only the tooltip still tells of the hidden items.
    const Case cases[] = {
        { width (all), all, "" },
        { width (all) - 1, count + dot + hidden, names },
        { width (hidden + dot + names), count + dot + hidden, names },
        { width (count), count, hidden },
        { width (hidden) - 1, "1200", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        EXPECT_EQ (panel->statusText (c.width), c.line);
        EXPECT_EQ (panel->statusNote (c.width), c.note);
    }
    EXPECT_EQ (panel->statusTooltip(), all);

    panel->setSize (420, 600);
    // Checks the layout this test stands for: in a panel 420 px wide even the unreadable names
    // alone are too wide for the strip.
    ASSERT_LT (panel->statusStripBounds().getWidth(), width (names)) << "the case the tooltip is for";
    panel->setHiddenCount (0);
    EXPECT_EQ (panel->statusTooltip(), count + dot + names);
    panel->setUnreadableNames (0);
    EXPECT_EQ (panel->statusTooltip(), "") << "the count alone needs no tooltip";
    panel->setUnreadableNames (2);
    panel->setScanState (true, 10);
    // While the library is read, the note and the tooltip are both empty, although there are still
    // two unreadable names.
    EXPECT_EQ (panel->statusTooltip(), "") << "nor the reading count";
    EXPECT_EQ (panel->statusNote (1000), "");
}

TEST_F (LibraryPanelTest, EmptyPageTexts)
{
    // Each step adds a state and leaves the earlier ones set, so the order of the checks is the
    // order of precedence: reading comes before hidden items, those before an empty folder, and
    // that before having no folder. The favourites keep their own text even while the library is
    // read, and a search without hits comes before them all.
    EXPECT_TRUE (panel->emptyPageText().startsWith ("Add a folder with your music"));
    panel->setFolders ({ "/m/Music" });
    EXPECT_EQ (panel->emptyPageText(), "No music found in the library folders.");
    panel->setHiddenCount (1);
    EXPECT_TRUE (panel->emptyPageText().startsWith ("Everything here is hidden."));
    panel->setScanState (true, 5);
    EXPECT_EQ (panel->emptyPageText(), "Reading the library...");
    panel->showSection (3);
    EXPECT_EQ (panel->emptyPageText(), "No favourites yet: click the star of a track to keep it here.");
    search ("zzz");
    EXPECT_TRUE (panel->rows.empty());
    EXPECT_EQ (panel->emptyPageText(), "Nothing found");
}

TEST_F (LibraryPanelTest, ClickZonesOfAlbumAndTrackRows)
{
    panel->setLibrary (makeLibrary (1, 2, 2));
    panel->showSection (1);
    // The signs are placed from the right edge, so the clicks are too: at 344 px, play is hit at
    // 264, add at 294 and the menu at 334.
    const int w = 344;
    // An album row has no star, so a click in this column neither toggles, plays nor opens
    // anything.
    panel->clickRow (0, 10, w, false); // the left 42 px of an album row
    EXPECT_TRUE (toggled.empty());
    EXPECT_EQ (playCalls, 0);
    EXPECT_FALSE (panel->albumOpen);

    panel->clickRow (0, w - 80, w, false); // play sign
    EXPECT_EQ (playCalls, 1);
    EXPECT_TRUE (playNow);
    // The whole album is played from its row, hence both of its tracks.
    EXPECT_EQ (playedFiles.size(), 2);
    panel->clickRow (0, w - 50, w, false); // add sign
    EXPECT_EQ (playCalls, 2);
    EXPECT_FALSE (playNow);
    panel->clickRow (0, w - 10, w, false); // menu sign
    EXPECT_EQ (menus.size(), 1u);

    // a double click on the play or add sign does not open the album, on the title it does
    panel->doubleClickRow (0, w - 80, w);
    panel->doubleClickRow (0, w - 50, w);
    EXPECT_FALSE (panel->albumOpen);
    // This opens the album and so changes the rows: row 0 is now the header and row 1 the first
    // track, which the clicks below rely on.
    panel->doubleClickRow (0, 100, w);
    EXPECT_TRUE (panel->albumOpen);

    // on a track row the left 42 px toggle the star
    ASSERT_EQ (panel->rows[1].kind, Panel::track);
    panel->clickRow (1, 10, w, false);
    ASSERT_EQ (toggled.size(), 1u);
    EXPECT_EQ (toggled[0], panel->library->tracks[(size_t) panel->rows[1].index].path);
    // the back sign of the header goes back
    panel->clickRow (0, 10, w, false);
    EXPECT_FALSE (panel->albumOpen);
}

TEST_F (LibraryPanelTest, AQueueEntryRowHasAStarAndAMenuSignButNoAddSign)
{
    addQueueEntry ("quokka");
    search ("quokka");
    ASSERT_EQ (panel->rows[1].kind, Panel::queueEntry);
    const int w = 344;
    const auto image = paintRow (1, w);
    // Counts the pixels in a range of columns that are clearly brighter than the dark row. A sign
    // leaves at least a few, and an empty place must leave none.
    const auto brightIn = [&image] (int x0, int x1) {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = x0; x < x1; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.3f)
                    ++n;
        return n;
    };
    EXPECT_GT (brightIn (8, 34), 5); // star
    EXPECT_GT (brightIn (w - 34, w - 8), 5); // menu sign
    EXPECT_EQ (brightIn (w - 66, w - 34), 0); // no add sign

    panel->clickRow (1, w - 10, w, false);
    ASSERT_EQ (menus.size(), 1u);
    // A queue entry is not an item of the library, so its menu offers nothing to remove or to add
    // to the queue.
    EXPECT_EQ (menuTexts (menus[0]), (std::vector<juce::String> { "Play", "Add to the favourites" }));
    // a double click on its star column does not play it
    int64_t played = 0;
    panel->onPlayQueueEntry = [&played] (int64_t id) { played = id; };
    panel->doubleClickRow (1, 20, w);
    EXPECT_EQ (played, 0);
    // On a track row this place is the add sign, which a double click must not turn into play. A
    // queue entry has no such sign, so here the double click does play it.
    panel->doubleClickRow (1, w - 50, w);
    EXPECT_EQ (played, queue.entries[0].id);
}

TEST_F (LibraryPanelTest, ADeletedFavouriteIsDimmedWithoutAddSignAndDeleteRemovesIt)
{
    const auto gone = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tavelin-gone.flac");
    // Makes sure the file is missing even if something left one there, since the row counts as
    // unavailable when its file is not found.
    gone.deleteFile();
    favourites.toggle ({ gone.getFullPathName(), "Lost song", "Someone", "Some album", -1.0 });
    panel->showSection (3);
    ASSERT_EQ (panel->rows.size(), 1u);
    ASSERT_TRUE (panel->rows[0].unavailable);
    EXPECT_EQ (panel->trackSubtitle (panel->rows[0]), "File not found" + dot + "Someone" + dot + "Some album");

    const int w = 344;
    const auto image = paintRow (0, w);
    // the title's brightest pixels are the unavailable colour itself
    int best = 0;
    // The edges of the letters are blended with the background, so an average would come out too
    // dark. The pixel with the largest sum of red, green and blue lies inside a stroke and shows
    // the text colour itself, give or take 4.
    juce::Colour brightest;
    for (int y = 6; y < 24; ++y)
        for (int x = 40; x < 150; ++x)
            if (const auto c = image.getPixelAt (x, y); c.getRed() + c.getGreen() + c.getBlue() > best)
            {
                best = c.getRed() + c.getGreen() + c.getBlue();
                brightest = c;
            }
    EXPECT_NEAR (brightest.getRed(), 0x5E, 4);
    EXPECT_NEAR (brightest.getGreen(), 0x6F, 4);
    EXPECT_NEAR (brightest.getBlue(), 0x90, 4);
    int addSign = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = w - 66; x < w - 34; ++x)
            addSign += image.getPixelAt (x, y).getBrightness() > 0.3f ? 1 : 0;
    EXPECT_EQ (addSign, 0);

    panel->clickRow (0, w - 10, w, false);
    ASSERT_EQ (menus.size(), 1u);
    // With its file gone, the track can be neither played nor queued, so removing it is the one
    // item left.
    EXPECT_EQ (menuTexts (menus[0]), (std::vector<juce::String> { "Remove from the favourites" }));

    panel->deleteKeyPressed (0);
    // Delete on a favourite goes through onToggleFavourite with the stored path, which works
    // although the file is gone.
    EXPECT_EQ (toggled, (std::vector<juce::String> { gone.getFullPathName() }));
}

TEST_F (LibraryPanelTest, ReturnKeyChoosesTheActionByModifier)
{
    panel->setLibrary (makeLibrary (2, 1, 3));
    // Shift adds to the queue, Ctrl plays now, and Return alone opens the row. As playNow is false
    // from the start, it is the three files that prove the callback ran.
    panel->returnOnRow (0, juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    EXPECT_FALSE (playNow);
    EXPECT_EQ (playedFiles.size(), 3);
    panel->returnOnRow (1, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    EXPECT_TRUE (playNow);
    EXPECT_EQ (playedFiles[0].getFullPathName(), "/m/Music/Artist 01/Album 00/01.flac");
    panel->returnOnRow (1, {});
    EXPECT_TRUE (panel->artistOpen);
}

TEST_F (LibraryPanelTest, RadioPageRowsPlayRemoveAndMarkThePlayingStation)
{
    panel->setRadioAndPodcastsOffered (true);
    panel->setStations ({ { "Jazz", "http://j.example" }, { "Rock", "http://r.example" } });
    panel->setStationStatus ("http://j.example", "On air");
    panel->showRadio (true);
    // The heading takes row 0, so station i is in row i + 1. The callbacks below get the station's
    // index, not its row.
    ASSERT_EQ (kinds(), (std::vector<int> { Panel::heading, Panel::station, Panel::station, Panel::command, Panel::command }));
    EXPECT_EQ (panel->getTooltipForRow (1),
               "http://j.example\nDouble click or Enter plays the station; the cross takes it out of your list");

    std::vector<int> played, removed;
    panel->onPlayStation = [&played] (int i) { played.push_back (i); };
    panel->onRemoveStation = [&removed] (int i) { removed.push_back (i); };
    const int w = 344;
    // On a station's row the place of the add sign holds the cross, so this click removes station
    // 0. The double click further on at the same place must not play station 1.
    panel->clickRow (1, w - 50, w, false);
    panel->doubleClickRow (2, 100, w);
    panel->doubleClickRow (2, w - 50, w); // on the cross: no play
    panel->deleteKeyPressed (2);
    EXPECT_EQ (played, std::vector<int> { 1 });
    // The 0 comes from the click on the cross in row 1, the 1 from the Delete key on row 2.
    EXPECT_EQ (removed, (std::vector<int> { 0, 1 }));

    // the playing station's name is drawn in the accent
    const auto image = paintRow (1, w);
    // Row 1 is the station whose address was given to setStationStatus. Its name is looked for in
    // the accent colour, with a difference of up to 11 per channel allowed because the edges of
    // the letters are blended.
    const auto accent = shownAccent();
    int accentPixels = 0;
    for (int y = 6; y < 24; ++y)
        for (int x = 40; x < 120; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            accentPixels += std::abs (c.getRed() - accent.getRed()) < 12 && std::abs (c.getGreen() - accent.getGreen()) < 12
                                    && std::abs (c.getBlue() - accent.getBlue()) < 12
                                ? 1
                                : 0;
        }
    EXPECT_GT (accentPixels, 5);
}

TEST_F (LibraryPanelTest, APlayingStationsStateStaysWholeAndItsLinkIsCut)
{
    const auto font = themeFont (12.0f, ThemeFont::regular);
    const auto width = [&font] (const juce::String& t) { return (int) std::ceil (font.getStringWidthFloat (t)); };
    const juce::String error = "The station was not found (404)";
    const juce::String link = "http://radio.example/stations/jazz";
    // This is the single ellipsis character, not the three full stops that the status strip puts
    // after a shortened count, so the two have different widths.
    const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
    struct Case
    {
        const char* name;
        juce::String status;
        int width;
        juce::String text;
    } cases[] = {
        { "room for both", error, width (error + dot + link), error + dot + link },
        { "the link is cut", error, width (error + dot + "http://radio" + ellipsis), error + dot + "http://radio" + ellipsis },
        { "no room for the link", error, width (error + dot + "h" + ellipsis) - 1, error },
        { "no state", "", 10, link },
    };
    // The state is never shortened: the link gives up letters from its end first. When not even
    // its first letter and the ellipsis fit, the link goes together with the dot before it.
    // Without a state the link comes back whole even for 10 px.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (Panel::stationSubtitle (c.status, link, c.width), c.text);
    }
}

//==============================================================================
// actions and menus

TEST_F (LibraryPanelTest, RemovingHidesAlbumsTracksAndArtistsByTheirKeys)
{
    // This favourite is also a track of the library made below. Removing it from the favourites
    // page must still leave the library alone.
    core::Favourite fav { "/m/Music/Artist 00/Album 00/01.flac", "Song", "Artist 00", "Album 00", 200.0 };
    favourites.toggle (fav);
    addQueueEntry ("quokka");
    using Kind = core::LibraryExclusions::Kind;
    struct Case
    {
        int section; ///< -1: a search for "quokka"
        int row;
        int kind;
        bool hides;
        Kind hiddenKind;
        juce::String key, album;
    };
    // An artist is hidden by name, an album by its artist plus its title, and a track by its path.
    // Favourites and queue entries are not items of the library, so the last two cases expect that
    // nothing is hidden, whichever way is used.
    const Case cases[] = {
        { 1, 1, Panel::album, true, Kind::album, "Artist 00", "Album 01" },
        { 2, 1, Panel::track, true, Kind::track, "/m/Music/Artist 00/Album 00/02.flac", "" },
        { 0, 1, Panel::artist, true, Kind::artist, "Artist 01", "" },
        { 3, 0, Panel::favourite, false, Kind::track, "", "" },
        { -1, 1, Panel::queueEntry, false, Kind::track, "", "" },
    };
    panel->setLibrary (makeLibrary (2, 2, 2));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        // Goes to the page again before each way, so all three start from the same rows, and
        // checks that the row is of the kind the case is about.
        const auto pick = [&] {
            if (c.section < 0)
                search ("quokka");
            else
                panel->showSection (c.section);
            EXPECT_EQ (panel->rows[(size_t) c.row].kind, c.kind);
            return c.row;
        };
        // the Delete key, the menu's remove item and the grid's remove
        for (int way = 0; way < 3; ++way)
        {
            hidden.clear();
            menus.clear();
            const int row = pick();
            ASSERT_GE (row, 0);
            if (way == 0)
                panel->deleteKeyPressed (row);
            else if (way == 1)
            {
                panel->showRowMenu (row);
                ASSERT_EQ (menus.size(), 1u);
                // For the kinds that hide nothing the menu must not even have this item, so choose
                // is expected to give false.
                const bool found = choose (menus[0], "Remove from the library (the files stay on the disk)");
                EXPECT_EQ (found, c.hides);
            }
            else
                panel->grid.onAction (row, CoverGrid::Action::remove);
            if (! c.hides)
            {
                EXPECT_TRUE (hidden.empty());
                continue;
            }
            ASSERT_EQ (hidden.size(), 1u) << way;
            EXPECT_EQ (hidden[0].kind, c.hiddenKind);
            EXPECT_EQ (hidden[0].key, c.key);
            EXPECT_EQ (hidden[0].album, c.album);
        }
    }
}

TEST_F (LibraryPanelTest, PlayOnAnArtistPlaysAllItsTracksInLibraryOrder)
{
    panel->setLibrary (makeLibrary (2, 3, 2));
    panel->showRowMenu (1);
    ASSERT_EQ (menus.size(), 1u);
    EXPECT_EQ (menuTexts (menus[0]),
               (std::vector<juce::String> { "Play", "Add to the queue", "-", "Remove from the library (the files stay on the disk)" }));
    ASSERT_TRUE (choose (menus[0], "Play"));
    // Artist 01 owns the second half of the 12 tracks, places 6 to 11, and they must come in that
    // order.
    ASSERT_EQ (playedFiles.size(), 6);
    EXPECT_TRUE (playNow);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (playedFiles[i].getFullPathName(), panel->library->tracks[(size_t) (6 + i)].path);
    EXPECT_FALSE (panel->artistOpen);
}

TEST_F (LibraryPanelTest, EpisodeMenuMarksTheOpenPodcastsEpisode)
{
    panel->setRadioAndPodcastsOffered (true);
    std::vector<core::Podcast> list (2);
    for (int i = 0; i < 2; ++i)
    {
        list[(size_t) i].feed = "https://example.org/" + juce::String (i);
        list[(size_t) i].episodes.resize (3);
        for (int e = 0; e < 3; ++e)
            list[(size_t) i].episodes[(size_t) e].key = "k" + juce::String (e);
    }
    // One episode of the second podcast is already played, so its menu must offer the opposite of
    // what the others offer.
    list[1].episodes[2].played = true;
    panel->setPodcasts (list);
    panel->showPodcasts (true);
    // Row 0 is the heading, so row 2 is the podcast with index 1. Opening the second one shows
    // whether the marks below carry the open podcast's index or just 0.
    panel->performAction (2, Action::activate); // the second podcast
    ASSERT_EQ (panel->openPodcast, 1);
    std::vector<std::tuple<int, int, bool>> marks;
    panel->onMarkEpisode = [&marks] (int p, int e, bool played) { marks.emplace_back (p, e, played); };
    // On the open podcast's page row 0 is the header, so rows 2 and 3 are the episodes 1 and 2.
    panel->showRowMenu (2);
    panel->showRowMenu (3);
    ASSERT_EQ (menus.size(), 2u);
    EXPECT_EQ (menuTexts (menus[0]), (std::vector<juce::String> { "Play", "Add to the queue", "-", "Mark as played" }));
    ASSERT_TRUE (choose (menus[0], "Mark as played"));
    ASSERT_TRUE (choose (menus[1], "Mark as not played"));
    // Each mark holds the podcast, the episode and the new state: the unplayed episode 1 becomes
    // played, and the played episode 2 becomes unplayed.
    EXPECT_EQ (marks, (std::vector<std::tuple<int, int, bool>> { { 1, 1, true }, { 1, 2, false } }));
}

TEST_F (LibraryPanelTest, CloudCommandPassesItsFolderAndOtherCommandsReachTheirCallbacks)
{
    panel->setCloudFolders ({ { "A", "/c/a" }, { "B", "/c/b" }, { "C", "/c/c" } });
    panel->showFolders (true);
    juce::String added;
    panel->onAddFolderPath = [&added] (const juce::String& p) { added = p; };
    int addFolder = 0;
    panel->onAddFolder = [&addFolder] { ++addFolder; };
    // The cloud folders' commands are numbered from 100 in the order of the list, so 102 is the
    // third folder, C. The callback has to get that folder's path, not its number.
    const int row = rowOfKind (Panel::command, 102);
    ASSERT_GE (row, 0);
    EXPECT_EQ (panel->rows[(size_t) row].text, "Add the C folder");
    // A command runs on a single click, away from the signs at the right edge.
    panel->clickRow (row, 100, 344, false);
    EXPECT_EQ (added, "/c/c");
    panel->clickRow (rowOfKind (Panel::command, Panel::addFolder), 100, 344, false);
    EXPECT_EQ (addFolder, 1);
}

TEST_F (LibraryPanelTest, AMenuItemChosenAfterThePanelIsGoneDoesNothing)
{
    panel->setLibrary (makeLibrary (2, 1, 1));
    panel->showRowMenu (0);
    ASSERT_EQ (menus.size(), 1u);
    // The copied menu outlives the panel that made it. Its actions have to notice this for
    // themselves and return without touching the panel; both are found and called below, yet
    // nothing is recorded.
    panel.reset();
    EXPECT_TRUE (choose (menus[0], "Remove from the library (the files stay on the disk)"));
    EXPECT_TRUE (choose (menus[0], "Play"));
    EXPECT_TRUE (hidden.empty());
    EXPECT_EQ (playCalls, 0);
}

TEST_F (LibraryPanelTest, AStaleMenuActsOnTheItemItWasOpenedOn)
{
    panel->setLibrary (makeLibrary (1, 3, 1));
    panel->showSection (1);
    panel->showRowMenu (1); // Album 01
    ASSERT_EQ (menus.size(), 1u);

    // a new index in which row 1 is another album: Album 00 is gone, a new one sorts first
    std::vector<core::LibraryTrack> tracks { makeTrack ("Artist 00", "Aardvark", 1, "x"),
                                             makeTrack ("Artist 00", "Album 01", 1, "y"),
                                             makeTrack ("Artist 00", "Album 02", 1, "z") };
    // The menu opened before this call is kept and used on the new index. It must find its album
    // by what the album is, because positions from the old index may now stand for something else.
    panel->setLibrary (core::LibraryIndex::build (std::move (tracks), true));
    ASSERT_EQ (panel->library->albums[1].title, "Album 01");
    ASSERT_EQ (panel->library->albums[0].title, "Aardvark");
    ASSERT_TRUE (choose (menus[0], "Remove from the library (the files stay on the disk)"));
    ASSERT_EQ (hidden.size(), 1u);
    EXPECT_EQ (hidden[0].album, "Album 01");

    // and when its item is gone, nothing happens
    hidden.clear();
    // This library has just Album 00, so the menu's Album 01 no longer exists. The action is still
    // called, hence the true below, but must not hide the album that is there instead.
    panel->setLibrary (makeLibrary (1, 1, 1));
    EXPECT_TRUE (choose (menus[0], "Remove from the library (the files stay on the disk)"));
    EXPECT_TRUE (hidden.empty());
}

TEST_F (LibraryPanelTest, AStaleMenuFollowsItsAlbumToANewRow)
{
    panel->setLibrary (makeLibrary (1, 3, 1));
    panel->showSection (1);
    panel->showRowMenu (1); // Album 01
    // In text order "Album 0" comes first, which moves Album 01 from row 1 to row 2 and puts Album
    // 00 in its old place. An action that kept the row number would ask to delete the wrong
    // album's file.
    std::vector<core::LibraryTrack> tracks { makeTrack ("Artist 00", "Album 00", 1, "x"),
                                             makeTrack ("Artist 00", "Album 0", 1, "x"),
                                             makeTrack ("Artist 00", "Album 01", 1, "y") };
    panel->setLibrary (core::LibraryIndex::build (std::move (tracks), true));
    juce::Array<juce::File> deleted;
    panel->onDeleteFiles = [&deleted] (const juce::Array<juce::File>& f) { deleted = f; };
    ASSERT_TRUE (choose (menus[0], "Delete the album's files to the Trash..."));
    ASSERT_EQ (deleted.size(), 1);
    EXPECT_EQ (deleted[0].getFullPathName(), "/m/Music/Artist 00/Album 01/01.flac");
}

//==============================================================================
// views, layout and covers

TEST_F (LibraryPanelTest, SmallToLargeCoversKeepsTheFirstAlbumOfTheTopRow)
{
    panel->setLibrary (makeLibrary (10, 6, 1));
    panel->showSection (1);
    ASSERT_TRUE (panel->grid.isVisible());
    ASSERT_FALSE (panel->list.isVisible());
    auto& grid = panel->grid;
    // Gives the first tile whose bottom edge lies below the top of the visible part, so a row that
    // is partly scrolled out still counts as the top row. -1 means that there is no such tile.
    const auto firstOfTopRow = [&grid] {
        const int y = grid.viewport.getViewPositionY();
        for (int i = 0; i < (int) grid.items.size(); ++i)
            if (grid.cellBounds (i).getBottom() > y)
                return i;
        return -1;
    };
    grid.viewport.setViewPosition (0, grid.cellBounds (21).getY() - 4);
    const int before = firstOfTopRow();
    ASSERT_GT (before, 0);
    int changed = 0;
    panel->onViewChanged = [&changed] { ++changed; };
    panel->viewButton.triggerClick();
    // The click is posted, so the test waits for onViewChanged. The check for exactly one call
    // below also shows that the change is not announced twice.
    test::pumpUntil ([&] { return changed > 0; }, 5000);
    EXPECT_EQ (panel->albumView, 2);
    EXPECT_TRUE (grid.largeTiles);
    EXPECT_EQ (changed, 1);
    const int after = firstOfTopRow();
    // Large tiles come in rows of another length, so the old first album need not begin a row.
    // These two checks say that it lies somewhere in the new top row: from after up to, but not
    // including, after + columns.
    EXPECT_LE (after, before);
    EXPECT_GT (after + grid.columns, before);
    EXPECT_EQ (panel->viewButton.icon, 35);
    panel->cycleView();
    // The views go round: small covers are 1, large ones 2, and then 0, the plain list.
    EXPECT_EQ (panel->albumView, 0);
    EXPECT_TRUE (panel->list.isVisible());
    EXPECT_FALSE (panel->grid.isVisible());
}

TEST_F (LibraryPanelTest, TheViewButtonShowsOnlyOnTheArtistAndAlbumLists)
{
    panel->setRadioAndPodcastsOffered (true);
    panel->setLibrary (makeLibrary (2, 2, 1));
    // Puts the artists in a cover view as well. With the albums already in one, the grid must be
    // visible in just the cases in which the button is, and one flag serves both checks.
    panel->setView (0, 1);
    struct Case
    {
        const char* name;
        // Each case goes to its own section first, because the page left by the previous case is
        // still open. The order of the two calls matters in the cases with an open artist or
        // album: the action works on the rows that showSection has just built.
        std::function<void()> go;
        bool visible;
    };
    const Case cases[] = {
        { "artists", [this] { panel->showSection (0); }, true },
        { "albums", [this] { panel->showSection (1); }, true },
        { "tracks", [this] { panel->showSection (2); }, false },
        { "favourites", [this] { panel->showSection (3); }, false },
        { "open artist", [this] { panel->showSection (0); panel->performAction (0, Action::activate); }, false },
        { "open album", [this] { panel->showSection (1); panel->performAction (0, Action::activate); }, false },
        { "search", [this] { panel->showSection (0); search ("song"); }, false },
        { "folders", [this] { panel->showSection (0); panel->showFolders (true); }, false },
        { "radio", [this] { panel->showSection (0); panel->showRadio (true); }, false },
        { "podcasts", [this] { panel->showSection (0); panel->showPodcasts (true); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.go();
        EXPECT_EQ (panel->viewButton.isVisible(), c.visible);
        EXPECT_EQ (panel->grid.isVisible(), c.visible); // both sections have a cover view now
    }
}

TEST_F (LibraryPanelTest, AnEmptyLibraryWithACoverViewShowsTheListAndItsText)
{
    panel->showSection (1);
    // The chosen view stays the cover view although the list is shown, so nothing has to be
    // switched back once there are albums.
    EXPECT_EQ (panel->effectiveView(), 1);
    EXPECT_FALSE (panel->grid.isVisible());
    EXPECT_TRUE (panel->list.isVisible());
    EXPECT_TRUE (panel->emptyPageText().startsWith ("Add a folder"));
}

TEST_F (LibraryPanelTest, SectionTabsShrinkWithoutGapsInANarrowPanel)
{
    panel->setSize (300, 600);
    ASSERT_TRUE (panel->viewButton.isVisible());
    int wanted = 0, given = 0;
    for (auto& t : panel->sectionTabs)
    {
        // Adds up the widths the tabs would like, their text plus 8 px, to prove that the four of
        // them cannot have it in this panel.
        wanted += t.textWidth() + 8;
        given += t.getWidth();
    }
    // 300 px less 12 and 44 leaves 244 for the tabs. Together they must fill that to within 2 px,
    // which leaves room for rounding each width.
    const int available = 300 - 12 - 44;
    ASSERT_GT (wanted, available);
    EXPECT_NEAR (given, available, 2);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (panel->sectionTabs[k + 1].getX(), panel->sectionTabs[k].getRight());
    // in a wide panel the gaps open up to at most 10 px
    panel->setSize (800, 600);
    EXPECT_EQ (panel->sectionTabs[1].getX() - panel->sectionTabs[0].getRight(), 10);
}

TEST_F (LibraryPanelTest, TheRadioAndPodcastsButtonsStayHiddenUntilOffered)
{
    EXPECT_FALSE (panel->radioButton.isVisible());
    EXPECT_FALSE (panel->podcastsButton.isVisible());
    EXPECT_TRUE (panel->foldersButton.isVisible());
    const int searchRight = panel->searchBox.getRight();
    panel->setRadioAndPodcastsOffered (true);
    EXPECT_TRUE (panel->radioButton.isVisible());
    // The two buttons take 80 px together, and the search box gives them up at its right end while
    // its neighbours close up without a gap.
    EXPECT_EQ (panel->searchBox.getRight(), searchRight - 80);
    EXPECT_EQ (panel->podcastsButton.getRight(), panel->radioButton.getX());
}

TEST_F (LibraryPanelTest, OneCoverJobPerAlbumAndAMissingPictureIsRemembered)
{
    panel->setLibrary (makeLibrary (1, 3, 2));
    panel->showSection (1);
    // Switches the albums to the list, since paintRow draws list rows and it is their drawing that
    // asks for a cover.
    panel->setView (1, 0);
    paintRow (0);
    // The second painting comes before the first job's result has been taken in, so the panel must
    // remember that a job is under way and not just which covers it has.
    paintRow (0);
    EXPECT_EQ (panel->coverJobsStarted, 1);
    paintRow (1);
    EXPECT_EQ (panel->coverJobsStarted, 2);
    test::pumpUntil ([this] { return panel->covers.size() >= 2; }, 10000);
    ASSERT_EQ (panel->covers.size(), 2u);
    for (const auto& [key, image] : panel->covers)
        EXPECT_FALSE (image.isValid()) << key; // the files do not exist
    // The failed reading is kept as an invalid image under the album's key. Without that entry
    // each repaint would start another job for a picture that does not exist.
    paintRow (0);
    EXPECT_EQ (panel->coverJobsStarted, 2);
}

TEST_F (LibraryPanelTest, ListCoversAreReadOnTheNamedPoolAndScaledTo72)
{
    // a real file with a folder picture: sox writes the sound, the framework the picture
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tavelin-libcover");
    // Clears what an earlier run may have left. It matters for the picture too, because a
    // FileOutputStream on an existing file adds to its end.
    dir.deleteRecursively();
    ASSERT_TRUE (dir.getChildFile ("A/B").createDirectory());
    const auto music = dir.getChildFile ("A/B/01.wav");
    // Writes a tenth of a second of silence, 8 kHz mono. The test needs the sox program on the
    // path and stops here without it.
    ASSERT_EQ (std::system (("sox -n -r 8000 -c 1 '" + music.getFullPathName() + "' trim 0 0.1 2>/dev/null").toRawUTF8()),
               0);
    {
        // The picture is twice as wide as it is high, so the square 72 by 72 cover below shows
        // that the size does not simply follow the picture's shape. The block around it closes the
        // stream, so the file is complete before the panel reads it.
        juce::Image picture (juce::Image::RGB, 200, 100, true);
        juce::Graphics (picture).fillAll (juce::Colours::red);
        juce::FileOutputStream out (dir.getChildFile ("A/B/cover.jpg"));
        juce::JPEGImageFormat().writeImageToStream (picture, out);
    }
    auto t = makeTrack ("A", "B", 1, "one");
    t.path = music.getFullPathName();
    panel->setLibrary (core::LibraryIndex::build ({ t }, true));
    panel->showSection (1);
    panel->setView (1, 0);

    paintRow (0);
    test::pumpUntil ([this] { return ! panel->covers.empty(); }, 10000);
    ASSERT_EQ (panel->covers.size(), 1u);
    const auto cover = panel->covers.begin()->second;
    ASSERT_TRUE (cover.isValid());
    EXPECT_EQ (cover.getWidth(), 72);
    EXPECT_EQ (cover.getHeight(), 72);
    bool named = false;
    // Linux lists each thread of the process here, with its name in comm. The system keeps at most
    // 15 characters of a name, and "TAVELIN covers" has 14, so it can be compared whole.
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        named = named || task.getChildFile ("comm").loadFileAsString().trim() == "TAVELIN covers";
    EXPECT_TRUE (named);
    const auto row = paintRow (0);
    EXPECT_GT (row.getPixelAt (34, 24).getRed(), 200); // the cover is drawn in place of the letter
    dir.deleteRecursively();
}

TEST_F (LibraryPanelTest, DestroyingThePanelWhileCoversAreReadDropsTheResults)
{
    panel->setLibrary (makeLibrary (1, 30, 1));
    panel->showSection (1);
    panel->setView (1, 0);
    for (int r = 0; r < 30; ++r)
        paintRow (r);
    EXPECT_EQ (panel->coverJobsStarted, 30);
    // Destroys the panel soon after 30 jobs were started, with no wait for their results. There is
    // no value to check afterwards: the test passes if neither the destructor nor a late result
    // breaks the run.
    panel.reset();
    pump (50); // results posted before the end find the panel gone
}

TEST_F (LibraryPanelTest, ScreenshotsOfTheArtistsListAndTheAlbumsGrid)
{
    panel->setSize (480, 600);
    panel->setLibrary (makeLibrary (8, 2, 3));
    panel->setHiddenCount (2);
    // The panel is wider here than in SetUp so that the strip has room for both counts; the check
    // below makes sure of it before the pixels are looked at.
    const auto strip = panel->statusStripBounds();
    ASSERT_EQ (panel->statusText (strip.getWidth()), "48 tracks" + dot + "2 hidden");
    // At scale 1.0 a pixel of the snapshot has the same coordinates as in the panel, so the
    // strip's bounds can be used directly to look into the image.
    auto shot = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    test::keepScreenshot (shot, TAVELIN_PANEL_SHOTS, "library_artists.png");
    // the status strip's text shows in the dim colour at the strip's right end
    int dimPixels = 0;
    // Looks at the last 40 px of the strip, where text set to the right ends. The limit of 0.45 is
    // meant to let the dim text through but not the background.
    for (int y = strip.getY(); y < strip.getBottom(); ++y)
        for (int x = strip.getRight() - 40; x < strip.getRight(); ++x)
            dimPixels += shot.getPixelAt (x, y).getBrightness() > 0.45f ? 1 : 0;
    EXPECT_GT (dimPixels, 10);

    panel->showSection (1);
    ASSERT_TRUE (panel->grid.isVisible());
    shot = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    test::keepScreenshot (shot, TAVELIN_PANEL_SHOTS, "library_albums_grid.png");
    EXPECT_EQ (panel->grid.items[0].title, "Album 00");
}

} // namespace

