/*
 * Gives the framework's standard controls the app's look: buttons, toggles, text fields, menus,
 * labels, sliders and tooltips. The drawing methods take most colours straight from the theme,
 * while applyThemeColours stores the palette under the framework's colour ids for whatever looks
 * them up there. The font methods choose a size at which the text fits, and the matching drawing
 * methods call them and repeat their measurements, so the two sides have to change together. The
 * constructor and destructor clear the typeface cache, because cached fonts depend on which look
 * and feel resolved them.
 */
#include "TavelinLookAndFeel.h"

#include "Theme.h"
#include "ThemeFonts.h"

namespace tavelin
{

namespace
{
// Counts the focus on the component itself, not on a child, and needs keyboardNavigationSeen() as
// well, so focus alone shows no ring.
bool showsFocusRing (const juce::Component& c)
{
    return c.hasKeyboardFocus (false) && keyboardNavigationSeen();
}

// Both getTooltipBounds and drawTooltip build their layout here, so the lines break in the same
// places when measured and when drawn.
juce::TextLayout tooltipLayout (const juce::String& text)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, themeFont (13.0f, ThemeFont::regular), colourInk);
    juce::TextLayout layout;
    // Lines wrap at 320 px; the height is practically unlimited, so long text is not cut off.
    layout.createLayout (s, 320.0f, 10000000.0f);
    return layout;
}
} // namespace

TavelinLookAndFeel::TavelinLookAndFeel()
{
    // Only copies of the current palette are stored, so a change of skin needs another call to
    // applyThemeColours.
    applyThemeColours (*this);
    // fonts resolved before this look and feel existed would keep the system's typeface
    juce::Typeface::clearTypefaceCache();
}

TavelinLookAndFeel::~TavelinLookAndFeel()
{
    // Typefaces handed out by this object would otherwise stay in the cache after it is gone.
    juce::Typeface::clearTypefaceCache();
}

juce::Typeface::Ptr TavelinLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto name = font.getTypefaceName();
    // Only fonts without a name of their own or with the default sans-serif name get the theme's
    // typeface; a font named explicitly goes to the base class. Bold maps to the semi-bold face.
    if (name.isEmpty() || name == juce::Font::getDefaultSansSerifFontName())
        return themeTypefaces (font.isBold() ? ThemeFont::semiBold : ThemeFont::regular);
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

void TavelinLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                               bool highlighted, bool down)
{
    const auto w = static_cast<float> (button.getWidth());
    const auto h = static_cast<float> (button.getHeight());
    const juce::Rectangle<float> r { 0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f) };
    const bool on = button.getToggleState();

    // A button that is on keeps the accent fill even while hovered or pressed; otherwise hovering
    // and pressing look the same. The colour passed in by the framework is not used.
    g.setColour (on ? shownAccent() : (down || highlighted) ? colourPressed : colourWell);
    g.fillRoundedRectangle (r, 8.0f);
    g.setColour (on ? shownAccent() : colourOutline);
    g.drawRoundedRectangle (r, 8.0f, 1.0f);

    if (showsFocusRing (button))
    {
        // Drawn last and further in, so the ring stays inside the bounds and on top of the
        // outline.
        g.setColour (colourFocus);
        g.drawRoundedRectangle (1.5f, 1.5f, std::max (w - 3.0f, 0.0f), std::max (h - 3.0f, 0.0f), 8.0f, 1.5f);
    }
}

