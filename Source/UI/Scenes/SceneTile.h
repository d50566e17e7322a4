#pragma once

#include "Source/UI/Theme/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tavelin
{

/** One picture button of the scene browser: the scene's thumbnail with its name under it, a star for favourites
    (not on the MilkDrop tile), the accent frame and dot while it is the scene on screen. The browser sets the
    click (onClick) and lays the tiles out. Message thread only. */
class SceneTile : public juce::Button
{
public:
    SceneTile (const juce::String& key, const juce::String& name, const juce::String& collection);

    void setFavourite (bool favourite);
    /** The current flag and, for the MilkDrop tile, why it cannot run (a note disables the tile). */
    void setState (bool isCurrent, const juce::String& note);

    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    const juce::String key;
    const juce::String name;
    const juce::String collection;
    /** 0 calm, 1 medium, 2 energetic; -1 for the MilkDrop tile. */
    const int mood;
    /** Called by the star and by key F. */
    std::function<void()> onFavouriteToggle;
    juce::Image thumbnail;
    bool isCurrent = false;
    bool favourite = false;
    IconButton star;
    juce::String note;

protected:
    void paintButton (juce::Graphics& g, bool isMouseOver, bool isDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SceneTile)
};

/** The picture of a scene key: a built-in thumbnail, decoded once and kept for the process (at most 320 px
    wide), else the preview of the pack scene with that key (looked up every time, so packs installed later show
    theirs), else a null picture. Message thread. */
juce::Image sceneThumbnail (const juce::String& key);

/** The bytes of a data file held in the program by its resource name ("galaxy_jpg"); null and size 0 for an
    unknown name. */
const char* namedResource (const char* resourceName, int& size);

} // namespace tavelin
