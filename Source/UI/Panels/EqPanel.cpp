/*
 * Lets the user shape an equalizer setting with sliders, presets or an imported filter file, sends
 * it to the output stage and draws the response curve and peak level. An edit changes the setting,
 * then refresh pushes it to the stage and rebuilds the controls, then commit stores it and reports
 * the change; refresh goes first because it fills in the automatic preamp. The setting in force is
 * either the base one or one the library remembers for the current track or album, and
 * rememberedKind decides where edits are stored. A timer follows the peak, saves the library and
 * adapts the dB axis.
 */
#include "EqPanel.h"

#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/KeyboardFocus.h"
#include "Source/UI/Theme/PanelPainters.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <algorithm>
#include <cmath>

namespace tavelin
{

namespace
{
const juce::Colour labelColour { 0xFF8497B8 };
const juce::Colour gridColour { 0xFF24304D };
const juce::Colour zeroLineColour { 0xFF5F74A3 };
const juce::Colour secondCurveColour { 0xFF7FA8DC };
const juce::Colour filterDotColour { 0xFF4CC9F0 };
const juce::Colour peakColour { 0xFFB4C0D6 };
const juce::Colour clippingColour { 0xFFFF7A7A };

constexpr int headerHeight = 44;
constexpr int hoverBubbleMs = 2000;

// Calling an empty std::function throws, so the optional hooks go through this check.
void callIfSet (const std::function<void()>& hook)
{
    if (hook)
        hook();
}

// Rounds up, so that a text laid out in this many whole pixels is not cut by a fraction of one.
int ceilWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}

// The slider has no text box, so its value is shown in a popup while dragging and on hover. The
// range is symmetric, which puts 0 dB in the middle of the travel, and moves in steps of 0.1 dB.
void setUpDbSlider (juce::Slider& s, double range)
{
    s.setSliderStyle (juce::Slider::LinearVertical);
    s.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    s.setRange (-range, range, 0.1);
    s.setTextValueSuffix (" dB");
    s.setPopupDisplayEnabled (true, true, nullptr, hoverBubbleMs);
    s.setDoubleClickReturnValue (true, 0.0); // also the Alt-click value
}
} // namespace

// The frequency is cut to a whole number first and kilohertz use integer division: 31.25 reads
// "31" and 2000 reads "2k", while 1500 would read "1k". A band outside the table is clamped to the
// nearest end instead of reading past it.
juce::String EqPanel::bandLabel (int band)
{
    const auto hz = (int) bandHz[std::clamp (band, 0, core::eqBandCount - 1)];
    return hz < 1000 ? juce::String (hz) : juce::String (hz / 1000) + "k";
}

// Rounds to whole percent before looking at the sign, so a tiny offset such as -0.004 reads "0"
// and not "L 0 %". -0.25 gives "L 25 %".
juce::String EqPanel::balanceText (double value)
{
    const auto percent = (int) std::lround (std::abs (value) * 100.0);
    if (percent == 0)
        return "0";
    return juce::String (value < 0 ? "L " : "R ") + juce::String (percent) + " %";
}

// Rounding comes before the sign is chosen: -0.04 becomes zero and reads "0.0", not "-0.0", and
// 3.21 reads "+3.2". Negative numbers bring their own minus, so a sign is added just for positive
// ones.
juce::String EqPanel::signedOneDecimal (double value)
{
    const double rounded = std::round (value * 10.0) / 10.0;
    if (rounded == 0.0)
        return "0.0";
    return (rounded > 0 ? "+" : "") + juce::String (rounded, 1);
}

