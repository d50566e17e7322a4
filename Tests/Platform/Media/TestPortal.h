#pragma once

#include "Tests/Platform/Media/TestSessionBus.h"

#include <fcntl.h>
#include <mutex>
#include <string>
#include <vector>
#include <unistd.h>

namespace tavelin::test
{

/** A service of the test's own on the session bus: its well-known name, one object and an event loop of its own
    that records the calls it gets. */
template <typename Call>
class TestBusService
{
public:
    std::vector<Call> received()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return calls;
    }

protected:
    TestBusService (const char* name, const char* path) : bus (sdbus::createSessionBusConnection (name))
    {
        object = sdbus::createObject (*bus, path);
    }

    ~TestBusService()
    {
        bus->leaveEventLoop();
        object.reset();
    }

    void startServing()
    {
        object->finishRegistration();
        bus->enterEventLoopAsync();
    }

    void record (Call call)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        calls.push_back (std::move (call));
    }

    std::unique_ptr<sdbus::IConnection> bus;
    std::unique_ptr<sdbus::IObject> object;

private:
    std::mutex mutex;
    std::vector<Call> calls;
};

struct PortalCall
{
    std::string parent;
    std::string path; ///< what the descriptor names
    bool readOnly = false;
    bool ask = false;
};

/** A desktop portal of the test's own that keeps what each OpenFile call brought. */
class TestPortal : public TestBusService<PortalCall>
{
public:
    using Call = PortalCall;

    TestPortal() : TestBusService ("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop")
    {
        object->registerMethod ("OpenFile")
            .onInterface ("org.freedesktop.portal.OpenURI")
            .implementedAs (
                [this] (const std::string& parent, const sdbus::UnixFd& fd, const test::Dictionary& options) {
                    Call call;
                    call.parent = parent;
                    char target[4096] = {};
                    const auto path = "/proc/self/fd/" + std::to_string (fd.get());
                    if (const auto n = ::readlink (path.c_str(), target, sizeof (target) - 1); n > 0)
                        call.path.assign (target, (size_t) n);
                    call.readOnly = (::fcntl (fd.get(), F_GETFL) & O_ACCMODE) == O_RDONLY;
                    if (const auto ask = options.find ("ask"); ask != options.end())
                        call.ask = ask->second.get<bool>();
                    record (call);
                    return sdbus::ObjectPath ("/org/freedesktop/portal/desktop/request/1_1/t");
                });
        startServing();
    }
};

/** A file manager of the test's own ("org.freedesktop.FileManager1") that keeps the links of each ShowItems call. */
class TestFileManager : public TestBusService<std::vector<std::string>>
{
public:
    TestFileManager() : TestBusService ("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1")
    {
        object->registerMethod ("ShowItems")
            .onInterface ("org.freedesktop.FileManager1")
            .implementedAs ([this] (const std::vector<std::string>& uris, const std::string&) { record (uris); });
        startServing();
    }
};

} // namespace tavelin::test
