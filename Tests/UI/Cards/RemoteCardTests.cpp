/*
 * Drives a RemoteCard in memory: each test feeds it through setStatus, then reads its child
 * controls, its computed areas or the pixels it paints. The fixture shows the card in an 800 x 700
 * space and records the hooks as strings in one list, so that both the number and the order of
 * calls can be compared. Painted text is compared with a reference drawn through the same theme
 * functions, and the painted code is measured, set against qrencode and read back by zbarimg.
 * Language and skin are set globally, so they are restored after each test.
 */
#include "CardTestSupport.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Cards/RemoteCard.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;

// The using declarations make these members public for the tests; the struct adds no state or
// behaviour, so what is tested is the card itself.
struct OpenRemoteCard : RemoteCard
{
    using RemoteCard::closeTextButton;
    using RemoteCard::codeBuilds;
    using RemoteCard::enableToggle;
    using RemoteCard::newCodeButton;
    using RemoteCard::nextAddressButton;
    using RemoteCard::qrCode;
};

// The two lengths straddle a version limit: at level M a version 4 symbol holds 62 bytes in 8-bit
// mode, so 60 characters fit and 63 need version 5. Changing the length of either link can break
// the version and module counts expected below.
const juce::String link60 = "http://192.168.1.20:8765/?t=0123456789abcdef0123456789abcdef";
const juce::String link63 = "http://192.168.100.200:8765/?t=0123456789abcdef0123456789abcdef";

/** Modules a side of qrencode's level-M 8-bit symbol for the same bytes; -1 when it fails. */
int qrencodeSize (const juce::String& text)
{
    juce::String output;
    // No margin (-m 0) leaves only the modules in the output, and "--" keeps the text from being
    // read as an option.
    if (test::runTool ({ "qrencode", "-l", "M", "-8", "-m", "0", "-t", "ASCII", "--", text }, &output) != 0)
        return -1;
    // The ASCII output writes two characters per module, so a first line of 66 characters means 33
    // modules. That line begins and ends in a finder pattern.
    return juce::StringArray::fromLines (output.trimEnd())[0].length() / 2;
}

/** The dark modules as painted: their bounding box and the module size read off the top-left finder pattern,
    whose first row is seven dark modules. */
struct PaintedCode
{
    juce::Rectangle<int> bounds;
    int moduleSize = 0;
    // An image without dark pixels keeps moduleSize 0; the test for it avoids a division by zero
    // and reports 0 modules.
    int modules() const { return moduleSize > 0 ? bounds.getWidth() / moduleSize : 0; }
};

// The match is exact and covers the whole image, so any other pixel in the dark colour would
// stretch the bounding box and falsify the module count.
PaintedCode findCode (const juce::Image& image, juce::Colour dark)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // The minimums start past the far edges and the maximums at -1, so the first match sets all
    // four, and x1 still below 0 means nothing was found.
    int x0 = image.getWidth(), y0 = image.getHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (data.getPixelColour (x, y) == dark)
            {
                x0 = std::min (x0, x);
                y0 = std::min (y0, y);
                x1 = std::max (x1, x);
                y1 = std::max (y1, y);
            }
    PaintedCode code;
    if (x1 < 0)
        return code;
    code.bounds = { x0, y0, x1 - x0 + 1, y1 - y0 + 1 };
    // The light separator after the finder pattern ends the run: with 5 px modules it is 35 px
    // long, and 35 / 7 gives 5.
    int run = 0;
    while (x0 + run <= x1 && data.getPixelColour (x0 + run, y0) == dark)
        ++run;
    code.moduleSize = run / 7;
    return code;
}

class RemoteCardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setLanguage ("en");
        setSkin (Skin::classic);
        applySkinNow();
        card.onEnabledChanged = [this] (bool on) { calls.add ("enabled " + juce::String ((int) on)); };
        card.onNewCode = [this] { calls.add ("new code"); };
        card.onNextAddress = [this] { calls.add ("next address"); };
        card.onClose = [this] { calls.add ("close"); };
        // With this size the card is 384 x 600 and centred: (800 - 384) / 2 = 208 and (700 - 600)
        // / 2 = 50. The fixed coordinates in the tests rest on it.
        card.setBounds (0, 0, 800, 700);
        // Comes after the language, the skin and the bounds, so the card is shown with all three
        // in place.
        card.show();
    }
    void TearDown() override
    {
        setLanguage ("en");
        setSkin (Skin::classic);
        applySkinNow();
    }

    // Computed anew on each call, so it follows a test that changes the card's bounds.
    RemoteCard::Areas areas() const { return RemoteCard::areas (card.cardBounds()); }

    /** Whether the placeholder with this text fills the code box. */
    bool placeholderSays (const juce::Image& image, const juce::String& text)
    {
        // The box is inset by 16 px on each side, 220 to 188 px in the full card, which leaves its
        // edge and corners out of the comparison.
        const auto box = areas().code;
        const juce::Rectangle<int> inside ((int) box.getX() + 16, (int) box.getY() + 16, (int) box.getWidth() - 32,
                                           (int) box.getHeight() - 32);
        return test::areaLooksLike (image, inside, colourWell, [&] (juce::Graphics& g) {
            g.setColour (colourInkMuted);
            g.setFont (themeFont (13.0f, ThemeFont::regular));
            g.drawFittedText (text, inside, juce::Justification::centred, 3);
        });
    }

    OpenRemoteCard card;
    // One list for all hooks, in the order they fire.
    juce::StringArray calls;
};

TEST_F (RemoteCardTest, AreasOfTheFullCard)
{
    // the card at (208, 50, 384, 600)
    const auto a = areas();
    // The content is inset 24 px at the sides: 208 + 24 = 232, and 384 - 48 = 336 wide. The button
    // row ends at 630, 20 px above the card's bottom at 650.
    EXPECT_EQ (a.buttons, juce::Rectangle<int> (232, 598, 336, 32));
    EXPECT_EQ (a.title, juce::Rectangle<float> (232, 70, 336, 22));
    EXPECT_EQ (a.description, juce::Rectangle<float> (232, 96, 336, 54));
    EXPECT_EQ (a.toggle, juce::Rectangle<float> (232, 156, 336, 32));
    // Centred across the content: 232 + (336 - 220) / 2 = 290.
    EXPECT_EQ (a.code, juce::Rectangle<float> (290, 228, 220, 220));
    EXPECT_EQ (a.link, juce::Rectangle<float> (232, 484, 336, 20));
    EXPECT_EQ (a.state, juce::Rectangle<float> (232, 508, 336, 36));
    EXPECT_EQ (a.note, juce::Rectangle<float> (232, 548, 336, 40));
    // The button takes 260 of the 336 px of its area.
    EXPECT_EQ (card.enableToggle.getBounds(), juce::Rectangle<int> (232, 156, 260, 32));

    // squeezed to nothing, every area keeps a width and height of at least 0
    const auto tiny = RemoteCard::areas ({ 0, 0, 30, 30 });
    // The button row is not in the list: it is a Rectangle<int>, and the list needs one element
    // type.
    for (const auto& r : { tiny.title, tiny.description, tiny.toggle, tiny.code, tiny.link, tiny.state, tiny.note })
    {
        EXPECT_GE (r.getWidth(), 0.0f);
        EXPECT_GE (r.getHeight(), 0.0f);
    }
}

TEST_F (RemoteCardTest, OffShowsThePlaceholderWhateverTheLink)
{
    // A valid link and three addresses are passed on purpose: being off has to win over both.
    card.setStatus (false, link60, 3, 0);
    EXPECT_TRUE (card.newCodeButton.isVisible());
    EXPECT_FALSE (card.newCodeButton.isEnabled());
    EXPECT_FALSE (card.nextAddressButton.isVisible());
    EXPECT_FALSE (card.enableToggle.getToggleState());
    const auto image = test::paintCard (card);
    EXPECT_TRUE (placeholderSays (image, "Turn the remote on to see the code."));
    EXPECT_EQ (test::countColour (image, areas().code.toNearestInt(), juce::Colours::white), 0);
    EXPECT_EQ (test::countColour (image, areas().link.toNearestInt(), colourInk, 60), 0) << "no link line";
}

