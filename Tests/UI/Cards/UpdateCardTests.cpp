// The update card in process: its states through the list fetcher, offers and skipped versions, the pending offer,
// closing, the languages, the download page of a copy that does not install itself, and an installed copy's
// download through the real downloader against a loopback server.
#include "CardTestSupport.h"
#include "Source/Core/Packs/SignedText.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Cards/UpdateCard.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"
#include "Tests/Support/LoopbackServer.h"
#include "Tests/Support/MessagePump.h"
#include "Tests/Support/PackFixtures.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tavelin
{
namespace
{
using test::LoopbackServer;
using test::pumpUntil;
using test::TestSigner;
using Texts = std::pair<juce::String, juce::String>;

// Lifts inherited members of UpdateCard to public so that the tests can read state the card does
// not show, such as checkRunning, pendingOffer and job. It adds no data and overrides nothing, so
// the behaviour under test is that of UpdateCard itself.
struct OpenUpdateCard : UpdateCard
{
    using UpdateCard::alive;
    using UpdateCard::checkRunning;
    using UpdateCard::info;
    using UpdateCard::job;
    using UpdateCard::message;
    using UpdateCard::messageIsWarning;
    using UpdateCard::pendingOffer;
    using UpdateCard::primaryButton;
    using UpdateCard::secondButton;
    using UpdateCard::skipButton;
    using UpdateCard::state;
};

// What the signed list says about the setup file. The hash and the size in the list are both
// derived from the bytes, so a test that serves these same bytes gets a download that matches.
struct Installer
{
    // Left empty, signedList hashes the single byte "x" instead and lists a size of 1, which is
    // enough for tests that never download.
    std::string bytes;
    juce::String file = "TAVELIN-1.6.0-setup.exe";
};

// Builds the update list as JSON and returns it with its signature, in the order in which a list
// fetcher hands them over. An empty notesRu still writes the "ru" entry, but with no text, which
// is a different case from a language the list lacks.
Texts signedList (const juce::String& version, const Installer& installer = {},
                  const juce::String& notesRu = juce::String::fromUTF8 ("Русские заметки"))
{
    // These raw objects are reference counted: each is owned from the moment it is wrapped in a
    // juce::var, so none of them is deleted here.
    auto* root = new juce::DynamicObject();
    auto* setup = new juce::DynamicObject();
    root->setProperty ("format", 1);
    root->setProperty ("version", version);
    const auto bytes = installer.bytes.empty() ? std::string ("x") : installer.bytes;
    setup->setProperty ("file", installer.file);
    setup->setProperty ("sha256", core::sha256Text (bytes.data(), bytes.size()));
    setup->setProperty ("size", (juce::int64) bytes.size());
    root->setProperty ("setup", juce::var (setup));
    auto* notes = new juce::DynamicObject();
    notes->setProperty ("en", "Faster scenes and a new equalizer preset.");
    notes->setProperty ("ru", notesRu);
    root->setProperty ("notes", juce::var (notes));
    // The text is serialised once, and the same string is both signed and returned, because the
    // signature holds only for exactly these characters.
    const auto text = juce::JSON::toString (juce::var (root));
    return { text, TestSigner::build().sign (core::updateListPrefix, text) };
}

void savePicture (juce::Component& card, const char* name)
{
    const juce::File shots (TAVELIN_CARD_SHOTS);
    shots.createDirectory();
    juce::FileOutputStream out (shots.getChildFile (name));
    // A juce::FileOutputStream opens an existing file at its end. Without going back to 0 and
    // truncating, a second run would append its picture to the old one.
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (test::paintCard (card), out);
}

// Fixture for the card with every outside effect replaced by a hook: the list comes from `answer`,
// and the stored date and the skipped versions are only recorded. A test sets `answer`, runs a
// check and pumps the message loop until the result has reached the card.
class UpdateCardTest : public ::testing::Test
{
protected:
    OpenUpdateCard card;
    Texts answer;
    // Atomic because the fetcher runs on another thread than the test, which reads the count while
    // it pumps messages.
    std::atomic<int> fetches { 0 };
    int checkedDates = 0;
    juce::StringArray skipped;

    void SetUp() override
    {
        // The language is shared by the whole process, and the expected texts below are English.
        // TearDown sets it back because a test may leave it on Russian.
        setLanguage ("en");
        card.setSize (800, 600);
        card.runningVersion = "1.5.2";
        // Lists signed by TestSigner::build() verify against this key, while one signed by
        // TestSigner::stranger() does not.
        card.keyText = core::signingKeyText();
        card.tempFolder = test::makeTempFolder ("cache").getChildFile ("HOLLOWMERESTANE/TAVELIN/update");
        card.listFetcher = [this] {
            ++fetches;
            return answer;
        };
        card.onChecked = [this] { ++checkedDates; };
        card.onSkipVersion = [this] (const juce::String& v) { skipped.add (v); };
    }
    void TearDown() override { setLanguage ("en"); }

    /** Runs a check to its end. */
    void checkWith (const Texts& texts, bool asked)
    {
        // The answer has to be in place before check() starts the thread that reads it.
        answer = texts;
        const int before = fetches;
        card.check (asked);
        // Both conditions are needed: checkRunning is also false when no check ever started, and
        // the count rises before the result has been handled. A failed ASSERT leaves only this
        // helper, so the calling test still runs on.
        ASSERT_TRUE (pumpUntil ([&] { return fetches > before && ! card.checkRunning; }, 20000));
    }
    void pressEsc() { card.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); }
};

// Looks at the card first while a check runs, then at how each outcome ends, asked for and
// automatic. In the table state 0 is idle, 2 an offer, 4 up to date and 5 a failed check. An
// automatic check shows the card only for an offer; its other outcomes end in idle and stay
// hidden.
TEST_F (UpdateCardTest, EachStateOfACheck)
{
    card.check (true);
    // Read before any message is pumped, so the result cannot have been delivered yet and the
    // checking state is certain to be seen.
    EXPECT_EQ (card.state, UpdateCard::checking) << "at once, before the list arrives";
    EXPECT_TRUE (card.isVisible());
    EXPECT_EQ (card.headline(), "Checking for updates...");
    EXPECT_FALSE (card.primaryButton.isVisible());
    EXPECT_FALSE (card.secondButton.isVisible());
    ASSERT_TRUE (pumpUntil ([&] { return ! card.checkRunning; }, 20000));
    card.close();

    const auto list = signedList ("1.6.0");
    struct Case
    {
        const char* name;
        Texts texts;
        bool asked;
        int state;
        bool shown;
        juce::String headline, message;
        bool warning;
        int checked;
    };
    const Case cases[] = {
        { "an offer, asked", list, true, 2, true, "TAVELIN 1.6.0 is available", "", false, 1 },
        { "an offer, automatic", list, false, 2, true, "TAVELIN 1.6.0 is available", "", false, 1 },
        { "up to date, asked", signedList ("1.5.2"), true, 4, true, "TAVELIN is up to date", "", false, 1 },
        { "up to date, automatic", signedList ("1.5.2"), false, 0, false, "", "", false, 1 },
        { "not verified, asked", { list.first, TestSigner::stranger().sign (core::updateListPrefix, list.first) }, true, 5,
          true, "The update check did not work",
          "The update list on the website could not be verified, so no update is offered.", true, 0 },
        { "not read, asked", {}, true, 5, true, "The update check did not work",
          "The update list could not be read. Check the internet connection and try again.", true, 0 },
        { "not read, automatic", {}, false, 0, false, "", "", false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        card.close();
        // Closing is not enough to start afresh: an offer survives close(), so the state of the
        // previous row would carry over into this one.
        card.setState (UpdateCard::idle);
        card.setMessage ({}, false); // an automatic check leaves the message as it was
        checkedDates = 0;
        checkWith (c.texts, c.asked);
        EXPECT_EQ (card.state, c.state);
        EXPECT_EQ (card.isVisible(), c.shown);
        EXPECT_EQ (card.headline(), c.headline);
        EXPECT_EQ (card.message, c.message);
        EXPECT_EQ (card.messageIsWarning, c.warning);
        EXPECT_EQ (checkedDates, c.checked) << "the date is stored only after a verified list";
        // Only an offer has all three buttons. In the other rows the primary button reads "OK",
        // and it counts as visible even where the card itself is hidden, since isVisible() looks
        // at the button's own flag.
        const bool offer = c.state == 2;
        EXPECT_EQ (card.primaryButton.getButtonText(), offer ? "Download page" : "OK");
        EXPECT_TRUE (card.primaryButton.isVisible());
        EXPECT_EQ (card.secondButton.isVisible(), offer);
        EXPECT_EQ (card.skipButton.isVisible(), offer);
        // Of the failed rows only the one with the wrong signature has "verified" in its message,
        // so the picture is written once and not overwritten by the unreadable list.
        if (c.state == 5 && c.warning && c.message.contains ("verified"))
            savePicture (card, "update_card_failed.png");
    }
}

// A skipped version silences automatic checks only. The hook names 1.6.0 and the list 1.6, which
// count as the same version: the automatic check ends in idle, though its date is still stored,
// and the asked one makes the offer. Version 1.6.1 is a different one and is offered automatically
// again.
TEST_F (UpdateCardTest, SkippedVersionsAndThePendingOffer)
{
    card.skippedVersion = [] { return juce::String ("1.6.0"); };
    checkWith (signedList ("1.6"), false);
    EXPECT_EQ (card.state, UpdateCard::idle) << "the skipped version, written another way";
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (checkedDates, 1);
    checkWith (signedList ("1.6"), true);
    EXPECT_EQ (card.state, UpdateCard::available) << "offered when asked";
    card.close();
    checkWith (signedList ("1.6.1"), false);
    EXPECT_EQ (card.state, UpdateCard::available);
    EXPECT_TRUE (card.isVisible());
    EXPECT_EQ (card.skipButton.getButtonText(), "Skip this version");
    EXPECT_EQ (card.skipButton.getTooltip(), "Do not offer this version again. The next one is offered as usual.");
    // triggerClick() only posts the click, so the message loop has to run before the card reacts.
    // Skipping then drops the offer to idle, unlike closing, which keeps it.
    card.skipButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! card.isVisible(); }, 5000));
    EXPECT_EQ (skipped, juce::StringArray ("1.6.1"));
    EXPECT_EQ (card.state, UpdateCard::idle);

    // another card is open: the automatic offer waits
    bool mayPopUp = false;
    card.canPopUp = [&mayPopUp] { return mayPopUp; };
    // With no hook set, no version counts as skipped. The click above only added 1.6.1 to the
    // test's own array, so the same version can be offered again here.
    card.skippedVersion = nullptr;
    checkWith (signedList ("1.6.1"), false);
    EXPECT_EQ (card.state, UpdateCard::available);
    EXPECT_TRUE (card.pendingOffer);
    EXPECT_FALSE (card.isVisible());
    // showIfPending() asks canPopUp again on each call. A refusal keeps the offer pending, and the
    // first call that is allowed shows the card and clears the flag.
    card.showIfPending();
    EXPECT_FALSE (card.isVisible());
    mayPopUp = true;
    card.showIfPending();
    EXPECT_TRUE (card.isVisible());
    EXPECT_FALSE (card.pendingOffer);
    EXPECT_EQ (card.headline(), "TAVELIN 1.6.1 is available");
}

