#include "CardTestSupport.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Cards/SceneSettingsCard.h"
#include "Source/UI/Scenes/SceneTile.h"
#include "Source/UI/Theme/TavelinLookAndFeel.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;

/** The program's look and feel as the default while a picture is taken, as in the player. */
struct ProgramLook
{
    // The colours go into the look before it becomes the default, so no component meets it half
    // set up.
    ProgramLook()
    {
        applyThemeColours (look);
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
    }
    // The default is cleared in the destructor's body, while the look member still exists; JUCE
    // then falls back to its built-in one.
    ~ProgramLook() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    TavelinLookAndFeel look;
};

// Builds an event to hand straight to a component's handler. The press position equals the current
// one and the last argument is false, so it reads as a click without a drag.
juce::MouseEvent mouseAt (juce::Component& target, juce::Point<int> position, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position.toFloat(), {}, 1.0f, 0.0f,
                             0.0f, 0.0f, 0.0f, &target, &target, now, position.toFloat(), now, clicks, false);
}

/** A stand-in for the scene: a plain component filling the window above the scene's bottom edge. */
struct Window : juce::Component
{
    explicit Window (int w, int h, int sceneBottom)
    {
        // The scene is added before the card and therefore lies behind it. The card spans the
        // whole window, so a point over the scene reaches the scene only if the card's own hit
        // test lets it through.
        scene.setBounds (0, 0, w, sceneBottom);
        addAndMakeVisible (scene);
        addAndMakeVisible (card);
        setSize (w, h);
        setVisible (true); // off the desktop: it only has to route hit tests as a window would
        card.setBounds (getLocalBounds());
        card.setSceneBottom (sceneBottom);
    }
    struct Scene : juce::Component
    {
        // One flat colour, so a single pixel tells whether the scene was dimmed.
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF30C060)); }
    } scene;
    SceneSettingsCard card;
};

class SceneSettingsCardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setLanguage ("en");
        applySkinNow();
        card.onChanged = [this] { ++changes; };
        card.onClose = [this] { ++closes; };
        // The card hangs 12 px above the bottom edge: 396 x 314 at (202, 274), which is 600 - 12 -
        // 314 from the top and clear of the scene's bottom at 200.
        card.setBounds (0, 0, 800, 600);
        card.setSceneBottom (200);
    }
    void TearDown() override { setLanguage ("en"); }

    juce::Rectangle<int> row (int n) const { return SceneSettingsCard::layoutRows (card.cardBounds())[(size_t) n]; }

    /** The value text's box of a slider row. */
    juce::Rectangle<int> valueBox (int n) const
    {
        // The box runs from 106 to 142 px into the row, 8 px short of the slider, which starts at
        // 150.
        const auto r = row (n);
        return { r.getX() + 106, r.getY(), 36, r.getHeight() };
    }

    bool showsValue (int n, const juce::String& text)
    {
        // Paints the card afresh on each call, so a stale value text would be caught.
        const auto image = tavelin::test::paintCard (card);
        const auto box = valueBox (n);
        return tavelin::test::areaLooksLike (image, box, shownSurface(), [&] (juce::Graphics& g) {
            g.setColour (colourInkMuted);
            g.setFont (themeFont (12.5f, ThemeFont::regular));
            g.drawText (text, box, juce::Justification::centredRight, false);
        });
    }

    // Declared before the card and so destroyed after it: the address given to open() stays valid
    // for as long as the card exists.
    core::AppSettings settings;
    SceneSettingsCard card;
    int changes = 0;
    int closes = 0;
};

