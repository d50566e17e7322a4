/*
 * Checks how path texts are sorted into kinds and cut down to share roots, how a blocking file
 * question gets a time limit, and how ShareWatch remembers whether a share answered. The path
 * hooks and ShareWatch's probe, clock and callback are global, so the tests install theirs through
 * ScopedHooks and ProbeRig, whose destructors undo it. Asking about a file may start a probe on
 * another thread; the rig holds it at a gate until release(), and waitStored() then waits for the
 * row. Ages come from moving the rig's clock, and change callbacks are counted once
 * deliveredChanges() has run the message loop.
 */
#include "Source/Core/Library/FileHooks.h"
#include "Source/Core/Library/NetworkShares.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace tavelin;
using core::ShareWatch;

namespace
{
/** Replaces the path hooks for one test and puts the old ones back. */
struct ScopedHooks
{
    // The old hooks are copied in the initialiser list, before the body overwrites the globals.
    // Instances may be nested in one test: locals are destroyed in reverse order, so each one puts
    // back exactly what it found. An empty function stands for "no hook".
    ScopedHooks (std::function<bool (const juce::String&)> test, std::function<juce::String (const juce::String&)> root)
        : savedTest (core::networkPathHook), savedRoot (core::networkRootHook)
    {
        core::networkPathHook = std::move (test);
        core::networkRootHook = std::move (root);
    }
    ~ScopedHooks()
    {
        core::networkPathHook = savedTest;
        core::networkRootHook = savedRoot;
    }
    std::function<bool (const juce::String&)> savedTest;
    std::function<juce::String (const juce::String&)> savedRoot;
};

/** A probe that blocks until released and counts its calls; a test clock. Both are put back afterwards. */
struct ProbeRig
{
    std::mutex mutex;
    std::condition_variable wake;
    int calls = 0, finished = 0;
    // The gate starts closed, so a probe blocks until the first release().
    bool open = false, answer = true;
    juce::StringArray paths;
    // Milliseconds, moved only by the test, so an age can be put exactly on a limit or 1 ms past
    // it without sleeping.
    std::atomic<double> now { 1.0e6 };
    // Shared with the callback, which holds its own copy of the pointer: the counter stays valid
    // for as long as a copy of the callback exists.
    std::shared_ptr<std::atomic<int>> changes = std::make_shared<std::atomic<int>> (0);

    ProbeRig()
    {
        // The call is counted before the wait, so a test can see that a probe is running while it
        // is still held. The wait gives up the mutex, which lets callCount() and release() in
        // meanwhile; with the gate already open it does not block at all.
        ShareWatch::setProbeTest ([this] (const juce::String& path) {
            std::unique_lock<std::mutex> lock (mutex);
            ++calls;
            paths.add (path);
            wake.notify_all();
            wake.wait (lock, [this] { return open; });
            ++finished;
            wake.notify_all();
            return answer;
        });
        ShareWatch::setClock ([this] { return now.load(); });
        ShareWatch::instance().onChange = [c = changes] { ++*c; };
    }
    ~ProbeRig()
    {
        release (true);
        ShareWatch::setProbeTest ({});
        ShareWatch::setClock ({});
        ShareWatch::instance().onChange = nullptr;
    }

    /** Lets every waiting and later probe answer `value`; waits until `expectedFinished` probes have ended and
        their rows are stored. */
    void release (bool value, int expectedFinished = -1)
    {
        std::unique_lock<std::mutex> lock (mutex);
        answer = value;
        open = true;
        wake.notify_all();
        // `finished` counts from the start of the rig, so callers pass a running total and not the
        // number of probes since the last release. The default of -1 skips the wait, and the wait
        // itself ends after 10 s at the latest.
        if (expectedFinished >= 0)
            wake.wait_for (lock, std::chrono::seconds (10), [&] { return finished >= expectedFinished; });
    }
    void close()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        open = false;
    }
    // Counts the probes that have begun, including one still held at the gate.
    int callCount()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return calls;
    }
    /** Waits until the row's probe has stored its answer. */
    static void waitStored (const juce::String& root)
    {
        for (int i = 0; i < 1000; ++i)
        {
            // `finished` goes up inside the probe, before its answer is returned, so only the row
            // can tell that the answer has arrived. For a first probe `known` is the flag that
            // matters. On later ones it is already true and only `probing` shows progress, which
            // is why RefreshAgesAndChanges waits for the call count to rise first.
            const auto e = ShareWatch::entryOf (root);
            if (e && e->known && ! e->probing)
                return;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        ADD_FAILURE() << "no answer stored for " << root;
    }
    int deliveredChanges()
    {
        // Changes reach the callback through the message loop, which has to be run by hand here.
        // The result is the total since the rig was made, not the changes since the last call.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        return changes->load();
    }
};

