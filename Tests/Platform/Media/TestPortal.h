#pragma once

#include "Tests/Platform/Media/TestSessionBus.h"

#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace tavelin::test
{

/** A desktop portal of the test's own that keeps what each OpenFile call brought. */
class TestPortal
{
public:
    struct Call
    {
        std::string parent;
        std::string path; ///< what the descriptor names
        bool readOnly = false;
        bool ask = false;
    };

    TestPortal() : bus (sdbus::createSessionBusConnection ("org.freedesktop.portal.Desktop"))
    {
        object = sdbus::createObject (*bus, "/org/freedesktop/portal/desktop");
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
                    const std::lock_guard<std::mutex> lock (mutex);
                    calls.push_back (call);
                    return sdbus::ObjectPath ("/org/freedesktop/portal/desktop/request/1_1/t");
                });
        object->finishRegistration();
        bus->enterEventLoopAsync();
    }

    ~TestPortal()
    {
        bus->leaveEventLoop();
        object.reset();
    }

    std::vector<Call> received()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return calls;
    }

private:
    std::unique_ptr<sdbus::IConnection> bus;
    std::unique_ptr<sdbus::IObject> object;
    std::mutex mutex;
    std::vector<Call> calls;
};

/** A file manager of the test's own ("org.freedesktop.FileManager1") that keeps the links of each ShowItems call. */
class TestFileManager
{
public:
    TestFileManager() : bus (sdbus::createSessionBusConnection ("org.freedesktop.FileManager1"))
    {
        object = sdbus::createObject (*bus, "/org/freedesktop/FileManager1");
        object->registerMethod ("ShowItems")
            .onInterface ("org.freedesktop.FileManager1")
            .implementedAs ([this] (const std::vector<std::string>& uris, const std::string&) {
                const std::lock_guard<std::mutex> lock (mutex);
                calls.push_back (uris);
            });
        object->finishRegistration();
        bus->enterEventLoopAsync();
    }

    ~TestFileManager()
    {
        bus->leaveEventLoop();
        object.reset();
    }

    std::vector<std::vector<std::string>> received()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return calls;
    }

private:
    std::unique_ptr<sdbus::IConnection> bus;
    std::unique_ptr<sdbus::IObject> object;
    std::mutex mutex;
    std::vector<std::vector<std::string>> calls;
};

} // namespace tavelin::test
