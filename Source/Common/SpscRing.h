#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

namespace tavelin::common
{

/** Position arithmetic of every single-producer single-consumer ring of the program. The writer and the reader
    each own one free-running 32-bit count (items ever written, items ever taken) and publish it after the items
    are copied, so neither side ever waits for the other. Item n lives at place n mod slots; slots is a power of
    two, so the places stay right when the counts wrap. A ring holds at most limit items (limit <= slots).
    Owners with storage of their own (the taps' sample rings) use these directly; SpscRing is built on them. */
struct SpscIndex
{
    static std::int32_t freeSpace (std::uint32_t read, std::uint32_t written, std::uint32_t limit) noexcept
    {
        const auto used = written - read;
        return used >= limit ? 0 : (std::int32_t) (limit - used);
    }

    static std::int32_t available (std::uint32_t read, std::uint32_t written) noexcept
    {
        return (std::int32_t) (written - read);
    }

    /** Calls piece (place, itemOffset, count) for at most two stretches covering count items from item number
        start, wrapping at the end of the slots. */
    template <typename Piece>
    static void forPieces (std::uint32_t start, std::int32_t count, std::uint32_t slots, Piece&& piece) noexcept
    {
        const auto at = (std::int32_t) (start % slots);
        const auto first = std::min (count, (std::int32_t) slots - at);
        if (first > 0)
            piece (at, 0, first);
        if (count > first)
            piece (0, first, count - first);
    }
};

/** A ring of Capacity items (a power of two), passed one at a time from one writer thread to one reader thread,
    in order. When the ring is full the writer discards the new item and counts it. Nothing waits, locks or
    allocates.

    Thread contract: append() on one writer thread; tryRead() and skipBacklog() on one reader thread (or on the
    owner's thread while no reader runs). reset() only while no thread uses the ring. */
template <typename Item, std::uint32_t Capacity> class alignas (64) SpscRing
{
    static_assert (Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "places must survive the counts' wrap");

public:
    static constexpr std::uint32_t capacity = Capacity;

    SpscRing() noexcept = default;

    SpscRing (const SpscRing&) = delete;
    SpscRing& operator= (const SpscRing&) = delete;

    /** Writer: stores the item, or counts a drop when the reader is Capacity items behind; false when dropped. */
    bool append (const Item& item) noexcept
    {
        const auto w = written.load (std::memory_order_relaxed);

        if (SpscIndex::freeSpace (read.load (std::memory_order_acquire), w, Capacity) < 1)
        {
            dropped.fetch_add (1, std::memory_order_relaxed);
            return false;
        }

        items[w % Capacity] = item;
        written.store (w + 1, std::memory_order_release); // publishes the item
        return true;
    }

    /** Reader: takes the oldest unread item; false when there is none. */
    bool tryRead (Item& out) noexcept
    {
        const auto r = read.load (std::memory_order_relaxed);

        if (r == written.load (std::memory_order_acquire))
            return false;

        out = items[r % Capacity];
        read.store (r + 1, std::memory_order_release); // hands the place back to the writer
        return true;
    }

    /** Reader: forgets the backlog, so the next read starts at the next item written. */
    void skipBacklog() noexcept { read.store (written.load (std::memory_order_acquire), std::memory_order_release); }

    std::uint32_t writtenCount() const noexcept { return written.load (std::memory_order_acquire); }
    std::uint32_t readCount() const noexcept { return read.load (std::memory_order_acquire); }
    std::uint32_t droppedCount() const noexcept { return dropped.load (std::memory_order_relaxed); }

    /** Number of items waiting for the reader. */
    std::uint32_t available() const noexcept { return writtenCount() - readCount(); }

    /** Fills every place with the item and zeroes the counters. */
    void reset (const Item& fill) noexcept
    {
        items.fill (fill);
        written.store (0, std::memory_order_relaxed);
        read.store (0, std::memory_order_relaxed);
        dropped.store (0, std::memory_order_relaxed);
    }

private:
    std::array<Item, Capacity> items {};

    // each counter on a cache line of its own, so the writer and the reader never share a line
    alignas (64) std::atomic<std::uint32_t> written { 0 };
    alignas (64) std::atomic<std::uint32_t> read { 0 };
    alignas (64) std::atomic<std::uint32_t> dropped { 0 };
};

} // namespace tavelin::common
