/*
 * Runs one HTTP transfer on libcurl and turns its callbacks into a blocking read. open() sets up
 * the handles and pumps until the final answer's header is complete; read() then hands out
 * buffered body bytes and pumps again when there are none. libcurl does its work inside these
 * calls, so the callbacks run on the calling thread and the buffer needs no lock. Only cancel() is
 * meant to come from another thread: it touches nothing but an atomic flag and libcurl's wake-up
 * call.
 */
#include "WebSource.h"

#include "StationText.h"

#include <curl/curl.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace tavelin::core
{

namespace
{
// a fast server is held back once this much waits unread, so memory stays bounded
constexpr size_t maxUnread = 1 << 20;
// the longest single wait inside libcurl, so that time limits are checked often enough
constexpr int pollSliceMs = 100;

// Guards certificateFile, which open() reads as a copy; a change therefore affects later opens,
// not transfers already set up.
std::mutex certificateLock;
juce::String certificateFile;

juce::String testCertificateFile()
{
    const std::lock_guard<std::mutex> lock (certificateLock);
    return certificateFile;
}

void initialiseCurlOnce()
{
    // curl_global_init() has to run before the first handle is made, and only once even when
    // several threads open sources together.
    static std::once_flag once;
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
}

uint32_t now()
{
    // The counter is 32 bits wide and wraps. Callers subtract two readings as unsigned numbers,
    // which stays right across the wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    return juce::Time::getMillisecondCounter();
}
} // namespace

void setWebCertificateFile (const juce::String& pemFile)
{
    const std::lock_guard<std::mutex> lock (certificateLock);
    certificateFile = pemFile;
}

struct WebSource::Transfer
{
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headerList = nullptr;
    curl_slist* resolveList = nullptr;
    bool attached = false;

    std::vector<uint8_t> unread;
    // Bytes of unread before this index are already handed out; it never passes unread.size(), or
    // unreadBytes() would wrap round.
    size_t unreadAt = 0;
    bool paused = false;
    bool finished = false;
    CURLcode result = CURLE_OK;

    int status = 0;
    juce::StringPairArray headers;
    bool blockHasLocation = false;
    bool headersDone = false;

    int stallMs = 0;
    std::atomic<bool> cancelled { false };

    ~Transfer()
    {
        // The order matters: the easy handle leaves the multi handle before either is cleaned up,
        // and the two lists go last because libcurl keeps pointers to them instead of copies. A
        // half-built transfer passes here too, hence the null checks and attached.
        if (attached)
            curl_multi_remove_handle (multi, easy);
        if (easy != nullptr)
            curl_easy_cleanup (easy);
        if (multi != nullptr)
            curl_multi_cleanup (multi);
        curl_slist_free_all (headerList);
        curl_slist_free_all (resolveList);
    }

    size_t unreadBytes() const { return unread.size() - unreadAt; }

    static size_t onHeader (char* data, size_t size, size_t count, void* user)
    {
        auto& t = *static_cast<Transfer*> (user);
        const auto bytes = size * count;
        // The data has no terminating zero, so its length goes along. trimEnd() takes off the line
        // end, which makes the line that closes a header block empty. Returning any other count
        // would abort the transfer.
        t.headerLine (decodeStationText (data, (int) bytes).trimEnd());
        return bytes;
    }

    void headerLine (const juce::String& line)
    {
        const bool icy = line.startsWithIgnoreCase ("ICY ") || line.equalsIgnoreCase ("ICY");
        if (line.startsWithIgnoreCase ("HTTP/") || icy)
        {
            // every answer of a redirect chain starts over
            auto words = juce::StringArray::fromTokens (line, " ", "");
            words.removeEmptyStrings();
            // "HTTP/1.1 302 Found" gives 302. A bare "ICY" has no second word, which reads as 0
            // and then counts as 200.
            status = words[1].getIntValue();
            if (status == 0 && icy)
                status = 200;
            // Fields and body bytes of the previous answer go, so a redirect's page never gets in
            // front of the station's data.
            headers.clear();
            blockHasLocation = false;
            unread.clear();
            unreadAt = 0;
            return;
        }
        if (line.isEmpty())
        {
            // an interim answer, or a redirect that libcurl follows (or ends with an error), is not the answer
            const bool interim = status >= 100 && status < 200;
            // A 302 with a Location keeps open() waiting for the next answer; a 304, or a 302
            // without one, is final and ends the wait.
            const bool followed = status >= 300 && status < 400 && blockHasLocation;
            if (! interim && ! followed)
                headersDone = true;
            return;
        }
        const int colon = line.indexOfChar (':');
        if (colon < 1)
            return;
        const auto name = line.substring (0, colon).trim().toLowerCase();
        const auto value = line.substring (colon + 1).trim();
        // A field that comes twice keeps its last value. Names are stored in lower case, which the
        // comparison below depends on.
        headers.set (name, value);
        if (name == "location" && value.isNotEmpty())
            blockHasLocation = true;
    }

    static size_t onBody (char* data, size_t size, size_t count, void* user)
    {
        auto& t = *static_cast<Transfer*> (user);
        const auto bytes = size * count;
        // With 1,040,000 bytes waiting, 16,384 more would pass the 1,048,576 limit, so the
        // transfer pauses and libcurl delivers the same piece again later. An empty buffer accepts
        // a piece of any size; otherwise one larger than the limit could never get through.
        if (t.unreadBytes() > 0 && t.unreadBytes() + bytes > maxUnread)
        {
            t.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (t.unreadAt > 0 && t.unreadAt == t.unread.size())
        {
            t.unread.clear();
            t.unreadAt = 0;
        }
        t.unread.insert (t.unread.end(), reinterpret_cast<uint8_t*> (data), reinterpret_cast<uint8_t*> (data) + bytes);
        return bytes;
    }

    /** Lets libcurl work and, unless that already brought something, waits at most `waitMs` for the socket;
        cancel() wakes the wait. */
    void pump (int waitMs)
    {
        // headersDone stays true once set, so only the change during this call counts as news;
        // otherwise read() would never wait.
        const bool hadHeaders = headersDone;
        auto somethingNew = [&] { return finished || unreadBytes() > 0 || headersDone != hadHeaders; };
        int running = 0;
        curl_multi_perform (multi, &running);
        collectResult();
        if (somethingNew())
            return;
        curl_multi_poll (multi, nullptr, 0, juce::jmax (0, waitMs), nullptr);
        curl_multi_perform (multi, &running);
        collectResult();
    }

    void collectResult()
    {
        int queued = 0;
        // The multi handle holds a single transfer, so a DONE message can only be about this one.
        // Body bytes may still be unread at that point, and read() hands them out before it
        // reports the end.
        while (auto* message = curl_multi_info_read (multi, &queued))
        {
            if (message->msg == CURLMSG_DONE)
            {
                finished = true;
                result = message->data.result;
            }
        }
    }
};

WebSource::WebSource (std::unique_ptr<Transfer> t)
    : transfer (std::move (t))
{
}

WebSource::~WebSource() = default;

std::unique_ptr<WebSource> WebSource::open (const WebLink& link, const juce::StringArray& addresses,
                                            juce::String& error, int timeoutMs, const OpenOptions& options)
{
    // built from the parsed link: a user part is not ours to send as credentials, a fragment is never sent
    const auto address = juce::String (link.https ? "https://" : "http://") + link.hostPart() + link.path;
    initialiseCurlOnce();
    auto t = std::make_unique<Transfer>();
    t->stallMs = juce::jmax (1, timeoutMs);
    t->easy = curl_easy_init();
    t->multi = curl_multi_init();
    if (t->easy == nullptr || t->multi == nullptr)
    {
        error = "Cannot connect to the station";
        return {};
    }

    juce::StringArray lines;
    if (options.icyMetadata)
        lines.add ("Icy-MetaData: 1");
    lines.add ("User-Agent: " + userAgent());
    if (! hasOwnAcceptLine (options))
        lines.add ("Accept: */*");
    juce::StringArray extra;
    // Both kinds of line end are accepted: "A: 1\r\nB: 2\r\n" becomes two lines, and the empty one
    // left at the end is dropped.
    extra.addTokens (options.extraHeaders.replace ("\r\n", "\n"), "\n", "");
    extra.removeEmptyStrings();
    lines.addArray (extra);
    for (const auto& line : lines)
        t->headerList = curl_slist_append (t->headerList, line.toRawUTF8());

    // the addresses looked up already, so that libcurl does not look the name up again without a time limit
    if (! addresses.isEmpty() && ! link.host.containsChar (':') && addresses[0] != link.host)
    {
        juce::StringArray bracketed;
        for (const auto& a : addresses)
            bracketed.add (a.containsChar (':') ? "[" + a + "]" : a);
        // libcurl expects "name:port:address,address" with IPv6 addresses in brackets. The entry
        // holds for this name and port only; a redirect to another host is looked up by libcurl
        // itself. A numeric host needs no entry.
        const auto entry = link.host + ":" + juce::String (link.port) + ":" + bracketed.joinIntoString (",");
        t->resolveList = curl_slist_append (t->resolveList, entry.toRawUTF8());
    }

    const auto caFile = testCertificateFile();
    auto* e = t->easy;
    // The chain stops at the first option that fails, so no transfer starts half configured.
    // Numbers are passed as long because the function is variadic and reads them as such. NOSIGNAL
    // keeps time-outs from using signals, which do not go with threads. Without
    // SUPPRESS_CONNECT_HEADERS a proxy's answer to CONNECT would reach headerLine() and pass for
    // the station's. libcurl copies the strings, but t and its two lists must outlive the
    // transfer.
    const bool set = curl_easy_setopt (e, CURLOPT_URL, address.toRawUTF8()) == CURLE_OK
                     && curl_easy_setopt (e, CURLOPT_HTTPGET, 1L) == CURLE_OK
                     && curl_easy_setopt (e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
                     && curl_easy_setopt (e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
                     && curl_easy_setopt (e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK
                     && curl_easy_setopt (e, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK
                     && curl_easy_setopt (e, CURLOPT_MAXREDIRS, 5L) == CURLE_OK
                     && curl_easy_setopt (e, CURLOPT_CONNECTTIMEOUT_MS, (long) t->stallMs) == CURLE_OK
                     && curl_easy_setopt (e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
                     && curl_easy_setopt (e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
                     && (caFile.isEmpty() || curl_easy_setopt (e, CURLOPT_CAINFO, caFile.toRawUTF8()) == CURLE_OK)
                     && curl_easy_setopt (e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK
                     && curl_easy_setopt (e, CURLOPT_HTTPHEADER, t->headerList) == CURLE_OK
                     && (t->resolveList == nullptr || curl_easy_setopt (e, CURLOPT_RESOLVE, t->resolveList) == CURLE_OK)
                     && curl_easy_setopt (e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader) == CURLE_OK
                     && curl_easy_setopt (e, CURLOPT_HEADERDATA, t.get()) == CURLE_OK
                     && curl_easy_setopt (e, CURLOPT_WRITEFUNCTION, &Transfer::onBody) == CURLE_OK
                     && curl_easy_setopt (e, CURLOPT_WRITEDATA, t.get()) == CURLE_OK;
    if (! set || curl_multi_add_handle (t->multi, e) != CURLM_OK)
    {
        error = "Cannot connect to the station";
        return {};
    }
    t->attached = true;

    const auto start = now();
    while (! t->headersDone && ! t->finished)
    {
        // The limit covers connecting, the TLS handshake and all redirects together. With 250 ms
        // and a silent server the waits are about 100, 100 and 50 ms.
        const auto waited = (int) (now() - start);
        if (waited > t->stallMs)
            break;
        t->pump (juce::jmin (pollSliceMs, t->stallMs - waited));
    }
    // a transfer that ended before an answer's header (certificate, refusal, too many redirects) has none to give
    if (! t->headersDone)
    {
        error = "Cannot connect to the station";
        return {};
    }

    // Only the pointer moves. The Transfer stays where it is, as libcurl holds its address for the
    // callbacks. An error status such as 404 yields a source too, with the number in answerStatus.
    std::unique_ptr<WebSource> source (new WebSource (std::move (t)));
    source->answerStatus = source->transfer->status;
    source->answerHeaders = source->transfer->headers;
    return source;
}

juce::String WebSource::redirectedLink() const
{
    long redirects = 0;
    if (curl_easy_getinfo (transfer->easy, CURLINFO_REDIRECT_COUNT, &redirects) != CURLE_OK || redirects == 0)
        return {};
    // The text belongs to the easy handle, so it is returned as a copy.
    char* effective = nullptr;
    if (curl_easy_getinfo (transfer->easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr)
        return juce::String::fromUTF8 (effective);
    return {};
}

int WebSource::read (void* buffer, int maxBytes, int)
{
    auto& t = *transfer;
    if (t.cancelled.load() || maxBytes <= 0 || buffer == nullptr)
        return -1;

    // The quiet time starts anew with each call, so time the caller spends between reads does not
    // count as the station's silence.
    auto lastData = now();
    for (;;)
    {
        if (t.unreadBytes() > 0)
        {
            const auto n = juce::jmin ((size_t) maxBytes, t.unreadBytes());
            std::memcpy (buffer, t.unread.data() + t.unreadAt, n);
            t.unreadAt += n;
            if (t.unreadBytes() == 0)
            {
                t.unread.clear();
                t.unreadAt = 0;
                if (t.paused)
                {
                    // Cleared before the call because libcurl may run onBody() from within
                    // curl_easy_pause(), and that may pause again; clearing it afterwards would
                    // lose the new pause. The buffer is emptied first for the same reason.
                    t.paused = false;
                    curl_easy_pause (t.easy, CURLPAUSE_CONT);
                }
            }
            return (int) n;
        }
        if (t.finished || t.cancelled.load())
            return -1;
        const auto quiet = (int) (now() - lastData);
        if (quiet > t.stallMs)
            return -1; // the station stopped sending
        t.pump (juce::jmin (pollSliceMs, t.stallMs - quiet));
    }
}

bool WebSource::cancel()
{
    // The flag is set before the wake-up so that the woken read() finds it. Nothing clears it
    // again, so later reads return -1 at once, even with bytes still buffered.
    transfer->cancelled = true;
    curl_multi_wakeup (transfer->multi);
    return true;
}

} // namespace tavelin::core
