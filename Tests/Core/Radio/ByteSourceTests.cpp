/*
 * Checks how a radio or web link is opened and read: the request text, the answer's status line
 * and headers, redirects, time limits, stopping, cancelling and reading a body up to a cap. Nearly
 * all tests talk over a real socket to a loopback server that plays a scripted answer. openLink
 * opens and times a link, and readSome then takes bytes from the source it returned. The time
 * checks have two sides where waiting is the point: long enough to show that the limit was kept,
 * and short enough to show that nothing hung.
 */
#include "Source/Core/Radio/ByteSource.h"
#include "Source/Core/Radio/SocketSource.h"
#include "Tests/Support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tavelin::core;
using tavelin::test::LoopbackServer;

namespace
{
// the open's time limit in these tests; every answer that comes at all comes at once from the loopback server
constexpr int limitMs = 300;

// What one open gave: a source, or a null source with the sentence that says why, and the time it
// took.
struct Opened
{
    std::unique_ptr<ByteSource> source;
    juce::String error;
    double ms = 0;
};

// Only the open itself is timed. Without a stop flag of the caller's, a static one that stays
// clear is used, so that the reference stays good after this call returns.
Opened openLink (const juce::String& link, const OpenOptions& options = {}, int timeoutMs = limitMs,
                 const std::atomic<bool>* stopFlag = nullptr)
{
    static const std::atomic<bool> notStopped { false };
    Opened opened;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    opened.source = openByteSource (link, stopFlag != nullptr ? *stopFlag : notStopped, opened.error, timeoutMs,
                                    options);
    opened.ms = juce::Time::getMillisecondCounterHiRes() - start;
    return opened;
}

// A read that gives 0 (nothing came in time) or -1 (ended or cancelled) becomes an empty string
// here. Tests that have to tell the two apart call read() themselves.
std::string readSome (ByteSource& source, int maxBytes = 4096, int timeoutMs = limitMs)
{
    std::string bytes ((size_t) maxBytes, '\0');
    const int got = source.read (bytes.data(), maxBytes, timeoutMs);
    bytes.resize ((size_t) juce::jmax (0, got));
    return bytes;
}

// Sends `bytes`, if there are any, and then keeps the connection open. With no bytes it is a
// station that accepts the connection and says nothing, so the client's own limit has to end the
// wait.
LoopbackServer::Answer held (std::string bytes = {})
{
    LoopbackServer::Answer answer;
    if (! bytes.empty())
        answer.steps.push_back ({ std::move (bytes) });
    answer.holdOpen = true;
    return answer;
}

std::string portText (const LoopbackServer& server)
{
    return std::to_string (server.port());
}
} // namespace

// Compares whole requests byte for byte, so a change in the order of the lines, their spelling or
// the version number shows up here.
TEST (SocketSource, SendsTheRequestAsWritten)
{
    LoopbackServer server (LoopbackServer::always (LoopbackServer::reply ("HTTP/1.0 200 OK\r\n\r\n")));
    ASSERT_TRUE (server.isListening());

    OpenOptions radio;
    radio.icyMetadata = true;
    // the fragment is never sent; the user part is not part of the host
    ASSERT_NE (openLink (server.link ("/a?b#fragment"), radio).source, nullptr);
    // This link has a query but no path; the request line below must still begin with a slash,
    // "/?b".
    ASSERT_NE (openLink ("http://listener@127.0.0.1:" + juce::String (server.port()) + "?b", radio).source, nullptr);
    OpenOptions ranged;
    // Extra lines bring their own line ends and go between Accept and Connection. One without its
    // "\r\n" would run into the line that follows.
    ranged.extraHeaders = "Range: bytes=100-\r\nAccept-Language: en\r\n";
    ASSERT_NE (openLink (server.link ("/feed"), ranged).source, nullptr);

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 3u);
    const auto host = "Host: 127.0.0.1:" + portText (server) + "\r\n";
    EXPECT_EQ (requests[0], "GET /a?b HTTP/1.0\r\n" + host
                                + "User-Agent: TAVELIN/1.5.2\r\nAccept: */*\r\nIcy-MetaData: 1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ (requests[1], "GET /?b HTTP/1.0\r\n" + host
                                + "User-Agent: TAVELIN/1.5.2\r\nAccept: */*\r\nIcy-MetaData: 1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ (requests[2], "GET /feed HTTP/1.0\r\n" + host
                                + "User-Agent: TAVELIN/1.5.2\r\nAccept: */*\r\nRange: bytes=100-\r\n"
                                  "Accept-Language: en\r\nConnection: close\r\n\r\n");
}

