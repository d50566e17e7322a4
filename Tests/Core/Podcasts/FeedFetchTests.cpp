/*
 * Fetches podcast feeds over real HTTP from small servers inside the test process and checks both
 * directions: the request lines the server saw, and the podcast or error text the caller got back.
 * Each LoopbackServer gets a scripted answer, so empty, oversized, failing and malformed replies
 * can be repeated at will. Errors stay in English inside the result, and feedErrorText turns them
 * into the interface language afterwards.
 */
#include "Source/Core/Podcasts/PodcastFeeds.h"
#include "Source/Core/Podcasts/RangeSource.h"
#include "Source/Core/Settings/Translation.h"
#include "Tests/Core/Podcasts/RangeServer.h"

#include <gtest/gtest.h>

using namespace tavelin::core;
using tavelin::test::LoopbackServer;
using tavelin::test::notCancelled;

namespace
{

// enclosureUrl goes into the attribute unescaped, so it must already be valid XML text; a later
// test relies on this to pass character references through. Titles and guids are numbered, which
// keeps the items distinct.
std::string feedText (int items, const std::string& enclosureUrl = "https://cdn.example/e.mp3")
{
    std::string text = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Served</title>";
    for (int i = 0; i < items; ++i)
        text += "<item><title>E" + std::to_string (i) + "</title><enclosure url=\"" + enclosureUrl
            + "\" type=\"audio/mpeg\"/><guid>" + std::to_string (i) + "</guid></item>";
    return text + "</channel></rss>";
}

LoopbackServer::Answer answerWith (const std::string& body)
{
    return LoopbackServer::reply ("HTTP/1.0 200 OK\r\nContent-Type: application/rss+xml\r\n\r\n" + body);
}
} // namespace

TEST (FeedFetch, SendsTheAcceptLineAndParsesTheAnswer)
{
    LoopbackServer server (LoopbackServer::always (answerWith (feedText (3))));
    const auto feed = fetchPodcastFeed (server.link ("/rss"), notCancelled);
    ASSERT_TRUE (feed.ok) << feed.error;
    EXPECT_EQ (feed.podcast.title, "Served");
    EXPECT_EQ (feed.podcast.episodes.size(), 3u);
    ASSERT_EQ (server.requests().size(), 1u);
    const auto request = server.requests()[0];
    EXPECT_NE (request.find ("\r\nAccept: application/rss+xml, application/xml;q=0.9, text/xml;q=0.8, */*;q=0.5\r\n"),
               std::string::npos)
        << request;
    // Finding the same place from the front and from the back proves there is a single such line.
    // The colon keeps headers such as Accept-Encoding out of the match.
    EXPECT_EQ (request.find ("\r\nAccept:"), request.rfind ("\r\nAccept:")) << "one Accept line:\n" << request;
    EXPECT_NE (request.find ("\r\nUser-Agent: TAVELIN/1.5.2\r\n"), std::string::npos) << request;
}

TEST (FeedFetch, ReadsAtMostSixMebibytes)
{
    // the document is whole within the first 6 MiB; past them the server keeps sending nothing, so a reader
    // that went on would wait out its 30 s
    auto text = feedText (2);
    // Spaces fill the text to 10,000 bytes past 6 MiB. White space after the closing tag is legal
    // XML, so a cut anywhere in it leaves a complete document. The subtraction is unsigned and
    // needs a text shorter than 6 MiB.
    text += std::string ((size_t) (6 * 1048576) - text.size() + 10000, ' ');
    LoopbackServer server ([text] (int, const std::string&) {
        LoopbackServer::Answer answer;
        answer.steps.push_back ({ "HTTP/1.0 200 OK\r\n\r\n" + text });
        answer.holdOpen = true;
        return answer;
    });
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto feed = fetchPodcastFeed (server.link ("/big"), notCancelled);
    // 10 s lies well above a loopback transfer and well below the 30 s wait, so the time alone
    // shows whether the reader stopped at the limit.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0);
    ASSERT_TRUE (feed.ok) << feed.error;
    EXPECT_EQ (feed.podcast.episodes.size(), 2u);

    // 7 MiB of items: what arrived is cut inside an item, so it is no longer XML
    auto seven = feedText (70000);
    ASSERT_GT (seven.size(), (size_t) 7 * 1048576);
    LoopbackServer full (LoopbackServer::always (answerWith (seven)));
    const auto cut = fetchPodcastFeed (full.link ("/big"), notCancelled);
    EXPECT_FALSE (cut.ok);
    EXPECT_EQ (cut.error, "This is not a podcast feed (the text is not valid XML)");
}

