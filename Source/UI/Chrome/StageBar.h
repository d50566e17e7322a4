#pragma once

#include "Source/UI/Theme/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tavelin
{

/** The fading bar over the full-screen scene: the title block (title, artist, format line), the position bar to
    drag, the time and six buttons. The owner pushes state in through the setters and fades it with setFade; at
    fade 0 it is transparent and its buttons are hidden. Hooks are called only when set. Message thread only. */
class StageBar : public juce::Component
{
public:
    StageBar();

    std::function<void()> onPlayPause;
    std::function<void()> onPrevious;
    std::function<void()> onNext;
    std::function<void()> onNextScene;
    std::function<void()> onTitle;
    std::function<void()> onLeaveFullScreen;
    std::function<void (double)> onSeek; ///< seconds, once per drag, at its release

    /** 0 to 1, clamped: the component's alpha; the buttons are hidden at 0. */
    void setFade (float value);
    /** With or without the title block: 138 or 82 px of bar. */
    void setMode (bool withTitle);
    void setTrack (const juce::String& title, const juce::String& artist, const juce::String& formatLine);
    /** Seconds; changes of 0.02 s or less repaint nothing. */
    void setPosition (double position, double length);
    void setPlaying (bool playing);
    /** A change ends a drag under way without a seek. */
    void setLive (bool live);
    void updateTexts();

    /** The position bar, 10 px high around the track. */
    juce::Rectangle<int> barArea() const;
    /** The seconds under a horizontal position, 0 to the length. */
    double positionAt (int x) const;
    int margin() const;
    int trackCentre() const { return (titleShown ? 64 : 8) + 4; }

    double getPosition() const noexcept { return position; }
    double getLength() const noexcept { return length; }
    float getFade() const noexcept { return fade; }
    bool isTitleShown() const noexcept { return titleShown; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    bool live = false;
    juce::String title, artist, formatLine;
    double position = 0.0;
    double length = 0.0;

public:
    double dragPosition = -1.0; ///< the seconds under the pointer during a drag; below 0 without one

private:
    bool titleShown = true;
    float fade = 0.0f;

public:
    IconButton previousButton { 2, {}, 0 };
    IconButton playButton { 0, {}, 1 };
    IconButton nextButton { 3, {}, 0 };
    IconButton nextSceneButton { 16, {}, 0 };
    IconButton titleButton { 27, {}, 0 };
    IconButton leaveButton { 26, {}, 0 };

    /** The rectangle the time is drawn in. */
    juce::Rectangle<int> timeArea() const;
    /** The format line's width in the title block (at least 8 px, at most a third of the block). */
    int formatWidth() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StageBar)
};

} // namespace tavelin
