/*
 * Serves reads at arbitrary positions of a remote file while a thread of its own downloads it into
 * a moving window in memory. open makes the first connection, learns the length and starts the
 * thread; read then copies from kept bytes or the window, or posts a seek request and waits for
 * the thread to reconnect there. One mutex guards the window, the connection and the flags, and a
 * condition variable wakes either side. The download thread releases the mutex for connecting,
 * network reads and pauses, so a slow server does not block readers that find their bytes in
 * memory. Destroying the source cancels the connection and joins the thread.
 */
#include "RangeSource.h"

#include "Source/Core/Podcasts/LeadingInteger.h"

#include <chrono>
#include <cstring>
#include <limits>

namespace tavelin::core
{

namespace
{
constexpr int httpTimeoutMs = 10000;
// a waiting read looks at the (possibly injected) clock at least this often
constexpr int readSliceMs = 100;
constexpr int idleWaitMs = 100;

} // namespace

// Opens a connection at the offset and works out where its bytes really start and how long the
// whole file is. A null connection means the open failed, with the reason left to the opener in
// error.
RangeAnswer parseRangeHeaders (const RangeSource::Opener& opener, const juce::String& url, int64_t offset,
                               const std::atomic<bool>& cancel, juce::String& error)
{
    RangeAnswer answer;
    answer.connection = opener (url, offset, cancel, error);
    if (answer.connection == nullptr)
        return answer;
    // A 206 answer starts at the requested offset, and the total follows the slash: "bytes
    // 500-1999/2000" gives 2000. Its content-length would count just the part sent.
    if (answer.connection->status() == 206)
    {
        answer.start = offset;
        const auto range = answer.connection->header ("content-range");
        const int slash = range.lastIndexOfChar ('/');
        answer.total = leadingInteger (slash >= 0 ? range.substring (slash + 1) : range);
    }
    else
    {
        // Any other status is taken as the whole file from byte 0, even if a later offset was
        // asked for; run then skips the bytes it does not need.
        answer.start = 0;
        answer.total = leadingInteger (answer.connection->header ("content-length"));
    }
    // -1 stands for an unknown total; connectAt tests for exactly this value.
    if (answer.total <= 0)
        answer.total = -1;
    return answer;
}

RangeSource::Opener RangeSource::httpOpener()
{
    return [] (const juce::String& url, int64_t offset, const std::atomic<bool>& cancel, juce::String& error) {
        OpenOptions options;
        // offset 0 too: a server that serves ranges then says so, and states the total the same way every time
        options.extraHeaders = "Range: bytes=" + juce::String (offset) + "-\r\n";
        // The range has no end, so one connection can deliver everything from the offset on.
        // Offset 5000 sends "Range: bytes=5000-".
        auto source = openByteSource (url, cancel, error, httpTimeoutMs, options);
        if (source == nullptr)
            error = error.replace ("The station", "The server")
                        .replace ("the station", "the server")
                        .replace ("station", "server");
        return source;
    };
}

RangeSource::RangeSource (PrivateTag, const juce::String& u, Opener o, Clock c)
    : url (u), opener (std::move (o)), cancel (std::make_shared<std::atomic<bool>> (false)), clock (std::move (c))
{}

// Blocks until the first connection is answered. The caller's cancel flag is passed to that
// connection; later ones get the source's own flag.
std::shared_ptr<RangeSource> RangeSource::open (const juce::String& url, const std::atomic<bool>& cancelFlag,
                                                juce::String& error, Opener opener, Clock clock)
{
    if (! opener)
        return {};
    auto source = std::make_shared<RangeSource> (PrivateTag(), url, std::move (opener), std::move (clock));
    auto answer = parseRangeHeaders (source->opener, url, 0, cancelFlag, error);
    if (answer.connection == nullptr)
        return {};
    // The length is required because read clips against it and the thread uses it to tell a
    // finished download from a broken one.
    if (answer.total <= 0)
    {
        error = "The server does not tell the length of the file";
        return {};
    }
    source->length = answer.total;
    source->connection = std::move (answer.connection);
    source->downloadPosition = answer.start;
    // Started last, since the fields above are set without the lock. The thread gets a raw
    // pointer: a shared one would keep the source alive and its destructor would not run.
    source->thread = std::thread ([s = source.get()] { s->run(); });
    return source;
}

RangeSource::~RangeSource()
{
    {
        // Setting the flag under the mutex keeps the thread from missing the notification between
        // its check and its wait.
        const std::lock_guard<std::mutex> guard (mutex);
        if (cancel != nullptr)
            cancel->store (true);
        // the download thread may be blocked in this connection's read
        if (connection != nullptr)
            connection->cancel();
        changed.notify_all();
    }
    // Joined after the lock is released, because run needs the mutex to leave its loop.
    if (thread.joinable())
        thread.join();
}

int64_t RangeSource::now() const
{
    if (clock.nowMs)
        return clock.nowMs();
    return (int64_t) juce::Time::getMillisecondCounterHiRes();
}

bool RangeSource::hasFailed() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return failed;
}

