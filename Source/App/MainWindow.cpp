#include "MainWindow.h"

#include "WindowGeometry.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/Platform/SystemMediaControls.h"
#include "Source/Platform/WindowHelpers.h"
#include "Source/UI/Main/MainComponent.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Chrome/WindowChrome.h"
#include "Source/UI/Chrome/WindowControls.h"

#include <optional>

namespace tavelin
{

namespace
{
constexpr int menuOffsetBelowHeader = 44;

std::optional<juce::Rectangle<int>> userAreaFor (juce::Rectangle<int> r)
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (r))
        return display->userArea;
    return std::nullopt;
}

juce::Rectangle<int> mainUserArea()
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    return { 0, 0, 1024, 768 };
}

/** The program's icon, drawn rather than decoded so that the tray always has a picture. */
juce::Image makeIconImage()
{
    constexpr int size = 64;
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    g.setColour (colourSurface);
    g.fillRoundedRectangle (2.0f, 2.0f, size - 4.0f, size - 4.0f, 12.0f);
    g.setColour (colourDefaultAccent);
    g.fillEllipse (14.0f, 14.0f, 36.0f, 36.0f);
    g.setColour (colourNight);
    g.fillEllipse (26.0f, 26.0f, 12.0f, 12.0f);
    return image;
}

juce::String boundsText (juce::Rectangle<int> r)
{
    return r.toString(); // "x y w h"
}
} // namespace

//==============================================================================
class MainWindow::TitleFollower : public juce::Timer
{
public:
    explicit TitleFollower (MainWindow& w) : window (w) {}

    void timerCallback() override
    {
        const auto title = window.windowTitle();
        if (title != window.getName())
            window.setName (title);
    }

private:
    MainWindow& window;
};

//==============================================================================
/** Watches the first seconds after the window is shown: on a busy first login the window manager can start while
    the window is being mapped and never take it in, which leaves the window invisible. Then it is asked again. */
class MainWindow::MapGuard : public juce::Timer
{
public:
    explicit MapGuard (MainWindow& w) : window (w) { startTimer (intervalMs); }

    void timerCallback() override
    {
        if (++ticks * intervalMs >= watchMs)
            stopTimer();
        auto* peer = window.getPeer();
        if (peer != nullptr && window.isVisible() && ! window.isHiddenInTray() && ! window.isMinimised())
            platform::remapIfUnmanaged (peer->getNativeHandle());
    }

private:
    static constexpr int intervalMs = 1000;
    static constexpr int watchMs = 30000;
    MainWindow& window;
    int ticks = 0;
};

//==============================================================================
class MainWindow::TrayIcon : public juce::SystemTrayIconComponent, private juce::Timer
{
public:
    explicit TrayIcon (MainWindow& w) : window (&w), picture (makeIconImage())
    {
        // the tray host sizes the icon; this is the size it asks for first
        setSize (iconSize, iconSize);
        dock();
        lastTooltip = window->windowTitle();
        setIconTooltip (lastTooltip);
    }

    bool isDocked() const { return isVisible() && platform::isEmbeddedWindow (getWindowHandle()); }

    void paint (juce::Graphics& g) override
    {
        g.drawImage (picture, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
    }

    void resized() override
    {
        // the tray host shrinks the icon when the framework's first paint has dropped its minimum size
        if (isVisible() && ! docking)
            platform::keepTrayIconSize (getWindowHandle(), iconSize);
    }

    void mouseDown (const juce::MouseEvent& event) override
    {
        if (event.mods.isPopupMenu())
        {
            // the menu's items hold a safe pointer: they act after it closes, when the window may be gone
            window->trayMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition());
        }
        else
            window->bringToFront();
    }

private:
    /** Hands the icon to the tray host that runs now. The framework's own hand-over shows the window at once,
        before the tray host has taken it in, so that a window manager frames it as a window of its own or the
        host keeps it zero pixels wide; here it is shown only once it sits inside the host. Without a host the icon
        stays hidden, and the timer hands it over when one starts, also after the panel restarted (a new host
        may get the old one's window number, so a host that let the icon go counts as gone). */
    void dock()
    {
        setVisible (false);
        host = platform::systemTrayHost();
        docking = picture.isValid() && platform::requestTrayDock (getWindowHandle(), host, iconSize);
        dockRequestedAt = juce::Time::getMillisecondCounterHiRes();
        startTimer (docking ? 100 : 1000);
    }

