/*
 * Checks the base that the cards share: hiding and showing, the centred bounds, the ways to close,
 * the backdrop, the titles, and the handing over of focus. PlainCard adds nothing but records of
 * what the base calls. A larger test paints the real cards through a renderer that notes where the
 * title letters land. Two more put several cards under one parent, where showing one closes
 * another, and put a card in a desktop window, where focus has to come back to it.
 */
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Cards/CrashCard.h"
#include "Source/UI/Cards/FlashWarningCard.h"
#include "Source/UI/Cards/HelpOverlay.h"
#include "Source/UI/Cards/HotkeyCard.h"
#include "Source/UI/Cards/OverlayCard.h"
#include "Source/UI/Cards/QuickStartCard.h"
#include "Source/UI/Cards/RemoteCard.h"
#include "Source/UI/Cards/SceneSettingsCard.h"
#include "Source/UI/Theme/Theme.h"
#include "Tests/Support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
using namespace tavelin;

// The smallest card that can be built: each override stores the rectangle it was given or counts
// the call, so a test sees when the base calls and with what.
struct PlainCard : OverlayCard
{
    void paintContent (juce::Graphics&, juce::Rectangle<int> card) override { painted = card; }
    void layoutContent (juce::Rectangle<int> card) override { laidOut = card; }
    void refreshTexts() override { ++refreshes; }

    juce::Rectangle<int> painted, laidOut;
    int refreshes = 0;
    IconButton& closeControl() { return closeButton; }
};

// Calls mouseDown() directly with a left press in the card's own coordinates, so the result is
// there on return and no message loop is needed.
void press (OverlayCard& card, int x, int y)
{
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), { (float) x, (float) y },
                                  juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, &card, &card,
                                  juce::Time::getCurrentTime(), { (float) x, (float) y }, juce::Time::getCurrentTime(),
                                  1, false);
    card.mouseDown (event);
}

class OverlayCardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setLanguage ("en");
        applySkinNow();
        card.onClose = [this] { ++closes; };
    }
    void TearDown() override { setLanguage ("en"); }

    PlainCard card;
    int closes = 0;
};

TEST_F (OverlayCardTest, StartsHiddenAndShowLaysOut)
{
    EXPECT_FALSE (card.isVisible());
    EXPECT_TRUE (card.getWantsKeyboardFocus());
    card.setBounds (0, 0, 800, 600);
    card.show();
    EXPECT_TRUE (card.isVisible());
    // Exactly one refresh: show() fetches the texts, and setBounds() before it does not.
    EXPECT_EQ (card.refreshes, 1);
    // The default size is 380 x 420, centred: (800 - 380) / 2 = 210 and (600 - 420) / 2 = 90. The
    // close button lies 4 px inside the top right corner, at 590 - 44 = 546.
    EXPECT_EQ (card.laidOut, juce::Rectangle<int> (210, 90, 380, 420));
    EXPECT_EQ (card.closeControl().getBounds(), juce::Rectangle<int> (546, 94, 40, 40));
    EXPECT_EQ (card.closeControl().iconSize, 16.0f);
    EXPECT_EQ (card.closeControl().icon, 13);
}

TEST_F (OverlayCardTest, CardShrinksToTheWindowLessMargin)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> expected;
    };
    // A margin of 12 stays on each side: 404 - 24 = 380 is the narrowest window for the full
    // width, and 403 gives 379. In 801 x 601 the odd pixel goes to the right and the bottom, as
    // 210.5 is cut to 210.
    const Case cases[] = {
        { 800, 600, { 210, 90, 380, 420 } }, { 404, 444, { 12, 12, 380, 420 } },  { 403, 600, { 12, 90, 379, 420 } },
        { 300, 200, { 12, 12, 276, 176 } },  { 801, 601, { 210, 90, 380, 420 } },
    };
    for (const auto& c : cases)
    {
        // The card is not shown here, so the close button has to be placed by the resize itself.
        card.setBounds (0, 0, c.w, c.h);
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        EXPECT_EQ (card.cardBounds(), c.expected);
        EXPECT_EQ (card.closeControl().getBounds(),
                   juce::Rectangle<int> (c.expected.getRight() - 44, c.expected.getY() + 4, 40, 40));
        EXPECT_EQ (card.backdropBounds(), card.getLocalBounds());
    }
}

