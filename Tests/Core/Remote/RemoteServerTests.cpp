// The server on 127.0.0.1 (every case binds ports 8765 to 8775: the group holds one ctest resource lock), with curl
// as the outside client and raw sockets where timing matters. Time limits run on an injected clock.
#include "Source/Core/Remote/RemoteServer.h"
#include "Tests/Support/TestSupport.h"

#include <TavelinData.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>

using namespace tavelin::core::remote;

namespace
{
// Tests derive refused tokens from this one by changing one digit or dropping the last, so wrong
// values stay close to the right one.
const juce::String token = "00112233445566778899aabbccddeeff";

// Runs on real time, unlike the server's limits, so a hanging server fails the test after 5
// seconds by default. The condition is tested before the deadline, about once a millisecond.
bool waitFor (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

/** A blocking client socket on 127.0.0.1. */
class Client
{
public:
    explicit Client (int port, int receiveBuffer = 0)
    {
        fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Set before connect() so that the small buffer already applies when the connection is set
        // up. The tests with a stalled reader use it to make the server's send run full early.
        if (receiveBuffer > 0)
            ::setsockopt (fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof (receiveBuffer));
        // Limits a recv() to 5 seconds, so a server that neither answers nor closes cannot hang
        // the test.
        timeval limit { 5, 0 };
        ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit));
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons ((uint16_t) port);
        to.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // Success means that the kernel completed the connection, not that the server has accepted
        // it. Tests that depend on acceptance call waitPasses() afterwards.
        connected = ::connect (fd, reinterpret_cast<sockaddr*> (&to), sizeof (to)) == 0;
    }
    ~Client() { close(); }

    void close()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    // MSG_NOSIGNAL turns a write to a closed connection into an error return, so the test process
    // gets no SIGPIPE of its own. A partial send counts as failure.
    bool send (const std::string& bytes) { return ::send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == (ssize_t) bytes.size(); }

    /** True when bytes or the end of the stream are waiting now. */
    bool readable (int timeoutMs = 0)
    {
        pollfd entry { fd, POLLIN, 0 };
        return ::poll (&entry, 1, timeoutMs) > 0;
    }

    /** Everything up to the end of the stream (or 5 s of silence). `ended` tells whether the stream ended. */
    std::string readAll (bool* ended = nullptr)
    {
        std::string received;
        char buffer[65536];
        for (;;)
        {
            const auto got = ::recv (fd, buffer, sizeof (buffer), 0);
            // Zero is an orderly end and ECONNRESET a reset. Linux sends a reset when a socket is
            // closed with unread input, so both count as ended, while a timeout leaves `ended`
            // false.
            if (got <= 0)
            {
                if (ended != nullptr)
                    *ended = got == 0 || errno == ECONNRESET;
                return received;
            }
            received.append (buffer, (size_t) got);
        }
    }

    /** Closes with a reset instead of an orderly end. */
    void reset()
    {
        // Lingering switched on with a time of zero makes close() discard unsent data and send a
        // reset.
        linger hard { 1, 0 };
        ::setsockopt (fd, SOL_SOCKET, SO_LINGER, &hard, sizeof (hard));
        close();
    }

    bool connected = false;

private:
    int fd = -1;
};

/** Listens on 127.0.0.1:port, as another program holding the port would. */
class PortHolder
{
public:
    explicit PortHolder (int port)
    {
        fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // over the TIME_WAIT connections the earlier cases left on the port
        const int on = 1;
        ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
        sockaddr_in at {};
        at.sin_family = AF_INET;
        at.sin_port = htons ((uint16_t) port);
        at.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // Listening matters as well as binding: on Linux, sockets that both set SO_REUSEADDR may
        // share a port as long as none of them listens, so a bind alone might not keep the port
        // taken.
        holding = ::bind (fd, reinterpret_cast<sockaddr*> (&at), sizeof (at)) == 0 && ::listen (fd, 4) == 0;
    }
    ~PortHolder() { ::close (fd); }
    bool holding = false;

private:
    int fd = -1;
};

