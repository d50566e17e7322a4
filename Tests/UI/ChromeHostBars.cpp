/*
 * Puts the real bars into components that play their owner, so their hooks can be watched without
 * a player. makeBarsContent picks the component by kind and reads its switches from the arguments.
 * The constructors wire the hooks to print a line; where a click changes something, the handler
 * also updates its own copy of the state and pushes it back into the bar. Track, volume and a
 * length of 200 s are made up, and nothing here advances the position. The handlers capture the
 * component that holds the bar, so they can't outlive it.
 */
#include "ChromeHostBars.h"

#include "Source/UI/Chrome/HeaderBar.h"
#include "Source/UI/Chrome/MiniPlayer.h"
#include "Source/UI/Chrome/StageBar.h"
#include "Source/UI/Chrome/TransportBar.h"
#include "Source/UI/Theme/PanelPainters.h"
#include "Source/UI/Theme/Theme.h"

#include <iostream>

namespace
{
using namespace tavelin;

void print (const juce::String& line)
{
    std::cout << line << std::endl;
}

/** Header, glass panel and transport bar stacked as in the window: 44 px, the panel, 152 px. */
class Bars : public juce::Component
{
public:
    explicit Bars (bool windowButtons)
    {
        header.onQueue = [] { print ("onQueue"); };
        header.onEqualizer = [] { print ("onEqualizer"); };
        header.onSettings = [] { print ("onSettings"); };
        header.onLogo = [] { print ("onLogo"); };
        header.onMiniPlayer = [] { print ("onMiniPlayer"); };
        header.onMinimise = [] { print ("onMinimise"); };
        header.onMaximise = [this] {
            print ("onMaximise");
            // The host window keeps its size; the header is just told the new state, as an owner
            // would tell it.
            header.setMaximised (! header.maximised);
        };
        header.onClose = [] { print ("onClose"); };
        header.setWindowButtons (windowButtons);

        transport.onPlayPause = [this] {
            print ("onPlayPause");
            playing = ! playing;
            transport.setPlaying (playing);
        };
        transport.onPrevious = [] { print ("onPrevious"); };
        transport.onNext = [] { print ("onNext"); };
        transport.onShuffle = [this] {
            print ("onShuffle");
            // active is a plain field, so the button has to be told to repaint.
            transport.shuffleButton.active = ! transport.shuffleButton.active;
            transport.shuffleButton.repaint();
        };
        transport.onRepeat = [this] {
            print ("onRepeat");
            // The repeat mode steps 0, 1, 2 and back to 0.
            repeat = (repeat + 1) % 3;
            transport.setRepeat (repeat);
        };
        transport.onMute = [this] {
            print ("onMute");
            muted = ! muted;
            // Mute goes in beside the slider's value, so unmuting hands back the same volume.
            transport.setVolume ((float) transport.volumeSlider.getValue(), muted);
        };
        transport.onScenes = [] { print ("onScenes"); };
        transport.onFullScreen = [] { print ("onFullScreen"); };
        transport.onSleepPlate = [] { print ("onSleepPlate"); };
        transport.onSeek = [this] (double t) {
            print ("onSeek " + juce::String (t, 2));
            transport.setPosition (t, 200.0);
        };
        transport.onVolume = [] (float v) { print ("onVolume " + juce::String (v, 3)); };

        // fromUTF8 is needed because a plain char string is taken as ASCII. The space after the
        // last escape also ends it: a hex digit there would be read as part of it.
        transport.setFormat ("FLAC 24 bit 96 kHz stereo", juce::String::fromUTF8 ("\xe2\x86\x92 48 kHz"), true, true);
        transport.setPosition (62.0, 200.0);
        transport.setVolume (0.6f, false);
        transport.setSleepText ("SLEEP 12:00");

        addAndMakeVisible (header);
        addAndMakeVisible (transport);
        setWantsKeyboardFocus (true);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (shownBackground());
        paintHeaderBackground (g, header.getBounds().toFloat());
        // In a window 460 px high the transport bar starts at 308, so the middle is 264 px high
        // and the glass panel, inset by 16, 232.
        const auto middle =
            juce::Rectangle<int> (0, header.getBottom(), getWidth(), transport.getY() - header.getBottom());
        drawGlassPanel (g, middle.reduced (16).toFloat(), 14.0f, false);
        paintPanelBackground (g, transport.getBounds().toFloat());
    }