    void timerCallback() override
    {
        const auto handle = getWindowHandle();
        if (platform::systemTrayHost() != host)
            dock();
        else if (docking)
        {
            if (platform::isEmbeddedWindow (handle))
            {
                docking = false;
                setVisible (true);
                startTimer (1000);
            }
            // a host that missed the request gets it again after 5 s by the clock, not by ticks: a busy message
            // loop stretches the ticks, and a tray host that restarted under the same window number took the
            // icon in and let it go unseen between two of them
            else if (juce::Time::getMillisecondCounterHiRes() - dockRequestedAt >= 5000.0)
                dock();
        }
        else if (isVisible())
        {
            if (platform::isEmbeddedWindow (handle))
                platform::keepTrayIconSize (handle, iconSize);
            else
                dock();
        }

        const auto title = window->windowTitle().substring (0, 127);
        if (title != lastTooltip)
        {
            lastTooltip = title;
            setIconTooltip (title);
        }
    }

    static constexpr int iconSize = 22;
    MainWindow* window;
    juce::String lastTooltip;
    juce::Image picture;
    void* host = nullptr;
    bool docking = false;
    double dockRequestedAt = 0.0;
};

//==============================================================================
MainWindow::MainWindow (const juce::String& name) : juce::ResizableWindow (name, colourNight, false)
{
    // at a first login the player can start before the window manager has named its properties
    platform::prepareWindowSystem();

    auto* main = new MainComponent();
    borderless = ! main->core().settings().systemTitleBar;
    setUsingNativeTitleBar (main->core().settings().systemTitleBar);
    setContentOwned (main, false);
    setResizable (true, false);
    setDraggable (false);
    applySizeLimits();

    main->setOwnTitleBar (borderless);
    installHooks();

    // the main component's own mouse-downs also reach the window, which hands caption drags to the window manager
    main->addMouseListener (this, true);

    const auto saved = WindowGeometry::parseBounds (main->core().settings().window);
    const auto bounds = WindowGeometry::startBounds (saved, userAreaFor (saved), mainUserArea());
    {
        const juce::ScopedValueSetter<bool> guard (boundsGuard, true);
        setBounds (bounds);
    }
    normalBounds = bounds;
    addToDesktop();
    setVisible (true);

    applyTitleBarColours();
    attachMediaControls();
    setAlwaysOnTop (main->core().settings().alwaysOnTop);

    updateTray();

    titleFollower = std::make_unique<TitleFollower> (*this);
    titleFollower->timerCallback();
    titleFollower->startTimer (1000);

    restoreSessionForm();
    focusContent();
    mapGuard = std::make_unique<MapGuard> (*this);
}

MainWindow::~MainWindow()
{
    mapGuard.reset();
    titleFollower.reset();
    hotkey.reset();
    trayIcon.reset();
    if (isKioskMode())
        juce::Desktop::getInstance().setKioskModeComponent (nullptr, false);

    // the content saves once more while the framework deletes it; by then only plain values may be read
    if (auto* main = mainComponent())
    {
        main->removeMouseListener (this);
        MainComponent::WindowHooks plain;
        plain.windowBounds = [text = boundsText (normalBounds)] { return text; };
        main->setWindowHooks (std::move (plain));
    }
}

MainComponent* MainWindow::mainComponent() const
{
    return dynamic_cast<MainComponent*> (getContentComponent());
}

void MainWindow::installHooks()
{
    MainComponent::WindowHooks hooks;
    hooks.minimiseWindow = [this] { minimiseRequested(); };
    hooks.toggleMaximised = [this] { toggleMaximised(); };
    hooks.closeWindow = [this] { closeRequested(); };
    hooks.showWindowMenu = [this] {
        if (auto* peer = getPeer(); peer != nullptr && ! isKioskMode())
            platform::showSystemMenu (peer->getNativeHandle(), borderless && ! compact ? menuOffsetBelowHeader : 0);
    };
    hooks.setMiniPlayerWindow = [this] (bool on) { setMiniPlayer (on); };
    hooks.setWindowFullScreen = [this] (bool on) { setFullScreenMode (on); };
    hooks.windowBounds = [this] { return boundsText (normalBounds); };
    hooks.setWindowAlwaysOnTop = [this] (bool on) { setAlwaysOnTop (on); };
    hooks.trayOptionsChanged = [this] { updateTray(); };
    hooks.hotkeyState = [this] { return std::pair<bool, bool> { hotkeyRegistered, hotkeyTaken }; };
    hooks.wallpaperStateChanged = [this] {
        auto* m = mainComponent();
        if (m != nullptr && m->mode().isWallpaperRunning())
            hideToTray();
        else
            updateTray();
    };
    mainComponent()->setWindowHooks (std::move (hooks));
}

