/*
 * Builds the gear menu as data, without opening it, and checks its order, its ticks and what its
 * items do. GearRig wires the menu to a playback engine, a header and the cards; scene hooks go on
 * to the scene control, while questions, message boxes, saves and refreshes are recorded for the
 * test to inspect. The helpers find an item by its text and run its action directly. Ticks and
 * optional items are settled when a menu is built, so the tests build a new one after each change.
 * The last test follows a skin change through the eased palette and writes sample pictures.
 */
#include "SceneRig.h"

#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/UI/Cards/AboutOverlay.h"
#include "Source/UI/Cards/HelpOverlay.h"
#include "Source/UI/Cards/QuickStartCard.h"
#include "Source/UI/Chrome/HeaderBar.h"
#include "Source/UI/Main/GearMenu.h"
#include "Source/UI/Theme/TavelinLookAndFeel.h"
#include "Tests/Support/BuildPaths.h"

#include <gtest/gtest.h>

namespace tavelin
{
namespace
{
// Stands in for the window around the menu: each hook either forwards to the scene control or
// leaves a trace in a counter or list.
struct GearRig : test::SceneRig
{
    // The opener returns an empty reader, so the engine takes settings without any audio file.
    core::PlaybackEngine player { [] (const juce::File&) { return core::OpenedReader {}; } };
    HeaderBar header;
    HelpOverlay help;
    QuickStartCard quickStart;
    AboutOverlay about;
    std::unique_ptr<GearMenu> gear;

    struct Question
    {
        juce::String title, message, yes, no;
        // Kept uncalled until the test answers, which lets it look at the state while the question
        // is still open.
        std::function<void (bool)> answer;
    };
    std::vector<Question> questions;
    int metadataRequests = 0, gainRefreshes = 0;

    GearRig()
    {
        gear = std::make_unique<GearMenu> (settings, player, *area, header, GearMenu::Cards { help, quickStart, about },
                                           window);
        // These hooks reach the scene control itself, so choosing a scene item changes the
        // settings and the scene area rather than just a counter.
        gear->openSceneSettings = [this] { control->openSceneSettings(); };
        gear->toggleLyrics = [this] { control->toggleLyrics(); };
        gear->chooseMilkdropFolder = [this] { control->chooseMilkdropFolder(); };
        gear->selectSkin = [this] (int skin) { control->selectSkin (skin); };
        gear->applySceneSettings = [this] { control->applySceneSettings(); };
        gear->saveSoon = [this] { ++saves; };
        gear->leaveCompactModes = [this] { ++compactLeft; };
        gear->inform = [this] (const juce::String& title, const juce::String& text) { boxes.emplace_back (title, text); };
        // Returns without answering; the callback is moved into the list and waits there.
        gear->ask = [this] (const juce::String& title, const juce::String& message, const juce::String& yes,
                            const juce::String& no, std::function<void (bool)> answer) {
            questions.push_back ({ title, message, yes, no, std::move (answer) });
        };
        gear->requestMetadata = [this] { ++metadataRequests; };
        gear->refreshTrackGain = [this] { ++gainRefreshes; };
    }
    // The menu refers to members and its hooks capture the rig. Members declared after it, such as
    // questions, would be destroyed before it, so it is released first, while all of them still
    // exist.
    ~GearRig() { gear.reset(); }
};

// Looks at one level only and returns the first match, or null. The pointer leads into the menu,
// so it is good only as long as that menu lives.
const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

const juce::PopupMenu& subMenu (const juce::PopupMenu& menu, const juce::String& text)
{
    // Gives the function something to refer to when the item or its sub menu is missing: the
    // caller then sees an empty menu instead of following a null pointer.
    static const juce::PopupMenu none;
    const auto* item = findItem (menu, text);
    return item != nullptr && item->subMenu != nullptr ? *item->subMenu : none;
}

// Lists the ticks in menu order at one level; a sub menu with two independent groups yields two
// texts.
juce::StringArray tickedIn (const juce::PopupMenu& menu)
{
    juce::StringArray ticked;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().isTicked)
            ticked.add (it.getItem().text);
    return ticked;
}

// Separators appear as "--", so their places can be checked along with the items.
juce::StringArray topTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().isSeparator ? juce::String ("--") : it.getItem().text);
    return texts;
}

// Runs the item's action in the same call. The ASSERTs need a void function, and a failure leaves
// only this helper: the calling test carries on with its own checks.
void choose (const juce::PopupMenu& menu, const juce::String& text)
{
    const auto* item = findItem (menu, text);
    ASSERT_NE (item, nullptr) << text;
    ASSERT_NE (item->itemID, 0) << text; // an item without an id cannot be picked
    ASSERT_TRUE (item->action != nullptr) << text;
    item->action();
}