EqPanel::EqPanel (core::OutputStage& stageToUse, core::EqLibrary& libraryToUse)
    : stage (stageToUse), library (libraryToUse)
{
    // Held in a function object so that the way messages are shown can be replaced; the default
    // shows an asynchronous alert and does not block.
    showMessageBox = [] (const juce::MessageBoxOptions& options) { juce::AlertWindow::showAsync (options, nullptr); };

    addAndMakeVisible (power);
    addAndMakeVisible (presetBox);
    addAndMakeVisible (resetButton);
    addAndMakeVisible (autoButton);
    // These four start hidden; refresh decides from the setting whether they are shown.
    addChildComponent (linkedButton);
    addChildComponent (leftButton);
    addChildComponent (rightButton);
    addChildComponent (forgetButton);
    addAndMakeVisible (menuButton);
    addAndMakeVisible (closeButton);
    menuButton.iconSize = 18.0f;
    closeButton.iconSize = 16.0f;
    // These two flip their own state on a click, so their handlers read the new state from the
    // button. L and R do not flip themselves; refresh derives their state from editChannel.
    autoButton.setClickingTogglesState (true);
    linkedButton.setClickingTogglesState (true);

    for (int i = 0; i < core::eqBandCount; ++i)
    {
        auto s = std::make_unique<juce::Slider>();
        setUpDbSlider (*s, 12.0);
        s->onValueChange = [this, i] { bandMoved (i); };
        // Counts the band sliders being dragged. While the count is above zero updateRange leaves
        // the dB axis alone, because a new axis would resize the slider under the mouse. The end
        // handler stops at zero, so an unmatched end cannot make the count negative.
        s->onDragStart = [this] { ++bandsHeld; };
        s->onDragEnd = [this] { bandsHeld = std::max (0, bandsHeld - 1); };
        addAndMakeVisible (*s);
        bandSliders.push_back (std::move (s));
    }
    setUpDbSlider (preampSlider, 12.0);
    addAndMakeVisible (preampSlider);

    balanceSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    balanceSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    balanceSlider.setRange (-1.0, 1.0, 0.01);
    balanceSlider.setPopupDisplayEnabled (true, true, nullptr, hoverBubbleMs);
    balanceSlider.setDoubleClickReturnValue (true, 0.0);
    balanceSlider.textFromValueFunction = [] (double v) { return balanceText (v); };
    addAndMakeVisible (balanceSlider);

    // While a remembered setting is in force the switch acts on the stage alone; baseEnabled keeps
    // the state that returns when a track without a remembered setting comes. The response counts
    // as flat when the equalizer is off, so the axis may change too, and the band sliders then
    // need new bounds.
    power.onClick = [this] {
        if (updating)
            return;
        stage.setEqEnabled (power.getToggleState());
        if (rememberedKind == 0)
            baseEnabled = power.getToggleState();
        if (updateRange())
            resized();
        repaint();
        callIfSet (onChange);
    };
    presetBox.onChange = [this] {
        if (! updating)
            choosePresetEntry (presetBox.getSelectedId());
    };
    resetButton.onClick = [this] {
        if (! updating)
            applyPresetNamed ("Flat");
    };
    autoButton.onClick = [this] {
        if (updating)
            return;
        setting.autoPreamp = autoButton.getToggleState();
        refresh();
        commit();
    };
    linkedButton.onClick = [this] {
        if (! updating)
            linkedToggled();
    };
    // Changes which channel the sliders show and nothing in the setting itself, so refresh is
    // enough and there is no commit.
    leftButton.onClick = [this] {
        if (updating || setting.linked)
            return;
        editChannel = 0;
        refresh();
    };
    rightButton.onClick = [this] {
        if (updating || setting.linked)
            return;
        editChannel = 1;
        refresh();
    };
    forgetButton.onClick = [this] {
        if (! updating)
            forgetRemembered();
    };
    menuButton.onClick = [this] {
        if (! updating)
            showMenu();
    };
    closeButton.onClick = [this] { callIfSet (onClose); };
    // Moving the preamp by hand turns the automatic one off. That has to happen before refresh,
    // which would otherwise replace the chosen value with the computed one.
    preampSlider.onValueChange = [this] {
        if (updating)
            return;
        setting.preamp = (float) std::clamp (preampSlider.getValue(), (double) core::EqPreset::minPreampDb,
                                             (double) core::EqPreset::maxPreampDb);
        setting.autoPreamp = false;
        refresh();
        commit();
    };
    balanceSlider.onValueChange = [this] {
        if (updating)
            return;
        // Putting the balance back to the middle does not switch the equalizer on; any other
        // position does, since the user expects to hear it.
        setting.balance = (float) std::clamp (balanceSlider.getValue(), -1.0, 1.0);
        if (setting.balance != 0.0f)
            switchOnForEdit();
        refresh();
        commit();
    };

    // Must follow the creation of the sliders: it sets their texts and ends in refresh, which
    // reads each of them and also lays the panel out.
    updateTexts();
    startTimer (100);
}

// The alive flag goes down before the name window is deleted, so a dialog callback that runs
// during or after this finds the panel gone and leaves it alone. A library change made since the
// last timer tick is still waiting to be saved and is written here.
EqPanel::~EqPanel()
{
    *alive = false;
    stopTimer();
    if (libraryDirty)
        library.save();
    chooser.reset();
    if (nameWindow != nullptr)
        delete nameWindow.getComponent();
}

// Sets the translated texts and so can be called again after a language change. The preset box is
// refilled because its built-in names are translated, and refresh then selects the current entry
// again and redoes the layout, which depends on text widths.
void EqPanel::updateTexts()
{
    power.setButtonText (translate ("On"));
    power.setTooltip (translate ("Equalizer on / off"));
    presetBox.setTooltip (translate ("Equalizer preset"));
    resetButton.setButtonText (translate ("Reset"));
    resetButton.setTooltip (translate ("Every band back to 0 dB"));
    autoButton.setButtonText (translate ("Auto"));
    autoButton.setTooltip (translate ("Auto preamp: lowers the level by the highest boost, so the EQ never clips"));
    linkedButton.setButtonText ("L = R");
    linkedButton.setTooltip (translate ("Left and right together; off: each channel has its own bands"));
    leftButton.setButtonText ("L");
    leftButton.setTooltip (translate ("The sliders set the left channel"));
    rightButton.setButtonText ("R");
    rightButton.setTooltip (translate ("The sliders set the right channel"));
    forgetButton.setButtonText (translate ("Forget"));
    forgetButton.setTooltip (translate ("Forget the remembered setting"));
    menuButton.setIconName (translate ("Your presets, a setting per track or album, AutoEQ import"));
    closeButton.setIconName (translate ("Close the equalizer"));
    for (int i = 0; i < core::eqBandCount; ++i)
    {
        auto& s = *bandSliders[(size_t) i];
        s.setTooltip (bandLabel (i) + " Hz: " + translate ("double click for 0 dB"));
        s.setTitle (bandLabel (i) + " Hz");
    }
    preampSlider.setTooltip (translate ("Preamp"));
    preampSlider.setTitle (translate ("Preamp"));
    balanceSlider.setTooltip (translate ("Balance: lowers the other side; double click for the middle"));
    balanceSlider.setTitle (translate ("Balance"));
    fillPresetBox();
    refresh();
}

// Replaces the base setting. If a track or album setting is in force it stays in force, and the
// new base is heard once resolveRemembered falls back to it.
void EqPanel::setPreset (const core::EqPreset& preset, bool enabled)
{
    baseSetting = preset;
    baseEnabled = enabled;
    if (rememberedKind == 0)
    {
        setting = baseSetting;
        stage.setEqEnabled (enabled);
    }
    refresh();
}

