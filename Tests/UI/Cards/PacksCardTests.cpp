// The packs card in process: installing, removing, the signed list and downloads through its fetchers, the
// switched-off sentence, and the fetchers themselves against a loopback server.
#include "CardTestSupport.h"
#include "Source/Core/Packs/SignedText.h"
#include "Source/UI/Cards/PacksCard.h"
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
using test::pumpUntil;
using test::TestPack;
using test::TestSigner;

// The using-declarations change access only: they lift protected members of PacksCard to public,
// and the inherited constructors keep the way it is built. The tests can then read busy, rows and
// notices directly and press the real buttons.
struct OpenPacksCard : PacksCard
{
    using PacksCard::PacksCard;
    using PacksCard::available;
    using PacksCard::availableButton;
    using PacksCard::busy;
    using PacksCard::installButton;
    using PacksCard::list;
    using PacksCard::listNotice;
    using PacksCard::notice;
    using PacksCard::noticeIsError;
    using PacksCard::pendingRemoveId;
    using PacksCard::retryButton;
    using PacksCard::rows;
    using PacksCard::viewport;
};

// The bytes come from a file really written and signed, so the hash and size put in a list entry
// can match what a fake download serves. The write is checked with EXPECT_TRUE because the ASSERT
// macros return without a value and so do not compile in a function that returns one.
juce::MemoryBlock packBytes (const TestPack& pack)
{
    const auto file = test::makeTempFolder ("src").getChildFile (pack.id + ".vekpack");
    EXPECT_TRUE (pack.write (file, TestSigner::build()));
    return test::readBytes (file);
}

// Size and hash are computed from the bytes passed in, so an entry agrees with its download as
// long as the test serves those same bytes. An empty engine text, the default, makes no demand
// that the tests here run into; "2.20" is used for a pack that cannot be installed.
juce::var listed (const TestPack& pack, const juce::MemoryBlock& bytes, const juce::String& engine = {})
{
    // The juce::var made at the end takes a counted reference to this object, which is then freed
    // with the last var that holds it, so no delete is needed.
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", pack.id);
    o->setProperty ("name", pack.name);
    o->setProperty ("version", pack.version);
    o->setProperty ("engine", engine);
    o->setProperty ("file", pack.id + ".vekpack");
    o->setProperty ("sha256", core::sha256Text (bytes.getData(), bytes.getSize()));
    o->setProperty ("scenes", (int) pack.scenes.size());
    // size_t matches none of the var constructors exactly and the call would be ambiguous, so the
    // cast picks the 64-bit one.
    o->setProperty ("size", (juce::int64) bytes.getSize());
    return juce::var (o);
}

// Returns the text and its signature in the order that listFetcher hands them to the card. The
// signature is made over the very string that is returned: formatting the JSON a second time, or
// changing it after signing, would break the match.
std::pair<juce::String, juce::String> signedList (const juce::Array<juce::var>& packs)
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("format", 1);
    root->setProperty ("packs", packs);
    const auto text = juce::JSON::toString (juce::var (root));
    return { text, TestSigner::build().sign (core::packListPrefix, text) };
}

// Comparing the captions as one array checks their number, order and wording together.
juce::StringArray buttonTexts (const juce::OwnedArray<juce::TextButton>& buttons)
{
    juce::StringArray texts;
    for (auto* b : buttons)
        texts.add (b->getButtonText());
    return texts;
}

// Members are built in the order they are declared: the store needs the folder and the card needs
// the store, and the card is destroyed before the store. Moving one of these lines changes that
// order.
class PacksCardTest : public ::testing::Test
{
protected:
    // The store gets a subfolder and not the temp folder itself, so a sibling file such as
    // "text.vekpack" lies outside the folder the store manages.
    juce::File folder = test::makeTempFolder ("packs").getChildFile ("Packs");
    core::PackStore store { folder, core::signingKeyText() };
    OpenPacksCard card { store };
    int changes = 0;

    void SetUp() override
    {
        // The size is set before open, since the tests compare pixel positions inside the list.
        card.setSize (800, 700);
        card.onPacksChanged = [this] { ++changes; };
        card.open();
    }
    // Like packBytes, but hands over the file, for installFile. It lies in a separate temp folder
    // and not among the installed packs.
    juce::File sourceOf (const TestPack& pack)
    {
        const auto file = test::makeTempFolder ("src").getChildFile (pack.id + ".vekpack");
        EXPECT_TRUE (pack.write (file, TestSigner::build()));
        return file;
    }
    // Runs the message loop until the card is no longer busy. False means 20 seconds went by
    // first, so callers wrap it in ASSERT_TRUE and do not go on with half-arrived results.
    bool settle() { return pumpUntil ([this] { return ! card.busy; }, 20000); }
};