// Holds the fetch on its thread with two events, so that the second check is certain to arrive
// while the first still runs. The asked check joins the running fetch instead of starting its own,
// and changes how the result is reported: the failure, silent for an automatic check, is now shown
// with its message.
TEST_F (UpdateCardTest, AnAskedCheckDuringAnAutomaticOneReportsAsAsked)
{
    juce::WaitableEvent entered, release;
    card.listFetcher = [&] {
        ++fetches;
        entered.signal();
        // The limit keeps the fetch thread from waiting for ever if the test stops before it
        // signals.
        release.wait (20000);
        return Texts {};
    };
    card.check (false);
    ASSERT_TRUE (entered.wait (20000));
    EXPECT_FALSE (card.isVisible());
    card.check (true);
    EXPECT_TRUE (card.isVisible());
    EXPECT_EQ (card.headline(), "Checking for updates...");
    release.signal();
    ASSERT_TRUE (pumpUntil ([&] { return ! card.checkRunning; }, 20000));
    EXPECT_EQ (fetches.load(), 1) << "one fetch for both";
    EXPECT_EQ (card.state, UpdateCard::checkFailed);
    EXPECT_EQ (card.message, "The update list could not be read. Check the internet connection and try again.");

    // closing during an asked check turns it into an automatic one: its failure shows nothing
    entered.reset();
    // Both events start the second round unsignalled. A signal left in `release` would let the
    // fetch finish before Esc is pressed, and the test would no longer cover closing during a
    // check.
    release.reset();
    card.check (true);
    ASSERT_TRUE (entered.wait (20000));
    pressEsc();
    release.signal();
    ASSERT_TRUE (pumpUntil ([&] { return ! card.checkRunning; }, 20000));
    EXPECT_EQ (card.state, UpdateCard::idle);
    EXPECT_FALSE (card.isVisible());
}