TEST (GearMenu, ItemsInOrderWithoutLaterWork)
{
    GearRig rig;
    const auto menu = rig.gear->buildMenu();
    EXPECT_EQ (topTexts (menu), juce::StringArray ({ "Audio Settings...", "Crossfade", "Headphone crossfeed",
                                                     "Loudness normalisation", "Dither", "Soft light (flash limiter)",
                                                     "Frame rate", "Scenes and colour...", "Scene packs...",
                                                     "Show the title over the scene", "Meters",
                                                     "Show lyrics from .lrc files", "MilkDrop preset folder...",
                                                     "Use the system title bar", "Skin",
                                                     "Ask to send a report after a crash", "Language", "--", "Help",
                                                     "Quick start", "About TAVELIN" }));

    // The sleep timer and playlist entries appear only once their builders are set; the list above
    // was made without them.
    rig.gear->buildSleepMenu = [] { juce::PopupMenu m; m.addItem (1, "Off"); return m; };
    rig.gear->buildPlaylistsMenu = [] { juce::PopupMenu m; m.addItem (1, "Save"); return m; };
    const auto full = topTexts (rig.gear->buildMenu());
    // A missing text has index -1, which can never equal another index plus one, so these
    // comparisons also prove that the item is there.
    EXPECT_EQ (full.indexOf ("Sleep timer"), full.indexOf ("Headphone crossfeed") + 1);
    // Two places on, because a separator stands between Language and Playlists.
    EXPECT_EQ (full.indexOf ("Playlists"), full.indexOf ("Language") + 2);
    EXPECT_EQ (full[full.indexOf ("Playlists") + 1], "--");

    // a copy that updates: the daily check after the crash question, the asked check after the quick start
    rig.gear->canUpdate = [] { return true; };
    const auto updating = topTexts (rig.gear->buildMenu());
    EXPECT_EQ (updating.indexOf ("Check for updates automatically"),
               updating.indexOf ("Ask to send a report after a crash") + 1);
    EXPECT_EQ (updating.indexOf ("Check for updates..."), updating.indexOf ("Quick start") + 1);

    // The earlier hooks stay set, so this menu has all the optional items; the remote entry now
    // stands between Skin and the crash question.
    rig.gear->showRemoteCard = [] {};
    const auto remote = topTexts (rig.gear->buildMenu());
    EXPECT_EQ (remote.indexOf ("Phone remote..."), remote.indexOf ("Skin") + 1);
    EXPECT_EQ (remote.indexOf ("Ask to send a report after a crash"), remote.indexOf ("Phone remote...") + 1);
}

TEST (GearMenu, CrossfadeTicks)
{
    // The stored length is rounded to whole seconds and held to 12 before the tick is chosen: 2.5
    // becomes 3, 0.4 becomes 0 and shows as Off, 20 becomes 12. 7 is a valid length, but the menu
    // has no such entry, so nothing is ticked.
    const struct
    {
        float stored;
        const char* ticked; // null: none
    } cases[] = { { 2.6f, "3 s" }, { 2.5f, "3 s" }, { 0.3f, "Off" }, { 0.4f, "Off" }, { 20.0f, "12 s" },
                  { 0.5f, "1 s" }, { 7.0f, nullptr }, { 0.0f, "Off" }, { 12.0f, "12 s" } };
    GearRig rig;
    for (const auto& c : cases)
    {
        rig.settings.crossfadeSeconds = c.stored;
        // Named rather than temporary, because the sub menu and the note below refer into it.
        const auto menu = rig.gear->buildMenu();
        const auto& crossfade = subMenu (menu, "Crossfade");
        EXPECT_EQ (tickedIn (crossfade), c.ticked != nullptr ? juce::StringArray (c.ticked) : juce::StringArray())
            << c.stored;
        const auto* note = findItem (crossfade, "An album played in order stays gapless");
        ASSERT_NE (note, nullptr);
        // The note is there to be read, not chosen.
        EXPECT_FALSE (note->isEnabled);
    }
}

