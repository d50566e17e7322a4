#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavelin
{

/** How long focusWhenShown keeps watching. */
enum class FocusHold
{
    /** Until the target has had the focus once: then Tab and clicks move it freely (a dialog's fields). */
    untilTaken,
    /** While the target shows: focus that lands elsewhere in its window comes back (a card over the window). */
    whileShown
};

/** Gives a visible `target` the keyboard focus now, and again when the focus lands elsewhere in its window: a
    window the system activates only after a menu has closed, a dialog that the window manager maps later, or a
    window not on the screen yet hands the focus back to what had it before, so a grab at the opening alone is
    lost. Focus in another window is left alone. The watch ends as `hold` says, and when the target hides or goes.
    Message thread only. */
void focusWhenShown (juce::Component& target, FocusHold hold = FocusHold::untilTaken);

} // namespace tavelin
