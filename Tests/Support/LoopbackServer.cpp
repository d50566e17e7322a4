/*
 * Runs a scripted HTTP or HTTPS server on the loopback interface so that tests can decide exactly
 * what a client receives. The constructor binds a free port and starts one accepting thread, which
 * gives each connection a thread of its own. That thread reads a request, logs it, asks the
 * handler for an answer and plays its steps. One mutex guards the log and the lists of connections
 * and threads, and its condition variable wakes both waiting tests and pausing scripts. stop()
 * ends it all and joins every thread.
 */
#include "Tests/Support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace tavelin::test
{

namespace
{
// Longest single wait of the polling loops, and so roughly how long they take to notice stopping.
constexpr int sliceMs = 20;
constexpr int requestLimit = 65536;
constexpr int requestWaitMs = 3000;

/** A write to a client that already left raises SIGPIPE in the writing thread; the server's threads never take it. */
void blockSigpipe()
{
    sigset_t set;
    sigemptyset (&set);
    sigaddset (&set, SIGPIPE);
    pthread_sigmask (SIG_BLOCK, &set, nullptr);
}

// Bare line feeds are accepted as well as CRLF, so hand-written clients work too.
bool headerComplete (const std::string& bytes)
{
    return bytes.find ("\r\n\r\n") != std::string::npos || bytes.find ("\n\n") != std::string::npos;
}
} // namespace

struct LoopbackServer::Tls
{
    SSL_CTX* context = nullptr;
    ~Tls()
    {
        if (context != nullptr)
            SSL_CTX_free (context);
    }
};

// Shared by the serving thread and the open list. Over IPv4 the JUCE socket closes the descriptor;
// over IPv6 ownsFd makes the destructor do it. Setting both would close it twice.
struct LoopbackServer::Connection
{
    std::unique_ptr<juce::StreamingSocket> socket; // owns fd on IPv4
    int fd = -1;
    bool ownsFd = false;
    SSL* ssl = nullptr;

    ~Connection()
    {
        // The TLS object goes first, while its descriptor is still open; the JUCE socket is
        // destroyed only after this body has run.
        if (ssl != nullptr)
            SSL_free (ssl);
        if (ownsFd && fd >= 0)
            ::close (fd);
    }

    /** Bytes (> 0), 0 when nothing came within the wait, -1 when the client closed or failed. */
    int receive (char* buffer, int size, int waitMs)
    {
        // OpenSSL may already hold decrypted bytes that poll cannot see on the descriptor; waiting
        // for more would stall although data is there.
        if (ssl == nullptr || SSL_pending (ssl) == 0)
        {
            pollfd p { fd, POLLIN, 0 };
            const int ready = ::poll (&p, 1, waitMs);
            if (ready < 0)
                return -1;
            if (ready == 0)
                return 0;
        }
        const auto got = ssl != nullptr ? SSL_read (ssl, buffer, size) : (int) ::recv (fd, buffer, (size_t) size, 0);
        // A read of 0 means the client closed, so it becomes -1 and 0 is left to mean that nothing
        // came in time.
        return got > 0 ? (int) got : -1;
    }

    bool sendAll (const char* data, size_t size)
    {
        while (size > 0)
        {
            // SSL_write takes an int length, hence pieces of at most 1 MiB. It also has no
            // counterpart to MSG_NOSIGNAL, which is why the serving threads block SIGPIPE.
            const auto sent = ssl != nullptr ? SSL_write (ssl, data, (int) juce::jmin (size, (size_t) 1 << 20))
                                             : (int) ::send (fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= (size_t) sent;
        }
        return true;
    }
};

LoopbackServer::Handler LoopbackServer::always (Answer answer)
{
    return [answer] (int, const std::string&) { return answer; };
}

LoopbackServer::Answer LoopbackServer::reply (std::string bytes)
{
    Answer answer;
    answer.steps.push_back ({ std::move (bytes) });
    return answer;
}

LoopbackServer::LoopbackServer (Handler h)
    : LoopbackServer (std::move (h), Options())
{
}

// TLS is used only when both certificate and key are given. Any failing step returns before the
// accepting thread starts.
LoopbackServer::LoopbackServer (Handler h, Options o)
    : handler (std::move (h)), options (std::move (o))
{
    if (options.certificate != juce::File() && options.key != juce::File())
    {
        tls = std::make_unique<Tls>();
        tls->context = SSL_CTX_new (TLS_server_method());
        if (tls->context == nullptr
            || SSL_CTX_use_certificate_chain_file (tls->context, options.certificate.getFullPathName().toRawUTF8()) != 1
            || SSL_CTX_use_PrivateKey_file (tls->context, options.key.getFullPathName().toRawUTF8(), SSL_FILETYPE_PEM)
                   != 1)
            return;
    }

    if (options.ipv6)
    {
        listener6 = ::socket (AF_INET6, SOCK_STREAM, 0);
        sockaddr_in6 address {};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        socklen_t length = sizeof (address);
        // The address was bound with port 0, so the system chose one; getsockname overwrites
        // address with the port actually in use.
        if (listener6 < 0 || ::bind (listener6, (sockaddr*) &address, sizeof (address)) != 0
            || ::listen (listener6, 16) != 0 || ::getsockname (listener6, (sockaddr*) &address, &length) != 0)
            return;
        boundPort = ntohs (address.sin6_port);
    }
    else
    {
        listener = std::make_unique<juce::StreamingSocket>();
        if (! listener->createListener (0, "127.0.0.1"))
            return;
        boundPort = listener->getBoundPort();
    }
    listening = boundPort > 0;
    // Started last, as the thread reads the listener and the TLS context set up above.
    if (listening)
        acceptor = std::thread ([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    // The accepting thread polls listener6, so it has to be joined before the descriptor is
    // closed.
    stop();
    if (listener6 >= 0)
        ::close (listener6);
}

juce::String LoopbackServer::link (const juce::String& path) const
{
    return juce::String (tls != nullptr ? "https://" : "http://") + (options.ipv6 ? "[::1]" : "127.0.0.1") + ":"
           + juce::String (boundPort) + path;
}

std::vector<std::string> LoopbackServer::requests() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return requestLog;
}

// Counts logged connections: one is included once its request has been read or its handshake has
// failed, not when it is accepted.
int LoopbackServer::connections() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) requestLog.size();
}

bool LoopbackServer::waitForConnections (int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard (lock);
    return changed.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                             [&] { return (int) requestLog.size() >= count; });
}

