#pragma once

#include "Source/UI/Theme/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tavelin
{

/** The strip at the bottom of the main window: the format line with its plate and the sleep plate, mute and
    volume at the right; the position bar to click or drag; the elapsed and total time (or "LIVE"); and the row of
    buttons. It keeps no playback state of its own: the owner pushes state in through the setters, which repaint
    only what changed, and the bar reports the user's actions through its hooks (each called only when set). It
    paints no background. Message thread only. */
class TransportBar : public juce::Component, public juce::SettableTooltipClient
{
public:
    TransportBar();

    std::function<void()> onPlayPause;
    std::function<void()> onPrevious;
    std::function<void()> onNext;
    std::function<void()> onShuffle;
    std::function<void()> onRepeat;
    std::function<void()> onMute;
    std::function<void()> onScenes;
    std::function<void()> onFullScreen;
    std::function<void()> onSleepPlate;
    std::function<void (double)> onSeek; ///< seconds, once per drag, at its release
    std::function<void (float)> onVolume; ///< 0 to 1, when the user moves the slider

    /** Seconds; changes of 0.02 s or less repaint nothing. */
    void setPosition (double position, double length);
    /** A live stream has no position to move; ends a drag under way without a seek. */
    void setLive (bool live);
    void setFormat (const juce::String& formatLine, const juce::String& rateNote, bool lossless, bool hiRes);
    void setBitPerfect (bool on);
    /** The sleep timer's label; the plate shows while it is not empty. */
    void setSleepText (const juce::String& text);
    /** Moves the slider without calling onVolume. */
    void setVolume (float volume, bool muted);
    /** 0 off, 1 the whole queue, 2 this track. */
    void setRepeat (int mode);
    void setPlaying (bool playing);
    /** Tooltips and names in the current language. */
    void updateTexts();

    /** The time under a horizontal position on the position bar, 0 to the length. */
    double timeAt (int x) const;
    /** Where a press starts a drag on the position bar. */
    juce::Rectangle<int> seekArea() const;

    bool isLive() const noexcept { return live; }
    bool isBitPerfect() const noexcept { return bitPerfect; }
    double getPosition() const noexcept { return position; }
    double getLength() const noexcept { return length; }
    const juce::String& getFormatLine() const noexcept { return formatLine; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    bool live = false;
    juce::String formatLine;
    juce::String rateNote; // "→ 48 kHz" when the device plays at another rate

public:
    juce::String sleepText;
    juce::Rectangle<int> sleepPlate; ///< where the sleep plate was last painted

private:
    bool lossless = false;
    bool hiRes = false;
    bool bitPerfect = false;
    double position = 0.0;
    double length = 0.0; // 0: unknown

public:
    double dragTime = -1.0; ///< the time under the pointer during a drag on the position bar; -1 without one

    IconButton shuffleButton { 4, {}, 0 };
    IconButton previousButton { 2, {}, 0 };
    IconButton playButton { 0, {}, 1 };
    IconButton nextButton { 3, {}, 0 };
    IconButton repeatButton { 5, {}, 0 };
    IconButton muteButton { 14, {}, 0 };
    IconButton scenesButton { 16, {}, 0 };
    IconButton fullScreenButton { 17, {}, 0 };
    juce::Slider volumeSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };

private:
    juce::Rectangle<int> timeArea() const;
    /** Where the position knob is drawn now, its soft edge included; empty without a length. */
    juce::Rectangle<int> knobArea() const;
    juce::Rectangle<int> textRow() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportBar)
};

} // namespace tavelin
