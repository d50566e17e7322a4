#include "Source/Platform/GlobalHotkey.h"

#include <juce_events/juce_events.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <vector>

namespace tavelin::platform
{

namespace
{

// The error handler is process-wide, so a grab swaps it in only for the few requests it makes and hands every
// error that is not ours to the handler it replaced.
::Display* grabDisplay = nullptr;
bool grabRefused = false;
XErrorHandler previousHandler = nullptr;

int recordGrabError (::Display* display, XErrorEvent* error)
{
    if (display == grabDisplay)
    {
        if (error->error_code == BadAccess)
            grabRefused = true;
        return 0;
    }
    return previousHandler != nullptr ? previousHandler (display, error) : 0;
}

/** Holds one combination with XGrabKey on the root window, through a display connection of its own, so that the
    key events come to this object and not to the framework's windows. */
class X11GlobalHotkey final : public GlobalHotkey
{
public:
    X11GlobalHotkey()
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        root = DefaultRootWindow (display);
        // held keys then repeat as presses alone, which the down flag below swallows
        Bool supported = False;
        XkbSetDetectableAutoRepeat (display, True, &supported);
        juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (display), [this] (int) { readEvents(); });
    }

    ~X11GlobalHotkey() override
    {
        unregister();
        if (display != nullptr)
        {
            juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (display));
            XCloseDisplay (display);
        }
        onPressed = nullptr;
    }

    bool registerHotkey (const Hotkey& hotkey) override
    {
        unregister();
        if (display == nullptr || ! (hotkey.ctrl || hotkey.alt))
            return false;

        KeySym sym = NoSymbol;
        if (hotkey.key >= '0' && hotkey.key <= '9')
            sym = (KeySym) (XK_0 + (hotkey.key - '0'));
        else if (hotkey.key >= 'A' && hotkey.key <= 'Z')
            sym = (KeySym) (XK_a + (hotkey.key - 'A'));
        else if (hotkey.key >= Hotkey::functionKeyBase + 1 && hotkey.key <= Hotkey::functionKeyBase + 12)
            sym = (KeySym) (XK_F1 + (hotkey.key - Hotkey::functionKeyBase - 1));
        else
            return false;

        const auto code = XKeysymToKeycode (display, sym);
        if (code == 0)
            return false;

        unsigned int modifiers = 0;
        if (hotkey.ctrl)
            modifiers |= ControlMask;
        if (hotkey.alt)
            modifiers |= Mod1Mask;
        if (hotkey.shift)
            modifiers |= ShiftMask;

        keyCode = code;
        variants = lockVariants (modifiers);
        const bool refused = grabAll (true);
        if (refused)
        {
            // another client holds the combination (or part of its lock variants): keep none of it
            grabAll (false);
            variants.clear();
            return false;
        }
        registered = true;
        keyDown = false;
        return true;
    }

    void unregister() override
    {
        if (! registered)
            return;
        registered = false;
        grabAll (false);
        variants.clear();
    }

private:
    /** The combination with every state of Caps Lock, Num Lock and Scroll Lock, which X counts as modifiers. */
    std::vector<unsigned int> lockVariants (unsigned int modifiers) const
    {
        std::vector<unsigned int> locks { LockMask };
        for (auto sym : { (KeySym) XK_Num_Lock, (KeySym) XK_Scroll_Lock })
            if (const auto mask = modifierMaskOf (sym); mask != 0 && mask != LockMask && (mask & modifiers) == 0)
                locks.push_back (mask);

        std::vector<unsigned int> result;
        for (unsigned int subset = 0; subset < (1u << locks.size()); ++subset)
        {
            unsigned int m = modifiers;
            for (size_t i = 0; i < locks.size(); ++i)
                if ((subset & (1u << i)) != 0)
                    m |= locks[i];
            if (std::find (result.begin(), result.end(), m) == result.end())
                result.push_back (m);
        }
        return result;
    }

    unsigned int modifierMaskOf (KeySym sym) const
    {
        const auto code = XKeysymToKeycode (display, sym);
        if (code == 0)
            return 0;
        unsigned int mask = 0;
        if (auto* map = XGetModifierMapping (display))
        {
            for (int m = 0; m < 8; ++m)
                for (int k = 0; k < map->max_keypermod; ++k)
                    if (map->modifiermap[m * map->max_keypermod + k] == code)
                        mask |= 1u << m;
            XFreeModifiermap (map);
        }
        return mask;
    }

    /** Grabs (or releases) every variant; true when the server refused a grab. */
    bool grabAll (bool grab)
    {
        XSync (display, False);
        grabDisplay = display;
        grabRefused = false;
        previousHandler = XSetErrorHandler (recordGrabError);
        for (auto m : variants)
        {
            if (grab)
                XGrabKey (display, keyCode, m, root, True, GrabModeAsync, GrabModeAsync);
            else
                XUngrabKey (display, keyCode, m, root);
        }
        XSync (display, False);
        XSetErrorHandler (previousHandler);
        grabDisplay = nullptr;
        return grabRefused;
    }

    void readEvents()
    {
        int presses = 0;
        while (display != nullptr && XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            if (! registered || event.xkey.keycode != keyCode)
                continue;

            if (event.type == KeyPress)
            {
                if (! keyDown)
                    ++presses;
                keyDown = true;
            }
            else if (event.type == KeyRelease)
            {
                // without detectable repeat a held key sends release and press with one time stamp: not a release
                if (XEventsQueued (display, QueuedAfterReading) > 0)
                {
                    XEvent next;
                    XPeekEvent (display, &next);
                    if (next.type == KeyPress && next.xkey.keycode == keyCode && next.xkey.time == event.xkey.time)
                    {
                        XNextEvent (display, &next);
                        continue;
                    }
                }
                keyDown = false;
            }
        }

        // the handler may change the registration or delete this object, so it runs last and with a copy
        if (presses > 0 && onPressed)
        {
            auto handler = onPressed;
            for (int i = 0; i < presses; ++i)
                handler();
        }
    }

    ::Display* display = nullptr;
    ::Window root = 0;
    KeyCode keyCode = 0;
    std::vector<unsigned int> variants;
    bool registered = false;
    bool keyDown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (X11GlobalHotkey)
};

} // namespace

std::unique_ptr<GlobalHotkey> createGlobalHotkey()
{
    return std::make_unique<X11GlobalHotkey>();
}

} // namespace tavelin::platform