TEST_F (RemoteCardTest, ButtonsFollowStateAndAddresses)
{
    struct Case
    {
        bool enabled;
        int addresses;
        bool newCodeEnabled, anotherShown;
    };
    // "New code" is enabled exactly when the remote is on; the address button also needs at least
    // two addresses, since with one there is no other to go to.
    const Case cases[] = { { true, 0, true, false },
                           { true, 1, true, false },
                           { true, 2, true, true },
                           { true, 5, true, true },
                           { false, 2, false, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.enabled) + " " + juce::String (c.addresses));
        // The state stays 1 even in the row that is off, so the buttons are shown to follow the
        // flag and the address count, not the state number.
        card.setStatus (c.enabled, link60, c.addresses, 1);
        EXPECT_EQ (card.enableToggle.getToggleState(), c.enabled);
        EXPECT_EQ (card.newCodeButton.isEnabled(), c.newCodeEnabled);
        EXPECT_EQ (card.nextAddressButton.isVisible(), c.anotherShown);
        // The outer buttons hold the ends of the row whether or not the middle one is shown: 482 +
        // 86 = 568 is the content's right edge.
        EXPECT_EQ (card.closeTextButton.getBounds(), juce::Rectangle<int> (482, 598, 86, 32));
        EXPECT_EQ (card.newCodeButton.getBounds(), juce::Rectangle<int> (232, 598, 104, 32));
        if (c.anotherShown)
        {
            // between the two, 8 px from each
            EXPECT_EQ (card.nextAddressButton.getBounds(), juce::Rectangle<int> (344, 598, 130, 32));
            EXPECT_EQ (card.closeTextButton.getX() - card.nextAddressButton.getRight(), 8);
        }
    }
    // The loop has switched the toggle in both directions by now; if that reached
    // onEnabledChanged, displaying a status would look like a user's choice.
    EXPECT_TRUE (calls.isEmpty()) << "setStatus calls no hook";

    card.setStatus (true, link60, 2, 1);
    // triggerClick only posts a message, so the hooks run once the message loop is pumped.
    card.newCodeButton.triggerClick();
    card.nextAddressButton.triggerClick();
    // The wait comes before the toggle is clicked so that its entry is third in the list. A
    // timeout is not checked here; the comparison of the list fails instead.
    test::pumpUntil ([&] { return calls.size() >= 2; }, 5000);
    card.enableToggle.triggerClick();
    test::pumpUntil ([&] { return calls.size() >= 3; }, 5000);
    EXPECT_EQ (calls, juce::StringArray ({ "new code", "next address", "enabled 0" }));
    card.closeTextButton.triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&] { return ! card.isVisible(); }, 5000));
    // An index past the end of a StringArray gives an empty string, so a missing call fails the
    // check without a crash.
    EXPECT_EQ (calls[3], "close");
}

