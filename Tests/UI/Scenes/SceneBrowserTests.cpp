/*
 * Builds the scene browser card at a fixed size and checks its tile grid, page filter, favourites
 * and callbacks by reading its members directly. Language, skin and the published pack scenes are
 * shared by the process, so the fixture sets them before it makes a card and clears the packs
 * afterwards. Pack scenes reach a card in two steps, publishing the rows and then rebuildTiles.
 * Calls such as setMood or setFavourites act at once, while button clicks are posted, so the tests
 * pump messages until the recorded callback arrives.
 */
#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Scenes/SceneBrowser.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Source/UI/Theme/TavelinLookAndFeel.h"
#include "Source/UI/Theme/Theme.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/MessagePump.h"
#include "Tests/UI/Cards/CardTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using namespace tavelin;
using core::SceneCatalogue;

/** The program's look and feel as the default while a picture is taken, as in the player. */
struct ProgramLook
{
    // The look is complete before this body runs, and it gets its colours before it becomes the
    // default that painting uses.
    ProgramLook()
    {
        applyThemeColours (look);
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
    }
    // The default must be cleared while the look still exists; members are destroyed after this
    // body, so the order holds.
    ~ProgramLook() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    TavelinLookAndFeel look;
};

/** The card over a 500 x 700 window: a 404 x 676 card at (48, 12). */
class SceneBrowserTest : public ::testing::Test
{
protected:
    // The shared state comes first because the card's constructor already builds the tiles. The
    // bounds come last and lay out the finished card.
    void SetUp() override
    {
        setLanguage ("en");
        applySkinNow();
        SceneCatalogue::publishPackScenes ({});
        browser = std::make_unique<SceneBrowser>();
        browser->onPick = [this] (const juce::String& key) { picks.add (key); };
        browser->onFavouritesChanged = [this] (const juce::StringArray& keys) { reports.push_back (keys); };
        browser->onPageChanged = [this] (int page) { pages.push_back (page); };
        browser->onClose = [this] { ++closes; };
        browser->setBounds (0, 0, 500, 700);
    }
    // The card goes before the catalogue rows are cleared, so no card is alive when they vanish,
    // and the next test starts with the built-in scenes alone.
    void TearDown() override
    {
        browser.reset();
        SceneCatalogue::publishPackScenes ({});
    }

    // Replaces the published pack rows with count new ones, keyed from browser_pack_0 upwards. An
    // existing card does not show them until rebuildTiles is called.
    static void publishPack (int count)
    {
        std::vector<SceneCatalogue::PackSceneRow> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back ({ "browser_pack_" + juce::String (i), "Pack scene " + juce::String (i), "browser_pack", "Test Pack" });
        SceneCatalogue::publishPackScenes (rows);
    }

    // Finds a heading on the page now shown, or gives null if that collection has none. The
    // pointer leads into the grid's own list, so fetch it again after a rebuild or a page change.
    const SceneBrowser::Section* section (const juce::String& name) const
    {
        for (const auto& s : browser->grid.sections)
            if (s.name == name)
                return &s;
        return nullptr;
    }

    std::unique_ptr<SceneBrowser> browser;
    // The callbacks set in SetUp record here in the order they fire. A report holds the full list
    // of favourites, not the one key that changed.
    juce::StringArray picks;
    std::vector<juce::StringArray> reports;
    std::vector<int> pages;
    int closes = 0;
};