// Looks at the request text alone, without a server, since a loopback server cannot be expected to
// get port 80.
TEST (SocketSource, HostLineOnTheDefaultPortHasNoPort)
{
    EXPECT_EQ (SocketSource::requestText (parseWebLink ("http://radio.example/live"), {}),
               "GET /live HTTP/1.0\r\nHost: radio.example\r\nUser-Agent: TAVELIN/1.5.2\r\nAccept: */*\r\n"
               "Connection: close\r\n\r\n");
    EXPECT_TRUE (SocketSource::requestText (parseWebLink ("http://radio.example:8000/"), {})
                     .contains ("\r\nHost: radio.example:8000\r\n"));
}

// The brackets keep the colons of the address apart from the one before the port, as in
// "[::1]:8000".
TEST (SocketSource, Ipv6LiteralKeepsItsBracketsInTheHostLine)
{
    LoopbackServer::Options options;
    options.ipv6 = true;
    LoopbackServer server (LoopbackServer::always (LoopbackServer::reply ("ICY 200 OK\r\n\r\n")), options);
    // Skipped and not failed, because the address depends on the machine's setup and not on the
    // code under test.
    if (! server.isListening())
        GTEST_SKIP() << "this machine has no IPv6 loopback address";

    const auto opened = openLink (server.link ("/x"));
    ASSERT_NE (opened.source, nullptr) << opened.error;
    ASSERT_EQ (server.requests().size(), 1u);
    EXPECT_EQ (server.requests()[0], "GET /x HTTP/1.0\r\nHost: [::1]:" + portText (server)
                                         + "\r\nUser-Agent: TAVELIN/1.5.2\r\nAccept: */*\r\nConnection: close\r\n\r\n");
}

