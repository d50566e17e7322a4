#pragma once

#include "Tests/Support/TestSupport.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavelin::test
{

/** A session bus of the test's own: a dbus-daemon on a socket in a temporary folder, named by
    DBUS_SESSION_BUS_ADDRESS for the object's life (programs the test starts inherit it). */
class TestSessionBus
{
public:
    TestSessionBus()
    {
        const auto folder = makeTempFolder ("bus");
        const auto socket = folder.getChildFile ("bus");
        address = "unix:path=" + socket.getFullPathName();
        if (! daemon.start (
                juce::StringArray { "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address }, 0))
            return;
        // the socket's file appears before the daemon listens on it: ready once a connection is accepted
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (! accepts (socket))
        {
            if (! daemon.isRunning() || juce::Time::getMillisecondCounter() > deadline)
                return;
            juce::Thread::sleep (2);
        }
        if (const char* old = std::getenv ("DBUS_SESSION_BUS_ADDRESS"))
            saved = old, hadSaved = true;
        ::setenv ("DBUS_SESSION_BUS_ADDRESS", address.toRawUTF8(), 1);
        ready = true;
    }

    ~TestSessionBus()
    {
        if (hadSaved)
            ::setenv ("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
        else
            ::unsetenv ("DBUS_SESSION_BUS_ADDRESS");
        daemon.kill();
        daemon.waitForProcessToFinish (5000);
    }

    bool isReady() const { return ready; }

private:
    static bool accepts (const juce::File& socket)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        socket.getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected = fd >= 0 && ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
        if (fd >= 0)
            ::close (fd);
        return connected;
    }

    juce::ChildProcess daemon;
    juce::String address;
    std::string saved;
    bool hadSaved = false;
    bool ready = false;
};

using Dictionary = std::map<std::string, sdbus::Variant>;

/** Every signal of interest on the bus, as a connection of the test sees it. */
class SignalLog
{
public:
    struct Entry
    {
        std::string sender, interface, member;
        std::vector<std::string> changed; ///< PropertiesChanged: the names of the changed properties
        Dictionary values; ///< PropertiesChanged: their values; LauncherEntry.Update: its properties
        int64_t seeked = -1; ///< Seeked: the position
        std::string uri; ///< LauncherEntry.Update: the application
    };

    SignalLog() : bus (sdbus::createSessionBusConnection())
    {
        slot = bus->addMatch ("type='signal'", [this] (sdbus::Message& message) { record (message); });
        bus->enterEventLoopAsync();
    }

    ~SignalLog() { bus->leaveEventLoop(); }

    /** Returns once every signal that `name` sent before this call has been recorded: its answer to a ping comes
        after them. */
    void sync (const std::string& name)
    {
        // asynchronously: the loop thread then takes the answer after the signals before it, where a blocking
        // call from this thread would read them off the socket and leave them undispatched
        auto peer = sdbus::createProxy (*bus, name, "/org/mpris/MediaPlayer2");
        auto answered = std::make_shared<std::atomic<bool>> (false);
        peer->callMethodAsync ("Ping")
            .onInterface ("org.freedesktop.DBus.Peer")
            .uponReplyInvoke ([answered] (const sdbus::Error*) { *answered = true; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (! *answered && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    std::vector<Entry> entries()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return log;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        log.clear();
    }

    /** Signals of one member; for PropertiesChanged only those that name the property. */
    std::vector<Entry> of (const std::string& member, const std::string& property = {})
    {
        std::vector<Entry> found;
        for (auto& entry : entries())
            if (entry.member == member
                && (property.empty()
                    || std::find (entry.changed.begin(), entry.changed.end(), property) != entry.changed.end()))
                found.push_back (entry);
        return found;
    }

    sdbus::IConnection& connection() { return *bus; }

private:
    void record (sdbus::Message& message)
    {
        Entry entry;
        entry.interface = message.getInterfaceName();
        entry.member = message.getMemberName();
        entry.sender = message.getSender();
        try
        {
            if (entry.member == "PropertiesChanged")
            {
                std::string interface;
                std::vector<std::string> invalidated;
                message >> interface >> entry.values >> invalidated;
                for (const auto& [name, value] : entry.values)
                    entry.changed.push_back (name);
            }
            else if (entry.member == "Seeked")
            {
                message >> entry.seeked;
            }
            else if (entry.member == "Update")
            {
                message >> entry.uri >> entry.values;
            }
            else
            {
                return;
            }
        }
        catch (const sdbus::Error&)
        {
            return;
        }
        const std::lock_guard<std::mutex> lock (mutex);
        log.push_back (std::move (entry));
    }

    std::unique_ptr<sdbus::IConnection> bus;
    sdbus::Slot slot;
    std::mutex mutex;
    std::vector<Entry> log;
};

} // namespace tavelin::test
