#pragma once

#include "TripleExchange.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace tavelin::common
{

/** A lock-free newest-value hand-over between one writer thread and one reader thread.

    Three records rotate between the writer (back), the hand-over position (middle) and the reader (front).
    The reader always sees the newest complete record; records it never took are simply overwritten.
    Neither side waits, locks or allocates.

    Thread contract: publish() on exactly one writer thread at a time, take() on exactly one reader thread.
    A reader that must be the only one claims the feed first (reader).
*/
template <typename Record> class alignas (64) TripleSlot
{
public:
    TripleSlot() = default;

    explicit TripleSlot (const Record& initial) { reset (initial); }

    TripleSlot (const TripleSlot&) = delete;
    TripleSlot& operator= (const TripleSlot&) = delete;

    /** Writer: copies the record in and makes it the newest. */
    void publish (const Record& record) noexcept
    {
        records[exchange.writerIndex()] = record;
        exchange.publish();
        published.fetch_add (1);
    }

    /** Reader: the newest published record, or the one taken last time when nothing new arrived.
        The reference stays valid and unchanged until the next take().
    */
    const Record& take() noexcept
    {
        exchange.take();
        return records[exchange.readerIndex()];
    }

    /** How many records were published since construction. */
    std::uint64_t publishedCount() const noexcept { return published.load (std::memory_order_relaxed); }

    /** Puts the same record into all three places. Only while no thread uses the slot. */
    void reset (const Record& initial) noexcept
    {
        for (auto& r : records)
            r = initial;

        exchange.reset();
        published.store (0, std::memory_order_relaxed);
    }

    ReaderClaim reader;

private:
    std::array<Record, 3> records {};
    TripleExchange exchange;
    alignas (64) std::atomic<std::uint64_t> published { 0 };
};

} // namespace tavelin::common
