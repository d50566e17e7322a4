// The power questions against services of the test's own on a dbus-daemon of its own, which stands in for both
// the system bus (power profiles) and the session bus (screen saver).
#include "Source/Platform/Power.h"
#include "Tests/Support/MessagePump.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

// Gives each test a daemon and points both bus addresses to it. A test registers services with
// addService and start, then asks the platform functions, and TearDown takes everything down
// again.
class TestBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! tavelin::test::haveTool ("dbus-daemon"))
            GTEST_FAIL() << "dbus-daemon is missing (dbus-bin)";
        folder = tavelin::test::makeTempFolder ("bus");
        const auto address = "unix:path=" + folder.getChildFile ("socket").getFullPathName();
        juce::String output;
        // --fork returns once the bus listens
        ASSERT_EQ (tavelin::test::runTool ({ "dbus-daemon", "--session", "--fork", "--print-pid=1",
                                             "--address=" + address },
                                           &output, 20000),
                   0)
            << output;
        // The daemon prints its process id to standard output because of --print-pid=1. Text that
        // is no number gives 0, which the next check refuses.
        daemon = output.trim().getIntValue();
        ASSERT_GT (daemon, 0) << output;
        for (const char* name : { "DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS" })
            ::setenv (name, address.toRawUTF8(), 1);
    }

    void TearDown() override
    {
        // Released while the screen saver service still answers. The state lies behind free
        // functions and would otherwise carry over into the next test.
        tavelin::platform::keepAwake (false);
        services.clear();
        // An id of 0 would send the signal to the test's own process group.
        if (daemon > 0)
            ::kill (daemon, SIGTERM);
        ::unsetenv ("DBUS_SYSTEM_BUS_ADDRESS");
        ::unsetenv ("DBUS_SESSION_BUS_ADDRESS");
    }

    /** A service under `name` with one object, served on a thread of its own until the test ends. */
    struct Service
    {
        std::unique_ptr<sdbus::IConnection> bus;
        std::unique_ptr<sdbus::IObject> object;

        ~Service()
        {
            object.reset();
            bus.reset();
        }
    };

    // Takes the name and creates the object, but serves nothing yet: the caller registers methods
    // or properties and then calls start. The reference stays valid when more services are added,
    // since the vector holds pointers and the objects do not move.
    sdbus::IObject& addService (const std::string& name, const std::string& path)
    {
        auto service = std::make_unique<Service>();
        service->bus = sdbus::createSessionBusConnection (name);
        service->object = sdbus::createObject (*service->bus, path);
        services.push_back (std::move (service));
        return *services.back()->object;
    }

    // Registration is finished before the loop runs, so the first call meets a complete object.
    // The connection is found by the object's address, so the object must come from addService.
    void start (sdbus::IObject& object)
    {
        object.finishRegistration();
        for (auto& s : services)
            if (s->object.get() == &object)
                s->bus->enterEventLoopAsync();
    }

    // The interface has the same name as the service. The delay is slept in the getter, so an
    // answer comes that much later; both values are captured by copy because the getter outlives
    // this call.
    void addPowerProfiles (const std::string& name, const std::string& path, std::string profile,
                           std::chrono::milliseconds delay = 0ms)
    {
        auto& object = addService (name, path);
        object.registerProperty ("ActiveProfile").onInterface (name).withGetter ([profile, delay] {
            std::this_thread::sleep_for (delay);
            return profile;
        });
        start (object);
    }

    juce::File folder;
    int daemon = 0;
    std::vector<std::unique_ptr<Service>> services;
};

using BatterySaver = TestBus;

