#include "Source/Platform/FileShare.h"
#include "Tests/Platform/Media/TestSessionBus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavelin;

namespace
{
void* const shareWindow = reinterpret_cast<void*> (0x1a00003);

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

TEST (SharePortal, WithoutPortal)
{
    test::TestSessionBus bus;
    ASSERT_TRUE (bus.isReady());
    const auto file = test::makeTempFolder ("share").getChildFile ("video.mp4");
    ASSERT_TRUE (file.replaceWithText ("x"));
    EXPECT_FALSE (platform::canShare());
    EXPECT_FALSE (platform::shareFile (shareWindow, file, "Video"));
}

TEST (SharePortal, OpenFileThroughThePortal)
{
    test::TestSessionBus bus;
    ASSERT_TRUE (bus.isReady());
    TestPortal portal;
    EXPECT_TRUE (platform::canShare());

    const auto folder = test::makeTempFolder ("share");
    const auto file = folder.getChildFile ("video.mp4");
    ASSERT_TRUE (file.replaceWithText ("not much of a video"));
    ASSERT_TRUE (platform::shareFile (shareWindow, file, "Video"));
    auto calls = portal.received();
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].parent, "x11:1a00003");
    EXPECT_EQ (calls[0].path, file.getFullPathName().toStdString());
    EXPECT_TRUE (calls[0].readOnly);
    EXPECT_TRUE (calls[0].ask);

    const auto unreadable = folder.getChildFile ("locked.mp4");
    ASSERT_TRUE (unreadable.replaceWithText ("x"));
    ASSERT_TRUE (unreadable.setReadOnly (true));
    ::chmod (unreadable.getFullPathName().toRawUTF8(), 0);
    const bool root = ::geteuid() == 0; // root reads it all the same
    const auto pipe = folder.getChildFile ("pipe.mp4");
    ASSERT_TRUE (test::makePipe (pipe));
    struct Case
    {
        const char* name;
        void* window;
        juce::File file;
    } refused[] = {
        { "no window", nullptr, file },
        { "a folder", shareWindow, folder },
        { "a missing file", shareWindow, folder.getChildFile ("none.mp4") },
        { "no path", shareWindow, juce::File() },
        { "a pipe", shareWindow, pipe },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (platform::shareFile (c.window, c.file, "Video"));
    }
    if (! root)
    {
        EXPECT_FALSE (platform::shareFile (shareWindow, unreadable, "Video"));
    }
    EXPECT_EQ (portal.received().size(), 1u) << "no call for what cannot be shared";
}

} // namespace
