// Runs on a display of its own (see CMakeLists.txt): the key grabs here would disturb other tests on a shared one.
#include "Source/App/MainWindow.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/Platform/GlobalHotkey.h"
#include "Source/Platform/WindowHelpers.h"
#include "Source/UI/Main/MainComponent.h"
#include "Tests/Platform/Media/TestSessionBus.h"
#include "Tests/Support/MessagePump.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

namespace
{
using tavelin::platform::createGlobalHotkey;
using tavelin::platform::parseHotkey;

/** The player, a standalone app, runs with the framework's X error handler, which lets a refused request pass (a
    focus change racing the window manager's map after a Raise); a test process gets Xlib's default one, which
    ends the process on it. This one stands in for the player's for the whole run. */
class PlayersXErrorHandling final : public ::testing::Environment
{
public:
    void SetUp() override { previous = XSetErrorHandler (+[] (::Display*, XErrorEvent*) { return 0; }); }
    void TearDown() override { XSetErrorHandler (previous); }

private:
    XErrorHandler previous = nullptr;
};
[[maybe_unused]] auto* const playersXErrorHandling = ::testing::AddGlobalTestEnvironment (new PlayersXErrorHandling);

/** Another X client: it can hold a key combination and press keys through the server. */
struct OtherClient
{
    OtherClient() : display (XOpenDisplay (nullptr)) {}
    ~OtherClient()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    /** Grabs Ctrl+Shift+<sym> as a plain client would; true when the server granted it. */
    bool grab (KeySym sym)
    {
        refused = false;
        XSync (display, False);
        auto previous = XSetErrorHandler (+[] (::Display*, XErrorEvent* e) {
            if (e->error_code == BadAccess)
                refused = true;
            return 0;
        });
        XGrabKey (display, XKeysymToKeycode (display, sym), ControlMask | ShiftMask, DefaultRootWindow (display), True,
                  GrabModeAsync, GrabModeAsync);
        XSync (display, False);
        XSetErrorHandler (previous);
        return ! refused;
    }

    void release (KeySym sym)
    {
        XUngrabKey (display, XKeysymToKeycode (display, sym), ControlMask | ShiftMask, DefaultRootWindow (display));
        XSync (display, False);
    }

    void key (KeySym sym, bool down)
    {
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, sym), down ? True : False, 0);
        XSync (display, False);
    }

    void press (std::initializer_list<KeySym> modifiers, KeySym sym, int repeats = 0)
    {
        for (auto m : modifiers)
            key (m, true);
        key (sym, true);
        for (int i = 0; i < repeats; ++i)
            key (sym, true); // what a held key sends
        key (sym, false);
        for (auto m : modifiers)
            key (m, false);
    }

    /** Asks the window manager to add (1) or remove (0) the maximised state of a window, as a pager would. */
    void setMaximised (void* window, bool on)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = (Window) (juce::pointer_sized_uint) window;
        event.xclient.message_type = XInternAtom (display, "_NET_WM_STATE", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = on ? 1 : 0;
        event.xclient.data.l[1] = (long) XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
        event.xclient.data.l[2] = (long) XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
        event.xclient.data.l[3] = 2;
        XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                    &event);
        XSync (display, False);
    }

    /** Makes a window of this client the active one, through the window manager. */
    Window showOwnWindow()
    {
        const auto w = XCreateSimpleWindow (display, DefaultRootWindow (display), 50, 50, 200, 100, 0, 0, 0);
        XMapWindow (display, w);
        XSync (display, False);
        return w;
    }

    void activate (Window w)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom (display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                    &event);
        XSync (display, False);
    }

    /** Up to length 32-bit items of a window property (empty when it is missing, of another type, or the window
        is gone). */
    std::vector<unsigned long> property (Window window, const char* name, Atom type, long length)
    {
        std::vector<unsigned long> items;
        if (display == nullptr)
            return items;
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, length, False, type,
                                &actualType, &format, &count, &remaining, &data)
                == Success
            && format == 32)
            items.assign (reinterpret_cast<unsigned long*> (data), reinterpret_cast<unsigned long*> (data) + count);
        if (data != nullptr)
            XFree (data);
        return items;
    }

    /** The window the window manager names as active, or None. */
    Window activeWindow()
    {
        const auto active = property (DefaultRootWindow (display), "_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
        return active.size() == 1 ? (Window) active.front() : None;
    }

    ::Display* display;
    static inline bool refused = false;
};

