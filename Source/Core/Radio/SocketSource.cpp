/*
 * Speaks HTTP/1.0 over a TCP socket and hands out the body of the answer. open connects, sends the
 * request and gathers bytes until the header is complete; whatever came after it goes into
 * `leftover`, which read empties before it touches the socket. While open waits for the header it
 * watches the caller's `stop` flag, whereas read watches `cancelled`, which cancel may set from
 * another thread.
 */
#include "SocketSource.h"

#include "StationText.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace tavelin::core
{

namespace
{
constexpr int headerPiece = 2048;
constexpr int headerWaitMs = 200;
constexpr int maxHeaderBytes = 16384;
// a read's wait is cut into slices so that a cancel from another thread is seen soon
constexpr int cancelSliceMs = 20;

/** Where the header ends (just after its CR LF CR LF, else after its LF LF), or -1. */
int headerEnd (const std::vector<uint8_t>& bytes)
{
    // The CR LF form is searched through all the bytes before the bare LF form is tried. For "ICY
    // 200 OK" followed by CR LF CR LF the first CR is at index 10, so the result is 14, the index
    // of the first body byte.
    const auto* b = bytes.data();
    const auto n = (int) bytes.size();
    for (int i = 0; i + 3 < n; ++i)
        if (b[i] == '\r' && b[i + 1] == '\n' && b[i + 2] == '\r' && b[i + 3] == '\n')
            return i + 4;
    for (int i = 0; i + 1 < n; ++i)
        if (b[i] == '\n' && b[i + 1] == '\n')
            return i + 2;
    return -1;
}

/** Sends all of it; the socket's own write would raise SIGPIPE on a peer that already closed. */
bool sendAll (juce::StreamingSocket& socket, const char* data, size_t size)
{
    const int fd = socket.getRawSocketHandle();
    while (size > 0)
    {
        // send may take only part of the data, so the pointer and the remaining size move on by
        // what was accepted until nothing is left.
        const auto sent = ::send (fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= (size_t) sent;
    }
    return true;
}
} // namespace

SocketSource::SocketSource() = default;

SocketSource::~SocketSource() = default;

juce::String SocketSource::requestText (const WebLink& link, const OpenOptions& options)
{
    juce::String request;
    // Version 1.0 keeps a conforming server from answering in chunked coding, which read would
    // pass on undecoded.
    request << "GET " << link.path << " HTTP/1.0\r\n"
            << "Host: " << link.hostPart() << "\r\n"
            << "User-Agent: " << userAgent() << "\r\n";
    if (! hasOwnAcceptLine (options))
        request << "Accept: */*\r\n";
    if (options.icyMetadata)
        request << "Icy-MetaData: 1\r\n";
    // `extraHeaders` goes in as it is, so each line in it must end with its own CR LF; otherwise
    // the Connection line would run into it.
    request << options.extraHeaders << "Connection: close\r\n\r\n";
    return request;
}

bool SocketSource::parseHeader (const juce::String& header, int& status, juce::StringPairArray& headers)
{
    juce::StringArray lines;
    lines.addTokens (header.replace ("\r\n", "\n"), "\n", "");
    const auto first = lines[0].trim();
    const bool icy = first.startsWithIgnoreCase ("ICY ") || first.equalsIgnoreCase ("ICY");
    if (! icy && ! first.startsWithIgnoreCase ("HTTP/"))
        return false;

    auto words = juce::StringArray::fromTokens (first, " ", "");
    words.removeEmptyStrings();
    // "ICY 200 OK" gives 200 from its second word. A bare "ICY" gives 0 and is then taken as 200,
    // while an HTTP line without a number keeps status 0 and still counts as parsed.
    status = words.size() > 1 ? words[1].getIntValue() : 0;
    if (status == 0 && icy)
        status = 200;

    headers.clear();
    for (int i = 1; i < lines.size(); ++i)
    {
        const int colon = lines[i].indexOfChar (':');
        if (colon < 1)
            continue;
        headers.set (lines[i].substring (0, colon).trim().toLowerCase(), lines[i].substring (colon + 1).trim());
    }
    return true;
}

std::unique_ptr<SocketSource> SocketSource::open (const WebLink& link, const juce::StringArray& addresses,
                                                  const std::atomic<bool>& stop, juce::String& error, int timeoutMs,
                                                  const OpenOptions& options)
{
    std::unique_ptr<SocketSource> source (new SocketSource());
    for (const auto& address : addresses)
    {
        auto attempt = std::make_unique<juce::StreamingSocket>();
        // The timeout applies to each address on its own: three silent addresses at 5000 ms can
        // take 15 seconds before the header wait, which has its own timeout, begins.
        if (attempt->connect (address, link.port, juce::jmax (1, timeoutMs)))
        {
            source->socket = std::move (attempt);
            break;
        }
    }
    if (source->socket == nullptr)
    {
        error = "Cannot connect to the station";
        return {};
    }
    auto& socket = *source->socket;

    const auto request = requestText (link, options);
    if (! sendAll (socket, request.toRawUTF8(), request.getNumBytesAsUTF8()))
    {
        error = "The station closed the connection";
        return {};
    }

    const auto sent = juce::Time::getMillisecondCounter();
    std::vector<uint8_t> received;
    int end = -1;
    while (end < 0)
    {
        if (stop.load())
        {
            error = "Stopped";
            return {};
        }
        // The limit covers the whole header, not each piece, so a peer that trickles bytes cannot
        // extend it. The unsigned subtraction stays right when the millisecond counter wraps.
        if ((int64_t) (juce::Time::getMillisecondCounter() - sent) > timeoutMs)
        {
            error = "The station does not answer";
            return {};
        }
        const int ready = socket.waitUntilReady (true, headerWaitMs);
        if (ready < 0)
        {
            error = "The station closed the connection";
            return {};
        }
        if (ready == 0)
            continue;

        uint8_t piece[headerPiece];
        const int got = socket.read (piece, headerPiece, false);
        if (got <= 0)
        {
            error = "The station closed the connection";
            return {};
        }
        received.insert (received.end(), piece, piece + got);
        end = headerEnd (received);
        // The limit is checked only when no header end was found, so a last piece that completes
        // the header may bring `received` up to 18432 bytes.
        if (end < 0 && (int) received.size() > maxHeaderBytes)
        {
            error = "This is not a radio stream";
            return {};
        }
    }

    // a NUL would end the decoded text and so cut a redirect's link without a word; as DEL it stays a control
    // character, which a link refuses
    std::replace (received.begin(), received.begin() + end, (uint8_t) 0, (uint8_t) 0x7f);
    // header values (a station's name) come in UTF-8 or a single-byte code page, like its titles
    const auto header = decodeStationText (reinterpret_cast<const char*> (received.data()), end);
    if (! parseHeader (header, source->answerStatus, source->answerHeaders))
    {
        error = "This is not a radio stream";
        return {};
    }
    source->leftover.assign (received.begin() + end, received.end());
    return source;
}

int SocketSource::read (void* buffer, int maxBytes, int timeoutMs)
{
    if (cancelled.load() || maxBytes <= 0 || buffer == nullptr)
        return -1;
    // Leftover bytes are returned at once, without waiting and possibly fewer than asked for. A
    // positive result is a byte count, 0 means the time ran out, and -1 means closed, failed or
    // cancelled. A pull function for RollingStream must not pass the 0 on, because there it ends
    // the stream for good.
    if (! leftover.empty())
    {
        const auto n = juce::jmin ((size_t) maxBytes, leftover.size());
        std::memcpy (buffer, leftover.data(), n);
        leftover.erase (leftover.begin(), leftover.begin() + (std::ptrdiff_t) n);
        return (int) n;
    }
    if (socket == nullptr || ! socket->isConnected())
        return -1;

    const auto start = juce::Time::getMillisecondCounter();
    for (;;)
    {
        const auto waited = (int) (juce::Time::getMillisecondCounter() - start);
        // A timeout of 50 ms with no data waits about 20, 20 and 10 ms and then returns 0. A
        // timeout of 0 polls the socket once.
        const int slice = juce::jlimit (0, cancelSliceMs, timeoutMs - waited);
        const int ready = socket->waitUntilReady (true, slice);
        if (ready < 0 || cancelled.load())
            return -1;
        if (ready > 0)
            break;
        if (waited + slice >= timeoutMs)
            return 0;
    }
    const int got = socket->read (buffer, maxBytes, false);
    // Reading nothing from a socket that was reported ready means the peer closed it, so 0 becomes
    // -1 and stays reserved for a timeout.
    return got <= 0 ? -1 : got;
}

bool SocketSource::cancel()
{
    // Only the flag is set; the reading thread notices it after its current slice. It is never
    // cleared, so every later read returns -1, even with bytes in `leftover`.
    cancelled = true;
    return true;
}

} // namespace tavelin::core