TEST_F (RemoteCardTest, StateLineTextAndColour)
{
    struct Case
    {
        int state;
        const char* text;
        juce::Colour colour;
    };
    // The last two rows lie on either side of the range 0 to 5: an unknown state gives an empty
    // line, not a neighbouring text.
    const Case cases[] = {
        { 0, "Off: TAVELIN does not listen on the network.", colourInkSoft },
        { 1, "On: open the page on the phone. It works while TAVELIN runs.", colourInkSoft },
        { 2, "A phone is connected.", colourGreen },
        { 3, "No home network found. Connect this computer to Wi-Fi or a cable; the remote starts by itself.",
          colourGold },
        { 4, "Ports 8765 to 8775 are all taken by other programs.", colourGold },
        { 5, "The system gave no random numbers for the code: the remote stays off.", colourGold },
        { 6, "", colourInkSoft },
        { -1, "", colourInkSoft },
    };
    const auto area = areas().state.toNearestInt();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        card.setStatus (true, link60, 1, c.state);
        const auto image = test::paintCard (card);
        EXPECT_TRUE (test::areaLooksLike (image, area, shownSurface(), [&] (juce::Graphics& g) {
            g.setColour (c.colour);
            g.setFont (themeFont (13.0f, ThemeFont::regular));
            g.drawFittedText (c.text, area, juce::Justification::centred, 2);
        }));
        // Makes sure that text in the expected colour was really painted; the empty lines have
        // nothing to count.
        if (*c.text != 0)
            EXPECT_GT (test::countColour (image, area, c.colour, 10), 10);
    }
}

TEST_F (RemoteCardTest, CodeIsRebuiltOnlyForANewLink)
{
    // The counter is read first because the card may have built a code before this point; only
    // differences matter.
    const int before = card.codeBuilds;
    card.setStatus (true, link60, 1, 1);
    EXPECT_EQ (card.codeBuilds, before + 1);
    EXPECT_EQ (card.qrCode.version, 4);
    // The state, the flag and the address count change here while the link stays, and none of them
    // may cost a rebuild. Switching off keeps the code as well.
    card.setStatus (true, link60, 1, 2);
    card.setStatus (false, link60, 2, 0);
    EXPECT_EQ (card.codeBuilds, before + 1) << "the same link twice";
    card.setStatus (true, link63, 1, 1);
    EXPECT_EQ (card.codeBuilds, before + 2);
    EXPECT_EQ (card.qrCode.version, 5);
    // An empty link counts as a new one: the counter rises, and the old code is replaced by an
    // empty one with version 0.
    card.setStatus (true, {}, 1, 1);
    EXPECT_EQ (card.codeBuilds, before + 3);
    EXPECT_EQ (card.qrCode.version, 0);
    EXPECT_EQ (card.qrCode.size, 0);
    EXPECT_TRUE (card.qrCode.modules.empty());
}

TEST_F (RemoteCardTest, LinkTooLongForTheCodeShowsNoCodeYet)
{
    // 28 characters of address and 200 digits make 228. The card answers with version 0, the same
    // result as for an empty link, and paints the placeholder although the remote is on.
    const auto longLink = "http://192.168.1.20:8765/?t=" + juce::String::repeatedString ("0123456789", 20);
    card.setStatus (true, longLink, 1, 1);
    EXPECT_EQ (card.qrCode.version, 0);
    const auto image = test::paintCard (card);
    EXPECT_TRUE (placeholderSays (image, "No code yet"));
    EXPECT_EQ (test::countColour (image, areas().link.toNearestInt(), colourInk, 60), 0) << "no link line";
    EXPECT_EQ (test::countColour (image, areas().code.toNearestInt(), juce::Colours::white), 0);
}

