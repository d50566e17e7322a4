/*
 * Exercises the queue panel without opening a window: a fixture holds a playlist and a panel built
 * on it, fills the playlist with numbered tracks and then calls the panel's click, key, menu and
 * paint functions directly. Results are read back from the playlist, the list's selection, the
 * recorded callbacks or painted pixels. Code that edits the entries directly must call refresh()
 * before it relies on the panel, which fill() does itself. Skin and language are state outside the
 * fixture, so SetUp sets both, and a test that changes one has to leave it as other tests expect
 * it.
 */
#include "PanelTestEvents.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Panels/PlaylistPanel.h"
#include "Source/UI/Theme/Theme.h"
#include "Tests/Support/BuildPaths.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;
using test::leftButton;
using test::mouseAt;
using test::rightButton;

/** The texts of a menu's items in order, a separator as "-". */
std::vector<juce::String> menuTexts (const juce::PopupMenu& menu)
{
    std::vector<juce::String> texts;
    // The iterator stands before the first item until next() is called. It does not enter
    // submenus, so just the top level is listed.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.push_back (it.getItem().isSeparator ? juce::String ("-") : it.getItem().text);
    return texts;
}

/** Runs the action of the menu item with that text. */
bool choose (const juce::PopupMenu& menu, const juce::String& text)
{
    // An item that has the text but no action is passed over, so a dead menu item makes this
    // return false and the caller's EXPECT_TRUE fail, rather than an empty function being called.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text && it.getItem().action)
        {
            it.getItem().action();
            return true;
        }
    return false;
}

// Shared set-up for the queue panel's tests. The helpers that read results look at different
// places: titles() reads the playlist, selection() the list component, and played and shownMenus
// what the panel reported through its callbacks. Comparing them shows whether a change to the
// playlist and the selection stayed in step.
class PlaylistPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The expected menu texts, tooltips and summaries are in English, so the language is fixed
        // here. The panel is a member and therefore already exists at this point.
        setLanguage ("en");
        setSkin (Skin::classic);
        applySkinNow();
        panel.setSize (360, 600);
        // Recording the menu in place of showing it keeps the tests from waiting for a user. The
        // copy is kept so that a test can compare its items and run their actions later, after the
        // playlist has changed.
        panel.showMenu = [this] (const juce::PopupMenu& m) {
            shownMenus.push_back (m);
        };
        panel.onPlay = [this] (int row) { played.push_back (row); };
    }

    void TearDown() override
    {
        // RowPainting and Screenshots end with the glass skin set. Putting classic back here also
        // works when an ASSERT leaves a test early.
        setSkin (Skin::classic);
        applySkinNow();
    }

    /** n entries "Track 1" .. "Track n", each 61 s long, in /music/a.flac, b.flac ... */
    void fill (int n)
    {
        // Entries are appended to what is already there, and the titles start at "Track 1" again
        // on each call, so a test that wants a fresh list clears the queue first. The file letter
        // is 'a' + i, which reaches 'z' at n = 26, the largest count used here.
        for (int i = 0; i < n; ++i)
        {
            core::QueueEntry e;
            e.path = juce::File ("/music/" + juce::String::charToString ((juce::juce_wchar) ('a' + i)) + ".flac");
            e.title = "Track " + juce::String (i + 1);
            e.artist = "Artist";
            e.seconds = 61.0;
            // The entry goes into the array directly, so its id has to be drawn from the queue's
            // own counter. Titles may repeat between calls, but menu actions and the playing mark
            // find an entry by its id.
            e.id = queue.nextId++;
            queue.entries.add (e);
        }
        // Adding to the array directly leaves the play order and the list behind. The order is
        // rebuilt first, then the panel is told that the rows have changed.
        queue.rebuildOrder();
        panel.refresh();
    }

    std::vector<int> selection() const
    {
        std::vector<int> rows;
        // The set holds row numbers in ascending order, whatever order they were selected in, so
        // expected values are written in ascending order too.
        const auto s = panel.list.getSelectedRows();
        for (int i = 0; i < s.size(); ++i)
            rows.push_back (s[i]);
        return rows;
    }

    void selectRows (std::initializer_list<int> rows)
    {
        panel.list.deselectAllRows();
        // The last argument keeps the rows selected so far, so the rows add up to a multiple
        // selection. That is why the old selection has to be dropped first; an empty list just
        // clears it.
        for (const int r : rows)
            panel.list.selectRow (r, false, false);
    }

    std::vector<juce::String> titles() const
    {
        std::vector<juce::String> t;
        for (const auto& e : queue.entries)
            t.push_back (e.title);
        return t;
    }

    /** A click on a row at x (in the list's coordinates) as the list reports it. */
    void clickRow (int row, int x, juce::ModifierKeys mods, int clicks = 1)
    {
        // Rows are 48 px high, so y falls 20 px into the row of an unscrolled list: row 1 gives
        // 68.
        const auto e = mouseAt (panel.list, x, row * 48 + 20, mods, clicks);
        // A double click is sent on its own, without the single click that comes before it with a
        // real mouse, so each handler's effect can be checked separately.
        if (clicks == 2)
            panel.listBoxItemDoubleClicked (row, e);
        else
            panel.listBoxItemClicked (row, e);
    }

    core::Playlist queue;
    // The panel is given the queue above, so the queue must stay declared before it: members are
    // built in this order and destroyed in reverse, which keeps the queue alive for as long as the
    // panel.
    PlaylistPanel panel { queue };
    std::vector<juce::PopupMenu> shownMenus;
    std::vector<int> played;
};