void MainWindow::restoreSessionForm()
{
    auto* main = mainComponent();
    if (main == nullptr)
        return;
    main->applyPendingWindowMode();
}

//==============================================================================
void MainWindow::applySizeLimits()
{
    const auto limits = windowSizeLimits (! compact);
    setResizeLimits (limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
}

bool MainWindow::isKioskMode() const
{
    return juce::Desktop::getInstance().getKioskModeComponent() == this;
}

void MainWindow::minimiseRequested()
{
    auto* main = mainComponent();
    if (main != nullptr && (main->core().settings().minimiseToTray || main->mode().isWallpaperRunning()))
        hideToTray();
    else
        setMinimised (true);
}

void MainWindow::closeRequested()
{
    auto* main = mainComponent();
    if (main != nullptr && (main->core().settings().closeToTray || main->mode().isWallpaperRunning()))
        hideToTray();
    else if (onQuit)
        onQuit();
    else if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

void MainWindow::toggleMaximised()
{
    // a resizable window's "full screen" is the maximised state of the window manager
    setFullScreen (! isFullScreen());
}

void MainWindow::setMiniPlayer (bool on)
{
    if (compact == on || isKioskMode())
        return;

    if (on)
    {
        if (isFullScreen())
            setFullScreen (false);
        rememberNormalBounds();
        const juce::ScopedValueSetter<bool> guard (boundsGuard, true);
        compact = true;
        applySizeLimits();
        setBounds (WindowGeometry::miniPlayerBounds (normalBounds));
    }
    else
    {
        const juce::ScopedValueSetter<bool> guard (boundsGuard, true);
        compact = false;
        applySizeLimits();
        const auto current = getBounds();
        const juce::Rectangle<int> wanted (current.getRight() - normalBounds.getWidth(), current.getY(),
                                           normalBounds.getWidth(), normalBounds.getHeight());
        setBounds (WindowGeometry::leaveMiniPlayerBounds (current, normalBounds, userAreaFor (wanted)));
    }
}

void MainWindow::setFullScreenMode (bool on)
{
    if (isKioskMode() == on)
        return;

    if (on)
    {
        wasMaximised = isFullScreen();
        if (wasMaximised)
            setFullScreen (false);
        rememberNormalBounds();
        const juce::ScopedValueSetter<bool> guard (boundsGuard, true);
        setResizeLimits (1, 1, 100000, 100000);
        juce::Desktop::getInstance().setKioskModeComponent (this, false);
    }
    else
    {
        {
            const juce::ScopedValueSetter<bool> guard (boundsGuard, true);
            juce::Desktop::getInstance().setKioskModeComponent (nullptr, false);
            applySizeLimits();
            applyTitleBarColours();
        }
        if (wasMaximised)
            setFullScreen (true);
        wasMaximised = false;
    }
}

void MainWindow::applyTitleBarColours()
{
    if (auto* peer = getPeer())
        platform::setTitleBarColours (peer->getNativeHandle(), colourNight.getARGB(), colourHairline.getARGB(),
                                      colourInk.getARGB());
}

void MainWindow::attachMediaControls()
{
    // the system media controls belong to one native window: a new handle gets new controls, which replace (and
    // so remove) the old ones; no handle, or no session bus, leaves the player without them
    auto* peer = getPeer();
    void* handle = peer != nullptr ? peer->getNativeHandle() : nullptr;
    auto* main = mainComponent();
    if (main == nullptr || handle == nativeHandle)
        return;
    nativeHandle = handle;
    // the old controls give up the player's bus name before the new ones ask for it
    main->setMediaControls (nullptr);
    main->setMediaControls (platform::createMediaControls (handle));
}

void MainWindow::rememberNormalBounds()
{
    if (isOnDesktop() && ! boundsGuard && ! compact && ! isKioskMode() && ! isFullScreen() && ! isMinimised()
        && ! tavelin::isCompact (getHeight()))
        normalBounds = getBounds();
}

void MainWindow::focusContent()
{
    auto* main = mainComponent();
    if (main == nullptr || ! main->isShowing())
        return;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr || focused == this || ! isParentOf (focused))
        main->grabKeyboardFocus();
}

int MainWindow::findControlAtPoint (juce::Point<float> point) const
{
    auto* main = mainComponent();
    if (! borderless || main == nullptr || isKioskMode())
        return (int) WindowControl::client;

    WindowHitMap map;
    map.width = main->getWidth();
    map.height = main->getHeight();
    map.edge = 6;
    map.corner = 14;
    map.edgeNearButtons = 2;
    map.resizable = ! isFullScreen() && ! main->mode().isFullScreen();
    if (main->hasOwnTitleBar() && ! main->mode().isFullScreen() && ! tavelin::isCompact (main->getHeight()))
        main->captionArea (map);
    const auto p = (point - main->getPosition().toFloat()).roundToInt();
    return (int) windowControlAt (map, p);
}

//==============================================================================
juce::String MainWindow::windowTitle() const
{
    if (auto* main = mainComponent())
        return main->nowPlayingTitle();
    return "TAVELIN";
}

void MainWindow::updateTray()
{
    auto* main = mainComponent();
    const bool wanted = hiddenInTray
        || (main != nullptr
            && (main->core().settings().minimiseToTray || main->core().settings().closeToTray
                || main->mode().isWallpaperRunning()));
    if (! wanted)
        trayIcon.reset();
    else if (trayIcon == nullptr)
        trayIcon = std::make_unique<TrayIcon> (*this);
    updateHotkey();
}

void MainWindow::updateHotkey()
{
    auto* main = mainComponent();
    const auto key = platform::parseHotkey (main != nullptr ? main->core().settings().trayHotkey : juce::String());
    if (trayIcon != nullptr && key.isValid())
    {
        hotkeyRegistered = hotkeyTaken = false;
        if (hotkey == nullptr)
            hotkey = platform::createGlobalHotkey();
        hotkey->onPressed = [this] { hotkeyPressed(); };
        hotkeyRegistered = hotkey->registerHotkey (key);
        hotkeyTaken = ! hotkeyRegistered;
    }
    else
    {
        hotkeyRegistered = hotkeyTaken = false;
        if (hotkey != nullptr)
            hotkey->unregister();
    }
}

juce::PopupMenu MainWindow::trayMenu()
{
    juce::Component::SafePointer<MainWindow> safe (this);
    auto command = [safe] (platform::MediaCommand c) {
        return [safe, c] {
            if (safe != nullptr)
                if (auto* main = safe->mainComponent())
                    main->handleMediaCommand (c);
        };
    };

    auto* main = mainComponent();
    const bool playing = main != nullptr && main->isPlaying();

    juce::PopupMenu menu;
    menu.addItem (playing ? translate ("Pause") : translate ("Play"), command (platform::MediaCommand::toggle));
    menu.addItem (translate ("Next track"), command (platform::MediaCommand::next));
    menu.addItem (translate ("Previous track"), command (platform::MediaCommand::previous));
    menu.addSeparator();
    if (main != nullptr)
        menu.addSubMenu (translate ("Live wallpaper"), main->buildWallpaperMenu(), true, nullptr,
                         main->mode().isWallpaperRunning());

    auto show = translate ("Show TAVELIN");
    const auto keyText =
        platform::hotkeyText (platform::parseHotkey (main != nullptr ? main->core().settings().trayHotkey : ""));
    if (hotkeyRegistered && keyText.isNotEmpty())
        show << " (" << keyText << ")";
    menu.addItem (show, [safe] {
        if (safe != nullptr)
            safe->bringToFront();
    });
    menu.addItem (translate ("Quit"), [safe] {
        if (safe != nullptr && safe->onQuit)
            safe->onQuit();
        else if (auto* app = juce::JUCEApplication::getInstance())
            app->systemRequestedQuit();
    });
    return menu;
}

void MainWindow::hideToTray()
{
    auto* main = mainComponent();
    if (main == nullptr || hiddenInTray)
        return;

    main->setFullScreen (false);
    main->saveAll();
    hiddenInTray = true;
    updateTray();
    if (! main->mode().isWallpaperRunning() && ! main->mode().isSceneOnOtherDisplay())
        main->mode().setScenesHidden (true, -1); // a hidden player draws nothing
    setVisible (false);
}

void MainWindow::bringToFront()
{
    hiddenInTray = false;
    setVisible (true);
    if (isMinimised())
        setMinimised (false);
    toFront (true);
    updateTray();
    focusContent();

    if (auto* main = mainComponent();
        main != nullptr && ! main->mode().isWallpaperRunning() && ! main->mode().isSceneOnOtherDisplay()
        && main->mode().areScenesHidden())
        main->mode().setScenesHidden (false, 0);
}

bool MainWindow::isTrayIconDocked() const
{
    return trayIcon != nullptr && trayIcon->isDocked();
}

bool MainWindow::isInFront() const
{
    if (! isVisible() || isMinimised())
        return false;
    if (const auto ours = platform::activeWindowIsOurs())
        return *ours;
    // without a window manager that names the active window: in front when one of our peers has the focus
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && peer->isFocused())
            return true;
    return false;
}