// One table covers the answers that open and those that are refused. Successful rows hold the
// connection open, so that the read afterwards meets a live stream, while refusals mostly reply
// and close.
TEST (ByteSource, AnswersGiveStatusHeadersAndTheirSentences)
{
    const std::string headerLine = "X-Pad: " + std::string (100, 'p') + "\r\n";
    std::string exactlyFull = "HTTP/1.0 200 OK\r\n";
    while (exactlyFull.size() + headerLine.size() + 2 <= 16384)
        exactlyFull += headerLine;
    exactlyFull += std::string (16384 - 4 - exactlyFull.size(), 'x') + "\r\n\r\n";
    std::string overFull = "HTTP/1.0 200 OK\r\nX-Pad: ";
    // One byte over the limit, with no blank line in it: 24 bytes of text and 16,361 of padding.
    // As the connection is held open, the refusal can come neither from a close nor from a
    // finished header.
    overFull += std::string (16385 - overFull.size(), 'p');

    struct Case
    {
        const char* name;
        LoopbackServer::Answer answer;
        const char* error; // empty: opens
        // Status and first bytes are looked at only in rows that open; the others leave them at 0
        // and empty.
        int status;
        std::string firstBytes;
    };
    // An ICY line without a number counts as 200, bare line feeds end a header as well as CR LF
    // does, and 206 opens just as 200 does. The refusals each pin the exact sentence shown to the
    // listener.
    const Case cases[] = {
        { "ICY 200 OK", held ("ICY 200 OK\r\nicy-metaint: 16000\r\n\r\nAUDIO"), "", 200, "AUDIO" },
        { "bare ICY", held ("ICY\r\nicy-name: Test\r\n\r\nxyz"), "", 200, "xyz" },
        { "ICY without a number", held ("ICY OK\r\n\r\nxyz"), "", 200, "xyz" },
        { "LF LF", held ("HTTP/1.0 200 OK\nContent-Type: audio/mpeg\n\nabc"), "", 200, "abc" },
        { "audio in the header's packet", held ("HTTP/1.1 206 Partial\r\n\r\n\xff\xfb\x90"), "", 206,
          "\xff\xfb\x90" },
        { "16,384 header bytes", held (exactlyFull + "body"), "", 200, "body" },
        { "16,385 header bytes", held (overFull), "This is not a radio stream", 0, {} },
        { "not HTTP", LoopbackServer::reply ("SSH-2.0-OpenSSH_9.2\r\n\r\n"), "This is not a radio stream", 0, {} },
        { "404", LoopbackServer::reply ("HTTP/1.0 404 Not Found\r\n\r\n"), "The station was not found (404)", 0, {} },
        { "401", LoopbackServer::reply ("HTTP/1.0 401 No\r\n\r\n"), "The station does not let this program in", 0,
          {} },
        { "403", LoopbackServer::reply ("HTTP/1.0 403 No\r\n\r\n"), "The station does not let this program in", 0,
          {} },
        { "500", LoopbackServer::reply ("HTTP/1.0 500 Oops\r\n\r\n"), "The station answered 500", 0, {} },
        { "redirect without a location", LoopbackServer::reply ("HTTP/1.0 302 Found\r\n\r\n"),
          "The station answered 302", 0, {} },
        { "no answer in time", held(), "The station does not answer", 0, {} },
        { "close inside the header", LoopbackServer::reply ("HTTP/1.0 200 OK\r\nContent-Ty"),
          "The station closed the connection", 0, {} },
    };
    for (const auto& c : cases)
    {
        // A new server for every row, so that no connection or held answer carries over into the
        // next.
        LoopbackServer server (LoopbackServer::always (c.answer));
        ASSERT_TRUE (server.isListening());
        auto opened = openLink (server.link ("/live"));
        if (std::string (c.error).empty())
        {
            ASSERT_NE (opened.source, nullptr) << c.name << ": " << opened.error;
            EXPECT_EQ (opened.source->status(), c.status) << c.name;
            EXPECT_EQ (opened.source->finalLink(), server.link ("/live")) << c.name;
            // These bytes were sent together with the header, so they may already have been taken
            // off the socket while it was read. They must come out first and unchanged.
            EXPECT_EQ (readSome (*opened.source), c.firstBytes) << c.name;
        }
        else
        {
            EXPECT_EQ (opened.source, nullptr) << c.name;
            EXPECT_EQ (opened.error, c.error) << c.name;
        }
        EXPECT_LT (opened.ms, limitMs + 700) << c.name;
    }
}

// Repeats, odd spacing and broken lines in one answer. Names are stored in lower case but found in
// any case, and values lose the blanks around them.
TEST (ByteSource, HeadersAreLowerCaseAndTheLaterOneHolds)
{
    LoopbackServer server (LoopbackServer::always (
        held ("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nX-Twice: first\r\nx-twice:  second \r\n"
              "NoColon\r\n: no name\r\nicy-br:128\r\n\r\n")));
    auto opened = openLink (server.link());
    ASSERT_NE (opened.source, nullptr) << opened.error;
    const auto& headers = opened.source->headers();
    // Three keys from six lines: the line without a colon and the one without a name are dropped.
    // "x-twice" keeps its first place though its value comes from the later line.
    EXPECT_EQ (headers.getAllKeys().joinIntoString (","), "content-type,x-twice,icy-br");
    EXPECT_EQ (opened.source->header ("CONTENT-TYPE"), "audio/mpeg");
    EXPECT_EQ (opened.source->header ("X-Twice"), "second");
    EXPECT_EQ (opened.source->header ("icy-br"), "128");
}

// The lower bound of 240 leaves 10 ms for timers that fire a little early; the upper one comes to
// 950 ms.
TEST (ByteSource, NoAnswerWaitsTheWholeLimit)
{
    LoopbackServer server (LoopbackServer::always (held()));
    const auto opened = openLink (server.link(), {}, 250);
    EXPECT_EQ (opened.error, "The station does not answer");
    EXPECT_GE (opened.ms, 240);
    EXPECT_LT (opened.ms, 250 + 200 + 500) << "at most one 200 ms wait past the limit";
}

