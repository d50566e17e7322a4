/*
 * Edits a settings record that belongs to the caller, with sliders, switches and rows of exclusive
 * choices. A control writes its value straight into the record and calls changed(), which reads
 * the record back into the controls and then tells the owner through onChanged. Until open()
 * supplies a record the handlers do nothing. layoutRows() gives the row positions to both layout
 * and painting, since the labels and values are painted while the controls are child components.
 * The card sits at the bottom of its area, and sceneBottom decides whether the backdrop and the
 * mouse handling spare the scene above it.
 */
#include "SceneSettingsCard.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavelin
{

namespace
{
// Width of the label part in most rows, measured from the row's left edge; the controls start
// right after it. The painted value and the battery note have their own numbers, 106, 36 and 144,
// which must stay below it.
constexpr int labelColumn = 150;
// The first two are also written out as 70 % and 75 % in the slider tooltips, so the numbers and
// those texts have to change together.
constexpr float vibranceDefault = 0.7f, highlightsDefault = 0.75f, transitionDefault = 1.5f;

// In this and the next three tables the position of a text is the number stored in the settings,
// so reordering entries changes what saved settings mean.
const std::array<const char*, 3> coverTexts { "Off", "Subtle", "Strong" };
const std::array<const char*, 4> autoTexts { "Off", "2 phrases", "4 phrases", "On drops" };
const std::array<const char*, 4> moodTexts { "All", "Calm", "Medium", "Energetic" };
const std::array<const char*, 3> batteryTexts { "Auto", "On", "Off" };
// Runs parallel to autoTexts and is read with the same index, so both need the same length and
// order; batteryTips pairs with batteryTexts in the same way.
const std::array<const char*, 4> autoTips {
    "The scene changes only when you change it",
    "A new scene every 2 musical phrases, at least 30 seconds apart",
    "A new scene every 4 musical phrases, at least 30 seconds apart",
    "A new scene only when the music drops, at least 30 seconds apart",
};
const std::array<const char*, 3> batteryTips {
    "On battery power the scenes run at 30 frames per second with a lighter picture",
    "Always 30 frames per second with a lighter picture",
    "Always the full picture, on battery power too",
};

void makeSlider (juce::Slider& slider, double low, double high, double step, double reset)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (low, high, step);
    // A double click, or a single click with Alt held, returns the slider to its reset value.
    slider.setDoubleClickReturnValue (true, reset, juce::ModifierKeys::altModifier);
    slider.setWantsKeyboardFocus (true);
}

/** Row n's buttons side by side from the left of the area, 4 px apart. */
void layoutChoices (std::vector<std::unique_ptr<juce::TextButton>>& row, juce::Rectangle<int> area)
{
    const int n = (int) row.size();
    if (n == 0)
        return;
    // The n - 1 gaps of 4 px come off first. For four buttons in 364 px, room is 352 and each is
    // 88.
    const int room = std::max (area.getWidth() - 4 * n + 4, 0);
    const int each = room / n;
    // equal widths while every text fits; else each button gets its text's width and an equal share of the rest,
    // so that a long translation does not shrink to an unreadable face beside short ones
    const auto font = themeFont (12.0f, ThemeFont::medium);
    std::vector<int> widths;
    int needed = 0;
    for (const auto& button : row)
    {
        widths.push_back ((int) std::ceil (font.getStringWidthFloat (button->getButtonText())) + 16);
        needed += widths.back();
    }
    // Equal widths are also the fallback when the texts together do not fit. With room 352 and
    // widths of 40, 60, 120 and 100, one text exceeds 88 but the sum of 320 fits, so each button
    // gets 8 px more: 48, 68, 128 and 108. Pixels lost in the integer division stay free at the
    // right.
    const bool equal = std::all_of (widths.begin(), widths.end(), [each] (int w) { return w <= each; }) || needed > room;
    int x = area.getX();
    for (int i = 0; i < n; ++i)
    {
        const int width = equal ? each : widths[(size_t) i] + (room - needed) / n;
        row[(size_t) i]->setBounds (x, area.getY(), width, area.getHeight());
        x += width + 4;
    }
}

// Silent on purpose: these calls mirror the record, and a notification could run the click
// handlers and write to the record again.
void setToggle (juce::TextButton& button, bool on)
{
    button.setToggleState (on, juce::dontSendNotification);
}
} // namespace

