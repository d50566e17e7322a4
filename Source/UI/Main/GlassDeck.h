#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace tavelin
{

class SceneArea;
class TransportBar;

/** The transparent layer of the glass skins: it lies inside the scene area's picture view, stretched over the
    whole main window, and holds the bars and panels so that they float over the moving scene. It takes no clicks
    itself; its children do. Message thread. */
class GlassDeck : public juce::Component
{
public:
    GlassDeck();

    std::function<void (juce::Graphics&)> onPaint;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlassDeck)
};

/** The glass rectangles of a header, a transport bar and a side panel from their bounds, for the current skin. */
juce::Rectangle<float> headerGlassRect (juce::Rectangle<int> bounds);
juce::Rectangle<float> transportGlassRect (juce::Rectangle<int> bounds);
juce::Rectangle<float> panelGlassRect (juce::Rectangle<int> bounds);

/** What the deck moves and reads. The equalizer panel is made late in the owner's constructor, the scene
    settings card may be missing: both are pointers that may stay empty. */
struct GlassDeckViews
{
    juce::Component& owner; ///< the main component: the deck's panels come from and go back to it
    juce::Component& header;
    SceneArea& sceneArea;
    TransportBar& transport;
    juce::Component& queuePanel;
    juce::Component& libraryPanel;
    juce::Component* eqPanel = nullptr;
    juce::Component* sceneSettingsCard = nullptr;
};

/** Puts the bars and panels of the glass skins into the deck over the scene and takes them out again. Every layout
    of the main window ends in layoutDeck; the interface timer calls refreshGlassDeck to catch what changes without
    a layout. Message thread. */
class GlassDeckLayout
{
public:
    GlassDeckLayout (GlassDeck& deck, GlassDeckViews views);
    ~GlassDeckLayout();

    /** Owner's state the deck reads: full screen, and the display the scene is on (empty: the window). */
    std::function<bool()> isFullScreen;
    std::function<bool()> sceneOnOtherDisplay;
    /** Lays the main window out again (its resized, which ends here in layoutDeck). */
    std::function<void()> relayout;

    void setEqualizerPanel (juce::Component* panel) { views.eqPanel = panel; }
    void setSceneSettingsCard (juce::Component* card) { views.sceneSettingsCard = card; }

    /** Whether the scene shows under the whole window with the panels on glass now. */
    bool usesGlassDeck() const;
    /** Takes the scene rectangle in the owner's coordinates. */
    void layoutDeck (juce::Rectangle<int> scene);
    void leaveGlassDeck();
    void refreshGlassDeck();
    /** The visible scene rectangle in the owner's coordinates: where notes appear. */
    juce::Rectangle<int> sceneBounds() const;

    bool panelsInDeck() const noexcept { return inDeck; }
    bool overPicture() const noexcept { return picture; }
    /** The frosted rectangles of the last layout, in the scene area's coordinates. */
    const std::vector<juce::Rectangle<int>>& frostedRectangles() const noexcept { return frosted; }

private:
    void paintDeck (juce::Graphics& g);
    std::vector<juce::Rectangle<int>> collectFrosted (juce::Point<int> offset) const;

    GlassDeck& deck;
    GlassDeckViews views;
    bool inDeck = false;
    bool picture = false;
    bool titleHookSet = false;
    std::vector<std::pair<juce::Component*, int>> moved;
    std::vector<juce::Rectangle<int>> frosted;
    juce::Rectangle<int> glassPanel; ///< in the scene area's coordinates
    juce::Rectangle<int> lastScene;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlassDeckLayout)
};

} // namespace tavelin
