#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tavelin::platform
{

/** What covers a screen area (physical pixels), for the live wallpaper, which pauses while nobody can see it.
    Empty when nothing does; "the system: full screen (4)" while another program's window is full screen and
    active; otherwise the frontmost other program's window that either is maximised on the area's monitor or
    contains the whole area, as its class, " '", its title and "'" (each at most 128 characters). Windows that
    are hidden, minimised, on another desktop, click-through, of this process, or of the desktop's own kinds
    (the desktop, docks and panels, toolbars, menus, utility palettes, splash screens, notifications) never
    count. Asks the window manager's lists (EWMH) on the calling thread's own display connection; empty without
    a display. Message thread. */
juce::String coveringWindow (juce::Rectangle<int> area);

/** True when coveringWindow names something. */
bool isAreaCovered (juce::Rectangle<int> area);

} // namespace tavelin::platform