// Esc discards a result that has only been read, but keeps an offer, so that it can be shown again
// without another fetch. The offer is the last row because the headline check after the loop reads
// the state that row leaves behind.
TEST_F (UpdateCardTest, EscReturnsToIdleExceptFromAnOffer)
{
    const auto list = signedList ("1.6.0");
    struct Case
    {
        const char* name;
        Texts texts;
        int after;
    };
    const Case cases[] = {
        { "up to date", signedList ("1.5.2"), 0 },
        { "failed", {}, 0 },
        { "an offer", list, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        checkWith (c.texts, true);
        ASSERT_TRUE (card.isVisible());
        pressEsc();
        EXPECT_FALSE (card.isVisible());
        EXPECT_EQ (card.state, c.after);
    }
    EXPECT_EQ (card.headline(), "TAVELIN 1.6.0 is available") << "the offer stays";
}

// The notes are chosen by the language in force when notesText() is called: after the change to
// Spanish no new check or show() is needed. English is the fallback both when the list has no
// entry for the language and when the entry is empty.
TEST_F (UpdateCardTest, RussianInterfaceShowsRussianNotes)
{
    checkWith (signedList ("1.6.0"), true);
    EXPECT_EQ (card.notesText(), "Faster scenes and a new equalizer preset.");
    setLanguage ("ru");
    card.show();
    EXPECT_EQ (card.notesText(), juce::String::fromUTF8 ("Русские заметки"));
    EXPECT_EQ (card.headline(), juce::String::fromUTF8 ("Доступна версия TAVELIN 1.6.0"));
    EXPECT_EQ (card.skipButton.getButtonText(), juce::String::fromUTF8 ("Пропустить эту версию"));
    setLanguage ("es");
    EXPECT_EQ (card.notesText(), "Faster scenes and a new equalizer preset.") << "no Spanish notes in the list";
    setLanguage ("ru");
    checkWith (signedList ("1.6.0", {}, {}), true);
    EXPECT_EQ (card.notesText(), "Faster scenes and a new equalizer preset.") << "empty Russian notes";
}

// For a copy of this kind the offer leads to the web page. The downloader hook is set only to
// count calls, and the count has to stay at 0 both for the click and for a direct update().
TEST_F (UpdateCardTest, ACopyThatDoesNotInstallItselfOpensTheDownloadPage)
{
    int pages = 0, downloads = 0;
    card.openDownloadPage = [&pages] { ++pages; };
    card.downloader = [&downloads] (const juce::URL&, const juce::File&, int64_t, const std::function<bool (int64_t)>&) {
        ++downloads;
        return false;
    };
    checkWith (signedList ("1.6.0"), true);
    EXPECT_EQ (card.primaryButton.getButtonText(), "Download page");
    EXPECT_EQ (card.primaryButton.getTooltip(), "Open the TAVELIN page on " + core::updateSiteHost() + " in the browser");
    EXPECT_EQ (card.getTitle(), "Update");

    const auto box = card.cardBounds();
    EXPECT_EQ (box.getWidth(), 420);
    EXPECT_EQ (box.getHeight(), 400);
    // The buttons fill the box between margins of 24 with gaps of 8: 24 + 128 + 8 = 160, 160 + 88
    // + 8 = 256 and 256 + 140 = 396, which leaves 24 of the 420. They are 34 high and start 52
    // above the bottom, so 18 remain below them.
    const int top = box.getBottom() - 52;
    EXPECT_EQ (card.primaryButton.getBounds(), juce::Rectangle<int> (box.getX() + 24, top, 128, 34));
    EXPECT_EQ (card.secondButton.getBounds(), juce::Rectangle<int> (box.getX() + 160, top, 88, 34));
    EXPECT_EQ (card.skipButton.getBounds(), juce::Rectangle<int> (box.getX() + 256, top, 140, 34));

    // the note and the notes where the body puts them
    const auto image = test::paintCard (card);
    const auto surface = shownPalette().surface;
    // The width of 372 is the box's 420 less a margin of 24 on each side. The expected text is
    // drawn with its own font, colour and rectangle, so a change to any of these in the card has
    // to be made here too.
    const juce::Rectangle<int> note (box.getX() + 24, box.getY() + 242, 372, 50);
    EXPECT_TRUE (test::areaLooksLike (image, note, surface, [&] (juce::Graphics& g) {
        g.setFont (themeFont (11.5f, 1));
        g.setColour (juce::Colour (0xFF8497B8));
        g.drawFittedText ("This copy runs from its own folder, so TAVELIN does not install the update itself. The button "
                          "opens the download page.",
                          note, juce::Justification::topLeft, 3);
    }));
    savePicture (card, "update_card_available.png");

    card.primaryButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return pages == 1; }, 5000));
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (card.state, UpdateCard::available);
    EXPECT_EQ (downloads, 0);
    EXPECT_EQ (card.job, nullptr);
    card.update(); // hidden, still state 2: the page again, never a download
    EXPECT_EQ (pages, 2);
    EXPECT_EQ (downloads, 0);
}

