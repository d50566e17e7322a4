// Every card of the window at the window's first size and a taller one, in English and Russian, checked from its
// laid-out components: no two controls overlap, none is cut to nothing or reaches outside the card, every control's
// text fits its bounds in the font it is drawn with, and the export card's blocker, progress and result rows keep
// their height in each of its states (the running state is a job that fails at once, the saved one a result handed
// in). The pictures are kept in this build folder.
#include "CardTestSupport.h"
#include "ExportCardTestSupport.h"
#include "Source/Core/Packs/PackStore.h"
#include "Source/Core/Packs/SignedText.h"
#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/UI/Cards/AboutOverlay.h"
#include "Source/UI/Cards/CrashCard.h"
#include "Source/UI/Cards/FlashWarningCard.h"
#include "Source/UI/Cards/HelpOverlay.h"
#include "Source/UI/Cards/HotkeyCard.h"
#include "Source/UI/Cards/PacksCard.h"
#include "Source/UI/Cards/QuickStartCard.h"
#include "Source/UI/Cards/RemoteCard.h"
#include "Source/UI/Cards/SceneSettingsCard.h"
#include "Source/UI/Cards/UpdateCard.h"
#include "Source/UI/Scenes/SceneBrowser.h"
#include "Source/UI/Theme/TavelinLookAndFeel.h"
#include "Source/UI/Theme/Theme.h"
#include "Tests/Support/MessagePump.h"

#include <gtest/gtest.h>

