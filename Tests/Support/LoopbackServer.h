#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavelin::test
{

/** A scripted web server on the loopback address for network tests: each connection's request is read up to the
    end of its header and logged byte for byte, then the handler's answer is played: pieces of bytes with pauses
    of the test's choosing, then the connection closes or is held open. With a certificate and key it speaks TLS.
    Every connection runs on a thread of its own; the destructor stops them all. */
class LoopbackServer
{
public:
    struct Step
    {
        std::string bytes;
        int pauseMs = 0; ///< after the bytes
        int64_t repeat = 1; ///< the bytes are sent this many times
    };

    struct Answer
    {
        std::vector<Step> steps;
        bool holdOpen = false; ///< after the steps, stay open (sending nothing) until the client closes or the server stops
    };

    /** Gives the answer for the n-th connection (from 0) and its request. Called on the connection's thread. */
    using Handler = std::function<Answer (int connection, const std::string& request)>;

    struct Options
    {
        bool ipv6 = false; ///< listen on ::1 instead of 127.0.0.1
        juce::File certificate; ///< PEM; with `key`, the server speaks TLS
        juce::File key;
    };

    explicit LoopbackServer (Handler handler);
    LoopbackServer (Handler handler, Options options);
    ~LoopbackServer();

    /** The same answer for every connection. */
    static Handler always (Answer answer);
    /** One piece, then the connection closes. */
    static Answer reply (std::string bytes);

    bool isListening() const { return listening; }
    int port() const { return boundPort; }

    /** "http://127.0.0.1:<port>" (https with TLS, [::1] on IPv6) followed by `path`. */
    juce::String link (const juce::String& path = "/") const;

    /** The bytes each connection sent before its answer, in the order the connections came. */
    std::vector<std::string> requests() const;
    int connections() const;
    bool waitForConnections (int count, int timeoutMs) const;

    /** Closes the listener and every connection and waits for their threads. */
    void stop();

    /** A port on 127.0.0.1 that nothing listens on now. */
    static int unusedPort();

private:
    struct Tls;
    struct Connection;

    void acceptLoop();
    void serve (std::shared_ptr<Connection> connection, int index);
    bool pause (int ms);

    Handler handler;
    Options options;
    std::unique_ptr<Tls> tls;
    std::unique_ptr<juce::StreamingSocket> listener; // IPv4
    int listener6 = -1;
    int boundPort = 0;
    bool listening = false;

    std::atomic<bool> stopping { false };
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<std::string> requestLog;
    std::vector<std::shared_ptr<Connection>> open;
    std::vector<std::thread> threads;
    std::thread acceptor;
};

} // namespace tavelin::test