// `extra` has to consist of whole header lines with their own CR LF, because the CR LF added after
// it is the blank line that ends the head.
std::string get (const juce::String& target, const juce::String& method = "GET", const std::string& extra = {})
{
    return (method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n").toStdString() + extra + "\r\n";
}

// Reads the number after the 9 characters of "HTTP/1.1 ". An empty answer, from a connection
// closed without a reply, gives -1.
int statusOf (const std::string& answer)
{
    return answer.rfind ("HTTP/1.1 ", 0) == 0 ? std::atoi (answer.c_str() + 9) : -1;
}

std::string bodyOf (const std::string& answer)
{
    const auto end = answer.find ("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr (end + 4);
}

/** The header lines of an answer, without the status line. */
juce::StringArray headerLines (const juce::String& answer)
{
    juce::StringArray lines;
    // addTokens() splits at either character, so a CR LF leaves an empty entry between two lines;
    // those go first, and then entry 0 is the status line.
    lines.addTokens (answer.upToFirstOccurrenceOf ("\r\n\r\n", false, false), "\r\n", "");
    lines.removeEmptyStrings();
    lines.remove (0);
    return lines;
}

// Compared as a list, so the order counts and an additional header fails the test too.
const juce::StringArray fixedHeaders {
    "Cache-Control: no-store",
    "X-Content-Type-Options: nosniff",
    "Referrer-Policy: no-referrer",
    "X-Frame-Options: DENY",
    "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src "
    "'self' data:; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
    "Connection: close"
};

std::vector<uint8_t> bytesOf (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    // The byte count leaves out the terminating zero and is larger than the character count for
    // Cyrillic text.
    return { utf8, utf8 + text.getNumBytesAsUTF8() };
}

/** Every byte value, framed like a JPEG. */
std::vector<uint8_t> fakeJpeg (size_t size)
{
    // `size` has to be at least 4 to hold both pairs of marker bytes. As 7 is odd, 256 consecutive
    // positions run through all byte values, and i / 256 shifts the next block by one: byte 0
    // starts as 0 and byte 256 as 1. A lost or swapped block therefore shows in a comparison.
    std::vector<uint8_t> bytes (size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (uint8_t) ((i * 7 + i / 256) & 0xff);
    bytes[0] = 0xff;
    bytes[1] = 0xd8;
    bytes[size - 2] = 0xff;
    bytes[size - 1] = 0xd9;
    return bytes;
}

// Gives a test a running server on a loopback port, the SharedState it serves from, and a clock
// that stands still until the test sets `now`. The server's worker reads the clock while the test
// thread moves it, hence the atomics. `server` is declared after the state and the clock it uses,
// so it is also destroyed before them.
class RemoteServerTest : public ::testing::Test
{
protected:
    SharedState shared;
    std::atomic<double> now { 1000.0 };
    std::atomic<int64_t> clockReads { 0 };
    std::unique_ptr<Server> server;
    int port = 0;

    static bool admitsLoopback (const juce::String& peer) { return peer == "127.0.0.1" || isPrivatePeer (peer); }

    MillisecondClock clock()
    {
        // Counts its calls as well as giving the time, which lets waitPasses() see that the worker
        // is turning. The lambda holds `this`, so the fixture has to outlive the server.
        return [this]
        {
            clockReads.fetch_add (1);
            return now.load();
        };
    }

    void SetUp() override
    {
        // Token and pages are in place before start(), so the first request already finds them.
        shared.setToken (token);
        shared.setPage (bytesOf ("<!DOCTYPE html><p>page</p>"));
        shared.setRefusalPage ("<p>This code is no longer valid.</p>");
        server = std::make_unique<Server> (shared, admitsLoopback, clock());
        port = server->start ({ "127.0.0.1" });
        ASSERT_NE (port, 0);
    }

    // Destroys the server while the state and the clock are still there.
    void TearDown() override { server.reset(); }

    /** Waits until the worker has run `passes` whole passes from now (each pass reads the clock at least once). */
    void waitPasses (int passes)
    {
        // Counts clock reads, not passes: with 100 reads so far, 3 passes wait for 107. If the
        // worker comes to read the clock more often in a pass, this factor has to grow with it.
        const auto target = clockReads.load() + 2 * passes + 1;
        // A failed ASSERT leaves this helper but not the calling test, which carries on with the
        // failure recorded.
        ASSERT_TRUE (waitFor ([&] { return clockReads.load() >= target; }));
    }

    // Sends one request on its own connection and reads until the server closes it, so it relies
    // on the server closing after the answer.
    std::string ask (const std::string& request)
    {
        Client client (port);
        EXPECT_TRUE (client.connected);
        EXPECT_TRUE (client.send (request));
        return client.readAll();
    }

    /** curl -i against the server; the answer with its head. */
    juce::String curl (const juce::StringArray& arguments)
    {
        // curl's own limit of 10 seconds is below the 20 seconds given to runTool, so a stuck
        // request ends as a curl error first.
        juce::StringArray command { "curl", "-s", "-i", "--max-time", "10" };
        command.addArray (arguments);
        juce::String output;
        EXPECT_EQ (tavelin::test::runTool (command, &output, 20000), 0) << command.joinIntoString (" ");
        return output;
    }

    juce::String url (const juce::String& target) const { return "http://127.0.0.1:" + juce::String (port) + target; }
};
} // namespace

TEST_F (RemoteServerTest, ApiTableThroughCurl)
{
    // the page as the player publishes it: the resource with its texts in place of the placeholder
    const juce::String resource (TavelinData::remote_html, (size_t) TavelinData::remote_htmlSize);
    // The Cyrillic word is 5 letters but 10 bytes in UTF-8, so a Content-Length counted in
    // characters would not match.
    const auto page = resource.replace ("/*TAVELIN_STRINGS*/null",
                                        "{\"en\":{},\"ru\":{\"Scene\":\"" + juce::String::fromUTF8 ("Сцена") + "\"}}");
    shared.setPage (bytesOf (page));
    const auto t = "?t=" + token;

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        const char* statusLine;
        const char* contentType; // nullptr: no Content-Type line
        const char* body; // nullptr: not compared
    };
    // "-X POST" alone sends no body, and those rows reach the routing; "--data" adds one, and that
    // row stops at 413. The wrong token keeps its length and differs in the first digit.
    const Case cases[] = {
        { "page", { url ("/" + t) }, "HTTP/1.1 200 OK", "text/html; charset=utf-8", nullptr },
        { "page by POST", { "-X", "POST", url ("/" + t) }, "HTTP/1.1 405 Method Not Allowed",
          "text/plain; charset=utf-8", "Method not allowed" },
        { "state", { url ("/api/state" + t) }, "HTTP/1.1 200 OK", "application/json; charset=utf-8", nullptr },
        { "state by POST", { "-X", "POST", url ("/api/state" + t) }, "HTTP/1.1 405 Method Not Allowed",
          "text/plain; charset=utf-8", "Method not allowed" },
        { "no cover yet", { url ("/api/cover" + t) }, "HTTP/1.1 404 Not Found", "text/plain; charset=utf-8",
          "No cover" },
        { "command", { "-X", "POST", url ("/api/cmd" + t + "&c=toggle") }, "HTTP/1.1 204 No Content", nullptr, "" },
        { "command by GET", { url ("/api/cmd" + t + "&c=toggle") }, "HTTP/1.1 405 Method Not Allowed",
          "text/plain; charset=utf-8", "Method not allowed" },
        { "unknown command", { "-X", "POST", url ("/api/cmd" + t + "&c=stop") }, "HTTP/1.1 400 Bad Request",
          "text/plain; charset=utf-8", "Unknown command" },
        { "path in capitals", { url ("/API/state" + t) }, "HTTP/1.1 404 Not Found", "text/plain; charset=utf-8",
          "Not found" },
        { "trailing slash", { url ("/api/state/" + t) }, "HTTP/1.1 404 Not Found", "text/plain; charset=utf-8",
          "Not found" },
        { "HTTP/1.0", { "-0", url ("/api/state" + t) }, "HTTP/1.1 200 OK", "application/json; charset=utf-8",
          nullptr },
        { "wrong token", { url ("/?t=" + token.replaceSection (0, 1, "f")) }, "HTTP/1.1 403 Forbidden",
          "text/html; charset=utf-8", "<p>This code is no longer valid.</p>" },
        { "command from another origin", { "-X", "POST", "-H", "Origin: http://evil.example",
                                           url ("/api/cmd" + t + "&c=next") },
          "HTTP/1.1 403 Forbidden", "text/plain; charset=utf-8", "Forbidden" },
        { "request body", { "-X", "POST", "--data", "x=1", url ("/api/cmd" + t + "&c=next") },
          "HTTP/1.1 413 Payload Too Large", "text/plain; charset=utf-8", "No request body is accepted" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto answer = curl (c.arguments);
        const auto body = answer.fromFirstOccurrenceOf ("\r\n\r\n", false, false);
        EXPECT_TRUE (answer.startsWith (juce::String (c.statusLine) + "\r\n")) << answer.substring (0, 200);

        // the head: Content-Type when there is one, Content-Length, then the six fixed lines in order
        juce::StringArray expected;
        // The 204 row has no Content-Type line but still expects "Content-Length: 0".
        if (c.contentType != nullptr)
            expected.add (juce::String ("Content-Type: ") + c.contentType);
        expected.add ("Content-Length: " + juce::String (body.getNumBytesAsUTF8()));
        expected.addArray (fixedHeaders);
        EXPECT_EQ (headerLines (answer), expected);
        if (c.body != nullptr)
        {
            EXPECT_EQ (body, c.body);
        }
    }

    const auto served = curl ({ url ("/" + t) }).fromFirstOccurrenceOf ("\r\n\r\n", false, false);
    EXPECT_EQ (served, page);
    EXPECT_FALSE (served.contains ("TAVELIN_STRINGS"));
    EXPECT_TRUE (served.contains (juce::String::fromUTF8 ("\"Scene\":\"Сцена\"")));

    // the one accepted toggle is all that was queued; the foreign origin's next was not
    const auto queued = shared.takeCommands();
    // Of the rows that name a known command, the GET, the foreign origin and the one with a body
    // were refused, which leaves a single toggle.
    ASSERT_EQ (queued.size(), 1u);
    EXPECT_EQ (queued[0].type, commandToggle);

    // With an empty refusal page the 403 falls back to plain text. The token is one digit short
    // this time, so a mere prefix is shown to be refused too.
    shared.setRefusalPage ({});
    const auto plain = curl ({ url ("/api/state?t=" + token.dropLastCharacters (1)) });
    EXPECT_TRUE (plain.startsWith ("HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\n"));
    EXPECT_TRUE (plain.endsWith ("\r\n\r\nForbidden"));
}

TEST_F (RemoteServerTest, CoverByteForByte)
{
    const auto file = tavelin::test::makeTempFolder().getChildFile ("cover.jpg");
    // curl writes the body to a file because image bytes would not survive in a juce::String; what
    // comes back is the status and content type as one text.
    const auto fetch = [&]
    {
        juce::String output;
        return tavelin::test::runTool ({ "curl", "-s", "-o", file.getFullPathName(), "-w", "%{http_code} %{content_type}",
                                         "--max-time", "10", url ("/api/cover?t=" + token + "&r=1") },
                                       &output, 20000)
                       == 0
                   ? output
                   : juce::String ("curl failed");
    };
    // The same address gives 404 first and 200 once a cover is set, without a restart of the
    // server.
    EXPECT_EQ (fetch(), "404 text/plain; charset=utf-8");
    const auto jpeg = fakeJpeg (300000);
    shared.setCover (jpeg, 1);
    EXPECT_EQ (fetch(), "200 image/jpeg");
    const auto got = tavelin::test::readBytes (file);
    // The sizes have to agree before memcmp() reads jpeg.size() bytes from the file's data.
    ASSERT_EQ (got.getSize(), jpeg.size());
    EXPECT_EQ (std::memcmp (got.getData(), jpeg.data(), jpeg.size()), 0);
}

TEST_F (RemoteServerTest, SixtyFiveCommandsBeforeADrain)
{
    // one curl for all: a 204 has no body, so only the codes are printed
    juce::StringArray command { "curl", "-s", "--max-time", "30", "-w", "%{http_code}\\n", "-X", "POST" };
    // The values run from 0 to 64, one command more than the queue keeps. curl fetches the
    // addresses one after another, so their order is known.
    for (int i = 0; i < 65; ++i)
        command.add (url ("/api/cmd?t=" + token + "&c=seek&v=" + juce::String (i)));
    juce::String output;
    ASSERT_EQ (tavelin::test::runTool (command, &output, 60000), 0);
    juce::StringArray codes;
    codes.addLines (output.trim());
    ASSERT_EQ (codes.size(), 65);
    for (const auto& code : codes)
        EXPECT_EQ (code, "204") << "the 65th answers like the others";

    const auto queued = shared.takeCommands();
    // The queue holds 64, and the newest command is the one dropped: 0 to 63 remain and 64 is
    // gone, although its sender was told 204.
    ASSERT_EQ (queued.size(), 64u);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (queued[(size_t) i].type, commandSeek);
        EXPECT_EQ (queued[(size_t) i].value, (double) i);
    }
}

TEST_F (RemoteServerTest, CountersMoveOnlyForAcceptedRequests)
{
    // Moves the clock off its start so that a refused request wrongly recorded would leave 2500 in
    // lastRequestMs, where 0 is expected.
    now = 2500.0;
    // Position 3 of the token is a "1", so putting "0" there really changes it.
    EXPECT_EQ (statusOf (ask (get ("/api/state?t=" + token.replaceSection (3, 1, "0")))), 403);
    EXPECT_EQ (statusOf (ask (get ("/api/state"))), 403);
    EXPECT_EQ (statusOf (ask ("get / HTTP/1.1\r\n\r\n")), 400);
    EXPECT_EQ (statusOf (ask (get ("/?t=" + token, "GET", "Content-Length: 5\r\n"))), 413);
    EXPECT_EQ (shared.requests.load(), 0);
    EXPECT_EQ (shared.lastRequestMs.load(), 0.0);

    // a server with the product's rule refuses the loopback peer at once
    SharedState other;
    other.setToken (token);
    {
        // Built without a peer rule or a clock, so the defaults apply. The fixture's server still
        // holds its port, so this one has to find another in the range.
        Server strict (other);
        const int strictPort = strict.start ({ "127.0.0.1" });
        ASSERT_NE (strictPort, 0);
        Client client (strictPort);
        ASSERT_TRUE (client.connected);
        // The result is not checked because the server may have closed the connection before the
        // request is written.
        client.send (get ("/api/state?t=" + token));
        bool ended = false;
        EXPECT_EQ (client.readAll (&ended), "") << "no reply at all";
        EXPECT_TRUE (ended);
    }
    EXPECT_EQ (other.requests.load(), 0);

    now = 3000.0;
    EXPECT_EQ (statusOf (ask (get ("/api/state?t=" + token))), 200);
    EXPECT_EQ (statusOf (ask (get ("/nowhere?t=" + token))), 404) << "answered by the API table, so it counts";
    // The four refusals above left no trace: the count is 2, from the 200 and the 404.
    EXPECT_EQ (shared.requests.load(), 2);
    EXPECT_EQ (shared.lastRequestMs.load(), 3000.0);
}

TEST_F (RemoteServerTest, HeadInPiecesIsAnsweredAfterTheBlankLine)
{
    Client client (port);
    ASSERT_TRUE (client.connected);
    const auto request = get ("/api/state?t=" + token);
    // The three pieces are 10 bytes, size - 12 bytes and the last 2, so the second stops right
    // before the CR LF of the blank line.
    ASSERT_TRUE (client.send (request.substr (0, 10)));
    // Gives the worker time to read this piece by itself; without the wait, the kernel could hand
    // over both pieces at once.
    waitPasses (3);
    ASSERT_TRUE (client.send (request.substr (10, request.size() - 12)));
    waitPasses (3);
    EXPECT_FALSE (client.readable()) << "no answer before the blank line";
    ASSERT_TRUE (client.send (request.substr (request.size() - 2)));
    const auto answer = client.readAll();
    EXPECT_EQ (statusOf (answer), 200);
    EXPECT_EQ (bodyOf (answer), stateJson (shared.snapshot()).toStdString());
}

TEST_F (RemoteServerTest, SilentConnectionClosesAfter5000Ms)
{
    Client client (port);
    ASSERT_TRUE (client.connected);
    // Acceptance has to happen before the clock moves. A connection accepted at 6000 would have
    // its limit at 11000 and stay open below.
    waitPasses (3); // accepted at 1000
    now = 6000.0;
    waitPasses (3);
    EXPECT_FALSE (client.readable()) << "5000 ms after acceptance it still waits";
    // The limit is exceeded at 5001 ms, not at 5000, so this one millisecond separates waiting
    // from closing.
    now = 6001.0;
    ASSERT_TRUE (client.readable (5000));
    bool ended = false;
    EXPECT_EQ (client.readAll (&ended), "") << "closed without an answer";
    EXPECT_TRUE (ended);
}

TEST_F (RemoteServerTest, OneRequestPerConnection)
{
    Client client (port);
    ASSERT_TRUE (client.connected);
    const auto one = get ("/api/state?t=" + token);
    // Both requests go out in one write, so the second already follows the first when the server
    // reads.
    ASSERT_TRUE (client.send (one + one));
    bool ended = false;
    const auto answer = client.readAll (&ended);
    EXPECT_TRUE (ended);
    EXPECT_EQ (statusOf (answer), 200);
    EXPECT_EQ (juce::String (answer).indexOf ("HTTP/1.1 "), 0);
    // Starts searching at 1 to step over the status line found at 0.
    EXPECT_EQ (juce::String (answer).indexOf (1, "HTTP/1.1 "), -1) << "the second request is never answered";
    EXPECT_EQ (shared.requests.load(), 1);
}

TEST_F (RemoteServerTest, SeventeenthConnectionClosesAtOnce)
{
    std::vector<std::unique_ptr<Client>> open;
    for (int i = 0; i < 16; ++i)
    {
        open.push_back (std::make_unique<Client> (port));
        ASSERT_TRUE (open.back()->connected);
    }
    // The connections have to be accepted, and not just queued by the kernel, before another one
    // can count as the seventeenth.
    waitPasses (20); // one acceptance per listener and pass
    Client extra (port);
    // Connecting still succeeds because the kernel completes it; the refusal shows as an end of
    // stream without an answer.
    ASSERT_TRUE (extra.connected);
    ASSERT_TRUE (extra.readable (5000));
    bool ended = false;
    EXPECT_EQ (extra.readAll (&ended), "");
    EXPECT_TRUE (ended);

    // the sixteen are still served
    for (auto& client : open)
        ASSERT_TRUE (client->send (get ("/api/state?t=" + token)));
    // The replies are read after the requests are all sent, so the sixteen connections are in use
    // at the same time.
    for (auto& client : open)
        EXPECT_EQ (statusOf (client->readAll()), 200);
}

TEST_F (RemoteServerTest, StalledPeerIsDroppedAfter3000Ms)
{
    // The test needs a cover larger than what the socket buffers on both ends take in; otherwise
    // the whole answer would be sent at once and nothing would stall.
    const auto cover = fakeJpeg (4 * 1024 * 1024);
    shared.setCover (cover, 1);
    Client stalled (port, 4096);
    ASSERT_TRUE (stalled.connected);
    ASSERT_TRUE (stalled.send (get ("/api/cover?t=" + token)));
    // Makes sure that sending began while the clock stood at 1000. Moving the clock earlier would
    // shift the deadline.
    ASSERT_TRUE (stalled.readable (5000)) << "the answer started";

    // the deadline is 3000 ms after sending began at 1000; the single worker is busy until it passes
    now = 4000.0;
    Client next (port);
    ASSERT_TRUE (next.connected);
    ASSERT_TRUE (next.send (get ("/api/state?t=" + token)));
    const auto reads = clockReads.load();
    // Further clock reads show that the send loop is alive at 4000 and has not given up on the
    // stalled peer.
    ASSERT_TRUE (waitFor ([&] { return clockReads.load() > reads + 3; })) << "still sending, 100 ms a wait";
    EXPECT_FALSE (next.readable()) << "not dropped at exactly 3000 ms";

    now = 4001.0;
    // An answer here proves that the worker let go of the stalled connection, since this request
    // had been waiting for it.
    EXPECT_EQ (statusOf (next.readAll()), 200) << "the next request is answered";
    bool ended = false;
    const auto partial = stalled.readAll (&ended);
    EXPECT_TRUE (ended);
    EXPECT_EQ (statusOf (partial), 200);
    // `partial` includes the head and is still shorter than the cover alone, so the transfer was
    // cut off.
    EXPECT_LT (partial.size(), cover.size()) << "the rest was dropped";
}

TEST_F (RemoteServerTest, PeerResetRaisesNoSigpipe)
{
    // the default action of SIGPIPE ends the process, which is what the player must never suffer
    const auto previous = std::signal (SIGPIPE, SIG_DFL);
    shared.setCover (fakeJpeg (4 * 1024 * 1024), 1);
    {
        Client leaving (port, 4096);
        ASSERT_TRUE (leaving.connected);
        ASSERT_TRUE (leaving.send (get ("/api/cover?t=" + token)));
        // Waits for the first bytes so that the reset reaches a server in the middle of sending.
        ASSERT_TRUE (leaving.readable (5000));
        leaving.reset();
    }
    EXPECT_EQ (statusOf (ask (get ("/api/state?t=" + token))), 200) << "the server goes on";
    std::signal (SIGPIPE, previous);
}

TEST_F (RemoteServerTest, StopDuringASendEndsWellWithin4000Ms)
{
    shared.setCover (fakeJpeg (4 * 1024 * 1024), 1);
    Client stalled (port, 4096);
    ASSERT_TRUE (stalled.connected);
    ASSERT_TRUE (stalled.send (get ("/api/cover?t=" + token)));
    ASSERT_TRUE (stalled.readable (5000));

    const auto started = std::chrono::steady_clock::now();
    // The injected clock stays at 1000, so the 3000 ms send limit cannot run out here and the exit
    // flag has to end the send. The duration is therefore taken from the real clock.
    server->stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started);
    EXPECT_LT (took.count(), 2000) << "the send loop checks the exit flag; nothing waits for a forced end";
    EXPECT_FALSE (server->isRunning());
    EXPECT_EQ (server->port(), 0);
    EXPECT_TRUE (server->addresses().isEmpty());
}

