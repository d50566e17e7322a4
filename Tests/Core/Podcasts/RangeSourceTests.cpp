#include "Source/Core/Podcasts/RangeSource.h"
#include "Source/Core/Podcasts/RangeView.h"
#include "Tests/Core/Podcasts/RangeServer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <thread>

using namespace tavelin::core;
using tavelin::test::LoopbackServer;
using tavelin::test::notCancelled;
using tavelin::test::RangeMode;

namespace
{
constexpr int64_t mib = 1048576;

std::shared_ptr<RangeSource> openSource (const LoopbackServer& server, juce::String& error,
                                         RangeSource::Opener opener = RangeSource::httpOpener(),
                                         RangeSource::Clock clock = {})
{
    return RangeSource::open (server.link ("/episode.mp3"), notCancelled, error, std::move (opener), std::move (clock));
}

std::string readAt (RangeView& view, int64_t position, int count)
{
    std::string bytes ((size_t) count, '\0');
    view.setPosition (position);
    const int got = view.read (bytes.data(), count);
    bytes.resize ((size_t) juce::jmax (0, got));
    return bytes;
}

double msSince (double start)
{
    return juce::Time::getMillisecondCounterHiRes() - start;
}

/** What the download thread did, in order: "open" for every connection attempt, the length of each sleep slice. */
struct Journal
{
    std::mutex lock;
    std::vector<int> events; // -1 for a connection attempt, else a slice in ms

    void add (int e)
    {
        const std::lock_guard<std::mutex> guard (lock);
        events.push_back (e);
    }

    /** The waits between connection attempts, each the sum of its slices. */
    std::vector<int> waits()
    {
        const std::lock_guard<std::mutex> guard (lock);
        std::vector<int> result;
        int sum = 0;
        bool any = false;
        for (auto e : events)
        {
            if (e < 0)
            {
                if (any)
                    result.push_back (sum);
                sum = 0;
                any = false;
            }
            else
            {
                sum += e;
                any = true;
            }
        }
        if (any)
            result.push_back (sum);
        return result;
    }

    /** The real opener, with each connection attempt written down. */
    RangeSource::Opener opener()
    {
        return [this] (const juce::String& url, int64_t offset, const std::atomic<bool>& cancel, juce::String& error) {
            add (-1);
            return RangeSource::httpOpener() (url, offset, cancel, error);
        };
    }

    /** A clock whose waits are written down instead of slept. */
    RangeSource::Clock clock()
    {
        RangeSource::Clock c;
        c.sleepMs = [this] (int ms) { add (ms); };
        return c;
    }
};
} // namespace

TEST (RangeSource, RandomSeeksAndReadsReturnTheFileInEveryServerMode)
{
    const auto file = tavelin::test::patternFile (12 * mib);
    const auto seed = (unsigned) juce::Time::currentTimeMillis();
    SCOPED_TRACE ("seed " + std::to_string (seed));
    for (auto mode : { RangeMode::partial, RangeMode::whole, RangeMode::starAfterFirst })
    {
        SCOPED_TRACE ("mode " + std::to_string ((int) mode));
        LoopbackServer server (tavelin::test::serveFile (file, mode));
        ASSERT_TRUE (server.isListening());
        juce::String error;
        auto source = openSource (server, error);
        ASSERT_NE (source, nullptr) << error;
        EXPECT_EQ (source->getLength(), 12 * mib);
        RangeView view (source);
        std::mt19937 random (seed);
        for (int i = 0; i < 24; ++i)
        {
            const auto position = (int64_t) (random() % (uint32_t) (12 * mib));
            const int count = 1 + (int) (random() % 300000u);
            const auto got = readAt (view, position, count);
            const auto expected = file->substr ((size_t) position, (size_t) count);
            ASSERT_EQ (got.size(), expected.size()) << "at " << position;
            ASSERT_TRUE (got == expected) << "at " << position;
            EXPECT_EQ (view.getPosition(), position + (int64_t) got.size());
        }
        // the last byte, and the end
        EXPECT_EQ (readAt (view, 12 * mib - 1, 10), file->substr ((size_t) (12 * mib - 1)));
        EXPECT_TRUE (view.isExhausted());
        EXPECT_EQ (readAt (view, 12 * mib, 10), "");

        for (const auto& request : server.requests())
        {
            const auto offset = tavelin::test::requestedOffset (request);
            EXPECT_GE (offset, 0) << request;
            EXPECT_NE (request.find ("Range: bytes=" + std::to_string (offset) + "-\r\n"), std::string::npos);
        }
    }
}

