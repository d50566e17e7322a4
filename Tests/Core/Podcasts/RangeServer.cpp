/*
 * Supplies a loopback HTTP server with a reproducible file and a handler that answers range
 * requests in several ways. The handler reads the wanted offset from the request, writes a head to
 * suit the mode, and lists the body as timed pieces for the server to send.
 */
#include "RangeServer.h"

namespace tavelin::test
{

// Returns the start of the range, or -1 without the exact header text. The number parse stops at
// the dash, so "bytes=500-999" gives 500.
int64_t requestedOffset (const std::string& request)
{
    const std::string key = "Range: bytes=";
    const auto at = request.find (key);
    if (at == std::string::npos)
        return -1;
    return std::stoll (request.substr (at + key.size()));
}

std::shared_ptr<const std::string> patternFile (int64_t size)
{
    auto bytes = std::make_shared<std::string> ((size_t) size, '\0');
    // A fixed, non-zero seed gives the same bytes in each run; with zero the shifts below would
    // yield nothing but zeros.
    uint32_t x = 2463534242u;
    for (auto& c : *bytes)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = (char) (x >> 24);
    }
    return bytes;
}

LoopbackServer::Handler serveFile (std::shared_ptr<const std::string> file, RangeMode mode, int64_t bytesPerSecond)
{
    return [file, mode, bytesPerSecond] (int connection, const std::string& request) {
        const auto size = (int64_t) file->size();
        // A request without a range gives -1 and is raised to 0.
        auto offset = juce::jlimit ((int64_t) 0, size, juce::jmax ((int64_t) 0, requestedOffset (request)));
        std::string head;
        if (mode == RangeMode::whole)
        {
            offset = 0;
            head =
                "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " + std::to_string (size) + "\r\n\r\n";
        }
        else
        {
            std::string total = std::to_string (size);
            if (mode == RangeMode::starAlways || (mode == RangeMode::starAfterFirst && connection > 0))
                total = "*";
            else if (mode == RangeMode::otherTotalAfterFirst && connection > 0)
                total = std::to_string (size + 1);
            head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string (offset) + "-"
                + std::to_string (size - 1) + "/" + total + "\r\nContent-Length: " + std::to_string (size - offset)
                + "\r\n\r\n";
        }
        LoopbackServer::Answer answer;
        answer.steps.push_back ({ head });
        // pieces, so that a client that leaves early stops the sending soon
        const int64_t piece = bytesPerSecond > 0 ? 20000 : 262144;
        // At 40000 bytes per second a 20000-byte piece gets a 500 ms pause.
        const int pauseMs = bytesPerSecond > 0 ? (int) (piece * 1000 / bytesPerSecond) : 0;
        for (int64_t at = offset; at < size; at += piece)
            answer.steps.push_back ({ file->substr ((size_t) at, (size_t) juce::jmin (piece, size - at)), pauseMs });
        return answer;
    };
}

} // namespace tavelin::test
