#pragma once

#include "Source/Platform/GlobalHotkey.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace tavelin
{

class MainComponent;

/** The program's one top-level window. It owns the main component as its content and what belongs to the window
    itself: size limits and remembered bounds, its own title bar (or the system's), always-on-top, the mini player
    and full-screen forms, the title that follows the playing track, the tray icon with its menu and the global
    hotkey. The main component reaches it only through the hooks the window installs. Message thread only. */
class MainWindow : public juce::ResizableWindow
{
public:
    explicit MainWindow (const juce::String& name);
    ~MainWindow() override;

    /** When set, a quit from the window (close without close-to-tray, the tray menu's Quit) calls this instead of
        the application's quit request. */
    std::function<void()> onQuit;

    //==============================================================================
    void minimiseRequested();
    void closeRequested();
    void toggleMaximised();
    void setMiniPlayer (bool on);
    void setFullScreenMode (bool on);
    void applyTitleBarColours();
    void attachMediaControls();
    void rememberNormalBounds();
    void focusContent();

    /** The window-control kind under a point relative to the window, numbered as WindowControl; client (0)
        unless the window draws its own title bar around the main component and is not in full screen. */
    int findControlAtPoint (juce::Point<float> point) const;

    void windowControlClickedClose() { closeRequested(); }
    void windowControlClickedMinimise() { minimiseRequested(); }
    void windowControlClickedMaximise() { toggleMaximised(); }

    //==============================================================================
    /** The tray rule: the icon exists while the window is hidden in the tray or a tray option or the live wallpaper
        asks for it. Then the hotkey follows the icon. */
    void updateTray();
    void updateHotkey();
    juce::PopupMenu trayMenu();
    void hideToTray();

    /** Shows the window (also from the tray or minimised), brings it to the front and gives it the focus. */
    void bringToFront();
    void hotkeyPressed();

    /** The main component's title of what plays, or "TAVELIN" when the content is something else. */
    juce::String windowTitle() const;

    //==============================================================================
    bool isHiddenInTray() const noexcept { return hiddenInTray; }
    bool hasTrayIcon() const noexcept { return trayIcon != nullptr; }
    /** True while a tray host shows the icon. */
    bool isTrayIconDocked() const;
    bool isCompact() const noexcept { return compact; }
    bool isKioskMode() const;
    juce::Rectangle<int> getNormalBounds() const noexcept { return normalBounds; }
    MainComponent* mainComponent() const;

    //==============================================================================
    void userTriedToCloseWindow() override;
    void minimisationStateChanged (bool isNowMinimised) override;
    void parentHierarchyChanged() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void moved() override;
    void activeWindowStatusChanged() override;
    int getDesktopWindowStyleFlags() const override;
    juce::BorderSize<int> getBorderThickness() override;
    juce::BorderSize<int> getContentComponentBorder() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;

    class TrayIcon;
    class TitleFollower;
    class MapGuard;

private:
    std::unique_ptr<platform::GlobalHotkey> hotkey;
    bool hotkeyRegistered = false;
    bool hotkeyTaken = false;
    std::unique_ptr<TrayIcon> trayIcon;
    std::unique_ptr<TitleFollower> titleFollower;
    std::unique_ptr<MapGuard> mapGuard;
    bool hiddenInTray = false;
    bool borderless = false;
    bool compact = false;
    bool wasMaximised = false;
    bool boundsGuard = false;
    juce::Rectangle<int> normalBounds;
    void* nativeHandle = nullptr;

    void applySizeLimits();
    void installHooks();
    void restoreSessionForm();
    bool isInFront() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};

} // namespace tavelin