namespace tavelin
{
namespace
{
using core::SceneCatalogue;
using test::makeTempFolder;

// the window's header bar stays above the cards
constexpr int headerHeight = 44;

// Makes the program's look the default while it lives, so that controls are measured with the
// fonts they are drawn with.
struct ProgramLook
{
    ProgramLook()
    {
        applyThemeColours (look);
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
    }
    // The default is reset before the look member is destroyed, so JUCE is not left with a pointer
    // to a dead object.
    ~ProgramLook() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    TavelinLookAndFeel look;
};

// Makes an inherited member public, so that a test can fill in the release details itself.
struct OpenUpdateCard : UpdateCard
{
    using UpdateCard::info;
};

// Makes finishWith public, so that a test can hand in a result without a finished export.
struct OpenExportCard : ExportCard
{
    using ExportCard::finishWith;
};

// The kinds of component that are checked as controls. Other components are searched for controls
// inside them.
bool isControl (const juce::Component& c)
{
    return dynamic_cast<const juce::Button*> (&c) != nullptr || dynamic_cast<const juce::ComboBox*> (&c) != nullptr
           || dynamic_cast<const juce::Slider*> (&c) != nullptr || dynamic_cast<const juce::TextEditor*> (&c) != nullptr;
}

// A control found by collect. The component still belongs to its card, so an entry must not
// outlive that card.
struct Control
{
    juce::Component* component;
    juce::Rectangle<int> shown; // in the card's coordinates, clipped by every parent
    bool scrolled;              // inside a viewport, where a control may lie out of sight
};

void collect (juce::Component& card, juce::Component& parent, juce::Rectangle<int> clip, bool scrolled,
              std::vector<Control>& out)
{
    // A control is a leaf: its own children, such as the label in a combo box, are not collected,
    // or they would count as overlapping it. A hidden child takes everything below it out of the
    // search, and scroll bars are left out too.
    for (auto* child : parent.getChildren())
    {
        if (! child->isVisible())
            continue;
        // The clip narrows at each level. A child from x 300 with a width of 200, in a parent that
        // shows up to 420, is recorded as 300 to 420, and its own children are clipped to that.
        const auto shown = card.getLocalArea (&parent, child->getBounds()).getIntersection (clip);
        // The flag is set for the direct children of a viewport and handed down, so it reaches
        // controls at any depth of the scrolled content.
        const bool inViewport = scrolled || dynamic_cast<juce::Viewport*> (&parent) != nullptr;
        if (isControl (*child))
            out.push_back ({ child, shown, inViewport });
        else if (dynamic_cast<juce::ScrollBar*> (child) == nullptr)
            collect (card, *child, shown, inViewport, out);
    }
}

juce::String nameOf (const juce::Component& c)
{
    // A button without text falls through to the last line, where its type, name and title have to
    // identify it.
    if (auto* button = dynamic_cast<const juce::Button*> (&c); button != nullptr && button->getButtonText().isNotEmpty())
        return "button \"" + button->getButtonText() + "\"";
    if (auto* box = dynamic_cast<const juce::ComboBox*> (&c))
        return "box \"" + box->getText() + "\"";
    return juce::String (typeid (c).name()) + " " + c.getName() + " " + c.getTitle();
}

/** How many lines the text takes, word-wrapped at the width, and whether a single word is wider. */
std::pair<int, bool> wrappedLines (const juce::String& text, const juce::Font& font, float width)
{
    juce::AttributedString s;
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, font);
    juce::TextLayout layout;
    // The room can come out as zero or less for a very narrow control, so the layout gets a width
    // of at least 1.
    layout.createLayout (s, std::max (width, 1.0f));
    bool wordTooWide = false;
    // The line count does not show a word that is wider than the line, so each word is measured
    // too. Half a pixel is allowed for rounding: at a width of 100, a word of 100.4 passes and one
    // of 100.6 does not.
    for (const auto& word : juce::StringArray::fromTokens (text, " ", ""))
        wordTooWide = wordTooWide || font.getStringWidthFloat (word) > width + 0.5f;
    return { layout.getNumLines(), wordTooWide };
}

/** A control's text against the room its look and feel draws it in. */
void checkText (juce::Component& c, const juce::String& where)
{
    // Toggles, text buttons and combo boxes are measured below. Sliders and text editors pass
    // through without a text check.
    auto& look = c.getLookAndFeel();
    const int w = c.getWidth(), h = c.getHeight();
    if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&c))
    {
        // the tick and its gap take the left of the row; the text wraps onto the lines the height holds
        const float tick = std::min (15.0f, (float) h * 0.75f) * 1.1f;
        // For a row 200 wide and 16 high the tick takes 16 * 0.75 * 1.1 = 13.2, rounded to 13,
        // which leaves 200 - 13 - 12 = 175 for the text.
        const float room = (float) (w - juce::roundToInt (tick) - 12);
        auto* program = dynamic_cast<TavelinLookAndFeel*> (&look);
        // The toggle's font comes from the program's own look, so another look cannot be measured.
        // A failed assertion leaves this function, not the whole test.
        ASSERT_NE (program, nullptr);
        const auto font = program->getToggleButtonFont (*toggle);
        const auto [lines, wordTooWide] = wrappedLines (toggle->getButtonText(), font, room);
        // A height of 40 holds two lines of a 15 px font. At least one line is allowed even where
        // the font is higher than the row.
        const int fitting = std::max (1, (int) ((float) h / font.getHeight()));
        EXPECT_TRUE (lines <= fitting && ! wordTooWide)
            << where << ": " << nameOf (c) << " takes " << lines << " lines, " << fitting << " fit in " << w << " x " << h;
        return;
    }
    if (auto* button = dynamic_cast<juce::TextButton*> (&c))
    {
        const auto text = button->getButtonText();
        if (text.isEmpty())
            return;
        // the framework's indents of a button's text, and at most the two lines its height holds
        const auto font = look.getTextButtonFont (*button, h);
        const int corner = std::min (w, h) / 2;
        // For a button of 120 x 32 with a 15 px font the corner is 16 and the indent min (9, 2 +
        // 8) = 9, which leaves 102 for the text.
        const int indent = std::min (juce::roundToInt (font.getHeight() * 0.6f), 2 + corner / 2);
        const float room = (float) (w - 2 * indent);
        // At a height of 32 this is min (4, 10) = 4, which leaves 24 px: two lines of 12 px fit,
        // two of 13 px do not.
        const int yIndent = std::min (4, button->proportionOfHeight (0.3f));
        // Text that fits on one line counts as one and is not laid out. Longer text is wrapped at
        // the same room.
        const auto [lines, wordTooWide] = font.getStringWidthFloat (text) <= room + 0.5f
                                              ? std::pair { 1, false }
                                              : wrappedLines (text, font, room);
        // The lower bound on the font height fails a text that fits merely because its font has
        // become too small to read.
        EXPECT_TRUE (! wordTooWide && lines <= 2 && (float) lines * font.getHeight() <= (float) (h - 2 * yIndent) + 0.5f
                     && font.getHeight() >= 10.0f)
            << where << ": " << nameOf (c) << " takes " << lines << " lines of " << font.getHeight() << " px in " << w
            << " x " << h;
        return;
    }
    if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
    {
        // the chosen item shows in the box's label, left of the arrow: each item must fit there when chosen
        const auto shown = box->getText();
        for (auto* child : box->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                for (int i = 0; i < box->getNumItems(); ++i)
                {
                    // Each item goes into the real label in turn, so the label's own font and
                    // border decide the room. No notification is sent, so listeners do not take
                    // this for a choice by the user.
                    label->setText (box->getItemText (i), juce::dontSendNotification);
                    const auto font = look.getLabelFont (*label);
                    const float room = (float) label->getBorderSize().subtractedFrom (label->getLocalBounds()).getWidth();
                    EXPECT_LE (font.getStringWidthFloat (box->getItemText (i)), room + 0.5f)
                        << where << ": item \"" << box->getItemText (i) << "\" of " << nameOf (c) << " in " << w
                        << " x " << h;
                }
        // The text from before the loop goes back, since the picture of the card is taken after
        // this check.
        box->setText (shown, juce::dontSendNotification);
    }
}

