#pragma once

#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/UI/Cards/FlashWarningCard.h"
#include "Source/UI/Cards/SceneSettingsCard.h"
#include "Source/UI/Main/SceneControl.h"
#include "Source/UI/Scenes/SceneArea.h"
#include "Source/UI/Scenes/SceneBrowser.h"
#include "Source/UI/Scenes/SceneToast.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Source/UI/Theme/Theme.h"
#include "Tests/Support/TestSupport.h"

#include <memory>
#include <vector>

namespace tavelin::test
{

// The scene side of a main window over a real scene area, in a home of its own: saves and boxes are counted,
// the rhythm is scripted.
struct SceneRig
{
    ScopedTempHome home;
    Skin skinBefore = currentSkin();
    core::AppSettings settings;
    VisualEngine engine;
    juce::Component window;
    std::unique_ptr<SceneArea> area;
    SceneToast toast;
    SceneBrowser browser;
    SceneSettingsCard settingsCard;
    FlashWarningCard flashCard;
    std::unique_ptr<SceneControl> control;

    core::Rhythm rhythm;
    int saves = 0;
    int compactLeft = 0;
    std::vector<std::pair<juce::String, juce::String>> boxes;

    SceneRig()
    {
        window.setSize (420, 640);
        area = std::make_unique<SceneArea> (engine);
        area->setBounds (0, 44, 420, 300);
        window.addChildComponent (*area);
        window.addChildComponent (settingsCard);
        settingsCard.setBounds (window.getLocalBounds());
        control = std::make_unique<SceneControl> (settings, *area, toast, browser, settingsCard, flashCard, window);
        control->saveSoon = [this] { ++saves; };
        control->leaveCompactModes = [this] { ++compactLeft; };
        control->inform = [this] (const juce::String& title, const juce::String& text) { boxes.emplace_back (title, text); };
        control->rhythm = [this] { return rhythm; };
        control->programFolder = home.home().getChildFile ("program/Milkdrop");
    }

    ~SceneRig()
    {
        control.reset();
        area.reset();
        setSkin (skinBefore);
        applySkinNow();
    }

    // Puts the stand-in projectM library where the scene area looks for it and one preset into the list.
    void installStandInProjectM (const juce::String& standInDir)
    {
        const auto own = core::dataFolder().getChildFile ("projectM");
        own.createDirectory();
        juce::File (standInDir).getChildFile ("full/libprojectM-4.so").copyFileTo (own.getChildFile ("libprojectM-4.so"));
        const auto preset = control->programFolder.getChildFile ("one.milk");
        preset.getParentDirectory().createDirectory();
        preset.replaceWithText ("[preset00]\nzoom=1.0\n");
        control->refreshMilkdropPresets();
    }
};

/** The keys the player can show, in catalogue order. */
inline juce::StringArray availableSceneKeys()
{
    juce::StringArray keys;
    for (const auto& entry : core::SceneCatalogue::current())
        if (sceneAvailable (entry.key))
            keys.add (entry.key);
    return keys;
}

} // namespace tavelin::test
