/*
 * Shows items as a scrolling grid of covers with two lines of text, and turns mouse and keyboard
 * input into actions on an item. layout derives the column count and tile size from the width;
 * cellBounds places a cell from them and hitTest goes the other way, so painting, hovering and
 * clicking agree as long as these three change together. Painting asks the cache for each visible
 * tile and draws a coloured square with a letter until one is there; the cache's callback then
 * repaints the content. Selection and hover are plain indices into the items.
 */
#include "CoverGrid.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/Icons.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tavelin
{
namespace
{

juce::Colour scaled (juce::Colour c, double factor)
{
    // The result is cut to a whole number and not clamped, so the factor must lie within 0..1: 217
    // * 0.6896551 = 149.66 becomes 149.
    const auto channel = [factor] (juce::uint8 v) { return (juce::uint8) (int) ((double) v * factor); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

struct PlaceholderColours
{
    juce::Colour start, end;
};

/** The five placeholder gradients, made at the first placeholder painted. */
const std::array<PlaceholderColours, 5>& placeholderColours()
{
    static const std::array<PlaceholderColours, 5> pairs {
        PlaceholderColours { juce::Colour (0xFF3F6FA8), colourPressed },
        PlaceholderColours { scaled (juce::Colour (0xFFD9925A), 0.6896551), colourPressed },
        PlaceholderColours { scaled (juce::Colour (0xFF4F8FD6), 0.7407407), colourWell },
        PlaceholderColours { scaled (shownAccentSoft(), 0.625), colourPressed },
        PlaceholderColours { scaled (juce::Colour (0xFF4CC9F0), 0.6060606), colourWell },
    };
    return pairs;
}

/** Each colour channel moved 20 % of the way to 255, alpha kept. */
juce::Colour lighter (juce::Colour c)
{
    // Whole-number arithmetic that cannot pass 255: 200 becomes 200 + 55 * 20 / 100 = 211.
    const auto channel = [] (juce::uint8 v) { return (juce::uint8) (v + (255 - v) * 20 / 100); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

} // namespace

CoverGrid::CoverGrid (CoverCache& c) : cache (c)
{
    // The false keeps the viewport from deleting the content, which belongs to the grid.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    addAndMakeVisible (viewport);
    setWantsKeyboardFocus (true);
    // The cache has one callback slot, so a second grid on the same cache would take over the
    // repaints.
    cache.onTileReady = [this] { content.repaint(); };
}

CoverGrid::~CoverGrid()
{
    // The callback holds `this` and must not outlive the grid; the cache in turn has to be alive
    // here.
    cache.onTileReady = nullptr;
}

void CoverGrid::layout()
{
    // The scroll bar's width is taken off whether or not it shows, so the column count does not
    // depend on the content's height.
    const int w = std::max (40, viewport.getWidth() - viewport.getScrollBarThickness());
    const int inner = std::max (60, w - 24);
    // The last column needs no gap, hence the + 10. An inner width of 600 with small tiles gives
    // 610 / 106 = 5 columns and tiles of (600 - 50 + 10) / 5 = 112, and 5 * 112 + 4 * 10 fills the
    // 600 again.
    columns = std::max (2, (inner + 10) / (largeTiles ? 160 : 106));
    tileSize = std::max (24, (inner - 10 * columns + 10) / columns);
    // Rounded up, so 11 items in 5 columns take 3 rows.
    const int rows = ((int) items.size() + columns - 1) / columns;
    content.setBounds (content.getX(), content.getY(), w, rows * rowPitch() + 4);
}

void CoverGrid::resized()
{
    // Read before the new bounds change the content's height; setting it afterwards keeps the
    // relative position.
    const double fraction = scrollFraction();
    viewport.setBounds (getLocalBounds());
    layout();
    setScroll (fraction);
}

void CoverGrid::setItems (std::vector<Item> newItems)
{
    items = std::move (newItems);
    // The selection is kept by position, so the same index may now stand for another item.
    if (selected >= (int) items.size())
        selected = -1;
    hovered = -1;
    hoveredPart = 0;
    layout();
    content.repaint();
}

void CoverGrid::setScroll (double fraction)
{
    const int range = content.getHeight() - viewport.getHeight();
    const int y = range > 0 ? juce::roundToInt (range * std::clamp (fraction, 0.0, 1.0)) : 0;
    viewport.setViewPosition (viewport.getViewPositionX(), y);
}

double CoverGrid::scrollFraction() const
{
    const int range = content.getHeight() - viewport.getHeight();
    if (range <= 0)
        return 0.0;
    return std::clamp ((double) viewport.getViewPositionY() / range, 0.0, 1.0);
}

void CoverGrid::setLargeTiles (bool large)
{
    if (large == largeTiles)
        return;
    const int viewY = viewport.getViewPositionY();
    // The first item of the top visible row, worked out with the old columns and pitch before
    // layout replaces them. Item 20, at the start of row 4 with 5 columns, is in row 6 with 3
    // columns, and that row is scrolled to the top.
    const int firstVisible = (viewY > 4 ? (viewY - 4) / rowPitch() : 0) * columns;
    largeTiles = large;
    layout();
    if (firstVisible < (int) items.size())
        viewport.setViewPosition (viewport.getViewPositionX(), (firstVisible / columns) * rowPitch());
    content.repaint();
}

void CoverGrid::select (int index, bool scrollIntoView)
{
    const int previous = selected;
    // An index outside the items clears the selection; a click beside the cells relies on this.
    selected = index >= 0 && index < (int) items.size() ? index : -1;
    repaintCell (previous);
    repaintCell (selected);
    if (! scrollIntoView || selected < 0)
        return;
    const int rowTop = (selected / columns) * rowPitch();
    const int viewTop = viewport.getViewPositionY();
    const int viewBottom = viewTop + viewport.getViewHeight();
    // Scrolls only when the cell sticks out. Its bottom is rowTop + tileSize + 44 (4 above, 40 of
    // text), and 54 leaves 10 pixels below it: row top 300, tile 112 and view height 400 give a
    // view position of 66.
    if (rowTop + 4 < viewTop)
        viewport.setViewPosition (viewport.getViewPositionX(), std::max (0, rowTop));
    else if (rowTop + tileSize + 44 > viewBottom)
        viewport.setViewPosition (viewport.getViewPositionX(), rowTop + tileSize + 54 - viewport.getViewHeight());
}

juce::String CoverGrid::placeholderLetter (const juce::String& title)
{
    return title.trim().substring (0, 1).toUpperCase();
}

juce::Rectangle<int> CoverGrid::cellBounds (int i) const
{
    return { (i % columns) * (tileSize + 10) + 12, (i / columns) * rowPitch() + 4, tileSize, tileSize + 40 };
}

juce::Rectangle<int> CoverGrid::playButtonBounds (int i) const
{
    const int b = largeTiles ? 34 : 28;
    const auto cell = cellBounds (i);
    // The button sits 8 pixels inside the picture's lower right corner; paintCell and hitTest both
    // take it from here.
    return { cell.getX() + tileSize - 8 - b, cell.getY() + tileSize - 8 - b, b, b };
}

juce::Rectangle<int> CoverGrid::addButtonBounds (int i) const
{
    const int b = largeTiles ? 34 : 28;
    return playButtonBounds (i).translated (-(b + 6), 0);
}

CoverGrid::Hit CoverGrid::hitTest (juce::Point<int> p) const
{
    // Points in the margin go first, since a negative offset would divide towards zero or yield a
    // negative index.
    if (p.x < 12 || p.y < 4)
        return {};
    const int column = (p.x - 12) / (tileSize + 10);
    // With 5 columns, column 5 would otherwise count as the first item of the next row.
    if (column >= columns)
        return {};
    const int item = column + columns * ((p.y - 4) / rowPitch());
    // The division also names a cell for points in the gaps, so the cell's own bounds decide.
    if (item >= (int) items.size() || ! cellBounds (item).contains (p))
        return {};
    // Part 2 is the play button, 3 the add button and 1 the rest of the cell. The buttons lie
    // inside the cell and so are tested before it.
    if (playButtonBounds (item).contains (p))
        return { item, 2 };
    if (addButtonBounds (item).contains (p))
        return { item, 3 };
    return { item, 1 };
}

void CoverGrid::raise (int index, Action action)
{
    if (onAction && index >= 0 && index < (int) items.size())
        onAction (index, action);
}

void CoverGrid::repaintCell (int index)
{
    if (index >= 0 && index < (int) items.size())
        content.repaint (cellBounds (index));
}

void CoverGrid::setHover (int item, int part)
{
    // Most mouse moves stay within one part; returning here spares a repaint for each of them.
    if (item == hovered && part == hoveredPart)
        return;
    repaintCell (hovered);
    hovered = item;
    hoveredPart = part;
    repaintCell (hovered);
}

bool CoverGrid::keyPressed (const juce::KeyPress& key)
{
    // At least one item is needed below, as clamping to 0..last requires last >= 0.
    if (items.empty())
        return false;
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    const int last = (int) items.size() - 1;
    const int s = selected;

    if (code == juce::KeyPress::returnKey)
    {
        if (s < 0)
            return false;
        // Shift wins when Ctrl is held as well.
        raise (s, mods.isShiftDown() ? Action::enqueue : mods.isCtrlDown() ? Action::play : Action::open);
        return true;
    }
    if (code == juce::KeyPress::deleteKey)
    {
        if (s < 0)
            return false;
        raise (s, Action::remove);
        return true;
    }

    // At least one row, or the page keys would not move in a very low view.
    const int page = std::max (1, viewport.getHeight() / rowPitch());
    // With nothing selected s is -1, so right leads to 0, and down needs its own case because -1 +
    // 5 would land on the fifth item. Targets past either end are clamped later: with 11 items in
    // 5 columns, down from 7 gives 12 and selects 10.
    int target;
    if (code == juce::KeyPress::leftKey)
        target = s - 1;
    else if (code == juce::KeyPress::rightKey)
        target = s + 1;
    else if (code == juce::KeyPress::upKey)
        target = s - columns;
    else if (code == juce::KeyPress::downKey)
        target = s < 0 ? 0 : s + columns;
    else if (code == juce::KeyPress::pageUpKey)
        target = s - page * columns;
    else if (code == juce::KeyPress::pageDownKey)
        target = s + page * columns;
    else if (code == juce::KeyPress::homeKey)
        target = 0;
    else if (code == juce::KeyPress::endKey)
        target = last;
    else
        return false;

    // Arrow and paging keys with Alt or Ctrl are left to other handlers; Ctrl+Return was already
    // dealt with above.
    if (mods.isAltDown() || mods.isCtrlDown())
        return false;
    select (std::clamp (target, 0, last), true);
    return true;
}

//==============================================================================
void CoverGrid::Content::mouseMove (const juce::MouseEvent& e)
{
    // The position is relative to the content, which moves with the scrolling, so no scroll offset
    // is added.
    const auto hit = grid.hitTest (e.getPosition());
    grid.setHover (hit.item, hit.part);
}

void CoverGrid::Content::mouseExit (const juce::MouseEvent&)
{
    grid.setHover (-1, 0);
}

void CoverGrid::Content::mouseDown (const juce::MouseEvent& e)
{
    grid.grabKeyboardFocus();
    const auto hit = grid.hitTest (e.getPosition());
    // No scrolling here, as it would move the cell from under the pointer before a second click.
    grid.select (hit.item, false);
    if (hit.item < 0)
        return;
    // Tested first, so a right click on a button opens the menu instead of playing or queuing.
    if (e.mods.isPopupMenu())
        grid.raise (hit.item, Action::menu);
    else if (hit.part == 2)
        grid.raise (hit.item, Action::play);
    else if (hit.part == 3)
        grid.raise (hit.item, Action::enqueue);
}

void CoverGrid::Content::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto hit = grid.hitTest (e.getPosition());
    // Restricted to part 1, because the presses of a double click on a button have already raised
    // its action in mouseDown.
    if (hit.part == 1)
        grid.raise (hit.item, Action::open);
}

juce::String CoverGrid::Content::getTooltip()
{
    if (grid.hovered < 0 || grid.hovered >= (int) grid.items.size())
        return {};
    if (grid.hoveredPart == 2)
        return translate ("Play");
    if (grid.hoveredPart == 3)
        return translate ("Add to the queue");
    const auto& item = grid.items[(size_t) grid.hovered];
    return item.title + "\n" + item.subtitle;
}

void CoverGrid::Content::paint (juce::Graphics& g)
{
    const auto area = g.getClipBounds();
    // Tiles are requested in physical pixels: a 112 tile at scale 1.5 asks for 168, which the
    // cache rounds up to 192.
    const float scale = std::clamp (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f, 3.0f);
    const int pitch = grid.rowPitch();
    // Starts at the first row that can meet the clip area, so the cost of a repaint follows what
    // is visible, not the number of items.
    const int firstRow = std::max (0, (area.getY() - 4) / pitch);
    const int rows = ((int) grid.items.size() + grid.columns - 1) / grid.columns;
    for (int row = firstRow; row < rows && row * pitch + 4 < area.getBottom(); ++row)
        for (int column = 0; column < grid.columns; ++column)
        {
            const int index = row * grid.columns + column;
            if (index >= (int) grid.items.size())
                break;
            if (grid.cellBounds (index).intersects (area))
                grid.paintCell (g, index, scale);
        }
}

void CoverGrid::paintCell (juce::Graphics& g, int index, float scale)
{
    const auto& item = items[(size_t) index];
    const auto cell = cellBounds (index);
    const int n = tileSize;
    // The same share of the edge as the cache uses for its tiles, so outline, hover veil and
    // placeholder follow the picture's corners.
    const float radius = 0.06f * (float) n;
    const auto square = cell.withHeight (n).toFloat();
    const auto accent = shownAccent();

    const auto tile = cache.tileFor (item.key, juce::File (item.file), juce::roundToInt ((float) n * scale));
    if (tile.isValid())
    {
        // Images are drawn with the current opacity, which the cell painted before may have
        // lowered.
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImage (tile, square, juce::RectanglePlacement::stretchToFit);
    }
    else
    {
        // The same key keeps its colours between paints. The cast to unsigned is needed because a
        // negative hash would give a negative index.
        const auto& pair = placeholderColours()[(size_t) ((juce::uint32) item.key.hashCode() % 5u)];
        g.setGradientFill (juce::ColourGradient (pair.start, square.getTopLeft(), pair.end, square.getBottomRight(),
                                                 false));
        g.fillRoundedRectangle (square, radius);
        const auto letter = placeholderLetter (item.title);
        g.setColour (colourInk.withAlpha ((juce::uint8) 0xDB));
        g.setFont (themeFont (0.4f * (float) n, ThemeFont::light));
        g.drawText (letter, square, juce::Justification::centred, false);
    }

    if (index == hovered)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
        g.fillRoundedRectangle (square, radius);
    }

    if (index == selected)
    {
        g.setColour (accent);
        // Inset by half the line width, so the stroke stays inside the square.
        g.drawRoundedRectangle (square.reduced (1.0f), radius, 2.0f);
    }
    else
    {
        g.setColour (colourHairline);
        g.drawRoundedRectangle (square.reduced (0.5f), radius, 1.0f);
    }

    const int textY = cell.getY() + n + 5;
    // The cell leaves 35 pixels here: 17 for the title and up to 15 of the remaining 18 for the
    // second line.
    const int textHeight = std::max (0, cell.getHeight() - (n + 5));
    const int textX = cell.getX() + 2, textWidth = std::max (0, cell.getWidth() - 4);
    const bool isSelected = index == selected;
    g.setColour (isSelected ? accent : colourInk);
    g.setFont (themeFont (13.0f, isSelected ? ThemeFont::medium : ThemeFont::regular));
    const int titleHeight = std::min (17, textHeight);
    g.drawText (item.title, textX, textY, textWidth, titleHeight, juce::Justification::centredLeft, true);

    const auto subFont = themeFont (11.5f, ThemeFont::regular);
    g.setFont (subFont);
    g.setColour (colourInkSoft);
    auto second = item.subtitle;
    // The short form is used only when the full subtitle, measured in this font, does not fit;
    // whatever is still too long ends in an ellipsis.
    if (item.shortSubtitle.isNotEmpty() && (int) std::ceil (subFont.getStringWidthFloat (item.subtitle)) > textWidth)
        second = item.shortSubtitle;
    g.drawText (second, textX, textY + titleHeight, textWidth, std::min (15, std::max (0, textHeight - titleHeight)),
                juce::Justification::centredLeft, true);

    if (index != hovered)
        return;
    // Must match the size in playButtonBounds and addButtonBounds, since the icon insets are taken
    // from it.
    const float b = largeTiles ? 34.0f : 28.0f;
    const auto play = playButtonBounds (index).toFloat();
    g.setColour (hoveredPart == 2 ? lighter (accent) : accent);
    g.fillEllipse (play);
    drawIcon (g, 0, play.reduced (0.26f * b).translated (0.03f * b, 0.0f), shownBackground());

    const auto add = addButtonBounds (index).toFloat();
    g.setColour (shownBackground().withAlpha ((juce::uint8) 0xD1));
    g.fillEllipse (add);
    g.setColour (hoveredPart == 3 ? accent : colourOutline);
    g.drawEllipse (add.reduced (0.5f), 1.0f);
    drawIcon (g, 28, add.reduced (0.26f * b), hoveredPart == 3 ? accent : colourInk);
}

} // namespace tavelin