// Call with the mutex held. There is work while the file is unfinished and either a connection is
// missing or the window reaches less than aheadBytes past the reader.
bool RangeSource::hasWork() const
{
    return ! complete && ! failed && (connection == nullptr || windowEnd() - readPosition < aheadBytes);
}

// The pause grows with the count: the third failure in a row waits three times failureStepMs.
// Called without the mutex, so readers go on meanwhile.
void RangeSource::waitAfterFailure (int failures)
{
    // in short slices, so that destroying the source is not held up by the wait
    for (int waited = 0; waited < failures * failureStepMs && ! cancel->load(); waited += sleepSliceMs)
    {
        if (clock.sleepMs)
            clock.sleepMs (sleepSliceMs);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (sleepSliceMs));
    }
}

// Replaces the connection by one at the offset. The mutex is held on entry and on return but
// released in between, so the caller must look at the shared state afresh afterwards. After a
// failure the connection stays null, and run tries again on a later pass.
void RangeSource::connectAt (std::unique_lock<std::mutex>& held, int64_t offset, int& failures)
{
    auto old = std::move (connection);
    held.unlock();
    old.reset();
    juce::String ignored;
    auto answer = parseRangeHeaders (opener, url, offset, *cancel, ignored);
    held.lock();
    // A different total means the file on the server has changed, and its bytes would not fit
    // those already held. An unknown total is accepted.
    if (answer.connection != nullptr && (answer.total == -1 || answer.total == length))
    {
        connection = std::move (answer.connection);
        downloadPosition = answer.start;
        return;
    }
    ++failures;
    if (failures > failuresAllowed)
    {
        failed = true;
        // Wakes a waiting reader so that it returns -1 now instead of at its next slice.
        changed.notify_all();
        held.unlock();
        answer.connection.reset();
        held.lock();
        return;
    }
    held.unlock();
    // The connection can exist here, rejected for its total; it is closed before the pause and
    // without the lock.
    answer.connection.reset();
    waitAfterFailure (failures);
    held.lock();
}

// The download loop. Each pass does one thing, a seek, a reconnect or one network read, and then
// starts over, so a cancel or seek that came in while the mutex was free is noticed first.
void RangeSource::run()
{
    std::vector<char> scratch ((size_t) chunkBytes);
    int failures = 0;
    std::unique_lock<std::mutex> held (mutex);
    while (! cancel->load())
    {
        changed.wait_for (held, std::chrono::milliseconds (idleWaitMs),
                          [this] { return cancel->load() || seekRequest >= 0 || hasWork(); });
        if (cancel->load())
            break;

        if (seekRequest >= 0)
        {
            const auto offset = seekRequest;
            seekRequest = -1;
            buffer.clear();
            bufferStart = offset;
            complete = false;
            failed = false;
            // A new position gets the full number of attempts again, whatever failed before.
            failures = 0;
            connectAt (held, offset, failures);
            continue;
        }
        // The wait above can also end by its timeout, with nothing to do.
        if (complete || failed || (connection != nullptr && windowEnd() - readPosition >= aheadBytes))
            continue;
        if (connection == nullptr)
        {
            // Continues where the window ends, so a dropped connection loses nothing already
            // downloaded.
            connectAt (held, windowEnd(), failures);
            continue;
        }

        // only this thread replaces the connection, so it stays valid while read without the lock
        auto* reading = connection.get();
        held.unlock();
        const int n = reading->read (scratch.data(), chunkBytes, readWaitMs);
        held.lock();
        // 0 means that no bytes came within the wait. After a seek the result is thrown away:
        // bytes belong to the old position, and an error may just be the cancel issued by read,
        // which must not count as a failure.
        if (n == 0 || seekRequest >= 0 || cancel->load())
            continue;

        if (n < 0)
        {
            auto ended = std::move (connection);
            // The stream ending at the file's length is success; ending earlier is a failure, and
            // the next pass reconnects unless too many came in a row.
            if (windowEnd() >= length || downloadPosition >= length)
                complete = true;
            else if (++failures > failuresAllowed)
                failed = true;
            changed.notify_all();
            held.unlock();
            ended.reset();
            held.lock();
            continue;
        }

        // Received bytes clear the count, so just failures in a row add up to giving up.
        failures = 0;
        const auto end = windowEnd();
        // With the window ending at 5000 and 2000 bytes arriving at 4096, the first 904 are
        // skipped and 1096 appended.
        if (downloadPosition + n > end)
        {
            // bytes before the window's end are there already, or lie before a seek and are not wanted
            const auto from = (size_t) juce::jmax ((int64_t) 0, end - downloadPosition);
            // Clipped to the known length, so surplus bytes from the server do not enter the
            // window.
            const auto keep = juce::jmin ((int64_t) n - (int64_t) from, length - end);
            if (keep > 0)
            {
                buffer.insert (buffer.end(), scratch.data() + from, scratch.data() + from + keep);
                const auto headEnd = (int64_t) head.size();
                // The head grows without gaps, so a chunk must reach back to its end. With 100
                // bytes in the head and 50 new ones from 80 on, the first 20 are skipped and 30
                // appended, up to headKept.
                if (headEnd < headKept && end <= headEnd && end + keep > headEnd)
                {
                    const auto* first = scratch.data() + from + (headEnd - end);
                    head.insert (head.end(), first, first + juce::jmin (end + keep, headKept) - headEnd);
                }
            }
        }
        // Counts skipped bytes too, since it follows the connection and not the window.
        downloadPosition += n;
        // Trimming starts beyond behindLimit and goes back to behindKept, so the costly erase at
        // the front need not run for every chunk.
        if (readPosition - bufferStart > behindLimit)
        {
            const auto drop = readPosition - bufferStart - behindKept;
            const auto removed = (size_t) juce::jmin (drop, (int64_t) buffer.size());
            buffer.erase (buffer.begin(), buffer.begin() + (std::ptrdiff_t) removed);
            bufferStart += drop;
        }
        if (windowEnd() >= length)
            complete = true;
        changed.notify_all();
    }
}

