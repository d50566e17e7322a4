/*
 * Finds the window of another program that hides a given screen area and describes it as text,
 * where empty text means that nothing was found to cover it. The search runs on the calling
 * thread's own display connection and relies on what the window manager publishes: first the
 * active window, if it is full screen, then the stacking list from the top down. A listed window
 * has to pass a row of filters before its geometry is compared with the area. Properties may be
 * missing and windows may vanish during the search, so the helpers answer with empty values in
 * those cases. The yes-or-no question is the same search with its text reduced to a bool.
 */
#include <juce_graphics/juce_graphics.h>

#include "Source/Platform/CoveringWindows.h"

#include "X11ThreadDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace tavelin::platform
{
namespace
{
using Area = juce::Rectangle<int>;

// Limits the class and the title separately, in characters, so that a very long title cannot flood
// the description.
constexpr int textLimit = 128;

// False makes the server create a name it does not know yet, so a property nobody has set still
// gives a usable atom and simply reads as missing.
Atom atom (::Display* display, const char* name)
{
    return XInternAtom (display, name, False);
}

/** The 32-bit items of a property of the given type; empty when it is missing or the window is gone. */
std::vector<unsigned long> items (::Display* display, ::Window window, const char* name, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> result;
    // The length counts 32-bit units, so at most 65536 items are read. Xlib hands over format 32
    // data as C longs, 8 bytes each on a 64-bit system, which is why the items are read as
    // unsigned long and not as a 32-bit type.
    if (XGetWindowProperty (display, window, atom (display, name), 0, 1 << 16, False, type, &actualType, &format,
                            &count, &remaining, &data)
            == Success
        && data != nullptr && format == 32 && actualType == type)
        result.assign ((unsigned long*) data, (unsigned long*) data + count);
    if (data != nullptr)
        XFree (data);
    return result;
}

bool holds (const std::vector<unsigned long>& list, Atom wanted)
{
    return std::find (list.begin(), list.end(), wanted) != list.end();
}

/** The monitors of the screen: XRandR's (which include those set with --setmonitor), else Xinerama's screens,
    else the whole screen. */
std::vector<Area> monitors (::Display* display, ::Window root)
{
    std::vector<Area> found;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // XRRGetMonitors needs version 1.5 of the extension on the server, so the version is asked
    // before the call.
    if (XRRQueryExtension (display, &eventBase, &errorBase) && XRRQueryVersion (display, &major, &minor)
        && (major > 1 || (major == 1 && minor >= 5)))
    {
        int count = 0;
        if (auto* list = XRRGetMonitors (display, root, True, &count))
        {
            for (int i = 0; i < count; ++i)
                found.emplace_back (list[i].x, list[i].y, list[i].width, list[i].height);
            XRRFreeMonitors (list);
        }
    }
    if (found.empty() && XineramaQueryExtension (display, &eventBase, &errorBase) && XineramaIsActive (display))
    {
        int count = 0;
        if (auto* screens = XineramaQueryScreens (display, &count))
        {
            for (int i = 0; i < count; ++i)
                found.emplace_back (screens[i].x_org, screens[i].y_org, screens[i].width, screens[i].height);
            XFree (screens);
        }
    }
    // The result is never empty after this, so callers have at least one monitor to compare with.
    if (found.empty())
        found.emplace_back (0, 0, DisplayWidth (display, DefaultScreen (display)),
                            DisplayHeight (display, DefaultScreen (display)));
    return found;
}

/** The monitor that holds the largest part of the rectangle, -1 when it lies on none. */
int monitorOf (const std::vector<Area>& list, Area rectangle)
{
    // Starting from an overlap of 0 with a strict comparison keeps -1 when nothing overlaps, and
    // lets the earlier monitor win a tie. Example: with two 1920x1080 monitors side by side, a
    // 400x100 rectangle at x = 1800 overlaps them by 120x100 = 12000 and 280x100 = 28000 pixels,
    // so the answer is 1.
    int best = -1;
    juce::int64 bestOverlap = 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto overlap = list[i].getIntersection (rectangle);
        const auto size = (juce::int64) overlap.getWidth() * overlap.getHeight();
        if (size > bestOverlap)
        {
            bestOverlap = size;
            best = (int) i;
        }
    }
    return best;
}

/** The window's outer rectangle on the screen (with the frame the window manager reports), empty when the
    window has no geometry. */
Area outerRectangle (::Display* display, ::Window root, ::Window window)
{
    ::Window geometryRoot = 0, child = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (! XGetGeometry (display, window, &geometryRoot, &x, &y, &width, &height, &border, &depth) || width == 0
        || height == 0)
        return {};
    // XGetGeometry gave a position relative to the parent, which may be the window manager's
    // frame. This overwrites x and y with the position on the root window, the coordinates that
    // the monitors and the area use.
    if (! XTranslateCoordinates (display, window, root, 0, 0, &x, &y, &child))
        return {};
    Area outer (x, y, (int) width, (int) height);
    // The four extents are left, right, top and bottom. Example: a client of 800x600 at (100, 100)
    // with extents 5, 5, 30, 5 becomes 810x635 at (95, 70). Without exactly four values the client
    // rectangle is used as it is.
    const auto frame = items (display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (frame.size() == 4)
        outer = Area (x - (int) frame[0], y - (int) frame[2], (int) (width + frame[0] + frame[1]),
                      (int) (height + frame[2] + frame[3]));
    return outer;
}

// An empty input shape marks a window that lets the pointer through, such as an overlay. Without
// the shape extension no window can have one, so the answer is false.
bool hasEmptyInputShape (::Display* display, ::Window window, bool haveShape)
{
    if (! haveShape)
        return false;
    // The start value of -1 keeps a query that fails without setting the count from looking like
    // an empty shape.
    int count = -1, ordering = 0;
    auto* rectangles = XShapeGetRectangles (display, window, ShapeInput, &count, &ordering);
    if (rectangles != nullptr)
        XFree (rectangles);
    return count == 0;
}

// Prefers the UTF-8 title and falls back to the older property when that is missing, of another
// type or empty. The result may be empty, which the caller accepts.
juce::String titleOf (::Display* display, ::Window window)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    juce::String title;
    if (XGetWindowProperty (display, window, atom (display, "_NET_WM_NAME"), 0, 4096, False,
                            atom (display, "UTF8_STRING"), &actualType, &format, &count, &remaining, &data)
            == Success
        && data != nullptr && format == 8 && count > 0)
        title = juce::String::fromUTF8 ((const char*) data, (int) count);
    if (data != nullptr)
        XFree (data);
    if (title.isNotEmpty())
        return title;

    // WM_NAME may be Latin-1 or compound text: the library turns either into UTF-8
    XTextProperty name {};
    if (XGetWMName (display, window, &name) && name.value != nullptr)
    {
        char** list = nullptr;
        int pieces = 0;
        // A positive result only counts characters that could not be converted, and the list is
        // still usable then. Errors are negative, hence the comparison with >=.
        if (Xutf8TextPropertyToTextList (display, &name, &list, &pieces) >= Success && list != nullptr)
        {
            if (pieces > 0 && list[0] != nullptr)
                title = juce::String::fromUTF8 (list[0]);
            XFreeStringList (list);
        }
        XFree (name.value);
    }
    return title;
}

// Gives the class part of the hint and not the instance name. Xlib allocates both strings, so both
// are released here although one is used.
juce::String classOf (::Display* display, ::Window window)
{
    XClassHint hint {};
    juce::String name;
    if (XGetClassHint (display, window, &hint))
    {
        if (hint.res_class != nullptr)
            name = juce::String::fromUTF8 (hint.res_class);
        XFree (hint.res_name);
        XFree (hint.res_class);
    }
    return name;
}

// A window that does not publish a process id counts as another program's.
bool isOurs (::Display* display, ::Window window)
{
    const auto pid = items (display, window, "_NET_WM_PID", XA_CARDINAL);
    return ! pid.empty() && pid[0] == (unsigned long) ::getpid();
}

// the desktop's own kinds of window, never what hides the wallpaper
const char* const ignoredTypes[] = {
    "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK",          "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",    "_NET_WM_WINDOW_TYPE_UTILITY",       "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_COMBO",         "_NET_WM_WINDOW_TYPE_DND",
};

// Answers the first match from the top of the stack, so the text names the uppermost window that
// covers the area. Empty text means that no window passed all the tests.
juce::String findCovering (::Display* display, Area area)
{
    const auto root = DefaultRootWindow (display);

    // This test does not look at the area: a full-screen active window of another program counts
    // as covering, whichever monitor it is on.
    const auto active = items (display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (! active.empty() && active[0] != 0
        && holds (items (display, active[0], "_NET_WM_STATE", XA_ATOM), atom (display, "_NET_WM_STATE_FULLSCREEN"))
        && ! isOurs (display, active[0]))
        return "the system: full screen (4)";

    const auto screens = monitors (display, root);
    const int areaMonitor = monitorOf (screens, area);
    const auto currentDesktop = items (display, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    int eventBase = 0, errorBase = 0;
    const bool haveShape = XShapeQueryExtension (display, &eventBase, &errorBase);
    const Atom hidden = atom (display, "_NET_WM_STATE_HIDDEN");
    const Atom maximisedVertically = atom (display, "_NET_WM_STATE_MAXIMIZED_VERT");
    const Atom maximisedHorizontally = atom (display, "_NET_WM_STATE_MAXIMIZED_HORZ");
    std::vector<Atom> ignored;
    for (const auto* name : ignoredTypes)
        ignored.push_back (atom (display, name));

    // the list runs from the bottom of the stack to the top
    const auto stacking = items (display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it)
    {
        const auto window = (::Window) *it;
        XWindowAttributes attributes {};
        // Fails for a window that closed after the list was read, and also skips windows that are
        // unmapped or have an unmapped ancestor.
        if (! XGetWindowAttributes (display, window, &attributes) || attributes.map_state != IsViewable)
            continue;
        const auto state = items (display, window, "_NET_WM_STATE", XA_ATOM);
        if (holds (state, hidden))
            continue;
        const auto desktop = items (display, window, "_NET_WM_DESKTOP", XA_CARDINAL);
        // 0xFFFFFFFF stands for a window shown on all desktops. When either desktop number is
        // missing, the window stays a candidate.
        if (! desktop.empty() && ! currentDesktop.empty() && desktop[0] != 0xFFFFFFFFul
            && desktop[0] != currentDesktop[0])
            continue;
        const auto types = items (display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
        // One ignored type among those listed is enough to skip the window. A window without any
        // type passes.
        if (std::any_of (ignored.begin(), ignored.end(), [&] (Atom type) { return holds (types, type); }))
            continue;
        if (hasEmptyInputShape (display, window, haveShape) || isOurs (display, window))
            continue;
        const auto outer = outerRectangle (display, root, window);
        if (outer.isEmpty())
            continue;

        // Both directions are needed: a window maximised only vertically may fill just half of the
        // monitor and has to contain the area like any other.
        const bool maximised = holds (state, maximisedVertically) && holds (state, maximisedHorizontally);
        // A maximised window leaves room for panels, so it can be smaller than the area it hides:
        // on a 1920x1080 monitor with a 40 pixel panel it is 1920x1040 and does not contain the
        // full area. Being on the same monitor is therefore enough. The test for areaMonitor >= 0
        // prevents two rectangles that lie on no monitor from matching as -1 == -1.
        const bool covers = (maximised && areaMonitor >= 0 && monitorOf (screens, outer) == areaMonitor)
                            || outer.contains (area);
        // The quotes are part of the text even when class and title are both empty, so a match
        // never gives an empty string, which would read as not covered.
        if (covers)
            return classOf (display, window).substring (0, textLimit) + " '"
                   + titleOf (display, window).substring (0, textLimit) + "'";
    }
    return {};
}
} // namespace

// Runs on whichever thread calls it, over that thread's connection. Without a display the answer
// is empty, the same as for an uncovered area.
juce::String coveringWindow (juce::Rectangle<int> area)
{
    auto* display = x11::threadDisplay();
    if (display == nullptr)
        return {};
    // the windows are other programs': any may go away between two questions, which then simply fail
    x11::ErrorCheck check (display);
    auto text = findCovering (display, area);
    // The code itself is not needed. The call makes a last round trip, so that errors still on
    // their way are noted here.
    check.firstError();
    return text;
}

bool isAreaCovered (juce::Rectangle<int> area)
{
    return coveringWindow (area).isNotEmpty();
}

} // namespace tavelin::platform