int LoopbackServer::unusedPort()
{
    juce::StreamingSocket probe;
    if (! probe.createListener (0, "127.0.0.1"))
        return 0;
    const int port = probe.getBoundPort();
    // Nothing listens on the port from here on, so a client that tries it is normally refused.
    probe.close();
    return port;
}

// True after the full wait, false as soon as stop() is called. New log entries signal the same
// condition variable, but the predicate sends the wait back to sleep.
bool LoopbackServer::pause (int ms)
{
    std::unique_lock<std::mutex> guard (lock);
    return ! changed.wait_for (guard, std::chrono::milliseconds (ms), [&] { return stopping.load(); });
}

void LoopbackServer::acceptLoop()
{
    blockSigpipe();
    int index = 0;
    while (! stopping)
    {
        auto connection = std::make_shared<Connection>();
        if (listener != nullptr)
        {
            if (listener->waitUntilReady (true, sliceMs) != 1 || stopping)
                continue;
            connection->socket.reset (listener->waitForNextConnection());
            if (connection->socket == nullptr)
                continue;
            connection->fd = connection->socket->getRawSocketHandle();
        }
        else
        {
            pollfd p { listener6, POLLIN, 0 };
            if (::poll (&p, 1, sliceMs) != 1 || stopping)
                continue;
            connection->fd = ::accept (listener6, nullptr, nullptr);
            if (connection->fd < 0)
                continue;
            connection->ownsFd = true;
        }

        // stop() sets stopping under this lock and then shuts down all open connections, so a new
        // one is either listed in time to be shut down or dropped here.
        const std::lock_guard<std::mutex> guard (lock);
        if (stopping)
            break;
        open.push_back (connection);
        // Connections are numbered from 0 in the order they were accepted; the handler receives
        // that number.
        threads.emplace_back ([this, connection, i = index++] { serve (connection, i); });
    }
}

