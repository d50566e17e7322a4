// Another program's window for the covering and wallpaper tests: made as an ordinary X client would make it, so
// that the window manager treats it as it treats any application.
//   platform_test_window window [--class C] [--title T] [--type utility|dock|...] [--state maximised|fullscreen]
//                               [--geometry x,y,w,h] [--colour rrggbb] [--clickthrough] [--legacy-title]
//       maps the window, prints its id once the window manager shows it, and runs until killed
//   platform_test_window destroy <id>
//       destroys a window of another client
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// False lets the server create a name it does not know yet, so the result does not depend on which
// clients ran before.
Atom atom (Display* display, const char* name)
{
    return XInternAtom (display, name, False);
}

// Base 0 accepts decimal and 0x ids. XSync makes the server carry out the request before the
// process exits, so a test that waited for this tool can check the result straight away.
int destroy (Display* display, const char* id)
{
    XDestroyWindow (display, (Window) std::strtoul (id, nullptr, 0));
    XSync (display, False);
    return 0;
}
} // namespace

// Returns 2 without a display or the needed arguments. In window mode it builds the window
// completely before mapping it, then reports its id and serves events without end.
int main (int argc, char** argv)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr || argc < 2)
        return 2;
    if (std::strcmp (argv[1], "destroy") == 0)
        return argc > 2 ? destroy (display, argv[2]) : 2;

    std::string className = "TestWindow", title = "test window";
    // The text after --type is appended as written, and atom names are case sensitive: "UTILITY"
    // gives _NET_WM_WINDOW_TYPE_UTILITY. Repeated options add to the lists.
    std::vector<std::string> types, states;
    int x = 100, y = 100, width = 300, height = 200;
    unsigned long colour = 0xc03020;
    bool clickThrough = false, legacyTitle = false;
    for (int i = 2; i < argc; ++i)
    {
        const std::string option = argv[i];
        // Only looks ahead; i does not move. Branches that take a value step over it themselves.
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--class")
            className = argv[++i];
        else if (option == "--title")
            title = argv[++i];
        else if (option == "--type")
            types.push_back ("_NET_WM_WINDOW_TYPE_" + std::string (argv[++i]));
        else if (option == "--state")
        {
            const std::string state = argv[++i];
            if (state == "maximised")
            {
                // The desktop standard has no single maximised state, so both directions are asked
                // for.
                states.push_back ("_NET_WM_STATE_MAXIMIZED_VERT");
                states.push_back ("_NET_WM_STATE_MAXIMIZED_HORZ");
            }
            else if (state == "fullscreen")
                states.push_back ("_NET_WM_STATE_FULLSCREEN");
        }
        else if (option == "--geometry")
        {
            // Numbers that cannot be read keep their defaults: "10,20" moves the window and leaves
            // it at 300 by 200.
            std::sscanf (value, "%d,%d,%d,%d", &x, &y, &width, &height);
            ++i;
        }
        else if (option == "--colour")
            colour = std::strtoul (argv[++i], nullptr, 16);
        else if (option == "--clickthrough")
            clickThrough = true;
        else if (option == "--legacy-title")
            legacyTitle = true;
    }

    const Window root = DefaultRootWindow (display);
    XSetWindowAttributes attributes {};
    attributes.background_pixel = colour;
    // Without this mask no MapNotify would arrive and the wait below would never end.
    attributes.event_mask = StructureNotifyMask;
    const Window window = XCreateWindow (display, root, x, y, (unsigned) width, (unsigned) height, 0, CopyFromParent,
                                         InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    // XClassHint wants writable char pointers, hence the strings' own buffers. Instance and class
    // carry the same name.
    std::string instance = className;
    XClassHint hint { instance.data(), className.data() };
    XSetClassHint (display, window, &hint);
    // The old title is set in every case. With --legacy-title it is the only one, which is what
    // the covering test needs to see the fallback.
    XStoreName (display, window, "legacy title");
    if (! legacyTitle)
        XChangeProperty (display, window, atom (display, "_NET_WM_NAME"), atom (display, "UTF8_STRING"), 8,
                         PropModeReplace, (const unsigned char*) title.data(), (int) title.size());
    const unsigned long pid = (unsigned long) getpid();
    XChangeProperty (display, window, atom (display, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                     (const unsigned char*) &pid, 1);
    // Atom is an unsigned long, so the vector's storage already has the layout Xlib expects for
    // format 32.
    std::vector<Atom> list;
    for (const auto& t : types)
        list.push_back (atom (display, t.c_str()));
    // With no type given the property is left out altogether, as an ordinary client may do,
    // instead of being written empty.
    if (! list.empty())
        XChangeProperty (display, window, atom (display, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                         (const unsigned char*) list.data(), (int) list.size());
    list.clear();
    for (const auto& s : states)
        list.push_back (atom (display, s.c_str()));
    // Written before XMapWindow because the window manager reads the initial state when the window
    // is mapped.
    if (! list.empty())
        XChangeProperty (display, window, atom (display, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                         (const unsigned char*) list.data(), (int) list.size());
    XSizeHints size {};
    // Marks position and size as the user's choice, which asks the window manager to keep them
    // instead of placing the window itself.
    size.flags = USPosition | USSize;
    size.x = x;
    size.y = y;
    size.width = width;
    size.height = height;
    XSetWMNormalHints (display, window, &size);
    // An input shape of no rectangles lets the pointer through everywhere, while the window is
    // still drawn in full.
    if (clickThrough)
        XShapeCombineRectangles (display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XMapWindow (display, window);

    // the id once the window is on the screen
    for (XEvent event;;)
    {
        // The map request goes to the window manager first, so the window is not up when
        // XMapWindow returns. Events of other kinds are read and dropped.
        XNextEvent (display, &event);
        if (event.type == MapNotify && event.xmap.window == window)
            break;
    }
    // Output to a pipe is held back until the buffer fills or the process ends, so without the
    // flush the reader would wait for an id that does not come.
    std::printf ("%lu\n", (unsigned long) window);
    std::fflush (stdout);
    // Keeps the connection open, since the server destroys a client's windows when it closes.
    for (XEvent event;;)
        XNextEvent (display, &event);
}
