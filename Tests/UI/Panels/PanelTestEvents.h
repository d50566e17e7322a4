#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavelin::test
{

/** A synthetic mouse event on the component at (x, y) with the given buttons and keys held. */
inline juce::MouseEvent mouseAt (juce::Component& component, int x, int y, juce::ModifierKeys mods, int clicks = 1)
{
    const juce::Point<float> p ((float) x, (float) y);
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &component, &component, now, p, now, clicks, false);
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

/** Writes the picture as a PNG into the screenshot folder, for looking at. */
inline void keepScreenshot (const juce::Image& image, const juce::String& folder, const juce::String& name)
{
    const juce::File dir (folder);
    dir.createDirectory();
    auto file = dir.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace tavelin::test
