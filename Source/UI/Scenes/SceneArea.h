#pragma once

#include "Source/Core/Scenes/Rhythm.h"
#include "Source/UI/Scenes/PlayerView.h"
#include "Source/UI/Scenes/ProjectMLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tavelin
{
namespace core
{
class MeterTap;
}
class MetersView;
class MilkdropView;
class VisualEngine;

/** 0 "Off", 1 "Subtle", 2 "Strong"; anything else is off. */
float coverColourAmountFor (int setting);

/** 1 "On", 2 "Off"; 0 "Auto" and anything else follow the power source. */
bool batterySavingWanted (int setting, bool onBattery);

/** The short status a MilkDrop failure text stands for; only its beginning counts. Translated. */
juce::String milkdropStatusFor (const juce::String& failure);

/** The tracker's snapshot as the scene area reports it: valid only when locked above 1 BPM. */
core::Rhythm rhythmFromStats (const vek::visual::v1::FrameStats& stats);

/** Opacity of a caption t seconds old: in over 0.6 s, held until 6.6 s, out over 0.9 s. */
float captionAlphaAt (double seconds);

/** The lyrics picture's band share and size for a target rectangle of that size. */
struct LyricsImageSize
{
    float bandShare = 0.12f;
    int width = 0;
    int height = 128;
};
LyricsImageSize lyricsImageSizeFor (int targetWidth, int targetHeight);

/** The frosted panes for the rectangles under the current skin: at most four, empty rectangles skipped. */
std::vector<vek::visual::v1::FrostedPane> frostedPanesFor (const std::vector<juce::Rectangle<int>>& rectangles,
                                                           float value);

/** The part of the main window that shows the picture: the player view, or on demand the MilkDrop view or the
    meters view in its place, with the track caption, the lyrics picture, the cover colours and the glass panel of
    the glass skins. Message thread only. */
class SceneArea : public juce::Component, public juce::Timer
{
public:
    enum class Switch : int
    {
        now = 0,
        nextBeat = 1,
        phraseOrDrop = 2
    };

    static constexpr int timerMs = 33;
    static constexpr int captionBarHeight = 56;

    explicit SceneArea (VisualEngine& engine);
    ~SceneArea() override;

    std::function<void (const juce::String&)> onMilkdropFailed;
    std::function<void()> onDoubleClick;
    std::function<void (juce::Rectangle<int>)> onGlassTitleChanged;

    // Scene
    void setScene (const juce::String& key, Switch when, double seconds);
    juce::String prepareMilkdrop();
    void setMilkdropPresets (const juce::StringArray& presets);
    void requestNextPreset();
    void pushMilkdropAudio (const float* samples, int count);
    core::Rhythm rhythm() const;
    bool hasPicture() const;
    void refreshRegistry();
    void applyScenePalette();

    // Caption
    void setTrack (const juce::String& title, const juce::String& artist);
    void setStatus (const juce::String& text);
    void setShown (bool shown);
    void showCaption();
    float captionAlpha() const;

    // Views and picture
    void setMeterSource (core::MeterTap& tap);
    void setMeterMode (int mode);
    void setSceneShown (bool shown);
    void setDetached (bool detached);
    void setCover (const juce::Image& image);
    void setCoverColourAmount (float amount);
    void refreshCoverColours (float fadeSeconds);
    void setColourOptions (float huePreserve, float vibrance, bool oled);
    void setFlashLimiter (bool on);
    void setBatterySaving (bool saving);
    void setFrameRate (int framesPerSecond, const juce::String& sceneKey);
    void updateRendering();
    juce::Rectangle<int> milkdropBounds() const;

    // Lyrics picture and glass panel
    void setOverlayLines (const juce::String& line1, const juce::String& line2);
    void refreshHostImage();
    void postTitleStyle();
    void setGlassMode (bool glass);
    void setGlassPanel (bool set, juce::Rectangle<int> rectangle);
    void postFrostedPanes (const std::vector<juce::Rectangle<int>>& rectangles, float value);
    juce::Component* glassView();
    juce::Rectangle<int> glassTitleBounds() const;
    juce::Rectangle<int> overlayBounds() const;
    void paintGlassTitle (juce::Graphics& g);

    /** The MilkDrop view's failure step: a short status, back to the player view, then the owner is told. */
    void milkdropFailed (const juce::String& failure);

    juce::String currentScene { "galaxy" };
    juce::String milkdropStatus;

    // What the area holds and last handed on, for its owner's menus and for checks.
    bool isSceneShown() const noexcept { return sceneShown; }
    bool isDetached() const noexcept { return detached; }
    int wakeCounter() const noexcept { return wake; }
    int meterMode() const noexcept { return meterModeValue; }
    int frameRate() const noexcept { return frameRateValue; }
    bool batterySaving() const noexcept { return batterySavingOn; }
    bool flashLimiter() const noexcept { return flashLimiterOn; }
    float huePreserve() const noexcept { return huePreserveValue; }
    float vibrance() const noexcept { return vibranceValue; }
    float coverColourAmount() const noexcept { return coverAmount; }
    bool isCaptionShown() const noexcept { return captionShown; }
    bool isGlassPanelSet() const noexcept { return glassPanelSet; }
    bool isGlassMode() const noexcept { return glassMode; }
    bool isOled() const noexcept { return oled; }
    float overlayFade() const noexcept { return fade; }
    float bandShare() const noexcept { return band; }
    const vek::visual::v1::CapabilityProfile& profile() const noexcept { return capabilityProfile; }
    const vek::visual::v1::SceneTransition& lastTransition() const noexcept { return transition; }
    std::shared_ptr<const vek::visual::v1::HostImage> lastHostImage() const { return hostImage; }
    const vek::visual::v1::LogoStyle& lastLogoStyle() const noexcept { return logoStyle; }
    int frostedPosts() const noexcept { return frostedPostCount; }
    const std::vector<vek::visual::v1::FrostedPane>& lastFrostedPanes() const noexcept { return lastPanes; }
    vek::visual::v1::PlayerView& playerView() noexcept { return *player; }
    MilkdropView* milkdropView() noexcept { return milkdrop.get(); }
    MetersView* metersView() noexcept { return meters.get(); }
    ProjectMLibrary& projectMLibrary() noexcept { return library; }

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    static double nowMs();
    void callDoubleClick();
    void postCaption();
    void postOverlayFlags();
    bool milkdropRunning() const;
    bool captionBarWanted() const;
    void paintCaptionBar (juce::Graphics& g);
    void glassTitleStep();
    void fadeStep();
    void wakeStep();

    bool sceneShown = true;
    bool detached = false;
    int wake = -1;

    bool glassPanelSet = false;
    bool glassMode = false;
    juce::Rectangle<int> glassRect;
    float lastGlassTitleAlpha = 0.0f;

    std::unique_ptr<MetersView> meters;
    int meterModeValue = 0;

    juce::String overlayLine1, overlayLine2;
    double fadeStartMs = 0.0;
    float fade = 1.0f;
    float band = 0.12f;
    juce::Point<int> lastImageSize;

    juce::Image cover;
    juce::String captionTitle, captionArtist, status;
    bool captionShown = true;
    bool flashLimiterOn = true;
    float huePreserveValue = 0.7f;
    float vibranceValue = 0.75f;
    float coverAmount = 0.35f;
    bool oled = false;
    bool batterySavingOn = false;
    int frameRateValue = 60;
    double captionClockMs = -1.0e9;
    juce::Point<int> captionSize;

    ProjectMLibrary library;
    juce::StringArray milkdropPresets;
    std::unique_ptr<MilkdropView> milkdrop;
    vek::visual::v1::CapabilityProfile capabilityProfile;
    std::unique_ptr<vek::visual::v1::PlayerView> player;

    vek::visual::v1::SceneTransition transition;
    std::shared_ptr<const vek::visual::v1::HostImage> hostImage;
    vek::visual::v1::LogoStyle logoStyle;
    int frostedPostCount = 0;
    std::vector<vek::visual::v1::FrostedPane> lastPanes;

    JUCE_DECLARE_NON_COPYABLE (SceneArea)
};

} // namespace tavelin
