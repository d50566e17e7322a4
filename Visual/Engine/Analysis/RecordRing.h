#pragma once

#include "AnalysisRecord.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace vek::visual::v1
{

/** A single-producer, single-consumer ring of 1024 AnalysisRecords with a drop counter.

    The reader sees every record in order; when the ring is full the writer discards the new record and
    counts it. Record number n lives at index n mod 1024. Nothing waits, locks or allocates.

    Thread contract: append() on one writer thread; tryRead(), skipBacklog() on one reader thread (or on the
    owner's thread while no reader runs, as FeatureHub::claimChannel does).
*/
class alignas (64) RecordRing
{
public:
    static constexpr std::uint32_t capacity = 1024;

    RecordRing() noexcept { reset(); }

    RecordRing (const RecordRing&) = delete;
    RecordRing& operator= (const RecordRing&) = delete;

    /** Writer: stores the record, or counts a drop when the reader is 1024 records behind.
        Returns false when the record was dropped.
    */
    bool append (const AnalysisRecord& record) noexcept
    {
        const auto w = written.load (std::memory_order_relaxed);
        const auto r = read.load (std::memory_order_acquire);

        if (static_cast<std::uint32_t> (w - r) >= capacity)
        {
            dropped.fetch_add (1, std::memory_order_relaxed);
            return false;
        }

        records[w % capacity] = record;
        written.store (w + 1, std::memory_order_release);  // publishes the record
        return true;
    }

    /** Reader: takes the oldest unread record; false when there is none. */
    bool tryRead (AnalysisRecord& out) noexcept
    {
        const auto r = read.load (std::memory_order_relaxed);

        if (r == written.load (std::memory_order_acquire))
            return false;

        out = records[r % capacity];
        read.store (r + 1, std::memory_order_release);  // hands the slot back to the writer
        return true;
    }

    /** Reader: forgets the backlog, so the next read starts at the next record written. */
    void skipBacklog() noexcept
    {
        read.store (written.load (std::memory_order_acquire), std::memory_order_release);
    }

    std::uint32_t writtenCount() const noexcept { return written.load (std::memory_order_acquire); }
    std::uint32_t readCount() const noexcept { return read.load (std::memory_order_acquire); }
    std::uint32_t droppedCount() const noexcept { return dropped.load (std::memory_order_relaxed); }

    /** Number of records waiting for the reader. */
    std::uint32_t available() const noexcept { return writtenCount() - readCount(); }

    /** Fills every place with the initial record and zeroes the counters. Only while no thread uses the ring. */
    void reset() noexcept
    {
        records.fill (AnalysisRecord::initial());
        written.store (0, std::memory_order_relaxed);
        read.store (0, std::memory_order_relaxed);
        dropped.store (0, std::memory_order_relaxed);
    }

private:
    std::array<AnalysisRecord, capacity> records;

    alignas (64) std::atomic<std::uint32_t> written { 0 };
    alignas (64) std::atomic<std::uint32_t> read { 0 };
    alignas (64) std::atomic<std::uint32_t> dropped { 0 };
};

} // namespace vek::visual::v1