// Looks in the head and then in the pieces saved from earlier windows; call with the mutex held.
// It may copy fewer bytes than asked, up to the end of the block that holds the position.
bool RangeSource::copyKept (int64_t position, void* dest, int count, int& copied) const
{
    const auto from = [&] (int64_t start, const std::vector<char>& bytes) {
        if (position < start || position >= start + (int64_t) bytes.size())
            return false;
        copied = (int) juce::jmin (start + (int64_t) bytes.size() - position, (int64_t) count);
        std::memcpy (dest, bytes.data() + (position - start), (size_t) copied);
        return true;
    };
    if (from (0, head))
        return true;
    for (const auto& piece : pieces)
        if (from (piece.start, piece.bytes))
            return true;
    return false;
}

// Returns the number of bytes copied, which may be less than count; 0 at the end of the file or
// for unusable arguments; -1 after a failure, a cancel or the deadline.
int RangeSource::read (int64_t position, void* dest, int count)
{
    if (count < 1 || position < 0 || dest == nullptr)
        return 0;
    std::unique_lock<std::mutex> held (mutex);
    if (position >= length)
        return 0;
    count = (int) juce::jmin ((int64_t) count, length - position);
    // a reader opening the file again reads its header and its probes here without moving the window
    if (int copied = 0; copyKept (position, dest, count, copied))
        return copied;
    // Set after the kept bytes were tried, so reads served from them do not shift what the thread
    // downloads or trims.
    readPosition = position;
    const auto deadline = now() + readDeadlineMs;
    for (;;)
    {
        const auto end = windowEnd();
        if (position >= bufferStart && position < end)
        {
            const auto n = (int) juce::jmin (end - position, (int64_t) count);
            std::memcpy (dest, buffer.data() + (position - bufferStart), (size_t) n);
            // the download may have been waiting for the reader to move on
            changed.notify_all();
            return n;
        }
        // Tested after the window, so bytes already downloaded are still delivered once the
        // download has failed.
        if (failed || cancel->load())
            return -1;
        // A position slightly past the window is awaited, as the running download will reach it
        // sooner than a new connection. After a seek the window starts at the position, so the
        // next pass does not post it again.
        if (position < bufferStart || position > end + waitAhead)
        {
            // The start of the abandoned window is saved, and the oldest piece goes when there are
            // too many. A reader that jumps back can then be served without another connection.
            if (! buffer.empty())
            {
                Piece piece;
                piece.start = bufferStart;
                piece.bytes.assign (buffer.begin(), buffer.begin() + (std::ptrdiff_t) juce::jmin ((int64_t) buffer.size(), pieceKept));
                pieces.push_back (std::move (piece));
                if (pieces.size() > piecesKept)
                    pieces.pop_front();
            }
            seekRequest = position;
            buffer.clear();
            bufferStart = position;
            complete = false;
            // Ends a blocked network read so that the thread takes up the seek at once.
            if (connection != nullptr)
                connection->cancel();
            changed.notify_all();
        }
        else if (complete)
        {
            // The download is over and the window does not hold this position, so waiting would
            // bring nothing.
            return 0;
        }
        const auto left = deadline - now();
        if (left <= 0)
            return -1;
        // The loop checks everything again after each wake, so an early or spurious one does no
        // harm.
        changed.wait_for (held, std::chrono::milliseconds (juce::jmin (left, (int64_t) readSliceMs)));
    }
}

} // namespace tavelin::core