TEST_F (RemoteCardTest, PaintedCodeDecodesAndMatchesQrencode)
{
    if (! test::haveTool ("zbarimg") || ! test::haveTool ("qrencode"))
        GTEST_SKIP() << "zbarimg or qrencode missing";
    const auto folder = test::makeTempFolder ("remote");
    for (const auto skin : { Skin::classic, Skin::glass })
        for (const auto& link : { link60, link63 })
        {
            SCOPED_TRACE (skinId (skin) + " " + juce::String (link.length()));
            // The skin is applied before painting and before shownBackground() is read, since that
            // colour is the one findCode looks for.
            setSkin (skin);
            applySkinNow();
            card.setStatus (true, link, 1, 2);
            const auto image = test::paintCard (card);

            const auto painted = findCode (image, shownBackground());
            const int expectedModules = qrencodeSize (link);
            EXPECT_EQ (expectedModules, link.length() == 60 ? 33 : 37) << "versions 4 and 5";
            EXPECT_EQ (painted.modules(), expectedModules);
            EXPECT_EQ (painted.bounds.getWidth(), painted.bounds.getHeight());
            // Whole pixels per module, with four modules of quiet zone on each side: 220 / (33 +
            // 8) gives 5 and 220 / (37 + 8) gives 4.
            EXPECT_EQ (painted.moduleSize, (int) (220 / (expectedModules + 8)));
            // the code with its quiet zone is centred in the white square
            const auto box = areas().code;
            // One pixel of tolerance because the rest may be odd: 33 modules of 5 px take 165 of
            // 220, leaving 27.5 px on each side.
            EXPECT_NEAR (painted.bounds.toFloat().getCentreX(), box.getCentreX(), 1.0f);
            EXPECT_NEAR (painted.bounds.toFloat().getCentreY(), box.getCentreY(), 1.0f);

            const auto file = folder.getChildFile ("remote-" + skinId (skin) + juce::String (link.length()) + ".png");
            {
                // The inner block closes the stream, so the whole picture is on disk before
                // zbarimg opens it.
                juce::FileOutputStream out (file);
                ASSERT_TRUE (out.openedOk());
                ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
            }
            juce::String output;
            // The first "zbarimg" after the script becomes $0 and the second is the command that
            // "$@" runs. The shell is there to drop stderr, and exec hands on the tool's own exit
            // code. All symbologies are disabled before QR is enabled, so nothing else can match.
            ASSERT_EQ (test::runTool ({ "bash", "-c", "exec \"$@\" 2>/dev/null", "zbarimg", "zbarimg", "--raw", "-q",
                                        "-Sdisable", "-Sqrcode.enable", file.getFullPathName() },
                                      &output),
                       0)
                << output;
            EXPECT_EQ (output.trimEnd(), link);
        }
}

TEST_F (RemoteCardTest, SmallWindowKeepsWholeModules)
{
    // the card 384 x 346: 30 px are left for the code, which needs 41 with its quiet zone
    card.setBounds (0, 0, 408, 370);
    card.setStatus (true, link60, 1, 1);
    const auto box = areas().code;
    EXPECT_EQ (box.getWidth(), 30.0f);
    const auto image = test::paintCard (card);
    const auto painted = findCode (image, shownBackground());
    // 30 / 41 would be 0 in whole pixels; the module size stops at 1, so the code stays complete
    // at 33 px.
    EXPECT_EQ (painted.moduleSize, 1);
    EXPECT_EQ (painted.modules(), 33);
    EXPECT_GT (painted.bounds.getWidth(), (int) box.getWidth()) << "it overflows its white square";

    // no room at all: the square is gone, the modules are still there
    card.setBounds (0, 0, 408, 300);
    EXPECT_EQ (areas().code.getWidth(), 0.0f);
    EXPECT_EQ (findCode (test::paintCard (card), shownBackground()).modules(), 33);
}

TEST_F (RemoteCardTest, TextsFollowTheLanguage)
{
    EXPECT_EQ (card.enableToggle.getButtonText(), "Phone remote");
    EXPECT_EQ (card.getTitle(), "Phone remote");
    EXPECT_EQ (card.newCodeButton.getTooltip(), "A new code: a phone with the old one loses access");
    // Each switch is followed by show(), the point by which the texts must be in the new language;
    // nothing is asked of a card left open without it.
    setLanguage ("es");
    card.show();
    EXPECT_EQ (card.newCodeButton.getButtonText(), juce::String::fromUTF8 ("Código nuevo"));
    EXPECT_EQ (card.nextAddressButton.getButtonText(), juce::String::fromUTF8 ("Otra dirección"));
    EXPECT_EQ (card.closeTextButton.getButtonText(), "Cerrar");
    setLanguage ("ru");
    card.show();
    EXPECT_EQ (card.enableToggle.getButtonText(), juce::String::fromUTF8 ("Пульт на телефоне"));
}
} // namespace
