/*
 * Answers existence questions about paths that may lie on a hung network mount, in two ways. A
 * one-off question runs on a detached thread while the caller waits up to a limit; both sides hold
 * the same state block, so either may finish last. The share watch keeps one row per share root in
 * a table behind a mutex, returns the stored answer at once and lets a background probe replace
 * it. Neither way runs a file test while holding a lock. A changed answer is posted to the message
 * thread after the table lock is released.
 */
#include "Source/Core/Library/NetworkShares.h"

#include "Source/Core/Files/LongPath.h"
#include "Source/Core/Library/FileHooks.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace tavelin::core
{

namespace
{
// Owned jointly by the asking thread and the question thread, so an answer that arrives after the
// caller has given up still has somewhere to be written. The mutex guards both flags.
struct Shared
{
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    bool result = false;
};

struct Job
{
    std::shared_ptr<Shared> shared;
    std::function<bool()> question;
};

std::atomic<int64_t> questionsStarted { 0 };

// Linux refuses names of more than 15 characters, and the result is not checked; "TAVELIN timeout"
// has exactly 15.
void nameThisThread (const char* name)
{
    pthread_setname_np (pthread_self(), name);
}

void answerQuestion (std::unique_ptr<Job> job)
{
    nameThisThread ("TAVELIN timeout");
    bool answer = false;
    // An exception that left a thread function would end the whole process, so a throwing question
    // becomes the answer false.
    try
    {
        answer = job->question();
    }
    catch (...)
    {
        answer = false;
    }
    {
        const std::lock_guard<std::mutex> lock (job->shared->mutex);
        // Both are written under the lock the waiter holds while it tests done, so it cannot see
        // done without the matching result.
        job->shared->result = answer;
        job->shared->done = true;
    }
    job->shared->wake.notify_all();
}

/** The folder test of a probe: a UNC text names nothing that Linux can open, so only absolute paths are looked at. */
bool probeFolderExists (const juce::String& path)
{
    return path.startsWithChar ('/') && isExistingFolder (juce::File (path));
}

double counterNowMs()
{
    return (double) juce::Time::getHighResolutionTicks() * 1000.0
        / (double) juce::Time::getHighResolutionTicksPerSecond();
}

struct ShareTable
{
    std::mutex mutex;
    std::map<juce::String, ShareWatch::Entry> rows; // juce::String compares byte by byte: case counts
    std::function<bool (const juce::String&)> probeTest;
    std::function<double()> clock;

    // Call with the mutex held, as setClock replaces the function under it; a clock that asked the
    // share table itself would deadlock.
    double nowMs() const { return clock ? clock() : counterNowMs(); }
};

ShareTable& shareTable()
{
    // never destroyed: a probe still waiting on a hung share at exit stores its answer afterwards
    static auto* table = new ShareTable();
    return *table;
}

bool isPlainFile (const juce::String& path)
{
    return path.startsWithChar ('/') && isExistingFile (juce::File (path));
}

bool isPlainFolder (const juce::String& path)
{
    return path.startsWithChar ('/') && isExistingFolder (juce::File (path));
}

bool existsWithin (const juce::File& file, int ms, bool (*test) (const juce::String&))
{
    const auto path = file.getFullPathName();
    if (pathKind (path) != 1)
        return test (path);
    // The lambda owns a copy of the path, because the thread may still be running it after this
    // call has returned and the caller's file is gone.
    return runWithTimeout ([path, test] { return test (path); }, ms).value_or (false);
}
} // namespace

int pathKind (const juce::String& path)
{
    const auto text = path.trim();
    if (text.startsWithIgnoreCase ("http://") || text.startsWithIgnoreCase ("https://"))
        return 2;
    if (text.startsWithIgnoreCase ("system:"))
        return 3;
    if (text.startsWith ("\\\\") || text.startsWith ("//"))
    {
        // An extended-length prefix alone is no share: \\?\C:\a gives 0, \\?\UNC\srv\music gives
        // 1.
        if (text.startsWith ("\\\\?\\"))
            return text.startsWithIgnoreCase ("\\\\?\\UNC\\") ? 1 : 0;
        return 1;
    }
    return networkPathHook && networkPathHook (text) ? 1 : 0;
}

std::optional<bool> runWithTimeout (std::function<bool()> job, int ms)
{
    auto shared = std::make_shared<Shared>();
    auto record = std::make_unique<Job>();
    record->shared = shared;
    record->question = std::move (job);
    try
    {
        std::thread (answerQuestion, std::move (record)).detach();
    }
    catch (const std::system_error&)
    {
        return {}; // no thread: no answer, which the callers treat like one that came too late
    }
    ++questionsStarted;

    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    const auto limit = std::chrono::milliseconds (std::max (ms, 1));
    const auto deadline = now > Clock::time_point::max() - limit ? Clock::time_point::max() : now + limit;

    std::unique_lock<std::mutex> lock (shared->mutex);
    // The predicate is tested before sleeping and after each wake, so an answer that came before
    // the wait, or a spurious wake, is handled.
    if (! shared->wake.wait_until (lock, deadline, [&] { return shared->done; }))
        return {};
    return shared->result;
}

bool fileExistsWithin (const juce::File& file, int ms)
{
    return existsWithin (file, ms, isPlainFile);
}

bool folderExistsWithin (const juce::File& file, int ms)
{
    return existsWithin (file, ms, isPlainFolder);
}

int64_t timedQuestionsStarted()
{
    return questionsStarted.load();
}

juce::String shareRootOf (const juce::String& path)
{
    const auto trimmed = path.trim();
    // a Linux path on a network file system: its mount point is the share
    if (trimmed.startsWithChar ('/') && ! trimmed.startsWith ("//"))
        return networkRootHook ? networkRootHook (trimmed) : juce::String();

    // //srv/music/a.flac becomes \\srv\music\a.flac here, splits into srv, music and a.flac, and
    // yields \\srv\music.
    auto text = trimmed.replaceCharacter ('/', '\\');
    if (text.startsWithIgnoreCase ("\\\\?\\UNC\\"))
        text = "\\\\" + text.substring (8);
    if (text.startsWith ("\\\\") && ! text.startsWith ("\\\\?\\"))
    {
        juce::StringArray pieces;
        pieces.addTokens (text.substring (2), "\\", "");
        if (pieces.size() < 2)
            return {};
        return "\\\\" + pieces[0] + "\\" + pieces[1];
    }
    if (text.startsWith ("\\\\?\\"))
        text = text.substring (4);
    if (text.length() >= 2 && text[1] == ':' && pathKind (text) == 1)
        return text.substring (0, 2);
    return {};
}

ShareWatch& ShareWatch::instance()
{
    static auto* watch = new ShareWatch(); // outlives the probes, like the table
    return *watch;
}

bool ShareWatch::isAvailable (const juce::File& file)
{
    const auto root = shareRootOf (file.getFullPathName());
    if (root.isEmpty())
        return true;

    auto& table = shareTable();
    bool answer = true, due = false;
    {
        const std::lock_guard<std::mutex> lock (table.mutex);
        auto& row = table.rows[root];
        answer = row.available;
        if (! row.probing)
        {
            const double age = table.nowMs() - row.answeredAtMs;
            // An answer 10 s old is still fresh for a reachable share but due for an unreachable
            // one (10000 against 20000 and 6000 ms).
            due = ! row.known || age > (row.available ? refreshAvailableMs : refreshUnavailableMs);
        }
        // Set under the same lock as the test, so two threads asking together cannot both start a
        // probe.
        if (due)
            row.probing = true;
    }
    if (! due)
        return answer;

    auto probe = std::make_unique<Probe>();
    probe->root = root;
    // a drive root is probed at the drive's top folder; a share root or mount point is a folder already
    probe->path = root.length() == 2 && root[1] == ':' ? root + "\\" : root;
    try
    {
        std::thread (noteFolder, std::move (probe)).detach();
    }
    catch (const std::system_error&)
    {
        // Left set, the flag would keep later asks for this root from starting a probe.
        const std::lock_guard<std::mutex> lock (table.mutex);
        table.rows[root].probing = false; // a later ask tries again
    }
    return answer;
}

void ShareWatch::noteFolder (std::unique_ptr<Probe> probe)
{
    nameThisThread ("TAVELIN share");
    auto& table = shareTable();
    std::function<bool (const juce::String&)> test;
    {
        // The test is copied out and run unlocked: a hung share would otherwise block every thread
        // that asks about any share.
        const std::lock_guard<std::mutex> lock (table.mutex);
        test = table.probeTest;
    }
    bool answer = false;
    try
    {
        answer = test ? test (probe->path) : probeFolderExists (probe->path);
    }
    catch (...)
    {
        answer = false;
    }

    bool flipped = false;
    {
        const std::lock_guard<std::mutex> lock (table.mutex);
        auto& row = table.rows[probe->root];
        // A first answer is no flip, even when it replaces the assumed true with false.
        flipped = row.known && row.available != answer;
        row.available = answer;
        row.known = true;
        row.probing = false;
        row.answeredAtMs = table.nowMs();
    }
    if (flipped)
        instance().changed();
}

// The probing flag is left alone: a probe already under way stores its own answer later and
// overrides this one. The new time stamp puts off the next probe.
void ShareWatch::note (const juce::File& file, bool available)
{
    const auto root = shareRootOf (file.getFullPathName());
    if (root.isEmpty())
        return;
    auto& table = shareTable();
    bool flipped = false;
    {
        const std::lock_guard<std::mutex> lock (table.mutex);
        auto& row = table.rows[root];
        flipped = row.known && row.available != available;
        row.available = available;
        row.known = true;
        row.answeredAtMs = table.nowMs();
    }
    if (flipped)
        changed();
}

// For a share path, true means that the share is taken to answer, not that this file exists on it.
bool ShareWatch::fileAvailable (const juce::File& file)
{
    return pathKind (file.getFullPathName()) == 1 ? isAvailable (file) : isExistingFile (file);
}

bool ShareWatch::folderAvailable (const juce::File& file)
{
    return pathKind (file.getFullPathName()) == 1 ? isAvailable (file) : isExistingFolder (file);
}

void ShareWatch::changed()
{
    juce::MessageManager::callAsync ([] {
        auto& watch = instance();
        if (watch.onChange)
            watch.onChange();
    });
}

void ShareWatch::setProbeTest (std::function<bool (const juce::String&)> folderTest)
{
    auto& table = shareTable();
    const std::lock_guard<std::mutex> lock (table.mutex);
    table.probeTest = std::move (folderTest);
}

void ShareWatch::setClock (std::function<double()> nowMs)
{
    auto& table = shareTable();
    const std::lock_guard<std::mutex> lock (table.mutex);
    table.clock = std::move (nowMs);
}

std::optional<ShareWatch::Entry> ShareWatch::entryOf (const juce::String& root)
{
    auto& table = shareTable();
    const std::lock_guard<std::mutex> lock (table.mutex);
    const auto found = table.rows.find (root);
    if (found == table.rows.end())
        return {};
    return found->second;
}

} // namespace tavelin::core
