// The framework's display connection is needed here: the window manager can only take over a drag once the
// connection that holds the pointer (the framework's, from the button press) lets it go.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "Source/Platform/WindowHelpers.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include <unistd.h>

namespace tavelin::platform
{

namespace
{

::Display* frameworkDisplay()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

// _NET_WM_MOVERESIZE directions, indexed by window-control kind (5 top .. 12 bottom-right); 8 is a move
constexpr long directionOfKind[] = { -1, 8, -1, -1, -1, 1, 7, 3, 5, 0, 2, 6, 4 };

void sendToRoot (::Display* display, ::Window window, const char* type, const long (&data)[5])
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, type, False);
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        event.xclient.data.l[i] = data[i];
    XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush (display);
}

/** The 32-bit items of a window property, empty when it is missing. */
std::vector<unsigned long> readProperty (::Display* display, ::Window window, const char* name, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, 64, False, type, &actualType,
                            &format, &count, &remaining, &data)
            == Success
        && data != nullptr && format == 32 && actualType == type)
        items.assign ((unsigned long*) data, (unsigned long*) data + count);
    if (data != nullptr)
        XFree (data);
    return items;
}

/** Errors of the requests made while it exists are swallowed and noted, for reading a window that another
    program owns and may destroy at any moment. The error handler is process-wide: others' errors go on to the
    handler it replaced. */
class ErrorTrap
{
public:
    explicit ErrorTrap (::Display* d) : display (d)
    {
        XSync (display, False);
        trapped = display;
        failed = false;
        previous = XSetErrorHandler (handle);
    }

    ~ErrorTrap()
    {
        XSync (display, False);
        XSetErrorHandler (previous);
        trapped = nullptr;
    }

    bool hasFailed() const
    {
        XSync (display, False);
        return failed;
    }

private:
    static int handle (::Display* d, XErrorEvent* error)
    {
        if (d == trapped)
        {
            failed = true;
            return 0;
        }
        return previous != nullptr ? previous (d, error) : 0;
    }

    ::Display* display;
    static inline ::Display* trapped = nullptr;
    static inline bool failed = false;
    static inline XErrorHandler previous = nullptr;
};

// The ICCCM and EWMH names the framework looks up only if they exist (the older KDE and GNOME hints stay out:
// a window manager that knows them creates them itself)
const char* const windowManagerNames[] = {
    "WM_PROTOCOLS",
    "WM_TAKE_FOCUS",
    "WM_DELETE_WINDOW",
    "WM_CHANGE_STATE",
    "WM_STATE",
    "_NET_WM_PING",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_ALLOWED_ACTIONS",
    "_NET_WM_ACTION_RESIZE",
    "_NET_WM_ACTION_FULLSCREEN",
    "_NET_WM_ACTION_MINIMIZE",
    "_NET_WM_ACTION_CLOSE",
    "_NET_FRAME_EXTENTS",
    "_NET_WORKAREA",
    "_MOTIF_WM_HINTS",
};

} // namespace

void prepareWindowSystem()
{
    auto* system = juce::XWindowSystem::getInstance();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    constexpr int count = (int) std::size (windowManagerNames);
    Atom atoms[count] {};
    XInternAtoms (display, const_cast<char**> (windowManagerNames), count, False, atoms);
    // the framework keeps its table for the connection's lifetime; it is a plain member, not a constant
    const_cast<juce::XWindowSystemUtilities::Atoms&> (system->getAtoms()) =
        juce::XWindowSystemUtilities::Atoms (display);
}

bool remapIfUnmanaged (void* window)
{
    auto* display = frameworkDisplay();
    if (display == nullptr || window == nullptr)
        return false;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const ErrorTrap trap (display);
    const auto handle = (::Window) (juce::pointer_sized_uint) window;
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, handle, &attributes) == 0 || trap.hasFailed() || attributes.override_redirect)
        return false;

    // a window manager runs when the root names a check window that still exists
    const auto root = DefaultRootWindow (display);
    const auto check = readProperty (display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    XWindowAttributes checkAttributes {};
    const bool managerRuns = ! check.empty() && check.front() != None
        && XGetWindowAttributes (display, (::Window) check.front(), &checkAttributes) != 0 && ! trap.hasFailed();
    const auto wmState = XInternAtom (display, "WM_STATE", False);
    const bool managed = ! readProperty (display, handle, "WM_STATE", wmState).empty();

    if (attributes.map_state == IsUnmapped)
    {
        if (managerRuns && managed)
            return false; // minimised or on another desktop
        XMapWindow (display, handle);
        XFlush (display);
        return true;
    }
    if (! managerRuns || managed)
        return false;

    // withdrawn as the ICCCM asks, then mapped again: this time the window manager gets the request
    XUnmapWindow (display, handle);
    XEvent unmap {};
    unmap.xunmap.type = UnmapNotify;
    unmap.xunmap.event = root;
    unmap.xunmap.window = handle;
    unmap.xunmap.from_configure = False;
    XSendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &unmap);
    XMapWindow (display, handle);
    XFlush (display);
    return true;
}

