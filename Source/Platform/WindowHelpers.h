#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace tavelin::platform
{

/** Small window-manager requests for a window that draws its own title bar. `window` is the native handle of a
    top-level window; a stale or empty handle does nothing. Message thread only. */

/** Readies the framework's display connection for top-level windows, also on a display where no window manager
    has run yet. The framework looks the window-manager property names (WM_PROTOCOLS, WM_STATE, _NET_WM_STATE,
    _MOTIF_WM_HINTS, ...) up once and only where they exist; a window made before a window manager created them
    goes without its close protocol, type, state and decoration hints, so that a window manager starting later
    closes it by killing the process or leaves it unframed. This creates the standard names and has the framework
    read them again. Message thread, before the first top-level window; nothing without a display. */
void prepareWindowSystem();

/** For a top-level window that should be showing: maps it again when it is not mapped, or withdraws and maps it
    again when a window manager runs but has not taken it in (a map that reached the display before the window
    manager watched it). True when it asked again. */
bool remapIfUnmanaged (void* window);

/** True when the window manager shows the window maximised (both ways). */
bool isZoomed (void* window);

/** When the window is maximised, asks the window manager to restore it and answers true; otherwise false. */
bool restoreIfZoomed (void* window);

/** Whether the desktop's active window is absent or belongs to this process; nothing when the window manager
    does not say which window is active. */
std::optional<bool> activeWindowIsOurs();

/** Hands a drag that began at `screenPosition` (physical pixels) to the window manager: kind 1 moves the window,
    5 to 12 resize it from the top, left, right, bottom, top-left, top-right, bottom-left or bottom-right. True
    when the request was sent. */
bool beginWindowDrag (void* window, int kind, juce::Point<int> screenPosition);

/** Asks the window manager for its window menu near the window's top-left corner, `top` pixels down. */
void showSystemMenu (void* window, int top);

/** Asks for the title-bar colours of the system frame (ARGB); window managers that take no such hint ignore it. */
void setTitleBarColours (void* window, juce::uint32 caption, juce::uint32 border, juce::uint32 text);

/** The tray host's window: the owner of the desktop's system-tray selection, null while no tray host runs. It
    changes when the tray host quits or another one starts. */
void* systemTrayHost();

/** Asks the tray host to take the (still unmapped) icon window in, `size` pixels square at least. The tray host
    maps it once it sits inside; mapping it before that would leave it to the window manager, or shrink it to
    nothing in hosts that take an icon mapped at the wrong moment as a hidden one. False without a host. */
bool requestTrayDock (void* window, void* host, int size);

/** Puts the minimum size of `size` pixels square back into the window's size hints when they lost it (the
    framework rewrites them on its first paint), so that the tray host keeps the icon at that size. Writes only
    when it is missing: every write makes the tray host lay its icons out again. */
void keepTrayIconSize (void* window, int size);

/** True when the window sits inside another window (a tray host took it in) rather than on the root window. */
bool isEmbeddedWindow (void* window);

} // namespace tavelin::platform