/** The checks every card passes in every state; `what` names the card, the state, the size and the language. */
void checkCard (OverlayCard& card, const juce::String& what)
{
    const auto frame = card.cardBounds();
    std::vector<Control> controls;
    collect (card, card, card.getLocalBounds(), false, controls);
    // A card in which no control was found would pass every loop below, so that is a failure in
    // itself.
    ASSERT_FALSE (controls.empty()) << what;
    for (const auto& c : controls)
    {
        // A control scrolled out of sight is fine. Outside a viewport an empty rectangle means
        // that the layout left the control no room.
        if (c.scrolled && c.shown.isEmpty())
            continue;
        EXPECT_FALSE (c.shown.isEmpty()) << what << ": " << nameOf (*c.component) << " is cut to nothing";
        EXPECT_TRUE (frame.contains (c.shown))
            << what << ": " << nameOf (*c.component) << " at " << c.shown.toString() << " outside the card "
            << frame.toString();
        if (! c.scrolled || frame.contains (c.shown))
            checkText (*c.component, what);
    }
    // Each pair is compared once, so four controls give six comparisons. The clipped rectangles
    // are used, so parts scrolled out of sight do not count, and controls that merely touch do not
    // intersect.
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE (controls[i].shown.intersects (controls[j].shown))
                << what << ": " << nameOf (*controls[i].component) << " " << controls[i].shown.toString() << " over "
                << nameOf (*controls[j].component) << " " << controls[j].shown.toString();
}

/** The card with a margin of what lies around it, so that a maximised window's picture stays small. */
void savePicture (OverlayCard& card, const juce::String& name)
{
    const juce::File shots (TAVELIN_CARD_SHOTS);
    // The folder must exist before the stream opens the file in it.
    shots.getChildFile ("fit").createDirectory();
    const auto file = shots.getChildFile ("fit").getChildFile (name + ".png");
    // A JUCE file stream starts at the end of an existing file, so the picture of an earlier run
    // has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // The margin is 12 px on each side, cut off where the overlay itself ends.
    const auto area = card.cardBounds().expanded (12).getIntersection (card.getLocalBounds());
    juce::PNGImageFormat().writeImageToStream (test::paintCard (card).getClippedImage (area), out);
}

