// Web links whose host name the system's resolver would wait on for many seconds: the name server on 127.0.0.1
// (silent_name_server.sh makes it the only one) takes the queries and never answers.

#include "Source/Core/Radio/ByteSource.h"
#include "Source/Core/Radio/NameLookup.h"
#include "Tests/Support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tavelin::core;
using tavelin::test::LoopbackServer;

namespace
{
// Far below the resolver's own wait, so a call that ends near this limit was ended by the limit.
constexpr int limitMs = 400;

/** The name server that never answers; empty unless this process runs where it is the only one. */
std::unique_ptr<juce::DatagramSocket> silentNameServer()
{
    const auto conf = juce::File ("/etc/resolv.conf").loadFileAsString();
    juce::StringArray servers;
    for (const auto& line : juce::StringArray::fromLines (conf))
        if (line.trim().startsWith ("nameserver"))
            servers.add (line.fromFirstOccurrenceOf ("nameserver", false, false).trim());
    // The list must match exactly: a second server could answer the queries, and an unreadable
    // file leaves the list empty. Either way the caller gets null and skips.
    if (servers != juce::StringArray ("127.0.0.1"))
        return {};
    // Bound but never read. With the port closed, queries would be refused at once and the look-up
    // would fail quickly instead of waiting.
    auto socket = std::make_unique<juce::DatagramSocket>();
    if (! socket->bindToPort (53, "127.0.0.1"))
        return {};
    return socket;
}
} // namespace

TEST (NameLookups, ASilentNameServerCostsAtMostTheConnectTimeOut)
{
    // Has to stay alive through the whole test, since the socket closes with it.
    const auto server = silentNameServer();
    if (server == nullptr)
        GTEST_SKIP() << "run by silent_name_server.sh, which makes a silent name server the only one";

    const std::atomic<bool> notStopped { false };
    for (const char* link : { "http://station.example.net/live", "https://station.example.net/live" })
    {
        SCOPED_TRACE (link);
        juce::String error;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (openByteSource (link, notStopped, error, limitMs, {}), nullptr);
        const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
        EXPECT_EQ (error, "Cannot connect to the station");
        // Together the two bounds accept 380 to 650 ms.
        EXPECT_GE (ms, limitMs - 20.0) << "the look-up had its time";
        EXPECT_LT (ms, limitMs + 250.0) << "the resolver itself waits 5 s a query";
    }
    // A time-out of 0 only polls: 1 means that a datagram is already waiting.
    EXPECT_EQ (server->waitUntilReady (true, 0), 1) << "the queries went to the silent server";

    // a stop from another thread ends the wait too
    std::atomic<bool> stop { false };
    // The stop comes after 50 ms and the limit below is 10 s, so a return within 1 s can only come
    // from the flag.
    std::thread stopper ([&stop] {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        stop = true;
    });
    juce::String error;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (openByteSource ("http://another.example.net/", stop, error, 10000, {}), nullptr);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
    EXPECT_EQ (error, "Stopped");
    // The checks above are non-fatal, so the join is always reached; the thread uses `stop` by
    // reference and must end before it goes.
    stopper.join();
}

TEST (NameLookups, NamesTheHostsFileKnowsAndAddressesStillConnect)
{
    LoopbackServer station (LoopbackServer::always (LoopbackServer::reply ("ICY 200 OK\r\n\r\nsound")));
    const auto port = juce::String (station.port());
    const std::atomic<bool> notStopped { false };
    // Order matters: the check on requests[0] below expects the localhost link first.
    for (const auto& link : { "http://localhost:" + port + "/a", "http://127.0.0.1:" + port + "/b" })
    {
        SCOPED_TRACE (link);
        juce::String error;
        auto source = openByteSource (link, notStopped, error, limitMs, {});
        ASSERT_NE (source, nullptr) << error;
        EXPECT_EQ (source->status(), 200);
    }
    const auto requests = station.requests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_NE (requests[0].find ("\r\nHost: localhost:" + port.toStdString() + "\r\n"), std::string::npos)
        << "the name, not the address, in the Host line";

    // Nothing has to listen on port 80, because this only looks the host up.
    const auto numeric = lookUpHost ("::1", 80, limitMs, notStopped);
    EXPECT_EQ (numeric.addresses, juce::StringArray ("::1"));
    // The invalid top-level domain is reserved and never resolves; the final dot keeps the
    // resolver from appending a search domain. Refusal and silence both leave the list empty.
    EXPECT_TRUE (lookUpHost ("name.invalid.", 80, limitMs, notStopped).addresses.isEmpty());
}
