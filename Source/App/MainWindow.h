#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavelin
{

/** The program's main window. This first form holds an empty content area; the window's own geometry, title
    bar, tray and hotkey come with the full main window. Message thread. */
class MainWindow : public juce::DocumentWindow
{
public:
    explicit MainWindow (const juce::String& title);

    /** Shows the window (also from the tray or minimised) and gives it the focus. */
    void bringToFront();

    void closeButtonPressed() override;
};

} // namespace tavelin
