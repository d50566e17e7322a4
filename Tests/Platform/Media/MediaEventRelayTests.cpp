/*
 * Checks how media events get from a posting thread to handlers on the message thread. Posters
 * queue a command or a seek, the first event of a burst posts one asynchronous call, and that call
 * hands the queue to the handlers in order. RelayRig owns a relay and writes down what its
 * handlers receive, so a test posts first, then runs the message loop and compares the record. The
 * last test covers the separate rule for which commands flip between playing and paused.
 */
#include "Source/Platform/MediaEventRelay.h"
#include "Tests/Support/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <thread>

using namespace tavelin;
using platform::MediaCommand;
using platform::MediaEventRelay;

namespace
{
/** Runs the message loop until a call posted now has run: everything posted before it has run too. */
void drainMessages()
{
    // Calls posted to the message thread run in order, so this one serves as a marker. On a
    // timeout the ASSERT leaves this helper alone and the calling test goes on, marked as failed.
    bool done = false;
    juce::MessageManager::callAsync ([&done] { done = true; });
    ASSERT_TRUE (test::pumpUntil ([&] { return done; }, 5000));
}

struct RelayRig
{
    std::unique_ptr<MediaEventRelay> relay = std::make_unique<MediaEventRelay>();
    std::vector<std::string> delivered;
    int messageThreadCalls = 0;

    RelayRig()
    {
        // The event is noted before the reset, because commandHandler belongs to the relay that
        // the reset destroys. Nothing after the reset may use the relay or the capture.
        relay->commandHandler = [this] (MediaCommand command) {
            note ("command " + std::to_string ((int) command));
            if (command == MediaCommand::stop)
                relay.reset(); // the owner goes away inside its own handler
        };
        relay->seekHandler = [this] (double seconds) { note ("seek " + std::to_string ((int) seconds)); };
    }

    void note (const std::string& what)
    {
        delivered.push_back (what);
        // Counts deliveries on the message thread; a test compares this with the number of events,
        // so one delivery on another thread makes the two differ.
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++messageThreadCalls;
    }
};

TEST (MediaEventRelay, EdgeCases)
{
    struct Case
    {
        const char* name;
        std::function<void (RelayRig&)> act;
        std::vector<std::string> expected;
    } cases[] = {
        { "three commands from another thread arrive in order",
          [] (RelayRig& rig) {
              // The join ends the thread before act returns, so the three events are queued before
              // the message loop runs and their order is fixed.
              auto post = rig.relay->commandPoster();
              std::thread ([post] {
                  post (MediaCommand::next);
                  post (MediaCommand::toggle);
                  post (MediaCommand::previous);
              }).join();
          },
          { "command 4", "command 2", "command 5" } },
        { "a seek before a command stays before it",
          [] (RelayRig& rig) {
              rig.relay->seekPoster() (42.0);
              rig.relay->commandPoster() (MediaCommand::play);
          },
          { "seek 42", "command 0" } },
        { "a handler that destroys the owner drops the events behind it",
          [] (RelayRig& rig) {
              auto post = rig.relay->commandPoster();
              post (MediaCommand::stop);
              post (MediaCommand::next);
              // The relay still exists here although stop was posted first, since its handler
              // waits for the message loop.
              rig.relay->seekPoster() (7.0);
          },
          { "command 3" } },
        { "a poster kept after the relay is gone does nothing",
          [] (RelayRig& rig) {
              // Both posters are taken while the relay lives and called after it is gone, so they
              // must be able to tell that themselves.
              auto post = rig.relay->commandPoster();
              auto seek = rig.relay->seekPoster();
              rig.relay.reset();
              post (MediaCommand::play);
              seek (3.0);
          },
          {} },
        { "an empty handler is skipped and the next event still arrives",
          [] (RelayRig& rig) {
              // A null handler must not be called and must not hold up the queue: the pause behind
              // the seek still arrives as command 1.
              rig.relay->seekHandler = nullptr;
              rig.relay->seekPoster() (9.0);
              rig.relay->commandPoster() (MediaCommand::pause);
          },
          { "command 1" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RelayRig rig;
        c.act (rig);
        EXPECT_TRUE (rig.delivered.empty()) << "nothing is delivered before the message loop runs";
        drainMessages();
        EXPECT_EQ (rig.delivered, c.expected);
        EXPECT_EQ (rig.messageThreadCalls, (int) c.expected.size());
    }
}

TEST (MediaEventRelay, OneAsynchronousCallPerBurst)
{
    RelayRig rig;
    auto post = rig.relay->commandPoster();
    post (MediaCommand::next);
    post (MediaCommand::next);
    // a call posted between the burst and its delivery runs after the delivery: so the burst went in one call,
    // posted by its first event
    bool markerRan = false;
    size_t deliveredAtMarker = 0;
    // The message queue holds the delivery and then this marker when the third event is posted.
    // That event joins the two waiting ones, so the marker reads 3; with a call for each event it
    // would read 2.
    juce::MessageManager::callAsync ([&] {
        markerRan = true;
        deliveredAtMarker = rig.delivered.size();
    });
    post (MediaCommand::previous);
    ASSERT_TRUE (test::pumpUntil ([&] { return markerRan; }, 5000));
    EXPECT_EQ (deliveredAtMarker, 3u) << "the third event rode along with the first call";

    // after a delivery the queue is empty, and the next event posts a call of its own
    post (MediaCommand::play);
    drainMessages();
    EXPECT_EQ (rig.delivered.back(), "command 0");
}

TEST (MediaCommand, TogglesPlayback)
{
    using platform::commandTogglesPlayback;
    // Play acts when paused and pause acts when playing; toggle acts in both states, and stop,
    // next and previous in neither.
    EXPECT_TRUE (commandTogglesPlayback (MediaCommand::play, false));
    EXPECT_FALSE (commandTogglesPlayback (MediaCommand::play, true));
    EXPECT_TRUE (commandTogglesPlayback (MediaCommand::pause, true));
    EXPECT_FALSE (commandTogglesPlayback (MediaCommand::pause, false));
    for (bool playing : { false, true })
    {
        EXPECT_TRUE (commandTogglesPlayback (MediaCommand::toggle, playing));
        for (auto other : { MediaCommand::stop, MediaCommand::next, MediaCommand::previous })
            EXPECT_FALSE (commandTogglesPlayback (other, playing));
    }
}

} // namespace