namespace
{
/** The framework's indents of a button's text: a few pixels above and below, and at each side the smaller of 0.6
    of the font's height and a quarter of the button's smaller side. */
int buttonTextIndent (const juce::Button& button, float fontHeight)
{
    const int corner = std::min (button.getHeight(), button.getWidth()) / 2;
    // A button 100 x 32 with a 14 px font gives min (8, 10) = 8; at 20 px high the second term
    // becomes 7 and wins.
    return std::min (juce::roundToInt (fontHeight * 0.6f), 2 + corner / 2);
}

bool fitsOneLine (const juce::String& text, const juce::Font& font, float width)
{
    return font.getStringWidthFloat (text) <= width;
}

bool fitsTwoLines (const juce::String& text, const juce::Font& font, float width)
{
    juce::AttributedString s;
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, font);
    juce::TextLayout layout;
    layout.createLayout (s, width);
    // Counting lines is not enough: a single word wider than the button could be split in the
    // middle and still make only two lines. So each word is also measured alone below.
    if (layout.getNumLines() > 2)
        return false;
    for (const auto& word : juce::StringArray::fromTokens (text, " ", ""))
        if (! fitsOneLine (word, font, width))
            return false;
    return true;
}
} // namespace

juce::Font TavelinLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // Half the height up to 14 px: a button 24 px high starts at 12, one of 28 px or more at 14.
    const float base = std::min (0.5f * static_cast<float> (buttonHeight), 14.0f);
    const auto text = button.getButtonText();
    // The fit can only be judged against the button's real size, so a request for some other
    // height gets the plain size.
    if (text.isEmpty() || button.getWidth() <= 0 || button.getHeight() != buttonHeight)
        return themeFont (base, ThemeFont::medium);

    // A text too wide for its button (a translation, mostly) gets a smaller face on one line, down to 11 px, then
    // two lines in the button's height, rather than letters squeezed together.
    const float width = static_cast<float> (button.getWidth() - 2 * buttonTextIndent (button, base));
    // Goes down in half-pixel steps. The inner min keeps the loop alive for low buttons: a base of
    // 9 is tried once at 9. The width was measured with the indents of the base size;
    // drawButtonText works them out again from the chosen font, and a smaller font never gets
    // larger ones.
    for (float size = base; size >= std::min (base, 11.0f); size -= 0.5f)
        if (const auto font = themeFont (size, ThemeFont::medium); fitsOneLine (text, font, width))
            return font;
    const int yIndent = std::min (4, button.proportionOfHeight (0.3f));
    // Two lines share the height left between the vertical indents: a button 32 px high has (32 -
    // 8) / 2 = 12 px for each, so sizes from 12 to 9 are tried. One of 20 px has 6 px for each and
    // tries only that.
    const float twoLines = std::min (base, static_cast<float> (buttonHeight - 2 * yIndent) / 2.0f);
    for (float size = twoLines; size >= std::min (twoLines, 9.0f); size -= 0.5f)
        if (const auto font = themeFont (size, ThemeFont::medium); fitsTwoLines (text, font, width))
            return font;
    // Nothing fitted, so the text gets at most 11 px and the drawing has to cope with the
    // overflow.
    return themeFont (std::min (base, 11.0f), ThemeFont::medium);
}

void TavelinLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Passing the button's own height matters: any other value would skip the fitting.
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    // Must match the indent in getTextButtonFont, or the two lines it made room for would no
    // longer fit.
    const int yIndent = std::min (4, button.proportionOfHeight (0.3f));
    const int indent = buttonTextIndent (button, font.getHeight());
    const int width = button.getWidth() - 2 * indent;
    // the face was chosen to fit: a text that still does not fit breaks onto a second line before it is squeezed
    if (width > 0)
        g.drawFittedText (button.getButtonText(), indent, yIndent, width, button.getHeight() - yIndent * 2,
                          juce::Justification::centred, 2, 1.0f);
}