//==============================================================================
void EqPanel::refresh()
{
    // The stage gets the setting first because autoPreamp works from what the stage holds. The
    // result is written back into the setting, so a following commit stores the value that is in
    // use.
    stage.applyPreset (setting);
    if (setting.autoPreamp)
    {
        const float p = stage.autoPreamp();
        stage.setPreamp (p);
        setting.preamp = p;
    }
    // With linked channels or parametric filters there is no separate right channel to edit, so a
    // leftover choice of R is dropped before the sliders are filled.
    if (setting.linked || setting.parametric)
        editChannel = 0;

    // The handlers return early while this is set. Values are also set without notification, but
    // setRange has no such argument, and a handler that ran here would call refresh again from
    // inside itself.
    updating = true;
    const auto quiet = juce::dontSendNotification;
    power.setToggleState (stage.eqEnabled.load(), quiet);

    // The range is widened or narrowed before the value is set further down, since a slider limits
    // its value to its range: -18 dB on the 12 dB range would show as -12.
    const double preampRange = stage.parametric.load() ? 24.0 : 12.0;
    if (preampSlider.getMaximum() != preampRange)
        preampSlider.setRange (-preampRange, preampRange, 0.1);

    const auto& gains = editChannel == 1 ? setting.right : setting.left;
    for (int i = 0; i < core::eqBandCount; ++i)
    {
        auto& s = *bandSliders[(size_t) i];
        s.setValue (gains[(size_t) i], quiet);
        s.setVisible (! setting.parametric);
    }

    preampSlider.setValue (stage.preampDb.load(), quiet);
    autoButton.setToggleState (setting.autoPreamp, quiet);
    balanceSlider.setValue (setting.balance, quiet);
    balanceSlider.setVisible (true);

    linkedButton.setToggleState (setting.linked, quiet);
    leftButton.setToggleState (! setting.linked && editChannel == 0, quiet);
    rightButton.setToggleState (! setting.linked && editChannel == 1, quiet);
    for (auto* b : { &linkedButton, &leftButton, &rightButton })
        b->setVisible (! setting.parametric);
    leftButton.setEnabled (! setting.linked);
    rightButton.setEnabled (! setting.linked);

    forgetButton.setVisible (rememberedKind != 0);

    // Finds the box entry by name. Built-in presets have the ids 1, 2, 3 and so on, because 0
    // means no selection in a ComboBox; own presets start at 1001 and are compared without case. A
    // setting whose name matches no listed entry is shown as plain text instead.
    int entry = 0;
    const auto& table = builtInPresets();
    for (size_t i = 0; i < table.size() && entry == 0; ++i)
        if (table[i].name == setting.name)
            entry = (int) i + 1;
    const auto& own = library.getPresets();
    for (size_t i = 0; i < own.size(); ++i)
        if (own[i].name.equalsIgnoreCase (setting.name))
            entry = 1001 + (int) i;
    if (entry != 0 && presetBox.indexOfItemId (entry) >= 0)
        presetBox.setSelectedId (entry, quiet);
    else
        presetBox.setText (presetDisplayName (setting), quiet);
    updating = false;

    // The axis range comes before resized, which places the band sliders by it. The layout also
    // depends on whether there is a status line, so it is redone here even when the range stays
    // the same.
    updateRange();
    resized();
    repaint();
}

// Stores the setting where it came from: in the library for a remembered track or album, otherwise
// as the base setting. Editing a remembered setting therefore leaves the base untouched. The
// library is just marked dirty, so a drag that fires many changes is written to disk at most once
// per timer tick.
void EqPanel::commit()
{
    if (rememberedKind == 1 || rememberedKind == 2)
    {
        library.remember ((core::EqLibrary::Kind) rememberedKind, rememberedKind == 1 ? trackKey : albumKey, setting);
        libraryDirty = true;
    }
    else
    {
        baseSetting = setting;
    }
    callIfSet (onChange);
}

// An edit made while the equalizer is off would not be heard, so it switches it on. The base state
// follows only when no remembered setting is in force.
void EqPanel::switchOnForEdit()
{
    if (stage.eqEnabled.load())
        return;
    stage.setEqEnabled (true);
    if (rememberedKind == 0)
        baseEnabled = true;
}

// Takes the slider's value into both channels when they are linked, otherwise into the one being
// edited. Parametric settings have no bands, so their hidden sliders are ignored.
void EqPanel::bandMoved (int band)
{
    if (updating || setting.parametric)
        return;
    const auto v = (float) bandSliders[(size_t) band]->getValue();
    if (setting.linked)
        setting.left[(size_t) band] = setting.right[(size_t) band] = v;
    else
        (editChannel == 1 ? setting.right : setting.left)[(size_t) band] = v;
    switchOnForEdit();
    refresh();
    commit();
}

// Linking keeps the channel whose sliders are on view and copies it over the other: with R shown,
// the left gains are lost. Unlinking starts the right channel as a copy of the left, so the sound
// does not jump.
void EqPanel::linkedToggled()
{
    const bool on = linkedButton.getToggleState();
    if (on)
    {
        const auto gains = editChannel == 1 ? setting.right : setting.left;
        setting.left = setting.right = gains;
        editChannel = 0;
    }
    else
    {
        setting.right = setting.left;
    }
    setting.linked = on;
    refresh();
    commit();
}

//==============================================================================
double EqPanel::pointFrequency (int i)
{
    // Spreads ten octaves evenly over 200 steps, starting half an octave below 31.25 Hz: i = 0
    // gives about 22.1 Hz, i = 10 gives 31.25 Hz and i = 200 about 22627 Hz. The 200 has to equal
    // curvePoints - 1, since paint places point i at that fraction of the width; otherwise the
    // curve and xForFrequency disagree.
    return 31.25 * std::pow (2.0, i / 200.0 * 10.0 - 0.5);
}