TEST_F (PlaylistPanelTest, ListSetUp)
{
    EXPECT_EQ (panel.list.getRowHeight(), 48);
    EXPECT_TRUE (panel.list.getTitle() == "Queue");
    EXPECT_EQ (panel.addFilesButton.icon, 11);
    EXPECT_EQ (panel.addFolderButton.icon, 12);
    EXPECT_EQ (panel.clearButton.icon, 19);
    EXPECT_EQ (panel.clearButton.iconSize, 18.0f);
    EXPECT_EQ (panel.clearButton.getTooltip(), "Clear the queue (the files stay on the disk)");
    EXPECT_TRUE (panel.tabs.queueTab.selected);

    int calls = 0;
    panel.onAddFolder = [&] { ++calls; };
    panel.addFolderButton.triggerClick();
    panel.addFilesButton.triggerClick(); // not set: nothing
    // triggerClick() posts the click as a message, so the callbacks run only once the message loop
    // has turned. Without this wait the count would still be 0.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (calls, 1);
}

TEST_F (PlaylistPanelTest, RemovingTheSelection)
{
    struct Case
    {
        std::initializer_list<int> selected;
        std::vector<juce::String> left;
        // After a removal the selection lands on the index of the first removed row, or on the
        // last row if that index no longer exists. Removing 1 and 3 of five selects row 1, now
        // "Track 3"; removing 3 and 4 leaves three rows, so row 2 is selected. An empty queue or
        // an empty selection leaves nothing selected.
        std::vector<int> selectedAfter;
    } cases[] = {
        { { 3, 4 }, { "Track 1", "Track 2", "Track 3" }, { 2 } },
        { { 0, 1, 2, 3, 4 }, {}, {} },
        { { 1, 3 }, { "Track 1", "Track 3", "Track 5" }, { 1 } },
        { {}, { "Track 1", "Track 2", "Track 3", "Track 4", "Track 5" }, {} },
    };
    for (const auto& c : cases)
    {
        queue.clear();
        fill (5);
        selectRows (c.selected);
        panel.removeSelected();
        EXPECT_EQ (titles(), c.left);
        EXPECT_EQ (selection(), c.selectedAfter);
    }

    // the Delete key goes the same way
    queue.clear();
    fill (3);
    selectRows ({ 0 });
    EXPECT_TRUE (panel.list.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (titles(), (std::vector<juce::String> { "Track 2", "Track 3" }));
    EXPECT_EQ (selection(), std::vector<int> { 0 });
}

TEST_F (PlaylistPanelTest, AltArrowsMoveTheEntry)
{
    fill (4);
    // "Track 2" becomes the current entry, so that the last part of this test can watch the
    // current index follow a moved entry.
    queue.setCurrent (1);
    const auto alt = juce::ModifierKeys::altModifier;
    struct Case
    {
        const char* what;
        std::initializer_list<int> selected;
        juce::KeyPress key;
        // Alt+arrow at either end of the list changes nothing but still counts as handled. Without
        // Alt, or with no row selected, the key is left for others.
        bool consumed;
        std::vector<juce::String> order;
        std::vector<int> selectedAfter;
    } cases[] = {
        { "Alt+Up on the first row", { 0 }, juce::KeyPress (juce::KeyPress::upKey, alt, 0), true,
          { "Track 1", "Track 2", "Track 3", "Track 4" }, { 0 } },
        { "Alt+Down on the last row", { 3 }, juce::KeyPress (juce::KeyPress::downKey, alt, 0), true,
          { "Track 1", "Track 2", "Track 3", "Track 4" }, { 3 } },
        { "Alt+Down", { 1 }, juce::KeyPress (juce::KeyPress::downKey, alt, 0), true,
          { "Track 1", "Track 3", "Track 2", "Track 4" }, { 2 } },
        { "Alt+Up with two selected moves the first", { 2, 3 }, juce::KeyPress (juce::KeyPress::upKey, alt, 0), true,
          { "Track 1", "Track 3", "Track 2", "Track 4" }, { 1 } },
        { "Up without Alt", { 2 }, juce::KeyPress (juce::KeyPress::upKey), false,
          { "Track 1", "Track 2", "Track 3", "Track 4" }, { 2 } },
        { "Alt+Up without a selection", {}, juce::KeyPress (juce::KeyPress::upKey, alt, 0), false,
          { "Track 1", "Track 2", "Track 3", "Track 4" }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = titles();
        selectRows (c.selected);
        EXPECT_EQ (panel.keyPressed (c.key), c.consumed);
        EXPECT_EQ (titles(), c.order);
        EXPECT_EQ (selection(), c.selectedAfter);
        // The move is undone by swapping its ends: Alt+Down took row 1 to 2, so 2 goes back to 1.
        // The condition also guards front(), because the case without a selection has an empty
        // selectedAfter and never changes the order.
        if (titles() != before) // put it back for the next case
            queue.move (c.selectedAfter.front(), *c.selected.begin());
    }

    // the list hands Alt+Down to the panel instead of moving its own selection; the current entry follows
    selectRows ({ 1 });
    // The id is noted before the key press because queue.current is an index. When "Track 2" moves
    // from row 1 to row 2, the index has to become 2 to mean the same entry.
    const auto currentId = queue.entries[queue.current].id;
    EXPECT_TRUE (panel.list.keyPressed (juce::KeyPress (juce::KeyPress::downKey, alt, 0)));
    EXPECT_EQ (selection(), std::vector<int> { 2 });
    EXPECT_EQ (queue.entries[queue.current].id, currentId);
    EXPECT_EQ (queue.current, 2);
}

TEST_F (PlaylistPanelTest, RowMenus)
{
    fill (6);
    panel.isFavourite = [] (const core::QueueEntry& e) { return e.title == "Track 2"; };
    std::vector<juce::String> toggled;
    panel.onToggleFavourite = [&] (const core::QueueEntry& e) { toggled.push_back (e.title); };
    // An empty callback is enough here: the menu offers the export item when a callback is set,
    // and this test never runs it.
    panel.onExportVideo = [] (int64_t) {};
    juce::Array<juce::File> deleted;
    panel.onDeleteFiles = [&] (const juce::Array<juce::File>& f) { deleted = f; };

    // an unselected row while three others are selected: it alone, and the one-row menu
    selectRows ({ 0, 2, 3 });
    clickRow (5, 10, rightButton);
    EXPECT_EQ (selection(), std::vector<int> { 5 });
    ASSERT_EQ (shownMenus.size(), 1u);
    EXPECT_EQ (menuTexts (shownMenus[0]),
               (std::vector<juce::String> { "Play", "Remove from the queue", "Add to the favourites", "Export video...",
                                            "-", "Delete the file to the Trash..." }));

    // one of three selected rows: the selection stays and the menu speaks of all three
    selectRows ({ 0, 2, 3 });
    clickRow (2, 10, rightButton);
    EXPECT_EQ (selection(), (std::vector<int> { 0, 2, 3 }));
    ASSERT_EQ (shownMenus.size(), 2u);
    EXPECT_EQ (menuTexts (shownMenus[1]),
               (std::vector<juce::String> { "Remove 3 tracks from the queue", "-", "Delete the files to the Trash..." }));
    // This action hands over the files of rows 0, 2 and 3 in list order and leaves the entries in
    // the queue. The removal that follows depends on that, since it still finds the same three
    // tracks.
    EXPECT_TRUE (choose (shownMenus[1], "Delete the files to the Trash..."));
    EXPECT_EQ (deleted, (juce::Array<juce::File> { juce::File ("/music/a.flac"), juce::File ("/music/c.flac"),
                                                   juce::File ("/music/d.flac") }));
    EXPECT_TRUE (choose (shownMenus[1], "Remove 3 tracks from the queue"));
    EXPECT_EQ (titles(), (std::vector<juce::String> { "Track 2", "Track 5", "Track 6" }));

    // a favourite's row; without the optional callbacks their items and the separator go
    selectRows ({});
    // "Track 2" is now at row 0, because "Track 1" was removed above. It is the one title that
    // isFavourite accepts, hence the item that removes it from the favourites.
    EXPECT_EQ (menuTexts (panel.buildRowMenu (0)),
               (std::vector<juce::String> { "Play", "Remove from the queue", "Remove from the favourites",
                                            "Export video...", "-", "Delete the file to the Trash..." }));
    panel.onDeleteFiles = nullptr;
    panel.onExportVideo = nullptr;
    panel.onToggleFavourite = nullptr;
    EXPECT_EQ (menuTexts (panel.buildRowMenu (0)), (std::vector<juce::String> { "Play", "Remove from the queue" }));

    // rows past the end give nothing
    clickRow (1, 10, leftButton);
    // Three entries remain, so the valid rows are 0 to 2. Row 7 is far outside, and row 3 below is
    // the first one past the end. The left click on a valid row must not open a menu either, so
    // the count stays at 2.
    panel.listBoxItemClicked (7, mouseAt (panel.list, 10, 10, rightButton));
    EXPECT_EQ (shownMenus.size(), 2u);
    EXPECT_TRUE (panel.buildRowMenu (3).getNumItems() == 0);
}

TEST_F (PlaylistPanelTest, MenuActionsFollowTheEntryById)
{
    fill (4);
    std::vector<juce::String> toggled;
    panel.onToggleFavourite = [&] (const core::QueueEntry& e) { toggled.push_back (e.title); };
    std::vector<int64_t> exported;
    panel.onExportVideo = [&] (int64_t id) { exported.push_back (id); };
    const auto id = queue.entries[2].id;
    selectRows ({ 2 });
    // This one menu is used for the rest of the checks, so its actions have to look the entry up
    // when they run and cannot rely on row 2.
    const auto menu = panel.buildRowMenu (2);

    queue.move (2, 0); // the entry moved after the menu opened
    EXPECT_TRUE (choose (menu, "Play"));
    EXPECT_TRUE (choose (menu, "Add to the favourites"));
    EXPECT_TRUE (choose (menu, "Export video..."));
    queue.remove ({ 0 }); // and now it is gone
    EXPECT_TRUE (choose (menu, "Play"));
    EXPECT_TRUE (choose (menu, "Add to the favourites"));
    // The first "Play" finds the entry at its new row 0. The second comes after the removal and
    // reports -1, meaning no row. The favourite callback needs an entry to pass on, so it is not
    // called a second time.
    EXPECT_EQ (played, (std::vector<int> { 0, -1 }));
    EXPECT_EQ (toggled, std::vector<juce::String> { "Track 3" });
    EXPECT_EQ (exported, (std::vector<int64_t> { id }));

    // an action of a menu whose panel is gone does nothing
    juce::PopupMenu orphan;
    {
        core::Playlist other;
        PlaylistPanel gone (other);
        core::QueueEntry e;
        e.title = "x";
        e.id = 1;
        other.entries.add (e);
        gone.refresh();
        orphan = gone.buildRowMenu (0);
    }
    EXPECT_TRUE (choose (orphan, "Play"));
    EXPECT_TRUE (choose (orphan, "Remove from the queue"));
}

TEST_F (PlaylistPanelTest, ClicksStarColumnAndKeys)
{
    fill (3);
    int toggles = 0;
    panel.onToggleFavourite = [&] (const core::QueueEntry&) { ++toggles; };
    // The visible row width is used because the star column is measured from the right edge of the
    // row, which a vertical scroll bar would move to the left.
    const int width = panel.list.getVisibleRowWidth();
    const int star = width - 10, body = 60;

    clickRow (1, star, leftButton, 2); // a double click in the star column does not play
    EXPECT_TRUE (played.empty());
    clickRow (1, star, leftButton); // a single click there toggles
    EXPECT_EQ (toggles, 1);
    EXPECT_TRUE (played.empty());
    clickRow (1, width - PlaylistPanel::starColumnWidth - 1, leftButton); // just left of it: only selects
    clickRow (1, body, leftButton);
    EXPECT_EQ (toggles, 1);
    clickRow (1, body, leftButton, 2);
    EXPECT_EQ (played, std::vector<int> { 1 });

    selectRows ({ 0, 2 });
    EXPECT_TRUE (panel.list.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (played, (std::vector<int> { 1, 2 })); // the last selected row
}

TEST_F (PlaylistPanelTest, TooltipsSummaryAndFiles)
{
    EXPECT_EQ (panel.summaryText(), "");
    core::QueueEntry unknown;
    unknown.path = juce::File ("/music/x.mp3");
    unknown.title = "X";
    unknown.id = queue.nextId++;
    queue.entries.add (unknown);
    panel.refresh();
    EXPECT_EQ (panel.summaryText(), "1 track"); // no total while no length is known
    // The entry has no artist, and its line is left out of the tooltip instead of staying empty.
    EXPECT_EQ (panel.getTooltipForRow (0), "X\n/music/x.mp3\nDel or a right click: remove from the queue");

    // The two tracks are added behind "X", so "Track 1" is at row 1 and row 3 is past the end. The
    // total is 2 x 61 s = 122 s, shown as 2:02; the entry of unknown length counts as a track but
    // adds no time.
    fill (2);
    EXPECT_EQ (panel.summaryText(), juce::String::fromUTF8 ("3 tracks \xc2\xb7 2:02"));
    EXPECT_EQ (panel.getTooltipForRow (1),
               "Track 1\nArtist\n/music/a.flac\nDel or a right click: remove from the queue");
    EXPECT_EQ (panel.getTooltipForRow (3), "");

    queue.entries.getReference (2).path = juce::File ("/music/x.mp3"); // the same file twice
    selectRows ({ 2, 1, 0 });
    // The files come in row order, not in the order of selection, and a repeated path is kept once
    // at its first place: rows 0, 1, 2 hold x, a, x and give x, a.
    EXPECT_EQ (panel.selectedFiles(), (juce::Array<juce::File> { juce::File ("/music/x.mp3"),
                                                                  juce::File ("/music/a.flac") }));
}

TEST_F (PlaylistPanelTest, SummaryCountsOneTrackInTheSingularInEveryLanguage)
{
    // Russian has three forms for counts; its tables word every count but one so that one form fits them all
    const struct
    {
        const char* language;
        // 21 is included because Russian grammar uses the singular form for it, while English does
        // not. The summary keeps the singular wording for exactly 1.
        int count;
        const char* text;
    } cases[] = {
        { "en", 1, "1 track" },      { "en", 2, "2 tracks" },      { "en", 21, "21 tracks" },
        { "ru", 1, "1 трек" },       { "ru", 2, "Треков: 2" },     { "ru", 21, "Треков: 21" },
        { "es", 1, "1 pista" },      { "es", 5, "5 pistas" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.language) + " " + juce::String (c.count));
        setLanguage (c.language);
        queue.entries.clear();
        for (int i = 0; i < c.count; ++i)
        {
            core::QueueEntry entry;
            entry.path = juce::File ("/music/" + juce::String (i) + ".mp3");
            entry.id = queue.nextId++;
            queue.entries.add (entry);
        }
        panel.refresh();
        EXPECT_EQ (panel.summaryText(), juce::String::fromUTF8 (c.text));
    }
    // TearDown restores the skin but not the language, so it is put back here for tests outside
    // this fixture.
    setLanguage ("en");
}

TEST_F (PlaylistPanelTest, PlayingEntryIsScrolledIntoView)
{
    // 26 rows of 48 px need 1248 px while the list is 560 px high, so row 24 starts out of view
    // and has to be scrolled to.
    fill (26);
    const auto id = queue.entries[24].id;
    panel.setPlayingId (id);
    EXPECT_EQ (panel.playingId, id);
    // Together the checks say that row 24 lies between the rows at the top and bottom edges. The
    // exact scroll position is left open.
    const int top = panel.list.getRowContainingPosition (0, 1);
    EXPECT_GT (top, 0);
    EXPECT_LE (top, 24);
    EXPECT_GE (panel.list.getRowContainingPosition (0, panel.list.getHeight() - 1), 24);

    panel.list.scrollToEnsureRowIsOnscreen (0);
    panel.setPlayingId (id); // the same id again does nothing, not even scrolling
    EXPECT_EQ (panel.list.getRowContainingPosition (0, 1), 0);
}

TEST_F (PlaylistPanelTest, Layout)
{
    panel.setSize (360, 600);
    // The buttons are placed from the right, 8 px in from the edge: 360 - 8 - 40 = 312, then 272
    // and 232. The tabs begin at 12, which leaves them at most 232 - 12 = 220 px.
    EXPECT_EQ (panel.clearButton.getBounds(), juce::Rectangle<int> (312, 0, 40, 40));
    EXPECT_EQ (panel.addFolderButton.getBounds(), juce::Rectangle<int> (272, 0, 40, 40));
    EXPECT_EQ (panel.addFilesButton.getBounds(), juce::Rectangle<int> (232, 0, 40, 40));
    EXPECT_EQ (panel.tabs.getBounds(), juce::Rectangle<int> (12, 0, std::min (220, panel.tabs.preferredWidth()), 40));
    EXPECT_EQ (panel.list.getBounds(), juce::Rectangle<int> (0, 40, 360, 560));

    panel.setSize (70, 30);
    // In a narrow panel the space runs out from right to left. The clear button takes 22 to 62 in
    // full, the folder button gets the 14 px down to the 8 px margin, and the files button and
    // tabs get nothing. The header wants 40 px but has 30, so the list's height is 0, not
    // negative.
    EXPECT_EQ (panel.clearButton.getBounds(), juce::Rectangle<int> (22, 0, 40, 30));
    EXPECT_EQ (panel.addFolderButton.getBounds(), juce::Rectangle<int> (8, 0, 14, 30));
    EXPECT_EQ (panel.addFilesButton.getWidth(), 0);
    EXPECT_EQ (panel.tabs.getWidth(), 0);
    EXPECT_EQ (panel.list.getHeight(), 0);
}

/** How many pixels of the area are within a few steps of the colour. */
int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour c, int tolerance = 40)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // The distance is the sum of the three channel differences and alpha is ignored. With
            // the default of 40, a pixel 13 off in each channel counts (39) and one 14 off does
            // not (42).
            if (std::abs (p.getRed() - c.getRed()) + std::abs (p.getGreen() - c.getGreen())
                    + std::abs (p.getBlue() - c.getBlue())
                < tolerance)
                ++count;
        }
    return count;
}