// Install kind 0 refuses automatic and asked checks alike. checkRunning is read without pumping
// messages, which shows that no check was begun, not merely that none has finished.
TEST_F (UpdateCardTest, APackagedCopyNeverChecks)
{
    card.installKind = 0;
    card.check (false);
    card.check (true);
    EXPECT_EQ (fetches.load(), 0);
    EXPECT_FALSE (card.checkRunning);
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (card.state, UpdateCard::idle);
}

// Destroys the card while its fetcher is blocked, then lets the fetch finish and gives its result
// time to arrive. The events and the token live outside the inner scope because the fetch thread
// still uses them after the card is gone.
TEST (UpdateCard, ACardDestroyedWhileAFetchWaitsDropsTheResult)
{
    juce::WaitableEvent entered, release;
    // Counts the living copies of the fetcher: each copy of the lambda holds one reference, so a
    // use_count of 1 means that the fetch thread has let go of its copy as well.
    auto token = std::make_shared<int> (0);
    {
        OpenUpdateCard card;
        card.listFetcher = [&entered, &release, token] {
            entered.signal();
            release.wait (20000);
            return Texts {};
        };
        card.check (true);
        ASSERT_TRUE (entered.wait (20000));
    }
    release.signal();
    ASSERT_TRUE (pumpUntil ([&] { return token.use_count() == 1; }, 20000));
    // This message is queued behind whatever the fetch posted before it let go of the token, so
    // once it is delivered such a result has already been handled, without its card.
    bool delivered = false;
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });
    ASSERT_TRUE (pumpUntil ([&delivered] { return delivered; }, 20000));
}