TEST (GearMenu, OtherTicks)
{
    GearRig rig;
    // Stored values the menu does not offer fall back to an entry: 90 and 30 frames show as 60,
    // meter view 7 and crossfeed 9 as Off. Meters has two groups, the view and the VU reference,
    // so two ticks are expected.
    const struct
    {
        const char* sub;
        std::function<void (core::AppSettings&)> set;
        juce::StringArray ticked;
    } cases[] = {
        { "Frame rate", [] (core::AppSettings& s) { s.fps = 90; }, { "60" } },
        { "Frame rate", [] (core::AppSettings& s) { s.fps = 30; }, { "60" } },
        { "Frame rate", [] (core::AppSettings& s) { s.fps = 144; }, { "144" } },
        { "Meters", [] (core::AppSettings& s) { s.meterView = 7; }, { "Off (the scene)", "VU: 0 by the track's loudness" } },
        { "Meters", [] (core::AppSettings& s) { s.meterView = 2; s.vuStudio = true; }, { "VU", "VU: 0 at -18 dBFS (studio)" } },
        { "Headphone crossfeed", [] (core::AppSettings& s) { s.crossfeed = 9; }, { "Off" } },
        { "Headphone crossfeed", [] (core::AppSettings& s) { s.crossfeed = 2; }, { "Medium (700 Hz, 6 dB)" } },
        { "Dither", [] (core::AppSettings& s) { s.ditherBits = 24; }, { "24 bit TPDF" } },
        { "Loudness normalisation", [] (core::AppSettings& s) { s.normalise = 2; }, { "By album" } },
        { "Skin", [] (core::AppSettings& s) { s.skin = "emerald"; }, {} },
        { "Skin", [] (core::AppSettings& s) { s.skin = "oled"; }, { "OLED Black" } },
        { "Language", [] (core::AppSettings&) {}, { "English" } },
    };
    for (const auto& c : cases)
    {
        // Back to the defaults, so that no row sees what the one before it set.
        rig.settings = {};
        c.set (rig.settings);
        const auto menu = rig.gear->buildMenu();
        EXPECT_EQ (tickedIn (subMenu (menu, c.sub)), c.ticked) << c.sub << " " << c.ticked.joinIntoString (",");
    }

    // A stored skin outside the list gets no tick and adds no entry of its own.
    rig.settings.skin = "emerald";
    EXPECT_EQ (topTexts (subMenu (rig.gear->buildMenu(), "Skin")),
               juce::StringArray ({ "Classic", "Glass", "Chameleon", "Cover colours", "OLED Black", "Time of day" }));
}

TEST (GearMenu, SoftLightAsksOnlyBeforeTurningOff)
{
    GearRig rig;
    ASSERT_TRUE (rig.settings.flashLimiter);
    // The refusal comes first: it leaves the limiter on, so the second round starts from the same
    // state and can turn it off.
    for (bool turnOff : { false, true })
    {
        choose (rig.gear->buildMenu(), "Soft light (flash limiter)");
        ASSERT_EQ (rig.questions.size(), 1u);
        EXPECT_EQ (rig.questions[0].title, "Turn off the flash limiter?");
        EXPECT_EQ (rig.questions[0].yes, "Turn off");
        EXPECT_EQ (rig.questions[0].no, "Keep it on");
        EXPECT_TRUE (rig.settings.flashLimiter); // nothing before the answer
        rig.questions[0].answer (turnOff);
        // Cleared only after the answer has returned, since the running callback lives in this
        // list.
        rig.questions.clear();
        EXPECT_EQ (rig.settings.flashLimiter, ! turnOff);
        EXPECT_EQ (rig.area->flashLimiter(), ! turnOff);
        EXPECT_EQ (rig.saves, turnOff ? 1 : 0); // "Keep it on" or closing writes nothing
    }

    // The limiter is off by now. Turning it on again takes effect without a question and makes the
    // second save.
    choose (rig.gear->buildMenu(), "Soft light (flash limiter)");
    EXPECT_TRUE (rig.questions.empty());
    EXPECT_TRUE (rig.settings.flashLimiter);
    EXPECT_TRUE (rig.area->flashLimiter());
    EXPECT_EQ (rig.saves, 2);
}

