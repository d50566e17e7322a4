#pragma once

#include "OverlayCard.h"

#include "Source/Core/Settings/AppSettings.h"

#include <array>
#include <memory>
#include <vector>

namespace tavelin
{

/** The SCENES AND COLOUR card: ten rows of controls for the look of the scenes and the automatic scene change.
    Each control writes its setting into the record it was given and calls onChanged at once. The card sits at
    the bottom centre and, while it stays below the scene, neither dims the scene nor takes its clicks, so a
    change can be watched while it is made. Message thread only. */
class SceneSettingsCard : public OverlayCard
{
public:
    SceneSettingsCard();

    /** After every change made with the card (only while a record is given). */
    std::function<void()> onChanged;

    /** The record the controls edit; null leaves the settings untouched. */
    core::AppSettings* settings = nullptr;
    bool batteryNow = false;
    /** The scene's bottom edge in the card's coordinates. */
    int sceneBottom = 0;

    juce::Slider vibrance;
    juce::Slider highlights;
    juce::Slider transition;
    juce::TextButton oled;
    juce::TextButton favouritesOnly;
    juce::TextButton sceneName;
    std::vector<std::unique_ptr<juce::TextButton>> coverRow, autoRow, moodRow, batteryRow;

    static constexpr int rowCount = 10;
    /** The header (index 0) and rows 1 to 10 of the card rectangle. */
    using Rows = std::array<juce::Rectangle<int>, rowCount + 1>;
    static Rows layoutRows (juce::Rectangle<int> card);

    void open (core::AppSettings* record, bool batteryIsOn);
    void setSceneBottom (int y);
    void setBatteryNow (bool on);
    void syncFromSettings();

    /** Whether the card's top edge lies above the scene's bottom edge. */
    bool reachesIntoScene() const;

    juce::Rectangle<int> preferredSize() const override { return { 0, 0, 396, 314 }; }
    void paintContent (juce::Graphics& g, juce::Rectangle<int> card) override;
    void layoutContent (juce::Rectangle<int> card) override;
    void refreshTexts() override;
    juce::Rectangle<int> cardBounds() const override;
    juce::Rectangle<int> backdropBounds() const override;
    bool hitTest (int x, int y) override;

private:
    void changed();
};

} // namespace tavelin