// A link that is well formed but has nobody listening gets as far as connecting. The others are
// turned down from their text alone, which the connection count at the end proves.
TEST (ByteSource, LinksThatCannotBeOpened)
{
    const auto refused = openLink ("http://127.0.0.1:" + juce::String (LoopbackServer::unusedPort()) + "/");
    EXPECT_EQ (refused.error, "Cannot connect to the station");

    LoopbackServer server (LoopbackServer::always (LoopbackServer::reply ("HTTP/1.0 200 OK\r\n\r\n")));
    // Line breaks in a path would add header lines or a second request if they were written into
    // the request as they stand. The other rows have a wrong scheme, no scheme, a tab and port 0.
    for (const auto& link : { juce::String ("ftp://127.0.0.1/"), juce::String ("127.0.0.1/live"),
                              server.link ("/a\r\nX-Injected: 1"), server.link ("/a\r\n\r\nGET /b"),
                              server.link ("/a\tb"), juce::String ("http://127.0.0.1:0/") })
    {
        const auto opened = openLink (link);
        EXPECT_EQ (opened.source, nullptr) << link;
        EXPECT_EQ (opened.error, "This is not a radio link") << link;
    }
    EXPECT_EQ (server.connections(), 0) << "a link with control characters never reaches the station";
}

// The open has 5 seconds, but has to return soon after the flag is set from another thread.
TEST (ByteSource, StopEndsTheWaitForTheHeader)
{
    LoopbackServer server (LoopbackServer::always (held()));
    std::atomic<bool> stop { false };
    std::thread stopper ([&] {
        // Waiting for the connection puts the stop into the wait for the header. Set earlier, it
        // could end the open before it had connected.
        server.waitForConnections (1, 2000);
        stop = true;
    });
    const auto opened = openLink (server.link(), {}, 5000, &stop);
    stopper.join();
    EXPECT_EQ (opened.error, "Stopped");
    EXPECT_LT (opened.ms, 1500) << "noticed within a 200 ms wait";
}

// With the answer at r5 the chain needs five redirects and opens; with the answer at r6 it needs a
// sixth and fails. Both runs make six connections, r0 to r5.
TEST (ByteSource, FollowsFiveRedirectsAndRefusesTheSixth)
{
    // "/r<k>" sends on to "r<k+1>" until "/r<last>", which answers; the locations take turns in their forms
    auto chain = [] (int last, int port) {
        // Copies of both values are captured, because the returned handler is used after the call
        // that made it has ended.
        return [last, port] (int, const std::string& request) {
            // "GET /dir/r" is 10 characters long, so the number starts at index 10: "GET /dir/r3
            // HTTP/1.0" gives "3 " and so 3. The jmin keeps substr from throwing on a shorter
            // request.
            const auto digits = request.substr (juce::jmin (request.size(), (size_t) 10), 2);
            const int k = juce::String (digits).getIntValue();
            if (k >= last)
                return LoopbackServer::reply ("ICY 200 OK\r\n\r\nend");
            const auto next = "r" + std::to_string (k + 1);
            // In turn a name beside the current path, an absolute path, a link without its scheme
            // and a full link. So r0 sends on to "r1", r1 to "/dir/r2", and r4 starts over with
            // "r5".
            const std::string forms[] = { next, "/dir/" + next, "//127.0.0.1:" + std::to_string (port) + "/dir/" + next,
                                          "http://127.0.0.1:" + std::to_string (port) + "/dir/" + next };
            return LoopbackServer::reply ("HTTP/1.0 302 Found\r\nLocation: " + forms[k % 4] + "\r\n\r\n");
        };
    };
    {
        std::atomic<int> port { 0 };
        // The port is known only once the server exists, yet the handler needs it for its
        // locations. The chain is therefore built anew for each request and reads the port then,
        // after the line below has set it. It is atomic because the handler runs on the server's
        // side.
        LoopbackServer server ([&] (int i, const std::string& r) { return chain (5, port) (i, r); });
        port = server.port();
        auto opened = openLink (server.link ("/dir/r0"));
        ASSERT_NE (opened.source, nullptr) << opened.error;
        EXPECT_EQ (opened.source->finalLink(), server.link ("/dir/r5"));
        EXPECT_EQ (readSome (*opened.source), "end");
        const auto requests = server.requests();
        ASSERT_EQ (requests.size(), 6u);
        // Twelve characters take in the blank after the digit, so the whole path is compared and
        // not just its beginning.
        for (size_t k = 0; k < requests.size(); ++k)
            EXPECT_EQ (requests[k].substr (0, 12), "GET /dir/r" + std::to_string (k) + " ") << "relative forms resolve";
    }
    {
        std::atomic<int> port { 0 };
        LoopbackServer server ([&] (int i, const std::string& r) { return chain (6, port) (i, r); });
        port = server.port();
        const auto opened = openLink (server.link ("/dir/r0"));
        EXPECT_EQ (opened.error, "Too many redirects");
        EXPECT_EQ (server.connections(), 6);
    }
}

