#pragma once

#include "Tests/Support/MessagePump.h"
#include "Tests/Support/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** What the window tests of the scene views share: the message pump and keeping screenshots. */
namespace tavelin::test
{

#ifdef TAVELIN_SHOT_DIR
/** The screen inside `r` (screen coordinates), kept as PNG in the build folder. */
inline juce::Image screenshot (juce::Rectangle<int> r, const juce::String& name)
{
    const auto file = juce::File (TAVELIN_SHOT_DIR).getChildFile (name + ".png");
    file.deleteFile();
    const auto crop = juce::String (r.getWidth()) + "x" + juce::String (r.getHeight()) + "+" + juce::String (r.getX())
                      + "+" + juce::String (r.getY());
    if (runTool ({ "import", "-window", "root", "-crop", crop, "+repage", file.getFullPathName() }) != 0)
        return {};
    return juce::ImageFileFormat::loadFrom (file);
}

/** The screen, cut to the component's area. */
inline juce::Image screenshot (const juce::Component& component, const juce::String& name)
{
    return screenshot (component.getScreenBounds(), name);
}
#endif

} // namespace tavelin::test