TEST (GearMenu, SoundItemsReachTheEngine)
{
    GearRig rig;
    choose (subMenu (rig.gear->buildMenu(), "Crossfade"), "3 s");
    EXPECT_FLOAT_EQ (rig.settings.crossfadeSeconds, 3.0f);
    EXPECT_DOUBLE_EQ (rig.player.getCrossfadeSeconds(), 3.0);
    EXPECT_EQ (rig.saves, 1);

    // Same rounding and limit as the ticks, applied to both the setting and the engine. 7 is kept
    // although the menu does not list it.
    const struct
    {
        double asked, stored;
    } lengths[] = { { 0.3, 0.0 }, { 0.5, 1.0 }, { 20.0, 12.0 }, { 7.0, 7.0 } };
    for (const auto& c : lengths)
    {
        rig.gear->setCrossfade (c.asked);
        EXPECT_FLOAT_EQ (rig.settings.crossfadeSeconds, (float) c.stored) << c.asked;
        EXPECT_DOUBLE_EQ (rig.player.getCrossfadeSeconds(), c.stored) << c.asked;
    }
    // While the sleep timer waits for the end of a track the engine gets 0, yet the setting keeps
    // the 5 seconds asked for.
    rig.gear->sleepWaitsForTrackEnd = [] { return true; };
    rig.gear->setCrossfade (5.0);
    EXPECT_FLOAT_EQ (rig.settings.crossfadeSeconds, 5.0f);
    EXPECT_DOUBLE_EQ (rig.player.getCrossfadeSeconds(), 0.0);

    choose (subMenu (rig.gear->buildMenu(), "Headphone crossfeed"), "Strong (700 Hz, 4.5 dB)");
    EXPECT_EQ (rig.settings.crossfeed, 3);
    EXPECT_EQ (rig.player.getOutputStage().crossfeed.mode.load(), 3);

    // The setting keeps the number as given, but the output stage takes 8 as 0, that is, no
    // dither.
    const struct
    {
        int bits, stage;
    } dither[] = { { 16, 16 }, { 24, 24 }, { 0, 0 }, { 8, 0 } };
    for (const auto& c : dither)
    {
        rig.gear->setDither (c.bits);
        EXPECT_EQ (rig.settings.ditherBits, c.bits);
        EXPECT_EQ (rig.player.getOutputStage().ditherBits.load(), c.stage) << c.bits;
    }

    // Switching off needs only a new gain for the track; choosing a mode also asks for metadata.
    // The gain is refreshed both times.
    choose (subMenu (rig.gear->buildMenu(), "Loudness normalisation"), "Off");
    EXPECT_EQ (rig.settings.normalise, 0);
    EXPECT_EQ (rig.metadataRequests, 0);
    EXPECT_EQ (rig.gainRefreshes, 1);
    choose (subMenu (rig.gear->buildMenu(), "Loudness normalisation"), "By album");
    EXPECT_EQ (rig.settings.normalise, 2);
    EXPECT_EQ (rig.metadataRequests, 1);
    EXPECT_EQ (rig.gainRefreshes, 2);
}

TEST (GearMenu, SceneAndWindowItems)
{
    GearRig rig;
    choose (subMenu (rig.gear->buildMenu(), "Frame rate"), "120");
    EXPECT_EQ (rig.settings.fps, 120);
    EXPECT_EQ (rig.area->frameRate(), 120);

    choose (subMenu (rig.gear->buildMenu(), "Meters"), "VU: 0 at -18 dBFS (studio)");
    EXPECT_TRUE (rig.settings.vuStudio);
    choose (subMenu (rig.gear->buildMenu(), "Meters"), "Spectrum");
    EXPECT_EQ (rig.settings.meterView, 1);

    // The title starts switched on, so one choice turns it off in the settings and in the scene
    // area alike.
    choose (rig.gear->buildMenu(), "Show the title over the scene");
    EXPECT_FALSE (rig.settings.titleOverScene);
    EXPECT_FALSE (rig.area->isCaptionShown());

    // Earlier items may have saved too, so only the difference counts.
    const int savesBefore = rig.saves;
    choose (rig.gear->buildMenu(), "Use the system title bar");
    EXPECT_TRUE (rig.settings.systemTitleBar);
    EXPECT_EQ (rig.saves, savesBefore + 1);
    ASSERT_EQ (rig.boxes.size(), 1u);
    EXPECT_EQ (rig.boxes[0].first, "TAVELIN");
    EXPECT_EQ (rig.boxes[0].second, "The window changes its title bar the next time TAVELIN starts.");

    // Quick start and the scene settings leave the compact modes before they show, hence the count
    // of 1 and then 2; About leaves it at 2.
    choose (rig.gear->buildMenu(), "Quick start");
    EXPECT_EQ (rig.compactLeft, 1);
    EXPECT_TRUE (rig.quickStart.isVisible());
    choose (rig.gear->buildMenu(), "Scenes and colour...");
    EXPECT_EQ (rig.compactLeft, 2);
    EXPECT_TRUE (rig.settingsCard.isVisible());
    choose (rig.gear->buildMenu(), "About TAVELIN");
    EXPECT_TRUE (rig.about.isVisible());
    EXPECT_EQ (rig.compactLeft, 2); // the overlays open where they are

    juce::String language;
    rig.gear->setLanguage = [&] (const juce::String& code) { language = code; };
    // The entry shows the language's own name, while the hook receives its code. fromUTF8 is
    // needed for the accented letter.
    choose (subMenu (rig.gear->buildMenu(), "Language"), juce::String::fromUTF8 ("Español"));
    EXPECT_EQ (language, "es");
}