TEST (RangeSource, ConnectsAgainOnlyForASeekBehindTheWindowOrFarAhead)
{
    const auto file = tavelin::test::patternFile (12 * mib);
    LoopbackServer server (tavelin::test::serveFile (file, RangeMode::partial));
    juce::String error;
    auto source = openSource (server, error);
    ASSERT_NE (source, nullptr) << error;
    RangeView view (source);

    ASSERT_EQ (readAt (view, 0, 100), file->substr (0, 100));
    // within 1 MiB past the window: the running download gets there
    ASSERT_EQ (readAt (view, 1000000, 1000), file->substr (1000000, 1000));
    // reading on to 5 MiB moves the reader, so the window lets go of what lies more than 512 KiB behind it
    for (int64_t at = 1000000; at < 5 * mib; at += 65536)
        ASSERT_EQ (readAt (view, at, 65536), file->substr ((size_t) at, 65536)) << at;
    EXPECT_EQ (server.connections(), 1);

    // far behind: a new connection at exactly that offset
    ASSERT_EQ (readAt (view, 123457, 5000), file->substr (123457, 5000));
    ASSERT_EQ (server.connections(), 2);
    EXPECT_EQ (tavelin::test::requestedOffset (server.requests()[0]), 0);
    EXPECT_EQ (tavelin::test::requestedOffset (server.requests()[1]), 123457);

    // more than 1 MiB past the window: a new connection too
    ASSERT_EQ (readAt (view, 11 * mib, 5000), file->substr ((size_t) (11 * mib), 5000));
    ASSERT_EQ (server.connections(), 3);
    EXPECT_EQ (tavelin::test::requestedOffset (server.requests()[2]), 11 * mib);
}

TEST (RangeSource, AnswersWithoutALengthOrWithAnotherOne)
{
    const auto file = tavelin::test::patternFile (12 * mib);
    {
        LoopbackServer server (tavelin::test::serveFile (file, RangeMode::starAlways));
        juce::String error;
        EXPECT_EQ (openSource (server, error), nullptr);
        EXPECT_EQ (error, "The server does not tell the length of the file");
    }
    {
        // another total on a reconnect is a failed attempt: four waits, then the source has failed
        LoopbackServer server (tavelin::test::serveFile (file, RangeMode::otherTotalAfterFirst));
        Journal journal;
        juce::String error;
        auto source = openSource (server, error, journal.opener(), journal.clock());
        ASSERT_NE (source, nullptr) << error;
        RangeView view (source);
        ASSERT_EQ (readAt (view, 0, 10), file->substr (0, 10));
        // far past the window: a new connection, whose answer states another total
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (readAt (view, 11 * mib, 10), "");
        EXPECT_LT (msSince (start), 5000.0);
        EXPECT_TRUE (source->hasFailed());
        EXPECT_EQ (journal.waits(), (std::vector<int> { 300, 600, 900, 1200 }));
        EXPECT_EQ (server.connections(), 6);
    }
}

TEST (RangeSource, AStoppedServerGivesFourGrowingWaitsThenFailure)
{
    const auto file = tavelin::test::patternFile (3 * mib);
    // slowly enough that the reader keeps pace and the window trims behind it
    LoopbackServer server (tavelin::test::serveFile (file, RangeMode::partial, 4 * mib));
    Journal journal;
    juce::String error;
    auto source = openSource (server, error, journal.opener(), journal.clock());
    ASSERT_NE (source, nullptr) << error;
    RangeView view (source);
    for (int64_t at = 0; at < 3 * mib; at += 32768)
        ASSERT_EQ (readAt (view, at, 32768), file->substr ((size_t) at, 32768)) << at;
    server.stop();

    // the start of the file past its kept head has left the window: the seek finds no server
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (readAt (view, RangeSource::headKept, 100), "");
    EXPECT_LT (msSince (start), 5000.0);
    EXPECT_TRUE (source->hasFailed());
    EXPECT_EQ (journal.waits(), (std::vector<int> { 300, 600, 900, 1200 }));

    // once failed, a read outside the window fails at once
    const auto again = juce::Time::getMillisecondCounterHiRes();
    char byte = 0;
    EXPECT_EQ (source->read (RangeSource::headKept + 100, &byte, 1), -1);
    EXPECT_LT (msSince (again), 100.0);
}

