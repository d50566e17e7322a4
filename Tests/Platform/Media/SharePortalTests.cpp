/*
 * Checks sharing a file through the desktop portal: refused while no portal is on the bus, and a
 * single OpenFile call when there is one. Each test starts a private bus first, because the portal
 * and the sharing code find it through the environment. The test portal notes what a call brought,
 * and the second test compares that with the window, file and options.
 */
#include "Source/Platform/FileShare.h"
#include "Tests/Platform/Media/TestPortal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavelin;

namespace
{
// A made-up window id carried in a pointer; the portal is expected to get it as hex text,
// "x11:1a00003".
void* const shareWindow = reinterpret_cast<void*> (0x1a00003);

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
    test::TestPortal portal;
    EXPECT_TRUE (platform::canShare());

    const auto folder = test::makeTempFolder ("share");
    const auto file = folder.getChildFile ("video.mp4");
    ASSERT_TRUE (file.replaceWithText ("not much of a video"));
    ASSERT_TRUE (platform::shareFile (shareWindow, file, "Video"));
    // Read without a wait, so the call must have reached the portal by the time shareFile returns.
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
    // Opening a pipe for reading normally blocks until a writer comes, so a share that did so
    // would hang here instead of being refused.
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
