/*
 * Checks a card that warns about flashing pictures in two modes: a notice that reports its tick
 * box on closing, and a warning that starts something through its primary button alone. The
 * fixture turns the hook calls into a string, and closers() lists the ways to close, so two tests
 * run the same closings through both modes and compare strings. Clicks arrive through the message
 * loop, while Esc and the outside press act at once. The remaining tests cover texts, bounds and
 * how the rows share a shrinking card.
 */
#include "CardTestSupport.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Cards/FlashWarningCard.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"
#include "Tests/Support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;
using R = juce::Rectangle<int>;

// Hands out the inherited close button, so that closers() can click the real control.
struct OpenFlashCard : FlashWarningCard
{
    IconButton& closeControl() { return closeButton; }
};

class FlashWarningCardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The language is shared by the whole process, so it is set before the card is shown and
        // put back in TearDown() for whatever test runs next.
        setLanguage ("en");
        // Both hooks expect a card that is already hidden: the card has to hide first and call
        // afterwards, so that a hook may open something else.
        card.onStart = [this] {
            calls += "S";
            EXPECT_FALSE (card.isVisible()) << "started after the card has closed";
        };
        card.onDismiss = [this] (bool never) {
            calls += never ? "D1" : "D0";
            EXPECT_FALSE (card.isVisible());
        };
        card.setBounds (0, 0, 800, 600); // the card at (220, 160, 360, 280)
    }
    void TearDown() override { setLanguage ("en"); }

    /** Every way of closing the card, by name. */
    std::vector<std::pair<const char*, std::function<void()>>> closers()
    {
        // The closures hold this and act on the fixture's card, so the list is valid only while
        // the fixture lives. The outside press at (10, 10) misses the card, which begins at (220,
        // 160).
        return {
            { "primary", [this] { card.primaryButton.triggerClick(); waitUntilClosed(); } },
            { "not now", [this] { card.notNowButton.triggerClick(); waitUntilClosed(); } },
            { "close button", [this] { card.closeControl().triggerClick(); waitUntilClosed(); } },
            { "Esc", [this] { card.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); } },
            { "outside", [this] { card.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                                                                    { 10.0f, 10.0f }, {}, 1.0f, 0, 0, 0, 0, &card,
                                                                    &card, juce::Time::getCurrentTime(), { 10.0f, 10.0f },
                                                                    juce::Time::getCurrentTime(), 1, false)); } },
        };
    }

    // a click is posted: the card closes when it arrives
    void waitUntilClosed() { test::pumpUntil ([this] { return ! card.isVisible(); }, 5000); }

    OpenFlashCard card;
    // Keeps the order and the number of hook calls: one unticked closing gives "D0", and a closing
    // reported twice would give "D0D0".
    std::string calls;
};

TEST_F (FlashWarningCardTest, ScenesNoticeReportsTheToggleOncePerClosing)
{
    for (const auto& [name, closeIt] : closers())
    {
        if (std::string (name) == "not now")
            continue; // hidden in this mode
        // Unticked runs before ticked, so the next closer begins right after a ticked showing.
        // That is where a toggle left on from the last time would be caught.
        for (const bool ticked : { false, true })
        {
            SCOPED_TRACE (std::string (name) + (ticked ? " ticked" : ""));
            calls.clear();
            card.showFor (FlashWarningCard::scenesNotice);
            EXPECT_FALSE (card.dontShowAgainToggle.getToggleState()) << "every showing starts unticked";
            card.dontShowAgainToggle.setToggleState (ticked, juce::sendNotificationSync);
            closeIt();
            EXPECT_FALSE (card.isVisible());
            EXPECT_EQ (calls, ticked ? "D1" : "D0");
        }
    }
}

TEST_F (FlashWarningCardTest, PresetsWarningStartsOnlyWithStart)
{
    for (const auto& [name, closeIt] : closers())
    {
        SCOPED_TRACE (name);
        calls.clear();
        card.showFor (FlashWarningCard::presetsWarning);
        closeIt();
        EXPECT_FALSE (card.isVisible());
        // Closing by any way but the primary button leaves the string empty: in this mode
        // onDismiss stays silent as well.
        EXPECT_EQ (calls, std::string (name) == "primary" ? "S" : "");
    }
    // The hooks are empty std::function objects, and calling one would throw, so the card has to
    // test them before the call.
    FlashWarningCard bare; // no hooks: nothing to call
    bare.setBounds (0, 0, 800, 600);
    bare.showFor (FlashWarningCard::scenesNotice);
    bare.primaryButton.triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&] { return ! bare.isVisible(); }, 5000));
}