TEST_F (SceneSettingsCardTest, DoubleClickSetsEachSliderBackToItsDefault)
{
    // All three start away from their defaults, so each double click has a real change to make.
    settings.sceneVibrance = 0.2f;
    settings.sceneHuePreserve = 0.1f;
    settings.transitionSeconds = 3.0f;
    card.open (&settings, false);
    struct Case
    {
        // Each case pairs a slider with the field it writes. Note that the highlights slider
        // belongs to sceneHuePreserve.
        juce::Slider& slider;
        float core::AppSettings::*field;
        float value;
        int row;
        const char* text;
    };
    const Case cases[] = {
        { card.vibrance, &core::AppSettings::sceneVibrance, 0.7f, 1, "70 %" },
        { card.highlights, &core::AppSettings::sceneHuePreserve, 0.75f, 2, "75 %" },
        { card.transition, &core::AppSettings::transitionSeconds, 1.5f, 8, "1.5 s" },
    };
    for (const auto& c : cases)
    {
        const int before = changes;
        // The handler is called directly and takes effect before it returns, so nothing is pumped.
        // Exactly one report is expected per double click.
        c.slider.mouseDoubleClick (mouseAt (c.slider, { 5, 5 }, 2));
        EXPECT_FLOAT_EQ (settings.*(c.field), c.value) << c.text;
        EXPECT_EQ (changes, before + 1) << c.text;
        EXPECT_TRUE (showsValue (c.row, c.text)) << c.text;
    }
}

