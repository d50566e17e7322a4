#pragma once

#include "Source/Core/Radio/ByteSource.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tavelin::core
{

/** One answer to a ranged request: the connection (empty on failure), the file offset of its first byte and the
    file size it states (-1 when it states none). */
struct RangeAnswer
{
    std::unique_ptr<ByteSource> connection;
    int64_t start = 0;
    int64_t total = -1;
};

/** A remote file read by HTTP byte ranges: a sliding window of it in memory (at most 4 MiB ahead of the reader
    and 512 KiB behind it once 1 MiB lies behind), filled by a download thread of its own, one per source. Held by
    std::shared_ptr; each RangeView holds a share, and the last one going away stops the thread. Reads are safe
    from any thread. */
class RangeSource
{
public:
    /** Opens one connection that delivers the file from a byte offset; on failure empty, with a reason in `error`. */
    using Opener = std::function<std::unique_ptr<ByteSource> (const juce::String& url, int64_t offset,
                                                              const std::atomic<bool>& cancel, juce::String& error)>;

    /** Where the source takes its time from; tests put their own in. Empty members use the system's. */
    struct Clock
    {
        std::function<int64_t()> nowMs; ///< a monotonic count of milliseconds
        std::function<void (int ms)> sleepMs; ///< one slice of the wait after a failed connection
    };

    static constexpr int chunkBytes = 32768;
    static constexpr int readWaitMs = 200;
    static constexpr int64_t aheadBytes = 4194304; ///< the download pauses this far ahead of the reader
    static constexpr int64_t behindLimit = 1048576; ///< more than this behind the reader is trimmed...
    static constexpr int64_t behindKept = 524288; ///< ...down to this
    static constexpr int64_t waitAhead = 1048576; ///< a read this far past the window waits for the download
    static constexpr int readDeadlineMs = 30000;
    static constexpr int failuresAllowed = 4; ///< the fifth failure in a row ends the download
    static constexpr int failureStepMs = 300; ///< the wait after failure n is n times this
    static constexpr int sleepSliceMs = 50;
    static constexpr int64_t headKept = 65536; ///< the file's first bytes, kept for a reader that opens it again
    static constexpr int64_t pieceKept = 65536; ///< the start of a window a seek leaves, kept for the same reason...
    static constexpr size_t piecesKept = 4; ///< ...for the last this many windows

    /** Makes the first connection on the caller's thread, under the caller's cancel flag, and starts the download
        thread. Empty with `error` set when there was no answer or the answer states no length. */
    static std::shared_ptr<RangeSource> open (const juce::String& url, const std::atomic<bool>& cancel,
                                              juce::String& error, Opener opener, Clock clock = {});

    /** Copies bytes of the file from `position`: the number copied (> 0), which is only what the window (or the
        kept head) holds there; 0 at or past the end and for an empty request or a negative position; -1 when the
        source failed or nothing arrived within 30 s. May block up to 30 s. Any thread. */
    int read (int64_t position, void* dest, int count);

    /** The opener for http and https links: "Range: bytes=N-" on every request, a 10 s limit, and its failure
        texts speak of the server. */
    static Opener httpOpener();

    int64_t getLength() const { return length; }
    const juce::String& getUrl() const { return url; }

    /** True once five attempts in a row failed. */
    bool hasFailed() const;

    /** Stops and joins the download thread. */
    ~RangeSource();

    struct PrivateTag
    {};
    RangeSource (PrivateTag, const juce::String& url, Opener opener, Clock clock); // use open()

private:
    void run();
    bool hasWork() const;
    int64_t windowEnd() const { return bufferStart + (int64_t) buffer.size(); }
    void connectAt (std::unique_lock<std::mutex>& held, int64_t offset, int& failures);
    void waitAfterFailure (int failures);
    int64_t now() const;

    juce::String url;
    Opener opener;
    int64_t length = -1;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<char> buffer;
    std::vector<char> head; // the file from its start, up to headKept, as the download passed it
    struct Piece
    {
        int64_t start = 0;
        std::vector<char> bytes;
    };
    std::deque<Piece> pieces; // a reader's probes (a stretch in the middle) land there again when it reopens
    bool copyKept (int64_t position, void* dest, int count, int& copied) const;
    int64_t bufferStart = 0;
    int64_t readPosition = 0;
    int64_t downloadPosition = 0;
    int64_t seekRequest = -1;
    bool complete = false;
    bool failed = false;
    std::unique_ptr<ByteSource> connection;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::thread thread;

    Clock clock;
};

/** Asks for the file from `offset` through `opener` and reads what the answer says of it: a 206 answer starts at
    `offset` and states its total after the last "/" of Content-Range; any other answer the opener let through
    starts at 0 and states Content-Length. A total not above 0 is -1. */
RangeAnswer parseRangeHeaders (const RangeSource::Opener& opener, const juce::String& url, int64_t offset,
                               const std::atomic<bool>& cancel, juce::String& error);

} // namespace tavelin::core