SceneSettingsCard::SceneSettingsCard()
{
    makeSlider (vibrance, 0.0, 1.0, 0.01, vibranceDefault);
    makeSlider (highlights, 0.0, 1.0, 0.01, highlightsDefault);
    makeSlider (transition, 1.0, 4.0, 0.1, transitionDefault);
    // Takes a pointer to the member to write, so one lambda serves the three sliders. Holding the
    // slider by reference works because it is a member of this card, as is the callback stored in
    // it.
    const auto sliderHandler = [this] (juce::Slider& slider, float core::AppSettings::*field) {
        slider.onValueChange = [this, &slider, field] {
            if (settings == nullptr)
                return;
            settings->*field = (float) slider.getValue();
            changed();
        };
    };
    sliderHandler (vibrance, &core::AppSettings::sceneVibrance);
    sliderHandler (highlights, &core::AppSettings::sceneHuePreserve);
    sliderHandler (transition, &core::AppSettings::transitionSeconds);

    const auto toggleHandler = [this] (juce::TextButton& button, bool core::AppSettings::*field) {
        // With this the button flips before onClick runs, so getToggleState() already gives the
        // new value.
        button.setClickingTogglesState (true);
        button.onClick = [this, &button, field] {
            if (settings == nullptr)
                return;
            settings->*field = button.getToggleState();
            changed();
        };
    };
    toggleHandler (oled, &core::AppSettings::sceneOled);
    toggleHandler (favouritesOnly, &core::AppSettings::autoSceneFavourites);
    toggleHandler (sceneName, &core::AppSettings::sceneNameToast);

    // These buttons do not toggle themselves. A click stores the index, and syncFromSettings()
    // then lights the matching button and clears the others, which keeps the row exclusive.
    // Clicking the lit button again still reports a change.
    const auto choiceRow = [this] (std::vector<std::unique_ptr<juce::TextButton>>& row, size_t count,
                                   int core::AppSettings::*field) {
        for (size_t i = 0; i < count; ++i)
        {
            auto button = std::make_unique<juce::TextButton>();
            button->onClick = [this, field, i] {
                if (settings == nullptr)
                    return;
                settings->*field = (int) i;
                changed();
            };
            row.push_back (std::move (button));
        }
    };
    choiceRow (coverRow, coverTexts.size(), &core::AppSettings::coverColours);
    choiceRow (autoRow, autoTexts.size(), &core::AppSettings::autoScene);
    choiceRow (moodRow, moodTexts.size(), &core::AppSettings::autoSceneMood);
    choiceRow (batteryRow, batteryTexts.size(), &core::AppSettings::batterySaver);

    // The casts give the braced list a single element type; a mix of slider and button pointers
    // would not compile.
    for (juce::Component* c : { (juce::Component*) &vibrance, (juce::Component*) &highlights, (juce::Component*) &oled })
        addAndMakeVisible (c);
    for (auto& b : coverRow)
        addAndMakeVisible (*b);
    addAndMakeVisible (favouritesOnly);
    for (auto* row : { &autoRow, &moodRow })
        for (auto& b : *row)
            addAndMakeVisible (*b);
    addAndMakeVisible (transition);
    for (auto& b : batteryRow)
        addAndMakeVisible (*b);
    addAndMakeVisible (sceneName);
    refreshTexts();
}

// The controls are brought in line first, so the owner's hook runs when the card already shows the
// new values.
void SceneSettingsCard::changed()
{
    syncFromSettings();
    if (onChanged)
        onChanged();
}

// Keeps a pointer and copies nothing, so the record has to outlive every use of the controls. It
// is set before show() so that the card can appear with this record's values.
void SceneSettingsCard::open (core::AppSettings* record, bool batteryIsOn)
{
    settings = record;
    batteryNow = batteryIsOn;
    show();
}

