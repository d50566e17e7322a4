/*
 * Moves the header, transport bar and side panels into a transparent layer above the scene, so
 * that the scene can fill the whole window behind them. usesGlassDeck decides from the current
 * state whether that is possible. layoutDeck acts on the answer: it resizes the scene area, moves
 * the panels over, records their frosted rectangles, or calls leaveGlassDeck to undo it all.
 * refreshGlassDeck polls the same question and asks for a new layout once the answer no longer
 * matches inDeck. Three coordinate systems meet here: the owner's, the scene area's and the
 * deck's, which has the owner's origin while it is laid out.
 */
#include "Source/UI/Main/GlassDeck.h"

#include "Source/UI/Chrome/WindowChrome.h"
#include "Source/UI/Chrome/TransportBar.h"
#include "Source/UI/Scenes/MilkdropView.h"
#include "Source/UI/Scenes/PlayerView.h"
#include "Source/UI/Scenes/SceneArea.h"
#include "Source/UI/Theme/PanelPainters.h"
#include "Source/UI/Theme/Theme.h"

#include <algorithm>

namespace tavelin
{

GlassDeck::GlassDeck()
{
    setInterceptsMouseClicks (false, true);
    setOpaque (false);
}

void GlassDeck::paint (juce::Graphics& g)
{
    if (onPaint)
        onPaint (g);
}

//==============================================================================
namespace
{
bool hasArea (juce::Rectangle<int> r)
{
    return r.getWidth() > 0 && r.getHeight() > 0;
}

bool hasArea (juce::Rectangle<float> r)
{
    return r.getWidth() > 0.0f && r.getHeight() > 0.0f;
}
} // namespace

// On the emerald skin layoutDeck has already narrowed the header by 8 on each side, and e widens
// the glass back over that margin. A header 1000 wide at x 0 becomes 984 at x 8, and its glass
// runs from p with a width of 1000 - 2p. The clamps keep a very small header from giving a
// negative size.
juce::Rectangle<float> headerGlassRect (juce::Rectangle<int> bounds)
{
    const auto b = bounds.toFloat();
    const float p = glassPanelInset();
    const float e = isEmeraldSkin() ? 8.0f : 0.0f;
    return { b.getX() - e + p, b.getY() + 4.0f, std::max (b.getWidth() + 2.0f * e - 2.0f * p, 0.0f),
             std::max (b.getHeight() - 8.0f, 0.0f) };
}

// The emerald skin uses the full height of the bar, other skins leave 2 free above and below: a
// bar 60 high gets glass 56 high.
juce::Rectangle<float> transportGlassRect (juce::Rectangle<int> bounds)
{
    const auto b = bounds.toFloat();
    const float p = glassPanelInset();
    const float d = isEmeraldSkin() ? 0.0f : 2.0f;
    return { b.getX() + p, b.getY() + d, std::max (b.getWidth() - 2.0f * p, 0.0f),
             std::max (b.getHeight() - 2.0f * d, 0.0f) };
}

juce::Rectangle<float> panelGlassRect (juce::Rectangle<int> bounds)
{
    const auto b = bounds.toFloat();
    const float p = glassPanelInset();
    return { b.getX() + p, b.getY() + p, std::max (b.getWidth() - 2.0f * p, 0.0f),
             std::max (b.getHeight() - 2.0f * p, 0.0f) };
}

//==============================================================================
GlassDeckLayout::GlassDeckLayout (GlassDeck& d, GlassDeckViews v) : deck (d), views (v) {}

// Uses both the deck and the scene area, so the two must outlive this object. The title hook is
// cleared only if layoutDeck ever set it.
GlassDeckLayout::~GlassDeckLayout()
{
    // both hooks point back here
    deck.onPaint = nullptr;
    if (titleHookSet)
        views.sceneArea.onGlassTitleChanged = nullptr;
}

// Every condition must hold, and the first that fails ends the check. The two owner callbacks may
// be unset, which counts as "no". An open scene settings card, or a Milkdrop view that is running
// or merely visible, is enough to send the panels back to the owner.
bool GlassDeckLayout::usesGlassDeck() const
{
    if (! isGlassSkin())
        return false;
    if (isFullScreen && isFullScreen())
        return false;
    if (isCompact (views.owner.getHeight()))
        return false;
    if (sceneOnOtherDisplay && sceneOnOtherDisplay())
        return false;
    if (views.sceneSettingsCard != nullptr && views.sceneSettingsCard->isVisible())
        return false;

    auto& area = views.sceneArea;
    if (! area.isVisible() || ! area.isGlassMode() || ! area.isSceneShown())
        return false;
    if (const auto* milkdrop = area.milkdropView(); milkdrop != nullptr && (milkdrop->isRunning() || milkdrop->isVisible()))
        return false;
    return area.meterMode() == 0 && ! area.isDetached() && area.wakeCounter() < 0 && area.playerView().isVisible();
}

void GlassDeckLayout::layoutDeck (juce::Rectangle<int> scene)
{
    // Kept even when the deck is not used, so that refreshGlassDeck can enter it later without a
    // relayout callback.
    lastScene = scene;
    if (! usesGlassDeck())
    {
        leaveGlassDeck();
        return;
    }
    auto* view = views.sceneArea.glassView();
    if (view == nullptr)
    {
        leaveGlassDeck();
        return;
    }

    // the scene area is centred on the scene rectangle and large enough to cover the whole window
    const int width = views.owner.getWidth(), height = views.owner.getHeight();
    const auto centre = hasArea (scene) ? juce::Point<int> (scene.getX() + scene.getWidth() / 2,
                                                            scene.getY() + scene.getHeight() / 2)
                                        : juce::Point<int> (width / 2, height / 2);
    // Taking the longer side in each direction makes the area reach both window edges while its
    // middle stays on the scene's. In a window of 1000 x 600 with the scene at (200, 50), 500 x
    // 400, the centre is (450, 250), the halves are 550 and 350, and the area becomes (-100,
    // -100), 1100 x 700.
    const int halfWidth = std::max (centre.x, width - centre.x);
    const int halfHeight = std::max (centre.y, height - centre.y);
    const juce::Point<int> offset (centre.x - halfWidth, centre.y - halfHeight);
    views.sceneArea.setBounds (offset.x, offset.y, 2 * halfWidth, 2 * halfHeight);

    if (isEmeraldSkin() && hasArea (views.header.getBounds()))
    {
        const auto b = views.header.getBounds();
        // Works on the header's present bounds, so each call takes off another 8 per side unless
        // the owner's layout has set them afresh first.
        views.header.setBounds (b.getX() + 8, b.getY(), std::max (std::max (b.getWidth() - 8, 0) - 8, 0),
                                b.getHeight());
    }

    // Also true after leaveGlassDeck, which takes the deck out of its parent, so the hooks are set
    // again on each entry.
    if (deck.getParentComponent() != view)
    {
        deck.setVisible (true);
        view->addChildComponent (deck);
        deck.onPaint = [this] (juce::Graphics& g) { paintDeck (g); };
        titleHookSet = true;
        views.sceneArea.onGlassTitleChanged = [this] (juce::Rectangle<int> r)
        {
            // the rectangle is in the scene area's coordinates
            deck.repaint (r - deck.getPosition());
        };
    }
    // Cancels the scene area's offset: with an offset of (-100, -100) the deck sits at (100, 100),
    // exactly over the window. Panels therefore keep the same bounds in the deck as in the owner.
    deck.setBounds (-offset.x, -offset.y, width, height);

    if (! inDeck)
    {
        // All indexes are read before the first panel moves, because taking one child out of the
        // owner shifts those behind it. The guard on inDeck keeps a repeated layout from
        // overwriting them with positions looked up after the move.
        moved.clear();
        for (auto* c : { &views.header, static_cast<juce::Component*> (&views.transport), &views.queuePanel,
                         &views.libraryPanel, views.eqPanel })
            if (c != nullptr)
                moved.emplace_back (c, views.owner.getIndexOfChildComponent (c));
        // Ascending order keeps the panels' stacking inside the deck and lets leaveGlassDeck put
        // them back from the lowest index up, so each index is valid again when its turn comes.
        std::stable_sort (moved.begin(), moved.end(),
                          [] (const auto& a, const auto& b) { return a.second < b.second; });
        for (auto& [component, index] : moved)
            deck.addChildComponent (component);
        inDeck = true;
    }

    glassPanel = scene - offset;
    views.sceneArea.setGlassPanel (true, glassPanel);
    setGlassBackdrop (true, picture);

    frosted = collectFrosted (offset);
    views.sceneArea.postFrostedPanes (frosted, 14.0f);

    setGlassBackdrop (true, picture);
    deck.repaint();
}

// Starts from the transport's glass and merges into it a visible panel that begins at most 4 above
// its bottom edge and overlaps it sideways, so bar and panel frost as one pane without a seam.
// With the pane ending at 98, a panel starting at 96 joins. The bottom then moves down to that
// panel's end, so a second panel beside it becomes a pane of its own. Results are shifted from the
// owner's into the scene area's coordinates.
std::vector<juce::Rectangle<int>> GlassDeckLayout::collectFrosted (juce::Point<int> offset) const
{
    std::vector<juce::Rectangle<float>> panes;
    juce::Rectangle<float> current;
    if (views.transport.isVisible())
        current = transportGlassRect (views.transport.getBounds());

    for (auto* panel : { &views.libraryPanel, &views.queuePanel, views.eqPanel })
    {
        if (panel == nullptr || ! panel->isVisible() || ! hasArea (panel->getBounds()))
            continue;
        const auto b = panel->getBounds().toFloat();
        const bool joins = hasArea (current) && b.getY() >= current.getBottom() - 4.0f
                           && current.getRight() > b.getX() && b.getRight() > current.getX();
        const auto glass = panelGlassRect (panel->getBounds());
        if (joins)
        {
            if (hasArea (glass))
                current = current.getUnion (glass);
        }
        else
        {
            panes.push_back (glass);
        }
    }
    if (hasArea (current))
        panes.push_back (current);
    if (views.header.isVisible())
        panes.push_back (headerGlassRect (views.header.getBounds()));

    std::vector<juce::Rectangle<int>> result;
    result.reserve (panes.size());
    for (const auto& r : panes)
        result.push_back (r.translated (static_cast<float> (-offset.x), static_cast<float> (-offset.y)).toNearestInt());
    return result;
}

// Draws glass for the header and transport only, behind the deck's children. The title comes last
// because setOrigin moves everything drawn after it into the scene area's coordinates.
void GlassDeckLayout::paintDeck (juce::Graphics& g)
{
    if (views.header.isVisible())
        drawGlassPanel (g, headerGlassRect (views.header.getBounds()), 14.0f, picture);
    if (views.transport.isVisible() && hasArea (views.transport.getBounds()))
        drawGlassPanel (g, transportGlassRect (views.transport.getBounds()), 14.0f, picture);
    g.setOrigin (-deck.getPosition());
    views.sceneArea.paintGlassTitle (g);
}

// May be called when nothing is in the deck, as layoutDeck does on each layout without glass.
// Clearing picture means the next entry starts without one until refreshGlassDeck reads the scene
// area again.
void GlassDeckLayout::leaveGlassDeck()
{
    if (inDeck)
    {
        for (auto& [component, index] : moved)
            views.owner.addChildComponent (component, index);
        moved.clear();
        inDeck = false;
    }
    if (auto* parent = deck.getParentComponent())
        parent->removeChildComponent (&deck);
    views.sceneArea.setGlassPanel (false, {});
    setGlassBackdrop (false, false);
    picture = false;
}

void GlassDeckLayout::refreshGlassDeck()
{
    // The mode has changed without a layout. The new layout does the rest, and a changed picture
    // state is picked up on the next call.
    if (usesGlassDeck() != inDeck)
    {
        if (relayout)
            relayout();
        else
            layoutDeck (lastScene);
        views.owner.repaint();
        return;
    }
    if (inDeck)
    {
        if (const bool hasPicture = views.sceneArea.hasPicture(); hasPicture != picture)
        {
            picture = hasPicture;
            setGlassBackdrop (true, picture);
            deck.repaint();
        }
    }
}

// In the deck the scene area covers more than the window, so its own bounds would be too large.
// Adding its position to glassPanel gives back the rectangle passed to layoutDeck: (300, 150) plus
// (-100, -100) is (200, 50).
juce::Rectangle<int> GlassDeckLayout::sceneBounds() const
{
    if (inDeck)
        return glassPanel + views.sceneArea.getPosition();
    return views.sceneArea.getBounds();
}

} // namespace tavelin