// A switched-off equalizer counts as flat. The clamp matters at the right edge, where the last
// points lie above 22000 Hz and take the response at 22000 Hz.
double EqPanel::curveValue (int channel, double frequency) const
{
    if (! stage.eqEnabled.load())
        return 0.0;
    return stage.responseAt (std::clamp (frequency, 16.0, 22000.0), channel);
}

// The inverse of pointFrequency: each tenth of the width is one octave. 1000 Hz is five octaves
// above 31.25 Hz and lands at (5 + 0.5) / 10, or 55 % of the width, the centre of the sixth band
// column.
float EqPanel::xForFrequency (double frequency) const
{
    return (float) (graph.getX() + graph.getWidth() * (std::log2 (frequency / 31.25) + 0.5) / 10.0);
}

// Maps +graphRange to 6 px below the top of the graph and -graphRange to 6 px above the bottom.
// With a graph 252 px high and a range of 24 dB, +12 dB lies 66 px below the top: 6 + 240 * 12 /
// 48. Values beyond the range come out past those lines, so callers clamp them.
float EqPanel::yForValue (double value) const
{
    const double top = graph.getY() + 6.0, bottom = graph.getBottom() - 6.0;
    const double r = graphRange;
    return (float) (top + (bottom - top) * (value - r) / (-2.0 * r));
}

// Tells whether a second curve is needed. Balance shifts one side against the other even when the
// bands are linked; unlinked counts only for band settings, as parametric filters serve both
// sides.
bool EqPanel::channelsDiffer() const
{
    return setting.balance != 0.0f || (! setting.parametric && ! setting.linked);
}

// Picks the smallest axis that holds the highest point of the curves and returns true when it
// changed; the caller must then call resized and repaint. The base is 24 dB for parametric
// settings and 12 otherwise, also when the equalizer is off.
bool EqPanel::updateRange()
{
    if (bandsHeld > 0)
        return false;
    const float base = stage.parametric.load() ? 24.0f : 12.0f;
    float range = base;
    if (stage.eqEnabled.load())
    {
        double m = 0.0;
        const bool both = channelsDiffer();
        for (int i = 0; i < curvePoints; ++i)
        {
            const double f = pointFrequency (i);
            m = std::max (m, std::abs (curveValue (editChannel, f)));
            if (both)
                m = std::max (m, std::abs (curveValue (1 - editChannel, f)));
        }
        // The 0.05 dB of tolerance keeps a curve that peaks at 12.03 on the 12 dB axis; 13 moves
        // to 18. Peaks above 36.05 get the 48 dB axis, and what exceeds even that is clamped when
        // drawn.
        range = 48.0f;
        for (float r : { 12.0f, 18.0f, 24.0f, 36.0f })
        {
            if (r >= base && r >= m - 0.05)
            {
                range = r;
                break;
            }
        }
    }
    if (range == graphRange)
        return false;
    graphRange = range;
    return true;
}

//==============================================================================
void EqPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const auto clampZero = [] (int v) { return std::max (0, v); };
    const int header = std::min (h, headerHeight);

    // header: inset 12 px at both sides
    const int headerRight = clampZero (w - 12);
    closeButton.setBounds (clampZero (headerRight - 40), 0, 40, header);
    menuButton.setBounds (clampZero (headerRight - 76), 4, 36, clampZero (header - 8));
    int x = 16;
    int remaining = clampZero (menuButton.getX() - x);
    const int titleWidth = ceilWidth (themeCapsFont (11.0f), translate ("EQUALIZER"));
    const int powerTextWidth = ceilWidth (themeFont (15.0f, ThemeFont::regular), power.getButtonText());
    // 174 is the 36 px the power button needs beside its text plus the 138 px kept back below.
    // When the title fits by this test, the power button therefore still gets its full width; in a
    // narrower panel the title is the first thing to go.
    showTitle = remaining >= titleWidth + 16 + powerTextWidth + 174;
    if (showTitle)
    {
        x += titleWidth + 16;
        remaining = clampZero (remaining - titleWidth - 16);
    }
    // Holds back 138 px, which after the 6 px gap leaves 132 for the preset box. In a tight header
    // the button shrinks towards 30 px, and the last limit keeps it from running into the menu
    // button.
    const int powerWidth = std::min (std::min (std::max (remaining - 138, 30), powerTextWidth + 36), remaining);
    power.setBounds (x, 10, clampZero (powerWidth), clampZero (header - 20));
    const int boxX = x + powerWidth + 6;
    presetBox.setBounds (boxX, 9, clampZero (menuButton.getX() - boxX), clampZero (header - 18));

    // second row
    linkedButton.setBounds (16, 47, clampZero (std::min (w - 32, 56)), 24);
    leftButton.setBounds (linkedButton.getRight() + 6, 47, 30, 24);
    rightButton.setBounds (leftButton.getRight() + 2, 47, 30, 24);
    // What is left of the row after the link, L and R buttons. The balance slider takes 60 to 150
    // px of it, less 76 px for its label where there is room: a panel 400 px wide leaves 244, so
    // the slider gets the full 150.
    const int rest = clampZero (w - 32 - linkedButton.getWidth() - 6 - 30 - 2 - 30);
    const int balanceWidth = clampZero (std::min (rest, std::clamp (rest - 76, 60, 150)));
    balanceSlider.setBounds (clampZero (w - 16 - balanceWidth), 47, balanceWidth, 24);

    // graph
    const int graphY = statusText().isEmpty() ? 74 : 96;
    graph = { 44, graphY, clampZero (w - 112), clampZero (h - graphY - 54) };
    forgetButton.setBounds (w - 100, graph.getY() - 21, 84, 20);

    // Each band slider sits in its own tenth of the graph, centred on the column's octave, so that
    // it lines up with the curve.
    const double c = graph.getWidth() / 10.0;
    int sliderTop = graph.getY(), sliderBottom = graph.getBottom();
    // The band sliders reach just 12 dB either way, so on a wider axis they shrink to that stretch
    // plus 12 px at both ends, but not beyond the graph. With a graph 252 px high and a range of
    // 24, the ±12 dB lines lie at 66 and 186 px, and the sliders run from 54 to 198.
    if (graphRange > 12.01f)
    {
        sliderTop = std::max (graph.getY(), (int) std::lround (yForValue (12.0)) - 12);
        sliderBottom = std::min (graph.getBottom(), (int) std::lround (yForValue (-12.0)) + 12);
    }
    for (int i = 0; i < core::eqBandCount; ++i)
        bandSliders[(size_t) i]->setBounds ((int) (graph.getX() + i * c) + 1, sliderTop, clampZero ((int) c - 2),
                                            clampZero (sliderBottom - sliderTop));
    preampSlider.setBounds (graph.getRight() + 12, graph.getY(), 32, graph.getHeight());

    autoButton.setBounds (w - 72, h - 30, 56, 24);
    resetButton.setBounds (autoButton.getX() - 70, h - 30, 64, 24);
}