// One card goes through all the steps, so each count builds on the steps before: changes is 1 and
// 2 after the two installs, stays 2 through the refusals and the unanswered question, and reaches
// 3 and 4 with the two confirmed removals.
TEST_F (PacksCardTest, InstallRemoveAndTheirNotices)
{
    EXPECT_EQ (card.rows.size(), 8u) << "the built-in collections only";
    EXPECT_EQ (card.list.removeButtons.size(), 0);
    const int emptyHeight = card.list.getHeight();
    // Rows start 60 px down and take 50 px each, so the eight built-in ones end at 460. With the
    // 100 px text and the last 6 px the height is 566.
    EXPECT_EQ (emptyHeight, 60 + 8 * 50 + 100 + 6) << "the empty text takes 100 px";

    auto demo = TestPack::plain ("demo", 2);
    card.installFile (sourceOf (demo));
    EXPECT_EQ (card.notice, "Installed Pack demo: 2 scenes.");
    EXPECT_FALSE (card.noticeIsError);
    EXPECT_EQ (changes, 1);
    // Installed packs follow the eight built-in rows, so the first of them has index 8.
    ASSERT_EQ (card.rows.size(), 9u);
    EXPECT_EQ (card.rows[8].id, "demo");

    auto other = TestPack::plain ("other", 1);
    card.installFile (sourceOf (other));
    EXPECT_EQ (card.notice, "Installed Pack other: 1 scene.");
    ASSERT_EQ (buttonTexts (card.list.removeButtons), juce::StringArray ("Remove", "Remove"));
    // The first pack row starts at 60 + 8 * 50 = 460. A button of 28 px centred in a 50 px row
    // sits (50 - 28) / 2 = 11 px lower, at 471. Its right edge is 4 px short of the list's.
    EXPECT_EQ (card.list.removeButtons[0]->getBounds(), juce::Rectangle<int> (card.list.getWidth() - 80, 60 + 400 + 11, 76, 28));

    struct Refusal
    {
        const char* name;
        juce::File file;
        juce::String text;
    };
    const auto text = folder.getSiblingFile ("text.vekpack");
    text.replaceWithText ("plain text");
    // The two packs here are signed with the same key as the ones that installed, so it is the
    // version and the id that get them refused, not the signature.
    const Refusal refusals[] = {
        { "the same version again", sourceOf (demo), "This pack is installed already, in this version or a newer one (1.0)." },
        { "not a pack", text, "This is not a TAVELIN scene pack file." },
        { "a built-in id", sourceOf (TestPack::plain ("core", 1)), "This pack has the name of one of TAVELIN's own collections, so it was refused." },
    };
    for (const auto& r : refusals)
    {
        SCOPED_TRACE (r.name);
        card.installFile (r.file);
        EXPECT_EQ (card.notice, r.text);
        EXPECT_TRUE (card.noticeIsError);
        // Still 2 from the two installs: a refused file does not call onPacksChanged.
        EXPECT_EQ (changes, 2);
    }

    // Remove asks first, the question moves, reopening takes it back
    card.list.removeButtons[0]->triggerClick();
    // triggerClick only posts the click, so the message loop has to run before the question shows.
    // The result of the wait is not checked here, because the ASSERT on the captions stops the
    // test if the click did not arrive.
    pumpUntil ([&] { return card.pendingRemoveId == "demo"; }, 2000);
    ASSERT_EQ (buttonTexts (card.list.removeButtons), juce::StringArray ("Sure?", "Remove"));
    EXPECT_EQ (card.list.removeButtons[0]->findColour (juce::TextButton::buttonColourId), juce::Colour (0x59F2C14E));
    // The captions are the same in every pack row, so the title carries the pack's name. That name
    // is "Pack demo", hence the doubled word.
    EXPECT_EQ (card.list.removeButtons[0]->getTitle(), "Remove the pack Pack demo");
    // The first call for an id only asks; the second call in a row for the same id removes. A call
    // for another id moves the question there, and "demo" has to be asked about anew.
    card.remove ("other");
    EXPECT_EQ (buttonTexts (card.list.removeButtons), juce::StringArray ("Remove", "Sure?"));
    card.open();
    EXPECT_EQ (buttonTexts (card.list.removeButtons), juce::StringArray ("Remove", "Remove"));
    EXPECT_TRUE (card.notice.isEmpty()) << "open clears the notice";
    EXPECT_EQ (changes, 2);

    // The first call asks again, since open dropped the earlier question, and the second one
    // removes.
    card.remove ("demo");
    card.remove ("demo");
    EXPECT_EQ (card.notice, "Removed Pack demo.");
    EXPECT_FALSE (card.noticeIsError);
    EXPECT_EQ (changes, 3);
    EXPECT_FALSE (folder.getChildFile ("demo.vekpack").exists());
    // Eight built-in rows and "other".
    EXPECT_EQ (card.rows.size(), 9u);

    // a pack that is gone already: the removal fails, and the owner still hears of it
    card.remove ("gone");
    // The question is put for an id that is not installed as well, so the failure shows only at
    // this second call.
    card.remove ("gone");
    EXPECT_EQ (card.notice, "The pack could not be removed.");
    EXPECT_TRUE (card.noticeIsError);
    EXPECT_EQ (changes, 4);
}

