#pragma once

#include "Source/UI/Theme/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tavelin
{

/** The window's content in the mini-player mode: cover, title and artist, the position slider with the time, the
    play controls, a button back to the full window and, while the window has no system title bar, its own close
    button and window dragging. The owner pushes state in through the setters; the hooks report the user's
    actions, each called only when set. Message thread only. */
class MiniPlayer : public juce::Component, public juce::SettableTooltipClient
{
public:
    MiniPlayer();

    std::function<void()> onPlayPause;
    std::function<void()> onPrevious;
    std::function<void()> onNext;
    std::function<void()> onExpand; ///< the expand button and a double click
    std::function<void()> onClose;
    std::function<void (double)> onSeek; ///< seconds

    /** Always repaints. */
    void setTrack (const juce::String& title, const juce::String& artist);
    /** An empty image shows the flat logo mark. */
    void setCover (const juce::Image& image);
    /** Seconds; changes of 0.02 s or less do nothing. While the slider is held only the stored values change. */
    void setPosition (double position, double length);
    void setPlaying (bool playing);
    /** Disables the slider; the next position update with a length enables it again. */
    void setLive (bool live);
    /** The window has no system title bar: show the close button and drag the window. */
    void setWindowButtons (bool shown);
    void updateTexts();

    juce::Rectangle<int> coverArea() const;
    juce::Rectangle<int> textArea() const;
    juce::Rectangle<int> positionArea() const;

    double getPosition() const noexcept { return position; }
    double getLength() const noexcept { return length; }
    bool isLive() const noexcept { return live; }
    bool isDragging() const noexcept { return dragging; }
    /** The text shown as the time: "LIVE", or position (the slider's while it is held) and length. */
    juce::String timeText() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;

private:
    bool live = false;
    juce::String title, artist;

public:
    juce::Image cover;
    juce::Image backdrop; ///< the cover at 12 x 12 pixels

private:
    double position = 0.0;
    double length = 0.0;

public:
    bool windowButtons = false;

private:
    bool dragging = false;
    juce::Component* dragged = nullptr;
    bool held = false; // a mouse button is down on the slider

public:
    juce::ComponentDragger dragger;
    juce::ComponentBoundsConstrainer constrainer;
    juce::Slider positionSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    IconButton previousButton { 2, {}, 0 };
    IconButton playButton { 0, {}, 1 };
    IconButton nextButton { 3, {}, 0 };
    IconButton expandButton { 25, {}, 0 };
    IconButton closeButton { 13, {}, 0 };

private:
    struct Layout
    {
        int c, m, coverY, ch, t, bh, x0, a, sh;
    };
    Layout layout() const;

public:
    bool sliderHeld() const;

private:

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MiniPlayer)
};

} // namespace tavelin
