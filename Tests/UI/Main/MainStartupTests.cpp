// The checks of a start in the main component: the crash-report offer over a generated crash folder, the update
// card's hooks, its waiting for other cards and the gear menu's update and crash items. Links and folders go to a
// recording xdg-open; no update list is fetched from anywhere but the test's own fetcher.
#include "MainTestRig.h"

#include "Source/Core/Packs/SignedText.h"
#include "Source/Core/Runtime/CrashReports.h"
#include "Source/Core/Runtime/UpdateList.h"
#include "Source/Platform/InstallationKind.h"
#include "Tests/Support/PackFixtures.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tavelin::test
{
namespace
{
// Date and time stand in the name from the year down to the second, so the order of the names as
// text is their order in time. It has to match the last day that writeReports writes.
const juce::String newestReport = "TAVELIN-20260108-120000";

/** Eight text reports, one a day: "TAVELIN-20260101-120000" .. newestReport. */
void writeReports (const juce::File& dataFolder)
{
    const auto folder = dataFolder.getChildFile ("crashes");
    folder.createDirectory();
    // The zero before the day is part of the literal, so the loop must stay below 10. Eight
    // reports are three more than a start keeps.
    for (int day = 1; day <= 8; ++day)
        MainTestRig::writeText (folder.getChildFile ("TAVELIN-2026010" + juce::String (day) + "-120000.txt"),
                                "TAVELIN 1.5.2\nsignal 11 (SIGSEGV)\n");
}

// Keeps the order of listCrashReports, which the tests expect to be newest first; the names come
// without ".txt".
juce::StringArray reportNames (const juce::File& dataFolder)
{
    juce::StringArray names;
    for (const auto& report : core::crash::listCrashReports (dataFolder.getChildFile ("crashes")))
        names.add (report.name);
    return names;
}

MainTestRig::Options withReports (const juce::String& settingsJson = {})
{
    MainTestRig::Options options;
    // Copies the text, because the lambda runs after this function has returned. Without a text it
    // writes no settings file.
    options.prepare = [settingsJson] (const juce::File& folder) {
        writeReports (folder);
        if (settingsJson.isNotEmpty())
            MainTestRig::writeText (folder.getChildFile ("TAVELIN.settings.json"), settingsJson);
    };
    return options;
}

// Empty when the file does not exist, so "never asked" and an empty file look the same here.
juce::String askedText (MainTestRig& rig)
{
    return rig.dataFolder().getChildFile ("crashes/asked.txt").loadFileAsString().trim();
}

// Looks through the top level only, not into submenus. The pointer leads into the menu itself, so
// the menu has to outlive it.
const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

/** A list signed with the test build's key that offers `version`. */
std::pair<juce::String, juce::String> signedList (const juce::String& version)
{
    // Both objects are raw pointers only until a juce::var takes them over; from then on the
    // reference count frees them.
    auto* root = new juce::DynamicObject();
    auto* setup = new juce::DynamicObject();
    root->setProperty ("format", 1);
    root->setProperty ("version", version);
    setup->setProperty ("file", "TAVELIN-" + version + "-setup.exe");
    // The hash is that of the single character "x", in agreement with the size of 1 below.
    setup->setProperty ("sha256", core::sha256Text ("x", 1));
    setup->setProperty ("size", 1);
    root->setProperty ("setup", juce::var (setup));
    const auto text = juce::JSON::toString (juce::var (root));
    // The signature covers exactly this text behind the prefix. The same string has to be handed
    // on, since writing the JSON anew could change its spacing and break the signature.
    return { text, TestSigner::build().sign (core::updateListPrefix, text) };
}
} // namespace

//==============================================================================
TEST (MainStartup, AStartTrimsTheCrashFolderToFiveAndOffersTheNewest)
{
    // no settings file: a first start, whose first-run cards give way to the offer
    auto options = withReports();
    options.quietStart = false;
    MainTestRig rig (options);

    const auto names = reportNames (rig.dataFolder());
    // Of the days 1 to 8 the start keeps 8 down to 4, so index 0 holds the newest and index 4 the
    // oldest that is left.
    ASSERT_EQ (names.size(), 5);
    EXPECT_EQ (names[0], newestReport);
    EXPECT_EQ (names[4], "TAVELIN-20260104-120000") << "the three oldest went";
    EXPECT_TRUE (rig.crashCard().isVisible());
    EXPECT_FALSE (rig.flashWarningCard().isVisible());
    EXPECT_FALSE (rig.quickStartCard().isVisible());
}

TEST (MainStartup, WithAskingOffNoCardButTheFolderIsTrimmed)
{
    MainTestRig rig (withReports ("{\"version\": 1, \"scenesNoticeShown\": true, \"quickStartSeen\": true, "
                                  "\"crashAsk\": false, \"updateAutoCheck\": false}"));
    // Trimming does not depend on the question; otherwise the folder would grow without limit for
    // those who switched it off.
    EXPECT_EQ (reportNames (rig.dataFolder()).size(), 5);
    EXPECT_FALSE (rig.crashCard().isVisible());
    // No question was put, so no report may be noted as asked about.
    EXPECT_FALSE (rig.dataFolder().getChildFile ("crashes/asked.txt").exists());
}

TEST (MainStartup, NotNowAndNeverAskEndTheOfferForThisReport)
{
    struct Case
    {
        const char* name;
        bool never;
    } cases[] = { { "Not now", false }, { "Don't ask again", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MainTestRig rig (withReports());
        ASSERT_TRUE (rig.crashCard().isVisible());
        rig.crashCard().answer (c.never ? rig.crashCard().onNeverAsk : rig.crashCard().onNotNow);
        EXPECT_FALSE (rig.crashCard().isVisible());
        // Both answers note the newest report in asked.txt; only "Don't ask again" also switches
        // the setting off.
        EXPECT_EQ (askedText (rig), newestReport);
        EXPECT_EQ (rig.core().settings().crashAsk, ! c.never);

        // After "Not now" asking is still on, so at this second start only the name in asked.txt
        // keeps the card away.
        rig.restart();
        EXPECT_FALSE (rig.crashCard().isVisible()) << "the same report is not offered again";
    }
}

TEST (MainStartup, SendOpensTheMailLinkAndThenTheFolder)
{
    // Declared before the rig, so it is in place when the component starts and is still there when
    // the component goes.
    RecordingOpener opener;
    MainTestRig rig (withReports());
    ASSERT_TRUE (rig.crashCard().isVisible());
    rig.crashCard().answer (rig.crashCard().onSend);

    ASSERT_TRUE (rig.pumpUntil ([&] { return opener.opened().size() == 2; }));
    const auto opened = opener.opened();
    const auto crashes = rig.dataFolder().getChildFile ("crashes").getFullPathName();
    EXPECT_TRUE (opened.contains (crashes));
    // The two openings may be recorded in either order, so the mail link is found as the one that
    // is not the folder: with the folder at index 0 it is index 1.
    const auto mail = opened[opened[0] == crashes ? 1 : 0];
    EXPECT_TRUE (mail.startsWith ("mailto:" + core::crash::supportMailAddress() + "?subject="));
    EXPECT_TRUE (mail.contains (newestReport));
    EXPECT_EQ (askedText (rig), newestReport);
}

TEST (MainStartup, SendWithoutAnUnaskedReportOnlyMarksTheReports)
{
    // asked about a report newer than any in the folder
    MainTestRig rig (withReports());
    rig.crashCard().setVisible (false);
    // The name sorts after that of every report in the folder, so none of them counts as not yet
    // asked about.
    MainTestRig::writeText (rig.dataFolder().getChildFile ("crashes/asked.txt"), "TAVELIN-20991231-235959");
    int mailed = 0;
    rig.startup().sendCrashReport = [&] (const juce::String&, const core::crash::Report&) { ++mailed; };

    rig.main().sendNewestCrashReport();
    EXPECT_EQ (mailed, 0);
    // The mark is written even without a mail, and it goes back from the name of 2099 to the
    // newest report that exists.
    EXPECT_EQ (askedText (rig), newestReport);
}

//==============================================================================
class MainUpdates : public ::testing::Test
{
protected:
    // The marker root belongs to the whole process, not to a rig. A test that pointed it at a
    // temporary folder would otherwise change the kind of installation that later tests see.
    void TearDown() override { platform::setInstallationMarkerRoot (juce::File ("/")); }

    /** Counts the card's fetches; the fetcher answers nothing, as an unreachable site would. */
    void countFetches (MainTestRig& rig)
    {
        // The lambda counts in the fixture, which outlives the rigs, as these are local to the
        // test bodies. The empty pair carries neither a list nor a signature.
        rig.updateCard().listFetcher = [this] {
            ++fetches;
            return std::pair<juce::String, juce::String>();
        };
    }

    std::atomic<int> fetches { 0 };
};

TEST_F (MainUpdates, TheDailyCheckRunsOnceADay)
{
    struct Case
    {
        const char* name;
        juce::String lastCheck;
        bool autoCheck;
        int expected;
    } cases[] = {
        { "checked today", "2026-12-17", true, 0 },
        { "checked yesterday", "2026-12-16", true, 1 },
        { "never checked", "", true, 1 },
        { "switched off", "2026-12-16", false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MainTestRig rig;
        // The fixture lives through all cases while each has its own rig, so the count has to
        // start again.
        fetches = 0;
        countFetches (rig);
        // A fixed day makes the dates in the table "today" and "yesterday" whatever the calendar
        // says. It has to be set before the check below reads it.
        rig.startup().today = [] { return juce::String ("2026-12-17"); };
        rig.core().settings().updateAutoCheck = c.autoCheck;
        rig.core().settings().updateLastCheck = c.lastCheck;
        rig.main().checkForUpdatesAtStart();
        // The wait only ends once the expected count is reached; the comparison after it also
        // fails on a fetch too many, and is the only check where none is expected.
        if (c.expected > 0)
        {
            EXPECT_TRUE (rig.pumpUntil ([&] { return fetches.load() == c.expected; }));
        }
        EXPECT_EQ (fetches.load(), c.expected);
        EXPECT_FALSE (rig.updateCard().isVisible()) << "an automatic check shows nothing when it finds nothing";
    }
}

TEST_F (MainUpdates, AFoundUpdateNotesTheDayAndWaitsForOtherCardsFullScreenAndTheMiniPlayer)
{
    struct Case
    {
        const char* name;
        std::function<void (MainTestRig&)> cover, uncover;
    } cases[] = {
        { "help card", [] (MainTestRig& r) { r.helpCard().show(); }, [] (MainTestRig& r) { r.helpCard().close(); } },
        { "scene browser", [] (MainTestRig& r) { r.sceneBrowser().setVisible (true); },
          [] (MainTestRig& r) { r.sceneBrowser().setVisible (false); } },
        { "full screen", [] (MainTestRig& r) { r.main().setFullScreen (true); },
          [] (MainTestRig& r) { r.main().setFullScreen (false); } },
        { "mini player", [] (MainTestRig& r) { r.main().setMiniPlayer (true); },
          [] (MainTestRig& r) { r.main().setMiniPlayer (false); } },
    };
    // The tests rely on 9.0.0 being above the version of the running build, or there would be
    // nothing to offer.
    const auto offer = signedList ("9.0.0");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MainTestRig rig;
        rig.startup().today = [] { return juce::String ("2026-12-17"); };
        c.cover (rig);
        rig.updateCard().checkFinished (offer.first, offer.second, false);
        // The day is noted as soon as the check has finished, although the card is still held
        // back.
        EXPECT_EQ (rig.core().settings().updateLastCheck, "2026-12-17");
        EXPECT_TRUE (rig.main().isSavePending());
        // The held offer gets two chances to appear too early. After the cover has gone one tick
        // has to show it, so the offer is kept and not dropped.
        rig.tick (2);
        EXPECT_FALSE (rig.updateCard().isVisible());

        c.uncover (rig);
        rig.tick();
        EXPECT_TRUE (rig.updateCard().isVisible());
    }
}

TEST_F (MainUpdates, TheDownloadPageGoesToTheDesktopsHandler)
{
    RecordingOpener opener;
    MainTestRig rig;
    const auto offer = signedList ("9.0.0");
    rig.updateCard().checkFinished (offer.first, offer.second, false);
    ASSERT_TRUE (rig.updateCard().isVisible());
    rig.updateCard().update();
    // xdg-open runs as a process of its own, so its record turns up some time after the call.
    ASSERT_TRUE (rig.pumpUntil ([&] { return opener.opened().size() == 1; }));
    EXPECT_EQ (opener.opened()[0], core::updateDownloadPage());
    EXPECT_FALSE (rig.updateCard().isVisible());
}

TEST_F (MainUpdates, OnlyACopyThatUpdatesHasTheUpdateItems)
{
    struct Case
    {
        const char* name;
        bool packaged;
    } cases[] = { { "own copy", false }, { "packaged", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto root = makeTempFolder ("root");
        // A Flatpak sandbox has this file at its root. Under a temporary root both kinds of
        // installation can be tried on one PC.
        if (c.packaged)
            root.getChildFile (".flatpak-info").replaceWithText ("[Application]\n");
        // Set before the rig is built, so the component finds the marker of this case from its
        // start.
        platform::setInstallationMarkerRoot (root);
        MainTestRig rig;
        EXPECT_EQ (rig.startup().installKind(), c.packaged ? 0 : 2);

        // Changed before the menu is built, as an item takes its tick at that moment.
        rig.core().settings().crashAsk = false;
        // Held in a variable, because the item pointers found below lead into it.
        const auto menu = rig.main().buildMenu();
        const auto* crashItem = findItem (menu, "Ask to send a report after a crash");
        ASSERT_NE (crashItem, nullptr);
        EXPECT_FALSE (crashItem->isTicked);
        const auto* autoItem = findItem (menu, "Check for updates automatically");
        const auto* askItem = findItem (menu, "Check for updates...");
        EXPECT_EQ (autoItem == nullptr, c.packaged);
        EXPECT_EQ (askItem == nullptr, c.packaged);
        // A packaged copy has neither update item, so both pointers are null from here on.
        if (c.packaged)
            continue;

        EXPECT_FALSE (autoItem->isTicked) << "the rig's settings switch the daily check off";
        // Runs the items' actions without opening the menu. Both settings are off before and have
        // to be on afterwards.
        autoItem->action();
        crashItem->action();
        EXPECT_TRUE (rig.core().settings().updateAutoCheck);
        EXPECT_TRUE (rig.core().settings().crashAsk);
        EXPECT_TRUE (rig.main().isSavePending());

        fetches = 0;
        countFetches (rig);
        // The automatic offer waits while the mini player is on. A check that the user asks for
        // must not, so it has to leave that mode by itself.
        rig.main().setMiniPlayer (true);
        askItem->action();
        EXPECT_FALSE (isCompact (rig.main().getHeight())) << "the asked check leaves the mini player";
        EXPECT_TRUE (rig.updateCard().isVisible()) << "an asked check shows the card at once";
        EXPECT_TRUE (rig.pumpUntil ([&] { return fetches.load() == 1; }));
    }
}

} // namespace tavelin::test