/** A share path of its own for each test: rows are never removed. */
juce::String uniqueServer (const char* name)
{
    // The counter keeps two names of one run apart even if the random parts are equal: the first
    // call with "first" gives "first1" and then hex digits.
    static int counter = 0;
    return juce::String (name) + juce::String (++counter)
        + juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
}
} // namespace

TEST (NetworkShares, PathKinds)
{
    ScopedHooks noHooks ({}, {});
    struct Case
    {
        const char* path;
        int kind;
    } cases[] = {
        { "HTTPS://x", 2 },
        { "  http://x", 2 },
        { "https://radio.example/stream", 2 },
        { "System:", 3 },
        { "system:loopback", 3 },
        { "//srv/share", 1 },
        { "\\\\srv", 1 },
        { "\\\\srv\\share\\a.mp3", 1 },
        { "\\\\?\\UNC\\srv\\share\\a.mp3", 1 },
        { "\\\\?\\unc\\srv\\share", 1 },
        { "\\\\?\\C:\\Music\\a.mp3", 0 },
        { "C:\\Music\\a.mp3", 0 },
        { "/home/u/Music/a.flac", 0 },
        { "", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (core::pathKind (c.path), c.kind);
    }

    // the hook sees the trimmed text and decides every path that is not of the other forms
    juce::StringArray asked;
    ScopedHooks hooks (
        [&] (const juce::String& p) {
            asked.add (p);
            return p.startsWith ("/mnt/nas") || p.startsWith ("Z:");
        },
        {});
    EXPECT_EQ (core::pathKind ("  /mnt/nas/a.flac "), 1);
    EXPECT_EQ (core::pathKind ("Z:\\a.mp3"), 1);
    EXPECT_EQ (core::pathKind ("/home/u/a.flac"), 0);
    EXPECT_EQ (core::pathKind ("http://mnt/nas"), 2);
    EXPECT_EQ (asked[0], "/mnt/nas/a.flac");
    // Four paths were classified, but the http one is settled by its own form and never reaches
    // the hook, so three were asked.
    EXPECT_EQ (asked.size(), 3);
}

// A root is the server and share in backslashes, whatever the input used: //srv/share/a/b.mp3 and
// \\?\UNC\srv\share\a.mp3 both lead to \\srv\share. This text is the key of a ShareWatch row, so
// two spellings of one share have to give the same root. For other paths the first hook decides
// whether there is a share and the second names its root; where the second returns nothing, a
// drive path falls back to its letter, as in "Z:".
TEST (NetworkShares, ShareRoots)
{
    ScopedHooks hooks (
        [] (const juce::String& p) { return p.startsWith ("/mnt/nas") || p.startsWithIgnoreCase ("z:"); },
        [] (const juce::String& p) { return p.startsWith ("/mnt/nas") ? juce::String ("/mnt/nas") : juce::String(); });
    struct Case
    {
        const char* path;
        const char* root;
    } cases[] = {
        { "\\\\srv\\share\\a\\b.mp3", "\\\\srv\\share" },
        { "//srv/share/a/b.mp3", "\\\\srv\\share" },
        { "\\\\?\\UNC\\srv\\share\\a.mp3", "\\\\srv\\share" },
        { "  \\\\srv\\share  ", "\\\\srv\\share" },
        { "\\\\srv", "" },
        { "\\\\srv\\", "\\\\srv\\" },
        { "/mnt/nas/music/a.flac", "/mnt/nas" },
        { "/home/u/a.flac", "" },
        { "Z:\\Music\\a.mp3", "Z:" },
        { "\\\\?\\Z:\\Music", "Z:" },
        { "C:\\Music\\a.mp3", "" },
        { "http://x/y", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (core::shareRootOf (c.path), c.root);
    }
    ScopedHooks none ({}, {});
    EXPECT_EQ (core::shareRootOf ("/mnt/nas/music/a.flac"), "") << "no hook, no share";
}

// Three outcomes have to stay apart: true or false when the question was answered in time, and an
// empty optional when the limit passed. A question that throws counts as answered with false, not
// as a timeout.
TEST (NetworkShares, RunWithTimeout)
{
    EXPECT_EQ (core::runWithTimeout ([] { return true; }, 3000), std::optional<bool> (true));
    EXPECT_EQ (core::runWithTimeout ([] { return false; }, 3000), std::optional<bool> (false));
    EXPECT_EQ (core::runWithTimeout ([]() -> bool { throw std::runtime_error ("x"); }, 3000),
               std::optional<bool> (false));

    // a late answer is written into a state nobody reads; the call returns empty at its limit
    auto lateAnswered = std::make_shared<std::atomic<bool>> (false);
    const auto start = std::chrono::steady_clock::now();
    // The question goes on running after the call has returned, so it holds its own share of the
    // flag and refers to nothing on this stack.
    const auto late = core::runWithTimeout (
        [lateAnswered] {
            std::this_thread::sleep_for (std::chrono::seconds (5));
            lateAnswered->store (true);
            return true;
        },
        3000);
    const auto waited = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE (late.has_value());
    EXPECT_GE (waited, 2990.0);
    // The upper bound lies below the question's 5 s of sleep: a call that waited for the question
    // to end would fail here.
    EXPECT_LT (waited, 4900.0);

    // limits of 0 and below wait 1 ms: a question that takes 200 ms is not waited for
    for (int limit : { 0, -5 })
    {
        SCOPED_TRACE (limit);
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = core::runWithTimeout (
            [] {
                std::this_thread::sleep_for (std::chrono::milliseconds (200));
                return true;
            },
            limit);
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
        EXPECT_FALSE (r.has_value());
        EXPECT_GE (ms, 0.9);
        // Below the 200 ms the question takes, so this fails if a limit of 0 or -5 is read as
        // "wait for the answer".
        EXPECT_LT (ms, 150.0);
    }

    // About 2 s of the 5 s sleep are left after the 3 s limit; the loop allows at least 3 s.
    for (int i = 0; i < 300 && ! lateAnswered->load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_TRUE (lateAnswered->load()) << "the abandoned question ran to its end by itself";
}

TEST (NetworkShares, ExistenceWithinALimit)
{
    const auto folder = test::makeTempFolder ("shares");
    const auto file = folder.getChildFile ("a.flac");
    ASSERT_TRUE (file.create());

    {
        ScopedHooks local ([] (const juce::String&) { return false; }, {});
        // The counter is compared with a reading taken here, so threads started by earlier tests
        // do not matter.
        const auto before = core::timedQuestionsStarted();
        EXPECT_TRUE (core::fileExistsWithin (file, 3000));
        EXPECT_FALSE (core::fileExistsWithin (folder, 3000));
        EXPECT_TRUE (core::folderExistsWithin (folder, 3000));
        EXPECT_FALSE (core::folderExistsWithin (file, 3000));
        EXPECT_FALSE (core::fileExistsWithin (folder.getChildFile ("none"), 3000));
        EXPECT_EQ (core::timedQuestionsStarted(), before) << "local paths start no thread";
    }
    {
        // the temporary folder counts as a share: the same answers, each through a question thread
        ScopedHooks share ([] (const juce::String&) { return true; }, {});
        const auto before = core::timedQuestionsStarted();
        EXPECT_TRUE (core::fileExistsWithin (file, 3000));
        EXPECT_TRUE (core::folderExistsWithin (folder, 3000));
        EXPECT_FALSE (core::fileExistsWithin (folder.getChildFile ("none"), 3000));
        EXPECT_EQ (core::timedQuestionsStarted(), before + 3);
    }
}

// Follows one row from unknown to its first answer. The gate keeps the probe running for as long
// as the checks in between need it, which makes "a probe is running" a state the test can look at.
TEST (NetworkShares, FirstAskStartsOneProbe)
{
    ScopedHooks noHooks ({}, {});
    ProbeRig rig;
    rig.close();
    const auto root = "\\\\" + uniqueServer ("first") + "\\music";
    const juce::File file ("//" + root.substring (2).replaceCharacter ('\\', '/') + "/a.flac");
    // Checks that the path survives juce::File on this platform and still leads to the row that
    // entryOf() and waitStored() look up below.
    ASSERT_EQ (core::shareRootOf (file.getFullPathName()), root);

    EXPECT_TRUE (ShareWatch::instance().isAvailable (file)) << "nobody has asked yet: reachable";
    // The probe begins on another thread, so its call may come after isAvailable() has returned;
    // the loop allows at least 1 s for it.
    for (int i = 0; i < 500 && rig.callCount() == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    EXPECT_EQ (rig.callCount(), 1);
    EXPECT_TRUE (ShareWatch::instance().isAvailable (file));
    EXPECT_TRUE (ShareWatch::instance().fileAvailable (file));
    EXPECT_EQ (rig.callCount(), 1) << "a probe is running: no second one";
    EXPECT_TRUE (ShareWatch::entryOf (root)->probing);

    rig.release (false, 1);
    ProbeRig::waitStored (root);
    EXPECT_EQ (rig.paths[0], root) << "a share root is probed at itself";
    EXPECT_FALSE (ShareWatch::instance().isAvailable (file));
    EXPECT_FALSE (ShareWatch::instance().folderAvailable (file));
    // The earlier true was a default and not a stored answer, so going from it to false counts as
    // no change.
    EXPECT_EQ (rig.deliveredChanges(), 0) << "the first stored answer is no change, even when false";
}

// Walks one row along the clock. The first answer, false, is stored at 1000000. At 1006000 its age
// is exactly 6000 and nothing happens; at 1006001 the second probe starts and stores true. That
// answer is still kept at 1026001, when its age is 20000, and is asked for again at 1026002.
TEST (NetworkShares, RefreshAgesAndChanges)
{
    ScopedHooks noHooks ({}, {});
    ProbeRig rig;
    rig.release (false);
    const juce::File file ("//" + uniqueServer ("ages") + "/share/a.flac");
    const auto root = core::shareRootOf (file.getFullPathName());
    auto& watch = ShareWatch::instance();

    watch.isAvailable (file);
    ProbeRig::waitStored (root);
    EXPECT_EQ (rig.callCount(), 1);

    // unreachable: asked again no sooner than 6000 ms after the answer
    rig.now = rig.now + 6000.0;
    EXPECT_FALSE (watch.isAvailable (file));
    EXPECT_EQ (rig.callCount(), 1);
    rig.now = rig.now + 1.0;
    // The new answer is set before the call below starts the probe; otherwise the probe could
    // still return false.
    rig.release (true);
    EXPECT_FALSE (watch.isAvailable (file)) << "the probe this call starts does not change its answer";
    for (int i = 0; i < 500 && rig.callCount() < 2; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    ProbeRig::waitStored (root);
    EXPECT_EQ (rig.callCount(), 2);
    EXPECT_TRUE (watch.isAvailable (file));
    EXPECT_EQ (rig.deliveredChanges(), 1) << "false to true is one change";

    // reachable: no sooner than 20000 ms; an equal answer announces nothing
    rig.now = rig.now + 20000.0;
    watch.isAvailable (file);
    EXPECT_EQ (rig.callCount(), 2);
    rig.now = rig.now + 1.0;
    watch.isAvailable (file);
    for (int i = 0; i < 500 && rig.callCount() < 3; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    ProbeRig::waitStored (root);
    EXPECT_EQ (rig.callCount(), 3);
    EXPECT_EQ (rig.deliveredChanges(), 1);

    // answers the scanner found: a flip posts exactly one change, an equal answer none
    watch.note (file, false);
    watch.note (file, false);
    EXPECT_EQ (rig.deliveredChanges(), 2);
    EXPECT_FALSE (watch.isAvailable (file));
    EXPECT_EQ (rig.callCount(), 3) << "a noted answer is fresh";
}

// Both rows are filled by note(), so isAvailable() answers from what is stored. If the two roots
// shared a row, the second note would overwrite the first: the lower-case file would then read as
// available, and the flip would be delivered as a change.
TEST (NetworkShares, RootsThatDifferInCaseAreTwoRows)
{
    ScopedHooks noHooks ({}, {});
    ProbeRig rig;
    rig.release (true);
    const auto server = uniqueServer ("case");
    const juce::File lower ("//" + server + "/music/a.flac");
    const juce::File upper ("//" + server.toUpperCase() + "/MUSIC/a.flac");
    auto& watch = ShareWatch::instance();
    watch.note (lower, false);
    watch.note (upper, true);
    EXPECT_FALSE (watch.isAvailable (lower));
    EXPECT_TRUE (watch.isAvailable (upper));
    EXPECT_FALSE (ShareWatch::entryOf ("\\\\" + server + "\\music")->available);
    EXPECT_TRUE (ShareWatch::entryOf ("\\\\" + server.toUpperCase() + "\\MUSIC")->available);
    EXPECT_EQ (rig.deliveredChanges(), 0) << "each row's first answer";
}

TEST (NetworkShares, PathsWithoutAShareAreAvailable)
{
    ScopedHooks noHooks ({}, {});
    ProbeRig rig;
    const auto folder = test::makeTempFolder ("local");
    auto& watch = ShareWatch::instance();
    // The question is about the share and not about the file, so even a missing file counts as
    // available when its path has no root.
    EXPECT_TRUE (watch.isAvailable (folder.getChildFile ("none.flac")));
    EXPECT_FALSE (watch.fileAvailable (folder.getChildFile ("none.flac"))) << "local paths get the plain test";
    EXPECT_TRUE (watch.folderAvailable (folder));
    EXPECT_FALSE (watch.fileAvailable (folder));
    watch.note (folder, false); // no root: nothing stored
    EXPECT_EQ (rig.callCount(), 0);
    EXPECT_EQ (rig.deliveredChanges(), 0);
}
