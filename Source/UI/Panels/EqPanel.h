#pragma once

#include "BuiltInPresets.h"
#include "Source/Core/Audio/OutputStage.h"
#include "Source/Core/Eq/AutoEqImport.h"
#include "Source/Core/Eq/EqLibrary.h"
#include "Source/Core/Library/Playlist.h"
#include "Source/UI/Theme/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tavelin
{

/** Where the headphone-correction files are published: the name the menu and the failure sentence show, and the
    address the menu entry opens. */
inline constexpr const char* correctionSiteName = core::autoEqSiteHost;
inline constexpr const char* correctionSiteAddress = "https://autoeq.app";

/** The equalizer panel: ten band sliders over the response graph, preamp, balance, channels together or apart,
    the preset box, the on/off switch, the peak reading and the menu of own presets, remembered settings and
    correction-file import. Every edit goes to the output stage at once; remembered settings go to the library,
    which the timer writes. Message thread only. Controls and state are public for the owner and the tests. */
class EqPanel : public juce::Component, private juce::Timer
{
public:
    static constexpr float bandHz[core::eqBandCount] { 31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000 };
    static constexpr int curvePoints = 201;
    static constexpr juce::int64 maxImportBytes = 1048576;

    enum MenuItem
    {
        menuSave = 1,
        menuRename,
        menuDelete,
        menuRememberTrack,
        menuRememberAlbum,
        menuForget,
        menuImport,
        menuWebSite
    };

    EqPanel (core::OutputStage& stage, core::EqLibrary& library);
    ~EqPanel() override;

    void updateTexts();
    void setPreset (const core::EqPreset& preset, bool enabled);
    void setTrack (const core::QueueEntry& entry, const juce::String& artist, const juce::String& album);

    const core::EqPreset& getBaseSetting() const { return baseSetting; }
    bool getBaseEnabled() const { return baseEnabled; }
    const core::EqPreset& getSetting() const { return setting; }

    juce::String statusText() const;

    // presets and remembered settings
    void fillPresetBox();
    void choosePresetEntry (int entry);
    void applyPresetNamed (const juce::String& name);
    bool isOwnPreset() const;
    int saveAsPreset (const juce::String& name);
    int renamePreset (const juce::String& name);
    int deletePreset();
    void showPresetResult (int code);
    bool resolveRemembered();
    void rememberFor (int kind);
    void forgetRemembered();
    juce::PopupMenu buildMenu() const;
    void showMenu();
    void menuChosen (int item);
    void askName (const juce::String& title, const juce::String& initialText, std::function<void (juce::String)> done);

    // correction-file import
    void chooseImportFile();
    void importChosen (const juce::File& file);
    core::AutoEqImport importFile (const juce::String& path);
    core::AutoEqImport importText (const juce::String& text, const juce::String& fileName);
    static juce::String importSummary (const core::AutoEqImport& result);

    // graph
    double curveValue (int channel, double frequency) const;
    static double pointFrequency (int i);
    float xForFrequency (double frequency) const;
    float yForValue (double value) const;
    bool channelsDiffer() const;
    bool updateRange();
    juce::Rectangle<int> graphArea() const { return graph; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerTick() { timerCallback(); }

    std::function<void()> onChange;
    std::function<void()> onClose;
    /** Shows a message box; the asynchronous framework box unless replaced (the tests record them). */
    std::function<void (const juce::MessageBoxOptions&)> showMessageBox;

    core::OutputStage& stage;
    core::EqLibrary& library;

    core::EqPreset baseSetting;
    bool baseEnabled = false;
    core::EqPreset setting;
    int rememberedKind = 0;
    juce::String trackKey, albumKey, appliedKey;
    bool libraryDirty = false;
    int editChannel = 0;
    float shownPeak = -120.0f;
    bool updating = false;
    bool showTitle = true;
    float graphRange = 12.0f;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Component::SafePointer<juce::AlertWindow> nameWindow; ///< the open name dialog, if any

    juce::ToggleButton power;
    juce::ComboBox presetBox;
    juce::TextButton resetButton, autoButton, linkedButton, leftButton, rightButton, forgetButton;
    IconButton menuButton { 18, {}, 0 };
    IconButton closeButton { 13, {}, 0 };
    std::vector<std::unique_ptr<juce::Slider>> bandSliders;
    juce::Slider preampSlider, balanceSlider;

    static juce::String bandLabel (int band);
    static juce::String balanceText (double value);
    static juce::String signedOneDecimal (double value);

private:
    void refresh();
    /** After an own preset was saved, renamed or deleted: the file, the box and the panel follow. */
    void ownPresetsChanged();
    void commit();
    void switchOnForEdit();
    void bandMoved (int band);
    void linkedToggled();
    juce::Rectangle<int> peakStrip() const;
    void timerCallback() override;

    juce::Rectangle<int> graph;
    int bandsHeld = 0; // band sliders under a pressed mouse button
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqPanel)
};

} // namespace tavelin
