#pragma once

#include "Source/UI/Scenes/VisualView.h"
#include "Visual/Contract/CapabilityProfile.h"
#include "Visual/Contract/CoverColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vek::visual::v1
{

/** Fonts, layout and colours of a two-line caption; the scene area draws its own title picture with it too.
    Heights and lengths are interface units, multiplied by the display scale. */
struct CaptionStyle
{
    juce::Font titleFont;
    juce::Font subtitleFont;
    juce::Justification justification = juce::Justification::centred;
    float widthShare = 0.9f; // of the view's width
    float minScale = 0.6f; // the fonts shrink at most to this share to fit
    int titleLines = 1;
    juce::Colour titleColour { 255, 213, 154 };
    juce::Colour subtitleColour = juce::Colours::white.withAlpha ((juce::uint8) 191);

    /** The interface typeface: its boldest face at 30 for the title, plain at 18 below it. */
    static CaptionStyle standard();
};

/** A caption drawn for a view, with what it was laid out from. */
struct CaptionPicture
{
    juce::Image image; // ARGB, cleared where nothing is drawn
    float maxWidth = 0.0f;
    float titleHeight = 0.0f; // the font heights in pixels after fitting
    float subtitleHeight = 0.0f;
    int titleBand = 0; // rows of the title; the subtitle band is the rest
    juce::String titleShown; // the glyphs drawn, ending in "..." when the text was cut
    juce::String subtitleShown;
};

/** Lays the caption out and draws it for a view of the width (interface units) at the display scale. */
CaptionPicture drawCaption (const CaptionStyle& style, const juce::String& title, const juce::String& subtitle,
                            float viewWidth, float scale);

/** A picture as 8-bit RGBA bytes with straight alpha, rows from the top. */
struct RgbaPicture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

/** The picture's pixels, unpremultiplied. */
RgbaPicture rgbaOf (const juce::Image& image);

/** The cover reduced for colour work: at most 64 x 64 (the aspect ratio is not kept), medium resampling. */
RgbaPicture reduceCover (const juce::Image& cover);

/** The settings of a new player view's engine object, in their order. Takes anything with the engine object's
    setters, so that a test can watch the calls. */
template <typename Engine>
void applyPlayerViewDefaults (Engine& engine)
{
    engine.setCapabilities (std::make_shared<const CapabilityProfile> (CapabilityProfile::full()));
    engine.setPalette ("black_gold");
    engine.setFollowScenePalette (true);
    SceneTransition crossfade;
    crossfade.style = 1;
    crossfade.seconds = 0.8f;
    engine.setScene ("galaxy", crossfade);
}

/** The scene area's window onto one engine object: changes scenes, sets the profile, takes colours from covers,
    shows a two-line caption over the scene and keeps the engine object's event ring empty. Message thread. */
class PlayerView : public juce::Component, public juce::Timer
{
public:
    PlayerView (FeatureHub* hub, std::shared_ptr<const RegistrySnapshot> registry, const SurfaceOptions& options);
    ~PlayerView() override;

    void setScene (const juce::String& key, const SceneTransition& transition);
    void setCapabilities (const CapabilityProfile& profile);
    /** An empty picture clears the cover colours. A fade of 0 or more is the palette fade of this change only. */
    void setCoverArt (const juce::Image& cover, float amount, float fadeSeconds = -1.0f);
    void setCaption (const juce::String& title, const juce::String& subtitle);

    VisualView& visualView() noexcept { return *view; }
    VisualSurface& surface() noexcept { return view->surface(); }
    const juce::String& currentSceneKey() const noexcept { return sceneKey; }
    const CaptionStyle& style() const noexcept { return captionStyle; }
    void setCaptionStyle (const CaptionStyle& style) { captionStyle = style; }
    std::shared_ptr<const HostImage> lastCaption() const { return caption; }
    const CoverColours& lastCoverColours() const noexcept { return coverColours; }

    /** How many rhythm events the timer took from the engine object and let go. */
    std::uint64_t discardedEvents() const noexcept { return discarded; }

    std::function<void()> onDoubleClick;

    void resized() override;
    void timerCallback() override;

private:
    std::unique_ptr<VisualView> view;
    juce::String sceneKey { "galaxy" };
    CaptionStyle captionStyle;
    std::shared_ptr<const HostImage> caption;
    CoverColours coverColours;
    std::uint64_t discarded = 0;

    JUCE_DECLARE_NON_COPYABLE (PlayerView)
};

} // namespace vek::visual::v1
