/*
 * Wraps one VisualView and feeds its surface with scenes, capability profiles, cover colours and
 * captions. A caption is laid out and drawn into an image by drawCaption, flattened to bytes by
 * rgbaOf and handed over as a HostImage. A cover takes a similar path: reduceCover shrinks it,
 * extractCoverColours reads its bytes and the result goes to the surface. The constructor applies
 * the default settings, and from then on a timer empties the surface's event queue.
 */
#include "PlayerView.h"

#include "Source/UI/Theme/ThemeFonts.h"
#include "Visual/Scenes/CoverColours.h"

#include <algorithm>
#include <cmath>

namespace vek::visual::v1
{
namespace
{
constexpr int coverLimit = 64;

// Reads the characters back from the laid-out glyphs, so the result shows what was fitted,
// shortening included, and not what was asked for.
juce::String shownText (juce::GlyphArrangement& glyphs)
{
    juce::String text;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        text += juce::String::charToString (glyphs.getGlyph (i).getCharacter());
    return text;
}

// one fitted line at full horizontal scale: text that does not fit ends in the framework's ellipsis
juce::String drawLine (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Rectangle<int> area,
                       juce::Justification placement, juce::Colour colour)
{
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                          (float) area.getHeight(), placement, 1, 1.0f);
    g.setColour (colour);
    glyphs.draw (g);
    return shownText (glyphs);
}
} // namespace

CaptionStyle CaptionStyle::standard()
{
    CaptionStyle style;
    style.titleFont = tavelin::themeFont (30.0f, tavelin::ThemeFont::semiBold);
    style.subtitleFont = tavelin::themeFont (18.0f, tavelin::ThemeFont::regular);
    return style;
}

CaptionPicture drawCaption (const CaptionStyle& style, const juce::String& title, const juce::String& subtitle,
                            float viewWidth, float scale)
{
    CaptionPicture out;
    // Widths here are in pixels: a view of 1000 units at scale 2 with a share of 0.9 gives 1800.
    // The floor of 64 keeps a caption possible for a view that has no width yet.
    const float maxWidth = std::max (64.0f, viewWidth * scale * style.widthShare);
    const float padding = 24.0f * scale;
    const int inset = (int) std::lround (12.0f * scale);
    out.maxWidth = maxWidth;

    auto titleFont = style.titleFont.withHeight (style.titleFont.getHeight() * scale);
    auto subtitleFont = style.subtitleFont.withHeight (style.subtitleFont.getHeight() * scale);

    const float needed =
        std::max (titleFont.getStringWidthFloat (title), subtitleFont.getStringWidthFloat (subtitle)) + padding;
    if (maxWidth < needed)
    {
        // Both fonts shrink by the same factor, so their proportion holds. With 900 pixels for a
        // needed 1200 the factor is 0.75 and a 30 pixel title becomes 22.5; for a needed 1800 the
        // 0.5 is raised to a minScale of 0.6 and the line is cut instead.
        const float shrink = std::max (maxWidth / needed, style.minScale);
        titleFont = titleFont.withHeight (titleFont.getHeight() * shrink);
        subtitleFont = subtitleFont.withHeight (subtitleFont.getHeight() * shrink);
    }

    // Measured again because the fonts may have shrunk since the first measurement.
    const float widest =
        std::max (titleFont.getStringWidthFloat (title), subtitleFont.getStringWidthFloat (subtitle)) + padding;
    // the text must fit strictly inside its band or the framework ends it in an ellipsis: a caption that fits
    // is rounded up to the next whole pixel, never down
    const int width = std::max (1, widest < maxWidth ? (int) std::floor (widest) + 1 : (int) std::lround (maxWidth));
    const float th = titleFont.getHeight(), sh = subtitleFont.getHeight();
    const int height = std::max (1, (int) std::lround ((th + sh) * 1.3f));
    // The rows are split in proportion to the font heights. Heights of 30 and 18 give a picture of
    // 62 rows, of which the title gets 39 and the subtitle 23.
    const int titleBand = (int) std::lround (height * th / (th + sh));
    out.titleHeight = th;
    out.subtitleHeight = sh;
    out.titleBand = titleBand;

    out.image = juce::Image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (out.image);
    const auto horizontal = style.justification.getOnlyHorizontalFlags();
    const juce::Rectangle<int> titleArea (inset, 0, width - 2 * inset, titleBand);
    const juce::Rectangle<int> subtitleArea (inset, titleBand, width - 2 * inset, height - titleBand);
    // The title sits at the bottom of its band and the subtitle at the top of the next, so the
    // spare rows end up outside the pair and not between the lines.
    out.titleShown = drawLine (g, titleFont, title, titleArea,
                               juce::Justification (horizontal | juce::Justification::bottom), style.titleColour);
    out.subtitleShown = drawLine (g, subtitleFont, subtitle, subtitleArea,
                                  juce::Justification (horizontal | juce::Justification::top), style.subtitleColour);
    return out;
}

