#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tavelin::platform
{

/** Small window-manager requests for a window that draws its own title bar. `window` is the native handle of a
    top-level window; a stale or empty handle does nothing. Message thread only. */

/** Hands a drag that began at `screenPosition` (physical pixels) to the window manager: kind 1 moves the window,
    5 to 12 resize it from the top, left, right, bottom, top-left, top-right, bottom-left or bottom-right. True
    when the request was sent. */
bool beginWindowDrag (void* window, int kind, juce::Point<int> screenPosition);

/** Asks the window manager for its window menu near the window's top-left corner, `top` pixels down. */
void showSystemMenu (void* window, int top);

/** Asks for the title-bar colours of the system frame (ARGB); window managers that take no such hint ignore it. */
void setTitleBarColours (void* window, juce::uint32 caption, juce::uint32 border, juce::uint32 text);

} // namespace tavelin::platform