/** Runs the message loop until the condition holds (or 5 s pass). */
bool pumpUntil (const std::function<bool()>& condition)
{
    return tavelin::test::pumpUntil (condition, 5000);
}

/** The same, then a little longer so that late extras show (a second press, the window manager undoing a move). */
void pumpUntilAndLinger (const std::function<bool()>& condition)
{
    tavelin::test::pumpUntil (condition, 5000);
    tavelin::test::pumpFor (100);
}

TEST (GlobalHotkey, RegistersPressesAndReleases)
{
    OtherClient other;
    ASSERT_NE (other.display, nullptr);

    auto hotkey = createGlobalHotkey();
    int presses = 0;
    hotkey->onPressed = [&] { ++presses; };

    ASSERT_TRUE (hotkey->registerHotkey (parseHotkey ("Ctrl+Shift+M")));
    EXPECT_FALSE (other.grab (XK_m)) << "the combination is held";

    other.press ({ XK_Control_L, XK_Shift_L }, XK_m);
    pumpUntilAndLinger ([&] { return presses >= 1; });
    EXPECT_EQ (presses, 1);

    other.press ({ XK_Control_L, XK_Shift_L }, XK_m, 3);
    pumpUntilAndLinger ([&] { return presses >= 2; });
    EXPECT_EQ (presses, 2) << "a held key counts once";

    other.press ({ XK_Shift_L }, XK_m);
    other.press ({ XK_Control_L }, XK_m);
    other.press ({ XK_Control_L, XK_Shift_L }, XK_m);
    pumpUntilAndLinger ([&] { return presses >= 3; });
    EXPECT_EQ (presses, 3) << "other modifiers are not the combination";

    // a second registration replaces the first
    ASSERT_TRUE (hotkey->registerHotkey (parseHotkey ("Ctrl+Shift+K")));
    EXPECT_TRUE (other.grab (XK_m));
    other.release (XK_m);
    EXPECT_FALSE (other.grab (XK_k));

    hotkey.reset();
    EXPECT_TRUE (other.grab (XK_k)) << "deleting the object releases the combination";
    other.release (XK_k);
}

TEST (GlobalHotkey, TakenOrInvalidCombinationsRegisterNothing)
{
    OtherClient other;
    ASSERT_TRUE (other.grab (XK_m));

    auto hotkey = createGlobalHotkey();
    EXPECT_FALSE (hotkey->registerHotkey (parseHotkey ("Ctrl+Shift+M"))) << "another client holds it";
    // the refused grab leaves no partial registration behind: once free, it can be had
    other.release (XK_m);
    EXPECT_TRUE (hotkey->registerHotkey (parseHotkey ("Ctrl+Shift+M")));
    hotkey->unregister();
    EXPECT_TRUE (other.grab (XK_m));
    other.release (XK_m);

    for (const auto* text : { "Shift+F1", "M", "" })
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (hotkey->registerHotkey (parseHotkey (text)));
    }
    EXPECT_FALSE (hotkey->registerHotkey ({ false, false, true, 'M' })) << "neither Ctrl nor Alt";
    EXPECT_FALSE (hotkey->registerHotkey ({ true, false, false, 300 })) << "not a usable key";
}

void writeSettings (bool closeToTray, const juce::String& hotkey = "Ctrl+Shift+M")
{
    tavelin::core::AppSettings settings;
    settings.closeToTray = closeToTray;
    settings.trayHotkey = hotkey;
    ASSERT_TRUE (settings.save (tavelin::core::AppSettings::defaultFile()));
}