void MainWindow::hotkeyPressed()
{
    if (! hiddenInTray && isInFront())
        hideToTray();
    else
        bringToFront();
}

//==============================================================================
void MainWindow::userTriedToCloseWindow()
{
    closeRequested();
}

void MainWindow::minimisationStateChanged (bool isNowMinimised)
{
    auto* main = mainComponent();
    if (! isNowMinimised || hiddenInTray || main == nullptr || ! main->core().settings().minimiseToTray)
        return;
    juce::Component::SafePointer<MainWindow> safe (this);
    juce::MessageManager::callAsync ([safe] {
        if (safe != nullptr && safe->isOnDesktop() && safe->isMinimised())
            safe->hideToTray();
    });
}

void MainWindow::parentHierarchyChanged()
{
    juce::ResizableWindow::parentHierarchyChanged();
    attachMediaControls();
}

bool MainWindow::keyPressed (const juce::KeyPress& key)
{
    auto* main = mainComponent();
    if (main != nullptr && main->keyPressed (key))
        return true;
    // a window without the system's title bar still closes on Alt+F4, also where the window manager binds no such key
    if (key == juce::KeyPress (juce::KeyPress::F4Key, juce::ModifierKeys::altModifier, 0))
    {
        closeRequested();
        return true;
    }
    return false;
}

