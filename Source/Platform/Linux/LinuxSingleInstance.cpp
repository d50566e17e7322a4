/*
 * Makes one process per name the primary by means of a lock file, and hands it the command lines
 * of later starts over a Unix socket. The constructor picks a folder and tries the lock; the
 * holder starts a thread that serves the socket, while a start that finds the lock taken can use
 * sendCommandLine. A request is a 32-bit length in the machine's byte order and that many bytes of
 * UTF-8, answered by one byte. Received lines go from the serving thread to the message thread,
 * where onCommandLine is called. A process that can make no lock still runs as primary, but
 * without serving.
 */
#include "Source/Platform/SingleInstance.h"

#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Runtime/Runtime.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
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
// Binds both ends: the sender cuts its text to 1 << 20 = 1048576 bytes, and the reader refuses a
// greater length before it makes room for the text.
constexpr uint32_t maxCommandLineBytes = 1 << 20;
constexpr char acceptedByte = 'A';
constexpr int peerTimeoutMs = 2000;
constexpr size_t maxConnections = 32;

/** $XDG_RUNTIME_DIR/tavelin; empty when the variable is not set to an absolute path. */
juce::File runtimeFolder()
{
    const char* runtime = std::getenv ("XDG_RUNTIME_DIR");
    if (runtime == nullptr || ! juce::File::isAbsolutePath (runtime))
        return {};
    return juce::File (runtime).getChildFile ("tavelin");
}

/** Where the lock and the socket go without a usable runtime folder: the user's own configuration folder. */
juce::File fallbackFolder()
{
    return core::userConfigFolder().getChildFile ("tavelin");
}