TEST (MainWindow, HotkeyFollowsTheTrayIcon)
{
    writeSettings (false);
    {
        tavelin::MainWindow window ("TAVELIN");
        auto* main = window.mainComponent();
        ASSERT_NE (main, nullptr);
        EXPECT_FALSE (window.hasTrayIcon()) << "no tray option is on";
        EXPECT_EQ (main->windowHooks().hotkeyState(), std::make_pair (false, false)) << "nothing registered without the icon";

        OtherClient other;
        EXPECT_TRUE (other.grab (XK_m)) << "the combination is free";
        other.release (XK_m);

        main->core().settings().closeToTray = true;
        main->windowHooks().trayOptionsChanged();
        EXPECT_TRUE (window.hasTrayIcon());
        EXPECT_EQ (main->windowHooks().hotkeyState(), std::make_pair (true, false));

        // closing hides into the tray and keeps the icon; the hotkey shows the window again
        main->windowHooks().closeWindow();
        EXPECT_TRUE (window.isHiddenInTray());
        EXPECT_FALSE (window.isVisible());
        EXPECT_TRUE (main->mode().areScenesHidden());
        other.press ({ XK_Control_L, XK_Shift_L }, XK_m);
        pumpUntil ([&] { return ! window.isHiddenInTray(); });
        EXPECT_FALSE (window.isHiddenInTray());
        EXPECT_TRUE (window.isVisible());
        EXPECT_FALSE (main->mode().areScenesHidden());

        main->core().settings().closeToTray = false;
        main->windowHooks().trayOptionsChanged();
        EXPECT_FALSE (window.hasTrayIcon());
        EXPECT_EQ (main->windowHooks().hotkeyState(), std::make_pair (false, false));
        EXPECT_TRUE (other.grab (XK_m)) << "the hotkey went with the icon";
        other.release (XK_m);
    }
    EXPECT_TRUE (tavelin::core::AppSettings::load (tavelin::core::AppSettings::defaultFile()).window.isNotEmpty())
        << "the bounds are saved when the window goes";
}

TEST (MainWindow, TakenHotkeyIsReportedAndTheWindowWorksOn)
{
    OtherClient other;
    ASSERT_TRUE (other.grab (XK_m));
    writeSettings (true);

    tavelin::MainWindow window ("TAVELIN");
    auto* main = window.mainComponent();
    EXPECT_TRUE (window.hasTrayIcon());
    EXPECT_EQ (main->windowHooks().hotkeyState(), std::make_pair (false, true));
    EXPECT_TRUE (window.trayMenu().containsAnyActiveItems()) << "the menu works without the hotkey";

    main->windowHooks().closeWindow();
    EXPECT_TRUE (window.isHiddenInTray());
    window.bringToFront();
    EXPECT_FALSE (window.isHiddenInTray());
    other.release (XK_m);
}

/** The tray menu's entries in order: texts, "-" for a separator, a trailing ">" for a submenu. */
std::vector<juce::String> menuEntries (const juce::PopupMenu& menu)
{
    std::vector<juce::String> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back (item.isSeparator ? juce::String ("-") : item.text + (item.subMenu != nullptr ? ">" : ""));
    }
    return entries;
}

/** Calls the action of the menu item with this text. */
bool triggerMenuItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text && it.getItem().action != nullptr)
        {
            it.getItem().action();
            return true;
        }
    return false;
}