TEST_F (OverlayCardTest, PressesOutsideCloseOnlyOutsideTheCard)
{
    card.setBounds (0, 0, 800, 600);
    card.show();
    // corners, edges and title band of the card at (210, 90, 380, 420)
    for (auto [x, y] : { std::pair { 210, 90 }, { 589, 509 }, { 400, 100 }, { 215, 300 }, { 585, 505 } })
    {
        press (card, x, y);
        EXPECT_TRUE (card.isVisible()) << x << "," << y;
    }
    EXPECT_EQ (closes, 0);
    press (card, 590, 300); // the first column right of the card
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (closes, 1);
}

TEST_F (OverlayCardTest, EscapeWithoutModifiersCloses)
{
    card.setBounds (0, 0, 800, 600);
    card.show();
    // Esc with a modifier is returned as unused and leaves the card open, so it stays free for
    // other handlers.
    for (auto mods :
         { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
        EXPECT_FALSE (card.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, mods, 0)));
    EXPECT_FALSE (card.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (card.isVisible());
    EXPECT_TRUE (card.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (closes, 1);
}

TEST_F (OverlayCardTest, NotClosableSwallowsEscAndKeepsOpen)
{
    card.setBounds (0, 0, 800, 600);
    card.show();
    EXPECT_TRUE (card.closeControl().isVisible());
    card.closable = false;
    // The close button's visibility is brought up to date by show(), so the flag is followed by
    // another showing.
    card.show();
    EXPECT_FALSE (card.closeControl().isVisible());
    // The key counts as used although nothing closes; returned as unused, it would go on to the
    // parent.
    EXPECT_TRUE (card.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    press (card, 5, 5);
    card.close();
    card.closeControl().triggerClick();
    // Gives a posted click 20 ms to arrive. There is no condition to wait for, since the point is
    // that nothing happens.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (card.isVisible());
    EXPECT_EQ (closes, 0);

    card.closable = true;
    card.show();
    EXPECT_TRUE (card.closeControl().isVisible());
    card.closeControl().triggerClick();
    EXPECT_TRUE (test::pumpUntil ([this] { return ! card.isVisible(); }, 5000));
    EXPECT_EQ (closes, 1);
}

TEST_F (OverlayCardTest, CloseTooltipFollowsTheLanguageAtTheNextShow)
{
    card.setBounds (0, 0, 800, 600);
    card.show();
    // The tooltip is filled in by show(), as the other texts are, so it is read after each showing
    // and not after setLanguage().
    EXPECT_EQ (card.closeControl().getTooltip(), "Close");
    setLanguage ("ru");
    card.show();
    EXPECT_EQ (card.closeControl().getTooltip(), juce::String::fromUTF8 ("Закрыть"));
    setLanguage ("es");
    card.show();
    EXPECT_EQ (card.closeControl().getTooltip(), "Cerrar");
}

TEST_F (OverlayCardTest, PaintsBackdropCardAndHairline)
{
    card.setBounds (0, 0, 420, 460);
    // Starts fully transparent, so the backdrop's own alpha can be read back from the image.
    juce::Image image (juce::Image::ARGB, 420, 460, true);
    {
        juce::Graphics g (image);
        card.paint (g);
    }
    const auto palette = shownPalette();
    const auto backdrop = image.getPixelAt (3, 3);
    EXPECT_EQ (backdrop.getAlpha(), 0xB8);
    // Within 2, because an ARGB image stores colours multiplied by alpha, and reading them back
    // rounds.
    EXPECT_NEAR (backdrop.getRed(), palette.background.getRed(), 2);
    EXPECT_EQ (image.getPixelAt (210, 230), palette.surface);
    EXPECT_EQ (image.getPixelAt (210, 20), colourHairline); // top edge of the card at y 20
    EXPECT_EQ (card.painted, juce::Rectangle<int> (20, 20, 380, 420));
}
} // namespace

namespace
{
/** Paints like the window and keeps where each glyph of the caps face (the cards' titles) was placed. */
class CapsGlyphs final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    // Knows the title face by its extra kerning of 0.12, compared with a tolerance as it is a
    // float. The translation part of the transform is the glyph's origin. Passing the call on
    // keeps the painting complete.
    void drawGlyph (int glyph, const juce::AffineTransform& transform) override
    {
        if (std::abs (getFont().getExtraKerningFactor() - 0.12f) < 1.0e-4f)
            placed.push_back ({ transform.getTranslationX(), transform.getTranslationY() });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, transform);
    }

    std::vector<juce::Point<float>> placed;
};
} // namespace