// Two packs are installed first, so that the four listed ones meet four different install states.
// The second half replaces the fetcher's answer with bad or empty ones and looks at what is left
// on the card.
TEST_F (PacksCardTest, TheListThroughItsFetcher)
{
    auto older = TestPack::plain ("older", 2);
    older.version = "1.0";
    auto same = TestPack::plain ("same", 2);
    card.installFile (sourceOf (older));
    card.installFile (sourceOf (same));
    auto newer = older;
    newer.version = "1.1";
    const auto fresh = TestPack::plain ("fresh", 2);
    const auto tooNew = TestPack::plain ("toonew", 1);

    std::pair<juce::String, juce::String> answer = signedList ({ listed (fresh, packBytes (fresh)), listed (newer, packBytes (newer)),
                                                                 listed (same, packBytes (same)), listed (tooNew, packBytes (tooNew), "2.20") });
    // The fetcher runs on a thread of its own while the test reads the count on the message
    // thread, hence the atomic.
    std::atomic<int> fetches { 0 };
    // The answer is captured by reference, so the cases below can swap it without setting a new
    // fetcher. It is not locked: change it only after settle has returned true, when no fetch is
    // reading it.
    card.listFetcher = [&answer, &fetches] {
        ++fetches;
        return answer;
    };

    card.showAvailablePacks();
    EXPECT_TRUE (card.busy);
    EXPECT_EQ (card.listNotice, "Reading the list on " + core::packsSiteHost() + "...");
    card.showAvailablePacks(); // ignored while busy
    ASSERT_TRUE (settle());
    // One fetch for two calls: the second came while the first was still running.
    EXPECT_EQ (fetches.load(), 1);
    EXPECT_TRUE (card.listNotice.isEmpty());
    ASSERT_EQ (card.available.size(), 4u);
    // Four packs are listed but two buttons exist: the pack installed in the same version and the
    // one that needs engine 2.20 get none.
    EXPECT_EQ (buttonTexts (card.list.packButtons), juce::StringArray ("Get", "Update"));
    EXPECT_EQ (card.list.packButtons[1]->getTitle(), "Update Pack older");
    std::vector<int> states;
    for (const auto& p : card.available)
        states.push_back (p.installState (store.listInstalled()));
    // In list order: "fresh" is not installed (0), "older" is installed as 1.0 and listed as 1.1
    // (1), "same" is installed in the listed version (2), and "toonew" asks for engine 2.20 (4).
    EXPECT_EQ (states, (std::vector<int> { 0, 1, 2, 4 }));

    // the top of the list, then its foot with the listed packs
    for (const char* name : { "packs_card.png", "packs_card_available.png" })
    {
        // The pictures are written for people to look at and nothing is compared. The view moves
        // after each painting, so the first file shows the top of the list and the second its
        // foot.
        const auto shots = juce::File (TAVELIN_CARD_SHOTS);
        shots.createDirectory();
        juce::FileOutputStream out (shots.getChildFile (name));
        // A FileOutputStream on an existing file starts at its end. Without these two lines a
        // second run would append its picture to the old one.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (test::paintCard (card), out);
        card.viewport.setViewPosition (0, card.list.getHeight());
    }

    struct Case
    {
        const char* name;
        std::pair<juce::String, juce::String> answer;
        juce::String notice;
    };
    // The first two cases keep the good text and spoil only the signature, which gives the
    // sentence about verifying. With text and signature both empty the card speaks of the
    // connection instead. The last list is signed correctly and has no entries.
    const Case cases[] = {
        { "unsigned", { answer.first, {} }, "The list on the website could not be verified, so it is not shown." },
        { "signed by another pair", { answer.first, TestSigner::stranger().sign (core::packListPrefix, answer.first) },
          "The list on the website could not be verified, so it is not shown." },
        { "empty fetch", {}, "The list could not be read. Check the internet connection and try again." },
        { "no packs", signedList ({}), "No packs are listed yet." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case first loads a good list with one pack. Without that row, the check for an
        // empty list after the bad answer would pass even if nothing had been cleared.
        answer = signedList ({ listed (fresh, packBytes (fresh)) });
        card.showAvailablePacks();
        ASSERT_TRUE (settle());
        ASSERT_EQ (card.available.size(), 1u);
        answer = c.answer;
        card.showAvailablePacks();
        ASSERT_TRUE (settle());
        EXPECT_EQ (card.listNotice, c.notice);
        EXPECT_TRUE (card.available.empty()) << "the old rows are cleared";
        EXPECT_EQ (card.list.packButtons.size(), 0);
    }
}

// The failed downloads come first: they install nothing, so the Get button stays at index 0 for
// the next case and changes stays 0 until the good download.
TEST_F (PacksCardTest, DownloadsThroughTheFileFetcher)
{
    auto demo = TestPack::plain ("demo", 2);
    const auto bytes = packBytes (demo);
    // The list is made once and stored inside the lambda, so it lives as long as the fetcher does.
    card.listFetcher = [l = signedList ({ listed (demo, bytes) })] { return l; };
    card.showAvailablePacks();
    ASSERT_TRUE (settle());
    ASSERT_EQ (card.available.size(), 1u);

    juce::MemoryBlock served;
    juce::StringArray asked;
    juce::WaitableEvent release;
    std::atomic<bool> hold { false };
    std::atomic<int> calls { 0 };
    // Runs on the card's job thread. asked and served are plain objects, so the test changes
    // served before it starts a download and reads asked after the downloads have finished; calls
    // and hold are atomic because both threads use them while a download is under way.
    card.fileFetcher = [&] (const juce::URL& url) {
        asked.add (url.toString (false));
        ++calls;
        // With hold set the download stays under way until the test signals. The limit of 20
        // seconds lets the thread end even if the test stopped before that.
        if (hold)
            release.wait (20000);
        return served;
    };

    struct Case
    {
        const char* name;
        std::function<juce::MemoryBlock()> bytes;
    };
    // The list gives the size and the SHA-256 of the true bytes. The first three cases have a
    // wrong size; the last flips one bit of byte 40, so the size fits and only the hash can tell.
    const Case failures[] = {
        { "nothing", [] { return juce::MemoryBlock(); } },
        { "one byte short", [&] { auto b = bytes; b.setSize (b.getSize() - 1); return b; } },
        { "one byte more", [&] { auto b = bytes; b.append ("x", 1); return b; } },
        { "a byte changed", [&] { auto b = bytes; static_cast<char*> (b.getData())[40] ^= 1; return b; } },
    };
    for (const auto& f : failures)
    {
        SCOPED_TRACE (f.name);
        served = f.bytes();
        // The click is only posted, so busy is still false right after it and waiting for that
        // alone would end at once. The raised count proves that this download was started before
        // its end is awaited.
        const int before = calls;
        card.list.packButtons[0]->triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return calls > before && ! card.busy; }, 20000));
        EXPECT_EQ (card.notice, "The download of Pack demo was incomplete or changed on the way. Nothing was installed.");
        EXPECT_TRUE (card.noticeIsError);
        EXPECT_EQ (changes, 0);
    }
    // The address is the site's base address followed by the entry's "file" value.
    EXPECT_EQ (asked[0], core::packsBaseAddress() + "demo.vekpack");

    // while the download runs Get is disabled and the list is not read
    served = bytes;
    // Set before the download starts, or the fetcher could run past its check and finish before
    // the next lines look at the card.
    hold = true;
    card.download (card.available[0]);
    EXPECT_EQ (card.notice, "Downloading Pack demo...");
    EXPECT_FALSE (card.list.packButtons[0]->isEnabled());
    card.showAvailablePacks();
    EXPECT_EQ (card.listNotice, "");
    // The event keeps the signal until a wait takes it, so this works even if the job thread has
    // not reached its wait yet.
    release.signal();
    ASSERT_TRUE (settle());
    EXPECT_EQ (card.notice, "Installed Pack demo: 2 scenes.");
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (card.list.packButtons.size(), 0) << "installed now";
    juce::StringArray left;
    // The store's folder is searched for files of any name, so a partial or temporary download
    // left there would show up as a second entry.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
        left.add (f.getFileName());
    EXPECT_EQ (left, juce::StringArray ("demo.vekpack")) << "the download file is gone";
}