//==============================================================================
// An installed copy (a kind this system never has, so that every state is built): the real downloader against a
// loopback server.
class InstalledCopyTest : public UpdateCardTest
{
protected:
    Installer installer;
    // The body the server sends. The handler reads it at each request, so a test can change it
    // between downloads while the signed list keeps describing `installer`.
    std::string served;
    // The Content-Length to claim; empty means the true size of `served`.
    std::string declared;
    // Milliseconds of pause after the first 65536 bytes; 0 sends the whole body at once.
    int holdMs = 0;
    // Raised on the download's thread as soon as the downloader returns, which is before the card
    // has dealt with the result.
    std::atomic<int> finishedDownloads { 0 };
    juce::StringArray asked;
    std::unique_ptr<LoopbackServer> server;

    void SetUp() override
    {
        UpdateCardTest::SetUp();
        card.installKind = 1;
        // The bytes of i * 13 repeat every 256, and the i / 509 term shifts that cycle slowly:
        // byte 0 is 0 and byte 512 is 1. Blocks therefore differ from each other, and one written
        // to the wrong place changes the hash.
        for (size_t i = 0; i < 200000; ++i)
            installer.bytes.push_back ((char) (i * 13 + i / 509));
        served = installer.bytes;
        server = std::make_unique<LoopbackServer> ([this] (int, const std::string&) {
            const auto head = "HTTP/1.1 200 OK\r\nContent-Length: " + (declared.empty() ? std::to_string (served.size()) : declared)
                              + "\r\nConnection: close\r\n\r\n";
            if (holdMs == 0)
                return LoopbackServer::reply (head + served);
            // the first block, then the rest only after a long pause (or never, when the server stops first)
            LoopbackServer::Answer a;
            a.steps.push_back ({ head + served.substr (0, 65536), holdMs });
            a.steps.push_back ({ served.substr (65536) });
            return a;
        });
        ASSERT_TRUE (server->isListening());
        card.downloader = [this] (const juce::URL& url, const juce::File& target, int64_t size,
                                  const std::function<bool (int64_t)>& progress) {
            // Notes the address the card asked for, then fetches from the loopback server instead.
            // Target, size and progress are passed on unchanged, so the real downloader does its
            // work under the card's own conditions.
            asked.add (url.toString (false));
            const bool arrived = core::downloadToFile (juce::URL (server->link ("/tavelin/" + installer.file)), target,
                                                       size, progress);
            ++finishedDownloads;
            return arrived;
        };
        checkWith (signedList ("1.6.0", installer), true);
        ASSERT_EQ (card.state, UpdateCard::available);
    }
    void TearDown() override
    {
        // The handler reads members of this fixture, so the server is stopped before they are
        // destroyed. Stopping it also ends an answer that is still being held back.
        if (server != nullptr)
            server->stop();
        UpdateCardTest::TearDown();
    }

