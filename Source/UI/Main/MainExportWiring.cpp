#include "MainComponent.h"

#include "Source/Core/Scenes/SceneCatalogue.h"

namespace tavelin
{

void MainComponent::wireExport()
{
    exports = std::make_unique<ExportActions> (core().settings(), exportCard, core().queue(), core().engine());
    exports->saveSoon = [this] { saveSoon(); };
    exports->leaveCompactModes = [this] { leaveCompactModes(); };
    exports->rememberedEntry = [this] { return lastEntryKey; };
    exports->shownScene = [this]() -> juce::String {
        // the presets have no scene of their own to export: the one shown before them
        return sceneArea.currentScene == core::MILKDROP_SCENE && scenes != nullptr ? scenes->savedScene()
                                                                                    : sceneArea.currentScene;
    };
    exports->equalizerSetting = [this]() -> std::optional<core::EqPreset> {
        if (eqPanel == nullptr)
            return std::nullopt;
        return eqPanel->getSetting();
    };
    // the settings are read: the card takes the saved options before anything shows
    exports->applySavedOptions();
    queuePanel.onExportVideo = [this] (int64_t id) { openExportCard (id); };
}

} // namespace tavelin