RgbaPicture rgbaOf (const juce::Image& image)
{
    RgbaPicture out;
    if (! image.isValid())
        return out;

    // One known format for the loop below, whatever the source was; a picture without alpha comes
    // out opaque.
    const auto argb = image.convertedToFormat (juce::Image::ARGB);
    out.width = argb.getWidth();
    out.height = argb.getHeight();
    out.pixels.resize ((size_t) out.width * (size_t) out.height * 4);
    const juce::Image::BitmapData data (argb, juce::Image::BitmapData::readOnly);
    auto* p = out.pixels.data();
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
        {
            const auto c = data.getPixelColour (x, y); // unpremultiplied
            *p++ = c.getRed();
            *p++ = c.getGreen();
            *p++ = c.getBlue();
            *p++ = c.getAlpha();
        }
    return out;
}

RgbaPicture reduceCover (const juce::Image& cover)
{
    if (! cover.isValid())
        return {};

    // Each side is limited by itself and never enlarged: 600 x 40 becomes 64 x 40.
    const int w = std::min (cover.getWidth(), coverLimit), h = std::min (cover.getHeight(), coverLimit);
    if (w == cover.getWidth() && h == cover.getHeight())
        return rgbaOf (cover);
    return rgbaOf (cover.rescaled (w, h, juce::Graphics::mediumResamplingQuality));
}

PlayerView::PlayerView (FeatureHub* hub, std::shared_ptr<const RegistrySnapshot> registry,
                        const SurfaceOptions& options)
    : view (std::make_unique<VisualView> (hub, std::move (registry), options)), captionStyle (CaptionStyle::standard())
{
    addAndMakeVisible (*view);
    // The handler is looked up at the time of the click, so the owner may set or replace
    // onDoubleClick after construction.
    view->onDoubleClick = [this] {
        if (onDoubleClick)
            onDoubleClick();
    };
    // The default scene goes straight to the surface and not through setScene, so the initial
    // value of sceneKey has to name the same scene.
    applyPlayerViewDefaults (view->surface());
    startTimer (50);
}

PlayerView::~PlayerView()
{
    // The timer callback uses the view, so it must be stopped before the view goes.
    stopTimer();
    view.reset();
}

void PlayerView::setScene (const juce::String& key, const SceneTransition& transition)
{
    sceneKey = key;
    view->surface().setScene (key.toStdString(), transition);
}

void PlayerView::setCapabilities (const CapabilityProfile& profile)
{
    view->surface().setCapabilities (std::make_shared<const CapabilityProfile> (profile));
}

void PlayerView::setCoverArt (const juce::Image& cover, float amount, float fadeSeconds)
{
    auto& engine = view->surface();
    const float usualFade = engine.looks().paletteFade;
    if (fadeSeconds >= 0.0f)
        engine.setPaletteFade (fadeSeconds);
    // Puts the usual palette fade back on every way out, including the early return for an empty
    // cover. Without it a fade meant for one change would stay in force for later ones.
    struct Restore
    {
        VisualSurface& engine;
        float fade;
        bool active;
        ~Restore()
        {
            if (active)
                engine.setPaletteFade (fade);
        }
    } restore { engine, usualFade, fadeSeconds >= 0.0f };

    if (! cover.isValid() || cover.getWidth() < 1 || cover.getHeight() < 1)
    {
        // The stored colours are reset with the surface's, so lastCoverColours does not report
        // those of the previous cover.
        coverColours = {};
        view->surface().clearCoverColours();
        return;
    }

    const auto reduced = reduceCover (cover);
    coverColours = extractCoverColours (reduced.pixels.data(), reduced.width, reduced.height, reduced.width * 4);
    view->surface().setCoverColours (coverColours, amount);
}

void PlayerView::setCaption (const juce::String& title, const juce::String& subtitle)
{
    // The picture is drawn in display pixels for the current size and scale. It does not follow
    // later changes of either, so the owner has to call again after a resize.
    const float scale = (float) juce::Component::getApproximateScaleFactorForComponent (this);
    const auto picture = drawCaption (captionStyle, title, subtitle, (float) getWidth(), scale);
    const auto rgba = rgbaOf (picture.image);

    // A fresh image for each caption: the previous one may still be shared with the surface or a
    // caller of lastCaption and is left untouched.
    auto image = std::make_shared<HostImage>();
    image->width = rgba.width;
    image->height = rgba.height;
    image->pixels = rgba.pixels;
    caption = image;
    view->surface().setCaptionImage (image);
    view->surface().replayCaption();
}

void PlayerView::resized()
{
    view->setBounds (getLocalBounds());
}

void PlayerView::timerCallback()
{
    SurfaceEvent event;
    // Drains everything queued since the last tick; the events are only counted.
    while (view->surface().popEvent (event))
        ++discarded;
}

} // namespace vek::visual::v1