// The area the timer repaints when the peak changes. Its height has to match the strip used at the
// end of paint, or parts of an old text would stay on screen.
juce::Rectangle<int> EqPanel::peakStrip() const
{
    const int strip = std::min (getHeight(), 32);
    return { 0, getHeight() - strip, getWidth(), strip };
}

void EqPanel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    paintPanelBackground (g, getLocalBounds().toFloat());

    if (showTitle)
    {
        g.setColour (labelColour);
        g.setFont (themeCapsFont (11.0f));
        g.drawText (translate ("EQUALIZER"), juce::Rectangle<int> (16, 0, w - 32, std::min (h, headerHeight)),
                    juce::Justification::centredLeft, false);
    }
    if (balanceSlider.isVisible())
    {
        g.setColour (labelColour);
        g.setFont (themeFont (11.0f, ThemeFont::regular));
        const auto b = balanceSlider.getBounds();
        g.drawText (translate ("Balance"), juce::Rectangle<int> (b.getX() - 70, b.getY(), 66, b.getHeight()),
                    juce::Justification::centredRight, false);
    }
    const auto status = statusText();
    if (status.isNotEmpty())
    {
        int width = w - 32;
        if (forgetButton.isVisible())
            width -= forgetButton.getWidth() + 8;
        g.setColour (shownAccentSoft());
        g.setFont (themeFont (12.0f, ThemeFont::regular));
        g.drawText (status, juce::Rectangle<int> (16, graph.getY() - 22, std::max (0, width), 22),
                    juce::Justification::centredLeft, true);
    }

    // grid
    const float r = graphRange;
    // The steps are chosen so that the lines include 0 dB on each axis updateRange can pick: 12
    // and 18 go by 6, 24 and 36 by 12, and 48 by 24.
    const int step = r > 36.0f ? 24 : (r > 18.0f ? 12 : 6);
    g.setFont (themeFont (10.5f, ThemeFont::regular));
    for (int gain = (int) r; gain >= -(int) r; gain -= step)
    {
        const float y = yForValue (gain);
        g.setColour (gain == 0 ? zeroLineColour : gridColour);
        g.fillRect ((float) graph.getX(), y, (float) graph.getWidth(), 1.0f);
        g.setColour (labelColour);
        g.drawText (gain > 0 ? "+" + juce::String (gain) : juce::String (gain),
                    juce::Rectangle<float> ((float) graph.getX() - 28.0f, y - 7.0f, 26.0f, 14.0f),
                    juce::Justification::centredRight, false);
    }

    if (stage.eqEnabled.load() && ! graph.isEmpty())
    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (graph);
        // Values are held to 2 dB past the axis, so an extreme filter cannot produce coordinates
        // far outside; the clip region cuts off what still leaves the graph.
        const auto curve = [this, r] (int channel) {
            juce::Path p;
            for (int i = 0; i < curvePoints; ++i)
            {
                const double v = std::clamp (curveValue (channel, pointFrequency (i)), -(r + 2.0), r + 2.0);
                const float x = graph.getX() + graph.getWidth() * (float) i / (curvePoints - 1);
                const float y = yForValue (v);
                if (i == 0)
                    p.startNewSubPath (x, y);
                else
                    p.lineTo (x, y);
            }
            return p;
        };
        const juce::PathStrokeType thin (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        // The other channel is drawn first, so that the curve being edited and its wide, faint
        // glow lie on top.
        if (channelsDiffer())
        {
            g.setColour (secondCurveColour.withAlpha ((juce::uint8) 0xCC));
            g.strokePath (curve (1 - editChannel), thin);
        }
        const auto main = curve (editChannel);
        g.setColour (shownAccent().withAlpha ((juce::uint8) 0x38));
        g.strokePath (main, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (shownAccent());
        g.strokePath (main, thin);
        if (setting.parametric)
        {
            g.setColour (filterDotColour);
            for (const auto& f : setting.filters)
            {
                // Filters outside the visible frequencies or gains are pinned to the edge, so that
                // their dots stay on the graph.
                const float x = std::clamp (xForFrequency (f.hz), (float) graph.getX(), (float) graph.getRight());
                const float y = yForValue (std::clamp (f.gain, -(double) r, (double) r));
                g.fillEllipse (x - 3.0f, y - 3.0f, 6.0f, 6.0f);
            }
        }
    }

    g.setColour (labelColour);
    g.setFont (themeFont (11.0f, ThemeFont::regular));
    for (int i = 0; i < core::eqBandCount; ++i)
    {
        const auto b = bandSliders[(size_t) i]->getBounds();
        g.drawText (bandLabel (i), juce::Rectangle<int> (b.getX() - 6, graph.getBottom() + 2, b.getWidth() + 12, 14),
                    juce::Justification::centred, false);
    }
    const auto pre = preampSlider.getBounds();
    g.drawText (translate ("Pre"), juce::Rectangle<int> (pre.getX() - 8, pre.getBottom() + 2, pre.getWidth() + 16, 14),
                juce::Justification::centred, false);

    const int strip = std::min (h, 32);
    const int resetX = resetButton.getX();
    // Levels at or below -119 dB are shown as a dash instead of a number.
    juce::String value = shownPeak <= -119.0f ? juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"))
                                              : juce::String (shownPeak, 1) + " dBTP";
    auto line = translateWith ("Peak: {v}", { { "v", value } });
    // The limit follows the one decimal shown: -0.04 would read as zero and already counts as
    // clipping, while -0.06 reads -0.1 and does not.
    const bool clipping = shownPeak > -0.05f;
    if (clipping)
        line += "  " + translate ("(clipping: lower the preamp)");
    g.setColour (clipping ? clippingColour : peakColour);
    g.setFont (themeFont (12.0f, ThemeFont::regular));
    g.drawText (line, juce::Rectangle<int> (std::min (resetX - 8, 16), h - strip, std::max (0, resetX - 24), strip),
                juce::Justification::centredLeft, true);
}