TEST_F (SceneBrowserTest, AllPageGroupsEveryTileUnderItsCollectionInCatalogueOrder)
{
    browser->setCurrent ("galaxy", {});
    const auto& builtIn = SceneCatalogue::instance();
    // The extra tile is MilkDrop, which has no row in the catalogue and sits at the index just
    // past the built-in scenes.
    ASSERT_EQ (browser->tiles.size(), builtIn.size() + 1);
    EXPECT_EQ (browser->tiles[builtIn.size()]->key, "milkdrop") << "after the last built-in scene";

    // the headings: the catalogue's collection names in order of first occurrence
    juce::StringArray expected;
    for (const auto& row : builtIn)
        expected.addIfNotAlreadyThere (juce::String::fromUTF8 (row.collectionName));
    juce::StringArray headings;
    for (const auto& s : browser->grid.sections)
        headings.add (s.name);
    EXPECT_EQ (headings, expected);

    int sum = 0;
    for (const auto& s : browser->grid.sections)
        sum += s.tileCount;
    // Unlike sceneCount, tileCount includes the MilkDrop tile, so the sections add up to the full
    // number of tiles.
    EXPECT_EQ (sum, (int) browser->tiles.size()) << "every tile is shown once";
    for (const auto& tile : browser->tiles)
        EXPECT_TRUE (tile->isVisible()) << tile->key;

    const auto* coreSection = section ("Core");
    ASSERT_NE (coreSection, nullptr);
    EXPECT_EQ (coreSection->sceneCount, coreSection->tileCount - 1) << "the MilkDrop tile is not counted";
    auto* milkdrop = browser->findTile ("milkdrop");
    ASSERT_NE (milkdrop, nullptr);
    EXPECT_EQ (milkdrop->collection, "Core");
    for (const auto& tile : browser->tiles)
        if (tile->collection == "Core" && tile.get() != milkdrop)
        {
            // Reading order: a tile comes earlier if its row is higher, or if it stands further
            // left in the same row.
            EXPECT_TRUE (tile->getY() < milkdrop->getY() || (tile->getY() == milkdrop->getY() && tile->getX() < milkdrop->getX()))
                << tile->key << " comes before the MilkDrop tile";
        }

    // tiles of a section sit below its heading and above the next one
    for (size_t i = 0; i + 1 < browser->grid.sections.size(); ++i)
        for (const auto& tile : browser->tiles)
            if (tile->collection == browser->grid.sections[i].name)
            {
                // The first 30 px of a section hold its heading, and 8 px follow the last row
                // before the next section starts.
                EXPECT_GE (tile->getY(), browser->grid.sections[i].top + 30);
                EXPECT_LE (tile->getBottom() + 8, browser->grid.sections[i + 1].top);
            }
}

// The expected numbers depend on the 500 px width set in SetUp. The second tile starts at 2 + 117
// + 8 = 127, and the next row at 30 + 89 + 8 = 127 as well. The tabs step by 82 + 4 = 86 px, so
// the last one starts at 62 + 3 * 86 = 320 and ends at 402, 2 px before the star.
TEST_F (SceneBrowserTest, TileGeometryFollowsTheCardWidth)
{
    browser->setCurrent ("galaxy", {});
    // card 404 wide: viewport 380, grid 368, tiles 117 x 89
    EXPECT_EQ (browser->viewport.getBounds(), juce::Rectangle<int> (60, 90, 380, 586));
    EXPECT_EQ (browser->grid.getWidth(), 368);
    const auto* galaxy = browser->findTile ("galaxy");
    EXPECT_EQ (galaxy->getBounds(), juce::Rectangle<int> (2, 30, 117, 89));
    EXPECT_EQ (browser->findTile ("waves")->getBounds(), juce::Rectangle<int> (127, 30, 117, 89));
    EXPECT_EQ (browser->findTile ("rings")->getBounds(), juce::Rectangle<int> (2, 127, 117, 89));
    // tabs share the tab row less the star's 34 px and a 2 px gap
    EXPECT_EQ (browser->star.getBounds(), juce::Rectangle<int> (404, 56, 34, 26));
    EXPECT_EQ (browser->tabs[0]->getBounds(), juce::Rectangle<int> (62, 56, 82, 26));
    EXPECT_EQ (browser->tabs[3]->getBounds(), juce::Rectangle<int> (320, 56, 82, 26));
}

TEST_F (SceneBrowserTest, EmptyFavouritesPageShowsOnlyTheMessage)
{
    browser->setCurrent ("galaxy", {});
    // Page 0 shows all scenes, 1 to 3 the moods and 4 the favourites.
    browser->setMood (4);
    EXPECT_TRUE (browser->grid.sections.empty()) << "no heading";
    EXPECT_EQ (browser->grid.getHeight(), 120);
    EXPECT_EQ (browser->grid.message, "No favourites yet. Click the star on a scene to add it.");
    for (const auto& tile : browser->tiles)
        EXPECT_FALSE (tile->isVisible());

    // The open page is laid out again without another setMood. The tile moves up to the first slot
    // at (2, 30), while on the full page it stands second at x 127.
    browser->setFavourites ({ "waves" });
    ASSERT_EQ (browser->grid.sections.size(), 1u);
    EXPECT_TRUE (browser->grid.message.isEmpty());
    EXPECT_TRUE (browser->findTile ("waves")->isVisible());
    EXPECT_EQ (browser->findTile ("waves")->getPosition(), juce::Point<int> (2, 30));
}

