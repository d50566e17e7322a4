#include "TavelinLookAndFeel.h"

#include "Theme.h"
#include "ThemeFonts.h"

namespace tavelin
{

namespace
{
bool showsFocusRing (const juce::Component& c)
{
    return c.hasKeyboardFocus (false) && keyboardNavigationSeen();
}

juce::TextLayout tooltipLayout (const juce::String& text)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, themeFont (13.0f, ThemeFont::regular), colourInk);
    juce::TextLayout layout;
    layout.createLayout (s, 320.0f, 10000000.0f);
    return layout;
}
} // namespace

TavelinLookAndFeel::TavelinLookAndFeel()
{
    applyThemeColours (*this);
    // fonts resolved before this look and feel existed would keep the system's typeface
    juce::Typeface::clearTypefaceCache();
}

TavelinLookAndFeel::~TavelinLookAndFeel()
{
    juce::Typeface::clearTypefaceCache();
}

juce::Typeface::Ptr TavelinLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto name = font.getTypefaceName();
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

    g.setColour (on ? shownAccent() : (down || highlighted) ? colourPressed : colourWell);
    g.fillRoundedRectangle (r, 8.0f);
    g.setColour (on ? shownAccent() : colourOutline);
    g.drawRoundedRectangle (r, 8.0f, 1.0f);

    if (showsFocusRing (button))
    {
        g.setColour (colourFocus);
        g.drawRoundedRectangle (1.5f, 1.5f, std::max (w - 3.0f, 0.0f), std::max (h - 3.0f, 0.0f), 8.0f, 1.5f);
    }
}

juce::Font TavelinLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return themeFont (std::min (0.5f * static_cast<float> (buttonHeight), 14.0f), ThemeFont::medium);
}

void TavelinLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (colourWell);
    g.fillRoundedRectangle (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height), 8.0f);
}

void TavelinLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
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
    return themeFont (std::max (label.getFont().getHeight(), 11.0f), ThemeFont::regular);
}

void TavelinLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float, float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const float fx = static_cast<float> (x), fy = static_cast<float> (y);
    const float fw = static_cast<float> (width), fh = static_cast<float> (height);
    const float cx = fx + fw / 2.0f, cy = fy + fh / 2.0f;
    const auto thumb = slider.isEnabled() ? shownAccent() : colourDisabled;

    if (style == juce::Slider::LinearVertical)
    {
        g.setColour (colourOutline);
        g.fillRoundedRectangle (cx - 1.0f, fy, 2.0f, fh, 1.0f);
        // centred controls (plus or minus, such as equalizer bands) fill from the middle
        g.setColour (shownAccentSoft());
        g.fillRect (juce::Rectangle<float> (cx - 1.0f, std::min (cy, sliderPos), 2.0f, std::abs (sliderPos - cy)));
        g.setColour (thumb);
        g.fillRoundedRectangle (cx - 10.0f, sliderPos - 6.0f, 20.0f, 12.0f, 4.0f);
    }
    else
    {
        g.setColour (colourOutline);
        g.fillRoundedRectangle (fx, cy - 1.0f, fw, 2.0f, 1.0f);
        g.setColour (shownAccentSoft());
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
    const int w = static_cast<int> (tw) + 18;
    const int h = static_cast<int> (th) + 12;
    const int x = screenPos.x - w / 2;
    const int y = parentArea.getY() + parentArea.getHeight() / 2 < screenPos.y
        ? screenPos.y - static_cast<int> (th) - 20
        : screenPos.y + 22;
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
    for (const auto& [id, colour] : ids)
        lf.setColour (id, colour);

    if (currentSkin() == Skin::classic)
        return;

    const auto menu = isOledSkin() ? p.surface
        : isGlassSkin()            ? colourWell.interpolatedWith (p.accent, 0.07f)
                                   : lf.findColour (juce::PopupMenu::backgroundColourId);
    lf.setColour (juce::PopupMenu::backgroundColourId, menu);
    lf.setColour (juce::PopupMenu::highlightedBackgroundColourId, menu.interpolatedWith (p.accent, 0.22f));
}

} // namespace tavelin
