/*
 * Drives an equalizer panel without a user and checks what its edits leave in the stored setting,
 * on the output stage, and in the graph's range and layout. The tests share a fixture whose panel
 * writes to one stage and whose counter records change notices. Edits enter through slider values,
 * button handlers or setPreset, and the results are read back from the panel and the stage. Slider
 * changes and direct onClick calls act at once, while triggerClick acts through the message loop,
 * so a pump has to follow it. Timer work runs only where a test calls timerTick or updateRange
 * itself.
 */
#include "EqPanelTestSupport.h"

#include "Tests/UI/Chrome/ChromeTestSupport.h"

namespace
{
using namespace tavelin;
using tavelin::test::EqPanelTest;

TEST_F (EqPanelTest, StartsFlatOffWithTheControlTable)
{
    EXPECT_FALSE (stage.eqEnabled.load());
    EXPECT_EQ (panel->getSetting().name, "Flat");
    EXPECT_EQ (panel->graphRange, 12.0f);
    // Preset ids count from 1, so Flat is 1. With no own presets saved, the box holds just the 15
    // built-in entries.
    EXPECT_EQ (panel->presetBox.getSelectedId(), 1);
    EXPECT_EQ (panel->presetBox.getNumItems(), 15);
    EXPECT_TRUE (panel->linkedButton.isVisible()); // hidden when made, shown by the first refresh
    EXPECT_FALSE (panel->leftButton.isEnabled());
    EXPECT_FALSE (panel->forgetButton.isVisible());
    EXPECT_EQ (panel->menuButton.icon, 18);
    EXPECT_EQ (panel->closeButton.icon, 13);
    EXPECT_EQ (panel->linkedButton.getButtonText(), "L = R");

    const char* labels[] = { "31", "62", "125", "250", "500", "1k", "2k", "4k", "8k", "16k" };
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (EqPanel::bandLabel (i), labels[i]);
        EXPECT_EQ (panel->bandSliders[(size_t) i]->getTitle(), juce::String (labels[i]) + " Hz");
        EXPECT_EQ (panel->bandSliders[(size_t) i]->getMaximum(), 12.0);
        EXPECT_EQ (panel->bandSliders[(size_t) i]->getInterval(), 0.1);
    }
    EXPECT_EQ (panel->bandSliders[5]->getTooltip(), "1k Hz: double click for 0 dB");

    setLanguage ("es");
    panel->updateTexts();
    // Translated texts are compared with translate() itself, so the test does not depend on the
    // Spanish wording. getItemText takes a zero-based index, so index 1 below is the second entry,
    // Bass, whose id is 2.
    EXPECT_EQ (panel->power.getButtonText(), translate ("On"));
    EXPECT_EQ (panel->linkedButton.getButtonText(), "L = R"); // stays as it is
    EXPECT_EQ (panel->leftButton.getButtonText(), "L");
    EXPECT_EQ (panel->presetBox.getItemText (1), translate ("Bass"));
}