TEST_F (SceneBrowserTest, MoodPagesShowTheirMoodAndNeverTheMilkdropTile)
{
    browser->setCurrent ("galaxy", {});
    for (int page = 1; page <= 3; ++page)
    {
        browser->setMood (page);
        // Moods count from 0 and pages from 1, so page 1 shows mood 0. The loop covers the
        // MilkDrop tile too, whose mood must therefore match none of the three pages.
        for (const auto& tile : browser->tiles)
            EXPECT_EQ (tile->isVisible(), tile->mood == page - 1) << page << " " << tile->key;
        EXPECT_FALSE (browser->findTile ("milkdrop")->isVisible());
        for (const auto& s : browser->grid.sections)
            EXPECT_GT (s.tileCount, 0) << "a collection without shown tiles gets no heading";
    }
}

TEST_F (SceneBrowserTest, PagesAreClampedAndOnlyTheButtonsReportThem)
{
    // Pairs of the page asked for and the page expected: -1 is raised to 0 and 7 is lowered to 4.
    const std::pair<int, int> cases[] = { { -1, 0 }, { 0, 0 }, { 3, 3 }, { 4, 4 }, { 7, 4 } };
    for (const auto& [asked, page] : cases)
    {
        browser->setMood (asked);
        EXPECT_EQ (browser->page, page) << asked;
    }
    EXPECT_TRUE (pages.empty()) << "setMood does not report";

    browser->setCurrent ("galaxy", {});
    browser->tabs[2]->triggerClick();
    // The star is clicked after the tab's report has arrived, which fixes the order of the two
    // pages compared below.
    tavelin::test::pumpUntil ([&] { return pages.size() == 1; }, 5000); // the clicks are posted
    browser->star.triggerClick();
    tavelin::test::pumpUntil ([&] { return pages.size() == 2; }, 5000);
    EXPECT_EQ (pages, (std::vector<int> { 2, 4 }));
    EXPECT_EQ (browser->page, 4);
}

TEST_F (SceneBrowserTest, TabsAndStarCarryTheirTexts)
{
    browser->setMood (1);
    const char* texts[] = { "All", "Calm", "Medium", "Energetic" };
    for (int i = 0; i < 4; ++i)
    {
        auto& tab = *browser->tabs[(size_t) i];
        EXPECT_EQ (tab.getButtonText(), texts[i]);
        EXPECT_EQ (tab.getTitle(), juce::String ("Mood: ") + texts[i]);
        EXPECT_EQ (tab.getTooltip(), i == 0 ? "Every scene" : "Only the scenes of this mood");
        EXPECT_EQ (tab.getToggleState(), i == 1);
    }
    // The star's icon number and its active flag change together, and both depend on whether page
    // 4 is open.
    EXPECT_EQ (browser->star.icon, 29);
    EXPECT_FALSE (browser->star.active);
    EXPECT_EQ (browser->star.getTooltip(), "Favourites: only the scenes you starred");
    browser->setMood (4);
    EXPECT_EQ (browser->star.icon, 30);
    EXPECT_TRUE (browser->star.active);
    EXPECT_TRUE (browser->packs.isVisible()) << "the Packs button opens the scene packs card";

    setLanguage ("ru");
    // The tabs take their texts from the current language when updateTabs runs.
    browser->updateTabs();
    EXPECT_NE (browser->tabs[1]->getButtonText(), "Calm") << "the tab texts are translated";
    // The language outlives this test, and SetUp restores it just for tests of this fixture.
    setLanguage ("en");
}

TEST_F (SceneBrowserTest, FavouritesAreReportedInTileOrderAndDropUnknownKeys)
{
    browser->setFavourites ({ "waves", "browser_pack_gone", "milkdrop" });
    EXPECT_EQ (browser->favouriteKeys(), juce::StringArray ("waves")) << "unknown keys and the MilkDrop tile are dropped";

    browser->toggleFavourite ("galaxy");
    // One report, not two: setFavourites stores the keys silently, and toggleFavourite is the call
    // that reports.
    ASSERT_EQ (reports.size(), 1u);
    // Waves was marked first, yet galaxy leads because the list follows the tiles and not the
    // order of marking.
    EXPECT_EQ (reports[0], juce::StringArray ("galaxy", "waves")) << "in tile order";
    EXPECT_TRUE (browser->findTile ("galaxy")->favourite);
    EXPECT_EQ (browser->findTile ("galaxy")->getTitle(), "Galaxy, favourite");

    browser->toggleFavourite ("milkdrop");
    browser->toggleFavourite ("no_such_scene");
    EXPECT_EQ (reports.size(), 1u) << "nothing happens for the MilkDrop tile or an unknown key";

    // a star click on a tile goes the same way
    browser->findTile ("galaxy")->star.triggerClick();
    tavelin::test::pumpUntil ([&] { return reports.size() == 2; }, 5000);
    ASSERT_EQ (reports.size(), 2u);
    EXPECT_EQ (reports[1], juce::StringArray ("waves"));
}