void MainWindow::resized()
{
    juce::ResizableWindow::resized();
    if (auto* main = mainComponent())
        main->setMaximised (isFullScreen());
    rememberNormalBounds();
}

void MainWindow::moved()
{
    juce::ResizableWindow::moved();
    rememberNormalBounds();
}

void MainWindow::activeWindowStatusChanged()
{
    juce::ResizableWindow::activeWindowStatusChanged();
    if (isActiveWindow())
        focusContent();
}

int MainWindow::getDesktopWindowStyleFlags() const
{
    auto flags = juce::ResizableWindow::getDesktopWindowStyleFlags();
    if (borderless)
        flags &= ~juce::ComponentPeer::windowHasTitleBar;
    // a window without the system's title bar keeps the system's resizing, minimise and maximise
    return flags | juce::ComponentPeer::windowIsResizable | juce::ComponentPeer::windowHasMinimiseButton
        | juce::ComponentPeer::windowHasMaximiseButton | juce::ComponentPeer::windowHasCloseButton;
}

juce::BorderSize<int> MainWindow::getBorderThickness()
{
    return {};
}

juce::BorderSize<int> MainWindow::getContentComponentBorder()
{
    return {};
}

void MainWindow::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isLeftButtonDown() || event.getNumberOfClicks() > 1)
        return;
    const auto kind = findControlAtPoint (event.getEventRelativeTo (this).position);
    const bool drags = kind == (int) WindowControl::caption || kind >= (int) WindowControl::sizeTop;
    if (auto* peer = getPeer(); drags && peer != nullptr)
    {
        const auto physical = juce::Desktop::getInstance().getDisplays().logicalToPhysical (event.getScreenPosition());
        platform::beginWindowDrag (peer->getNativeHandle(), kind, physical);
    }
}

void MainWindow::mouseDrag (const juce::MouseEvent&)
{
    // the window manager moves and resizes the window; the framework's own dragging stays off
}

void MainWindow::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (findControlAtPoint (event.getEventRelativeTo (this).position) == (int) WindowControl::caption)
        toggleMaximised();
}

} // namespace tavelin
