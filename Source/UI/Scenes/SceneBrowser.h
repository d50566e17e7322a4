#pragma once

#include "SceneTile.h"
#include "Source/UI/Cards/OverlayCard.h"

#include <functional>
#include <memory>
#include <vector>

namespace tavelin
{

/** The SCENES card: a tile per scene of the catalogue plus the MilkDrop tile, grouped under collection headings,
    filtered by page: 0 all, 1 calm, 2 medium, 3 energetic, 4 favourites. A tile click closes the card (when
    closable) and reports the key; the owner keeps page and favourites in its settings through the callbacks and
    sets them again before each opening. Message thread only. */
class SceneBrowser : public OverlayCard
{
public:
    /** One collection heading of the grid. */
    struct Section
    {
        juce::String name;
        int tileCount = 0;
        int top = 0;
        int sceneCount = 0; // tiles other than the MilkDrop tile
    };

    /** The scrolled component; the tiles are its children and paint over its headings. */
    class Grid : public juce::Component
    {
    public:
        std::vector<Section> sections;
        juce::String message;

        void paint (juce::Graphics& g) override;
    };

    SceneBrowser();
    ~SceneBrowser() override;

    std::function<void (const juce::String& key)> onPick;
    std::function<void (const juce::StringArray& keys)> onFavouritesChanged;
    std::function<void()> onPacks;
    std::function<void (int page)> onPageChanged;

    /** Makes the tiles again from the current catalogue; favourites are kept. */
    void rebuildTiles();
    /** The page clamped to 0 .. 4; does not report it. */
    void setMood (int page);
    void setFavourites (const juce::StringArray& keys);
    /** Flips one tile's favourite flag and reports the new list; nothing for the MilkDrop tile or an unknown key. */
    void toggleFavourite (const juce::String& key);
    /** In tile order. */
    juce::StringArray favouriteKeys() const;
    /** Marks the current scene, gives the MilkDrop tile its note (empty when the presets can run) and shows the
        card scrolled to the current tile. */
    void setCurrent (const juce::String& currentKey, const juce::String& milkdropNote);
    /** Exact key comparison; null when none. */
    SceneTile* findTile (const juce::String& key) const;
    bool showsTile (const SceneTile& tile) const;
    void updateTabs();

    juce::Rectangle<int> preferredSize() const override { return { 0, 0, 404, 2000 }; }
    void paintContent (juce::Graphics& g, juce::Rectangle<int> card) override;
    void layoutContent (juce::Rectangle<int> card) override;

    static constexpr int scrollBarThickness = 8;

    juce::Viewport viewport;
    Grid grid;
    std::vector<std::unique_ptr<SceneTile>> tiles;
    std::vector<std::unique_ptr<juce::TextButton>> tabs;
    IconButton star;
    juce::TextButton packs;
    int page = 0;

private:
    void choosePage (int newPage);
    void relayout();
};

} // namespace tavelin