TEST (MainWindow, TrayMenuHoldsItsItemsInOrderAndActs)
{
    writeSettings (true);
    tavelin::MainWindow window ("TAVELIN");
    auto* main = window.mainComponent();
    ASSERT_NE (main, nullptr);
    ASSERT_EQ (main->windowHooks().hotkeyState(), std::make_pair (true, false));

    using Entries = std::vector<juce::String>;
    const Entries stopped { "Play", "Next track",      "Previous track",
                            "-",    "Live wallpaper>", "Show TAVELIN (Ctrl+Shift+M)",
                            "Quit" };
    EXPECT_EQ (menuEntries (window.trayMenu()), stopped);

    // the first item says what it will do, also while the capture of the system's sound runs
    struct Case
    {
        bool systemSound;
        const char* first;
    };
    for (const auto& c : { Case { true, "Pause" }, Case { false, "Play" } })
    {
        main->setSystemSoundRunning (c.systemSound);
        EXPECT_EQ (menuEntries (window.trayMenu()).front(), c.first) << c.systemSound;
    }
    main->setSystemSoundRunning (false);

    // the items act after the menu closed: play with an empty queue plays nothing, show brings the hidden window
    // back, quit asks to quit
    ASSERT_TRUE (triggerMenuItem (window.trayMenu(), "Play"));
    EXPECT_FALSE (main->isPlaying());

    main->windowHooks().closeWindow();
    ASSERT_TRUE (window.isHiddenInTray());
    ASSERT_TRUE (triggerMenuItem (window.trayMenu(), "Show TAVELIN (Ctrl+Shift+M)"));
    EXPECT_FALSE (window.isHiddenInTray());
    EXPECT_TRUE (window.isVisible());

    int quits = 0;
    window.onQuit = [&] { ++quits; };
    ASSERT_TRUE (triggerMenuItem (window.trayMenu(), "Quit"));
    EXPECT_EQ (quits, 1);

    // without the hotkey the show item names no key
    main->core().settings().trayHotkey = "Shift+F1";
    main->windowHooks().trayOptionsChanged();
    EXPECT_EQ (main->windowHooks().hotkeyState(), std::make_pair (false, false));
    EXPECT_EQ (menuEntries (window.trayMenu())[5], "Show TAVELIN");
}

TEST (MainWindow, TrayIconDocksInTheTrayHost)
{
    if (juce::SystemStats::getEnvironmentVariable ("TAVELIN_TRAY_HOST", {}) != "1")
        GTEST_SKIP() << "no tray host runs on this display";

    writeSettings (true);
    tavelin::MainWindow window ("TAVELIN");
    ASSERT_TRUE (window.hasTrayIcon());
    pumpUntil ([&] { return window.isTrayIconDocked(); });
    EXPECT_TRUE (window.isTrayIconDocked());

    // while the window is hidden in the tray the icon stays docked; once no option keeps it, it goes
    window.mainComponent()->windowHooks().closeWindow();
    EXPECT_TRUE (window.isTrayIconDocked());
    window.bringToFront();
    window.mainComponent()->core().settings().closeToTray = false;
    window.mainComponent()->windowHooks().trayOptionsChanged();
    EXPECT_FALSE (window.hasTrayIcon());
}