TEST (FeedFetch, FailuresInServerWords)
{
    LoopbackServer empty (LoopbackServer::always (LoopbackServer::reply ("HTTP/1.0 200 OK\r\n\r\n")));
    LoopbackServer missing (LoopbackServer::always (LoopbackServer::reply ("HTTP/1.0 404 Not Found\r\n\r\n")));
    LoopbackServer failing (LoopbackServer::always (LoopbackServer::reply ("HTTP/1.0 503 Busy\r\n\r\n")));
    LoopbackServer page (LoopbackServer::always (answerWith ("<html><body>a web page</body></html>")));
    LoopbackServer garbage (LoopbackServer::always (answerWith ("not < xml")));
    // Set before the fetch begins, so the "stopped" case must report the stop rather than the
    // empty answer its server would give.
    const std::atomic<bool> cancelled { true };
    struct Case
    {
        const char* name;
        juce::String link;
        // A reference, not a copy: an atomic cannot be copied, and the flag must outlive the
        // table.
        const std::atomic<bool>& cancel;
        const char* error;
        const char* russian; // what the Russian interface shows
    } cases[] = {
        { "empty answer", empty.link ("/rss"), notCancelled, "The server sent nothing", "Сервер ничего не прислал" },
        { "refused port", "http://127.0.0.1:" + juce::String (LoopbackServer::unusedPort()) + "/rss", notCancelled,
          "Cannot connect to the server", "Не удаётся подключиться к серверу" },
        { "not found", missing.link ("/rss"), notCancelled, "The server was not found (404)",
          "Сервер не найден (404)" },
        { "another status", failing.link ("/rss"), notCancelled, "The server answered 503", "Сервер ответил: 503" },
        { "not a link", "feed me", notCancelled, "This is not a web address", "Это не веб-адрес" },
        { "stopped", empty.link ("/rss"), cancelled, "Stopped", "Остановлено" },
        { "not XML", garbage.link ("/rss"), notCancelled, "This is not a podcast feed (the text is not valid XML)",
          "Это не лента подкаста (текст не является правильным XML)" },
        { "a web page", page.link ("/rss"), notCancelled, "This is not a podcast feed (no RSS channel in it)",
          "Это не лента подкаста (в ней нет канала RSS)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto feed = fetchPodcastFeed (c.link, c.cancel);
        EXPECT_FALSE (feed.ok);
        // These checks use EXPECT, not ASSERT: an ASSERT that failed after the switch to Russian
        // would return from the test and leave that language set for the tests that follow.
        EXPECT_EQ (feed.error, c.error);
        EXPECT_EQ (feedErrorText (feed.error), c.error) << "English stays as it is";
        tavelin::setLanguage ("ru");
        // The literals hold UTF-8 bytes, which juce::String's plain char constructor does not
        // decode, so the conversion is spelled out.
        EXPECT_EQ (feedErrorText (feed.error), juce::String::fromUTF8 (c.russian));
        tavelin::setLanguage ("en");
    }
    // A text without a translation comes back as it was given.
    EXPECT_EQ (feedErrorText ("Something new"), "Something new");
}

TEST (FeedFetch, AnEnclosureLinkCannotAddARequestLine)
{
    LoopbackServer audio (LoopbackServer::always (LoopbackServer::reply ("HTTP/1.0 200 OK\r\n\r\n")));
    // The XML parser turns &#13;&#10; into a real CR and LF inside the link. Typed as plain line
    // breaks they would reach the reader as spaces, since XML normalizes white space in
    // attributes.
    const auto hostile = audio.link ("/a.mp3").toStdString() + "&#13;&#10;Injected: x";
    LoopbackServer feedServer (LoopbackServer::always (answerWith (feedText (1, hostile))));
    const auto feed = fetchPodcastFeed (feedServer.link ("/rss"), notCancelled);
    ASSERT_TRUE (feed.ok) << feed.error;
    ASSERT_EQ (feed.podcast.episodes.size(), 1u);
    const auto url = feed.podcast.episodes[0].url;
    // Confirms that the line break survives parsing, so the refusal below is the work of
    // RangeSource::open and not of the feed parser.
    EXPECT_TRUE (url.contains ("\r\nInjected: x"));

    juce::String error;
    EXPECT_EQ (RangeSource::open (url, notCancelled, error, RangeSource::httpOpener()), nullptr);
    EXPECT_FALSE (error.isEmpty());
    // Passes with no requests at all as well; what counts is that none of them carries the extra
    // line.
    for (const auto& request : audio.requests())
        EXPECT_EQ (request.find ("Injected"), std::string::npos) << request;
}
