/*
 * Drives the equalizer panel's import of AutoEQ text files and checks what reaches the setting,
 * the audio stage, the preset library and the visible controls. Most tests write a file or build
 * its text, pass it to importChosen, importFile or importText, and then read the panel back. The
 * fixture records message boxes in boxes and counts change callbacks in changes, so a test can
 * tell both what the user was told and whether anything was altered. One test also saves snapshots
 * of the panel as PNG files.
 */
#include "EqPanelTestSupport.h"
#include "Tests/Support/BuildPaths.h"

namespace
{
using namespace tavelin;
using tavelin::test::EqPanelTest;

class EqImportTest : public EqPanelTest
{
protected:
    // Writes without a byte order mark and leaves line endings as given, so the file's size equals
    // the text's UTF-8 length. The size limit test depends on that.
    juce::File write (const juce::String& name, const juce::String& text)
    {
        auto f = folder.getChildFile (name);
        EXPECT_TRUE (f.replaceWithText (text, false, false, nullptr));
        return f;
    }
};

TEST_F (EqImportTest, TwelveParametricFiltersKeepTen)
{
    // The notification is synchronous, so the panel has taken the balance over before the next
    // line reads its setting.
    panel->balanceSlider.setValue (-0.25, juce::sendNotificationSync);
    panel->setPreset (panel->getSetting(), false); // balance set, equalizer off
    // With the equalizer known to be off here, finding it on later shows that the import did it.
    ASSERT_FALSE (stage.eqEnabled.load());

    const auto file = write ("ParametricEQ.txt", test::parametricText (12));
    panel->importChosen (file);
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "AutoEQ import");
    EXPECT_EQ (boxes[0].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_TRUE (boxes[0].message.contains ("Filters left out (TAVELIN runs 10): 2.")) << boxes[0].message;
    EXPECT_TRUE (boxes[0].message.startsWith ("10 filters loaded, preamp ")) << boxes[0].message;

    const auto& s = panel->getSetting();
    EXPECT_TRUE (s.parametric);
    EXPECT_EQ (s.filters.size(), 10u);
    EXPECT_EQ (s.name, "AutoEQ: ParametricEQ");
    EXPECT_FLOAT_EQ (s.balance, -0.25f); // kept
    EXPECT_TRUE (stage.eqEnabled.load()); // switched on
    EXPECT_TRUE (panel->getBaseEnabled());
    EXPECT_TRUE (stage.parametric.load());
    EXPECT_EQ (panel->getBaseSetting().name, s.name);

    // status line, hidden band sliders and channel buttons
    const auto db = EqPanel::signedOneDecimal (stage.preampDb.load());
    EXPECT_EQ (panel->statusText(), "AutoEQ file ParametricEQ.txt: 10 filters, preamp " + db + " dB");
    for (auto& slider : panel->bandSliders)
        EXPECT_FALSE (slider->isVisible());
    EXPECT_FALSE (panel->leftButton.isVisible());
    EXPECT_FALSE (panel->rightButton.isVisible());
    EXPECT_FALSE (panel->linkedButton.isVisible());
    EXPECT_TRUE (panel->balanceSlider.isVisible());
    EXPECT_EQ (panel->preampSlider.getMaximum(), 24.0);
    EXPECT_EQ (panel->graphArea().getY(), 96);
}

TEST_F (EqImportTest, SignedOneDecimal)
{
    // The sign follows the rounded value, not the input: -0.04 becomes "0.0" without a minus,
    // while 0.06 becomes "+0.1". The half case -6.55 is expected to go away from zero, to "-6.6".
    const std::pair<double, const char*> cases[] = {
        { 3.04, "+3.0" }, { -6.55, "-6.6" }, { 0.0, "0.0" }, { -0.04, "0.0" }, { 0.06, "+0.1" }, { 12.0, "+12.0" },
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ (EqPanel::signedOneDecimal (v), text) << v;

    // a positive preamp shows its plus sign in the status line
    panel->importText (test::parametricText (3, "Preamp: -20 dB"), "Cut.txt");
    // The file said -20 dB, so "+2.0" can only appear if the status line follows the slider rather
    // than the imported text.
    panel->preampSlider.setValue (2.0, juce::sendNotificationSync);
    EXPECT_TRUE (panel->statusText().endsWith ("preamp +2.0 dB")) << panel->statusText();
}

TEST_F (EqImportTest, GraphicFileKeepsTheBandSliders)
{
    panel->importChosen (write ("My Phones GraphicEQ.txt", test::graphicText()));
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_TRUE (boxes[0].message.startsWith ("Fitted to the 10 bands. The curve differs from the file by "))
        << boxes[0].message;
    const auto& s = panel->getSetting();
    EXPECT_FALSE (s.parametric);
    // The file falls from +5 dB at 20 Hz to -3 dB at 20000 Hz, so the fit must leave the lowest
    // band clearly raised and the highest clearly lowered. The bounds are loose because a fit need
    // not hit the file's points exactly.
    EXPECT_GT (s.left[0], 2.0f);
    EXPECT_LT (s.left[9], -1.0f);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_TRUE (panel->bandSliders[(size_t) i]->isVisible());
        EXPECT_NEAR (panel->bandSliders[(size_t) i]->getValue(), s.left[(size_t) i], 0.051);
    }
    EXPECT_TRUE (panel->linkedButton.isVisible());
    EXPECT_EQ (panel->statusText(), "");
}

TEST_F (EqImportTest, FileSizeLimitAndBadPaths)
{
    // a valid text padded with comment lines up to exactly the limit
    auto text = test::parametricText (2);
    // Appends one comment line that fills the gap exactly: "#" is one byte and the line end two,
    // so missing - 3 letters remain. With 10 bytes missing that is 1 + 7 + 2. The gap must be at
    // least 3 bytes.
    const auto padTo = [] (juce::String t, juce::int64 size) {
        juce::String pad;
        const auto missing = size - (juce::int64) t.getNumBytesAsUTF8();
        return t + "#" + juce::String::repeatedString ("x", (int) missing - 3) + "\r\n";
    };
    const auto exact = write ("Exact.txt", padTo (text, EqPanel::maxImportBytes));
    ASSERT_EQ (exact.getSize(), EqPanel::maxImportBytes);
    EXPECT_TRUE (panel->importFile (exact.getFullPathName()).ok);

    const auto over = write ("Over.txt", padTo (text, EqPanel::maxImportBytes + 1));
    ASSERT_EQ (over.getSize(), EqPanel::maxImportBytes + 1);
    // An import result without filters yields the general failure text, which each bad file below
    // must produce word for word.
    const auto failure = EqPanel::importSummary (core::AutoEqImport {});
    EXPECT_TRUE (failure.startsWith ("No filters found. TAVELIN reads Equalizer APO files: ParametricEQ.txt or "
                                     "GraphicEQ.txt from "));
    EXPECT_TRUE (failure.endsWith (juce::String (correctionSiteName) + "."));

    // Taken after the successful import above, so the loop shows that a failed import leaves an
    // already imported setting alone. The comparison goes through JSON text in order to compare
    // contents.
    const auto before = panel->getSetting().toVar();
    const auto empty = write ("Empty.txt", "nothing here\r\n");
    // One file a single byte over the limit, a folder, a missing file and a text without filters.
    for (const auto& f : { over, folder, folder.getChildFile ("missing.txt"), empty })
    {
        SCOPED_TRACE (f.getFullPathName());
        // Cleared for each file, so that the count of one below belongs to this import alone.
        boxes.clear();
        panel->importChosen (f);
        ASSERT_EQ (boxes.size(), 1u);
        EXPECT_EQ (boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (boxes[0].message, failure);
        EXPECT_TRUE (juce::JSON::toString (panel->getSetting().toVar()) == juce::JSON::toString (before));
    }
    EXPECT_FALSE (panel->importFile ({}).ok);
}

TEST_F (EqImportTest, CancelledChooserChangesNothing)
{
    panel->applyPresetNamed ("Rock");
    const auto before = juce::JSON::toString (panel->getSetting().toVar());
    // Reset after the preset is applied, so only callbacks caused by the import would be counted.
    changes = 0;
    // An empty File is what a JUCE file chooser returns when the user cancels.
    panel->importChosen (juce::File());
    EXPECT_TRUE (boxes.empty());
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (juce::JSON::toString (panel->getSetting().toVar()), before);
}

TEST_F (EqImportTest, ImportWhileRememberedGoesIntoTheEntry)
{
    core::QueueEntry e;
    e.path = juce::File ("/music/x.flac");
    // The path must match the queue entry's, since that is how the panel finds the remembered
    // preset when the track is set. The audio file itself is not needed.
    library->remember (core::EqLibrary::track, "/music/x.flac", {});
    panel->setTrack (e, "", "");
    // Confirms that a remembered entry is active; without one the import would land in the base
    // setting, as in the first test.
    ASSERT_EQ (panel->rememberedKind, 1);
    panel->importText (test::parametricText (4), "P.txt");
    EXPECT_TRUE (library->getTracks()[0].preset.parametric);
    EXPECT_FALSE (panel->getBaseSetting().parametric);
    EXPECT_EQ (panel->statusText(), "AutoEQ: P: remembered for this track");
}

} // namespace

namespace
{
using namespace tavelin;

/** Pictures of the panel for looking at: kept in the build's screenshots folder. */
TEST_F (EqImportTest, Screenshots)
{
    const juce::File shots (TAVELIN_PANEL_SHOTS);
    ASSERT_TRUE (shots.createDirectory());
    const auto shoot = [&] (const juce::String& name) -> juce::Image {
        panel->setSize (640, 420);
        // At scale 1.0 one image pixel equals one panel unit, so the pixel check further down can
        // use the panel's own coordinates.
        const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
        auto file = shots.getChildFile (name);
        // JUCE's FileOutputStream appends to an existing file, so a picture left by an earlier run
        // has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        out.flush();
        return image;
    };
    panel->importText (test::graphicText(), "GraphicEQ.txt");
    stage.truePeakDb = -3.2f;
    // Called by hand so the panel picks up the peak value without waiting for a running timer.
    panel->timerTick();
    const auto graphic = shoot ("eq_graphic.png");

    panel->importText (test::parametricText (8), "ParametricEQ.txt");
    const auto parametric = shoot ("eq_parametric.png");

    // the curve is drawn in the accent colour, and a filter dot where the first filter sits
    const auto& f = panel->getSetting().filters[0];
    // The first filter sits at 40 Hz with -2.5 dB. The x position is clamped to the graph so that
    // the sampled pixel stays inside it horizontally.
    const int x = juce::roundToInt (std::clamp (panel->xForFrequency (f.hz), (float) panel->graphArea().getX(),
                                                (float) panel->graphArea().getRight()));
    const int y = juce::roundToInt (panel->yForValue (f.gain));
    EXPECT_EQ (parametric.getPixelAt (x, y).getARGB(), 0xFF4CC9F0u);
    EXPECT_TRUE (shots.getChildFile ("eq_graphic.png").existsAsFile());
    EXPECT_GT (graphic.getWidth(), 0);
}
} // namespace
