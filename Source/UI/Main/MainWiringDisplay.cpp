// The scene on another display and the window menu, wired into the main component.
#include "Source/UI/Main/MainComponent.h"

namespace tavelin
{

// Wires both ways: the scene display calls back into this component, and the gear menu and the
// keys reach this component's functions the same way. gearMenu and keys must exist by now, because
// their callbacks are assigned directly.
void MainComponent::wireSceneDisplay()
{
    sceneDisplay = std::make_unique<SceneDisplay> (*this, sceneArea, mode(), core().settings());
    // Takes an address inside the display, so it must follow the display's creation.
    layout.setScenePlaceholder (&sceneDisplay->placeholder());
    sceneDisplay->leaveCompactModes = [this] { leaveCompactModes(); };
    sceneDisplay->leaveGlassDeck = [this] { layout.deck.leaveGlassDeck(); };
    sceneDisplay->layOut = [this] { resized(); };
    sceneDisplay->titleShownInWindow = [this] { return layout.fade.titleShownInScene(); };
    sceneDisplay->keyPressed = [this] (const juce::KeyPress& key) { return keyPressed (key); };
    sceneDisplay->setAlwaysOnTop = [this] (bool on) { setAlwaysOnTop (on); };
    sceneDisplay->trayOptionsChanged = [this] {
        // Looked up at call time, so the host may set it later.
        if (host.trayOptionsChanged)
            host.trayOptionsChanged();
    };
    sceneDisplay->showHotkeyCard = [this] { showHotkeyCard(); };
    sceneDisplay->saveSoon = [this] { saveSoon(); };

    gearMenu->buildDisplayMenu = [this] { return buildDisplayMenu(); };
    gearMenu->buildWindowMenu = [this] { return buildWindowMenu(); };
    keys->isSceneOnOtherDisplay = [this] { return mode().isSceneOnOtherDisplay(); };
    keys->bringSceneBack = [this] { bringSceneBack(); };
}

} // namespace tavelin