TEST (CardTitles, EveryTitleIsDrawnWholeInItsRowInEveryLanguage)
{
    // Two objects of the same card, because each keeps the mode it was shown in and both titles
    // are checked in every language.
    FlashWarningCard flashNotice, flashPresets;
    CrashCard crash;
    HotkeyCard hotkey;
    QuickStartCard quickStart;
    RemoteCard remote;
    HelpOverlay help;
    SceneSettingsCard sceneSettings;
    struct Case
    {
        const char* name;
        // A reference, so the cards above have to outlive the table.
        OverlayCard& card;
        const char* title;
    };
    const Case cases[] = {
        { "flash warning, scenes", flashNotice, "PHOTOSENSITIVITY NOTICE" },
        { "flash warning, presets", flashPresets, "FLASHING IMAGES" },
        { "crash report", crash, "CRASH REPORT" },
        { "hotkey", hotkey, "GLOBAL HOTKEY" },
        { "quick start", quickStart, "QUICK START" },
        { "phone remote", remote, "PHONE REMOTE" },
        { "help", help, "HELP" },
        { "scene settings", sceneSettings, "SCENES AND COLOUR" },
    };
    flashPresets.showFor (FlashWarningCard::presetsWarning);
    flashNotice.showFor (FlashWarningCard::scenesNotice);
    for (const auto* language : { "ru", "es", "en" })
    {
        setLanguage (language);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (language) + ", " + c.name);
            // Refreshes the texts without show(), which leaves the modes set above as they are.
            // paint() is called directly, so visibility does not matter.
            c.card.refreshTexts();
            c.card.setBounds (0, 0, 1000, 2200); // the card at its own size in the middle
            const auto text = translate (c.title);
            const auto area = c.card.cardBounds();
            // The image type is named because the renderer draws in software straight into the
            // image's memory.
            juce::Image image (juce::Image::ARGB, 1000, 2200, true, juce::SoftwareImageType());
            CapsGlyphs context (image);
            {
                juce::Graphics g (context);
                c.card.paint (g);
            }
            // the title is the caps text at the top of the card: every letter of it, inside the card
            std::vector<juce::Point<float>> title;
            // Takes only glyphs within 60 px of the card's top, so caps text further down is not
            // counted as title.
            for (const auto& p : context.placed)
                if (p.y < (float) area.getY() + 60.0f)
                    title.push_back (p);
            // Spaces are not counted: "CRASH REPORT" must give 11 glyphs. A title cut short would
            // place fewer.
            EXPECT_EQ ((int) title.size(), text.removeCharacters (" ").length()) << text;
            for (const auto& p : title)
                EXPECT_LT (p.x, (float) area.getRight() - 24.0f) << text;
        }
    }
    // There is no fixture here to put the language back.
    setLanguage ("en");
}