// One window size and language to run the tests in. The height includes the header bar, which
// check() takes off.
struct Setting
{
    int windowWidth, windowHeight;
    const char* language;
    juce::String suffix() const
    {
        // Used in failure messages and picture names, for example "420x640-en".
        return juce::String (windowWidth) + "x" + juce::String (windowHeight) + "-" + language;
    }
};

// GoogleTest finds this through the namespace of Setting and prints the suffix for a parameter.
// Without it the parameter would appear as raw bytes.
void PrintTo (const Setting& s, std::ostream* out)
{
    *out << s.suffix();
}

class CardFit : public ::testing::TestWithParam<Setting>
{
protected:
    // The look comes first among the members and the cards are locals of the tests, so each card
    // is built after it and destroyed before it.
    ProgramLook look;
    juce::File folder = makeTempFolder ("card_fit");

    void SetUp() override
    {
        // Language and skin are set before a test body builds its first card. The empty list of
        // pack scenes keeps the scene cards independent of what an earlier test published.
        setLanguage (GetParam().language);
        applySkinNow();
        SceneCatalogue::publishPackScenes ({});
    }

    /** Sizes the card as the window does below its header, lets `open` show it, and checks it. */
    void check (OverlayCard& card, const juce::String& name, const std::function<void()>& open)
    {
        // The size is set before the card opens: a window height of 640 leaves 640 - 44 = 596 for
        // the overlay.
        card.setBounds (0, 0, GetParam().windowWidth, GetParam().windowHeight - headerHeight);
        open();
        // A failed assertion leaves check() alone, so the test goes on to its next card.
        ASSERT_TRUE (card.isVisible()) << name;
        const auto what = name + " " + GetParam().suffix();
        checkCard (card, what);
        savePicture (card, name + "-" + GetParam().suffix());
    }
};

TEST_P (CardFit, SmallCards)
{
    {
        AboutOverlay card;
        check (card, "about", [&] { card.show(); });
    }
    {
        HelpOverlay card;
        check (card, "help", [&] { card.show(); });
    }
    // The mode picks the text the card shows, so each one is checked and pictured under its own
    // name.
    for (const auto mode : { FlashWarningCard::scenesNotice, FlashWarningCard::presetsWarning })
    {
        FlashWarningCard card;
        check (card, mode == FlashWarningCard::scenesNotice ? "flash-scenes" : "flash-presets",
               [&] { card.showFor (mode); });
    }
    // Each of the steps 0 to 2 gets a new card, so none starts from what the step before it left
    // behind.
    for (int step = 0; step < 3; ++step)
    {
        QuickStartCard card;
        check (card, "quickstart-" + juce::String (step), [&] {
            card.show();
            card.goTo (step);
        });
    }
    {
        // One card is shown twice without being closed, so the second check also covers the change
        // from the first state to the second.
        HotkeyCard card;
        check (card, "hotkey", [&] { card.showWith ("Ctrl+Shift+M", true, false); });
        check (card, "hotkey-taken", [&] { card.showWith ("Ctrl+Alt+P", false, true); });
    }
    {
        CrashCard card;
        check (card, "crash", [&] { card.show(); });
    }
    {
        // The same card goes from off to on, so the second check also catches anything the off
        // state leaves in the layout.
        RemoteCard card;
        check (card, "remote-off", [&] {
            card.setStatus (false, {}, 0, 0);
            card.show();
        });
        check (card, "remote-on", [&] {
            card.setStatus (true, "http://192.168.178.20:51234/#k=Zq3xT8pW2mNc", 2, 1);
            card.show();
        });
    }
}

