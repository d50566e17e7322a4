// Starting an entry opens its file once: the formats' attempts, the gapless probe, the exact length and the bit
// rate all read through the opener's one open.

#include "HandoverSupport.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

#include <sys/inotify.h>
#include <unistd.h>

using namespace tavelin;
using namespace tavelin::test;

namespace
{
/** Counts how often watched files are opened, by anyone, through inotify. */
class OpenCounter
{
public:
    // Non-blocking, so that take() gets an error instead of waiting once the queue is empty.
    // Close-on-exec keeps the descriptor out of child processes. If this fails, fd is negative and
    // watch() answers false.
    OpenCounter() : fd (inotify_init1 (IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenCounter()
    {
        if (fd >= 0)
            close (fd);
    }

    bool watch (const juce::File& file)
    {
        const int wd = fd < 0 ? -1 : inotify_add_watch (fd, file.getFullPathName().toRawUTF8(), IN_OPEN);
        if (wd < 0)
            return false;
        names[wd] = file.getFileName();
        return true;
    }

    /** Opens since the last call, by file name. */
    std::map<juce::String, int> take()
    {
        std::map<juce::String, int> counts;
        // The kernel packs the records into this buffer and they are read in place, so it needs
        // the alignment of inotify_event.
        alignas (inotify_event) char buffer[4096];
        for (;;)
        {
            const auto n = read (fd, buffer, sizeof (buffer));
            if (n <= 0)
                return counts;
            for (ssize_t at = 0; at < n;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                if ((event->mask & IN_OPEN) != 0)
                    counts[names[event->wd]] += 1;
                // Records vary in size: the fixed header is followed by len bytes of name, so
                // stepping by the header size alone could land inside a name.
                at += (ssize_t) sizeof (inotify_event) + (ssize_t) event->len;
            }
        }
    }

private:
    int fd = -1;
    std::map<int, juce::String> names;
};
} // namespace

TEST (OpenOnce, EachEntryOfAQueueIsOpenedOnceForItsPlay)
{
    const auto wav = toneWav ("once.wav", 1.0, 440.0);
    const auto flac = fixture ("handover/once.flac",
                               juce::StringArray { "flac", "--silent", "-f", "-o", "{out}", wav.getFullPathName() });
    const juce::File files[] = { flac, mp3Of (wav, "once.mp3"), m4aOf (wav, "once.m4a") };

    // Created after the fixtures are encoded, so the opens made while producing them are not
    // counted.
    OpenCounter opens;
    std::vector<core::TrackRequest> queue;
    for (const auto& file : files)
    {
        ASSERT_TRUE (opens.watch (file)) << file.getFullPathName();
        queue.push_back (entry (file, (int64_t) queue.size() + 1));
    }

    EngineRun run (44100.0, queue);
    // Three one-second entries at 44100 frames, plus 8192 frames so that the last start is
    // rendered and delivered too.
    run.pullTo (3 * 44100 + 8192);
    EXPECT_EQ (run.startedKeys(), (std::vector<int64_t> { 1, 2, 3 }));

    const auto counts = opens.take();
    for (const auto& file : files)
    {
        const auto it = counts.find (file.getFileName());
        // A file without an event is missing from the map and counts as 0, so an entry that was
        // not opened fails here just as one opened twice does.
        EXPECT_EQ (it != counts.end() ? it->second : 0, 1) << file.getFileName();
    }
}
