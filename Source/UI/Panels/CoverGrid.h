#pragma once

#include "Source/UI/Panels/CoverCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tavelin
{

/** A scrolling grid of cover tiles (albums or artists) with two lines of text under each. The user hovers, clicks,
    double-clicks or drives it with the keys; every request goes to onAction with the item's index. Pictures come
    from the cover cache, a lettered placeholder stands in while one is missing. Message thread. */
class CoverGrid : public juce::Component
{
public:
    struct Item
    {
        juce::String title;
        juce::String subtitle;
        juce::String shortSubtitle; ///< shown instead of subtitle when that does not fit; may be empty
        juce::String key; ///< names the picture in the cover cache
        juce::String file; ///< the music file the picture comes from
    };

    enum class Action
    {
        open = 0,
        play = 1,
        enqueue = 2,
        menu = 3,
        remove = 4
    };

    /** What a point of the content hits: an item (or -1) and its part (0 none, 1 tile, 2 play, 3 add). */
    struct Hit
    {
        int item = -1;
        int part = 0;
    };

    explicit CoverGrid (CoverCache& cache);
    ~CoverGrid() override;

    /** Keeps the selection when still in range, clears the hover, lays out and repaints. */
    void setItems (std::vector<Item> newItems);
    void select (int index, bool scrollIntoView);
    /** Keeps the first visible item at the top. */
    void setLargeTiles (bool large);
    void setScroll (double fraction);
    double scrollFraction() const;

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    /** The letter a placeholder shows: the first character of the trimmed title, in upper case. */
    static juce::String placeholderLetter (const juce::String& title);

    Hit hitTest (juce::Point<int> contentPoint) const;
    juce::Rectangle<int> cellBounds (int index) const;
    juce::Rectangle<int> playButtonBounds (int index) const;
    juce::Rectangle<int> addButtonBounds (int index) const;

    /** Called with the item index and the action. */
    std::function<void (int, Action)> onAction;

    class Content : public juce::Component, public juce::TooltipClient
    {
    public:
        explicit Content (CoverGrid& g) : grid (g) {}
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDoubleClick (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        juce::String getTooltip() override;

    private:
        CoverGrid& grid;
    };

    CoverCache& cache;
    std::vector<Item> items;
    bool largeTiles = false;
    int columns = 2;
    int tileSize = 96;
    int selected = -1;
    int hovered = -1;
    int hoveredPart = 0;
    juce::Viewport viewport;
    Content content { *this };

private:
    void layout();
    void raise (int index, Action action);
    void setHover (int item, int part);
    void repaintCell (int index);
    void paintCell (juce::Graphics& g, int index, float scale);
    int rowPitch() const { return tileSize + 50; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CoverGrid)
};

} // namespace tavelin