/** The brightest pixel of the area: the full colour of text drawn there. */
juce::Colour brightest (const juce::Image& image, juce::Rectangle<int> area)
{
    // The edges of drawn letters are blends of text and background, so on a dark background the
    // brightest pixel comes closest to the real text colour. An area that is entirely black gives
    // black.
    juce::Colour best = juce::Colours::black;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getPerceivedBrightness() > best.getPerceivedBrightness())
                best = image.getPixelAt (x, y);
    return best;
}

// Paints a single row through the list's paint callback, without the list around it. The
// background is plain black, so a pixel the row leaves alone stays exactly black, which the checks
// for the glass skin depend on.
juce::Image paintRow (PlaylistPanel& panel, int row, bool selected, int w = 360, int h = 48)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    panel.paintListBoxItem (row, g, w, h, selected);
    return image;
}

TEST_F (PlaylistPanelTest, RowPainting)
{
    fill (2);
    // Both rows get the same detail and have the same length, so the colour in the length column
    // can differ only through the favourite state.
    queue.entries.getReference (0).detail = "LIVE";
    queue.entries.getReference (1).detail = "LIVE";
    panel.isFavourite = [] (const core::QueueEntry& e) { return e.title == "Track 1"; };
    const auto accent = shownAccent();
    // the length column: 84 px left of the 30 px star column, inside the 16 px margins
    const juce::Rectangle<int> lengthColumn (360 - 16 - 30 - 84, 6, 84, 36);

    const auto favourite = paintRow (panel, 0, false);
    const auto plain = paintRow (panel, 1, false);
    EXPECT_GT (pixelsNear (favourite, lengthColumn, accent), 20);
    EXPECT_EQ (pixelsNear (plain, lengthColumn, accent), 0);
    EXPECT_LT (std::abs (brightest (plain, lengthColumn).getBlue() - colourDim.getBlue()), 12);
    EXPECT_LT (std::abs (brightest (plain, lengthColumn).getRed() - colourDim.getRed()), 12);

    // playing marks: classic fills the row and puts a bar at the left edge; glass rounds both and moves the bar in
    panel.setPlayingId (queue.entries[1].id);
    const auto classic = paintRow (panel, 1, false);
    EXPECT_EQ (classic.getPixelAt (1, 24), accent);
    EXPECT_EQ (classic.getPixelAt (200, 1), colourPressed);
    setSkin (Skin::glass);
    applySkinNow();
    // The accent is read again because the value above was taken under the classic skin.
    const auto glassAccent = shownAccent();
    const auto glass = paintRow (panel, 1, false);
    EXPECT_EQ (glass.getPixelAt (200, 1), juce::Colours::black); // above the rounded background
    EXPECT_NE (glass.getPixelAt (200, 24), juce::Colours::black);
    EXPECT_EQ (glass.getPixelAt (1, 24), juce::Colours::black);
    EXPECT_EQ (glass.getPixelAt (13, 24), glassAccent);

    // a long title ends before the length column
    queue.entries.getReference (0).title = juce::String::repeatedString ("Long title ", 20);
    const auto longTitle = paintRow (panel, 0, false);
    // The title area runs from x = 44 to 230, exactly where the length column begins. The title
    // must be visible there and leave no ink in the column itself.
    EXPECT_GT (pixelsNear (longTitle, { 44, 6, 186, 18 }, colourInk), 50);
    EXPECT_EQ (pixelsNear (longTitle, lengthColumn, colourInk), 0);
}