juce::Font TavelinLookAndFeel::getToggleButtonFont (juce::ToggleButton& button)
{
    // Also the base of the tick box, which drawToggleButton computes again with the same formula.
    const float base = std::min (15.0f, static_cast<float> (button.getHeight()) * 0.75f);
    // Leaves out the tick box, the 10 px to the left of the text and the 2 px to its right, just
    // as drawToggleButton trims them. A row 200 x 16 has a base of 12 and a tick box of 13, which
    // leaves 175 px for the text.
    const float width = static_cast<float> (button.getWidth() - juce::roundToInt (base * 1.1f) - 12);
    const auto text = button.getButtonText();
    // a text longer than the lines its row holds gets a smaller face, down to 12 px
    const auto fits = [&] (const juce::Font& font) {
        if (fitsOneLine (text, font, width))
            return true;
        juce::AttributedString s;
        s.setWordWrap (juce::AttributedString::byWord);
        s.append (text, font);
        juce::TextLayout layout;
        layout.createLayout (s, std::max (width, 1.0f));
        // The wrapped lines must fit the row's height together, and the widest of them its width.
        return (float) layout.getNumLines() * font.getHeight() <= static_cast<float> (button.getHeight())
               && layout.getWidth() <= width;
    };
    // A plain font has the default sans-serif name, which getTypefaceForFont turns into the
    // theme's regular face when this is the default look and feel.
    juce::Font font (base);
    if (text.isEmpty() || width <= 0.0f)
        return font;
    // A row low enough for a base of 12 or less never enters the loop and keeps its size. The last
    // step is cut to land exactly on 12.
    for (float size = base; size > 12.0f && ! fits (font);)
    {
        size = std::max (12.0f, size - 0.5f);
        font = juce::Font (size);
    }
    return font;
}

void TavelinLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    // The same formula as in getToggleButtonFont; if only one of them changes, the text is
    // measured for a width it does not get.
    const float tickSize = std::min (15.0f, static_cast<float> (button.getHeight()) * 0.75f) * 1.1f;
    drawTickBox (g, button, 4.0f, (static_cast<float> (button.getHeight()) - tickSize) * 0.5f, tickSize, tickSize,
                 button.getToggleState(), button.isEnabled(), highlighted, down);
    const auto font = getToggleButtonFont (button);
    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (font);
    // Has to follow setColour, since it changes the opacity of the colour currently set.
    if (! button.isEnabled())
        g.setOpacity (0.5f);
    // As many lines as the chosen font fits into the height: 2 for 15 px in a row of 40, and at
    // least 1 in a very low row.
    const int lines = std::max (1, static_cast<int> (static_cast<float> (button.getHeight()) / font.getHeight()));
    g.drawFittedText (button.getButtonText(),
                      button.getLocalBounds().withTrimmedLeft (juce::roundToInt (tickSize) + 10).withTrimmedRight (2),
                      juce::Justification::centredLeft, lines);
}

void TavelinLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (colourWell);
    g.fillRoundedRectangle (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height), 8.0f);
}

void TavelinLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Unlike showsFocusRing, this counts focus in child components too and also shows after a
    // mouse click, as the field then takes typing.
    g.setColour (editor.hasKeyboardFocus (true) ? colourFocus : colourOutline);
    g.drawRoundedRectangle (0.5f, 0.5f, static_cast<float> (width) - 1.0f, static_cast<float> (height) - 1.0f, 8.0f,
                            1.0f);
}

void TavelinLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (shownSurface());
    g.setColour (colourHairline);
    g.drawRect (0, 0, width, height, 1);
}

juce::Font TavelinLookAndFeel::getPopupMenuFont()
{
    return themeFont (14.0f, ThemeFont::regular);
}

juce::Font TavelinLookAndFeel::getLabelFont (juce::Label& label)
{
    // Only the height of the label's own font is kept, raised to 11 px if smaller; its typeface
    // and style are replaced.
    const float height = std::max (label.getFont().getHeight(), 11.0f);
    auto font = themeFont (height, ThemeFont::regular);
    // a box's chosen item shrinks, down to 11 px, until it fits left of the arrow
    if (dynamic_cast<juce::ComboBox*> (label.getParentComponent()) != nullptr && label.getWidth() > 0)
    {
        // The label's border is taken off first, as the text cannot use that space.
        const float width = static_cast<float> (label.getBorderSize().subtractedFrom (label.getLocalBounds()).getWidth());
        // Half-pixel steps that end exactly at 11, where the font is accepted whether it fits or
        // not.
        for (float size = height; size > 11.0f && ! fitsOneLine (label.getText(), font, width);)
        {
            size = std::max (11.0f, size - 0.5f);
            font = themeFont (size, ThemeFont::regular);
        }
    }
    return font;
}

void TavelinLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float, float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const float fx = static_cast<float> (x), fy = static_cast<float> (y);
    const float fw = static_cast<float> (width), fh = static_cast<float> (height);
    const float cx = fx + fw / 2.0f, cy = fy + fh / 2.0f;
    const auto thumb = slider.isEnabled() ? shownAccent() : colourDisabled;

    // Here sliderPos is a y coordinate; in the other branch, which takes every other style, it is
    // an x coordinate.
    if (style == juce::Slider::LinearVertical)
    {
        g.setColour (colourOutline);
        g.fillRoundedRectangle (cx - 1.0f, fy, 2.0f, fh, 1.0f);
        // centred controls (plus or minus, such as equalizer bands) fill from the middle
        g.setColour (shownAccentSoft());
        // Works in both directions: with the middle at 100 and the thumb at 60 it fills from 60 to
        // 100, with the thumb at 130 from 100 to 130.
        g.fillRect (juce::Rectangle<float> (cx - 1.0f, std::min (cy, sliderPos), 2.0f, std::abs (sliderPos - cy)));
        g.setColour (thumb);
        g.fillRoundedRectangle (cx - 10.0f, sliderPos - 6.0f, 20.0f, 12.0f, 4.0f);
    }
    else
    {
        g.setColour (colourOutline);
        g.fillRoundedRectangle (fx, cy - 1.0f, fw, 2.0f, 1.0f);
        g.setColour (shownAccentSoft());
        // Fills from the left end; the width is held at 0 should the thumb lie before the track's
        // start.
        g.fillRoundedRectangle (fx, cy - 1.0f, std::max (sliderPos - fx, 0.0f), 2.0f, 1.0f);
        g.setColour (thumb);
        g.fillEllipse (sliderPos - 6.0f, cy - 6.0f, 12.0f, 12.0f);
    }

    if (showsFocusRing (slider))
    {
        g.setColour (colourFocus);
        g.drawRoundedRectangle (fx + 0.5f, fy + 0.5f, std::max (fw - 1.0f, 0.0f), std::max (fh - 1.0f, 0.0f), 4.0f,
                                1.0f);
    }
}

juce::Rectangle<int> TavelinLookAndFeel::getTooltipBounds (const juce::String& text, juce::Point<int> screenPos,
                                                           juce::Rectangle<int> parentArea)
{
    const auto layout = tooltipLayout (text);
    const auto tw = layout.getWidth();
    const auto th = layout.getHeight();
    // The additions are the margins drawTooltip leaves around the text: 9 px at each side, 6 px
    // above and below.
    const int w = static_cast<int> (tw) + 18;
    const int h = static_cast<int> (th) + 12;
    const int x = screenPos.x - w / 2;
    // In the lower half of the area the tip goes above the pointer, otherwise 22 px below it. Text
    // 16 px high makes a tip of 28 px that starts 36 px above the pointer, which leaves a gap of
    // 8.
    const int y = parentArea.getY() + parentArea.getHeight() / 2 < screenPos.y
        ? screenPos.y - static_cast<int> (th) - 20
        : screenPos.y + 22;
    // Moves the tip back inside the area when the pointer is near an edge.
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void TavelinLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (colourWell);
    g.setColour (colourHairline);
    g.drawRect (0, 0, width, height, 1);
    tooltipLayout (text).draw (g,
                               juce::Rectangle<float> (9.0f, 6.0f, static_cast<float> (std::max (width - 18, 0)),
                                                       static_cast<float> (std::max (height - 12, 0))));
}

