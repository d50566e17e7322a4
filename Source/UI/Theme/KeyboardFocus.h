#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavelin
{

/** Gives a visible `target` the keyboard focus now, and again at the next focus change inside its window while
    it shows without the focus: a window the system activates only after a menu has closed, a dialog that the
    window manager maps later, or a window not on the screen yet hands the focus to what had it before, so a grab
    at the opening alone is lost. The watch ends at the first focus report that finds the target focused, and when
    the target hides or goes. Message thread only. */
void focusWhenShown (juce::Component& target);

} // namespace tavelin
