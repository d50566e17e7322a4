#include "ByteSource.h"

#include "NameLookup.h"
#include "SocketSource.h"
#include "StationLinks.h"
#include "StationText.h"
#include "WebLink.h"
#include "WebSource.h"

#include "Source/Core/Runtime/VersionText.h"

#include <limits>
#include <vector>

namespace tavelin::core
{

namespace
{
constexpr int maxRedirects = 5;
constexpr int bodyPiece = 2048;
constexpr int bodyWaitMs = 200;
} // namespace

juce::String userAgent()
{
    return juce::String ("TAVELIN/") + programVersion;
}

bool hasOwnAcceptLine (const OpenOptions& options)
{
    juce::StringArray lines;
    lines.addLines (options.extraHeaders);
    for (const auto& line : lines)
        if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase ("accept"))
            return true;
    return false;
}

std::unique_ptr<ByteSource> openByteSource (const juce::String& link, const std::atomic<bool>& stop,
                                            juce::String& error, int timeoutMs, const OpenOptions& options)
{
    auto current = link.trim();
    for (int redirects = 0;;)
    {
        const auto parsed = parseWebLink (current);
        if (! parsed.valid)
        {
            error = "This is not a radio link";
            return {};
        }

        // the framework's connect and libcurl would look the name up without a time limit
        const auto host = lookUpHost (parsed.host, parsed.port, timeoutMs, stop);
        if (host.addresses.isEmpty())
        {
            error = host.stopped ? "Stopped" : "Cannot connect to the station";
            return {};
        }

        std::unique_ptr<ByteSource> source;
        juce::String answeredFrom = current;
        if (parsed.https)
        {
            auto web = WebSource::open (parsed, host.addresses, error, timeoutMs, options);
            if (web != nullptr)
            {
                // libcurl may have followed redirects of its own already
                if (const auto redirected = web->redirectedLink(); redirected.isNotEmpty())
                    answeredFrom = redirected;
                source = std::move (web);
            }
        }
        else
        {
            source = SocketSource::open (parsed, host.addresses, stop, error, timeoutMs, options);
        }
        if (source == nullptr)
            return {};

        const int status = source->status();
        const auto location = source->header ("location").trim();
        if (status >= 300 && status <= 399 && location.isNotEmpty())
        {
            current = resolveLink (answeredFrom, location);
            source.reset();
            if (++redirects > maxRedirects)
            {
                error = "Too many redirects";
                return {};
            }
            continue;
        }
        if (status < 200 || status > 299)
        {
            if (status == 404)
                error = "The station was not found (404)";
            else if (status == 401 || status == 403)
                error = "The station does not let this program in";
            else
                error = "The station answered " + juce::String (status);
            return {};
        }
        source->link = answeredFrom;
        return source;
    }
}

juce::String readBody (ByteSource& source, int maxBytes, int timeoutMs, const std::atomic<bool>& stop)
{
    const auto start = juce::Time::getMillisecondCounter();
    std::vector<char> bytes;
    char piece[bodyPiece];
    while ((int64_t) bytes.size() < maxBytes && ! stop.load()
           && (int64_t) (juce::Time::getMillisecondCounter() - start) < timeoutMs)
    {
        const int got = source.read (piece, bodyPiece, bodyWaitMs);
        if (got < 0)
            break;
        bytes.insert (bytes.end(), piece, piece + got);
    }
    return decodeStationText (bytes.data(), (int) juce::jmin (bytes.size(), (size_t) std::numeric_limits<int>::max()));
}

} // namespace tavelin::core
