/*
 * Shows a short introduction one step at a time, driven by a single step index into a fixed table
 * of texts. Back, Next and the arrow keys lead to goTo(), which clamps the index and refreshes
 * what depends on it, or to close() past the last step. Painting and textArea() share rowsFor(),
 * while layoutContent() places the buttons from the bottom up on its own, so the two have to agree
 * on the space kept for buttons. The action button only reports through hooks.
 */
#include "QuickStartCard.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/Icons.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

namespace tavelin
{

namespace
{
struct Step
{
    int icon;
    const char* heading;
    const char* text;
    const char* action;
};

// One entry for each step from 0 to lastStep, so a new step means changing both. The strings stay
// in English here because they go through translate() when they are shown.
const std::array<Step, 3> steps { {
    { 12, "Add your music",
      "Drag files or folders onto the window, or add a folder to the library: TAVELIN lists it by artist, album and "
      "track and finds new files by itself. Double click a track to play it.",
      "Add a folder to the library..." },
    { 16, "Pick a scene",
      "The scene follows the music. The scenes button opens them all as pictures; key S goes to the next one, F "
      "fills the screen.",
      "Show the scenes" },
    { 7, "Shape the sound",
      "The equalizer has ten bands and ready presets, and its curve shows what the filters really do. Loudness "
      "normalisation plays every track at the same level.",
      "Open the equalizer" },
} };

/** The rows of the painting, each taking its height from the top of what remains. */
struct Rows
{
    juce::Rectangle<float> title, dots, icon, heading, text;
};

// Rows are cut from the top, so on a short card the lower ones run out of height first. At the
// preferred 380 x 448 the rows and gaps use 148 of 408 px; of the 260 left, 88 are kept for the
// buttons and the text gets 172, from y 168 to 340.
Rows rowsFor (juce::Rectangle<int> c)
{
    const float L = (float) c.getX() + 24.0f;
    const float W = (float) std::max (0, c.getWidth() - 48);
    float top = (float) c.getY() + 20.0f;
    float R = (float) std::max (0, c.getHeight() - 40);
    auto take = [&] (float h) {
        const float taken = std::min (R, h);
        const juce::Rectangle<float> r (L, top, W, taken);
        top += taken;
        R -= taken;
        return r;
    };
    Rows rows;
    rows.title = take (22.0f);
    rows.dots = take (18.0f);
    take (14.0f);
    rows.icon = take (48.0f);
    take (12.0f);
    rows.heading = take (28.0f);
    take (6.0f);
    rows.text = juce::Rectangle<float> (L, top, W, std::max (0.0f, R - 88.0f));
    return rows;
}
} // namespace

QuickStartCard::QuickStartCard()
{
    for (auto* b : { &backButton, &nextButton, &skipButton, &actionButton })
        addAndMakeVisible (b);
    backButton.onClick = [this] { goTo (step - 1); };
    nextButton.onClick = [this] { next(); };
    skipButton.onClick = [this] { close(); };
    actionButton.onClick = [this] { act(); };
    updateButtons();
}

void QuickStartCard::next()
{
    if (step >= lastStep)
        close();
    else
        goTo (step + 1);
}

void QuickStartCard::act()
{
    if (step == 0)
    {
        if (onAddFolder)
            onAddFolder();
        // The first step leaves the card open, so the introduction can go on after a folder was
        // added.
        return;
    }
    // copied first: the card is closed before the hook opens what it asks for
    const auto hook = step == 1 ? onShowScenes : onOpenEqualizer;
    close();
    if (hook)
        hook();
}

void QuickStartCard::goTo (int newStep)
{
    // Clamping lets callers pass step - 1 without a check and keeps the index valid for steps[],
    // which is read without a bounds test.
    step = juce::jlimit (0, lastStep, newStep);
    updateButtons();
    resized();
    repaint();
}

void QuickStartCard::updateButtons()
{
    backButton.setButtonText (translate ("Back"));
    backButton.setVisible (step > 0);
    nextButton.setButtonText (step == lastStep ? translate ("Start listening") : translate ("Next"));
    skipButton.setButtonText (translate ("Skip"));
    skipButton.setVisible (step != lastStep);
    actionButton.setButtonText (translate (steps[(size_t) step].action));
    setTitle (translate ("Quick start"));
}

void QuickStartCard::refreshTexts()
{
    // Reset before the buttons are updated, because their texts and visibility are derived from
    // the step.
    step = 0;
    updateButtons();
}

// Combinations with Shift, Ctrl or Alt are left to other handlers. Return acts as Next, so on the
// last step it closes the card; Left on the first step changes nothing but still counts as
// handled.
bool QuickStartCard::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::rightKey || code == juce::KeyPress::returnKey)
        next();
    else if (code == juce::KeyPress::leftKey)
        goTo (step - 1);
    else if (code == juce::KeyPress::escapeKey)
        close();
    else
        return false;
    return true;
}