void applyThemeColours (juce::LookAndFeel_V4& lf)
{
    const auto p = shownPalette();
    using Scheme = juce::LookAndFeel_V4::ColourScheme;
    // Has to come before the single colours below: setting a scheme makes the framework reset its
    // colour ids from it, which would overwrite them.
    lf.setColourScheme (Scheme (p.background, colourWell, p.surface, colourHairline, colourInk, p.accentSoft,
                                p.background, p.accent, colourInk));

    const juce::Colour transparent { 0u };
    const std::pair<int, juce::Colour> ids[] = {
        { juce::ResizableWindow::backgroundColourId, p.background },
        { juce::DocumentWindow::textColourId, colourInkSoft },
        { juce::TextButton::buttonColourId, colourWell },
        { juce::TextButton::buttonOnColourId, p.accent },
        { juce::TextButton::textColourOffId, colourInk },
        { juce::TextButton::textColourOnId, p.background },
        { juce::Label::textColourId, colourInk },
        { juce::TextEditor::textColourId, colourInk },
        { juce::TextEditor::backgroundColourId, colourWell },
        { juce::TextEditor::outlineColourId, colourOutline },
        { juce::TextEditor::focusedOutlineColourId, colourFocus },
        { juce::TextEditor::highlightColourId, colourSelection.withAlpha (static_cast<juce::uint8> (0x99)) },
        { juce::CaretComponent::caretColourId, p.accent },
        { juce::PopupMenu::backgroundColourId, p.surface },
        { juce::PopupMenu::textColourId, colourInk },
        { juce::PopupMenu::highlightedBackgroundColourId, colourPressed },
        { juce::PopupMenu::highlightedTextColourId, p.accent },
        { juce::PopupMenu::headerTextColourId, colourInkMuted },
        { juce::ListBox::backgroundColourId, transparent },
        { juce::ScrollBar::thumbColourId, colourOutline },
        { juce::Slider::thumbColourId, p.accent },
        { juce::Slider::trackColourId, p.accentSoft },
        { juce::Slider::backgroundColourId, colourOutline },
        { juce::Slider::textBoxTextColourId, colourInkSoft },
        { juce::Slider::textBoxOutlineColourId, transparent },
        { juce::ComboBox::backgroundColourId, colourWell },
        { juce::ComboBox::outlineColourId, colourOutline },
        { juce::ComboBox::textColourId, colourInk },
        { juce::ComboBox::arrowColourId, colourInkSoft },
        { juce::ToggleButton::textColourId, colourInk },
        { juce::ToggleButton::tickColourId, p.accent },
        { juce::ToggleButton::tickDisabledColourId, colourOutline },
        { juce::HyperlinkButton::textColourId, colourLink },
        { juce::TooltipWindow::backgroundColourId, colourWell },
        { juce::TooltipWindow::textColourId, colourInk },
        { juce::TooltipWindow::outlineColourId, colourHairline },
        { juce::AlertWindow::backgroundColourId, p.surface },
        { juce::AlertWindow::textColourId, colourInk },
        { juce::AlertWindow::outlineColourId, colourHairline },
    };
    // Each entry replaces what the scheme put under the same id.
    for (const auto& [id, colour] : ids)
        lf.setColour (id, colour);

    // The classic skin keeps the menu colours of the table as they are.
    if (currentSkin() == Skin::classic)
        return;

    // The black skin takes the plain surface, the glass skins the well colour with 7 % accent
    // mixed in, and other skins what the table has just set.
    const auto menu = isOledSkin() ? p.surface
        : isGlassSkin()            ? colourWell.interpolatedWith (p.accent, 0.07f)
                                   : lf.findColour (juce::PopupMenu::backgroundColourId);
    lf.setColour (juce::PopupMenu::backgroundColourId, menu);
    // Mixed from the menu's own new background, so the highlighted row stands out by the same 22 %
    // of accent under each of these skins.
    lf.setColour (juce::PopupMenu::highlightedBackgroundColourId, menu.interpolatedWith (p.accent, 0.22f));
}

} // namespace tavelin
