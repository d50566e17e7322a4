#include "ChromeHostBars.h"

#include "Source/UI/Chrome/HeaderBar.h"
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
            transport.shuffleButton.active = ! transport.shuffleButton.active;
            transport.shuffleButton.repaint();
        };
        transport.onRepeat = [this] {
            print ("onRepeat");
            repeat = (repeat + 1) % 3;
            transport.setRepeat (repeat);
        };
        transport.onMute = [this] {
            print ("onMute");
            muted = ! muted;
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
        const auto middle =
            juce::Rectangle<int> (0, header.getBottom(), getWidth(), transport.getY() - header.getBottom());
        drawGlassPanel (g, middle.reduced (16).toFloat(), 14.0f, false);
        paintPanelBackground (g, transport.getBounds().toFloat());
    }

    void resized() override
    {
        auto area = getLocalBounds();
        header.setBounds (area.removeFromTop (44));
        transport.setBounds (area.removeFromBottom (152));
    }

private:
    HeaderBar header;
    TransportBar transport;
    bool playing = false, muted = false;
    int repeat = 0;
};
} // namespace

std::unique_ptr<juce::Component> makeBarsContent (const juce::String& kind, const juce::StringArray& arguments)
{
    if (kind != "bars")
        return {};
    return std::make_unique<Bars> (arguments.contains ("--window-buttons"));
}
