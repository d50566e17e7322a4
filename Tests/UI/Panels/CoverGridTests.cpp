/*
 * Drives the grid of cover tiles without a window: the tests set its size, call its mouse and key
 * handlers directly and paint it into images. Width and tile kind decide the columns and the tile
 * size, and hits, key steps, scrolling and painting all build on these. What the user asks for
 * leaves through onAction as an item index and an action, which the fixture collects. Painting
 * asks the cache for tiles, so its `pending` map shows which sizes were wanted.
 */
#include "PanelTestEvents.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Panels/CoverGrid.h"
#include "Source/UI/Theme/Theme.h"
#include "Tests/Support/BuildPaths.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;
using Action = CoverGrid::Action;
using test::leftButton;
using test::mouseAt;
using test::rightButton;

// Names, keys and files carry the index, so a test can tell which item it got, as with "key0" in
// the cache.
std::vector<CoverGrid::Item> makeItems (int n)
{
    std::vector<CoverGrid::Item> items;
    for (int i = 0; i < n; ++i)
        items.push_back ({ "Album " + juce::String (i), "Artist " + juce::String (i), {}, "key" + juce::String (i),
                           "/music/" + juce::String (i) + ".flac" });
    return items;
}

// Starts each test with twelve items at 600 x 400, which gives five columns and three rows, the
// last with two items. Most numbers below rest on this layout.
class CoverGridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setLanguage ("en");
        grid.onAction = [this] (int index, Action a) { actions.emplace_back (index, a); };
        grid.setSize (600, 400);
        grid.setItems (makeItems (12));
    }

    // no picture ever arrives: every tile is a placeholder, and the requests can be seen in `pending`
    CoverCache cache { [] (const juce::File&) { return juce::Image(); } };
    // Declared after the cache it is given, and so destroyed before it.
    CoverGrid grid { cache };
    std::vector<std::pair<int, Action>> actions;
};

TEST_F (CoverGridTest, Geometry)
{
    struct Case
    {
        int width;
        bool large;
        int columns, tile;
    } cases[] = { { 600, false, 5, 105 }, { 600, true, 3, 182 }, { 100, false, 2, 29 }, { 10, false, 2, 25 } };
    // The tile size is what is left after the 8 px scroll bar, 12 px at either side and 10 px
    // between columns: (600 - 8 - 24 - 4 * 10) / 5 = 105.6, cut to 105. For large tiles it is (568
    // - 2 * 10) / 3 = 182. The narrowest row shows the limits: two columns and 25 px, although
    // nothing would be left.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        grid.setLargeTiles (c.large);
        grid.setSize (c.width, 400);
        EXPECT_EQ (grid.viewport.getScrollBarThickness(), 8);
        EXPECT_EQ (grid.columns, c.columns);
        EXPECT_EQ (grid.tileSize, c.tile);
        // Rounds up: twelve items in five columns need 16 / 5 = 3 rows. A row takes the tile plus
        // 50 px, and 4 px lie above the first.
        const int rows = (12 + c.columns - 1) / c.columns;
        EXPECT_EQ (grid.content.getHeight(), rows * (c.tile + 50) + 4);
    }
    grid.setLargeTiles (false);
    grid.setSize (600, 400);
    // Item 6 is the second in the second row. Columns are 105 + 10 = 115 apart and rows 155; a
    // cell is 145 tall, the tile and 40 px of text.
    EXPECT_EQ (grid.cellBounds (6), juce::Rectangle<int> (12 + 115, 4 + 155, 105, 145));
    // The disc is 28 px wide and sits 8 px in from the tile's right and lower edges. The add disc
    // lies 34 px further left, leaving 6 px between them.
    EXPECT_EQ (grid.playButtonBounds (0), juce::Rectangle<int> (12 + 105 - 8 - 28, 4 + 105 - 8 - 28, 28, 28));
    EXPECT_EQ (grid.addButtonBounds (0), grid.playButtonBounds (0).translated (-34, 0));
}