TEST_F (SceneBrowserTest, RebuildKeepsFavouritesAndDropsThoseOfARemovedPack)
{
    publishPack (2);
    browser->rebuildTiles();
    const auto& builtIn = SceneCatalogue::instance();
    // Two pack scenes and the MilkDrop tile come on top of the built-in ones.
    ASSERT_EQ (browser->tiles.size(), builtIn.size() + 3);
    EXPECT_EQ (browser->tiles[builtIn.size()]->key, "milkdrop") << "before the first pack scene";
    EXPECT_EQ (browser->tiles[builtIn.size() + 1]->key, "browser_pack_0");

    browser->setFavourites ({ "browser_pack_1", "galaxy" });
    EXPECT_EQ (browser->favouriteKeys(), juce::StringArray ("galaxy", "browser_pack_1"));
    // Withdrawing the rows is not enough; the rebuild after it drops the favourite whose tile is
    // gone.
    SceneCatalogue::publishPackScenes ({});
    browser->rebuildTiles();
    EXPECT_EQ (browser->favouriteKeys(), juce::StringArray ("galaxy"));
    browser->toggleFavourite ("waves");
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0], juce::StringArray ("galaxy", "waves")) << "the removed pack's key is not reported";
}

TEST_F (SceneBrowserTest, RowsOfThreeTilesPerCollection)
{
    // Pairs of tile count and rows, the count divided by three and rounded up: 12 tiles fill 4
    // rows, and a thirteenth opens a fifth.
    const std::pair<int, int> cases[] = { { 12, 4 }, { 13, 5 }, { 1, 1 }, { 3, 1 } };
    for (const auto& [count, rows] : cases)
    {
        publishPack (count);
        browser->rebuildTiles();
        browser->setCurrent ("galaxy", {});
        const auto* pack = section ("Test Pack");
        ASSERT_NE (pack, nullptr);
        EXPECT_EQ (pack->tileCount, count);
        EXPECT_EQ (pack->sceneCount, count);
        // Tiles of one row share their y, so the number of distinct values is the number of rows.
        std::set<int> ys;
        for (const auto& tile : browser->tiles)
            if (tile->collection == "Test Pack")
                ys.insert (tile->getY());
        EXPECT_EQ ((int) ys.size(), rows) << count << " tiles";
        // the last section ends the grid: heading, rows and their gaps
        EXPECT_EQ (browser->grid.getHeight(), pack->top + 30 + (89 + 8) * rows) << count << " tiles";
    }
}

TEST_F (SceneBrowserTest, TileClickClosesAClosableCardThenReportsTheKey)
{
    for (const bool closable : { true, false })
    {
        picks.clear();
        closes = 0;
        browser->closable = closable;
        // Also shows the card again, which the closable round leaves hidden; the second round
        // needs it visible at the start.
        browser->setCurrent ("galaxy", {});
        std::vector<bool> visibleAtPick;
        // Replaces the callback from SetUp to note whether the card is still visible at the moment
        // of the pick, which the state after the click could not tell.
        browser->onPick = [&] (const juce::String& key) {
            picks.add (key);
            visibleAtPick.push_back (browser->isVisible());
        };
        browser->findTile ("nebula")->triggerClick();
        tavelin::test::pumpUntil ([&] { return ! picks.isEmpty(); }, 5000);
        EXPECT_EQ (picks, juce::StringArray ("nebula")) << closable;
        EXPECT_EQ (browser->isVisible(), ! closable);
        EXPECT_EQ (closes, closable ? 1 : 0);
        ASSERT_EQ (visibleAtPick.size(), 1u);
        EXPECT_EQ (visibleAtPick[0], ! closable) << "the card is closed before the pick is reported";
    }
}