void SceneSettingsCard::setSceneBottom (int y)
{
    if (y == sceneBottom)
        return;
    // Remembered while hidden too, so that the next showing uses the current edge; only a visible
    // card needs a new layout at once.
    sceneBottom = y;
    if (isVisible())
    {
        resized();
        repaint();
    }
}

void SceneSettingsCard::setBatteryNow (bool on)
{
    if (on == batteryNow)
        return;
    // Affects only the painted note in the battery row, so a repaint is enough.
    batteryNow = on;
    repaint();
}

// One-way copy from the record to the controls, with no notifications, so it cannot loop back
// through changed(). The On and Off texts are set here and not only on a language change, because
// they follow the value.
void SceneSettingsCard::syncFromSettings()
{
    if (settings == nullptr)
        return;
    vibrance.setValue (settings->sceneVibrance, juce::dontSendNotification);
    highlights.setValue (settings->sceneHuePreserve, juce::dontSendNotification);
    transition.setValue (settings->transitionSeconds, juce::dontSendNotification);

    setToggle (oled, settings->sceneOled);
    oled.setButtonText (translate (settings->sceneOled ? "On" : "Off"));
    oled.setTitle ("OLED / Vivid");
    setToggle (favouritesOnly, settings->autoSceneFavourites);
    setToggle (sceneName, settings->sceneNameToast);
    sceneName.setButtonText (translate (settings->sceneNameToast ? "On" : "Off"));
    sceneName.setTitle (translate ("Scene name"));

    // A stored value outside the row's range lights no button.
    const auto choose = [] (std::vector<std::unique_ptr<juce::TextButton>>& row, int value) {
        for (int i = 0; i < (int) row.size(); ++i)
            setToggle (*row[(size_t) i], i == value);
    };
    choose (coverRow, settings->coverColours);
    choose (autoRow, settings->autoScene);
    choose (moodRow, settings->autoSceneMood);
    choose (batteryRow, settings->batterySaver);
    // The percentages and seconds are painted from the slider values, not drawn by the sliders.
    repaint();
}

void SceneSettingsCard::refreshTexts()
{
    setTitle (translate ("Scenes and colour"));
    vibrance.setTooltip (translate ("Lifts pale colours and leaves strong ones as they are. Double click: 70 %"));
    vibrance.setTitle (translate ("Vibrance"));
    highlights.setTooltip (
        translate ("How much the brightest areas keep their colour instead of turning white. Double click: 75 %"));
    highlights.setTitle (translate ("Colour in highlights"));
    transition.setTooltip (translate ("How long one scene fades into the next: 1 to 4 seconds"));
    transition.setTitle (translate ("Transition"));
    oled.setTooltip (translate ("A pure black background and stronger colours, for OLED screens"));
    oled.setTitle ("OLED / Vivid");
    favouritesOnly.setButtonText (translate ("Favourites only"));
    favouritesOnly.setTooltip (
        translate ("The auto scene change goes round the scenes you starred; with no starred scene, round all of them"));
    sceneName.setTooltip (translate ("A short note with the scene's name and collection when the scene changes"));
    sceneName.setTitle (translate ("Scene name"));

    for (size_t i = 0; i < coverRow.size(); ++i)
    {
        const auto text = translate (coverTexts[i]);
        coverRow[i]->setButtonText (text);
        // The title is what assistive technology reads. It carries the row's name because a bare
        // "Off" occurs in several rows and says nothing on its own.
        coverRow[i]->setTitle (translate ("Colours from cover art") + ": " + text);
    }
    for (size_t i = 0; i < autoRow.size(); ++i)
    {
        const auto text = translate (autoTexts[i]);
        autoRow[i]->setButtonText (text);
        autoRow[i]->setTooltip (translate (autoTips[i]));
        autoRow[i]->setTitle (translate ("Auto scene change") + ": " + text);
    }
    for (size_t i = 0; i < moodRow.size(); ++i)
    {
        const auto text = translate (moodTexts[i]);
        moodRow[i]->setButtonText (text);
        moodRow[i]->setTooltip (translate (i == 0 ? "The auto scene change goes round scenes of every mood"
                                                  : "The auto scene change keeps to scenes of this mood; with Favourites "
                                                    "only, to your starred scenes of this mood"));
        moodRow[i]->setTitle (translate ("Auto scene change") + ", " + translate ("Mood") + ": " + text);
    }
    for (size_t i = 0; i < batteryRow.size(); ++i)
    {
        const auto text = translate (batteryTexts[i]);
        batteryRow[i]->setButtonText (text);
        batteryRow[i]->setTooltip (translate (batteryTips[i]));
        batteryRow[i]->setTitle (translate ("Battery saver") + ": " + text);
    }
    // Has to follow the texts above, since it sets the On and Off labels in the current language;
    // without a record it returns at once.
    syncFromSettings();
}