TEST_F (CoverGridTest, HitTest)
{
    const auto play = grid.playButtonBounds (1).getCentre(), add = grid.addButtonBounds (1).getCentre();
    struct Case
    {
        juce::Point<int> p;
        // The part is 0 for none, 1 for the tile or its text, 2 for the play disc and 3 for the
        // add disc.
        int item, part;
    } cases[] = {
        { { 11, 50 }, -1, 0 },      // left of the first column
        { { 50, 3 }, -1, 0 },       // above the first row
        { { 50, 50 }, 0, 1 },       // the tile
        { { 50, 4 + 130 }, 0, 1 },  // its text
        { { 50, 4 + 147 }, -1, 0 }, // between the rows
        { { 12 + 108, 50 }, -1, 0 }, // between the columns
        { play, 1, 2 },
        { add, 1, 3 },
        { { 12 + 115 + 20, 4 + 2 * 155 + 20 }, 11, 1 },
        { { 12 + 2 * 115 + 20, 4 + 2 * 155 + 20 }, -1, 0 }, // past the last item
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.p.toString());
        const auto hit = grid.hitTest (c.p);
        EXPECT_EQ (hit.item, c.item);
        EXPECT_EQ (hit.part, c.part);
    }
}

TEST_F (CoverGridTest, Keys)
{
    const auto ctrl = juce::ModifierKeys::ctrlModifier, alt = juce::ModifierKeys::altModifier,
               shift = juce::ModifierKeys::shiftModifier;
    using K = juce::KeyPress;
    // Steps follow the five columns and stop at the ends: Down from 9 would be 14 and gives 11, Up
    // from 3 would be -2 and gives 0. A step that can't move still counts as handled. Arrows with
    // Ctrl or Alt are refused, which leaves them to other shortcuts, and Enter and Delete need a
    // selection.
    struct Case
    {
        const char* what;
        int before;
        K key;
        bool handled;
        int after;
        std::vector<std::pair<int, Action>> raised;
    } cases[] = {
        { "Down with no selection", -1, K (K::downKey), true, 0, {} },
        { "Down", 1, K (K::downKey), true, 6, {} },
        { "Down on the last row", 9, K (K::downKey), true, 11, {} },
        { "Up from the first row", 3, K (K::upKey), true, 0, {} },
        { "Right on the last item", 11, K (K::rightKey), true, 11, {} },
        { "Left on the first", 0, K (K::leftKey), true, 0, {} },
        { "Home", 7, K (K::homeKey), true, 0, {} },
        { "End", 2, K (K::endKey), true, 11, {} },
        { "Page Down", 0, K (K::pageDownKey), true, 10, {} }, // 400 / 155 = 2 rows
        { "Ctrl+Down", 1, K (K::downKey, ctrl, 0), false, 1, {} },
        { "Alt+Right", 1, K (K::rightKey, alt, 0), false, 1, {} },
        { "Enter without a selection", -1, K (K::returnKey), false, -1, {} },
        { "Enter", 4, K (K::returnKey), true, 4, { { 4, Action::open } } },
        { "Ctrl+Enter", 4, K (K::returnKey, ctrl, 0), true, 4, { { 4, Action::play } } },
        { "Shift+Enter", 4, K (K::returnKey, shift, 0), true, 4, { { 4, Action::enqueue } } },
        { "Delete", 5, K (K::deleteKey), true, 5, { { 5, Action::remove } } },
        { "Delete without a selection", -1, K (K::deleteKey), false, -1, {} },
        { "another key", 2, K ('a'), false, 2, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Selects without scrolling; `actions` is emptied next, so that what is compared comes
        // from the key alone.
        grid.select (c.before, false);
        actions.clear();
        EXPECT_EQ (grid.keyPressed (c.key), c.handled);
        EXPECT_EQ (grid.selected, c.after);
        EXPECT_EQ (actions, c.raised);
    }
    grid.setItems ({});
    // With no items even the keys that work without a selection are refused.
    EXPECT_FALSE (grid.keyPressed (K (K::downKey)));
    EXPECT_FALSE (grid.keyPressed (K (K::homeKey)));
}

TEST_F (CoverGridTest, Mouse)
{
    // 30 px above the cell's centre is about 42 px down the tile, well above the discs, which
    // begin at 69.
    const auto tile = grid.cellBounds (2).getCentre().translated (0, -30);
    // A right press selects the item first, so the menu belongs to the selected one.
    grid.content.mouseDown (mouseAt (grid.content, tile.x, tile.y, rightButton));
    EXPECT_EQ (grid.selected, 2);
    EXPECT_EQ (actions, (std::vector<std::pair<int, Action>> { { 2, Action::menu } }));

    actions.clear();
    grid.content.mouseDown (mouseAt (grid.content, tile.x, tile.y, leftButton)); // the body only selects
    EXPECT_TRUE (actions.empty());
    const auto play = grid.playButtonBounds (3).getCentre(), add = grid.addButtonBounds (3).getCentre();
    grid.content.mouseDown (mouseAt (grid.content, play.x, play.y, leftButton));
    grid.content.mouseDown (mouseAt (grid.content, add.x, add.y, leftButton));
    // The presses of a double click have raised Play already, so the double click itself adds
    // nothing on a disc.
    grid.content.mouseDoubleClick (mouseAt (grid.content, play.x, play.y, leftButton, 2)); // not on the tile
    grid.content.mouseDoubleClick (mouseAt (grid.content, tile.x, tile.y, leftButton, 2));
    EXPECT_EQ (actions, (std::vector<std::pair<int, Action>> { { 3, Action::play }, { 3, Action::enqueue },
                                                               { 2, Action::open } }));
    // Pressing a disc selects its item too. The double click on item 2 came here without a press
    // and left the selection alone.
    EXPECT_EQ (grid.selected, 3);

    grid.content.mouseDown (mouseAt (grid.content, 5, 5, leftButton)); // empty space clears the selection
    EXPECT_EQ (grid.selected, -1);

    // hover and tooltips, also while no tile has a picture
    EXPECT_EQ (grid.content.getTooltip(), "");
    grid.content.mouseMove (mouseAt (grid.content, play.x, play.y, {}));
    EXPECT_EQ (grid.hovered, 3);
    EXPECT_EQ (grid.content.getTooltip(), "Play");
    grid.content.mouseMove (mouseAt (grid.content, add.x, add.y, {}));
    EXPECT_EQ (grid.content.getTooltip(), "Add to the queue");
    grid.content.mouseMove (mouseAt (grid.content, tile.x, tile.y, {}));
    EXPECT_EQ (grid.content.getTooltip(), "Album 2\nArtist 2");
    // Leaving clears the hover; otherwise the discs would stay on the last tile.
    grid.content.mouseExit (mouseAt (grid.content, 0, 0, {}));
    EXPECT_EQ (grid.hovered, -1);

    // new items clear the hover and keep a selection still in range
    grid.select (4, false);
    grid.content.mouseMove (mouseAt (grid.content, tile.x, tile.y, {}));
    grid.setItems (makeItems (5));
    EXPECT_EQ (grid.hovered, -1);
    // Five items still include index 4; with four, below, the last index is 3 and the selection is
    // dropped.
    EXPECT_EQ (grid.selected, 4);
    grid.setItems (makeItems (4));
    EXPECT_EQ (grid.selected, -1);
}

TEST_F (CoverGridTest, ScrollingAndTileKinds)
{
    grid.setItems (makeItems (60)); // 12 rows of 155 px
    // 12 * 155 + 4 = 1864 px of content less the 400 px view leave 1464 to scroll, so one half is
    // 732.
    const int range = grid.content.getHeight() - grid.viewport.getHeight();
    grid.setScroll (0.5);
    EXPECT_EQ (grid.viewport.getViewPositionY(), juce::roundToInt (range * 0.5));
    EXPECT_NEAR (grid.scrollFraction(), 0.5, 0.01);
    // A fraction above 1 stops at the end.
    grid.setScroll (7.0);
    EXPECT_EQ (grid.scrollFraction(), 1.0);

    // selecting scrolls just enough: down so the cell's bottom and 10 px show, up to the row's top
    grid.setScroll (0.0);
    grid.select (27, true); // row 5
    // The cell ends at 4 + 775 + 145 = 924; with 10 px below it and a view of 400 the position is
    // 534.
    EXPECT_EQ (grid.viewport.getViewPositionY(), 5 * 155 + 105 + 54 - 400);
    grid.select (2, true);
    EXPECT_EQ (grid.viewport.getViewPositionY(), 0);

    // the first visible item stays at the top when the tile kind changes: row 4, item 20, becomes large row 6
    grid.viewport.setViewPosition (0, 4 * 155 + 30);
    grid.setLargeTiles (true);
    EXPECT_EQ (grid.columns, 3);
    // Item 20 in three columns is in row 20 / 3 = 6, so the view goes to 6 * 232 = 1392. The 30 px
    // the old row was scrolled by are dropped.
    EXPECT_EQ (grid.viewport.getViewPositionY(), 6 * (182 + 50));

    grid.setItems (makeItems (2)); // not taller than the view
    // One row is 236 px high and the view 400, so there is nothing to scroll and the fraction
    // stays 0.
    grid.setScroll (0.7);
    EXPECT_EQ (grid.scrollFraction(), 0.0);
}

TEST_F (CoverGridTest, PaintingAsksTheCacheAtThePixelScale)
{
    grid.setSize (552, 400); // five columns of 96 px
    grid.setItems (makeItems (3));
    ASSERT_EQ (grid.tileSize, 96);
    // 96 x 1.5 = 144 asks 160; 96 x 1.3 = 124.8 asks 125, so 128; the scale stops at 3
    for (const auto& [scale, size] : { std::pair { 1.5f, 160 }, std::pair { 1.3f, 128 }, std::pair { 1.0f, 96 },
                                       std::pair { 4.0f, 288 } })
    {
        SCOPED_TRACE (scale);
        // Emptied so that the sizes found afterwards come from this scale and not from the one
        // before.
        cache.pending.clear();
        juce::Image image (juce::Image::ARGB, juce::roundToInt (600 * scale), juce::roundToInt (200 * scale), true);
        juce::Graphics g (image);
        // Scales the drawing as a high-density screen would; the grid reads the factor from the
        // graphics context.
        g.addTransform (juce::AffineTransform::scale (scale));
        grid.content.paintEntireComponent (g, true);
        ASSERT_EQ (cache.pending.size(), 3u);
        // At scale 4 the factor is held at 3, and 96 * 3 = 288 is a full multiple of 32 already.
        EXPECT_EQ (cache.pending["key0"], size);
    }
    grid.setSize (600, 400);
}

TEST_F (CoverGridTest, Placeholders)
{
    // The letter is the first character that is no blank, in upper case, also for letters outside
    // ASCII. A digit stays as it is, and a title of blanks gives no letter.
    const std::pair<const char*, const char*> letters[] = {
        { "  abba", "A" }, { "\t\xc3\xa9lan", "\xc3\x89" }, { "zz", "Z" }, { "   ", "" }, { "", "" }, { "7 Songs", "7" },
    };
    for (const auto& [title, letter] : letters)
        EXPECT_EQ (CoverGrid::placeholderLetter (juce::String::fromUTF8 (title)), juce::String::fromUTF8 (letter));

    // a placeholder tile is a gradient out of one of the five pairs, ending in a dark corner, with the letter drawn
    grid.setItems ({ { "  quiet", "x", {}, "some key", "/a.flac" } });
    juce::Image image (juce::Image::RGB, 600, 200, true);
    {
        juce::Graphics g (image);
        // White, so that a tile left unpainted would fail the test for a dark corner.
        g.fillAll (juce::Colours::white);
        grid.content.paintEntireComponent (g, true);
    }
    test::keepScreenshot (image, TAVELIN_PANEL_SHOTS, "grid_placeholder.png");
    const auto cell = grid.cellBounds (0);
    const auto nearEnd = image.getPixelAt (cell.getRight() - 8, cell.getY() + 96);
    EXPECT_LT (nearEnd.getBrightness(), 0.35f);
    int letterPixels = 0;
    // Counts bright pixels in the middle of the tile. The low bar of 20 shows that a letter is
    // there without tying the test to a font.
    for (int y = cell.getY() + 30; y < cell.getY() + 75; ++y)
        for (int x = cell.getX() + 30; x < cell.getX() + 75; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.75f)
                ++letterPixels;
    EXPECT_GT (letterPixels, 20);
}

} // namespace

