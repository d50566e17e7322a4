#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The bars of chrome_host: "--component bars" shows the header bar over its strip, a glass panel and the
    transport bar, 900 px wide; "--window-buttons" shows the header's window buttons. Every hook prints one line.
    Gives nothing for any other component name. */
std::unique_ptr<juce::Component> makeBarsContent (const juce::String& kind, const juce::StringArray& arguments);