// Runs every 100 ms. Peak changes up to 0.05 dB are skipped, and larger ones repaint just the
// bottom strip. The range check here catches up after a drag, when updateRange had been holding
// the axis still.
void EqPanel::timerCallback()
{
    const float peak = stage.truePeakDb.load();
    if (std::abs (peak - shownPeak) > 0.05f)
    {
        shownPeak = peak;
        repaint (peakStrip());
    }
    if (libraryDirty)
    {
        libraryDirty = false;
        library.save();
    }
    if (isShowing() && updateRange())
    {
        resized();
        repaint();
    }
}

//==============================================================================
void EqPanel::fillPresetBox()
{
    // Clears the updating flag at its end, so it must not be called from within another section
    // that relies on that flag; refresh, for one, runs after it and not around it.
    updating = true;
    presetBox.clear (juce::dontSendNotification);
    const auto& table = builtInPresets();
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto shown = translate (table[i].name);
        if (shown.isNotEmpty())
            presetBox.addItem (shown, (int) i + 1);
    }
    const auto& own = library.getPresets();
    if (! own.empty())
    {
        presetBox.addSeparator();
        for (size_t i = 0; i < own.size(); ++i)
            if (own[i].name.isNotEmpty())
                presetBox.addItem (own[i].name, 1001 + (int) i);
    }
    updating = false;
}

// Turns the item id back into a preset: ids up to 1000 are built-in entries counted from 1, and
// 1001 is the first own preset. Ids of zero or less, which a box without a selection reports, and
// positions past the end of a list do nothing.
void EqPanel::choosePresetEntry (int entry)
{
    if (updating || entry <= 0)
        return;
    if (entry <= 1000)
    {
        const auto& table = builtInPresets();
        if (entry <= (int) table.size())
            applyPresetNamed (table[(size_t) entry - 1].name);
        return;
    }
    const auto& own = library.getPresets();
    const auto pos = (size_t) (entry - 1001);
    if (pos < own.size())
        applyPresetNamed (own[pos].name);
}

// Built-in presets are looked up first. They replace the bands and drop any filters but keep
// balance and preamp, whereas an own preset replaces the whole setting, balance included. An
// unknown name changes nothing.
void EqPanel::applyPresetNamed (const juce::String& name)
{
    if (const auto* builtIn = findBuiltInPreset (name))
    {
        setting.left = setting.right = builtIn->gains;
        setting.linked = true;
        setting.parametric = false;
        setting.filters.clear();
        setting.source.clear();
        setting.name = builtIn->name;
    }
    else if (const auto* own = library.findPreset (name))
    {
        setting = *own;
    }
    else
    {
        return;
    }
    editChannel = 0;
    // Choosing a preset switches the equalizer on, except for Flat, so the reset button does not
    // turn it on.
    if (! stage.eqEnabled.load() && setting.name != "Flat")
    {
        stage.setEqEnabled (true);
        if (rememberedKind == 0)
            baseEnabled = true;
    }
    refresh();
    commit();
}

bool EqPanel::isOwnPreset() const
{
    return findBuiltInPreset (setting.name) == nullptr && library.findPreset (setting.name) != nullptr;
}

namespace
{
// Names of built-in presets and the name for custom settings cannot be given to own presets,
// because lookups by name would then find the wrong one.
bool reservedName (const juce::String& name)
{
    return findBuiltInPreset (name) != nullptr || name.trim().equalsIgnoreCase (customPresetName);
}
} // namespace

// A reserved name is answered as taken without asking the library. On success the current setting
// takes the new name as well, so the box selects the saved preset.
int EqPanel::saveAsPreset (const juce::String& name)
{
    int result = core::EqLibrary::nameTaken;
    if (! reservedName (name))
    {
        auto copy = setting;
        copy.name = name.trim();
        result = library.savePreset (copy);
        if (result == core::EqLibrary::ok)
        {
            setting.name = name.trim().substring (0, core::EqPreset::maxNameLength);
            ownPresetsChanged();
        }
    }
    showPresetResult (result);
    return result;
}