// The same question is asked before and after the service appears, so a first failure must not be
// remembered.
TEST_F (BatterySaver, OnOnlyForThePowerSaverProfile)
{
    EXPECT_FALSE (tavelin::platform::isBatterySaverOn()) << "no daemon";
    addPowerProfiles ("net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "power-saver");
    EXPECT_TRUE (tavelin::platform::isBatterySaverOn());
}

TEST_F (BatterySaver, BalancedIsOff)
{
    addPowerProfiles ("net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "balanced");
    EXPECT_FALSE (tavelin::platform::isBatterySaverOn());
}

TEST_F (BatterySaver, TheNewerNameIsAskedToo)
{
    addPowerProfiles ("org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
                      "power-saver");
    EXPECT_TRUE (tavelin::platform::isBatterySaverOn());
}

// The late answer would be power-saver, so false shows that it was not waited for; 1500 ms lies
// below the delay of 2000 ms.
TEST_F (BatterySaver, ADaemonThatDoesNotAnswerInTimeCountsAsOff)
{
    addPowerProfiles ("net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "power-saver", 2000ms);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE (tavelin::platform::isBatterySaverOn());
    EXPECT_LT (std::chrono::steady_clock::now() - before, 1500ms);
}

TEST_F (BatterySaver, TheLatestAnswerNeverWaitsForTheDaemon)
{
    addPowerProfiles ("net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "power-saver", 300ms);
    // shared: an ask may still run when the test has ended
    auto asks = std::make_shared<std::atomic<int>> (0);
    tavelin::platform::LatestAnswer saver ([asks] {
        ++*asks;
        return tavelin::platform::isBatterySaverOn();
    });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE (saver.get()) << "no answer yet";
    EXPECT_FALSE (saver.get());
    EXPECT_LT (std::chrono::steady_clock::now() - before, 100ms);
    EXPECT_TRUE (tavelin::test::pumpUntil ([&] { return saver.get(); }, 5000));
    // The first get starts one ask and the get that finds its answer may start a second; the polls
    // during the 300 ms must add none.
    EXPECT_LE (asks->load(), 2) << "a new ask only after the last one came back";
}

TEST_F (BatterySaver, NoBusAtAllIsOff)
{
    ::setenv ("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + folder.getChildFile ("none").getFullPathName()).toRawUTF8(),
              1);
    EXPECT_FALSE (tavelin::platform::isBatterySaverOn());
}

class KeepAwake : public TestBus
{
protected:
    /** A screen saver that grants cookie 42 and notes the calls it gets. */
    void addScreenSaver (const std::string& path)
    {
        auto& object = addService ("org.freedesktop.ScreenSaver", path);
        object.registerMethod ("Inhibit")
            .onInterface ("org.freedesktop.ScreenSaver")
            .implementedAs ([this] (const std::string& application, const std::string& reason) {
                const std::scoped_lock lock (mutex);
                // The text of the reason is not kept, but a missing one is marked, so the expected
                // "Inhibit TAVELIN" also requires a reason.
                calls.push_back ("Inhibit " + application + (reason.empty() ? " without reason" : ""));
                return (uint32_t) 42;
            });
        object.registerMethod ("UnInhibit")
            .onInterface ("org.freedesktop.ScreenSaver")
            .implementedAs ([this] (uint32_t cookie) {
                const std::scoped_lock lock (mutex);
                calls.push_back ("UnInhibit " + std::to_string (cookie));
            });
        start (object);
    }

    std::vector<std::string> seen()
    {
        const std::scoped_lock lock (mutex);
        return calls;
    }

    // The handlers use these on the service's thread. They are destroyed before the base fixture's
    // members, but TearDown has already cleared the services by then.
    std::mutex mutex;
    std::vector<std::string> calls;
};

// Repeating a request must send nothing: two calls with true give one Inhibit, two with false give
// one UnInhibit.
TEST_F (KeepAwake, InhibitsOnceAndReleasesWithTheSameCookie)
{
    addScreenSaver ("/org/freedesktop/ScreenSaver");
    tavelin::platform::keepAwake (true);
    EXPECT_TRUE (tavelin::platform::isKeepingAwake());
    tavelin::platform::keepAwake (true);
    EXPECT_EQ (seen(), std::vector<std::string> { "Inhibit TAVELIN" });

    tavelin::platform::keepAwake (false);
    EXPECT_FALSE (tavelin::platform::isKeepingAwake());
    tavelin::platform::keepAwake (false);
    EXPECT_EQ (seen(), (std::vector<std::string> { "Inhibit TAVELIN", "UnInhibit 42" }));
}

// Just the older path has an object here, so an Inhibit in the list proves that this path was
// used.
TEST_F (KeepAwake, FindsTheOlderPathOfTheScreenSaver)
{
    addScreenSaver ("/ScreenSaver");
    tavelin::platform::keepAwake (true);
    EXPECT_TRUE (tavelin::platform::isKeepingAwake());
    tavelin::platform::keepAwake (false);
    EXPECT_EQ (seen(), (std::vector<std::string> { "Inhibit TAVELIN", "UnInhibit 42" }));
}

// The last call must cope with nothing being held, as TearDown repeats it after the test.
TEST_F (KeepAwake, WithoutAScreenSaverNothingIsHeld)
{
    tavelin::platform::keepAwake (true);
    EXPECT_FALSE (tavelin::platform::isKeepingAwake());
    tavelin::platform::keepAwake (false);
}

} // namespace