// The card goes away while its fetcher is blocked, and the fetch then finishes with nobody to
// receive it. The test passes if handling the late result does not touch the destroyed card.
TEST (PacksCard, ACardDestroyedWhileAFetchWaitsDropsTheResult)
{
    core::PackStore store (test::makeTempFolder ("packs"), core::signingKeyText());
    // Both events are declared outside the block because the fetcher holds references to them and
    // still uses release after the card is gone.
    juce::WaitableEvent entered, release;
    // Each copy of the fetcher holds a copy of the token. The count falls back to 1, this variable
    // alone, when the last copy of the fetcher is destroyed.
    auto token = std::make_shared<int> (0);
    {
        auto card = std::make_unique<PacksCard> (store);
        card->listFetcher = [&entered, &release, token] {
            entered.signal();
            release.wait (20000);
            return signedList ({});
        };
        card->showAvailablePacks();
        // Makes sure the fetcher is really running before the block ends and destroys the card;
        // otherwise the card might go before the job had begun.
        ASSERT_TRUE (entered.wait (20000));
    }
    release.signal();
    // the job's copy of the fetcher goes when its thread ends, after it posted; one more round trip delivers it
    ASSERT_TRUE (pumpUntil ([&] { return token.use_count() == 1; }, 20000));
    bool delivered = false;
    // Posted messages are handled in order, so once this one has run, the job's earlier message
    // has been handled as well.
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });
    ASSERT_TRUE (pumpUntil ([&] { return delivered; }, 20000));
}