// The setting must already carry its new name here. The box is refilled before refresh, which
// looks for the entry in it, and commit comes last to store the renamed setting.
void EqPanel::ownPresetsChanged()
{
    library.save();
    fillPresetBox();
    refresh();
    commit();
}

int EqPanel::renamePreset (const juce::String& name)
{
    const auto result = [&] {
        if (! isOwnPreset())
            return (int) core::EqLibrary::notFound;
        if (reservedName (name))
            return (int) core::EqLibrary::nameTaken;
        const auto newName = name.trim().substring (0, core::EqPreset::maxNameLength);
        if (newName.isEmpty())
            return (int) core::EqLibrary::emptyName;
        const auto oldName = setting.name;
        const auto answer = library.renamePreset (oldName, newName);
        if (answer != core::EqLibrary::ok)
            return (int) answer;
        // The base setting is changed separately because commit does not touch it while a
        // remembered setting is in force; it would otherwise go on naming a preset that no longer
        // exists.
        if (baseSetting.name.equalsIgnoreCase (oldName))
            baseSetting.name = newName;
        setting.name = newName;
        ownPresetsChanged();
        return (int) core::EqLibrary::ok;
    }();
    showPresetResult (result);
    return result;
}

int EqPanel::deletePreset()
{
    int result = core::EqLibrary::notFound;
    if (isOwnPreset())
    {
        const auto oldName = setting.name;
        result = library.removePreset (oldName);
        if (result == core::EqLibrary::ok)
        {
            if (baseSetting.name.equalsIgnoreCase (oldName))
                baseSetting.name = customPresetName;
            // Deleting removes just the stored preset. The sound stays as it is, and the setting
            // goes on as a custom one.
            setting.name = customPresetName;
            ownPresetsChanged();
        }
    }
    showPresetResult (result);
    return result;
}

void EqPanel::showPresetResult (int code)
{
    if (code == core::EqLibrary::ok)
        return;
    const char* text = code == core::EqLibrary::emptyName ? "A preset needs a name."
        : code == core::EqLibrary::nameTaken              ? "This name is taken by another preset."
        : code == core::EqLibrary::listFull               ? "The preset list is full."
                                                          : "This preset is not one of your own.";
    showMessageBox (juce::MessageBoxOptions()
                        .withIconType (juce::MessageBoxIconType::InfoIcon)
                        .withTitle (translate ("Equalizer preset"))
                        .withMessage (translate (text))
                        .withButton (translate ("OK"))
                        .withAssociatedComponent (this));
}

void EqPanel::setTrack (const core::QueueEntry& entry, const juce::String& artist, const juce::String& album)
{
    const auto path = entry.path == juce::File() ? juce::String() : entry.path.getFullPathName();
    trackKey = core::EqLibrary::trackKey (path);
    albumKey = core::EqLibrary::albumKey (artist, album);
    if (resolveRemembered())
        refresh();
}

// Finds which setting applies to the current track, with a track's own setting ahead of its
// album's and the base last. Returns true when the setting was replaced, and the caller must then
// call refresh.
bool EqPanel::resolveRemembered()
{
    int kind = 0;
    const core::EqPreset* found = nullptr;
    const auto findIn = [] (const std::vector<core::EqAssignment>& list, const juce::String& key) {
        for (const auto& a : list)
            if (a.key == key)
                return &a.preset;
        return (const core::EqPreset*) nullptr;
    };
    if (trackKey.isNotEmpty() && (found = findIn (library.getTracks(), trackKey)) != nullptr)
        kind = 1;
    else if (albumKey.isNotEmpty() && (found = findIn (library.getAlbums(), albumKey)) != nullptr)
        kind = 2;

    // The prefix keeps a track and an album with equal keys apart. An unchanged key leaves
    // everything alone, so going on to the next track of a remembered album keeps the current
    // edits and power state.
    const juce::String key = kind == 1 ? "t:" + trackKey : kind == 2 ? "a:" + albumKey : juce::String();
    if (key == appliedKey)
        return false;
    appliedKey = key;
    rememberedKind = kind;
    if (kind != 0)
    {
        // Copied, because the pointer leads into the library's list and does not outlive a change
        // to it. A remembered setting switches the equalizer on; the base one returns with its own
        // power state.
        setting = *found;
        stage.setEqEnabled (true);
    }
    else
    {
        setting = baseSetting;
        stage.setEqEnabled (baseEnabled);
    }
    editChannel = 0;
    return true;
}

void EqPanel::rememberFor (int kind)
{
    const auto key = kind == 1 ? trackKey : kind == 2 ? albumKey : juce::String();
    if (key.isEmpty())
        return;
    library.remember ((core::EqLibrary::Kind) kind, key, setting);
    library.save();
    // Real keys are empty or begin with "t:" or "a:", so this value matches none and makes
    // resolveRemembered load again. If the album is remembered while the track has its own
    // setting, the track's stays in force.
    appliedKey = "?";
    resolveRemembered();
    refresh();
    callIfSet (onChange);
}

// After a track's setting is forgotten, one for its album may take over before the base does. The
// save covers waiting changes too, so the dirty mark is cleared.
void EqPanel::forgetRemembered()
{
    if (rememberedKind == 0)
        return;
    library.forget ((core::EqLibrary::Kind) rememberedKind, rememberedKind == 1 ? trackKey : albumKey);
    library.save();
    libraryDirty = false;
    appliedKey = "?";
    resolveRemembered();
    refresh();
    callIfSet (onChange);
}