TEST_F (SceneSettingsCardTest, ControlsWriteTheirSettingsAndCallOnChanged)
{
    card.open (&settings, false);
    // The synchronous notification runs the card's listener inside setValue, so the record can be
    // read on the next line.
    card.vibrance.setValue (0.42, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (settings.sceneVibrance, 0.42f);
    EXPECT_TRUE (showsValue (1, "42 %"));
    card.transition.setValue (2.3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (settings.transitionSeconds, 2.3f);
    EXPECT_TRUE (showsValue (8, "2.3 s"));
    EXPECT_EQ (changes, 2);

    struct Toggle
    {
        juce::TextButton& button;
        bool core::AppSettings::*field;
    };
    // The previous value is read from the record, so the loop holds for either default. Setting,
    // toggle state and number of reports have to agree after each click.
    for (const auto& t : { Toggle { card.oled, &core::AppSettings::sceneOled },
                           Toggle { card.favouritesOnly, &core::AppSettings::autoSceneFavourites },
                           Toggle { card.sceneName, &core::AppSettings::sceneNameToast } })
    {
        const bool before = settings.*(t.field);
        const int calls = changes;
        t.button.triggerClick();
        // Waits for the report rather than a fixed time; triggerClick only posts the click.
        test::pumpUntil ([&] { return changes > calls; }, 5000);
        EXPECT_EQ (settings.*(t.field), ! before) << t.button.getTitle();
        EXPECT_EQ (t.button.getToggleState(), ! before);
        EXPECT_EQ (changes, calls + 1);
    }
    EXPECT_EQ (card.oled.getButtonText(), "Off") << "OLED was on by default";
    EXPECT_EQ (card.sceneName.getButtonText(), "Off");
}

TEST_F (SceneSettingsCardTest, ChoosingAValueHighlightsItEvenWhenAlreadyChosen)
{
    card.open (&settings, false);
    struct Row
    {
        // A button's index in its row is the number stored in the field.
        std::vector<std::unique_ptr<juce::TextButton>>& buttons;
        int core::AppSettings::*field;
    };
    for (const auto& r : { Row { card.coverRow, &core::AppSettings::coverColours },
                           Row { card.autoRow, &core::AppSettings::autoScene },
                           Row { card.moodRow, &core::AppSettings::autoSceneMood },
                           Row { card.batteryRow, &core::AppSettings::batterySaver } })
    {
        const int last = (int) r.buttons.size() - 1;
        // The second click on the last button repeats the choice already made: it must be written
        // and reported again and must not switch the highlight off. The third click shows that the
        // highlight moves back to the first button.
        for (const int choice : { last, last, 0 })
        {
            const int calls = changes;
            r.buttons[(size_t) choice]->triggerClick();
            test::pumpUntil ([&] { return changes > calls; }, 5000);
            EXPECT_EQ (settings.*(r.field), choice);
            EXPECT_EQ (changes, calls + 1) << "written again and reported";
            // Exactly one button of the row may be lit, whichever was clicked.
            for (int i = 0; i <= last; ++i)
                EXPECT_EQ (r.buttons[(size_t) i]->getToggleState(), i == choice);
        }
    }
}

TEST_F (SceneSettingsCardTest, WithoutARecordNothingIsWritten)
{
    // show() instead of open(), so the card has no record to write to. The controls still work,
    // and their handlers have to cope with that.
    card.show();
    // A fresh record holds the defaults, the measure for what must not have changed.
    const core::AppSettings untouched;
    card.vibrance.setValue (0.1, juce::sendNotificationSync);
    card.coverRow[2]->triggerClick();
    card.oled.triggerClick();
    // No report is expected that could end a wait, so the loop runs for a fixed time to deliver
    // the two posted clicks.
    test::pumpFor (10);
    EXPECT_EQ (changes, 0);
    EXPECT_TRUE (card.oled.getToggleState()) << "the toggle flips its own state only";
    card.open (&settings, false);
    EXPECT_FLOAT_EQ (settings.sceneVibrance, untouched.sceneVibrance);
    EXPECT_EQ (settings.coverColours, untouched.coverColours);
    EXPECT_EQ (settings.sceneOled, untouched.sceneOled);
    // The slider was moved to 0.1 above, so this shows that open() replaces what the control held.
    // The tolerance covers the step from a float setting to a double slider value.
    EXPECT_NEAR (card.vibrance.getValue(), untouched.sceneVibrance, 1e-6) << "opening with a record shows it";
}

TEST_F (SceneSettingsCardTest, TextsTitlesAndTooltips)
{
    card.open (&settings, false);
    EXPECT_EQ (card.getTitle(), "Scenes and colour");
    // A choice button shows only its own word; the title adds the row's label so that it makes
    // sense alone, as when a screen reader speaks it.
    EXPECT_EQ (card.coverRow[1]->getTitle(), "Colours from cover art: Subtle");
    EXPECT_EQ (card.autoRow[3]->getTitle(), "Auto scene change: On drops");
    EXPECT_EQ (card.autoRow[1]->getTooltip(), "A new scene every 2 musical phrases, at least 30 seconds apart");
    EXPECT_EQ (card.moodRow[2]->getTitle(), "Auto scene change, Mood: Medium");
    EXPECT_EQ (card.batteryRow[0]->getTitle(), "Battery saver: Auto");
    EXPECT_EQ (card.vibrance.getTooltip(), "Lifts pale colours and leaves strong ones as they are. Double click: 70 %");
    EXPECT_EQ (card.oled.getTitle(), "OLED / Vivid");
    EXPECT_EQ (card.favouritesOnly.getButtonText(), "Favourites only");

    setLanguage ("ru");
    // Opening again is the step that has to bring the texts into the new language.
    card.open (&settings, false);
    // The checks compare with the English text only, so a translation can be reworded without
    // touching this test.
    EXPECT_NE (card.getTitle(), "Scenes and colour");
    EXPECT_NE (card.batteryRow[0]->getButtonText(), "Auto");
    EXPECT_EQ (card.oled.getTitle(), "OLED / Vivid") << "not translated";
    EXPECT_TRUE (card.batteryRow[0]->getTitle().contains (": "));
    settings.transitionSeconds = 1.5f;
    card.open (&settings, false);
    EXPECT_TRUE (showsValue (8, juce::String::fromUTF8 ("1.5 \xd1\x81"))) << "the unit is translated too";
}

TEST_F (SceneSettingsCardTest, LayoutOfTheRows)
{
    card.open (&settings, false);
    // card (202, 274, 396, 314): content from x 218, 364 wide
    EXPECT_EQ (card.cardBounds(), juce::Rectangle<int> (202, 274, 396, 314));
    EXPECT_EQ (row (1), juce::Rectangle<int> (218, 314, 364, 24));
    EXPECT_EQ (row (5).getHeight(), 22);
    EXPECT_EQ (row (6).getY(), row (5).getBottom() + 2);
    // 554 + 24 = 578, and the card ends at 274 + 314 = 588.
    EXPECT_EQ (row (10), juce::Rectangle<int> (218, 554, 364, 24)) << "rows end 10 px above the card's bottom";
    // Controls on the right start 150 px into the row: 218 + 150 = 368, which leaves 364 - 150 =
    // 214 px.
    EXPECT_EQ (card.vibrance.getBounds(), juce::Rectangle<int> (368, 314, 214, 24));
    EXPECT_EQ (card.oled.getBounds(), juce::Rectangle<int> (368, row (3).getY(), 64, 24));
    // Ends at the row's right edge, 442 + 140 = 582, and is centred in a row of 22 px by an offset
    // of 1.
    EXPECT_EQ (card.favouritesOnly.getBounds(), juce::Rectangle<int> (442, row (5).getY() + 1, 140, 20));
    // 3 buttons in 214 px, 4 buttons in 364 px and in 274 px
    EXPECT_EQ (card.coverRow[2]->getBounds(), juce::Rectangle<int> (368 + 2 * 72, row (4).getY(), 68, 24));
    EXPECT_EQ (card.autoRow[1]->getBounds(), juce::Rectangle<int> (218 + 92, row (6).getY(), 88, 24));
    EXPECT_EQ (card.moodRow[0]->getBounds(), juce::Rectangle<int> (308, row (7).getY(), 65, 24));
}

TEST_F (SceneSettingsCardTest, ShortWindowMakesAShorterCard)
{
    // 12 px stay free above and below, so 300 px of window leave 276 for a card that wants 314.
    // The last rows pay for it while the earlier ones keep their size.
    card.setBounds (0, 0, 800, 300);
    card.open (&settings, false);
    const auto bounds = card.cardBounds();
    EXPECT_EQ (bounds, juce::Rectangle<int> (202, 12, 396, 276));
    const auto rows = SceneSettingsCard::layoutRows (bounds);
    EXPECT_EQ (rows[9].getHeight(), 23) << "row 9 gets what is left";
    EXPECT_EQ (rows[10].getHeight(), 0);
    EXPECT_LE (rows[10].getBottom(), bounds.getBottom());
    EXPECT_EQ (card.sceneName.getHeight(), 0);

    // 314 + 2 * 12 = 338 is the smallest height at which nothing is cut.
    card.setBounds (0, 0, 800, 338);
    EXPECT_EQ (card.cardBounds().getHeight(), 314) << "from 338 px on, the full height";
    // Less than the two margins together, so the bounds have to come out empty and not negative.
    card.setBounds (0, 0, 10, 10);
    EXPECT_TRUE (card.cardBounds().isEmpty());
    // Has no expectation of its own: laying out the rows in an empty card simply has to finish.
    card.resized();
}

TEST_F (SceneSettingsCardTest, BelowTheSceneTheCardLeavesItUndimmedAndClickable)
{
    Window window (800, 700, 300); // the card's top at 374
    window.card.open (&settings, false);
    EXPECT_FALSE (window.card.reachesIntoScene());
    // Starts at the scene's bottom and not at the card's top, so the strip from 300 to 374 belongs
    // to the backdrop.
    EXPECT_EQ (window.card.backdropBounds(), juce::Rectangle<int> (0, 300, 800, 400));
    EXPECT_EQ (window.getComponentAt (400, 150), &window.scene) << "a click on the scene goes to the scene";
    EXPECT_EQ (window.getComponentAt (10, 320), &window.card) << "below the scene the backdrop takes it";

    const auto image = tavelin::test::paintCard (window);
    EXPECT_EQ (image.getPixelAt (400, 150), juce::Colour (0xFF30C060)) << "the scene is not dimmed";
    // The scene ends at 300 and the card proper starts further right, so only the backdrop paints
    // this pixel and the alpha is its own.
    EXPECT_EQ (image.getPixelAt (10, 320).getAlpha(), 0xB8) << "below the scene the backdrop dims";
    window.card.mouseDown (mouseAt (window.card, { 10, 320 }, 1));
    EXPECT_FALSE (window.card.isVisible()) << "a press on the backdrop closes it";

    // From here on a picture is made for people to look at; only writing it is checked, not what
    // it shows.
    const juce::File folder (TAVELIN_CARD_SHOTS);
    folder.createDirectory();
    // The flat scene makes way for the thumbnail, which goes in at the very back, under the card.
    window.scene.setVisible (false);
    struct Picture : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            // a scene stand-in with colour and detail: the galaxy's thumbnail
            g.drawImageWithin (sceneThumbnail ("galaxy"), 0, 0, getWidth(), getHeight(),
                               juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
        }
    } picture;
    picture.setBounds (0, 0, 800, 300);
    window.addAndMakeVisible (picture, 0);
    const ProgramLook look;
    // The press above closed the card, so it is opened again, this time with the battery note and
    // the program's look in place.
    window.card.open (&settings, true);
    const auto shot = tavelin::test::paintCard (window);
    const auto file = folder.getChildFile ("scene_settings_over_scene.png");
    // A FileOutputStream continues at the end of an existing file, so the picture of an earlier
    // run has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out));
}

TEST_F (SceneSettingsCardTest, ReachingIntoTheSceneItBehavesAsEveryCard)
{
    // 340 - 12 - 314 = 14, far above the scene's bottom at 300, so the backdrop now covers the
    // whole window and takes clicks over the scene too.
    Window window (800, 340, 300); // the card's top at 14
    window.card.open (&settings, false);
    EXPECT_TRUE (window.card.reachesIntoScene());
    EXPECT_EQ (window.card.backdropBounds(), juce::Rectangle<int> (0, 0, 800, 340));
    EXPECT_EQ (window.getComponentAt (100, 150), &window.card);
    const auto image = tavelin::test::paintCard (window);
    EXPECT_NE (image.getPixelAt (100, 150), juce::Colour (0xFF30C060)) << "the scene is dimmed";
    // x 100 is left of the card, which starts at 202, so the press lands on the backdrop.
    window.card.mouseDown (mouseAt (window.card, { 100, 150 }, 1));
    EXPECT_FALSE (window.card.isVisible());

    // the scene's bottom moving later lays the card out again
    window.card.open (&settings, false);
    // Only the card is told of the new edge at 10, above its top at 14; the scene component keeps
    // its 300 px and so is still there to be hit at y 5.
    window.card.setSceneBottom (10);
    EXPECT_FALSE (window.card.reachesIntoScene());
    EXPECT_EQ (window.getComponentAt (100, 5), &window.scene);
}

TEST_F (SceneSettingsCardTest, BatteryNoteShowsOnlyWhileSet)
{
    // The second argument sets the battery state at opening; setBatteryNow changes it later while
    // the card stays open.
    card.open (&settings, true);
    const auto r9 = row (9);
    // The box ends at 218 + 144 = 362, before the controls that start at 368, so their accent
    // colour cannot be counted as the note.
    const juce::Rectangle<int> note (r9.getX(), r9.getY(), 144, r9.getHeight());
    // Each call paints the card again, so every count reflects the state just set.
    const auto accentIn = [&] {
        return tavelin::test::countColour (tavelin::test::paintCard (card), note, shownAccent(), 40);
    };
    EXPECT_GT (accentIn(), 10);
    card.setBatteryNow (false);
    EXPECT_EQ (accentIn(), 0);
    card.setBatteryNow (true);
    EXPECT_GT (accentIn(), 10);
}

} // namespace
