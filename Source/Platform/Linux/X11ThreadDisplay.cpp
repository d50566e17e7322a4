#include "X11ThreadDisplay.h"

// for the per-connection error hook, which the process-wide handler lacks
#include <X11/Xlibint.h>

#include <map>

namespace tavelin::platform::x11
{
namespace
{
struct ThreadConnection
{
    ::Display* display = nullptr;
    bool dead = false;
    int firstError = 0;
    std::map<::Window, std::function<void (const XEvent&)>> handlers;

    ~ThreadConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
        display = nullptr;
        dead = true;
    }
};

thread_local ThreadConnection connection;

// errors seen in a round trip come here first; answering 1 keeps them from the process-wide handler, which the
// framework may not have replaced (Xlib's own ends the process)
int noteError (::Display*, xError* error, XExtCodes*, int* result)
{
    if (connection.firstError == 0)
        connection.firstError = error->errorCode;
    *result = 0;
    return 1;
}

void markDead (::Display*, void*)
{
    connection.dead = true;
}
} // namespace

::Display* threadDisplay()
{
    if (connection.display != nullptr && connection.dead && connection.handlers.empty())
    {
        // the server went away: try a fresh connection once nothing refers to the old one
        XCloseDisplay (connection.display);
        connection.display = nullptr;
        connection.dead = false;
    }
    if (connection.display == nullptr)
    {
        connection.display = XOpenDisplay (nullptr);
        if (connection.display == nullptr)
            return nullptr;
        XSetIOErrorExitHandler (connection.display, markDead, nullptr);
        if (auto* codes = XAddExtension (connection.display))
            XESetError (connection.display, codes->extension, noteError);
    }
    return connection.dead ? nullptr : connection.display;
}

::Display* openThreadDisplay()
{
    return connection.dead ? nullptr : connection.display;
}

ErrorCheck::ErrorCheck (::Display* d) : display (d)
{
    if (display != nullptr && ! connection.dead)
        XSync (display, False);
    connection.firstError = 0;
}

int ErrorCheck::firstError()
{
    if (display == nullptr || connection.dead)
        return BadImplementation;
    XSync (display, False);
    return connection.dead ? BadImplementation : connection.firstError;
}

void setEventHandler (::Window window, std::function<void (const XEvent&)> handler)
{
    connection.handlers[window] = std::move (handler);
}

void clearEventHandler (::Window window)
{
    connection.handlers.erase (window);
}

void handlePendingEvents()
{
    auto* display = openThreadDisplay();
    if (display == nullptr)
        return;
    // every request that can fail is followed by a round trip where it is made, so no error waits here
    while (! connection.dead && XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);
        const auto found = connection.handlers.find (event.xany.window);
        if (found != connection.handlers.end() && found->second)
            found->second (event);
    }
}

} // namespace tavelin::platform::x11