TEST_F (SceneBrowserTest, PickMayRebuildTheTiles)
{
    browser->setCurrent ("galaxy", {});
    // The rebuild runs while the clicked tile is still delivering its click, and key is read after
    // it. The card therefore has to survive the change of tiles inside its own callback and keep
    // the key valid until the callback returns.
    browser->onPick = [&] (const juce::String& key) {
        browser->rebuildTiles();
        picks.add (key);
    };
    browser->findTile ("ocean")->triggerClick();
    tavelin::test::pumpUntil ([&] { return ! picks.isEmpty(); }, 5000);
    EXPECT_EQ (picks, juce::StringArray ("ocean"));
}

TEST_F (SceneBrowserTest, SetCurrentMarksTheTileAndScrollsToIt)
{
    // The second argument is the reason why MilkDrop cannot be used: a text disables its tile and
    // ends up in the tooltip, an empty one enables it.
    browser->setCurrent ("harbor_lights", "projectM 4 is missing");
    EXPECT_TRUE (browser->isVisible());
    EXPECT_EQ (browser->getTitle(), "Scenes");
    const auto* current = browser->findTile ("harbor_lights");
    EXPECT_TRUE (current->isCurrent);
    EXPECT_EQ (browser->viewport.getViewPositionY(), current->getY() - 38) << "38 px below the viewport's top";
    EXPECT_EQ (current->getY() - browser->viewport.getViewPositionY(), 38);
    // Counting over the tiles proves that the mark is on this one alone.
    int currents = 0;
    for (const auto& tile : browser->tiles)
        currents += tile->isCurrent ? 1 : 0;
    EXPECT_EQ (currents, 1);

    auto* milkdrop = browser->findTile ("milkdrop");
    EXPECT_FALSE (milkdrop->isEnabled());
    EXPECT_EQ (milkdrop->getTooltip(), "MilkDrop presets: projectM 4 is missing");

    // near the top the view cannot go above 0; at the very end it stops where the grid ends
    browser->setCurrent ("galaxy", {});
    // Galaxy lies at y 30, so the usual rule would give 30 - 38 = -8, which is held at 0.
    EXPECT_EQ (browser->viewport.getViewPositionY(), 0);
    EXPECT_TRUE (browser->findTile ("milkdrop")->isEnabled()) << "an empty note enables the MilkDrop tile";
    browser->setCurrent ("pigment_ink", {});
    EXPECT_EQ (browser->viewport.getViewPositionY(), browser->grid.getHeight() - browser->viewport.getMaximumVisibleHeight());
}

TEST_F (SceneBrowserTest, PageChangeScrollsBackToTheTop)
{
    browser->setCurrent ("harbor_lights", {});
    // The card must be scrolled down first, or the position of 0 after the page change would prove
    // nothing.
    ASSERT_GT (browser->viewport.getViewPositionY(), 0);
    browser->setMood (2);
    EXPECT_EQ (browser->viewport.getViewPositionY(), 0);
}

TEST_F (SceneBrowserTest, Screenshots)
{
    const juce::File folder (TAVELIN_SHOT_DIR);
    // Must stay alive through both paintings, since its destructor takes the look away again.
    const ProgramLook look;
    browser->setFavourites ({ "galaxy" });
    browser->setCurrent ("galaxy", {});
    const auto all = tavelin::test::paintCard (*browser);
    EXPECT_GT (tavelin::test::countColour (all, { 62, 90, 376, 24 }, colourInkSoft, 40), 20) << "the CORE heading";
    juce::PNGImageFormat png;
    {
        const auto file = folder.getChildFile ("scene_browser_all.png");
        // A juce::FileOutputStream writes on at the end of an existing file, so an old picture has
        // to go first. The block closes the stream before the test continues.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (png.writeImageToStream (all, out));
    }
    browser->setFavourites ({});
    browser->setMood (4);
    const auto empty = tavelin::test::paintCard (*browser);
    {
        const auto file = folder.getChildFile ("scene_browser_favourites_empty.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (png.writeImageToStream (empty, out));
    }
    // the message in the middle of the first 120 px of the grid
    EXPECT_GT (tavelin::test::countColour (empty, { 76, 90, 348, 120 }, colourInkMuted, 40), 20);
    // The grid's message area ends at 90 + 120 = 210, so from y 212 down nothing in the message's
    // colour may appear.
    EXPECT_EQ (tavelin::test::countColour (empty, { 60, 212, 380, 400 }, colourInkMuted, 40), 0);
}

} // namespace
