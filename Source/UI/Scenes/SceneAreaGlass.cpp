// The scene area's lyrics picture and the glass skins' panel.
#include "Source/UI/Scenes/MetersView.h"
#include "Source/UI/Scenes/SceneArea.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <algorithm>
#include <cmath>

namespace tavelin
{
using namespace vek::visual::v1;

namespace
{
constexpr double fadeMs = 350.0;
constexpr int imageHeight = 128;
constexpr int imageWidthLimit = 4096;
constexpr int maxPanes = 4;

// Draws one line of the lyrics picture: a black copy shifted by (2, 3), then the text over it. The
// two passes use the same size, line limit and 0.7 squeeze, so a long line shrinks equally in both
// and the shadow stays aligned.
void drawTitleLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float size,
                    juce::Colour colour, int weight)
{
    g.setFont (themeFont (size, weight));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8C));
    g.drawFittedText (text, area.translated (2, 3), juce::Justification::centred, 1, 0.7f);
    g.setColour (colour);
    g.drawFittedText (text, area, juce::Justification::centred, 1, 0.7f);
}

void drawShadowedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, const juce::Font& font,
                       juce::Colour colour, float opacity, int lines)
{
    g.setFont (font);
    // The clamp keeps the value within a byte before the cast, which would otherwise wrap. An
    // opacity of 0.5 gives 0.5 * 0.5 * 255, rounded to 64.
    g.setColour (juce::Colours::black.withAlpha (
        (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (opacity * 0.5f * 255.0f))));
    g.drawFittedText (text, area.translated (juce::roundToInt (1.5f), 2), juce::Justification::centred, lines, 0.6f);
    // withAlpha replaces the colour's own alpha, so the two are multiplied first: the artist
    // line's 0xBF (191) at opacity 0.5 becomes 96.
    const int alpha = std::min (255, juce::roundToInt (colour.getAlpha() * opacity));
    g.setColour (colour.withAlpha ((juce::uint8) std::max (0, alpha)));
    g.drawFittedText (text, area, juce::Justification::centred, lines, 0.6f);
}
} // namespace

// Between about 438 and 875 px of target height the band stays 70 px tall; beyond that the share
// is held at 0.08 or 0.16. The image then takes the band's proportions at a fixed 128 px height.
// For 1600 x 900, 70 / 900 is raised to 0.08, the band is 72 px, 1504 / 72 is about 20.9, and the
// width becomes 2674 px. The upper ratio of 32 gives exactly the 4096 px limit. A height of zero
// or less counts as 1, which keeps the divisions defined.
LyricsImageSize lyricsImageSizeFor (int targetWidth, int targetHeight)
{
    LyricsImageSize size;
    const double h = std::max (1, targetHeight);
    size.bandShare = (float) std::clamp (70.0 / h, 0.08, 0.16);
    const double across = std::clamp (targetWidth * 0.94 / (size.bandShare * h), 2.0, 32.0);
    size.width = std::min (imageWidthLimit, (int) std::lround (across * imageHeight));
    size.height = imageHeight;
    return size;
}

std::vector<FrostedPane> frostedPanesFor (const std::vector<juce::Rectangle<int>>& rectangles, float value)
{
    // These values and the accent tint serve the skins the switch doesn't name; glass and emerald
    // replace all three.
    float first = 18.0f, second = 1.4f;
    auto tint = shownAccent().withAlpha (0.05f);
    switch (currentSkin())
    {
        case Skin::glass:
            first = 10.0f;
            second = 1.25f;
            tint = juce::Colours::white.withAlpha ((juce::uint8) 5);
            break;
        case Skin::emerald:
            first = 16.0f;
            second = 1.35f;
            tint = juce::Colours::white.withAlpha ((juce::uint8) 10);
            break;
        default: break;
    }

    std::vector<FrostedPane> panes;
    for (const auto& r : rectangles)
    {
        if (r.getWidth() <= 0 || r.getHeight() <= 0)
            continue;
        // Tested after the empty check, so empty rectangles don't use up one of the four places.
        // Later rectangles are dropped, which makes the caller's order matter.
        if ((int) panes.size() == maxPanes)
            break;
        FrostedPane pane;
        pane.x = (float) r.getX();
        pane.y = (float) r.getY();
        pane.width = (float) r.getWidth();
        pane.height = (float) r.getHeight();
        pane.lengths[0] = value;
        pane.lengths[1] = first;
        pane.values[0] = tint.getFloatRed();
        pane.values[1] = tint.getFloatGreen();
        pane.values[2] = tint.getFloatBlue();
        pane.values[3] = tint.getFloatAlpha();
        pane.values[4] = second;
        panes.push_back (pane);
    }
    return panes;
}

