/*
 * Lets a wallpaper test look at a live X display from outside the code under test. Observer reads
 * window properties over its own connection, OtherWindow starts a helper process and takes the
 * window id from its first line of output, and that id can be passed to Observer's queries. What
 * reached the screen is judged from a screenshot taken by an external tool, whose pixels are then
 * compared as plain RGB numbers.
 */
#pragma once

#include "Tests/Support/MessagePump.h"
#include "Tests/Support/TestSupport.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <vector>

namespace tavelin::test
{

/** The test's own look at the display, as another client. */
struct Observer
{
    // The result is null when no X server can be reached, and the queries below need a display
    // that did open.
    Observer() : display (XOpenDisplay (nullptr)) {}
    ~Observer()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    std::vector<unsigned long> property (Window window, const char* name, Atom type)
    {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> items;
        // The length 4096 counts 32-bit units, so longer lists are cut off. Xlib hands over format
        // 32 items as an array of long, even where long has 64 bits, hence the cast. A missing
        // property or one of another type leaves the list empty.
        if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, 4096, False, type,
                                &actualType, &format, &count, &remaining, &data)
                == Success
            && data != nullptr && format == 32)
            items.assign ((unsigned long*) data, (unsigned long*) data + count);
        if (data != nullptr)
            XFree (data);
        return items;
    }

    /** The window manager's clients, bottom first. */
    std::vector<unsigned long> stacking()
    {
        return property (DefaultRootWindow (display), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    }

    bool isManaged (unsigned long window)
    {
        const auto list = stacking();
        return std::find (list.begin(), list.end(), window) != list.end();
    }

    bool hasState (unsigned long window, const char* state)
    {
        const auto list = property (window, "_NET_WM_STATE", XA_ATOM);
        return std::find (list.begin(), list.end(), XInternAtom (display, state, False)) != list.end();
    }

    Display* display;
};

/** Another program's window (platform_test_window), killed with the object. */
class OtherWindow
{
public:
    explicit OtherWindow (const juce::StringArray& options)
    {
        juce::StringArray arguments { TAVELIN_TEST_WINDOW, "window" };
        arguments.addArray (options);
        if (! process.start (arguments, juce::ChildProcess::wantStdOut))
            return;
        juce::String line;
        // Reading single bytes stops right at the line end, while the helper goes on running with
        // its window open. If the helper fails to start, id stays 0.
        for (char c = 0; process.readProcessOutput (&c, 1) == 1 && c != '\n';)
            line += c;
        id = (unsigned long) line.getLargeIntValue();
    }

    ~OtherWindow() { process.kill(); }

    unsigned long id = 0;

private:
    juce::ChildProcess process;
};

/** The root window as the screen shows it, kept as a PNG in the build folder under `name`. */
inline juce::Image screenshot (const juce::String& name)
{
    const juce::File folder (TAVELIN_SCREENSHOTS);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    // Without this, a failed capture could leave the picture of an earlier run in place.
    file.deleteFile();
    juce::String output;
    if (runTool ({ "import", "-window", "root", file.getFullPathName() }, &output, 30000) != 0)
    {
        ADD_FAILURE() << "import failed: " << output;
        return {};
    }
    return juce::ImageFileFormat::loadFrom (file);
}

// The mask leaves 24 bits, so the answer for an invalid image, which has higher bits set, can
// never equal a real colour.
inline juce::uint32 rgb (const juce::Image& image, int x, int y)
{
    return image.isValid() ? image.getPixelAt (x, y).getARGB() & 0xffffffu : 0xdeadbeefu;
}

} // namespace tavelin::test