TEST_F (RemoteServerTest, StartPicksPortAndAddresses)
{
    // Needs the first port to be free on the machine when the test starts.
    ASSERT_EQ (port, Server::firstPort);
    EXPECT_TRUE (server->isRunning());

    // a connection that the server closed leaves it in TIME_WAIT; a restart still gets the same port
    EXPECT_EQ (statusOf (ask (get ("/api/state?t=" + token))), 200);
    server->stop();
    // Without SO_REUSEADDR or an equal measure, Linux would refuse this bind while the old
    // connection sits in TIME_WAIT.
    EXPECT_EQ (server->start ({ "127.0.0.1" }), Server::firstPort);

    // an address that is not on this machine is skipped
    EXPECT_EQ (server->start ({ "192.0.2.77", "127.0.0.1" }), Server::firstPort);
    // That start() ran on a server already running and got the same port again, so the old
    // listener has to be closed before the new one is bound. The list holds just the address that
    // could be bound.
    EXPECT_EQ (server->addresses(), juce::StringArray { "127.0.0.1" });

    // never all interfaces, and nothing that is not IPv4 text
    EXPECT_EQ (server->start ({ "0.0.0.0", "::", "localhost", "" }), 0);
    // The server was running before this call, so a start() without a usable address also ends the
    // earlier run.
    EXPECT_FALSE (server->isRunning());
    EXPECT_EQ (server->start ({}), 0);

    juce::String listening;
    server->start ({ "127.0.0.1" });
    // Asks the system instead of the server: ss lists listening TCP sockets with numeric ports and
    // no header line.
    ASSERT_EQ (tavelin::test::runTool ({ "ss", "-ltnH" }, &listening), 0);
    juce::StringArray ours; // local addresses on the remote's ports
    for (const auto& line : juce::StringArray::fromLines (listening))
    {
        juce::StringArray columns; // state, receive queue, send queue, local address, peer address
        columns.addTokens (line, " \t", "");
        columns.removeEmptyStrings();
        // Cuts at the last colon because IPv6 addresses contain colons themselves. A line with too
        // few columns gives an empty text here, which reads as port 0 and is passed over.
        const auto localPort = columns[3].fromLastOccurrenceOf (":", false, false).getIntValue();
        if (localPort >= Server::firstPort && localPort <= Server::lastPort)
            ours.add (columns[3]);
    }
    // One exact entry is expected, so a listener on a wildcard address or on a second port would
    // fail as well.
    EXPECT_EQ (ours, juce::StringArray { "127.0.0.1:" + juce::String (Server::firstPort) }) << listening;
    server->stop();

    {
        // The holder lives in this block, so the first port is free again before the loop below
        // takes the whole range.
        PortHolder holder (Server::firstPort);
        ASSERT_TRUE (holder.holding);
        // With the first port taken, the search goes on to the next one, and port() reports the
        // port actually bound.
        EXPECT_EQ (server->start ({ "127.0.0.1" }), Server::firstPort + 1);
        EXPECT_EQ (server->port(), Server::firstPort + 1);
        server->stop();
    }

    std::vector<std::unique_ptr<PortHolder>> holders;
    // Both ends are included, which occupies 11 ports from 8765 to 8775 and leaves start() nothing
    // to bind.
    for (int p = Server::firstPort; p <= Server::lastPort; ++p)
    {
        holders.push_back (std::make_unique<PortHolder> (p));
        ASSERT_TRUE (holders.back()->holding) << p;
    }
    EXPECT_EQ (server->start ({ "127.0.0.1" }), 0);
    // A start that finds no port has to leave the server as stop() does: not running, port 0 and
    // no addresses.
    EXPECT_FALSE (server->isRunning());
    EXPECT_EQ (server->port(), 0);
    EXPECT_TRUE (server->addresses().isEmpty());
}