    void resized() override
    {
        auto area = getLocalBounds();
        // The header is served first: below 196 px of height the transport bar gets what is left,
        // such as 106 px of 150.
        header.setBounds (area.removeFromTop (44));
        transport.setBounds (area.removeFromBottom (152));
    }

private:
    HeaderBar header;
    TransportBar transport;
    bool playing = false, muted = false;
    int repeat = 0;
};
/** A made-up cover: a diagonal gradient from orange to violet with a light disc. */
juce::Image makeCover()
{
    juce::Image image (juce::Image::RGB, 200, 200, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFFFF8A30), 0, 0, juce::Colour (0xFF6A2CC0), 200, 200, false));
    g.fillAll();
    g.setColour (juce::Colour (0xFFFFE6B0));
    // 60 px in from each side, so the 80 px disc sits in the middle of the 200 px cover.
    g.fillEllipse (60, 60, 80, 80);
    return image;
}

/** The mini player filling the window, as in the player's mini mode. */
class Mini : public juce::Component
{
public:
    Mini (bool windowButtons, bool withCover)
    {
        mini.onPlayPause = [this] {
            print ("onPlayPause");
            playing = ! playing;
            mini.setPlaying (playing);
        };
        mini.onPrevious = [] { print ("onPrevious"); };
        mini.onNext = [] { print ("onNext"); };
        mini.onExpand = [] { print ("onExpand"); };
        mini.onClose = [] { print ("onClose"); };
        mini.onSeek = [this] (double t) {
            print ("onSeek " + juce::String (t, 2));
            // The position is sent back at once, as nothing here plays and would move it.
            mini.setPosition (t, 200.0);
        };
        mini.setTrack ("Night Drive", "The Examples");
        mini.setPosition (62.0, 200.0);
        mini.setWindowButtons (windowButtons);
        if (withCover)
            mini.setCover (makeCover());
        addAndMakeVisible (mini);
        setWantsKeyboardFocus (true);
    }
    void resized() override { mini.setBounds (getLocalBounds()); }

private:
    MiniPlayer mini;
    bool playing = false;
};

/** The stage bar over a stand-in scene at the bottom of the window, fully shown. */
class Stage : public juce::Component
{
public:
    explicit Stage (bool withTitle)
    {
        bar.onPlayPause = [this] {
            print ("onPlayPause");
            playing = ! playing;
            bar.setPlaying (playing);
        };
        bar.onPrevious = [] { print ("onPrevious"); };
        bar.onNext = [] { print ("onNext"); };
        bar.onNextScene = [] { print ("onNextScene"); };
        bar.onTitle = [this] {
            print ("onTitle");
            bar.setMode (! bar.isTitleShown());
            // The bar's height depends on its mode and the window's size doesn't change, so the
            // layout has to be run by hand.
            resized();
        };
        bar.onLeaveFullScreen = [] { print ("onLeaveFullScreen"); };
        bar.onSeek = [this] (double t) {
            print ("onSeek " + juce::String (t, 2));
            bar.setPosition (t, 200.0);
        };
        bar.setTrack ("Night Drive", "The Examples", "FLAC 24 bit 96 kHz stereo");
        bar.setPosition (62.0, 200.0);
        bar.setMode (withTitle);
        addAndMakeVisible (bar);
        bar.setFade (1.0f);
        setWantsKeyboardFocus (true);
    }
    void paint (juce::Graphics& g) override
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF10204A), 0, 0, juce::Colour (0xFF3A1050), 0,
                                                 (float) getHeight(), false));
        g.fillAll();
    }
    void resized() override
    {
        // Anchored to the bottom, so the title grows the bar upwards: in 460 px of height it
        // starts at 322 with the title and at 378 without.
        const int h = bar.isTitleShown() ? 138 : 82;
        bar.setBounds (0, getHeight() - h, getWidth(), h);
    }

private:
    StageBar bar;
    bool playing = false;
};
} // namespace

// The empty result for another kind tells initialise() to keep the content it has built. Switches
// are found anywhere among the arguments; the stage bar's title is shown unless "--no-title" is
// given.
std::unique_ptr<juce::Component> makeBarsContent (const juce::String& kind, const juce::StringArray& arguments)
{
    if (kind == "mini-player")
        return std::make_unique<Mini> (arguments.contains ("--window-buttons"), arguments.contains ("--cover"));
    if (kind == "stage-bar")
        return std::make_unique<Stage> (! arguments.contains ("--no-title"));
    if (kind != "bars")
        return {};
    return std::make_unique<Bars> (arguments.contains ("--window-buttons"));
}