// Next gets its width first, then Back, then Skip, so a narrow card squeezes Skip before the
// others. At the preferred size Next starts at x 226, Back at 138 and Skip at 24; the action
// button starts at y 350, 10 px below the text area.
void QuickStartCard::layoutContent (juce::Rectangle<int> c)
{
    const int x = c.getX() + 24, y = c.getY() + 18;
    const int W = std::max (0, c.getWidth() - 48);
    int H = std::max (0, c.getHeight() - 36);

    const int rowH = std::min (H, 34);
    const int rowY = y + H - rowH;
    H -= rowH;
    const int nw = std::min (W, 130);
    nextButton.setBounds (x + W - nw, rowY, nw, rowH);
    int rest = W - nw;
    const int gap = std::min (rest, 8);
    rest -= gap;
    const int bw = std::min (rest, 80);
    backButton.setBounds (x + rest - bw, rowY, bw, rowH);
    rest -= bw;
    skipButton.setBounds (x, rowY, std::min (rest, 80), rowH);

    H -= std::min (H, 12);
    const int actionH = std::min (H, 34);
    actionButton.setBounds (x, y + H - actionH, std::min (W, 250), actionH);
}

juce::Rectangle<int> QuickStartCard::textArea (juce::Rectangle<int> c)
{
    return rowsFor (c).text.toNearestInt();
}

void QuickStartCard::paintContent (juce::Graphics& g, juce::Rectangle<int> c)
{
    const auto rows = rowsFor (c);
    const auto& s = steps[(size_t) step];

    g.setColour (colourInkMuted);
    drawTitle (g, translate ("QUICK START"), rows.title, juce::Justification::centredLeft);

    float free = rows.dots.getWidth();
    float x = rows.dots.getX();
    const float dotY = rows.dots.getY() + (rows.dots.getHeight() - 4.0f) / 2.0f;
    for (int i = 0; i <= lastStep; ++i)
    {
        const float wide = i == step ? 22.0f : 8.0f;
        const float slot = std::min (wide, std::max (free, 0.0f));
        g.setColour (i == step ? shownAccent() : colourOutline);
        // A dot keeps its full width and is centred on its slot, so when the row is too narrow the
        // dots overlap instead of shrinking.
        g.fillRoundedRectangle (x + (slot - wide) / 2.0f, dotY, wide, 4.0f, 2.0f);
        x += slot;
        free -= slot;
        if (i < lastStep)
        {
            const float gap = std::min (6.0f, std::max (free, 0.0f));
            x += gap;
            free -= gap;
        }
    }

    const juce::Rectangle<float> circle (rows.icon.getX(), rows.icon.getY(), std::min (rows.icon.getWidth(), 48.0f),
                                         rows.icon.getHeight());
    g.setColour (colourPressed);
    g.fillEllipse (circle);
    drawIcon (g, s.icon, juce::Rectangle<float> (24.0f, 24.0f).withCentre (circle.getCentre()), shownAccent());

    g.setColour (colourInk);
    g.setFont (themeFont (18.0f, ThemeFont::medium));
    g.drawText (translate (s.heading), rows.heading, juce::Justification::centredLeft, true);

    g.setColour (colourInkSoft);
    g.setFont (themeFont (13.0f, ThemeFont::regular));
    g.drawFittedText (translate (s.text), rows.text.toNearestInt(), juce::Justification::topLeft, 10);
}

} // namespace tavelin
