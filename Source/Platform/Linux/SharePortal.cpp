#include "Source/Platform/FileShare.h"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelin::platform
{
namespace
{
const char* const portalName = "org.freedesktop.portal.Desktop";
constexpr auto callTimeout = std::chrono::milliseconds (2000);

/** The file opened read-only, or -1 for anything that is not a readable regular file. Non-blocking, so that a
    pipe with a file's name cannot hold the message thread. */
int openForSharing (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return -1;
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat info
    {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

} // namespace

bool canShare()
{
    try
    {
        auto bus = sdbus::createSessionBusConnection();
        auto daemon = sdbus::createProxy (*bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        bool owned = false;
        daemon->callMethod ("NameHasOwner")
            .onInterface ("org.freedesktop.DBus")
            .withTimeout (callTimeout)
            .withArguments (std::string (portalName))
            .storeResultsTo (owned);
        return owned;
    }
    catch (const sdbus::Error&)
    {
        return false;
    }
}

bool shareFile (void* window, const juce::File& file, const juce::String&)
{
    // the portal's chooser names the file itself: it has no field for a title
    if (window == nullptr)
        return false;
    const int fd = openForSharing (file);
    if (fd < 0)
        return false;
    // the message carries its own copy of the descriptor
    const sdbus::UnixFd descriptor (fd, sdbus::adopt_fd);
    try
    {
        auto bus = sdbus::createSessionBusConnection();
        auto portal = sdbus::createProxy (*bus, portalName, "/org/freedesktop/portal/desktop");
        const auto parent = "x11:" + juce::String::toHexString ((juce::int64) reinterpret_cast<uintptr_t> (window));
        std::map<std::string, sdbus::Variant> options;
        options["ask"] = sdbus::Variant (true);
        sdbus::ObjectPath request;
        portal->callMethod ("OpenFile")
            .onInterface ("org.freedesktop.portal.OpenURI")
            .withTimeout (callTimeout)
            .withArguments (parent.toStdString(), descriptor, options)
            .storeResultsTo (request);
        return true;
    }
    catch (const sdbus::Error&)
    {
        return false;
    }
}

} // namespace tavelin::platform
