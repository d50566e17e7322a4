#pragma once

#include <X11/Xlib.h>

#include <functional>

namespace tavelin::platform::x11
{

/** The calling thread's own connection to the display, opened on first use and closed when the thread ends;
    null without a display. It is never the framework's: each thread that asks the display something (the
    message thread's covering test, the wallpaper thread's layer) has its own, so that none waits on another's
    lock or reads another's events. X errors on it never reach the process-wide handler when the requests that
    cause them are followed by a round trip (see ErrorCheck), and a lost server marks it dead instead of ending
    the process. */
::Display* threadDisplay();

/** The thread's connection when it is open and alive; never opens one. */
::Display* openThreadDisplay();

/** Notes the X errors of the requests made on the thread's connection while it exists. */
class ErrorCheck
{
public:
    explicit ErrorCheck (::Display* display);

    /** Waits for the server to handle every request so far and answers the code of the first error among those
        made since construction (0 for none). A dead connection answers BadImplementation. */
    int firstError();

private:
    ::Display* display;
};

/** What pumpMessages does with the events of one of the thread's windows. */
void setEventHandler (::Window window, std::function<void (const XEvent&)> handler);
void clearEventHandler (::Window window);

/** Handles the waiting events of the thread's connection (each goes to its window's handler) without waiting
    for more. */
void handlePendingEvents();

} // namespace tavelin::platform::x11