TEST (PacksCard, SwitchedOffSentenceCountsAndTexts)
{
    core::PackStore store (test::makeTempFolder ("packs"), core::signingKeyText());
    OpenPacksCard card (store);
    // Fills in only the switched-off keys, the part of a PackLoad that this test varies.
    const auto load = [] (juce::StringArray keys) {
        VisualEngine::PackLoad l;
        l.switchedOff = keys;
        return l;
    };
    card.setSwitchedOffScenes ({});
    EXPECT_EQ (card.switchedOffText(), "");
    EXPECT_FALSE (card.retryButton.isVisible());
    card.setSwitchedOffScenes ({ load ({}), load ({ "one" }) });
    EXPECT_EQ (card.switchedOffText(), "1 pack scene is switched off: last time it stopped the picture or TAVELIN. Try it again?");
    EXPECT_TRUE (card.retryButton.isVisible());
    // The keys are counted over all packs: two from the first and one from the second make 3, and
    // the sentence changes to the plural.
    card.setSwitchedOffScenes ({ load ({ "a", "b" }), load ({ "c" }) });
    EXPECT_EQ (card.switchedOffText(), "3 pack scenes are switched off: last time they stopped the picture or TAVELIN. Try them again?");
    int retries = 0;
    card.onRetrySwitchedOff = [&retries] { ++retries; };
    card.retryButton.triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return retries == 1; }, 2000));
    // A pack that loaded with nothing switched off counts as zero, so the button goes away
    // although the list of loads is not empty.
    card.setSwitchedOffScenes ({ load ({}) });
    EXPECT_FALSE (card.retryButton.isVisible());

    EXPECT_EQ (sceneCountText (0), "0 scenes");
    EXPECT_EQ (sceneCountText (1), "1 scene");
    EXPECT_EQ (sceneCountText (2), "2 scenes");
    for (int code : { 0, 13, 15 })
        EXPECT_EQ (packRefusalText ({ code, {}, {} }), "") << code;
    for (int code : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14 })
        EXPECT_NE (packRefusalText ({ code, {}, {} }), "") << code;
    // Codes 3 and 4 share one sentence, and the id given with the second makes no difference to
    // it.
    EXPECT_EQ (packRefusalText ({ 3, {}, {} }), packRefusalText ({ 4, "id", {} }));
}

