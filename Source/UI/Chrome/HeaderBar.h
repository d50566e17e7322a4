#pragma once

#include "Source/UI/Chrome/WindowControls.h"
#include "Source/UI/Theme/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tavelin
{

/** The strip across the top of the main window: the logo and word mark at the left, the queue, equalizer,
    settings and mini-player buttons at the right and, while the window draws its own title bar, the minimise,
    maximise and close buttons at the far right. It paints no background (the owner paints the header strip
    behind it), reports clicks through its hooks (each called only when set) and tells the window which of its
    parts act as the caption. Message thread only. */
class HeaderBar : public juce::Component
{
public:
    HeaderBar();

    std::function<void()> onQueue;
    std::function<void()> onEqualizer;
    std::function<void()> onSettings;
    std::function<void()> onLogo; ///< a click on the header's left end
    std::function<void()> onMiniPlayer;
    std::function<void()> onMinimise;
    std::function<void()> onMaximise; ///< maximise or restore
    std::function<void()> onClose;

    bool windowButtons = false; ///< the three window buttons are shown
    bool maximised = false;
    int buttonsLeft = 0; ///< left edge of the leftmost button, written by the layout

    IconButton queueButton { 10, {}, 0 };
    IconButton equalizerButton { 7, {}, 0 };
    IconButton settingsButton { 9, {}, 0 };
    IconButton miniPlayerButton { 24, {}, 0 };
    IconButton minimiseButton { 21, {}, 0 };
    IconButton maximiseButton { 22, {}, 0 };
    IconButton closeButton { 13, {}, 0 };

    /** Tooltips and names in the current language, the maximise button's by the maximised state. */
    void updateTexts();
    /** Switches the maximise button between maximise and restore; nothing when the state is unchanged. */
    void setMaximised (bool isMaximised);
    /** Shows or hides the window buttons and lays the header out again. */
    void setWindowButtons (bool shown);
    /** Fills the caption height, the window buttons (while shown) and the interactive areas of the window's hit
        map, in the parent's coordinates. */
    void captionArea (WindowHitMap& map) const;
    /** The logo's square in the header's own coordinates. */
    juce::Rectangle<int> logoArea() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderBar)
};

} // namespace tavelin