// Moves exactly `size` bytes or returns false. The time limit covers the whole transfer, however
// many pieces it takes, and a size of 0 succeeds at once without touching the socket.
bool fullIo (int fd, void* data, size_t size, bool writing, int timeoutMs)
{
    auto* p = static_cast<char*> (data);
    const auto deadline = juce::Time::getMillisecondCounter() + (uint32_t) timeoutMs;
    while (size > 0)
    {
        // Unsigned subtraction stays right when the counter wraps: a deadline of 50 at counter
        // 0xFFFFFFCE leaves 100 ms. A deadline that has passed turns negative in the cast.
        const int left = (int) (deadline - juce::Time::getMillisecondCounter());
        if (left <= 0 || left > timeoutMs)
            return false;
        pollfd pfd { fd, (short) (writing ? POLLOUT : POLLIN), 0 };
        if (::poll (&pfd, 1, left) <= 0)
            return false;
        // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE, which by
        // default ends the process.
        const auto n = writing ? ::send (fd, p, size, MSG_NOSIGNAL) : ::recv (fd, p, size, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // For recv, 0 means that the peer closed before all the bytes came.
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
    // The byte count leaves out the terminating zero, so a path of exactly the array's size is
    // already too long.
    if ((size_t) path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
        return false;
    path.copyToUTF8 (address.sun_path, sizeof (address.sun_path));
    return true;
}

/** The lock file in `folder`, made private first; -1 with errno set when the folder cannot hold it. */
int openLockFile (const juce::File& folder, const juce::String& name)
{
    if (! core::ensurePrivateFolder (folder))
    {
        // The constructor clears errno before each call and prints it after a failure; a 0 left
        // here would be reported as success.
        if (errno == 0)
            errno = EACCES;
        return -1;
    }
    // flock belongs to the open file, so a child that inherited the descriptor could keep the lock
    // after this process has ended; O_CLOEXEC prevents that for programs it starts. O_NOFOLLOW
    // makes the call fail on a symbolic link in place of the lock file.
    return ::open (folder.getChildFile (name + ".lock").getFullPathName().toRawUTF8(),
                   O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

void tellStandardError (const juce::String& line)
{
    std::fprintf (stderr, "TAVELIN: %s\n", line.toRawUTF8());
    std::fflush (stderr);
}

/** True when a process accepts connections on the socket at `address`. */
bool socketAnswers (const sockaddr_un& address)
{
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answers = ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    ::close (fd);
    return answers;
}

/** Removes the socket an earlier instance left at `address`. The framework's file calls take a socket for a
    folder (its mode carries the folder bit), so it is looked at with lstat and removed with unlink; anything
    that is not a socket, or a socket that a live process still answers on, stays. True when the name is free. */
bool removeStaleSocket (const sockaddr_un& address)
{
    struct stat info
    {};
    if (::lstat (address.sun_path, &info) != 0)
        return errno == ENOENT;
    if (! S_ISSOCK (info.st_mode) || socketAnswers (address))
        return false;
    return ::unlink (address.sun_path) == 0 || errno == ENOENT;
}

/** One later start talking to the running instance: a length, then that many bytes of command line. */
struct Peer
{
    // Not closed by a destructor: whoever drops a Peer has to close this first.
    int fd = -1;
    uint32_t deadline = 0;
    uint32_t size = 0;
    size_t got = 0; // bytes of the length and then of the text
    bool haveSize = false;
    std::vector<char> text;
};

class LinuxSingleInstance final : public SingleInstance, private juce::Thread
{
public:
    // Ends in one of three states: primary and serving, primary without a socket, or not primary
    // because another process holds the lock.
    explicit LinuxSingleInstance (const juce::String& name) : juce::Thread ("TAVELIN instance")
    {
        folder = runtimeFolder();
        if (folder != juce::File())
        {
            errno = 0;
            lockFd = openLockFile (folder, name);
            if (lockFd < 0)
            {
                const auto reason = juce::String (std::strerror (errno));
                const auto fallback = fallbackFolder();
                tellStandardError ("the runtime folder " + folder.getParentDirectory().getFullPathName().quoted()
                                   + " (XDG_RUNTIME_DIR) cannot be used (" + reason
                                   + "); the instance lock and socket go to " + fallback.getFullPathName().quoted()
                                   + " instead");
                folder = fallback;
            }
        }
        else
            folder = fallbackFolder();

        // Reached without a lock file either because the runtime folder failed or because there is
        // none; `folder` is the fallback in both cases.
        if (lockFd < 0)
        {
            errno = 0;
            lockFd = openLockFile (folder, name);
        }
        // Built from the folder finally chosen, so that the socket lies beside the lock that
        // guards it.
        socketFile = folder.getChildFile (name + ".socket");

        if (lockFd < 0)
        {
            // no lock at all says nothing about another instance: this one runs, but cannot take later starts
            tellStandardError ("no instance lock can be made in " + folder.getFullPathName().quoted() + " ("
                               + juce::String (std::strerror (errno)) + "); later starts open their own window");
            primary = true;
            return;
        }
        // LOCK_NB returns at once instead of waiting for the holder. The kernel drops the lock
        // when its holder ends, even in a crash, so a lock file left on disk blocks nobody. Only
        // EWOULDBLOCK shows that another process holds it, and then primary stays false.
        if (::flock (lockFd, LOCK_EX | LOCK_NB) == 0)
        {
            primary = true;
            startServing();
        }
        else if (errno != EWOULDBLOCK)
        {
            tellStandardError ("the instance lock in " + folder.getFullPathName().quoted() + " cannot be taken ("
                               + juce::String (std::strerror (errno)) + "); later starts open their own window");
            primary = true;
        }
    }

    ~LinuxSingleInstance() override
    {
        // The order matters. The flag is set before shutdown wakes the poll, so that run sees it;
        // the thread is stopped before the descriptor it uses is closed; and the lock goes last,
        // so that a new primary cannot bind its socket while the old name is still being removed.
        signalThreadShouldExit();
        if (listenFd >= 0)
            ::shutdown (listenFd, SHUT_RDWR);
        stopThread (2000);
        if (listenFd >= 0)
        {
            ::close (listenFd);
            // listenFd is open only in an instance that bound the socket, so a later start that
            // ends does not remove the primary's.
            sockaddr_un address;
            struct stat info
            {};
            if (fillAddress (socketFile, address) && ::lstat (address.sun_path, &info) == 0 && S_ISSOCK (info.st_mode))
                ::unlink (address.sun_path);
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
        // The primary takes the lock before it listens, so a start in that gap fails to connect
        // and tries again every 50 ms. At least one attempt is made even with a timeout of 0. Once
        // connected, the outcome of the exchange is final.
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
                // Leaves the exchange at least 100 ms even if the connection came at the last
                // moment. Each of the three transfers gets this limit for itself, so the call can
                // last longer than timeoutMs.
                const int left = juce::jmax (100, (int) (deadline - juce::Time::getMillisecondCounter()));
                const bool ok = fullIo (fd, &size, sizeof (size), true, left)
                    && fullIo (fd, const_cast<char*> (utf8), size, true, left) && fullIo (fd, &answer, 1, false, left)
                    && answer == acceptedByte;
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
    // A failure at any step leaves listenFd at -1 and the instance primary; it keeps the lock, but
    // later starts cannot hand over their command lines.
    void startServing()
    {
        sockaddr_un address;
        if (! fillAddress (socketFile, address))
        {
            tellStandardError ("later starts cannot reach this instance: the path "
                               + socketFile.getFullPathName().quoted() + " is too long for a socket");
            return;
        }
        // left by an instance that crashed or by an older build; the lock says none runs now
        removeStaleSocket (address);
        // Non-blocking, because acceptWaiting calls accept4 until nothing is left; a blocking
        // socket would halt the whole serving thread there.
        listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listenFd < 0)
            return;
        // bind creates the socket file with the mode the mask leaves, 0777 & ~0077 = 0700, so
        // other ordinary users cannot connect. The mask belongs to the whole process and is put
        // back right after.
        const auto oldMask = ::umask (0077);
        const bool bound = ::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
        ::umask (oldMask);
        if (! bound || ::listen (listenFd, 16) != 0)
        {
            tellStandardError ("later starts cannot reach this instance: the socket "
                               + socketFile.getFullPathName().quoted() + " cannot be served ("
                               + juce::String (std::strerror (errno)) + ")");
            ::close (listenFd);
            listenFd = -1;
            return;
        }
        // Comes last because run uses listenFd from its first pass on.
        startThread();
    }

    /** Serves every connection at once, each with its own deadline, so that a peer that sends nothing (or stops
        half way) holds up no other start. */
    void run() override
    {
        core::nameCurrentThread (getThreadName());
        std::vector<Peer> peers;
        std::vector<pollfd> polled;
        while (! threadShouldExit())
        {
            const auto now = juce::Time::getMillisecondCounter();
            int waitMs = 200;
            polled.clear();
            // The listener takes index 0, so peers[i] belongs to polled[i + 1]. With all places
            // taken it asks for no events: new connections wait in the kernel's queue and do not
            // keep waking the loop.
            polled.push_back ({ listenFd, (short) (peers.size() < maxConnections ? POLLIN : 0), 0 });
            for (const auto& p : peers)
            {
                polled.push_back ({ p.fd, POLLIN, 0 });
                // Sleeps no longer than the nearest deadline: 30 ms left gives 30, one already
                // passed gives 0. The 200 ms at the start also limits how late the exit flag is
                // noticed.
                waitMs = juce::jmin (waitMs, juce::jmax (0, (int) (p.deadline - now)));
            }
            if (::poll (polled.data(), (nfds_t) polled.size(), waitMs) < 0 && errno != EINTR)
                break;

            // Runs backwards because erase moves the entries behind i, which are done by then;
            // going forwards would break the match with polled.
            for (size_t i = peers.size(); i-- > 0;)
            {
                const auto events = polled[i + 1].revents;
                bool done = false;
                // Hang-ups and errors come here too, as recv in readFrom tells them apart from
                // data.
                if (events != 0)
                    done = readFrom (peers[i]);
                if (! done && (int) (juce::Time::getMillisecondCounter() - peers[i].deadline) >= 0)
                    done = true; // too slow: dropped, others go on
                if (done)
                {
                    ::close (peers[i].fd);
                    peers.erase (peers.begin() + (std::ptrdiff_t) i);
                }
            }

            // Follows the loop over the peers because it adds entries for which polled has no
            // element yet.
            if ((polled[0].revents & POLLIN) != 0)
                acceptWaiting (peers);
        }
        for (auto& p : peers)
            ::close (p.fd);
    }

    void acceptWaiting (std::vector<Peer>& peers)
    {
        while (peers.size() < maxConnections)
        {
            const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            // Usually EAGAIN, meaning that the queue is empty. After any other error the next pass
            // of run tries again.
            if (fd < 0)
                return;
            // only processes of the same user may hand over command lines
            ucred peer {};
            socklen_t length = sizeof (peer);
            // The kernel records these credentials when the peer connects, so they do not depend
            // on anything the peer sends.
            if (::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid())
            {
                ::close (fd);
                continue;
            }
            Peer p;
            p.fd = fd;
            // Set once for the whole request; bytes that trickle in do not extend it.
            p.deadline = juce::Time::getMillisecondCounter() + (uint32_t) peerTimeoutMs;
            peers.push_back (std::move (p));
        }
    }

    /** Reads what has arrived; true when the peer is finished with (served, gone or refused). */
    bool readFrom (Peer& p)
    {
        for (;;)
        {
            char* into;
            size_t wanted;
            if (! p.haveSize)
            {
                // The state is kept in the Peer, so a request may arrive in pieces cut anywhere.
                // After three of the four length bytes got is 3, and the next call asks for the
                // one still missing.
                into = reinterpret_cast<char*> (&p.size) + p.got;
                wanted = sizeof (p.size) - p.got;
            }
            else
            {
                into = p.text.data() + p.got;
                wanted = p.size - p.got;
            }
            // Nothing is wanted only when the command line is empty. Calling recv for 0 bytes
            // could return 0, which would look like a closed connection and lose the request.
            ssize_t n = wanted > 0 ? ::recv (p.fd, into, wanted, 0) : 0;
            if (wanted > 0)
            {
                if (n < 0 && errno == EINTR)
                    continue;
                // Nothing more for now: the peer stays in the list until its next event or its
                // deadline.
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    return false;
                if (n <= 0)
                    return true;
                p.got += (size_t) n;
            }
            if (! p.haveSize)
            {
                if (p.got < sizeof (p.size))
                    continue;
                if (p.size > maxCommandLineBytes)
                    return true;
                p.haveSize = true;
                // From here on got counts bytes of the text, so it has to start again at 0.
                p.got = 0;
                p.text.resize (p.size);
                continue;
            }
            if (p.got < p.size)
                continue;

            const auto commandLine = p.size > 0 ? juce::String::fromUTF8 (p.text.data(), (int) p.size) : juce::String();
            // Sent before the line is delivered, so that the sender need not wait for the message
            // thread: the byte says the line was received, not that it was acted on. The result is
            // ignored, and a sender that has gone does not stop the delivery.
            const char accepted = acceptedByte;
            ::send (p.fd, &accepted, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            deliver (commandLine);
            return true;
        }
    }

    void deliver (const juce::String& commandLine)
    {
        // This object may be gone by the time the message thread gets to the call; the weak
        // reference is then null and the line is dropped.
        juce::WeakReference<LinuxSingleInstance> self (this);
        juce::MessageManager::callAsync ([self, commandLine] {
            if (auto* instance = self.get(); instance != nullptr && instance->onCommandLine)
                instance->onCommandLine (commandLine);
        });
    }

    juce::File folder, socketFile;
    int lockFd = -1;
    int listenFd = -1;
    // Written only in the constructor, before the serving thread starts.
    bool primary = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LinuxSingleInstance)
};
} // namespace

std::unique_ptr<SingleInstance> createSingleInstance (const juce::String& name)
{
    return std::make_unique<LinuxSingleInstance> (name);
}

} // namespace tavelin::platform