// Row 0 is the header and the others follow downwards, shrinking to zero height once the space is
// used up. At 314 px the header takes 40, row 5 starts at 148 with 22 px, row 6 follows after a
// gap of only 2 because it holds the choices for row 5's label, and row 10 ends at 304.
SceneSettingsCard::Rows SceneSettingsCard::layoutRows (juce::Rectangle<int> r)
{
    const int x = r.getX() + 16, w = std::max (r.getWidth() - 32, 0);
    int top = r.getY();
    int left = std::max (r.getHeight(), 0);
    const auto take = [&] (int h) {
        const int taken = std::min (h, left);
        const juce::Rectangle<int> row (x, top, w, taken);
        top += taken;
        left -= taken;
        return row;
    };
    Rows rows;
    rows[0] = take (40);
    for (int i = 1; i <= rowCount; ++i)
    {
        if (i > 1)
            take (i == 6 ? 2 : 3);
        rows[(size_t) i] = take (i == 5 ? 22 : 24);
    }
    return rows;
}

void SceneSettingsCard::layoutContent (juce::Rectangle<int> r)
{
    const auto rows = layoutRows (r);
    // the Close button stays within the header row, clear of the first slider
    closeButton.setBounds (closeButton.getBounds().withHeight (std::max (0, std::min (40, rows[0].getBottom() - 2
                                                                                            - closeButton.getY()))));
    // The trim is limited to the row's width, so a narrow card gives an empty rectangle and not a
    // negative one.
    const auto afterLabel = [] (juce::Rectangle<int> row, int column) {
        return row.withTrimmedLeft (std::min (column, row.getWidth()));
    };
    vibrance.setBounds (afterLabel (rows[1], labelColumn));
    highlights.setBounds (afterLabel (rows[2], labelColumn));
    transition.setBounds (afterLabel (rows[8], labelColumn));
    for (auto [button, row] : { std::pair { &oled, rows[3] }, std::pair { &sceneName, rows[10] } })
        button->setBounds (row.getX() + labelColumn, row.getY(), std::max (std::min (row.getWidth() - labelColumn, 64), 0),
                           row.getHeight());
    const auto& r5 = rows[5];
    const int fw = std::min (r5.getWidth(), 140);
    favouritesOnly.setBounds (r5.getRight() - fw, r5.getY() + 1, fw, std::max (r5.getHeight() - 2, 0));
    layoutChoices (coverRow, afterLabel (rows[4], labelColumn));
    // The auto scene choices use the full row, as their label stands in the row above; the mood
    // row has a shorter label column of 90, which must match the width in the label table of
    // paintContent().
    layoutChoices (autoRow, rows[6]);
    layoutChoices (moodRow, afterLabel (rows[7], 90));
    layoutChoices (batteryRow, afterLabel (rows[9], labelColumn));
}