bool windowManagerRuns()
{
    OtherClient other;
    return other.display != nullptr
        && other.property (DefaultRootWindow (other.display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1).size() == 1;
}

/** True once the window manager has taken the window in (it then names the frame's extents); a window that is
    moved before that can be put back where the window manager places new windows. */
bool isManaged (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;
    OtherClient other;
    return other
               .property ((Window) (juce::pointer_sized_uint) peer->getNativeHandle(), "_NET_FRAME_EXTENTS",
                          XA_CARDINAL, 4)
               .size()
        == 4;
}

TEST (WindowHelpers, ZoomedStateAndRestore)
{
    if (! windowManagerRuns())
        GTEST_SKIP() << "no window manager runs on this display";

    writeSettings (false);
    tavelin::MainWindow window ("TAVELIN");
    auto* handle = window.getPeer()->getNativeHandle();
    pumpUntilAndLinger ([&] { return window.isShowing(); });
    EXPECT_FALSE (tavelin::platform::isZoomed (handle));
    EXPECT_FALSE (tavelin::platform::restoreIfZoomed (handle)) << "a normal window needs no restore";

    OtherClient other;
    other.setMaximised (handle, true);
    pumpUntil ([&] { return tavelin::platform::isZoomed (handle); });
    ASSERT_TRUE (tavelin::platform::isZoomed (handle));

    EXPECT_TRUE (tavelin::platform::restoreIfZoomed (handle));
    pumpUntil ([&] { return ! tavelin::platform::isZoomed (handle); });
    EXPECT_FALSE (tavelin::platform::isZoomed (handle));

    EXPECT_FALSE (tavelin::platform::isZoomed (nullptr));
    EXPECT_FALSE (tavelin::platform::restoreIfZoomed (nullptr));
}

TEST (MainWindow, HotkeyHidesOnlyWhileTheWindowIsInFront)
{
    if (! windowManagerRuns())
        GTEST_SKIP() << "no window manager runs on this display";

    writeSettings (true);
    tavelin::MainWindow window ("TAVELIN");
    OtherClient other;

    // the window manager focuses a new window when it takes it in: let that happen before the foreign one comes
    pumpUntilAndLinger ([&] { return isManaged (window) && tavelin::platform::activeWindowIsOurs() == true; });

    // another program's window in front: the hotkey brings ours forward instead of hiding it
    const auto foreign = other.showOwnWindow();
    pumpUntilAndLinger ([&] {
        other.activate (foreign);
        return other.activeWindow() == foreign;
    });
    ASSERT_EQ (tavelin::platform::activeWindowIsOurs(), false);
    window.hotkeyPressed();
    EXPECT_FALSE (window.isHiddenInTray());
    pumpUntil ([] { return tavelin::platform::activeWindowIsOurs() == true; });
    EXPECT_EQ (tavelin::platform::activeWindowIsOurs(), true) << "the hotkey brought the window to the front";

    // in front: the hotkey hides it
    window.hotkeyPressed();
    EXPECT_TRUE (window.isHiddenInTray());
    window.hotkeyPressed();
    EXPECT_FALSE (window.isHiddenInTray()) << "hidden: the hotkey shows it";
    XDestroyWindow (other.display, foreign);
}

TEST (MainWindow, MiniPlayerAndBackKeepTheNormalBounds)
{
    writeSettings (false);
    tavelin::MainWindow window ("TAVELIN");
    if (windowManagerRuns())
        pumpUntil ([&] { return isManaged (window); });
    // the window manager's own first placement can still be on its way and undo an early move: move until it stays
    const juce::Rectangle<int> normal (100, 100, 500, 700);
    for (int i = 0; i < 20 && window.getBounds() != normal; ++i)
    {
        window.setBounds (normal);
        pumpUntilAndLinger ([&] { return window.getBounds() == normal; });
    }
    window.rememberNormalBounds();
    ASSERT_EQ (window.getNormalBounds(), juce::Rectangle<int> (100, 100, 500, 700));

    window.setMiniPlayer (true);
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (240, 100, 360, 120));
    EXPECT_EQ (window.getNormalBounds(), juce::Rectangle<int> (100, 100, 500, 700)) << "the compact form is not saved";
    EXPECT_EQ (window.findControlAtPoint ({ 180.0f, 20.0f }), 0) << "the mini player has no caption";

    window.setMiniPlayer (false);
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (100, 100, 500, 700));
    EXPECT_EQ (window.findControlAtPoint ({ 100.0f, 20.0f }), 1);
}

} // namespace

TEST (MainWindow, MediaControlsFollowTheWindow)
{
    tavelin::test::TestSessionBus bus;
    ASSERT_TRUE (bus.isReady());
    const auto owned = [] {
        auto connection = sdbus::createSessionBusConnection();
        auto daemon = sdbus::createProxy (*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        bool has = false;
        daemon->callMethod ("NameHasOwner")
            .onInterface ("org.freedesktop.DBus")
            .withArguments (std::string ("org.mpris.MediaPlayer2.tavelin"))
            .storeResultsTo (has);
        return has;
    };
    {
        writeSettings (false);
        tavelin::MainWindow window ("TAVELIN");
        auto* main = window.mainComponent();
        ASSERT_NE (main, nullptr);
        EXPECT_TRUE (owned()) << "the window's controls are on the bus";

        // the desktop's Raise brings a minimised window back
        window.setMinimised (true);
        ASSERT_TRUE (pumpUntil ([&] { return window.isMinimised(); }));
        auto connection = sdbus::createSessionBusConnection();
        auto player = sdbus::createProxy (*connection, "org.mpris.MediaPlayer2.tavelin", "/org/mpris/MediaPlayer2");
        player->callMethod ("Raise").onInterface ("org.mpris.MediaPlayer2");
        EXPECT_TRUE (pumpUntil ([&] { return ! window.isMinimised(); }));
    }
    EXPECT_TRUE (pumpUntil ([&] { return ! owned(); })) << "the controls go with the window";
}