TEST_P (CardFit, SceneCards)
{
    {
        SceneBrowser card;
        // There is no show() here: setCurrent has to bring the card up itself, or the visibility
        // check in check() fails.
        check (card, "scenes", [&] { card.setCurrent ("galaxy", {}); });
    }
    {
        // The card is given a pointer to these settings, so they are declared before it and
        // outlive it.
        core::AppSettings settings;
        SceneSettingsCard card;
        check (card, "scene-settings", [&] {
            card.setSceneBottom (200);
            card.open (&settings, false);
        });
    }
    {
        // The store lies in the test's own folder and is declared before the card, which is built
        // on it and must go first.
        core::PackStore store (folder.getChildFile ("Packs"), core::signingKeyText());
        PacksCard card (store);
        check (card, "packs", [&] { card.open(); });
        // The card is still open from the check above, so this adds the notice to a card already
        // on show.
        check (card, "packs-notice", [&] {
            card.setNotice (translate ("The pack could not be installed: its signature is not valid."), true);
        });
    }
    // The states are handled as numbers because the loop passes them to setState and puts them in
    // the picture names.
    for (const int state : { (int) UpdateCard::checking, (int) UpdateCard::available, (int) UpdateCard::upToDate,
                             (int) UpdateCard::checkFailed })
    {
        OpenUpdateCard card;
        card.runningVersion = "1.5.0";
        card.info.version = "1.6.0";
        // Notes are given in both languages, so the card has a text to lay out whichever one the
        // run uses.
        card.info.notesEn = "Faster scenes and a new equalizer preset.";
        card.info.notesRu = juce::String::fromUTF8 ("Быстрее сцены и новый пресет эквалайзера.");
        card.info.size = 48 * 1024 * 1024;
        check (card, "update-" + juce::String (state), [&] {
            card.setState (state);
            if (state == UpdateCard::checkFailed)
                card.setMessage (translate ("The update list could not be read."), true);
            card.show();
        });
    }
}

