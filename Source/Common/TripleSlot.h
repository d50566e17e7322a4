#pragma once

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
        records[back] = record;
        // Release hands the record's contents to the reader; acquire makes the slot we get back safe to
        // overwrite, because the reader finished with it before its own exchange.
        const auto old = shared.exchange (back | newBit, std::memory_order_acq_rel);
        back = old & indexMask;
        published.fetch_add (1, std::memory_order_relaxed);
    }

    /** Reader: the newest published record, or the one taken last time when nothing new arrived.
        The reference stays valid and unchanged until the next take().
    */
    const Record& take() noexcept
    {
        if ((shared.load (std::memory_order_relaxed) & newBit) != 0)
        {
            const auto old = shared.exchange (front, std::memory_order_acq_rel);
            front = old & indexMask;
        }

        return records[front];
    }

    /** How many records were published since construction. */
    std::uint64_t publishedCount() const noexcept { return published.load (std::memory_order_relaxed); }

    /** Puts the same record into all three places. Only while no thread uses the slot. */
    void reset (const Record& initial) noexcept
    {
        for (auto& r : records)
            r = initial;

        shared.store (1, std::memory_order_relaxed);
        back = 0;
        front = 2;
        published.store (0, std::memory_order_relaxed);
    }

private:
    static constexpr std::uint32_t indexMask = 3;
    static constexpr std::uint32_t newBit = 4;

    std::array<Record, 3> records {};

    // Each control word on a cache line of its own, so the writer and the reader never share a line.
    alignas (64) std::atomic<std::uint32_t> shared { 1 }; // middle index, plus newBit while unread
    alignas (64) std::uint32_t back = 0; // writer only
    alignas (64) std::uint32_t front = 2; // reader only
    alignas (64) std::atomic<std::uint64_t> published { 0 };
};

} // namespace tavelin::common