TEST (RangeSource, EdgeReadsAndTheWindowEnd)
{
    const auto file = tavelin::test::patternFile (2 * mib);
    // 300,000 bytes, then the server sends nothing more and keeps the connection open
    LoopbackServer server ([file] (int, const std::string&) {
        LoopbackServer::Answer answer;
        answer.steps.push_back ({ "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-2097151/2097152\r\n\r\n"
                                  + file->substr (0, 300000) });
        answer.holdOpen = true;
        return answer;
    });
    int64_t fakeNow = 0;
    RangeSource::Clock clock;
    // every look at the clock is ten seconds on, so the 30 s deadline passes after a few of them
    clock.nowMs = [&fakeNow] { return fakeNow += 10000; };
    juce::String error;
    auto source = openSource (server, error, RangeSource::httpOpener(), clock);
    ASSERT_NE (source, nullptr) << error;

    char bytes[5000] {};
    struct Case
    {
        const char* name;
        int64_t position;
        int count;
    } cases[] = { { "nothing", 10, 0 },
                  { "before the start", -1, 10 },
                  { "at the end", 2 * mib, 10 },
                  { "past the end", 3 * mib, 10 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (source->read (c.position, bytes, c.count), 0);
        EXPECT_LT (msSince (start), 50.0);
    }

    // wait for the last byte sent, then ask across the window's end: only the window's part comes
    for (int tries = 0; tries < 100 && source->read (299999, bytes, 1) != 1; ++tries)
    {}
    ASSERT_EQ (source->read (299999, bytes, 1), 1);
    EXPECT_EQ (source->read (299000, bytes, 5000), 1000);
    EXPECT_EQ (std::string (bytes, 1000), file->substr (299000, 1000));

    // nothing more comes: the read gives up at its deadline
    EXPECT_EQ (source->read (300000, bytes, 10), -1);
}

TEST (RangeSource, DestroyingTheLastViewStopsABlockedDownloadPromptly)
{
    LoopbackServer server ([] (int, const std::string&) {
        LoopbackServer::Answer answer;
        answer.steps.push_back ({ "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999999/1000000\r\n\r\n"
                                  + std::string (1000, 'x') });
        answer.holdOpen = true;
        return answer;
    });
    juce::String error;
    auto source = openSource (server, error);
    ASSERT_NE (source, nullptr) << error;
    auto view = std::make_unique<RangeView> (std::move (source));
    ASSERT_EQ (readAt (*view, 0, 1000), std::string (1000, 'x'));
    // the download thread now waits in the connection's read
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    view.reset();
    EXPECT_LT (msSince (start), 500.0);
}

TEST (RangeSource, HttpOpenerFailuresSpeakOfTheServer)
{
    const std::atomic<bool> stop { false };
    juce::String error;
    auto opener = RangeSource::httpOpener();
    EXPECT_EQ (opener ("http://127.0.0.1:" + juce::String (LoopbackServer::unusedPort()) + "/a.mp3", 0, stop, error),
               nullptr);
    EXPECT_EQ (error, "Cannot connect to the server");

    LoopbackServer missing (LoopbackServer::always (LoopbackServer::reply ("HTTP/1.0 404 Not Found\r\n\r\n")));
    EXPECT_EQ (opener (missing.link ("/a.mp3"), 77, stop, error), nullptr);
    EXPECT_EQ (error, "The server was not found (404)");
    ASSERT_EQ (missing.requests().size(), 1u);
    EXPECT_NE (missing.requests()[0].find ("\r\nRange: bytes=77-\r\n"), std::string::npos);
}
