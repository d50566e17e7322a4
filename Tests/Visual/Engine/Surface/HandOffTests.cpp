#include "Visual/Engine/Surface/HandOff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace vek::visual::v1::handoff
{
namespace
{
/** Counts where records die: every one must go on the thread that made the slots. */
struct Deaths
{
    std::thread::id owner = std::this_thread::get_id();
    std::atomic<long> alive { 0 };
    std::atomic<long> elsewhere { 0 };
};

template <int Kind> struct Tracked
{
    Tracked (Deaths& d, std::uint64_t s, size_t payloadBytes) : deaths (&d), serial (s), payload (payloadBytes, (std::uint8_t) s)
    {
        deaths->alive.fetch_add (1);
    }
    ~Tracked()
    {
        if (std::this_thread::get_id() != deaths->owner)
            deaths->elsewhere.fetch_add (1);
        deaths->alive.fetch_sub (1);
    }

    Deaths* deaths;
    std::uint64_t serial;
    std::vector<std::uint8_t> payload; // every byte is the low byte of the serial: a torn record shows
};

using SceneLike = Tracked<0>;
using PaletteLike = Tracked<1>;
using PictureLike = Tracked<2>;

long recordCount()
{
    // the normal suite runs a quick count; the ThreadSanitizer run sets HANDOFF_RECORDS=1000000
    if (const char* v = std::getenv ("HANDOFF_RECORDS"))
        return std::max (3L, std::atol (v));
    return 30000;
}

TEST (HandOff, RecordsCrossToTheRenderThreadAndDieOnTheMessageThread)
{
    Deaths deaths;
    const long total = recordCount();
    std::atomic<bool> failed { false };
    std::atomic<long> taken { 0 };
    {
        TripleSlot<SceneLike> scenes;
        TripleSlot<PaletteLike> palettes;
        TripleSlot<PictureLike> pictures;
        std::atomic<bool> done { false };

        std::thread render ([&] {
            std::uint64_t last[3] {};
            auto check = [&] (const auto* record, int kind) {
                if (record == nullptr)
                    return;
                if (record->serial < last[kind])
                    failed = true; // newest wins: serials never go back
                last[kind] = record->serial;
                for (auto b : record->payload)
                    if (b != (std::uint8_t) record->serial)
                        failed = true;
                taken.fetch_add (1, std::memory_order_relaxed);
            };
            while (! done.load())
            {
                check (scenes.take(), 0);
                check (palettes.take(), 1);
                check (pictures.take(), 2);
            }
        });

        for (long i = 1; i <= total; ++i)
        {
            const auto serial = (std::uint64_t) i;
            switch (i % 3)
            {
                case 0: scenes.post (std::make_shared<SceneLike> (deaths, serial, 8)); break;
                case 1: palettes.post (std::make_shared<PaletteLike> (deaths, serial, 60)); break;
                default: pictures.post (std::make_shared<PictureLike> (deaths, serial, 256)); break;
            }
            if (i % 7 == 0)
            {
                scenes.reclaim();
                palettes.reclaim();
                pictures.reclaim();
            }
        }
        // a fast machine can post every record before the render thread first looks: the newest of each kind
        // still waits in its slot, so the thread is given the time to take them before it is told to stop
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (taken.load() < 3 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        done = true;
        render.join();

        // at most three records per kind are alive: the taken one, the untaken one and none else
        EXPECT_LE (deaths.alive.load(), 9);
    }

    EXPECT_FALSE (failed.load());
    EXPECT_GT (taken.load(), 0);
    EXPECT_EQ (deaths.alive.load(), 0);
    EXPECT_EQ (deaths.elsewhere.load(), 0) << "a record was destroyed on the render thread";
}

TEST (HandOff, ReclaimTakeAndNewestWin)
{
    Deaths deaths;
    TripleSlot<SceneLike> slot;

    // nothing posted: none
    EXPECT_EQ (slot.take(), nullptr);
    EXPECT_FALSE (slot.posted());

    // of two posts between takes only the second is seen; the first dies in the second post
    slot.post (std::make_shared<SceneLike> (deaths, 1, 0));
    slot.post (std::make_shared<SceneLike> (deaths, 2, 0));
    EXPECT_TRUE (slot.posted());
    EXPECT_EQ (deaths.alive.load(), 1);

    // reclaim while the post waits untaken keeps it
    slot.reclaim();
    EXPECT_EQ (deaths.alive.load(), 1);
    const auto* first = slot.take();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->serial, 2u);

    // a take with nothing fresh gives the same record again
    EXPECT_EQ (slot.take(), first);

    slot.post (std::make_shared<SceneLike> (deaths, 3, 0));
    const auto* second = slot.take();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->serial, 3u);
    EXPECT_EQ (deaths.alive.load(), 2); // the render thread gave 2 back; it waits for the message thread

    // reclaim after a take frees only the previous record; the one in use stays
    slot.reclaim();
    EXPECT_EQ (deaths.alive.load(), 1);
    EXPECT_EQ (second->serial, 3u);
    EXPECT_EQ (slot.take(), second);
    slot.reclaim(); // nothing more to free
    EXPECT_EQ (deaths.alive.load(), 1);
}

TEST (HandOff, TripleBufferGivesTheNewestValue)
{
    TripleBuffer<int> buffer;
    EXPECT_EQ (buffer.fetch(), 0);
    buffer.publish (1);
    buffer.publish (2);
    EXPECT_EQ (buffer.fetch(), 2);
    EXPECT_EQ (buffer.fetch(), 2);
    EXPECT_EQ (buffer.count(), 2u);
}

} // namespace
} // namespace vek::visual::v1::handoff
