/*
 * Answers the phone's HTTP requests on one background thread that polls non-blocking sockets. A
 * start tries the ports in order, gives a new worker its bound listeners and only then runs its
 * thread; a stop signals that thread, waits for it and destroys the worker. In each pass the
 * worker accepts waiting peers and reads one piece from each connection that has data. Once a
 * request is complete it is refused or passed to the API, and the connection closes after the
 * answer. The listeners and connections have no lock, because the running thread alone uses them;
 * everything exchanged with other threads goes through SharedState.
 */
#include "RemoteServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace tavelin::core::remote
{

namespace
{
// At 16 open connections acceptWaiting closes a newcomer at once instead of making it wait.
constexpr size_t maxConnections = 16;
constexpr size_t readPiece = 2048;
constexpr size_t sendPiece = 65536;
// Counted from the accept, not from the last byte, so a peer that sends its head in drips cannot
// keep a place for longer.
constexpr double headLimitMs = 5000.0;
// Covers the whole answer. No other connection is served during a send, so this also bounds how
// long one slow phone holds up the rest.
constexpr double sendLimitMs = 3000.0;
// Short, so that send looks at the exit flag and its deadline again between waits.
constexpr int writableWaitMs = 100;
// The pause when nothing happened: 25 ms with no connection open, 5 ms while one is, so the rest
// of a request is picked up sooner.
constexpr int idleWaitMs = 25;
constexpr int busyIdleWaitMs = 5;
constexpr int stopWaitMs = 4000;

/** An owned socket descriptor. */
class Socket
{
public:
    Socket() = default;
    explicit Socket (int descriptor) : fd (descriptor) {}
    // The source is left at -1, so exactly one object closes the descriptor.
    Socket (Socket&& other) noexcept : fd (std::exchange (other.fd, -1)) {}
    Socket& operator= (Socket&& other) noexcept
    {
        // Without this test a self-move would close the descriptor and then lose it.
        if (this != &other)
        {
            reset();
            fd = std::exchange (other.fd, -1);
        }
        return *this;
    }
    ~Socket() { reset(); }

    int get() const { return fd; }
    bool isOpen() const { return fd >= 0; }

    void reset()
    {
        // 0 is a valid descriptor, so only negative values mean "none".
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

private:
    int fd = -1;
};

/** A listener bound to exactly this IPv4 address and port; closed when it cannot be made. */
Socket openListener (const juce::String& address, int port)
{
    sockaddr_in where {};
    where.sin_family = AF_INET;
    where.sin_port = htons ((uint16_t) port);
    // Only dotted IPv4 text gives 1; a host name or an IPv6 address ends here with a closed
    // Socket.
    if (::inet_pton (AF_INET, address.toRawUTF8(), &where.sin_addr) != 1)
        return {};
    // never all interfaces
    if (where.sin_addr.s_addr == htonl (INADDR_ANY))
        return {};

    // Non-blocking, because a peer may vanish between poll and accept and the worker would then
    // hang. Close-on-exec keeps a started child program from inheriting the listener and holding
    // the port.
    Socket listener (::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (! listener.isOpen())
        return {};
    // On Linux this only lets a restart bind over connections in TIME_WAIT, so the port (and a phone's saved link)
    // stays the same; a port another socket listens on is still refused. SO_REUSEPORT would share it: never.
    const int on = 1;
    ::setsockopt (listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
    // On failure the local Socket closes the descriptor as it goes out of scope.
    if (::bind (listener.get(), reinterpret_cast<const sockaddr*> (&where), sizeof (where)) != 0
        || ::listen (listener.get(), SOMAXCONN) != 0)
        return {};
    return listener;
}

// True when poll reports anything, including an error or hang-up that was not asked for, so the
// caller's next socket call or `revents` must tell them apart. A timeout and a failed poll both
// give false. A signal restarts the wait with the full timeout.
bool pollFor (int fd, short events, int timeoutMs, short* revents = nullptr)
{
    pollfd entry { fd, events, 0 };
    int result;
    do
        result = ::poll (&entry, 1, timeoutMs);
    while (result < 0 && errno == EINTR);
    if (revents != nullptr)
        *revents = entry.revents;
    return result > 0;
}
} // namespace

/** The worker's record of one accepted connection. */
struct Connection
{
    Socket socket;
    juce::String peer;
    std::vector<char> received; // never more than maxHeadBytes
    // Never renewed; serve measures the head limit from it.
    double acceptedMs = 0.0;
};

class Server::Worker final : public juce::Thread
{
public:
    // Keeps a reference to the shared state, which must outlive the worker, but its own copies of
    // the rule and the clock.
    Worker (SharedState& sharedState, const PeerRule& rule, const MillisecondClock& millisecondClock)
        : juce::Thread ("TAVELIN remote"), shared (sharedState), admitsPeer (rule), clock (millisecondClock)
    {
    }

    ~Worker() override
    {
        // the owner has stopped the thread; what it left open closes here
        connections.clear();
        listeners.clear();
    }

    // Call before startThread only: the running thread walks this list without a lock.
    void addListener (Socket listener) { listeners.push_back (std::move (listener)); }

    void run() override
    {
        while (! threadShouldExit())
        {
            // Either step clears this when it found something to do, and the next pass then
            // follows without a pause.
            bool idle = true;
            acceptWaiting (idle);
            serveConnections (idle);
            if (idle)
                wait (connections.empty() ? idleWaitMs : busyIdleWaitMs);
        }
        // Closed on the thread itself, so the port is free once the thread has ended.
        connections.clear();
        listeners.clear();
    }

private:
    SharedState& shared;
    PeerRule admitsPeer;
    MillisecondClock clock;
    std::vector<Socket> listeners;
    std::vector<Connection> connections;

    void acceptWaiting (bool& idle)
    {
        // Takes at most one connection per listener in a pass; others stay in the system's queue
        // until the next.
        for (auto& listener : listeners)
        {
            if (! listener.isOpen() || ! pollFor (listener.get(), POLLIN, 0))
                continue;
            sockaddr_in from {};
            socklen_t fromLength = sizeof (from);
            // On Linux an accepted socket does not inherit the listener's flags, so both are asked
            // for again.
            Socket accepted (::accept4 (listener.get(), reinterpret_cast<sockaddr*> (&from), &fromLength,
                                        SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (! accepted.isOpen())
                continue;
            idle = false;
            char text[INET_ADDRSTRLEN] = {};
            const juce::String peer = ::inet_ntop (AF_INET, &from.sin_addr, text, sizeof (text)) != nullptr
                                          ? juce::String (text)
                                          : juce::String();
            // An empty rule admits nobody; testing it first also avoids the exception that calling
            // an empty std::function throws.
            if (connections.size() < maxConnections && peer.isNotEmpty() && admitsPeer && admitsPeer (peer))
                connections.push_back ({ std::move (accepted), peer, {}, clock() });
            // otherwise it closes here, without an answer
        }
    }

    void serveConnections (bool& idle)
    {
        const double now = clock();
        // erase moves the later connections down one place. Socket's move assignment closes the
        // descriptor it overwrites, and the returned iterator is already the next connection to
        // serve.
        for (auto it = connections.begin(); it != connections.end();)
            it = serve (*it, now, idle) ? connections.erase (it) : it + 1;
    }

    /** One pass over one connection; true when it is due for closing. */
    bool serve (Connection& connection, double now, bool& idle)
    {
        // Tested before reading, so arriving data does not extend the limit: a connection accepted
        // at 10000 ms is still served at 15000 and dropped at any later time.
        if (now - connection.acceptedMs > headLimitMs)
            return true;
        if (! pollFor (connection.socket.get(), POLLIN, 0))
            return false;
        idle = false;

        // Reads no more than still fits under maxHeadBytes. A full buffer whose head is still
        // incomplete gives 0, and the connection closes without an answer.
        const size_t room = std::min (maxHeadBytes - connection.received.size(), readPiece);
        if (room == 0)
            return true;
        char buffer[readPiece];
        const auto got = ::recv (connection.socket.get(), buffer, room, 0);
        // Nothing to read after all; the connection stays for a later pass.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return false;
        // 0 means the peer has closed its side, a negative value a real error.
        if (got <= 0)
            return true;
        connection.received.insert (connection.received.end(), buffer, buffer + got);

        Request request;
        // Parses everything received so far from the start on each new piece. Any code other than
        // incomplete or complete goes to parseErrorResponse.
        const int code = parseRequest (connection.received.data(), connection.received.size(), request);
        if (code == parseIncomplete)
            return false;

        bool accepted = false;
        Response response;
        if (code == parseComplete)
        {
            if (auto refused = refusal (request, connection.peer, shared, admitsPeer))
                response = std::move (*refused);
            else
            {
                response = answerApi (request, shared);
                accepted = true;
            }
        }
        else
            response = parseErrorResponse (code);

        send (connection.socket.get(), writeResponse (response));
        // only requests the API answered count: a stranger or an old code must not look like a connected phone
        if (accepted)
        {
            // Two separate atomics: a reader may briefly see the new count beside the old time.
            shared.requests.fetch_add (1);
            shared.lastRequestMs.store (clock());
        }
        finish (connection.socket.get());
        return true;
    }

    // Blocks the worker until all is sent, the deadline passes, the thread is told to exit or the
    // connection fails. The kernel may take part of a piece: if it takes 40000 of a 100000-byte
    // answer, the next round offers the remaining 60000 from offset 40000.
    void send (int fd, const std::vector<uint8_t>& bytes)
    {
        const double deadline = clock() + sendLimitMs;
        size_t sent = 0;
        while (sent < bytes.size() && ! threadShouldExit() && clock() <= deadline)
        {
            short events = 0;
            if (! pollFor (fd, POLLOUT, writableWaitMs, &events))
                continue;
            if ((events & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                break; // no longer connected
            const auto piece = std::min (bytes.size() - sent, sendPiece);
            // MSG_NOSIGNAL: a phone that went away must not raise SIGPIPE, which would end the player
            const auto written = ::send (fd, bytes.data() + sent, piece, MSG_NOSIGNAL);
            if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (written <= 0)
                break;
            sent += (size_t) written;
        }
    }

    /** Ends the connection after its answer. Unread bytes (a second request) are taken off first, since closing
        over them would reset the connection and could cost the peer the answer still on its way. */
    static void finish (int fd)
    {
        char sink[readPiece];
        // At most 32 reads of 2048 bytes, 65536 in all, so a peer that keeps sending cannot hold
        // the thread. The shutdown then marks the end of the answer; the descriptor itself closes
        // when serveConnections erases the connection.
        for (int i = 0; i < 32 && ::recv (fd, sink, sizeof (sink), MSG_DONTWAIT) > 0; ++i)
        {
        }
        ::shutdown (fd, SHUT_WR);
    }

    JUCE_DECLARE_NON_COPYABLE (Worker)
};

double monotonicMilliseconds()
{
    return juce::Time::getMillisecondCounterHiRes();
}

std::optional<Response> refusal (const Request& request, const juce::String& peer, SharedState& shared,
                                 const PeerRule& admitsPeer)
{
    // The peer is judged before the token, and a peer that fails gets only the plain text, never
    // the refusal page.
    if (! admitsPeer || ! admitsPeer (peer))
        return textResponse (403, "Forbidden");
    // tokensMatch is false while no well-formed token is stored, so until setToken has been called
    // every request is refused.
    if (tokensMatch (shared.token(), request.params["t"]))
        return std::nullopt;

    const auto page = shared.refusalPage();
    if (page.isEmpty())
        return textResponse (403, "Forbidden");
    auto response = textResponse (403, page);
    response.contentType = "text/html; charset=utf-8";
    return response;
}

// Worker::serve takes the same two steps itself, because it must know whether the API answered in
// order to count the request.
Response route (const Request& request, const juce::String& peer, SharedState& shared, const PeerRule& admitsPeer)
{
    if (auto refused = refusal (request, peer, shared, admitsPeer))
        return std::move (*refused);
    return answerApi (request, shared);
}

Server::Server (SharedState& sharedState, PeerRule rule, MillisecondClock millisecondClock)
    : shared (sharedState), admitsPeer (std::move (rule)), clock (std::move (millisecondClock))
{
    // An empty clock falls back to the default. An empty rule is left as it is and refuses
    // everyone.
    if (! clock)
        clock = monotonicMilliseconds;
}

Server::~Server()
{
    stop();
}

int Server::start (const juce::StringArray& ipv4Addresses)
{
    // Stopping first releases the old worker's port, so a restart can get the same one again.
    stop();
    if (ipv4Addresses.isEmpty())
        return 0;

    // One bound address is enough to settle on a port. With two addresses, if 8765 binds for one
    // of them, the server runs there on that one; only if both fail is 8766 tried.
    for (int candidate = firstPort; candidate <= lastPort; ++candidate)
    {
        auto next = std::make_unique<Worker> (shared, admitsPeer, clock);
        juce::StringArray bound;
        for (const auto& address : ipv4Addresses)
            if (auto listener = openListener (address, candidate); listener.isOpen())
            {
                next->addListener (std::move (listener));
                bound.add (address);
            }
        if (bound.isEmpty())
            continue;
        // No further port is tried. Destroying `next` closes its listeners, and port and addresses
        // stay cleared from the stop above.
        if (! next->startThread())
            return 0;
        worker = std::move (next);
        listenPort = candidate;
        boundAddresses = bound;
        return candidate;
    }
    return 0;
}

void Server::stop()
{
    // Moving the worker out makes a second stop harmless and destroys it at the end of this block,
    // after its thread was waited for.
    if (auto running = std::move (worker))
    {
        // The flag is set before notify, so a worker woken from its idle wait sees it at once.
        running->signalThreadShouldExit();
        running->notify();
        running->stopThread (stopWaitMs);
    }
    listenPort = 0;
    boundAddresses.clear();
}

bool Server::isRunning() const
{
    return worker != nullptr && worker->isThreadRunning();
}

} // namespace tavelin::core::remote