// A location comes from the server and has to pass the same checks as a link the user typed. A
// blank is escaped and followed; control characters, NUL among them, end the open.
TEST (ByteSource, RedirectsWithHostileLocations)
{
    // "/start" sends on to the case's location; what arrives at "/..." is logged
    struct Case
    {
        // The locations with a NUL are built with their length, 15 and 6 bytes, because a string
        // made from a plain literal would stop at the NUL and the case would test nothing.
        const char* name;
        std::string location;
        const char* error; // empty: the redirect is followed
        const char* requestLine;
    } cases[] = {
        { "a blank in the path", "/my station/live", "", "GET /my%20station/live HTTP/1.0" },
        { "a NUL in the path", std::string ("/live\0/../admin", 15), "This is not a radio link", "" },
        { "a NUL at the end", std::string ("/live\0", 6), "This is not a radio link", "" },
        { "a tab", "/a\tb", "This is not a radio link", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoopbackServer server ([&] (int, const std::string& request) {
            // rfind with position 0 can match only at the very start, so this is a test for the
            // prefix.
            if (request.rfind ("GET /start ", 0) == 0)
                return LoopbackServer::reply ("HTTP/1.0 302 Found\r\nLocation: " + c.location + "\r\n\r\n");
            return LoopbackServer::reply ("ICY 200 OK\r\n\r\nend");
        });
        auto opened = openLink (server.link ("/start"));
        const auto requests = server.requests();
        if (std::string (c.error).empty())
        {
            ASSERT_NE (opened.source, nullptr) << opened.error;
            ASSERT_EQ (requests.size(), 2u);
            EXPECT_EQ (requests[1].substr (0, requests[1].find ("\r\n")), c.requestLine);
        }
        else
        {
            EXPECT_EQ (opened.source, nullptr);
            EXPECT_EQ (opened.error, c.error);
            // Only "/start" was requested. Cutting the location at the NUL and asking for "/live"
            // would make a second request.
            EXPECT_EQ (requests.size(), 1u) << "the cut link is never asked for";
        }
    }
}

// Bytes that came with the header are handed out before the socket is read again, in pieces as
// small as the caller asks for.
TEST (ByteSource, ReadsHandOutLeftoverThenTheSocket)
{
    LoopbackServer::Answer answer;
    answer.steps = { { "HTTP/1.0 200 OK\r\n\r\nfirst", 30 }, { "second" } };
    LoopbackServer server (LoopbackServer::always (answer));
    auto opened = openLink (server.link());
    ASSERT_NE (opened.source, nullptr) << opened.error;
    char two[2];
    // A read of no bytes is an error and takes nothing: the next read still begins with the "f" of
    // "first".
    EXPECT_EQ (opened.source->read (two, 0, 10), -1);
    EXPECT_EQ (opened.source->read (two, 2, 10), 2);
    EXPECT_EQ (std::string (two, 2), "fi");
    EXPECT_EQ (readSome (*opened.source, 3), "rst") << "the rest of the leftover first";
    EXPECT_EQ (readSome (*opened.source, 4096, 1000), "second");
    EXPECT_EQ (readSome (*opened.source, 4096, 1000), "");
    char one;
    // readSome has just given an empty string, which could also mean that nothing came in time.
    // The direct read shows that it is the end, and that the end is reported again on a further
    // call.
    EXPECT_EQ (opened.source->read (&one, 1, 100), -1) << "the end of the answer";
}

// Tells the two results without data apart: 0 means quiet but still connected, so reading may go
// on, and -1 means over. The server sends a header and then stays silent throughout.
TEST (ByteSource, ReadGivesZeroWhenNothingCameAndCancelReleasesIt)
{
    LoopbackServer server (LoopbackServer::always (held ("HTTP/1.0 200 OK\r\n\r\n")));
    auto opened = openLink (server.link());
    ASSERT_NE (opened.source, nullptr) << opened.error;
    char buffer[64];
    EXPECT_EQ (opened.source->read (buffer, sizeof (buffer), 30), 0);

    // Lets the other thread begin its 50 ms pause only when the main thread is about to read, so
    // the cancel most likely meets a read that is already waiting.
    std::atomic<bool> reading { false };
    std::thread canceller ([&] {
        while (! reading)
            std::this_thread::yield();
        // lets the read get inside its wait
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        opened.source->cancel();
    });
    const auto start = juce::Time::getMillisecondCounterHiRes();
    reading = true;
    const int got = opened.source->read (buffer, sizeof (buffer), 3000);
    const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
    // Joined before the checks and before `opened` goes, since the other thread uses the source.
    canceller.join();
    EXPECT_EQ (got, -1);
    EXPECT_LT (ms, 1000) << "released long before its 3 s wait ends";
    // The server still holds the connection open, and before the cancel a quiet read gave 0.
    EXPECT_EQ (opened.source->read (buffer, sizeof (buffer), 10), -1) << "cancelled for good";
}

// readBody ends at the close of the answer, at its byte cap, at its time cap or at the stop flag;
// the blocks below take these in turn.
TEST (ByteSource, ReadBodyStopsAtItsCaps)
{
    std::atomic<bool> noStop { false };
    {
        // The bytes 0xE9 and 0xEF stand alone here, which is not valid UTF-8. They have to come
        // back as the letters é and ï and not be lost.
        LoopbackServer server (LoopbackServer::always (LoopbackServer::reply ("HTTP/1.0 200 OK\r\n\r\ncaf\xe9 na\xefve")));
        auto opened = openLink (server.link());
        ASSERT_NE (opened.source, nullptr);
        EXPECT_EQ (readBody (*opened.source, 100000, 1000, noStop), juce::String (juce::CharPointer_UTF8 ("café naïve")));
    }
    {
        LoopbackServer::Answer big;
        // 100,000 bytes are on offer and the connection stays open, so with 5 seconds to spare it
        // is the cap of 5000 that ends the read.
        big.steps = { { "HTTP/1.0 200 OK\r\n\r\n" }, { std::string (1000, 'z'), 0, 100 } };
        big.holdOpen = true;
        LoopbackServer server (LoopbackServer::always (big));
        auto opened = openLink (server.link());
        ASSERT_NE (opened.source, nullptr);
        const auto body = readBody (*opened.source, 5000, 5000, noStop);
        // The cap is a point to stop at and not an exact cut: the read that reaches it is kept
        // whole.
        EXPECT_GE (body.length(), 5000);
        EXPECT_LT (body.length(), 5000 + 2048) << "over the cap by less than one read";
    }
    {
        // The server sends seven bytes and then holds on, so neither an end nor the byte cap can
        // stop this read.
        LoopbackServer server (LoopbackServer::always (held ("HTTP/1.0 200 OK\r\n\r\npartial")));
        auto opened = openLink (server.link());
        ASSERT_NE (opened.source, nullptr);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (readBody (*opened.source, 100000, 250, noStop), "partial") << "what came before the time cap";
        const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
        EXPECT_GE (ms, 240);
        EXPECT_LT (ms, 250 + 200 + 500);

        // The flag is already set when the call begins, and "partial" was taken by the read above,
        // so the body is empty.
        std::atomic<bool> stop { true };
        EXPECT_EQ (readBody (*opened.source, 100000, 5000, stop), "");
    }
}