void LoopbackServer::serve (std::shared_ptr<Connection> connection, int index)
{
    blockSigpipe();
    // the client sees the end of the answer however the script ends
    struct Closer
    {
        // Only shuts the connection down. The open list still holds it, so the descriptor cannot
        // be closed and its number reused while stop() may act on it.
        Connection& c;
        ~Closer()
        {
            if (c.ssl != nullptr)
                SSL_shutdown (c.ssl);
            ::shutdown (c.fd, SHUT_RDWR);
        }
    } closer { *connection };
    if (tls != nullptr)
    {
        // a client that refuses the certificate ends the handshake; its connection is still logged, with no request
        timeval limit { requestWaitMs / 1000, 0 };
        ::setsockopt (connection->fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit));
        // The receive time-out set above also bounds the reads inside SSL_accept, so a silent
        // client cannot hold this thread.
        connection->ssl = SSL_new (tls->context);
        SSL_set_fd (connection->ssl, connection->fd);
        if (SSL_accept (connection->ssl) != 1)
        {
            const std::lock_guard<std::mutex> guard (lock);
            requestLog.emplace_back();
            changed.notify_all();
            return;
        }
    }

    std::string request;
    const auto start = juce::Time::getMillisecondCounter();
    char buffer[4096];
    // Ends at a complete header, at the size limit, after three seconds or on stop; whatever
    // arrived by then is logged, even if it is empty or cut short. The unsigned subtraction stays
    // right when the millisecond counter wraps.
    while (! stopping && ! headerComplete (request) && (int) request.size() < requestLimit
           && (int) (juce::Time::getMillisecondCounter() - start) < requestWaitMs)
    {
        const int got = connection->receive (buffer, (int) sizeof (buffer), sliceMs);
        if (got < 0)
            break;
        request.append (buffer, (size_t) got);
    }
    {
        const std::lock_guard<std::mutex> guard (lock);
        requestLog.push_back (request);
        changed.notify_all();
    }

    // Called without the lock and from several threads at once, so a handler with state of its own
    // has to guard it. An empty handler sends nothing and the connection just closes.
    const auto answer = handler ? handler (index, request) : Answer {};
    for (const auto& step : answer.steps)
    {
        // Repeating lets a small buffer make a large body: 1024 bytes repeated 1000 times send
        // 1,024,000 without holding them in memory.
        for (int64_t i = 0; i < step.repeat && ! stopping; ++i)
            if (! connection->sendAll (step.bytes.data(), step.bytes.size()))
                return;
        if (step.pauseMs > 0 && ! pause (step.pauseMs))
            return;
    }
    while (answer.holdOpen && ! stopping)
    {
        // held until the client leaves; what it sends now is not part of its request
        if (connection->receive (buffer, (int) sizeof (buffer), sliceMs) < 0)
            break;
    }
}

// Can be called again, as the destructor does after an explicit stop: the second time there is no
// thread left to join.
void LoopbackServer::stop()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
        changed.notify_all();
        // releases a send blocked on a client that does not read
        for (auto& connection : open)
            if (connection->fd >= 0)
                ::shutdown (connection->fd, SHUT_RDWR);
    }
    // Only the accepting thread adds to threads, so once it is joined the list is final.
    if (acceptor.joinable())
        acceptor.join();
    std::vector<std::thread> finished;
    {
        const std::lock_guard<std::mutex> guard (lock);
        finished.swap (threads);
    }
    // Joined without the lock, because a serving thread may still need it to log its request or
    // leave a pause.
    for (auto& t : finished)
        t.join();
    if (listener != nullptr)
        listener->close();
}

} // namespace tavelin::test
