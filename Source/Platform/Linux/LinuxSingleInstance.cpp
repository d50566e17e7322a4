#include "Source/Platform/SingleInstance.h"

#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Runtime/Runtime.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavelin::platform
{

namespace
{
constexpr uint32_t maxCommandLineBytes = 1 << 20;
constexpr char acceptedByte = 'A';

juce::File runtimeFolder()
{
    const char* runtime = std::getenv ("XDG_RUNTIME_DIR");
    juce::File folder = runtime != nullptr && juce::File::isAbsolutePath (runtime)
                            ? juce::File (runtime)
                            : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return folder.getChildFile ("tavelin");
}

bool fullIo (int fd, void* data, size_t size, bool writing, int timeoutMs)
{
    auto* p = static_cast<char*> (data);
    const auto deadline = juce::Time::getMillisecondCounter() + (uint32_t) timeoutMs;
    while (size > 0)
    {
        const int left = (int) (deadline - juce::Time::getMillisecondCounter());
        if (left <= 0 || left > timeoutMs)
            return false;
        pollfd pfd { fd, (short) (writing ? POLLOUT : POLLIN), 0 };
        if (::poll (&pfd, 1, left) <= 0)
            return false;
        const auto n = writing ? ::send (fd, p, size, MSG_NOSIGNAL) : ::recv (fd, p, size, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t) n;
    }
    return true;
}

bool fillAddress (const juce::File& socketFile, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    const auto path = socketFile.getFullPathName();
    if ((size_t) path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
        return false;
    path.copyToUTF8 (address.sun_path, sizeof (address.sun_path));
    return true;
}

class LinuxSingleInstance final : public SingleInstance, private juce::Thread
{
public:
    explicit LinuxSingleInstance (const juce::String& name)
        : juce::Thread ("TAVELIN instance"),
          folder (runtimeFolder()),
          socketFile (folder.getChildFile (name + ".socket"))
    {
        core::ensurePrivateFolder (folder);
        lockFd = ::open (folder.getChildFile (name + ".lock").getFullPathName().toRawUTF8(),
                         O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        primary = lockFd >= 0 && ::flock (lockFd, LOCK_EX | LOCK_NB) == 0;
        if (primary)
            startServing();
    }

    ~LinuxSingleInstance() override
    {
        signalThreadShouldExit();
        if (listenFd >= 0)
            ::shutdown (listenFd, SHUT_RDWR);
        stopThread (2000);
        if (listenFd >= 0)
        {
            ::close (listenFd);
            socketFile.deleteFile();
        }
        if (lockFd >= 0)
            ::close (lockFd); // releases the lock
    }

    bool isPrimary() const override { return primary; }

    bool sendCommandLine (const juce::String& commandLine, int timeoutMs) override
    {
        sockaddr_un address;
        if (primary || ! fillAddress (socketFile, address))
            return false;
        const auto deadline = juce::Time::getMillisecondCounter() + (uint32_t) timeoutMs;
        for (;;)
        {
            const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return false;
            if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
            {
                const auto* utf8 = commandLine.toRawUTF8();
                uint32_t size = (uint32_t) juce::jmin ((size_t) maxCommandLineBytes, commandLine.getNumBytesAsUTF8());
                char answer = 0;
                const int left = juce::jmax (100, (int) (deadline - juce::Time::getMillisecondCounter()));
                const bool ok = fullIo (fd, &size, sizeof (size), true, left)
                                && fullIo (fd, const_cast<char*> (utf8), size, true, left)
                                && fullIo (fd, &answer, 1, false, left) && answer == acceptedByte;
                ::close (fd);
                return ok;
            }
            ::close (fd);
            // the running instance may not be serving yet
            if ((int) (deadline - juce::Time::getMillisecondCounter()) <= 0)
                return false;
            juce::Thread::sleep (50);
        }
    }

private:
    void startServing()
    {
        sockaddr_un address;
        if (! fillAddress (socketFile, address))
            return;
        socketFile.deleteFile(); // left by an instance that crashed; the lock says none runs now
        listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd < 0)
            return;
        const auto oldMask = ::umask (0077);
        const bool bound = ::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
        ::umask (oldMask);
        if (! bound || ::listen (listenFd, 16) != 0)
        {
            ::close (listenFd);
            listenFd = -1;
            return;
        }
        startThread();
    }

    void run() override
    {
        core::nameCurrentThread (getThreadName());
        while (! threadShouldExit())
        {
            pollfd pfd { listenFd, POLLIN, 0 };
            if (::poll (&pfd, 1, 200) <= 0)
                continue;
            const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            serve (fd);
            ::close (fd);
        }
    }

    void serve (int fd)
    {
        // only processes of the same user may hand over command lines
        ucred peer {};
        socklen_t length = sizeof (peer);
        if (::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid())
            return;
        uint32_t size = 0;
        if (! fullIo (fd, &size, sizeof (size), false, 2000) || size > maxCommandLineBytes)
            return;
        juce::HeapBlock<char> bytes (size + 1, true);
        if (! fullIo (fd, bytes.get(), size, false, 2000))
            return;
        const auto commandLine = juce::String::fromUTF8 (bytes.get(), (int) size);
        char accepted = acceptedByte;
        fullIo (fd, &accepted, 1, true, 2000);

        juce::WeakReference<LinuxSingleInstance> self (this);
        juce::MessageManager::callAsync ([self, commandLine] {
            if (auto* instance = self.get(); instance != nullptr && instance->onCommandLine)
                instance->onCommandLine (commandLine);
        });
    }

    juce::File folder, socketFile;
    int lockFd = -1;
    int listenFd = -1;
    bool primary = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LinuxSingleInstance)
};
} // namespace

std::unique_ptr<SingleInstance> createSingleInstance (const juce::String& name)
{
    return std::make_unique<LinuxSingleInstance> (name);
}

} // namespace tavelin::platform
