/*
 * Runs the loudness scanner against real files and checks what it opens, caches and delivers. A
 * request goes to the scanner's own thread, which opens the file through the factory given by the
 * rig, and the result comes back through onMeasured while the message loop runs. Tests therefore
 * have to pump that loop before they look at the deliveries.
 */
#include "Tests/Support/TestSupport.h"

#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Library/FileHooks.h"
#include "Source/Core/Loudness/LoudnessScanner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace tavelin;
using namespace tavelin::test;

namespace
{
struct Delivery
{
    juce::String path;
    core::LoudnessResult result;
};

/** A scanner whose reader factory counts how often it opened each file. */
struct ScannerRig
{
    juce::File folder = makeTempFolder();
    core::LoudnessCache cache { folder.getChildFile ("Loudness.json") };
    // Raised on the scanner thread and read by the test, hence atomic.
    std::atomic<int> opened { 0 };
    std::vector<Delivery> delivered;
    // Declared last so that it is destroyed first, while the cache, the counter and the list its
    // callbacks use still exist.
    std::unique_ptr<core::LoudnessScanner> scanner;

    ScannerRig()
    {
        scanner = std::make_unique<core::LoudnessScanner> (cache, [this] (const juce::File& file) {
            ++opened;
            // A format manager of its own for each call, so none is shared between threads.
            juce::AudioFormatManager formats;
            core::registerPlayerFormats (formats);
            return core::openReader (formats, file).reader;
        });
        scanner->onMeasured = [this] (const juce::File& file, const core::LoudnessResult& result) {
            delivered.push_back ({ file.getFullPathName(), result });
        };
    }

    // Gives up after about ten seconds without reporting it, so callers must check the number of
    // deliveries themselves.
    void waitFor (size_t count)
    {
        for (int i = 0; i < 1000 && delivered.size() < count; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
};

juce::File shortTone (const juce::String& name)
{
    return fixture ("loudness/" + name,
                    juce::StringArray { "sox", "-n", "-r", "44100", "-c", "2", "{out}", "synth", "2", "sine", "440",
                                        "vol", "0.25" });
}
} // namespace

TEST (LoudnessScanner, MeasuresOnceAndCaches)
{
    ScannerRig rig;
    const auto path = shortTone ("tone-a.wav").getFullPathName();
    rig.scanner->request (path);
    rig.scanner->request (path);
    rig.waitFor (1);
    // More time in the loop, so that a second delivery for the repeated request would show up.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    ASSERT_EQ (rig.delivered.size(), 1u);
    EXPECT_EQ (rig.delivered[0].path, path);
    EXPECT_TRUE (rig.delivered[0].result.valid);
    EXPECT_NEAR (rig.delivered[0].result.seconds, 2.0, 1e-9);
    EXPECT_TRUE (rig.cache.lookup (path).has_value());
    EXPECT_EQ (rig.opened.load(), 1);

    // cached: a new request does nothing
    rig.scanner->request (path);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (rig.delivered.size(), 1u);
    EXPECT_EQ (rig.opened.load(), 1);
}

TEST (LoudnessScanner, UnreadableFileIsNotStoredAndIsRetried)
{
    ScannerRig rig;
    const auto bad = rig.folder.getChildFile ("broken.wav");
    bad.replaceWithText ("RIFF but nothing else");
    const auto good = shortTone ("tone-b.wav").getFullPathName();

    rig.scanner->request (bad.getFullPathName());
    rig.scanner->request (good);
    rig.waitFor (1);
    ASSERT_EQ (rig.delivered.size(), 1u);
    EXPECT_EQ (rig.delivered[0].path, good);
    EXPECT_FALSE (rig.cache.lookup (bad.getFullPathName()).has_value());

    rig.scanner->request (bad.getFullPathName());
    // No delivery will come for the broken file, so this polls the counter instead of the loop.
    // Three opens are one for the good file and two for the bad one.
    for (int i = 0; i < 200 && rig.opened.load() < 3; ++i)
        juce::Thread::sleep (10);
    EXPECT_EQ (rig.opened.load(), 3);
}

TEST (LoudnessScanner, NetworkPathsAreLookedUpOnTheScannerThread)
{
    const auto saved = core::networkPathHook;
    std::atomic<int> messageThreadTests { 0 };
    // The hook is global and reports every path as a network path. It can be called from either
    // thread.
    core::networkPathHook = [&] (const juce::String&) {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++messageThreadTests;
        return true;
    };

    {
        // The inner scope ends the scanner before the hook is put back and the counter it captures
        // goes away.
        ScannerRig rig;
        const auto path = shortTone ("tone-c.wav").getFullPathName();
        // The tone itself would measure far louder than -30, so this value can only have come from
        // the cache. Unlike a cached local file, which stays silent, a network path gets its
        // cached value delivered.
        rig.cache.store (path, { -30, -12, 0, 2, true });
        rig.scanner->request (path);
        rig.waitFor (1);
        ASSERT_EQ (rig.delivered.size(), 1u);
        // the cached value was found there, without reading the file again
        EXPECT_EQ (rig.delivered[0].result.integratedLufs, -30.0);
        EXPECT_EQ (rig.opened.load(), 0);
    }

    core::networkPathHook = saved;
    EXPECT_EQ (messageThreadTests.load(), 1); // only the cheap mount test, no file examined there
}

TEST (LoudnessScanner, DestructionDuringAMeasurementIsQuick)
{
    const auto longFile =
        fixture ("loudness/long.wav",
                 { "sox", "-n", "-r", "48000", "-c", "2", "{out}", "synth", "120", "pinknoise", "vol", "0.1" });
    ScannerRig rig;
    rig.scanner->request (longFile.getFullPathName());
    for (int i = 0; i < 200 && rig.opened.load() == 0; ++i)
        juce::Thread::sleep (5);
    // Two minutes of noise should still be in progress at this point. A measurement that ran to
    // its end would leave a cache entry, so the empty lookup shows that it was stopped.
    rig.scanner.reset();
    // Gives a callback that was already posted the chance to arrive, which it must not.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (rig.delivered.empty());
    EXPECT_FALSE (rig.cache.lookup (longFile.getFullPathName()).has_value());
}
