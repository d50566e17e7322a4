#pragma once

#include "Source/Common/TripleExchange.h"
#include "Source/Common/TripleSlot.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace vek::visual::v1::handoff
{

/** Hands immutable records from the message thread to one render thread.

    Three places each hold a shared pointer to a const record. The render thread never releases one: what it gives
    back with a take stays in the middle place until the message thread reclaims it, so every record is destroyed
    on the message thread. Neither side locks; take() never allocates.

    Thread contract: post() and reclaim() on the message thread, take() on one render thread.
*/
template <typename Record> class TripleSlot
{
public:
    using Pointer = std::shared_ptr<const Record>;

    TripleSlot() = default;
    TripleSlot (const TripleSlot&) = delete;
    TripleSlot& operator= (const TripleSlot&) = delete;

    /** Message thread: makes the record the newest. A record still waiting untaken is released here. */
    void post (Pointer record) noexcept
    {
        places[exchange.writerIndex()] = std::move (record);
        places[exchange.publish()].reset();
        postedOnce = true;
    }

    /** Render thread: the newest record, or the one taken last time when nothing new arrived; null before the
        first post. Valid until this thread's next take. */
    const Record* take() noexcept
    {
        exchange.take();
        return places[exchange.readerIndex()].get();
    }

    /** Message thread: releases the record the render thread gave back with its last take. Does nothing while a
        posted record waits untaken. */
    void reclaim() noexcept
    {
        if (exchange.reclaim())
            places[exchange.writerIndex()].reset();
    }

    /** Message thread: whether anything was ever posted. */
    bool posted() const noexcept { return postedOnce; }

private:
    std::array<Pointer, 3> places {};
    tavelin::common::TripleExchange exchange;
    bool postedOnce = false;
};

/** Hands plain values from the render thread back to the message thread: the newest wins, nothing waits.
    The same protocol as the feature hub's feeds. */
template <typename Value> class TripleBuffer
{
public:
    /** Render thread (one writer at a time). */
    void publish (const Value& value) noexcept { slot.publish (value); }

    /** Message thread: the newest value published, or the one fetched last time. */
    const Value& fetch() noexcept { return slot.take(); }

    std::uint64_t count() const noexcept { return slot.publishedCount(); }

private:
    tavelin::common::TripleSlot<Value> slot { Value {} };
};

/** One status line for the host: up to 1023 characters and the serial of the post, counted from 1. */
struct StatusText
{
    static constexpr int capacity = 1023;
    char text[capacity + 1] {};
    std::uint32_t serial = 0;
};

} // namespace vek::visual::v1::handoff