TEST_F (PlaylistPanelTest, Screenshots)
{
    const juce::String folder (TAVELIN_PANEL_SHOTS);
    // The list is 420 - 40 = 380 px high and six rows need 288, so nothing scrolls and a row's
    // position can be computed from its index below.
    panel.setSize (380, 420);
    const auto empty = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    test::keepScreenshot (empty, folder, "queue_empty.png");
    // the hint is drawn in the dim colour in the middle, the summary is absent
    EXPECT_GT (pixelsNear (empty, { 24, 52 + 150, 380 - 48, 80 }, colourInkMuted, 60), 30);

    fill (6);
    queue.entries.getReference (1).title = "A title long enough to be cut off before the length column";
    queue.entries.getReference (2).detail = "FLAC";
    panel.isFavourite = [] (const core::QueueEntry& e) { return e.title == "Track 4"; };
    panel.setPlayingId (queue.entries[2].id);
    // The selected row differs from the playing row 2, so the pictures show both states side by
    // side.
    selectRows ({ 4 });
    for (const auto skin : { Skin::classic, Skin::glass })
    {
        setSkin (skin);
        applySkinNow();
        const auto shot = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        test::keepScreenshot (shot, folder, skin == Skin::classic ? "queue_classic.png" : "queue_glass.png");
        // The playing row starts below the 40 px header and two rows of 48 px, at y = 136.
        EXPECT_GT (pixelsNear (shot, { 0, 40 + 2 * 48, 380, 48 }, shownAccent(), 30), 30); // the playing row
    }
}

} // namespace