// A remembered setting is named ahead of an imported file, so a remembered import shows the first
// text. resized asks for this text too, so whatever changes it has to lead to a new layout.
juce::String EqPanel::statusText() const
{
    if (rememberedKind == 1)
        return translateWith ("{preset}: remembered for this track", { { "preset", presetDisplayName (setting) } });
    if (rememberedKind == 2)
        return translateWith ("{preset}: remembered for this album", { { "preset", presetDisplayName (setting) } });
    if (setting.parametric)
        return translateWith ("AutoEQ file {file}: {n} filters, preamp {db} dB",
                              { { "file", setting.source },
                                { "n", juce::String ((int) setting.filters.size()) },
                                { "db", signedOneDecimal (stage.preampDb.load()) } });
    return {};
}

juce::PopupMenu EqPanel::buildMenu() const
{
    juce::PopupMenu menu;
    const bool own = isOwnPreset();
    menu.addItem (menuSave, translate ("Save as a preset..."));
    menu.addItem (menuRename, translate ("Rename the preset..."), own);
    menu.addItem (menuDelete, translate ("Delete the preset"), own);
    menu.addSeparator();
    menu.addItem (menuRememberTrack, translate ("Remember for this track"), trackKey.isNotEmpty(), rememberedKind == 1);
    menu.addItem (menuRememberAlbum, translate ("Remember for this album"), albumKey.isNotEmpty(), rememberedKind == 2);
    menu.addItem (menuForget, translate ("Forget the remembered setting"), rememberedKind != 0);
    menu.addSeparator();
    menu.addItem (menuImport, translate ("Import an AutoEQ file..."));
    menu.addItem (menuWebSite, translate (juce::String ("Get the file for your headphones: ") + correctionSiteName));
    return menu;
}

void EqPanel::showMenu()
{
    // The menu answers later, when the panel may be gone; the safe pointer turns null in that
    // case.
    juce::Component::SafePointer<EqPanel> self (this);
    buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton).withMinimumWidth (220),
                               [self] (int item) {
                                   if (self != nullptr)
                                       self->menuChosen (item);
                               });
}

void EqPanel::menuChosen (int item)
{
    switch (item)
    {
        case menuSave:
            askName (translate ("Save as a preset..."), isOwnPreset() ? setting.name : juce::String(),
                     [this] (juce::String name) { saveAsPreset (name); });
            break;
        case menuRename:
            askName (translate ("Rename the preset..."), setting.name,
                     [this] (juce::String name) { renamePreset (name); });
            break;
        case menuDelete: deletePreset(); break;
        case menuRememberTrack: rememberFor (1); break;
        case menuRememberAlbum: rememberFor (2); break;
        case menuForget: forgetRemembered(); break;
        case menuImport: chooseImportFile(); break;
        case menuWebSite: juce::URL (correctionSiteAddress).launchInDefaultBrowser(); break;
        default: break;
    }
}

// Asks without blocking and calls done with the text on Save alone. At most one name window
// exists, so an earlier one is deleted first. The new one deletes itself when dismissed.
void EqPanel::askName (const juce::String& title, const juce::String& initialText,
                       std::function<void (juce::String)> done)
{
    if (nameWindow != nullptr)
        delete nameWindow.getComponent();
    auto* window = new juce::AlertWindow (title, translate ("Name of the preset:"), juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("name", initialText);
    window->addButton (translate ("Save"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (translate ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    nameWindow = window;
    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);
    // The done functions hold a plain pointer to the panel, so the callback checks this flag
    // before calling them. A weak pointer is used because the flag itself goes away with the
    // panel.
    std::weak_ptr<bool> panelAlive = alive;
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow, panelAlive, done] (int result) {
                                 const auto a = panelAlive.lock();
                                 if (result != 1 || a == nullptr || ! *a || safeWindow == nullptr)
                                     return;
                                 done (safeWindow->getTextEditorContents ("name"));
                             }),
                             true);
    if (auto* field = window->getTextEditor ("name"))
        focusWhenShown (*field);
}

//==============================================================================
void EqPanel::chooseImportFile()
{
    // Kept in a member because the chooser has to live until its asynchronous answer arrives.
    chooser = std::make_unique<juce::FileChooser> (translate ("Import an AutoEQ file..."), juce::File(), "*.txt");
    juce::Component::SafePointer<EqPanel> self (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [self] (const juce::FileChooser& fc) {
                              if (self != nullptr)
                                  self->importChosen (fc.getResult());
                          });
}

void EqPanel::importChosen (const juce::File& file)
{
    // A cancelled chooser gives an empty file, which is no error and shows no message.
    if (file == juce::File())
        return;
    const auto result = importFile (file.getFullPathName());
    showMessageBox (
        juce::MessageBoxOptions()
            .withIconType (result.ok ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon)
            .withTitle (translate ("AutoEQ import"))
            .withMessage (importSummary (result))
            .withButton (translate ("OK"))
            .withAssociatedComponent (this));
}

// juce::File expects an absolute path, so others are turned away before one is built. Files that
// are unreadable, not regular or over the size limit give an empty result, and the current setting
// stays.
core::AutoEqImport EqPanel::importFile (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};
    const juce::File file (path);
    juce::MemoryBlock bytes;
    if (core::readRegularFile (file, maxImportBytes, bytes) != core::RegularFileRead::ok)
        return {};
    return importText (bytes.toString(), file.getFileName());
}

core::AutoEqImport EqPanel::importText (const juce::String& text, const juce::String& fileName)
{
    auto result = core::importAutoEq (text, fileName, 48000.0);
    if (! result.ok)
        return result;
    // The user's balance is carried over, as the import would otherwise replace it along with the
    // filters. A failed import returns earlier and leaves the setting as it was.
    result.preset.balance = setting.balance;
    setting = result.preset;
    editChannel = 0;
    switchOnForEdit();
    refresh();
    commit();
    return result;
}

juce::String EqPanel::importSummary (const core::AutoEqImport& result)
{
    return core::autoEqReport (result);
}

} // namespace tavelin
