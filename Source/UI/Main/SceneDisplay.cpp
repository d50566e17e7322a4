/*
 * Moves the scene area between the main window and a window of its own on another display, and
 * builds the menus for displays and window options. The display key in mode says where the scene
 * is, empty meaning the main window; the menu's tick, the move and the regular check all go by it.
 * Displays are listed anew for each menu, move and check, so a display that was unplugged is
 * noticed. Escape, a click on the placeholder and a failed check all end in bringSceneBack.
 */
#include "Source/UI/Main/SceneDisplay.h"

#include "Source/UI/Scenes/SceneArea.h"

#include "Source/Core/Settings/Translation.h"

namespace tavelin
{

// The display that shares the largest surface with the area wins. For a window from x 1500 to 2500
// over two displays 1920 wide side by side, the shares are 420 and 580 wide, so the second is
// taken. On a tie the earlier one in the list stays.
std::optional<DisplayInfo> displayForArea (const std::vector<DisplayInfo>& displays, juce::Rectangle<int> area)
{
    const DisplayInfo* best = nullptr;
    int64_t bestOverlap = 0;
    for (const auto& display : displays)
    {
        const auto overlap = display.area.getIntersection (area);
        // Multiplied in 64 bits, since the product of two int sides can exceed an int.
        const auto size = (int64_t) overlap.getWidth() * (int64_t) overlap.getHeight();
        if (size > bestOverlap)
        {
            best = &display;
            bestOverlap = size;
        }
    }
    if (best != nullptr)
        return *best;
    // Reached when the area overlaps no display at all, for instance when it is empty.
    return mainDisplay (displays);
}

std::vector<DisplayInfo> otherDisplays (const std::vector<DisplayInfo>& displays, juce::Rectangle<int> area)
{
    const auto own = displayForArea (displays, area);
    // With no display of its own to leave out, the whole list is offered.
    if (! own)
        return displays;
    std::vector<DisplayInfo> others;
    for (const auto& display : displays)
        if (display.key != own->key)
            others.push_back (display);
    return others;
}

bool isOtherDisplay (const std::vector<DisplayInfo>& displays, juce::Rectangle<int> area, const juce::String& key)
{
    const bool listed = std::any_of (displays.begin(), displays.end(),
                                     [&] (const DisplayInfo& display) { return display.key == key; });
    // A key kept from a display that has since gone is refused here, before the window's place
    // matters.
    if (! listed)
        return false;
    const auto own = displayForArea (displays, area);
    return ! own || own->key != key;
}

//==============================================================================
SceneDisplay::SceneDisplay (juce::Component& o, SceneArea& area, WindowMode& m, core::AppSettings& s)
    : owner (o), sceneArea (area), mode (m), settings (s)
{
    sceneWindow.setName ("TAVELIN scene");
    sceneWindow.onEscape = [this] { bringSceneBack(); };
    // Without a hook the key is reported as not handled.
    sceneWindow.onKey = [this] (const juce::KeyPress& key) { return keyPressed ? keyPressed (key) : false; };
    scenePlaceholder.onClick = [this] { bringSceneBack(); };
    // Added without being shown; moveSceneToDisplay reveals it only while the scene is away.
    owner.addChildComponent (scenePlaceholder);
}

SceneDisplay::~SceneDisplay()
{
    // the owner brings the scene back first; this only makes sure nothing of its is left in the window
    sceneWindow.detach();
    owner.removeChildComponent (&scenePlaceholder);
}

std::vector<DisplayInfo> SceneDisplay::displaysNow() const
{
    return displays ? displays() : listDisplays();
}

juce::Rectangle<int> SceneDisplay::windowAreaNow() const
{
    if (windowArea)
        return windowArea();
    // The whole window's bounds count here, not only the owner's part of it.
    if (auto* top = owner.getTopLevelComponent())
        return top->getScreenBounds();
    return owner.getScreenBounds();
}

juce::PopupMenu SceneDisplay::buildDisplayMenu()
{
    const auto others = otherDisplays (displaysNow(), windowAreaNow());
    const auto current = mode.sceneDisplay();

    juce::PopupMenu menu;
    menu.addItem (translate ("In this window"), true, current.isEmpty(), [this] { moveSceneToDisplay ({}); });
    menu.addSeparator();
    if (others.empty())
    {
        menu.addItem (translate ("No other display found"), false, false, std::function<void()> {});
        return menu;
    }
    for (const auto& display : others)
    {
        auto text = translateWith ("Display {n}: {size}",
                                   { { "n", juce::String (display.number) },
                                     { "size", juce::String (display.pixelWidth) + " x "
                                                   + juce::String (display.pixelHeight) } });
        if (display.main)
            text << "  (" << translate ("main") << ")";
        // The key is copied into the action, because display refers to a local list that is gone
        // when the user picks an item.
        menu.addItem (text, true, display.key == current, [this, key = display.key] { moveSceneToDisplay (key); });
    }
    return menu;
}

// True means the scene is where it was asked to be, also when it was there already; false means
// the key is not another display, and then nothing has changed.
bool SceneDisplay::moveSceneToDisplay (const juce::String& key)
{
    if (key == mode.sceneDisplay())
        return true;

    if (key.isEmpty())
    {
        // Detached is set only for the time of the move: before the scene changes its parent, and
        // cleared after the new layout. The way out below keeps the same order.
        sceneArea.setDetached (true);
        sceneWindow.detach();
        // Set before layOut runs, so a layout that asks the mode finds the new place.
        mode.setSceneDisplay ({});
        sceneArea.setVisible (true);
        owner.addChildComponent (sceneArea, 0); // at the back, under the bars and panels
        scenePlaceholder.setVisible (false);
        sceneArea.setShown (titleShownInWindow ? titleShownInWindow() : settings.titleOverScene);
        if (layOut)
            layOut();
        sceneArea.setDetached (false);
        return true;
    }

    const auto list = displaysNow();
    if (! isOtherDisplay (list, windowAreaNow(), key))
        return false;
    // Searched in the same list that was just checked, so the key is found and target can be
    // dereferenced.
    const auto target = std::find_if (list.begin(), list.end(), [&] (const DisplayInfo& d) { return d.key == key; });

    // The window's modes are left only after the key was accepted, so a refused move does not
    // disturb them.
    if (leaveCompactModes)
        leaveCompactModes();
    if (leaveGlassDeck)
        leaveGlassDeck();
    sceneArea.setDetached (true);
    sceneWindow.attach (sceneArea, target->area);
    mode.setSceneDisplay (key);
    scenePlaceholder.setTexts (translateWith ("The scene is on display {n}", { { "n", juce::String (target->number) } }),
                               translate ("Click here or press Esc to bring it back."));
    // On its own display the title follows the full-screen setting; back in the window it follows
    // the hook or titleOverScene.
    sceneArea.setShown (settings.fullScreenTitle);
    if (layOut)
        layOut();
    sceneArea.setDetached (false);
    return true;
}

void SceneDisplay::checkSceneDisplay()
{
    const auto key = mode.sceneDisplay();
    if (key.isEmpty())
        return;
    const auto list = displaysNow();
    const bool present = std::any_of (list.begin(), list.end(), [&] (const DisplayInfo& d) { return d.key == key; });
    const auto own = displayForArea (list, windowAreaNow());
    // The scene also returns when the main window has been moved onto the scene's display, as it
    // would lie on the same screen.
    if (list.empty() || ! present || (own && own->key == key))
        bringSceneBack();
}

void SceneDisplay::tick()
{
    if (! mode.isSceneOnOtherDisplay())
        return;
    // The count stands still while the scene is at home and is not reset by a move, so the first
    // check may come sooner than checkTicks ticks.
    if (++ticks >= checkTicks)
    {
        ticks = 0;
        checkSceneDisplay();
    }
}

//==============================================================================
void SceneDisplay::flip (bool& option)
{
    // The option is a reference into the settings and changes first, so both hooks already see the
    // new value.
    option = ! option;
    if (trayOptionsChanged)
        trayOptionsChanged();
    if (saveSoon)
        saveSoon();
}

// The ticks show the settings as they are when the menu is built, while each action reads them
// again when it is chosen.
juce::PopupMenu SceneDisplay::buildWindowMenu()
{
    juce::PopupMenu menu;
    menu.addItem (translate ("Always on top") + "   Ctrl+T", true, settings.alwaysOnTop, [this] {
        // the setter stores the setting, tells the window and saves
        if (setAlwaysOnTop)
            setAlwaysOnTop (! settings.alwaysOnTop);
    });
    menu.addItem (translate ("Minimize to tray"), true, settings.minimiseToTray, [this] { flip (settings.minimiseToTray); });
    menu.addItem (translate ("Close to tray"), true, settings.closeToTray, [this] { flip (settings.closeToTray); });
    auto hotkey = translate ("Global hotkey...");
    if (settings.trayHotkey.isNotEmpty())
        hotkey << "   " << settings.trayHotkey;
    menu.addItem (hotkey, true, false, [this] {
        if (showHotkeyCard)
            showHotkeyCard();
    });
    return menu;
}

} // namespace tavelin