TEST_F (FlashWarningCardTest, ModeSwitchesTextsAndControls)
{
    const struct
    {
        FlashWarningCard::Mode mode;
        const char *title, *heading, *primary;
        bool notNow, toggle;
        // Both layouts end 24 px inside the card's right edge at 580: 460 + 96 = 556 for OK alone,
        // and 288 + 150 + 8 + 110 = 556 for Start and "Not now" with a gap of 8.
        R primaryBounds;
    } modes[] = {
        { FlashWarningCard::scenesNotice, "PHOTOSENSITIVITY NOTICE", "Scenes", "OK", false, true, { 460, 388, 96, 34 } },
        { FlashWarningCard::presetsWarning, "FLASHING IMAGES", "MilkDrop presets", "Start", true, false,
          { 288, 388, 150, 34 } },
    };
    for (const auto& language : { "en", "es" })
        for (const auto& m : modes)
        {
            SCOPED_TRACE (juce::String (language) + " " + m.title);
            // The language is set before showFor(), which fetches the texts for the mode.
            setLanguage (language);
            card.showFor (m.mode);
            const auto english = juce::String (language) == "en";
            EXPECT_EQ (card.getTitle(), translate (m.title));
            // "OK" is expected unchanged in both languages, while "Start" goes through
            // translate().
            EXPECT_EQ (card.primaryButton.getButtonText(),
                       m.mode == FlashWarningCard::scenesNotice ? juce::String ("OK") : translate (m.primary));
            EXPECT_EQ (card.notNowButton.isVisible(), m.notNow);
            EXPECT_EQ (card.dontShowAgainToggle.isVisible(), m.toggle);
            EXPECT_EQ (card.primaryButton.getBounds(), m.primaryBounds);
            // The heading is compared as a picture in English alone, because the expected drawing
            // uses the untranslated literal.
            if (english)
            {
                const auto rows = FlashWarningCard::rows (card.cardBounds());
                const auto picture = test::paintCard (card);
                const auto heading = juce::String (m.heading);
                EXPECT_TRUE (test::areaLooksLike (picture, rows[1], shownSurface(), [&] (juce::Graphics& g) {
                    g.setColour (colourInk);
                    g.setFont (themeFont (17.0f, ThemeFont::medium));
                    g.drawText (heading, rows[1], juce::Justification::centredLeft, true);
                }));
            }
        }
    // The loop ends in Spanish, and the button text below is compared in English.
    setLanguage ("en");
    card.showFor (FlashWarningCard::scenesNotice);
    EXPECT_EQ (card.dontShowAgainToggle.getBounds(), R (244, 388, 208, 34));
    card.showFor (FlashWarningCard::presetsWarning);
    EXPECT_EQ (card.notNowButton.getBounds(), R (446, 388, 110, 34));
    EXPECT_EQ (card.notNowButton.getButtonText(), "Not now");
}

TEST_F (FlashWarningCardTest, SqueezedCardKeepsTheRowsInOrder)
{
    // rows (title, heading, body) take their heights from the top while height remains
    const struct
    {
        int height;
        // The rows stop 20 px above the bottom. At height 100 the limit is 80, so the body
        // starting at 76 gets 4. At 66 the limit is 46: the title ends at 42 and the gap of 8 is
        // cut to 4, which puts an empty heading at 46.
        int titleH, headingY, headingH, bodyY, bodyH;
    } cases[] = {
        { 280, 22, 50, 26, 76, 120 }, { 200, 22, 50, 26, 76, 104 }, { 100, 22, 50, 26, 76, 4 },
        { 80, 22, 50, 10, 60, 0 },    { 66, 22, 46, 0, 46, 0 },    { 50, 10, 30, 0, 30, 0 },
        { 30, 0, 20, 0, 20, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        const auto r = FlashWarningCard::rows ({ 0, 0, 360, c.height });
        // The title is 30 px narrower than the other rows, which keeps it clear of the close
        // button in the corner.
        EXPECT_EQ (r[0], R (24, 20, 282, c.titleH));
        EXPECT_EQ (r[1], R (24, c.headingY, 312, c.headingH));
        EXPECT_EQ (r[2], R (24, c.bodyY, 312, c.bodyH));
    }
}

} // namespace
