// The signed update list: its rules, the offer and the daily check, and fetchText against a loopback server.
#include "Source/Core/Packs/SignedText.h"
#include "Source/Core/Runtime/UpdateList.h"
#include "Tests/Support/LoopbackServer.h"
#include "Tests/Support/PackFixtures.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavelin::core
{
namespace
{
using test::LoopbackServer;
using test::TestSigner;

// Sixty-four lower-case digits, sixteen repeated four times, so a case that drops or adds one
// lands on 63 or 65.
const juce::String goodSha = juce::String::repeatedString ("0123456789abcdef", 4);

// A list that passes every rule; `edit` changes it before it is written.
juce::String listText (const std::function<void (juce::DynamicObject&, juce::DynamicObject&)>& edit = {})
{
    // The objects are made with plain new and become owned once a juce::var holds them. The setup
    // object is held by the root's property alone, so an edit that removes or replaces "setup"
    // must not touch its second argument afterwards.
    auto* root = new juce::DynamicObject();
    auto* setup = new juce::DynamicObject();
    root->setProperty ("format", 1);
    root->setProperty ("version", "1.6.0");
    root->setProperty ("date", "2026-12-01");
    setup->setProperty ("file", "TAVELIN-1.6.0-setup.exe");
    setup->setProperty ("sha256", goodSha);
    setup->setProperty ("size", 1000);
    root->setProperty ("setup", juce::var (setup));
    auto* notes = new juce::DynamicObject();
    notes->setProperty ("en", "English notes");
    notes->setProperty ("ru", juce::String::fromUTF8 ("Русские заметки"));
    root->setProperty ("notes", juce::var (notes));
    // Holds a reference to the root while the edit works on it through a bare reference, and
    // releases the whole tree on return.
    const juce::var keep (root);
    if (edit)
        edit (*root, *setup);
    return juce::JSON::toString (keep) + "\n";
}

std::optional<UpdateInfo> parseSigned (const juce::String& text)
{
    // The signature is made over exactly the text handed in, after any edit, so a refusal in the
    // tests below comes from the rules for the fields and not from a stale signature.
    return parseUpdateManifest (text, TestSigner::build().sign (updateListPrefix, text), signingKeyText());
}

TEST (UpdateList, ASignedListAndItsFields)
{
    const auto text = listText();
    const auto signature = TestSigner::build().sign (updateListPrefix, text);
    // Line ends and blanks around the signature must not matter, since a signature read from a
    // file of its own often ends in a line feed.
    const auto info = parseUpdateManifest (text, "\r\n " + signature + " \n", signingKeyText());
    ASSERT_TRUE (info.has_value()) << "the signature is trimmed";
    EXPECT_EQ (info->version, "1.6.0");
    EXPECT_EQ (info->date, "2026-12-01");
    EXPECT_EQ (info->file, "TAVELIN-1.6.0-setup.exe");
    EXPECT_EQ (info->sha256, goodSha);
    EXPECT_EQ (info->size, 1000);
    EXPECT_EQ (info->notesEn, "English notes");
    // The list carries no "es" notes; a missing language gives an empty text and does not refuse
    // the list.
    EXPECT_EQ (info->notesEs, "");
    EXPECT_EQ (info->downloadUrl().toString (false), updateBaseAddress() + "TAVELIN-1.6.0-setup.exe");
    // The installer's name is put straight after the base address, so the closing slash has to be
    // part of the address.
    EXPECT_TRUE (updateBaseAddress().endsWith ("/tavelin/"));

    struct Refusal
    {
        const char* name;
        juce::String text;
        juce::String signature;
    };
    // The same list to a JSON reader but other bytes, which is what the signature covers.
    const auto crlf = text.replace ("\n", "\r\n");
    // In the first four rows the list itself is readable and the signature is what fails. The pack
    // list row uses the right key with another prefix, so a signature made for one kind of list
    // cannot be used for the other. The last row is signed correctly, which leaves its top-level
    // array as the reason.
    const Refusal refusals[] = {
        { "no signature", text, {} },
        { "signed by another pair", text, TestSigner::stranger().sign (updateListPrefix, text) },
        { "signed as a pack list", text, TestSigner::build().sign (packListPrefix, text) },
        { "a CR LF copy of a list signed with LF", crlf, signature },
        { "not an object", "[1]", TestSigner::build().sign (updateListPrefix, "[1]") },
    };
    for (const auto& r : refusals)
        EXPECT_FALSE (parseUpdateManifest (r.text, r.signature, signingKeyText()).has_value()) << r.name;
}

TEST (UpdateList, TheRulesOfEachField)
{
    using Edit = std::function<void (juce::DynamicObject&, juce::DynamicObject&)>;
    // Builds an edit that sets one key of the root. The value is captured by copy because the
    // returned function runs later, when the table is walked.
    const auto root = [] (const char* key, juce::var value) -> Edit {
        return [key, value] (juce::DynamicObject& r, juce::DynamicObject&) { r.setProperty (key, value); };
    };
    // The same for a key inside the setup object.
    const auto setup = [] (const char* key, juce::var value) -> Edit {
        return [key, value] (juce::DynamicObject&, juce::DynamicObject& s) { s.setProperty (key, value); };
    };
    struct Case
    {
        const char* name;
        Edit edit;
        bool accepted;
    };
    // Limits are tested from both sides where they have two. Four parts of six digits with three
    // dots make 27 characters, the longest version accepted. A name of 96 letters plus ".exe" is
    // 100 characters and passes, 97 gives 101 and fails. The "not hexadecimal" row drops one digit
    // and adds "g", so its length is still 64. The number 2 as version passes because it is read
    // as the text "2", a version of one part.
    const Case cases[] = {
        // versions
        { "a letter", root ("version", "1.6a"), false },
        { "two dots in a row", root ("version", "1..6"), false },
        { "a leading dot", root ("version", ".1.6"), false },
        { "a trailing dot", root ("version", "1.6."), false },
        { "five parts", root ("version", "1.2.3.4.5"), false },
        { "a part of seven digits", root ("version", "1.1234567"), false },
        { "28 characters", root ("version", "123456.123456.123456.1234567"), false },
        { "27 characters", root ("version", "123456.123456.123456.123456"), true },
        // sha256
        { "63 digits", setup ("sha256", goodSha.substring (1)), false },
        { "65 digits", setup ("sha256", goodSha + "0"), false },
        { "not hexadecimal", setup ("sha256", goodSha.substring (1) + "g"), false },
        // size
        { "size 0", setup ("size", 0), false },
        { "size 2^30 + 1", setup ("size", (juce::int64) 1073741825), false },
        { "size 1", setup ("size", 1), true },
        { "size 2^30", setup ("size", (juce::int64) 1073741824), true },
        // installer names
        { "ending in capitals", setup ("file", "setup.EXE"), false },
        { "a leading dot", setup ("file", ".setup.exe"), false },
        { "two dots in a row", setup ("file", "set..up.exe"), false },
        { "a blank", setup ("file", "set up.exe"), false },
        { "a slash", setup ("file", "../setup.exe"), false },
        { "101 characters", setup ("file", juce::String::repeatedString ("a", 97) + ".exe"), false },
        { "100 characters", setup ("file", juce::String::repeatedString ("a", 96) + ".exe"), true },
        { "no ending", setup ("file", "setup"), false },
        // the frame
        { "format 2", root ("format", 2), false },
        { "no setup", [] (juce::DynamicObject& r, juce::DynamicObject&) { r.removeProperty ("setup"); }, false },
        { "setup not an object", root ("setup", "setup.exe"), false },
        { "a number where text is expected", root ("version", 2), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseSigned (listText (c.edit)).has_value(), c.accepted) << c.name;

    // Capitals are accepted on reading but stored in lower case, so later comparisons with a
    // computed digest need no case rule.
    const auto upper = parseSigned (listText (setup ("sha256", goodSha.toUpperCase())));
    ASSERT_TRUE (upper.has_value());
    EXPECT_EQ (upper->sha256, goodSha) << "capitals are kept lower-cased";

    // Texts that are too long are cut, not refused. "ñ" takes two bytes in UTF-8, so a cut at 1200
    // bytes would leave 600 characters instead of 1200.
    const auto longNotes = parseSigned (listText ([] (juce::DynamicObject& r, juce::DynamicObject&) {
        auto* notes = new juce::DynamicObject();
        notes->setProperty ("en", juce::String::repeatedString ("n", 1500));
        notes->setProperty ("es", juce::String::repeatedString (juce::String::fromUTF8 ("ñ"), 1500));
        r.setProperty ("notes", juce::var (notes));
        r.setProperty ("date", juce::String::repeatedString ("d", 40));
    }));
    ASSERT_TRUE (longNotes.has_value());
    EXPECT_EQ (longNotes->notesEn.length(), 1200);
    EXPECT_EQ (longNotes->notesEs.length(), 1200) << "cut in characters, not bytes";
    // The edit put a new notes object in place of the one with Russian notes, so nothing of the
    // old one may show.
    EXPECT_EQ (longNotes->notesRu, "");
    EXPECT_EQ (longNotes->date.length(), 32);

    // Notes are optional as a whole; the joined text is empty only when all three languages are.
    const auto noNotes = parseSigned (listText ([] (juce::DynamicObject& r, juce::DynamicObject&) { r.removeProperty ("notes"); }));
    ASSERT_TRUE (noNotes.has_value());
    EXPECT_EQ (noNotes->notesEn + noNotes->notesRu + noNotes->notesEs, "");
}

TEST (UpdateList, NotesFollowTheLanguage)
{
    // Filled by hand, without Spanish notes, to show the fallback: "es" without a text and the
    // unknown "de" both end at English.
    UpdateInfo info;
    info.notesEn = "en";
    info.notesRu = "ru";
    struct Case
    {
        const char* code;
        const char* notes;
    };
    for (const auto& c : { Case { "ru", "ru" }, Case { "es", "en" }, Case { "en", "en" }, Case { "de", "en" } })
        EXPECT_EQ (info.notesFor (c.code), juce::String (c.notes)) << c.code << " (no Spanish notes)";
    info.notesEs = "es";
    EXPECT_EQ (info.notesFor ("es"), "es");
}

TEST (UpdateList, WhatIsOfferedAndWhenTheDailyCheckRuns)
{
    // The last two fields are the results expected from decideOffer with its last argument false
    // and then true. In the rows, 0 means nothing newer, 1 a newer version that was skipped, and 2
    // an offer.
    struct Offer
    {
        const char* offered;
        const char* running;
        const char* skipped;
        int automatic, asked;
    };
    // Versions compare part by part as numbers and missing parts count as 0: "1.6" equals the
    // skipped "1.6.0", 1.10 is above 1.9, and "01.5" is the same as "1.5". An unreadable offered
    // version gives 0, while an unreadable skipped one is ignored.
    const Offer offers[] = {
        { "1.6", "1.5.2", "1.6.0", 1, 2 },   // the skipped version, written another way
        { "1.6.1", "1.5.2", "1.6.0", 2, 2 }, // newer than the skipped one
        { "1.10", "1.9", "", 2, 2 },
        { "1.5.0", "1.5", "", 0, 0 },
        { "01.5", "1.5", "", 0, 0 },
        { "1.5.1", "1.5.2", "", 0, 0 },
        { "1.6x", "1.5.2", "", 0, 0 },
        { "1.6", "1.5.2", "not a version", 2, 2 },
    };
    for (const auto& o : offers)
    {
        EXPECT_EQ (decideOffer (o.offered, o.running, o.skipped, false), o.automatic) << o.offered << " automatic";
        EXPECT_EQ (decideOffer (o.offered, o.running, o.skipped, true), o.asked) << o.offered << " asked";
    }

    // Read once and passed in as both today's date and the last check, so a midnight during the
    // test cannot make the two differ.
    const auto today = checkDateText (juce::Time::currentTimeMillis());
    struct Due
    {
        bool autoCheck;
        juce::String last;
        int kind;
        bool due;
    };
    // From the first row on, the refused rows each change one thing: the last check is today, the
    // automatic check is off, or the kind is 0. An empty last date counts as never checked, so the
    // check is due.
    const Due dues[] = {
        { true, "2000-01-01", 2, true }, { true, "", 2, true },         { true, today, 2, false },
        { false, "2000-01-01", 2, false }, { true, "2000-01-01", 0, false },
    };
    for (const auto& d : dues)
        EXPECT_EQ (isDailyCheckDue (d.autoCheck, today, d.last, d.kind), d.due) << d.last << " kind " << d.kind;

    // juce::Time counts months from 0, so 11 is December. One minute before local midnight is
    // already the 18th in UTC for zones behind it, so a date taken in UTC would fail there.
    EXPECT_EQ (checkDateText (juce::Time (2026, 11, 17, 23, 59, 0, 0, true).toMilliseconds()), "2026-12-17")
        << "the local date";
}

TEST (UpdateList, FetchTextAgainstALoopbackServer)
{
    const auto list = listText();
    const auto signature = TestSigner::build().sign (updateListPrefix, list);
    // 307200 bytes, above the 262144 at which the list is cut.
    const std::string big (300 * 1024, 'x');
    const auto body = [] (const std::string& bytes) {
        return LoopbackServer::reply ("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string (bytes.size())
                                      + "\r\nConnection: close\r\n\r\n" + bytes);
    };
    // The handler refers to the texts above it, which are declared before the server and so
    // outlive it.
    LoopbackServer server ([&] (int, const std::string& request) {
        // Skips the four characters of "GET " and stops at the next blank: in "GET /empty
        // HTTP/1.1" that blank is at 10, and 10 - 4 gives the six characters of "/empty".
        const auto path = request.substr (4, request.find (' ', 4) - 4);
        if (path == "/tavelin/update.json")
            return body (list.toStdString());
        if (path == "/tavelin/update.json.sig")
            return body (signature.toStdString());
        if (path == "/big/update.json")
            return body (big);
        if (path == "/big/update.json.sig")
            return body (TestSigner::build().sign (updateListPrefix, juce::String (big)).toStdString());
        // The literal is split after the byte order mark because a hexadecimal escape would
        // otherwise swallow the "c" that follows.
        if (path == "/utf8bom")
            return body ("\xEF\xBB\xBF" "caf\xC3\xA9");
        // The length is given because the zero bytes would end the string early: two bytes of
        // order mark and four characters of two bytes make 10.
        if (path == "/utf16")
            return body (std::string ("\xFF\xFE" "c\0a\0f\0\xE9\0", 10));
        // A lone E9 is not valid UTF-8, so the reader has to fall back. Byte 80 tells the
        // fallbacks apart: it is the euro sign in Windows-1252 and a control character in Latin-1.
        if (path == "/cp1252")
            return body ("caf\xE9 \x80");
        if (path == "/empty")
            return body ("");
        // The 404 answer has a body on purpose, so that an empty result can only come from looking
        // at the status.
        const std::string page = "<html>not here</html>";
        return LoopbackServer::reply ("HTTP/1.1 404 Not Found\r\nContent-Length: " + std::to_string (page.size())
                                      + "\r\nConnection: close\r\n\r\n" + page);
    });
    ASSERT_TRUE (server.isListening());

    struct Case
    {
        const char* path;
        juce::String text;
    };
    const Case cases[] = {
        { "/utf8bom", juce::String::fromUTF8 ("café") },
        { "/utf16", juce::String::fromUTF8 ("café") },
        { "/cp1252", juce::String::fromUTF8 ("café €") },
        { "/empty", "" },
        { "/missing", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (fetchText (juce::URL (server.link (c.path)), 4096), c.text) << c.path;
    // The text is all one-byte letters, so characters and bytes count the same here.
    EXPECT_EQ (fetchText (juce::URL (server.link ("/big/update.json")), 262144).length(), 262144) << "cut at the limit";

    // The address ends in a slash and the two file names are added to it. The pair holds the list
    // first and its signature second, and the list must arrive unchanged or the signature would no
    // longer fit.
    const auto fetched = fetchUpdateList (server.link ("/tavelin/"));
    EXPECT_EQ (fetched.first, list);
    EXPECT_EQ (fetched.second, signature);
    EXPECT_TRUE (parseUpdateManifest (fetched.first, fetched.second, signingKeyText()).has_value());

    // The served signature covers all 307200 bytes, while 262144 of them arrive.
    const auto cut = fetchUpdateList (server.link ("/big/"));
    EXPECT_EQ (cut.first.length(), 262144);
    EXPECT_FALSE (parseUpdateManifest (cut.first, cut.second, signingKeyText()).has_value()) << "a cut list fails";

    // Taken before the call, so the comparison below counts this fetch alone. Waiting for one more
    // connection and then asking for exactly one shows that the signature was not requested.
    const int before = server.connections();
    const auto missing = fetchUpdateList (server.link ("/gone/"));
    EXPECT_EQ (missing.first, "") << "a 404 page is no list";
    EXPECT_EQ (missing.second, "");
    ASSERT_TRUE (server.waitForConnections (before + 1, 5000));
    EXPECT_EQ (server.connections(), before + 1) << "no signature request after an empty list";
    for (const auto& request : server.requests())
        EXPECT_NE (request.find ("\r\nUser-Agent: TAVELIN/1.5.2\r\n"), std::string::npos) << request;

    // The same path answered with a list before, so the empty text now comes from the refused
    // connection.
    server.stop();
    EXPECT_EQ (fetchText (juce::URL (server.link ("/tavelin/update.json")), 4096), "") << "nobody listening";
}

} // namespace
} // namespace tavelin::core