namespace
{

TEST_F (CoverGridTest, TilesHoverAndSelectionScreenshot)
{
    // Comes before painting and before shownAccent() is read, so that both use the same colours.
    applySkinNow();
    grid.setItems (makeItems (8));
    // a stored tile for item 1, at the size the grid asks for (105 px asks 128)
    juce::Image tile (juce::Image::ARGB, 128, 128, true);
    tile.clear (tile.getBounds(), juce::Colours::darkorange);
    // The key and the size must be those the grid asks for, or item 1 would not show this tile as
    // a finished one.
    cache.deliver ({ "key1", "/music/1.flac", 128 }, tile);
    grid.select (3, false);
    const auto play = grid.playButtonBounds (2).getCentre();
    // Hover goes to item 2 and the selection to item 3, so the two looks can be checked apart.
    grid.content.mouseMove (mouseAt (grid.content, play.x, play.y, {}));

    // 592 is the grid's width without the scroll bar; 320 px hold both rows, 4 + 2 * 155 = 314.
    juce::Image image (juce::Image::RGB, 592, 320, true);
    {
        juce::Graphics g (image);
        g.fillAll (colourNight);
        grid.content.paintEntireComponent (g, true);
    }
    test::keepScreenshot (image, TAVELIN_PANEL_SHOTS, "grid_tiles.png");

    const auto accent = shownAccent();
    EXPECT_EQ (image.getPixelAt (grid.cellBounds (1).getX() + 50, 50), juce::Colours::darkorange);
    // the hovered play disc is the accent lightened by a fifth; the add disc beside it is dark
    const auto disc = image.getPixelAt (play.x - 9, play.y);
    // An accent value of 100 would give 100 + 155 / 5 = 131. The 3 allows for rounding. The pixel
    // is 9 px left of the centre, inside the disc's radius of 14 but beside the sign on it.
    EXPECT_NEAR (disc.getRed(), accent.getRed() + (255 - accent.getRed()) / 5, 3);
    EXPECT_NEAR (disc.getBlue(), accent.getBlue() + (255 - accent.getBlue()) / 5, 3);
    const auto add = grid.addButtonBounds (2).getCentre();
    EXPECT_LT (image.getPixelAt (add.x - 8, add.y).getBrightness(), 0.5f);
    // the selected tile's outline is the accent, 2 px wide; the others keep the hairline
    const auto selectedCell = grid.cellBounds (3);
    // One pixel in lies within the outline, and 50 px down is clear of the rounded corners.
    EXPECT_EQ (image.getPixelAt (selectedCell.getX() + 1, selectedCell.getY() + 50), accent);
    EXPECT_NE (image.getPixelAt (grid.cellBounds (4).getX() + 1, grid.cellBounds (4).getY() + 50), accent);
    // only the hovered item shows buttons
    const auto otherPlay = grid.playButtonBounds (0).getCentre();
    // The same spot on item 0, which isn't hovered, must not have the disc's colour.
    EXPECT_NE (image.getPixelAt (otherPlay.x - 9, otherPlay.y), disc);
}

} // namespace