void SceneArea::setOverlayLines (const juce::String& line1, const juce::String& line2)
{
    // Without this return, repeating the same lines would restart the fade and redraw the picture
    // each time.
    if (line1 == overlayLine1 && line2 == overlayLine2)
        return;
    overlayLine1 = line1;
    overlayLine2 = line2;
    // Must be zeroed before refreshHostImage, which posts the style with the current fade; the new
    // picture would otherwise appear at full opacity for a moment.
    fade = 0.0f;
    fadeStartMs = nowMs();
    refreshHostImage();
}

juce::Rectangle<int> SceneArea::overlayBounds() const
{
    // An empty panel rectangle falls back to the whole area, so the picture is still placed.
    if (glassPanelSet && glassRect.getWidth() > 0 && glassRect.getHeight() > 0)
        return glassRect;
    return getLocalBounds();
}

void SceneArea::refreshHostImage()
{
    // Comes before the early return so that cleared lines reach the meters view too.
    if (meters != nullptr)
        meters->setTexts (overlayLine1, overlayLine2);
    lastImageSize = { getWidth(), getHeight() };

    const auto target = overlayBounds();
    if ((overlayLine1.isEmpty() && overlayLine2.isEmpty()) || target.getWidth() < 1 || target.getHeight() < 1)
    {
        // The kept copy and the surface's image are cleared together, so lastHostImage keeps
        // matching what was handed on.
        hostImage.reset();
        player->surface().setLogoImage (nullptr);
        return;
    }

    const auto size = lyricsImageSizeFor (target.getWidth(), target.getHeight());
    // Stored before postTitleStyle runs, as the band's height and position are computed from it.
    band = size.bandShare;
    juce::Image picture (juce::Image::ARGB, size.width, size.height, true, juce::SoftwareImageType());
    {
        // The inner scope ends the Graphics object before rgbaOf reads the pixels, so all drawing
        // has finished by then. The two rows take 71 + 56 = 127 of the 128 px.
        juce::Graphics g (picture);
        drawTitleLine (g, overlayLine1, { 0, 0, size.width, 71 }, 51.2f, colourInk, ThemeFont::medium);
        drawTitleLine (g, overlayLine2, { 0, 71, size.width, 56 }, 37.12f,
                       colourInkMuted.withAlpha ((juce::uint8) 0x99), ThemeFont::regular);
    }

    const auto rgba = rgbaOf (picture);
    auto image = std::make_shared<HostImage>();
    image->width = rgba.width;
    image->height = rgba.height;
    image->pixels = rgba.pixels;
    // The pixels are filled in before this point; from here the image is shared as const between
    // this member and the surface.
    hostImage = image;
    player->surface().setLogoImage (image);
    postTitleStyle();
}

// Turns the target rectangle into shares of the whole area. The band's lower edge sits 3.5 % of
// the target's height above its bottom. With a full 1600 x 900 target and a band of 0.08, the
// centre is (0.5, 0.925) and the height 0.08. It only posts numbers, so fadeStep can call it
// without redrawing the picture.
void SceneArea::postTitleStyle()
{
    const auto target = overlayBounds();
    const float x = (float) target.getX(), y = (float) target.getY();
    const float w = (float) target.getWidth(), h = (float) target.getHeight();
    const float areaW = (float) std::max (1, getWidth()), areaH = (float) std::max (1, getHeight());

    LogoStyle style;
    style.shown = 1;
    style.centreX = (x + w / 2.0f) / areaW;
    style.centreY = (y + h - (band / 2.0f + 0.035f) * h) / areaH;
    style.height = h * band / areaH;
    style.opacity = fade;
    style.glow = 1.25f;
    style.pulse = 0.0f;
    style.shade = 0.12f;
    style.spin = 0.0f;
    logoStyle = style;
    player->surface().setLogoStyle (style);
}

void SceneArea::fadeStep()
{
    if (fade >= 1.0f)
        return;
    // Progress comes from the clock rather than from counting steps, so late ticks don't lengthen
    // the fade: 175 ms after the start it is 0.5. Once it reaches 1, the check above ends the
    // posting.
    fade = (float) std::clamp ((nowMs() - fadeStartMs) / fadeMs, 0.0, 1.0);
    postTitleStyle();
}