void SceneSettingsCard::paintContent (juce::Graphics& g, juce::Rectangle<int> r)
{
    const auto rows = layoutRows (r);
    g.setColour (colourInkMuted);
    drawTitle (g, translate ("SCENES AND COLOUR"),
                juce::Rectangle<int> (r.getX() + 16, r.getY(), std::max (r.getWidth() - 72, 0), rows[0].getHeight()),
                juce::Justification::centredLeft);

    const auto percent = [] (const juce::Slider& s) { return juce::String (juce::roundToInt (s.getValue() * 100.0)) + " %"; };
    struct Label
    {
        int row;
        juce::String text;
        int width;
        juce::String value;
    };
    // Row 6 is absent because its buttons fill it. A row with a value ignores the width given
    // here: its label gets 106 px and the value the next 36, which ends 8 px before the slider at
    // 150.
    const Label labels[] = {
        { 1, translate ("Vibrance"), labelColumn, percent (vibrance) },
        { 2, translate ("Colour in highlights"), labelColumn, percent (highlights) },
        { 3, "OLED / Vivid", labelColumn, {} },
        { 4, translate ("Colours from cover art"), labelColumn, {} },
        { 5, translate ("Auto scene change"), std::max (r.getWidth() - labelColumn, 0), {} },
        { 7, translate ("Mood"), 90, {} },
        { 8, translate ("Transition"), labelColumn, translateWith ("{n} s", { { "n", juce::String (transition.getValue(), 1) } }) },
        { 9, translate ("Battery saver"), labelColumn, {} },
        { 10, translate ("Scene name"), labelColumn, {} },
    };
    g.setFont (themeFont (12.5f, ThemeFont::regular));
    for (const auto& label : labels)
    {
        const auto& row = rows[(size_t) label.row];
        const int width = label.value.isEmpty() ? label.width : 106;
        g.setColour (colourInk);
        // a label wider than its room takes two lines of a smaller face
        const juce::Rectangle<int> area (row.getX(), row.getY(), width, row.getHeight());
        if (themeFont (12.5f, ThemeFont::regular).getStringWidthFloat (label.text) <= (float) width)
        {
            g.drawText (label.text, area, juce::Justification::centredLeft, true);
        }
        else
        {
            g.setFont (themeFont (11.0f, ThemeFont::regular));
            g.drawFittedText (label.text, area, juce::Justification::centredLeft, 2, 0.9f);
            // Back to the normal face for the value below and for the labels that follow.
            g.setFont (themeFont (12.5f, ThemeFont::regular));
        }
        if (label.value.isNotEmpty())
        {
            g.setColour (colourInkMuted);
            g.drawText (label.value, juce::Rectangle<int> (row.getX() + 106, row.getY(), 36, row.getHeight()),
                        juce::Justification::centredRight, false);
        }
    }

    // Shown whenever the saver is reported as running, whichever choice is lit. It shares the
    // label's row, aligned right and ending 6 px before the buttons.
    if (batteryNow)
    {
        const auto& row = rows[9];
        g.setColour (shownAccent());
        g.setFont (themeFont (11.0f, ThemeFont::regular));
        g.drawText (translate ("on now: 30 fps"), juce::Rectangle<int> (row.getX(), row.getY(), 144, row.getHeight()),
                    juce::Justification::centredRight, true);
    }
}

// Centred, 12 px above the bottom edge, and smaller only when the area leaves less than 12 px
// around it. In an area of 1280 x 720 the card is 396 x 314 at x 442, y 394.
juce::Rectangle<int> SceneSettingsCard::cardBounds() const
{
    const int W = getWidth(), H = getHeight();
    const int w = std::max (std::min (W - 24, 396), 0), h = std::max (std::min (H - 24, 314), 0);
    return { (W - w) / 2, H - h - 12, w, h };
}

bool SceneSettingsCard::reachesIntoScene() const
{
    // Works out the card's top edge with the same 24, 314 and 12 as cardBounds(), so a change
    // there belongs here too. At a height of 720 the top is 394: a scene ending at 400 is reached,
    // one ending at 380 is not.
    return getHeight() - std::min (getHeight() - 24, 314) - 12 < sceneBottom;
}

// Leaves the scene uncovered while the card fits below it, so colour changes can be watched; once
// the card overlaps the scene, the whole area is covered.
juce::Rectangle<int> SceneSettingsCard::backdropBounds() const
{
    if (reachesIntoScene())
        return getLocalBounds();
    return { 0, sceneBottom, getWidth(), std::max (getHeight() - sceneBottom, 0) };
}

// Follows backdropBounds(): where the scene is left uncovered, the mouse passes through to
// whatever lies behind this component.
bool SceneSettingsCard::hitTest (int, int y)
{
    return reachesIntoScene() || y >= sceneBottom;
}

} // namespace tavelin