    void download()
    {
        // The job is null before the click is handled as well as after the download, so the wait
        // also needs the count to rise. The count alone would come too early, before the card has
        // set its message.
        const int before = finishedDownloads;
        card.primaryButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return finishedDownloads > before && card.job == nullptr; }, 20000));
        EXPECT_EQ (card.state, UpdateCard::available);
    }
    // Lists files as well as folders directly under the temp folder, so a stray partial file would
    // be counted too.
    juce::Array<juce::File> subFolders() const
    {
        return card.tempFolder.findChildFiles (juce::File::findFilesAndDirectories, false);
    }
};

// Runs one download after another on the same card. The listed size is 200000: the first row sends
// 270000 bytes, the second claims 200000 but ends after 100000, and the third has the right size
// with one bit changed, so only the hash can tell. A failed download leaves no folder, while a
// verified file stays even when the installer does not start.
TEST_F (InstalledCopyTest, OutcomesOfTheDownload)
{
    EXPECT_EQ (card.primaryButton.getButtonText(), "Update");
    EXPECT_EQ (card.primaryButton.getTooltip(), "Download the new version, install it and start TAVELIN again");

    struct Case
    {
        const char* name;
        std::function<void()> serve;
        juce::String message;
        bool keepsFolder;
    };
    const Case cases[] = {
        { "a body over the size", [this] { served = installer.bytes + std::string (70000, 'x'); },
          "The download did not finish. Check the internet connection and try again.", false },
        { "a server closing early",
          [this] {
              served = installer.bytes.substr (0, 100000);
              declared = std::to_string (installer.bytes.size());
          },
          "The download did not finish. Check the internet connection and try again.", false },
        { "wrong bytes",
          [this] {
              served = installer.bytes;
              served[5000] ^= 1;
          },
          "The downloaded file is not the one the signed list names: it was incomplete or changed on the way. Nothing "
          "was installed.",
          false },
        { "the listed file", [this] { served = installer.bytes; }, "The installer could not be started. Nothing was changed.",
          true },
        { "the listed file again", [this] { served = installer.bytes; },
          "The installer could not be started. Nothing was changed.", true },
    };
    juce::File previous;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Only the row with the early close sets a length of its own; clearing it here keeps that
        // claim from reaching the rows after it.
        declared.clear();
        c.serve();
        download();
        EXPECT_EQ (card.message, c.message);
        EXPECT_TRUE (card.messageIsWarning);
        EXPECT_TRUE (card.primaryButton.isEnabled()) << "Update may be pressed again";
        const auto left = subFolders();
        ASSERT_EQ (left.size(), c.keepsFolder ? 1 : 0);
        if (c.keepsFolder)
        {
            const auto file = left[0].getChildFile (installer.file);
            EXPECT_TRUE (card.info.matchesFile (file));
            // `previous` is still an empty File in the first row that keeps its folder, so the
            // comparison begins to matter with the second one, where the count of 1 also shows
            // that the older folder was removed.
            EXPECT_NE (left[0], previous) << "each download has a folder of its own; the last one is gone";
            previous = left[0];
        }
    }
    EXPECT_EQ (asked[0], core::updateBaseAddress() + installer.file);

    int starts = 0;
    // The hook's answer decides the message: true once the file is on disk, so the card reports a
    // start. `served` still holds the right bytes from the last row.
    card.startInstaller = [&starts] (const juce::File& file) {
        ++starts;
        return file.existsAsFile();
    };
    download();
    EXPECT_EQ (starts, 1);
    EXPECT_EQ (card.message, "The installer has started. TAVELIN closes now and starts again when it is done.");
    EXPECT_FALSE (card.messageIsWarning);
}