void SceneArea::setGlassMode (bool glass)
{
    glassMode = glass;
    auto& view = player->visualView();
    if (view.isGlass() == glass)
        return;
    view.setGlass (glass);
    player->repaint();
}

void SceneArea::setGlassPanel (bool set, juce::Rectangle<int> rectangle)
{
    // Clearing the rectangle makes repeated "not set" calls compare equal, whatever rectangle they
    // carry.
    if (! set)
        rectangle = {};
    if (set == glassPanelSet && rectangle == glassRect)
        return;
    glassPanelSet = set;
    glassRect = rectangle;
    if (! set)
        postFrostedPanes ({}, 0.0f);
    postOverlayFlags();
    // overlayBounds has just changed, and with it the picture's proportions and place, so it is
    // drawn again rather than only moved.
    if (overlayLine1.isNotEmpty() || overlayLine2.isNotEmpty())
        refreshHostImage();
    // No caption opacity equals -1, so the next glassTitleStep reports the title even if its
    // opacity hasn't changed.
    lastGlassTitleAlpha = -1.0f;
}

void SceneArea::postFrostedPanes (const std::vector<juce::Rectangle<int>>& rectangles, float value)
{
    auto panes = frostedPanesFor (rectangles, value);
    // The copy is kept before the list is moved to the surface. An empty list is posted and
    // counted as well; that is how setGlassPanel clears the panes.
    lastPanes = panes;
    ++frostedPostCount;
    player->surface().setFrosted (std::move (panes));
}

// Gives the player's view only while glass mode is on and the player is really what the area
// shows; otherwise null, which callers must expect. The area keeps ownership.
juce::Component* SceneArea::glassView()
{
    if (glassMode && sceneShown && meterModeValue == 0 && ! detached && wake < 0 && player->isVisible())
        return &player->visualView();
    return nullptr;
}

// Centres a box of 90 % of the panel's width and at most 120 px height: a 500 x 300 panel at (0,
// 0) gives x 25, y 90, 450 x 120.
juce::Rectangle<int> SceneArea::glassTitleBounds() const
{
    const int w = juce::roundToInt (glassRect.getWidth() * 0.9);
    const int h = std::min (glassRect.getHeight(), 120);
    return { glassRect.getX() + (glassRect.getWidth() - w) / 2, glassRect.getY() + (glassRect.getHeight() - h) / 2, w,
             h };
}

void SceneArea::glassTitleStep()
{
    if (! glassPanelSet || ! onGlassTitleChanged)
        return;
    // A hidden caption counts as opacity 0, so hiding a visible one causes one last callback, and
    // the owner can repaint the title away.
    const float opacity = captionShown ? captionAlpha() : 0.0f;
    if (opacity != lastGlassTitleAlpha || std::isnan (opacity) || std::isnan (lastGlassTitleAlpha))
    {
        lastGlassTitleAlpha = opacity;
        onGlassTitleChanged (glassTitleBounds());
    }
}

void SceneArea::paintGlassTitle (juce::Graphics& g)
{
    if (! glassPanelSet || ! captionShown)
        return;
    const float opacity = captionAlpha();
    if (opacity <= 0.0f)
        return;

    // The status stands in only when there is no title, and the artist is drawn only beside a
    // title, never under a status.
    const auto& first = captionTitle.isNotEmpty() ? captionTitle : status;
    if (first.isEmpty())
        return;
    const bool second = captionTitle.isNotEmpty() && captionArtist.isNotEmpty();

    auto plate = glassTitleBounds();
    juce::Rectangle<int> line2;
    // removeFromBottom also shrinks the plate, so a 120 px box leaves 92 px for the title above
    // the 28 px artist line.
    if (second)
        line2 = plate.removeFromBottom (std::min (plate.getHeight(), 28));

    drawShadowedText (g, first, plate, themeFont (30.0f, ThemeFont::semiBold), juce::Colour (0xFFFFD59Au), opacity, 2);
    if (second)
        drawShadowedText (g, captionArtist, line2, themeFont (18.0f, ThemeFont::regular),
                          juce::Colours::white.withAlpha ((juce::uint8) 0xBF), opacity, 1);
}

} // namespace tavelin