TEST (PacksCard, LayoutAndTheOnceOnlyClose)
{
    core::PackStore store (test::makeTempFolder ("packs"), core::signingKeyText());
    OpenPacksCard card (store);
    card.setSize (900, 800);
    int closes = 0;
    card.onClose = [&closes] { ++closes; };
    card.open();
    const auto box = card.cardBounds();
    EXPECT_EQ (box.getWidth(), 420);
    EXPECT_EQ (box.getHeight(), 560);
    // The 420 px box less 12 px on each side gives 396. From 44 px below the top the view is 406
    // high and ends at 450, which is 110 above the bottom, just where the Try again button begins.
    EXPECT_EQ (card.viewport.getBounds(), juce::Rectangle<int> (box.getX() + 12, box.getY() + 44, 396, 406));
    EXPECT_EQ (card.list.getWidth(), 386);
    EXPECT_EQ (card.installButton.getBounds(), juce::Rectangle<int> (box.getX() + 20, box.getBottom() - 50, 170, 32));
    EXPECT_EQ (card.availableButton.getBounds(), juce::Rectangle<int> (box.getX() + 200, box.getBottom() - 50, 170, 32));
    EXPECT_EQ (card.retryButton.getBounds(), juce::Rectangle<int> (box.getRight() - 120, box.getBottom() - 110, 100, 28));
    EXPECT_EQ (card.getTitle(), "Scene packs");

    card.close();
    card.close(); // hidden already: nothing runs again
    EXPECT_EQ (closes, 1);
}

// Sends real HTTP requests to a server on this machine, so status codes, headers and a refused
// connection are met as the fetchers meet them in use, without the internet.
TEST (PacksFetchers, AgainstALoopbackServer)
{
    const std::string list = "{\"format\":1,\"packs\":[]}";
    test::LoopbackServer server ([&list] (int, const std::string& request) {
        // Cuts the path out of the request line: it starts after the four characters of "GET " and
        // ends at the next space. For "GET /packs/packs.json HTTP/1.1" that space is at 21, so 21
        // - 4 = 17 characters are taken.
        const auto path = request.substr (4, request.find (' ', 4) - 4);
        if (path == "/packs/packs.json")
            return test::LoopbackServer::reply ("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string (list.size())
                                                + "\r\nConnection: close\r\n\r\n" + list);
        if (path == "/packs/demo.vekpack")
            return test::LoopbackServer::reply ("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nbytes");
        // The error page has a body on purpose. A fetcher that ignored the status would return
        // this HTML as a signature or a pack.
        const std::string page = "<html>not here</html>";
        return test::LoopbackServer::reply ("HTTP/1.1 404 Not Found\r\nContent-Length: " + std::to_string (page.size())
                                            + "\r\nConnection: close\r\n\r\n" + page);
    });
    ASSERT_TRUE (server.isListening());
    const auto base = server.link ("/packs/");
    // The server has no route for the signature, so this one call gets a good list and an error
    // page, and only the latter is turned into an empty text.
    const auto [text, signature] = fetchPackList (base);
    EXPECT_EQ (text, juce::String (list));
    EXPECT_EQ (signature, "") << "an error page is not a signature";
    EXPECT_EQ (fetchPackFile (juce::URL (base + "demo.vekpack")), juce::MemoryBlock ("bytes", 5));
    EXPECT_EQ (fetchPackFile (juce::URL (base + "gone.vekpack")).getSize(), 0u) << "nor is it a pack";

    // a 404 list reads as a failed fetch, which the card reports as one, not as a list that fails its check
    const auto missing = fetchPackList (server.link ("/gone/"));
    EXPECT_EQ (missing.first, "");
    EXPECT_EQ (missing.second, "");
    core::PackStore store (test::makeTempFolder ("packs"), core::signingKeyText());
    OpenPacksCard card (store);
    card.listArrived (missing.first, missing.second);
    EXPECT_EQ (card.listNotice, "The list could not be read. Check the internet connection and try again.");

    // Covers the requests that got a 404 too. The line breaks on both sides make sure it is a
    // whole header line and not a part of another one.
    for (const auto& request : server.requests())
        EXPECT_NE (request.find ("\r\nUser-Agent: TAVELIN/1.5.2\r\n"), std::string::npos) << request;

    // With the server gone the same addresses give empty results, the same as for an error page,
    // so callers have one kind of failure to handle.
    server.stop();
    const auto stopped = fetchPackList (base);
    EXPECT_EQ (stopped.first, "");
    EXPECT_EQ (stopped.second, "");
    EXPECT_EQ (fetchPackFile (juce::URL (base + "demo.vekpack")).getSize(), 0u);
}

} // namespace
} // namespace tavelin