TEST (OverlayCards, ShowingOneClosesTheOpenOneUnlessItCannotClose)
{
    // The cards find each other as children of one parent. It is declared first, so it outlives
    // them.
    juce::Component owner;
    owner.setBounds (0, 0, 800, 600);
    PlainCard first, second, third;
    std::vector<juce::String> closed;
    for (auto [card, name] : { std::pair { &first, "first" }, { &second, "second" }, { &third, "third" } })
    {
        owner.addChildComponent (card);
        card->setBounds (owner.getLocalBounds());
        // The name is copied into the closure, since the loop variable is gone when the card
        // closes.
        card->onClose = [&closed, name = juce::String (name)] { closed.push_back (name); };
    }

    first.show();
    second.show();
    EXPECT_FALSE (first.isVisible());
    EXPECT_TRUE (second.isVisible());
    EXPECT_EQ (closed, std::vector<juce::String> { "first" }) << "the replaced card closes as the user would close it";

    // a card whose closing opens another (the packs card reopening the browser) does not open it over the new one
    second.onClose = [&] {
        closed.push_back ("second");
        // Runs while third is being shown, and this call must not bring first up over it.
        first.show();
    };
    third.show();
    EXPECT_TRUE (third.isVisible());
    EXPECT_FALSE (first.isVisible());
    EXPECT_FALSE (second.isVisible());

    // a card that must not be cut short stays, and the new card waits
    third.closable = false;
    first.show();
    EXPECT_TRUE (third.isVisible());
    EXPECT_FALSE (first.isVisible());
    // third is absent because it was not closed, and a second "first" would mean that the reopened
    // card had come up and been closed again.
    EXPECT_EQ (closed, (std::vector<juce::String> { "first", "second" }));
    third.closable = true;
    // Asks again now that third may close; the refused show() above left first hidden.
    first.show();
    EXPECT_TRUE (first.isVisible());
    EXPECT_FALSE (third.isVisible());
}

// The gear menu hands the focus back to what had it once the card has opened; Esc must still reach the card, and
// the focus goes back to where it was when the card closes. A real desktop window: it runs as ui_cards.Focus, with
// a window manager.
TEST (OverlayCardWindow, CardKeepsTheFocusTakenBackAfterItOpensAndReturnsItOnClose)
{
    if (std::getenv ("TAVELIN_CARD_FOCUS") == nullptr)
        GTEST_SKIP() << "runs as ui_cards.Focus, with a window manager";
    juce::Component window;
    juce::TextButton other ("other");
    PlainCard card;
    window.setBounds (100, 100, 420, 640);
    other.setBounds (10, 10, 80, 30);
    other.setWantsKeyboardFocus (true);
    window.addAndMakeVisible (other);
    // Added hidden, so show() is what opens it. The card starts at y 40, just below the other
    // button, which ends there.
    window.addChildComponent (card);
    card.setBounds (0, 40, 420, 600);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);
    // the window manager maps the window in its own time
    ASSERT_TRUE (test::pumpUntil (
        [&] {
            // Asked again on every turn, because a window that is not yet mapped cannot take the
            // focus.
            other.grabKeyboardFocus();
            return other.hasKeyboardFocus (false);
        },
        5000));

    card.show();
    other.grabKeyboardFocus(); // as the menu's closing does
    // The card takes the focus back through the message loop, hence the wait. The true also
    // accepts a child of the card as the holder.
    EXPECT_TRUE (test::pumpUntil ([&] { return card.hasKeyboardFocus (true); }, 5000));
    // later, a focus given to the window as a whole (as its activation does) comes back to the card
    window.setWantsKeyboardFocus (true);
    window.grabKeyboardFocus();
    EXPECT_TRUE (test::pumpUntil ([&] { return card.hasKeyboardFocus (true); }, 5000));

    card.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (card.isVisible());
    // Checked without a wait: closing has to return the focus before keyPressed() comes back.
    EXPECT_TRUE (other.hasKeyboardFocus (false));
    window.removeFromDesktop();
}
