#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace tavelin::core
{

/** How the program treats network shares that may stop answering: nothing on the message thread waits on a
    share except through runWithTimeout (or the two questions built on it) with an explicit limit. */

/** The kind of a source path: 0 local, 1 network share (UNC text forms, or a path the platform reports as lying on
    a network file system), 2 web link ("http://", "https://"), 3 the "system:" pseudo-source. Pure apart from
    the call of networkPathHook. Any thread. */
int pathKind (const juce::String& path);

/** Runs one blocking question on a detached thread of its own and waits for it at most max (ms, 1) milliseconds.
    The answer when it came in time (a question that throws answers false), else empty; a question still running
    at the limit is abandoned to its thread, and its late answer is lost. Any thread. */
std::optional<bool> runWithTimeout (std::function<bool()> job, int ms);

/** Whether the path names an existing file (not a folder). Local paths are tested at once, on the calling thread;
    a share path is tested through runWithTimeout, and no answer in time counts as missing. */
bool fileExistsWithin (const juce::File& file, int ms);

/** The same for an existing folder. */
bool folderExistsWithin (const juce::File& file, int ms);

/** How many question threads runWithTimeout has started in this process (tests check that local paths start
    none). */
int64_t timedQuestionsStarted();

/** The root of the share that holds a path: `\\server\share` for the UNC forms (slashes read as backslashes,
    `\\?\UNC\` as two backslashes), the mount point of a network file system for a Linux path on one, a drive
    letter and colon for a network drive; empty when there is none. */
juce::String shareRootOf (const juce::String& path);

/** The stored availability of network shares, one row per share root. Answers at once from what it stored,
    refreshes that on background threads (one probe per share at a time, without a time limit), takes answers
    that the library scanner found itself, and announces every flip on the message thread through onChange.
    Process-wide; isAvailable and note may be called from any thread. */
class ShareWatch
{
public:
    /** One row of the share table. */
    struct Entry
    {
        bool available = true; ///< a share nobody has asked about yet counts as reachable
        bool known = false;
        bool probing = false;
        double answeredAtMs = 0.0;
    };

    /** What one probe thread tests: the share root (the table key) and the folder actually tested. */
    struct Probe
    {
        juce::String root;
        juce::String path;
    };

    /** A reachable share's answer is refreshed at an ask once it is older than this; an unreachable one sooner. */
    static constexpr double refreshAvailableMs = 20000.0;
    static constexpr double refreshUnavailableMs = 6000.0;

    static ShareWatch& instance();

    /** The stored answer for the share that holds the file (true without a share root, or before the first answer);
        starts a probe when the answer is missing or stale. Never waits for the network. */
    bool isAvailable (const juce::File& file);

    /** Stores an answer the caller found itself. */
    void note (const juce::File& file, bool available);

    /** Existence without waiting on a share: isAvailable for a share path, the plain test for any other path. */
    bool fileAvailable (const juce::File& file);
    bool folderAvailable (const juce::File& file);

    /** Called on the message thread once per flip of a share's answer; set and cleared on the message thread. */
    std::function<void()> onChange;

    /** Stand-ins for tests: the folder test that probes run and the monotonic clock in milliseconds. Empty
        functions restore the real ones. */
    static void setProbeTest (std::function<bool (const juce::String&)> folderTest);
    static void setClock (std::function<double()> nowMs);

    /** A copy of the row of a share root, when there is one. */
    static std::optional<Entry> entryOf (const juce::String& root);

private:
    ShareWatch() = default;
    void changed();
    static void noteFolder (std::unique_ptr<Probe> probe);

    JUCE_DECLARE_NON_COPYABLE (ShareWatch)
};

} // namespace tavelin::core