// Cancels a real download in the middle of its body, then starts another while the first is still
// stuck. The server's pause of 20 s is longer than the 5 s allowed for the cancel, so the card has
// to return to the offer by itself and not because the download ended.
TEST_F (InstalledCopyTest, CancelWhileTheServerHoldsTheRestBack)
{
    holdMs = 20000;
    card.primaryButton.triggerClick();
    // The job exists only once the posted click has been handled, so it is tested for null first.
    // Waiting for done to pass 0 makes sure that part of the body has arrived before the cancel.
    ASSERT_TRUE (pumpUntil ([&] { return card.job != nullptr && card.job->done.load() > 0; }, 20000));
    EXPECT_EQ (card.state, UpdateCard::downloading);
    EXPECT_FALSE (card.primaryButton.isEnabled());
    EXPECT_EQ (card.secondButton.getButtonText(), "Cancel");
    EXPECT_FALSE (card.skipButton.isVisible());
    savePicture (card, "update_card_downloading.png");

    card.secondButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return card.state == UpdateCard::available; }, 5000));
    EXPECT_EQ (card.message, "The download was cancelled.");
    EXPECT_FALSE (card.messageIsWarning);
    EXPECT_TRUE (card.primaryButton.isEnabled());
    EXPECT_EQ (card.job, nullptr);

    // Update again while the cancelled download still waits for its server
    juce::WaitableEvent entered, release;
    // This stub does not raise finishedDownloads, so the count of 1 awaited below can only come
    // from the cancelled download.
    card.downloader = [&] (const juce::URL&, const juce::File&, int64_t, const std::function<bool (int64_t)>&) {
        entered.signal();
        release.wait (20000);
        return false;
    };
    card.update();
    ASSERT_TRUE (entered.wait (20000));
    server->stop(); // the held-back download ends now: its late result must not end the new one
    ASSERT_TRUE (pumpUntil ([&] { return finishedDownloads == 1; }, 20000));
    bool delivered = false;
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });
    ASSERT_TRUE (pumpUntil ([&delivered] { return delivered; }, 20000));
    EXPECT_EQ (card.state, UpdateCard::downloading);
    EXPECT_NE (card.job, nullptr);
    EXPECT_EQ (card.message, "");

    release.signal();
    ASSERT_TRUE (pumpUntil ([&] { return card.job == nullptr; }, 20000));
    EXPECT_EQ (card.message, "The download did not finish. Check the internet connection and try again.");
    EXPECT_TRUE (subFolders().isEmpty()) << "both jobs' folders are gone";
}