TEST_F (EqPanelTest, BalanceTexts)
{
    // The value is a fraction shown as a percentage with its side. 0.004 is 0.4 %, which rounds to
    // 0 and must then lose the side letter too, hence a plain "0" on both sides of the centre.
    const std::pair<double, const char*> cases[] = {
        { -0.25, "L 25 %" }, { 0.25, "R 25 %" }, { 0.004, "0" }, { -0.004, "0" }, { 0.0, "0" }, { 1.0, "R 100 %" },
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ (panel->balanceSlider.getTextFromValue (v), text) << v;
}

TEST_F (EqPanelTest, WhichEditsSwitchTheEqualizerOn)
{
    struct Case
    {
        const char* what;
        std::function<void (EqPanel&)> edit;
        // Whether the equalizer is expected to be on after the edit, having been off before it.
        // Band gains and a non-zero balance switch it on; preamp, auto preamp and a balance
        // returned to 0 do not.
        bool on;
    } cases[] = {
        { "preamp", [] (EqPanel& p) { p.preampSlider.setValue (-4.0, juce::sendNotificationSync); }, false },
        { "auto",
          [] (EqPanel& p) {
              // triggerClick only posts the click, so the old state is noted first and messages
              // are pumped until the button flips, for at most 5 seconds.
              const bool before = p.autoButton.getToggleState();
              p.autoButton.triggerClick();
              test::pumpUntil ([&] { return p.autoButton.getToggleState() != before; }, 5000);
          },
          false },
        { "band", [] (EqPanel& p) { p.bandSliders[3]->setValue (2.0, juce::sendNotificationSync); }, true },
        { "balance", [] (EqPanel& p) { p.balanceSlider.setValue (-0.3, juce::sendNotificationSync); }, true },
        { "balance back to 0",
          [] (EqPanel& p) {
              // Moves the slider to 0.4 without counting as an edit. A slider sends nothing when
              // it is set to the value it already has, so going straight to 0.0 from the centre
              // would test nothing.
              p.updating = true;
              p.balanceSlider.setValue (0.4, juce::dontSendNotification);
              p.updating = false;
              p.balanceSlider.setValue (0.0, juce::sendNotificationSync);
          },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from the default setting with the equalizer off. The counter is cleared
        // afterwards, so the change notice caused by this reset is not credited to the edit.
        panel->setPreset ({}, false);
        changes = 0;
        c.edit (*panel);
        EXPECT_EQ (stage.eqEnabled.load(), c.on);
        EXPECT_EQ (panel->getBaseEnabled(), c.on);
        EXPECT_GE (changes, 1);
    }
    // an edit is committed to the general setting and to the stage
    panel->setPreset ({}, false);
    panel->bandSliders[3]->setValue (2.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (panel->getBaseSetting().left[3], 2.0f);
    // The default setting has its channels linked, so moving one slider writes the same gain to
    // left and right.
    EXPECT_FLOAT_EQ (panel->getBaseSetting().right[3], 2.0f);
    EXPECT_FLOAT_EQ (stage.bands[3].gainRight.load(), 2.0f);
    // the preamp edit turns auto preamp off and is stored clamped
    panel->preampSlider.setValue (-4.0, juce::sendNotificationSync);
    EXPECT_FALSE (panel->getSetting().autoPreamp);
    EXPECT_FLOAT_EQ (stage.preampDb.load(), -4.0f);
}

TEST_F (EqPanelTest, OffShowsOnlyTheGridAndTheBaseRange)
{
    auto loud = core::EqPreset();
    loud.left.fill (12.0f);
    loud.right = loud.left;
    loud.autoPreamp = false;
    panel->setPreset (loud, false);
    // With every band at +12 dB the curve would rise well above zero if it were drawn. While the
    // equalizer is off it reads 0, so the range stays at its base.
    EXPECT_EQ (panel->curveValue (0, 1000.0), 0.0);
    EXPECT_EQ (panel->graphRange, 12.0f);

    // a parametric setting makes the base 24 dB, and the preamp slider ±24
    core::EqPreset para;
    para.parametric = true;
    para.filters.push_back ({ 1, 1000.0, 6.0, 1.0 });
    panel->setPreset (para, false);
    // The base range depends on the kind of setting and not on the power state: the equalizer is
    // still off here, yet the graph already spans 24 dB.
    EXPECT_EQ (panel->graphRange, 24.0f);
    EXPECT_EQ (panel->preampSlider.getMaximum(), 24.0);
    // +20 dB chosen at ±24 is stored as +12
    panel->preampSlider.setValue (20.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (panel->getSetting().preamp, 12.0f);
    EXPECT_FLOAT_EQ (stage.preampDb.load(), 12.0f);
}

TEST_F (EqPanelTest, RangeFollowsTheLargestCurveMagnitude)
{
    // one band's peak plus a preamp that puts the maximum where the case wants it
    const auto peakOfBand = [this] (float gain) {
        // Measures how high one band reaches. Auto preamp is off and the preamp is 0, so nothing
        // shifts the curve and the largest sampled magnitude is the band's own.
        core::EqPreset p;
        p.left[5] = p.right[5] = gain;
        p.autoPreamp = false;
        p.preamp = 0.0f;
        panel->setPreset (p, true);
        double m = 0.0;
        for (int i = 0; i < EqPanel::curvePoints; ++i)
            m = std::max (m, std::abs (panel->curveValue (0, EqPanel::pointFrequency (i))));
        return m;
    };
    const double peak = peakOfBand (12.0f);
    // The 23.0 case needs this bound: with a peak above 11 its preamp is below 23 - 11 = 12, so it
    // stays within the +12 clamp.
    ASSERT_GT (peak, 11.0);
    struct Case
    {
        // Targets sit on both sides of the steps. A curve may pass a range by a small margin
        // before the graph widens: 12.04 still fits 12, while 12.06 needs 18.
        double largest;
        float range;
    } cases[] = { { 12.04, 12 }, { 12.06, 18 }, { 18.04, 18 }, { 23.0, 24 }, { 36.04, 36 }, { 36.06, 48 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.largest);
        core::EqPreset p;
        p.left[5] = p.right[5] = 12.0f;
        p.autoPreamp = false;
        p.preamp = (float) (c.largest - peak); // the preamp clamps at +12; larger cases lower the other side
        // A target such as 36.04 would need a preamp of about 24 above a 12 dB peak, which the
        // clamp forbids. Range goes by magnitude, so a deep cut serves as well as a boost.
        if (c.largest - peak > 12.0)
        {
            // reach deep negative values instead: -(largest) through a cut on every band and a low preamp
            p.left.fill (-12.0f);
            p.right = p.left;
            p.preamp = 0.0f;
            // Neighbouring bands overlap and add up, so the depth of the full cut is not simply 12
            // dB. It is measured at preamp 0 first, and the preamp then supplies the rest: a depth
            // of 30 would leave -6.04 for the 36.04 case.
            panel->setPreset (p, true);
            double deepest = 0.0;
            for (int i = 0; i < EqPanel::curvePoints; ++i)
                deepest = std::max (deepest, std::abs (panel->curveValue (0, EqPanel::pointFrequency (i))));
            p.preamp = (float) -(c.largest - deepest);
        }
        panel->setPreset (p, true);
        double m = 0.0;
        for (int i = 0; i < EqPanel::curvePoints; ++i)
            m = std::max (m, std::abs (panel->curveValue (0, EqPanel::pointFrequency (i))));
        // Confirms that the curve really reached its target before the range is judged. The
        // tolerance of 0.002 is far below the 0.02 between 12.04 and 12.06, so a case cannot drift
        // across its step.
        ASSERT_NEAR (m, c.largest, 0.002);
        EXPECT_EQ (panel->graphRange, c.range);
    }
}

TEST_F (EqPanelTest, RangeHoldsWhileABandSliderIsHeldAndTheOtherChannelCounts)
{
    core::EqPreset p;
    p.autoPreamp = false;
    p.linked = false;
    panel->setPreset (p, true);
    panel->setVisible (true);
    EXPECT_EQ (panel->graphRange, 12.0f);

    // the right channel dips far while the left is edited: the range widens all the same
    p.right.fill (-12.0f);
    panel->setPreset (p, true);
    // The left channel is still the one being edited and its curve is flat, so only the right
    // channel can have caused the widening.
    EXPECT_EQ (panel->editChannel, 0);
    EXPECT_GT (panel->graphRange, 12.0f);

    // held slider: nothing changes until it is let go, then the next tick widens it
    panel->setPreset ({}, true);
    EXPECT_EQ (panel->graphRange, 12.0f);
    auto& slider = *panel->bandSliders[0];
    // The drag callbacks are called by hand, which keeps the slider held across both the preset
    // change and the tick without a real mouse.
    slider.onDragStart();
    core::EqPreset big;
    big.left.fill (12.0f);
    big.right = big.left;
    big.autoPreamp = false;
    panel->setPreset (big, true);
    panel->timerTick();
    EXPECT_EQ (panel->graphRange, 12.0f);
    slider.onDragEnd();
    EXPECT_EQ (panel->graphRange, 12.0f);
    // what the next tick asks once the slider is let go
    EXPECT_TRUE (panel->updateRange());
    EXPECT_GT (panel->graphRange, 12.0f);
}

TEST_F (EqPanelTest, LinkedToggleCopiesTheEditChannel)
{
    core::EqPreset p;
    p.linked = false;
    // The two channels get different gains so that each check below shows which channel a value
    // came from.
    p.left.fill (1.0f);
    p.right.fill (-2.0f);
    panel->setPreset (p, true);
    EXPECT_TRUE (panel->linkedButton.isVisible());
    EXPECT_TRUE (panel->leftButton.isEnabled());
    panel->rightButton.triggerClick();
    test::pumpUntil ([this] { return panel->editChannel == 1; }, 5000);
    EXPECT_EQ (panel->editChannel, 1);
    EXPECT_TRUE (panel->rightButton.getToggleState());
    EXPECT_FLOAT_EQ ((float) panel->bandSliders[2]->getValue(), -2.0f);

    // an edit of the right channel leaves the left alone
    panel->bandSliders[2]->setValue (-3.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (panel->getSetting().right[2], -3.0f);
    EXPECT_FLOAT_EQ (panel->getSetting().left[2], 1.0f);

    // linked on while the right is edited: both get the right gains, the left shows again
    panel->linkedButton.setToggleState (true, juce::dontSendNotification);
    // Setting the toggle state silently and then calling the handler runs it once and at once,
    // with the new state already in place, so no pump is needed.
    panel->linkedButton.onClick();
    EXPECT_TRUE (panel->getSetting().linked);
    EXPECT_EQ (panel->editChannel, 0);
    // The right channel was -2 throughout except band 2, just edited to -3. The left channel had 1
    // everywhere, so finding -3 here and -2 in band 0 proves the whole right channel was copied.
    EXPECT_FLOAT_EQ (panel->getSetting().left[2], -3.0f);
    EXPECT_FLOAT_EQ (panel->getSetting().left[0], -2.0f);
    EXPECT_FLOAT_EQ (panel->getSetting().right[0], -2.0f);
    EXPECT_FALSE (panel->leftButton.isEnabled());

    // linked off: both start from the left gains
    panel->bandSliders[0]->setValue (4.0, juce::sendNotificationSync);
    panel->linkedButton.setToggleState (false, juce::dontSendNotification);
    panel->linkedButton.onClick();
    EXPECT_FALSE (panel->getSetting().linked);
    EXPECT_EQ (panel->getSetting().left, panel->getSetting().right);
    EXPECT_FLOAT_EQ (panel->getSetting().right[0], 4.0f);
}

TEST_F (EqPanelTest, PeakLineAndItsStrip)
{
    panel->setVisible (true);
    test::RepaintRecorder recorder (*panel);
    struct Case
    {
        float truePeak;
        float shown;
        // The cases build on each other, because a repaint depends on the peak shown by the case
        // before. -119.47 rounds to -119.5, which is already shown, so nothing is painted. -0.04
        // is shown unrounded, since one decimal would turn it into 0.
        bool repaints;
    } cases[] = {
        { -120.0f, -120.0f, false }, { -119.5f, -119.5f, true }, { -119.47f, -119.5f, false },
        { -3.0f, -3.0f, true },      { -2.96f, -3.0f, false },   { -0.04f, -0.04f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.truePeak);
        recorder.clear();
        stage.truePeakDb = c.truePeak;
        panel->timerTick();
        EXPECT_FLOAT_EQ (panel->shownPeak, c.shown);
        // The bottom 32 pixels of a 640 by 420 panel, from y = 388. The areas are compared
        // exactly, so repainting the whole panel does not count as repainting the strip.
        const juce::Rectangle<int> strip (0, 420 - 32, 640, 32);
        bool stripPainted = false;
        for (const auto& a : recorder.areas())
            stripPainted = stripPainted || a == strip;
        EXPECT_EQ (stripPainted, c.repaints);
    }
}

TEST_F (EqPanelTest, LayoutAndNarrowPanelHidesTheTitleFirst)
{
    panel->setSize (640, 420);
    EXPECT_TRUE (panel->showTitle);
    // The graph is 528 by 292 pixels: 44 are kept free on the left and 68 on the right, 74 above
    // and 54 below.
    EXPECT_EQ (panel->graphArea(), juce::Rectangle<int> (44, 74, 640 - 112, 420 - 74 - 54));
    EXPECT_EQ (panel->closeButton.getBounds(), juce::Rectangle<int> (640 - 12 - 40, 0, 40, 44));
    EXPECT_EQ (panel->autoButton.getBounds(), juce::Rectangle<int> (640 - 72, 420 - 30, 56, 24));
    EXPECT_EQ (panel->resetButton.getBounds(), juce::Rectangle<int> (640 - 72 - 70, 420 - 30, 64, 24));
    EXPECT_EQ (panel->preampSlider.getX(), 44 + 640 - 112 + 12);
    const double c = (640 - 112) / 10.0;
    // Ten equal columns share the graph width, 52.8 pixels each. Band 3 starts at 44 + 158.4 =
    // 202.4, cut to 202, plus a 1 pixel gap, so x is 203 and the width is 50.
    EXPECT_EQ (panel->bandSliders[3]->getX(), (int) (44 + 3 * c) + 1);
    EXPECT_EQ (panel->bandSliders[3]->getWidth(), (int) c - 2);
    // a band column sits over its frequency
    EXPECT_NEAR (panel->xForFrequency (1000.0), panel->bandSliders[5]->getBounds().getCentreX(), c / 2);
    // The range ends 6 pixels inside the graph at top and bottom: +12 dB lies at y = 80 and -12 dB
    // at y = 360.
    EXPECT_FLOAT_EQ (panel->yForValue (12.0), 74 + 6.0f);
    EXPECT_FLOAT_EQ (panel->yForValue (-12.0), 420 - 54 - 6.0f);

    int lastPowerWidth = 0;
    bool titleGoneFirst = false;
    for (int w = 640; w >= 200; w -= 10)
    {
        panel->setSize (w, 420);
        if (! panel->showTitle && ! titleGoneFirst)
        {
            titleGoneFirst = true;
            // At the first width without a title the power button must be at least as wide as in
            // the last step that still had one, so the title gives way before the button does.
            EXPECT_GE (panel->power.getWidth(), lastPowerWidth);
        }
        if (panel->showTitle)
            lastPowerWidth = panel->power.getWidth();
        // The space from the power button to the menu button. Below 30 pixels the button cannot
        // keep its minimum width, so that check is left out there.
        const int remaining = panel->menuButton.getX() - panel->power.getX();
        if (remaining >= 30)
        {
            EXPECT_GE (panel->power.getWidth(), 30) << w;
        }
    }
    // Without this the loop would also pass if the title stayed visible at every width.
    EXPECT_TRUE (titleGoneFirst);
}

} // namespace