bool isZoomed (void* window)
{
    auto* display = frameworkDisplay();
    if (display == nullptr || window == nullptr)
        return false;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto state = readProperty (display, (::Window) (juce::pointer_sized_uint) window, "_NET_WM_STATE", XA_ATOM);
    const auto has = [&] (const char* name) {
        return std::find (state.begin(), state.end(), XInternAtom (display, name, False)) != state.end();
    };
    return has ("_NET_WM_STATE_MAXIMIZED_VERT") && has ("_NET_WM_STATE_MAXIMIZED_HORZ");
}

bool restoreIfZoomed (void* window)
{
    if (! isZoomed (window))
        return false;

    auto* display = frameworkDisplay();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    // action 0 removes both states; source 1: a normal application
    sendToRoot (display, (::Window) (juce::pointer_sized_uint) window, "_NET_WM_STATE",
                { 0, (long) XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                  (long) XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_HORZ", False), 1, 0 });
    return true;
}

std::optional<bool> activeWindowIsOurs()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return std::nullopt;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto active = readProperty (display, DefaultRootWindow (display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active.empty())
        return std::nullopt;
    if (active.front() == None)
        return true;
    // the active window can be gone by now
    const ErrorTrap trap (display);
    const auto pid = readProperty (display, (::Window) active.front(), "_NET_WM_PID", XA_CARDINAL);
    return ! trap.hasFailed() && ! pid.empty() && pid.front() == (unsigned long) getpid();
}

bool beginWindowDrag (void* window, int kind, juce::Point<int> screenPosition)
{
    auto* display = frameworkDisplay();
    if (display == nullptr || window == nullptr || kind < 1 || kind > 12 || directionOfKind[kind] < 0)
        return false;

    XUngrabPointer (display, CurrentTime);
    // source 1: a normal application
    sendToRoot (display, (::Window) (juce::pointer_sized_uint) window, "_NET_WM_MOVERESIZE",
                { screenPosition.x, screenPosition.y, directionOfKind[kind], Button1, 1 });
    return true;
}

void showSystemMenu (void* window, int top)
{
    auto* display = frameworkDisplay();
    if (display == nullptr || window == nullptr)
        return;

    const auto handle = (::Window) (juce::pointer_sized_uint) window;
    ::Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates (display, handle, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    XUngrabPointer (display, CurrentTime);
    // window managers that offer their window menu on request take this message (device 0 is the core pointer)
    sendToRoot (display, handle, "_GTK_SHOW_WINDOW_MENU", { 0, x + 8, y + top, 0, 0 });
}

void setTitleBarColours (void*, juce::uint32, juce::uint32, juce::uint32)
{
    // X11 window managers draw their frames from their own theme and take no colour hints
}

void* systemTrayHost()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return nullptr;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto selection = "_NET_SYSTEM_TRAY_S" + juce::String (DefaultScreen (display));
    const auto atom = XInternAtom (display, selection.toRawUTF8(), False);
    return (void*) (juce::pointer_sized_uint) XGetSelectionOwner (display, atom);
}

namespace
{
bool setMinimumSize (::Display* display, ::Window window, int size)
{
    XSizeHints hints {};
    long supplied = 0;
    if (XGetWMNormalHints (display, window, &hints, &supplied) == 0)
        hints = {};
    if ((hints.flags & PMinSize) != 0 && hints.min_width == size && hints.min_height == size)
        return false;
    hints.flags |= PMinSize;
    hints.min_width = hints.min_height = size;
    XSetWMNormalHints (display, window, &hints);
    return true;
}
} // namespace

bool requestTrayDock (void* window, void* host, int size)
{
    auto* display = frameworkDisplay();
    if (display == nullptr || window == nullptr || host == nullptr)
        return false;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    // the host can quit at any moment, and an icon embedded in it goes with its window
    const ErrorTrap trap (display);
    const auto handle = (::Window) (juce::pointer_sized_uint) window;
    // tray hosts size an icon from its minimum size, which the framework's own size hints leave out
    setMinimumSize (display, handle, size);

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (::Window) (juce::pointer_sized_uint) host;
    event.xclient.message_type = XInternAtom (display, "_NET_SYSTEM_TRAY_OPCODE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 0; // SYSTEM_TRAY_REQUEST_DOCK
    event.xclient.data.l[2] = (long) handle;
    XSendEvent (display, event.xclient.window, False, NoEventMask, &event);
    return ! trap.hasFailed();
}

void keepTrayIconSize (void* window, int size)
{
    auto* display = frameworkDisplay();
    if (display == nullptr || window == nullptr)
        return;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const ErrorTrap trap (display);
    setMinimumSize (display, (::Window) (juce::pointer_sized_uint) window, size);
}

bool isEmbeddedWindow (void* window)
{
    auto* display = frameworkDisplay();
    if (display == nullptr || window == nullptr)
        return false;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const ErrorTrap trap (display);
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, (::Window) (juce::pointer_sized_uint) window, &root, &parent, &children, &count) == 0
        || trap.hasFailed())
        return false;
    if (children != nullptr)
        XFree (children);
    return parent != 0 && parent != root;
}

} // namespace tavelin::platform
