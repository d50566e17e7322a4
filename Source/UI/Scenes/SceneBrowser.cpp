/*
 * Shows the scenes as a scrolling grid of tiles, grouped under collection headings and filtered by
 * mood tabs or a favourites star. The tiles themselves hold the favourite state; key lists are
 * only read from them or applied to them. A page or favourite change ends in layoutContent's work:
 * it decides which tiles are visible, builds the sections from those and leaves them for
 * Grid::paint to draw. Clicks go out through callbacks, while the setters the owner calls stay
 * silent, so restoring a page or a favourites list doesn't echo back.
 */
#include "SceneBrowser.h"

#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <array>

namespace tavelin
{

namespace
{
// Follows the four tabs, whose pages are 0 to 3; it is also the highest page setMood accepts.
constexpr int favouritesPage = 4;
constexpr int headingHeight = 30;
const std::array<const char*, 4> tabTexts { "All", "Calm", "Medium", "Energetic" };
} // namespace

SceneBrowser::SceneBrowser() : star (29, {}, 0)
{
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    // The card has no width yet, so the relayout at the end of this call does nothing.
    rebuildTiles();

    for (int i = 0; i < (int) tabTexts.size(); ++i)
    {
        auto tab = std::make_unique<juce::TextButton>();
        // The index is captured by value, since the loop variable is gone by the time of a click.
        tab->onClick = [this, i] { choosePage (i); };
        addAndMakeVisible (*tab);
        tabs.push_back (std::move (tab));
    }
    star.iconSize = 16.0f;
    star.onClick = [this] { choosePage (favouritesPage); };
    // onPacks is tested at the click, so the owner may set it after construction.
    packs.onClick = [this] {
        if (onPacks)
            onPacks();
    };
    addAndMakeVisible (packs);
    updateTabs();
    // The false leaves ownership of the grid with this class; the viewport must not delete a
    // member.
    viewport.setViewedComponent (&grid, false);
    addAndMakeVisible (viewport);
    addAndMakeVisible (star);
}

SceneBrowser::~SceneBrowser()
{
    // Detaches the grid while both objects are still alive, so the order in which the members are
    // destroyed doesn't matter.
    viewport.setViewedComponent (nullptr, false);
}

// The path for the user's clicks: it changes the page as setMood does, then reports the page after
// clamping.
void SceneBrowser::choosePage (int newPage)
{
    setMood (newPage);
    if (onPageChanged)
        onPageChanged (page);
}

void SceneBrowser::relayout()
{
    if (getWidth() > 0)
        OverlayCard::resized();
}

void SceneBrowser::rebuildTiles()
{
    // Must be read before the tiles are cleared, because the favourites live only in them. A
    // favourite whose scene is no longer listed is lost here.
    const auto remembered = favouriteKeys();
    tiles.clear();

    const auto& list = core::SceneCatalogue::current();
    for (const auto& entry : list)
        tiles.push_back (std::make_unique<SceneTile> (juce::String::fromUTF8 (entry.key),
                                                      juce::String::fromUTF8 (entry.name),
                                                      juce::String::fromUTF8 (entry.collectionName)));

    const auto& builtIn = core::SceneCatalogue::instance();
    const juce::String firstCollection = builtIn.empty() ? juce::String() : juce::String::fromUTF8 (builtIn.front().collectionName);
    // Places the MilkDrop tile at the index equal to the number of built-in scenes, or at the end
    // if the current list is shorter. With 20 built-in scenes and 25 listed it goes to index 20.
    // It carries the first built-in scene's collection name, so it appears under that heading.
    const auto at = (std::ptrdiff_t) std::min (builtIn.size(), tiles.size());
    tiles.insert (tiles.begin() + at, std::make_unique<SceneTile> (core::MILKDROP_SCENE, "MilkDrop presets", firstCollection));

    for (auto& tile : tiles)
    {
        auto* t = tile.get();
        const auto key = t->key;
        // The callbacks hold the key instead of a tile pointer, and toggleFavourite looks the tile
        // up again, so a key that is no longer present is simply ignored.
        t->onFavouriteToggle = [this, key] { toggleFavourite (key); };
        t->onClick = [this, key] {
            // a copy: the owner may rebuild the tiles, this one with them, while it handles the pick
            const auto picked = key;
            // A closable card hides and reports its closing before the pick goes out; a fixed one
            // stays open. onPick comes last because nothing of the tile may be used once the owner
            // has handled it.
            if (closable)
            {
                setVisible (false);
                if (onClose)
                    onClose();
            }
            if (onPick)
                onPick (picked);
        };
        grid.addAndMakeVisible (*t);
    }
    // Tiles with a negative mood can't be favourites. setFavourites and toggleFavourite apply the
    // same test, and all three must agree.
    for (auto& tile : tiles)
        tile->setFavourite (tile->mood >= 0 && remembered.contains (tile->key));
    relayout();
}

void SceneBrowser::setMood (int newPage)
{
    // Out-of-range pages are pulled in: -1 becomes 0 and 9 becomes 4.
    page = juce::jlimit (0, favouritesPage, newPage);
    updateTabs();
    if (getWidth() > 0)
    {
        OverlayCard::resized();
        // The new page has other content, so an old scroll offset would be meaningless.
        viewport.setViewPosition (0, 0);
    }
}

void SceneBrowser::setFavourites (const juce::StringArray& keys)
{
    for (auto& tile : tiles)
        tile->setFavourite (tile->mood >= 0 && keys.contains (tile->key));
    // Stars change which tiles are shown only on the favourites page; elsewhere the layout stays
    // valid.
    if (page == favouritesPage)
        relayout();
}

void SceneBrowser::toggleFavourite (const juce::String& key)
{
    auto* tile = findTile (key);
    if (tile == nullptr || tile->mood < 0)
        return;
    tile->setFavourite (! tile->favourite);
    tile->setState (tile->isCurrent, {});
    // On the favourites page a tile that has just lost its star has to disappear and the others
    // move up.
    if (page == favouritesPage)
        relayout();
    if (onFavouritesChanged)
        onFavouritesChanged (favouriteKeys());
}

juce::StringArray SceneBrowser::favouriteKeys() const
{
    juce::StringArray keys;
    for (const auto& tile : tiles)
        if (tile->favourite)
            keys.add (tile->key);
    return keys;
}

void SceneBrowser::setCurrent (const juce::String& currentKey, const juce::String& milkdropNote)
{
    // Only the MilkDrop tile receives the note; the others get an empty one, which replaces any
    // earlier text.
    for (auto& tile : tiles)
        tile->setState (tile->key == currentKey, tile->key == core::MILKDROP_SCENE ? milkdropNote : juce::String());
    setTitle (translate ("Scenes"));
    updateTabs();
    show();
    // A current scene that the chosen page filters out is not scrolled to. The 38 px leave room
    // for the 30 px heading plus 8 px when the tile is in a section's first row; near the top the
    // offset stops at 0.
    if (const auto* current = findTile (currentKey); current != nullptr && current->isVisible())
        viewport.setViewPosition (0, std::max (0, current->getY() - 38));
}

SceneTile* SceneBrowser::findTile (const juce::String& key) const
{
    for (const auto& tile : tiles)
        if (tile->key == key)
            return tile.get();
    return nullptr;
}

bool SceneBrowser::showsTile (const SceneTile& tile) const
{
    if (page == 0)
        return true;
    if (page == favouritesPage)
        return tile.favourite;
    // Pages 1 to 3 stand for moods 0 to 2. The favourites page has to be handled before this, or
    // it would be taken for mood 3.
    return tile.mood == page - 1;
}

// Translates the texts anew on each call, so opening the browser through setCurrent picks up a
// changed language.
void SceneBrowser::updateTabs()
{
    for (int i = 0; i < (int) tabs.size(); ++i)
    {
        auto& tab = *tabs[(size_t) i];
        const auto text = translate (tabTexts[(size_t) i]);
        tab.setButtonText (text);
        tab.setTitle (translate ("Mood") + ": " + text);
        tab.setTooltip (translate (i == 0 ? "Every scene" : "Only the scenes of this mood"));
        // The state is set without notification because this only mirrors the page; it must not
        // act like a click.
        tab.setToggleState (i == page, juce::dontSendNotification);
    }
    packs.setButtonText (translate ("Packs"));
    packs.setTitle (translate ("Scene packs"));
    packs.setTooltip (translate ("Collections and installed scene packs"));
    star.icon = page == favouritesPage ? 30 : 29;
    star.active = page == favouritesPage;
    star.setIconName (translate ("Favourites: only the scenes you starred"));
    star.repaint();
}

void SceneBrowser::layoutContent (juce::Rectangle<int> r)
{
    const auto floor0 = [] (int v) { return std::max (v, 0); };

    const int headerHeight = std::min (r.getHeight(), 44);
    auto packsArea = juce::Rectangle<int> (r.getX(), r.getY(), r.getWidth(), headerHeight);
    // Keeps 40 px free at the right plus a 20 px margin. In a 500 px wide card at x 0 the button
    // spans 376 to 440.
    packsArea = packsArea.withTrimmedRight (std::min (40, packsArea.getWidth())).reduced (20, 0);
    packsArea = packsArea.withTrimmedLeft (floor0 (packsArea.getWidth() - 64));
    packs.setBounds (packsArea.getX() + (packsArea.getWidth() - 64) / 2, r.getY() + (headerHeight - 26) / 2, 64, 26);

    const int tabHeight = floor0 (std::min (r.getHeight() - 44, 26));
    const int tabX = r.getX() + 14, tabWidth = floor0 (r.getWidth() - 28);
    const int starWidth = std::min (34, tabWidth);
    star.setBounds (tabX + tabWidth - starWidth, r.getY() + 44, starWidth, tabHeight);
    const int shared = floor0 (tabWidth - starWidth - 2);
    // The 12 px are the three 4 px gaps between four tabs. At 500 px width, 472 px remain inside
    // the margins; the star takes 34, and each tab gets (436 - 12) / 4 = 106 px.
    const int eachTab = floor0 ((shared - 12) / 4);
    for (int i = 0; i < (int) tabs.size(); ++i)
        tabs[(size_t) i]->setBounds (tabX + i * (eachTab + 4), r.getY() + 44, eachTab, tabHeight);

    // The 78 px cover the 44 px header, the 26 px tabs and an 8 px gap; the 90 px add a 12 px
    // margin at the bottom.
    viewport.setBounds (r.getX() + 12, r.getY() + 78, floor0 (r.getWidth() - 24), floor0 (r.getHeight() - 90));

    const int gw = floor0 (viewport.getWidth() - scrollBarThickness - 4);
    const int tw = floor0 ((gw - 16) / 3);
    // A 16:9 picture with 24 px below it, in whole pixels: a grid 460 px wide gives tiles of 148 x
    // 107.
    const int th = tw * 9 / 16 + 24;

    // Visibility has to be settled first, since the sections, the counts and the positions below
    // all rely on it.
    for (auto& tile : tiles)
        tile->setVisible (showsTile (*tile));

    // Sections are rebuilt from visible tiles in order of first appearance, so no heading stands
    // empty, and tiles of one collection are joined even when they aren't neighbours in the list.
    grid.sections.clear();
    for (const auto& tile : tiles)
    {
        if (! tile->isVisible())
            continue;
        auto found = std::find_if (grid.sections.begin(), grid.sections.end(),
                                   [&] (const Section& s) { return s.name == tile->collection; });
        if (found == grid.sections.end())
            grid.sections.push_back ({ tile->collection, 0, 0, 0 });
    }

    int top = 0;
    for (auto& section : grid.sections)
    {
        section.top = top;
        int n = 0;
        for (auto& tile : tiles)
        {
            if (! tile->isVisible() || tile->collection != section.name)
                continue;
            // n counts only this section's visible tiles. The fifth one (n = 4) lands in column 1
            // of row 1, both counted from 0.
            tile->setBounds ((tw + 8) * (n % 3) + 2, top + headingHeight + (th + 8) * (n / 3), tw, th);
            // The MilkDrop tile takes a place in the grid but isn't included in the number shown
            // beside the heading.
            if (tile->key != core::MILKDROP_SCENE)
                ++section.sceneCount;
            ++n;
        }
        section.tileCount = n;
        // Adding 2 before dividing rounds up to full rows: 5 tiles need 2 rows, so with 107 px
        // tiles the section takes 30 + 2 * 115 = 260 px.
        top += headingHeight + (th + 8) * ((n + 2) / 3);
    }

    grid.message = page == favouritesPage && grid.sections.empty()
                       ? translate ("No favourites yet. Click the star on a scene to add it.")
                       : juce::String();
    // Without sections top is 0, so the message needs a height of its own; 120 matches the box
    // Grid::paint draws it in.
    grid.setSize (gw, std::max (top, grid.message.isNotEmpty() ? 120 : 0));
    grid.repaint();
}

void SceneBrowser::paintContent (juce::Graphics& g, juce::Rectangle<int> r)
{
    const int headerHeight = std::min (r.getHeight(), 44);
    const int W = std::max (r.getWidth() - 80, 0);
    g.setColour (colourInkMuted);
    g.setFont (themeCapsFont (11.0f));
    g.drawText (translate ("SCENES"), juce::Rectangle<int> (r.getX() + 20, r.getY(), W, headerHeight),
                juce::Justification::centredLeft, false);
    g.setFont (themeFont (12.0f, ThemeFont::regular));
    // The 74 px are the 64 px packs button plus a 10 px gap: at 500 px width the hint ends at 366
    // and the button starts at 376.
    g.drawText (translate ("S: next scene"), juce::Rectangle<int> (r.getX() + 20, r.getY(), std::max (W - 74, 0), headerHeight),
                juce::Justification::centredRight, true);
}

// Uses only what layoutContent stored in the grid. The 24 px text row and the line at 25 px fit
// inside the 30 px heading, so they stay clear of the tiles below.
void SceneBrowser::Grid::paint (juce::Graphics& g)
{
    const int w = getWidth();
    if (message.isNotEmpty())
    {
        g.setColour (colourInkMuted);
        g.setFont (themeFont (13.0f, ThemeFont::regular));
        g.drawFittedText (message, juce::Rectangle<int> (16, 0, std::max (w - 32, 0), 120), juce::Justification::centred, 3);
    }
    for (const auto& section : sections)
    {
        const juce::Rectangle<int> row (2, section.top, std::max (w - 4, 0), 24);
        g.setColour (colourInkSoft);
        g.setFont (themeCapsFont (10.0f));
        g.drawText (section.name.toUpperCase(), row, juce::Justification::bottomLeft, false);
        g.setColour (colourInkMuted);
        g.setFont (themeFont (11.0f, ThemeFont::regular));
        g.drawText (juce::String (section.sceneCount), row, juce::Justification::bottomRight, false);
        g.setColour (colourHairline);
        g.fillRect (2, section.top + 25, std::max (w - 4, 0), 1);
    }
}

} // namespace tavelin