// Takes one export card through blocked, ready, running, failed and saved, for three choices of
// length and sound. The card is reused throughout, so whatever one pass changes must be set again
// by the next.
TEST_P (CardFit, ExportCardInEachState)
{
    OpenExportCard card;
    const auto track = folder.getChildFile ("A rather long song title.wav");
    // The text only makes the file exist. It is not audio, and no step here needs it to be
    // decoded.
    track.replaceWithText ("not audio");
    const auto own = folder.getChildFile ("Mine.wav");
    own.replaceWithText ("not audio");
    // The check answers true, so that it cannot be what blocks the export. The job below is
    // pointed at gone.wav, which is not created, so it fails.
    card.writerCheck = [] (juce::String&) { return true; };
    // a job that fails at once stands for a running one until the card's poll finds it finished
    card.adjustJob = [this] (ExportJob::Settings& s) { s.trackFile = folder.getChildFile ("gone.wav").getFullPathName(); };
    core::EqPreset eq;
    card.equalizer = eq;
    card.useEqualizer = true;

    ExportTrack entry;
    entry.path = track.getFullPathName();
    entry.title = "A rather long song title";
    entry.artist = "Band";
    entry.detailLine = juce::String::fromUTF8 ("Band · Album");
    entry.lengthSeconds = 200.0;

    // Pairs a name for the messages with a pointer to a layout member, so a row can be listed
    // before there is a layout to read it from.
    struct Row
    {
        const char* name;
        juce::Rectangle<int> ExportCardLayout::*rect;
    };
    // Checks the rows that must be there in the current state, then does what check() does for the
    // other cards.
    const auto expectRows = [&] (const juce::String& state, std::initializer_list<Row> rows) {
        const auto what = "export-" + state + " " + GetParam().suffix();
        // The layout is computed again on each call, because the rows depend on the state the card
        // is in by then.
        const auto layout = card.computeLayout (card.cardBounds());
        for (const auto& row : rows)
            EXPECT_GT ((layout.*row.rect).getHeight(), 0) << what << ": " << row.name;
        // the description stays between the rows that keep their height
        if (! layout.descriptionArea.isEmpty())
        {
            // An empty description has given up its room and is skipped. One that is shown must
            // not overlap any of these rows.
            for (const auto& other : { layout.blockerRow, layout.resultRow, layout.progressArea, layout.actionRow,
                                       layout.separator })
                EXPECT_FALSE (layout.descriptionArea.intersects (other)) << what;
        }
        checkCard (card, what);
        savePicture (card, "export-" + state + "-" + GetParam().suffix());
    };
    const Row blocker { "blocker", &ExportCardLayout::blockerRow }, progress { "progress", &ExportCardLayout::progressArea },
        result { "result", &ExportCardLayout::resultRow }, action { "action", &ExportCardLayout::actionRow },
        output { "output", &ExportCardLayout::outputRow };

    // This test does not go through check(), so it takes the header off the window's height
    // itself.
    card.setBounds (0, 0, GetParam().windowWidth, GetParam().windowHeight - headerHeight);
    struct Options
    {
        const char* name;
        juce::String length;
        int sound;
    };
    // The three passes are the whole track, 15 seconds of it, and 15 seconds with the user's own
    // sound file.
    for (const auto& options : { Options { "whole", "", 0 }, Options { "15s", "15", 0 }, Options { "own", "15", 1 } })
    {
        SCOPED_TRACE (options.name);
        card.lengthKey = options.length;
        card.soundOption = options.sound;
        card.ownTrackPath = options.sound == 1 ? own.getFullPathName() : juce::String();
        // An earlier pass may have confirmed the rights on this same card. Without the reset, the
        // blocked state would not be seen again.
        card.rightsConfirmed = false;
        card.open (entry, "galaxy");
        const juce::String name (options.name);
        // The blocked state is checked where the card asks for the confirmation. Giving it must
        // clear the blocker, which the assertion below confirms before the export starts.
        if (card.needsRightsConfirmation())
        {
            ASSERT_TRUE (card.exportBlocker().isNotEmpty());
            expectRows (name + "-blocked", { blocker, action, output });
            card.setRightsConfirmed (true);
        }
        ASSERT_TRUE (card.exportBlocker().isEmpty()) << card.exportBlocker();
        expectRows (name + "-ready", { action, output });

        card.startExport();
        // No messages are pumped between the start and the checks of the running state, so no
        // timer can poll the job and show its failure too early.
        ASSERT_TRUE (card.isRunning());
        expectRows (name + "-running", { progress, action, output });
        // Polls by hand while messages are pumped, for at most 20 seconds, until the card notices
        // that the job has ended.
        ASSERT_TRUE (test::pumpUntil ([&] {
            card.poll();
            return ! card.isRunning();
        }, 20000));
        ASSERT_EQ (card.getLastStatus().state, 3);
        expectRows (name + "-failed", { progress, action, output });

        // The result is made up and handed to the card, so the file it names need not exist. The
        // long name tests the room in the result row.
        ExportStatus saved;
        saved.state = 1;
        saved.file = folder.getChildFile ("A rather long song title - YouTube 1080p.mp4").getFullPathName();
        card.finishWith (saved);
        // The progress row must keep its height beside the result row, not give way to it.
        expectRows (name + "-saved", { progress, result, action, output });
    }
}

// Three sizes in two languages make six runs of each test above.
INSTANTIATE_TEST_SUITE_P (Sizes, CardFit,
                          // the first window, a taller one, and a maximised window on a full HD display
                          ::testing::Values (Setting { 420, 640, "en" }, Setting { 420, 640, "ru" },
                                             Setting { 420, 860, "en" }, Setting { 420, 860, "ru" },
                                             Setting { 1920, 1040, "en" }, Setting { 1920, 1040, "ru" }),
                          [] (const auto& info) {
                              // GoogleTest allows letters, digits and underscores in these names,
                              // so "420x640_en" is built here instead of taking suffix(), which
                              // has a hyphen.
                              return std::to_string (info.param.windowWidth) + "x"
                                     + std::to_string (info.param.windowHeight) + "_" + info.param.language;
                          });

} // namespace
} // namespace tavelin
