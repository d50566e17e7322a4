#pragma once

#include <atomic>
#include <cstdint>

namespace tavelin::common
{

/** The index protocol of every triple hand-over in the program: which of three places the writer fills, which
    one waits in the middle, and which one the reader holds.

    The middle index and a fresh flag share one atomic word; the writer's and the reader's index are plain and
    belong to one thread each. Every word sits on a cache line of its own, so the two threads never share a line.
    The places themselves are the owner's; this class only says which is whose.
*/
class alignas (64) TripleExchange
{
public:
    static constexpr std::uint32_t indexMask = 3;
    static constexpr std::uint32_t freshBit = 4;

    /** Writer: the place it fills next. */
    std::uint32_t writerIndex() const noexcept { return back; }

    /** Reader: the place it holds. */
    std::uint32_t readerIndex() const noexcept { return front; }

    /** Writer: hands the filled place over as the newest and returns the place it gets back, which held either
        a record the reader never took or one the reader gave back. */
    std::uint32_t publish() noexcept
    {
        const auto old = word.exchange (back | freshBit);
        back = old & indexMask;
        return back;
    }

    /** Reader: takes the newest place when one is fresh; false when nothing new arrived. */
    bool take() noexcept
    {
        if ((word.load() & freshBit) == 0)
            return false;

        const auto old = word.exchange (front);
        front = old & indexMask;
        return true;
    }

    /** Writer: when nothing fresh waits, swaps its own (empty) place with the middle one, which holds what the
        reader gave back with its last take. True when the swap happened; the writer's index then names the place
        given back, which the caller empties. */
    bool reclaim() noexcept
    {
        auto expected = word.load();
        if ((expected & freshBit) != 0)
            return false;

        if (! word.compare_exchange_strong (expected, back))
            return false;

        back = expected & indexMask;
        return true;
    }

    /** Back to the start: middle 1 not fresh, writer 0, reader 2. Only while no thread uses it. */
    void reset() noexcept
    {
        word.store (1);
        back = 0;
        front = 2;
    }

private:
    alignas (64) std::atomic<std::uint32_t> word { 1 };
    alignas (64) std::uint32_t back = 0; // writer only
    alignas (64) std::uint32_t front = 2; // reader only
};

/** A flag by which at most one reader claims a single-reader feed. */
struct ReaderClaim
{
    std::atomic<std::uint32_t> flag { 0 };

    /** True when this call took the feed (0 to 1); false when another reader holds it. */
    bool claim() noexcept
    {
        std::uint32_t expected = 0;
        return flag.compare_exchange_strong (expected, 1);
    }

    void release() noexcept { flag.store (0); }
    bool claimed() const noexcept { return flag.load() != 0; }
};

} // namespace tavelin::common