// The header bar over the window's background, as the skins paint it.
struct SkinSample : juce::Component
{
    HeaderBar header;
    SkinSample()
    {
        addAndMakeVisible (header);
        setSize (640, 120);
        // The header ends at y = 44; below it the picture shows the bare background, which is
        // where the test compares pixels.
        header.setBounds (0, 0, 640, 44);
    }
    void paint (juce::Graphics& g) override { g.fillAll (shownBackground()); }
};

// Saves the picture in the shot folder and returns it for pixel checks.
juce::Image shoot (SkinSample& sample, const char* name)
{
    const auto image = sample.createComponentSnapshot (sample.getLocalBounds());
    const auto file = juce::File (TAVELIN_SHOT_DIR).getChildFile (name);
    // A JUCE FileOutputStream appends to an existing file, so an old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return image;
}

TEST (Skins, ChangeEasesTheShownPaletteAndStoresTheName)
{
    GearRig rig;
    TavelinLookAndFeel lookAndFeel;
    SkinSample sample;
    sample.setLookAndFeel (&lookAndFeel);
    // Runs the fade until it reports no more movement and returns the number of moving steps. The
    // limit of 600 keeps a fade that never settles from hanging the test.
    auto easeFully = [] {
        int steps = 0;
        while (stepThemeFade() && steps < 600)
            ++steps;
        return steps;
    };

    rig.control->selectSkin (0);
    // Jumps to classic without easing. The shown palette is shared state, so the test must start
    // from a known one.
    applySkinNow();
    applyThemeColours (lookAndFeel);
    const auto classic = shownPalette();
    const auto classicShot = shoot (sample, "skin_classic.png");

    choose (subMenu (rig.gear->buildMenu(), "Skin"), "Glass");
    EXPECT_EQ (rig.settings.skin, "glass");
    EXPECT_TRUE (rig.area->isGlassMode());
    easeFully();
    // The look-and-feel does not follow the palette by itself here; the colours are handed over
    // before each picture.
    applyThemeColours (lookAndFeel);
    shoot (sample, "skin_glass.png");

    // OLED black has a palette of its own: the shown colours move there over several ticks, not at once
    choose (subMenu (rig.gear->buildMenu(), "Skin"), "OLED Black");
    EXPECT_EQ (rig.settings.skin, "oled");
    EXPECT_FALSE (rig.area->isGlassMode());
    // Holds for two reasons: glass, fully eased, shows the same palette as classic, and choosing a
    // skin moves no colour until the first step.
    EXPECT_EQ (shownPalette(), classic);
    ASSERT_TRUE (stepThemeFade());
    const auto between = shownPalette();
    EXPECT_NE (between, classic);
    EXPECT_NE (between, paletteForSkin (Skin::oled));
    // One step was already taken above, so the whole change needs at least five.
    EXPECT_GE (easeFully(), 4);
    EXPECT_EQ (shownPalette(), paletteForSkin (Skin::oled));
    applyThemeColours (lookAndFeel);
    const auto oledShot = shoot (sample, "skin_oled.png");
    EXPECT_NE (classicShot.getPixelAt (320, 100), oledShot.getPixelAt (320, 100));

    // An index outside the range, 9 or -1, ends up as classic. Emerald can still be selected by
    // its index although the menu does not list it.
    const struct
    {
        int index;
        const char* stored;
        bool glass;
    } names[] = { { 2, "emerald", true }, { 6, "daytime", true }, { 4, "cover", true }, { 9, "classic", false },
                  { -1, "classic", false } };
    for (const auto& c : names)
    {
        rig.control->selectSkin (c.index);
        EXPECT_EQ (rig.settings.skin, c.stored) << c.index;
        EXPECT_EQ (rig.area->isGlassMode(), c.glass) << c.index;
    }
    // Lets the last change finish, so the shared palette is not left halfway.
    easeFully();
    // JUCE expects no component to be using a LookAndFeel when it is destroyed, so the sample lets
    // go of it first.
    sample.setLookAndFeel (nullptr);
}

} // namespace
} // namespace tavelin
