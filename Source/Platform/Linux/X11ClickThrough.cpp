#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "Source/Platform/ClickThrough.h"

#include <X11/Xatom.h>
#include <X11/extensions/shape.h>

namespace tavelin::platform
{
namespace
{
// a window that went away meanwhile gives an X error, which is caught here instead of reaching the framework
::Display* trapped = nullptr;
bool failed = false;
XErrorHandler previous = nullptr;

int trapError (::Display* d, XErrorEvent* error)
{
    if (d == trapped)
    {
        failed = true;
        return 0;
    }
    return previous != nullptr ? previous (d, error) : 0;
}
} // namespace

bool letClicksThrough (void* window)
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr || window == nullptr)
        return false;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    int eventBase = 0, errorBase = 0;
    if (! XShapeQueryExtension (display, &eventBase, &errorBase))
        return false;

    // the input shape of no rectangles: nothing of the window takes pointer events
    const auto handle = (::Window) (juce::pointer_sized_uint) window;
    XSync (display, False);
    trapped = display;
    failed = false;
    previous = XSetErrorHandler (trapError);
    XShapeCombineRectangles (display, handle, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XSync (display, False);
    XSetErrorHandler (previous);
    trapped = nullptr;
    return ! failed;
}

bool setWindowOpacity (void* window, float opacity)
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr || window == nullptr)
        return false;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto handle = (::Window) (juce::pointer_sized_uint) window;
    const auto atom = XInternAtom (display, "_NET_WM_WINDOW_OPACITY", False);
    // full opacity is the hint's absence, so a compositor that ever saw it drops the fade cleanly
    const auto value = (unsigned long) ((double) juce::jlimit (0.0f, 1.0f, opacity) * 0xFFFFFFFFu);
    XSync (display, False);
    trapped = display;
    failed = false;
    previous = XSetErrorHandler (trapError);
    if (opacity >= 1.0f)
        XDeleteProperty (display, handle, atom);
    else
        XChangeProperty (display, handle, atom, XA_CARDINAL, 32, PropModeReplace, (const unsigned char*) &value, 1);
    XSync (display, False);
    XSetErrorHandler (previous);
    trapped = nullptr;
    return ! failed;
}

} // namespace tavelin::platform