// The stub blocks without ever reporting progress, so the card is painted at 0 bytes done. Even
// then the bar has a filled part 6 wide, which with a corner radius of 3 is a round dot, and not
// an empty track.
TEST_F (InstalledCopyTest, TheBarStartsAtSixPixelsAndAnAskedCheckKeepsIt)
{
    juce::WaitableEvent release;
    card.downloader = [&release] (const juce::URL&, const juce::File&, int64_t, const std::function<bool (int64_t)>&) {
        release.wait (20000);
        return false;
    };
    card.update();
    ASSERT_EQ (card.state, UpdateCard::downloading);
    ASSERT_NE (card.job, nullptr);
    card.check (true);
    EXPECT_EQ (card.state, UpdateCard::downloading) << "an asked check only shows the running download";
    EXPECT_FALSE (card.checkRunning);

    const auto box = card.cardBounds();
    const auto image = test::paintCard (card);
    const juce::Rectangle<int> band (box.getX() + 24, box.getY() + 292, 372, 44);
    // 200000 bytes divided by 1048576 is about 0.19, shown as 0.2.
    const auto size = megabytesText (card.info.size);
    EXPECT_EQ (size, "0.2");
    EXPECT_TRUE (test::areaLooksLike (image, band, shownPalette().surface, [&] (juce::Graphics& g) {
        g.setColour (juce::Colour (0xFF1A2540));
        g.fillRoundedRectangle (juce::Rectangle<float> ((float) band.getX(), (float) band.getY(), 372.0f, 6.0f), 3.0f);
        g.setColour (shownPalette().accentSoft);
        g.fillRoundedRectangle (juce::Rectangle<float> ((float) band.getX(), (float) band.getY(), 6.0f, 6.0f), 3.0f);
        g.setFont (themeFont (12.0f, 1));
        g.setColour (juce::Colour (0xFFB4C0D6));
        g.drawFittedText ("Downloading: 0.0 of " + size + " MB", band.getX(), band.getY() + 12, 372, 32,
                          juce::Justification::topLeft, 1);
    }));
    release.signal();
    // The download thread waits on an event local to this test, so the job has to end before the
    // test returns.
    ASSERT_TRUE (pumpUntil ([&] { return card.job == nullptr; }, 20000));
    EXPECT_EQ (card.message, "The download did not finish. Check the internet connection and try again.");
}

TEST (UpdateCard, MegabytesText)
{
    struct Case
    {
        int64_t bytes;
        const char* text;
    };
    for (const auto& c : { Case { 0, "0.0" }, Case { 1048576, "1.0" }, Case { 1572864, "1.5" }, Case { 104857, "0.1" },
                           Case { 1073741824, "1024.0" } })
        EXPECT_EQ (megabytesText (c.bytes), c.text) << c.bytes;
}

} // namespace
} // namespace tavelin
