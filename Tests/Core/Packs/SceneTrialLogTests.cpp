// The scene trial log in "trials.txt": marks, failures, forgetting, the lines it skips and marks from threads.
#include "Source/Core/Packs/SceneTrialLog.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tavelin::core
{
namespace
{
// Repeats one character to the full 64-character width of a hash, so a letter is enough to tell
// entries apart. The width matters: a line whose hash has 63 characters is skipped as unreadable.
juce::String hash (char c)
{
    return juce::String::repeatedString (juce::String::charToString (c), 64);
}

TEST (SceneTrialLog, MarkTable)
{
    // getChildFile only builds a path, so nothing has made "Packs" yet. That lets the test see
    // that constructing and querying the log leave the disk alone and that the first mark creates
    // the folder.
    const auto folder = test::makeTempFolder ("trials").getChildFile ("Packs");
    SceneTrialLog log (folder.getChildFile ("trials.txt"));
    EXPECT_TRUE (log.failedHashes().isEmpty()) << "a missing file is an empty log";
    EXPECT_FALSE (folder.exists());

    struct Step
    {
        const char* name;
        std::function<void()> act;
        const char* file; // afterwards, with \r\n line ends
    };
    const auto a = hash ('a'), b = hash ('b'), c = hash ('c');
    // The steps share one log and run in order, so each expected text is the whole file as left by
    // the steps before it. Moving or removing a step changes what the later ones must find.
    const Step steps[] = {
        { "begun creates the file and its folder", [&] { log.markBegun ("scene_a", a); }, "aaaa begun scene_a\r\n" },
        { "then ok leaves one line", [&] { log.markOk ("scene_a", a); }, "aaaa ok scene_a\r\n" },
        { "begun over ok changes nothing", [&] { log.markBegun ("scene_a", a); }, "aaaa ok scene_a\r\n" },
        { "ok without an entry appends", [&] { log.markOk ("scene_b", b); }, "aaaa ok scene_a\r\nbbbb ok scene_b\r\n" },
        { "two begun files of one key", [&] { log.markBegun ("scene_c", c); log.markBegun ("scene_c", hash ('d')); },
          "aaaa ok scene_a\r\nbbbb ok scene_b\r\ncccc begun scene_c\r\ndddd begun scene_c\r\n" },
        { "forget removes both", [&] { log.forgetFailures ("scene_c"); }, "aaaa ok scene_a\r\nbbbb ok scene_b\r\n" },
        { "forget keeps ok entries", [&] { log.forgetFailures ("scene_a"); }, "aaaa ok scene_a\r\nbbbb ok scene_b\r\n" },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        s.act();
        auto text = log.file().loadFileAsString();
        // Shrinks each 64-letter hash to four letters to keep the table readable. Only a full run
        // of 64 matches, so scene names stay as they are and a hash written too short would still
        // show up as a mismatch.
        for (char h : { 'a', 'b', 'c', 'd' })
            text = text.replace (hash (h), juce::String::repeatedString (juce::String::charToString (h), 4));
        EXPECT_EQ (text, s.file);
    }
    // Checks that the rewrites leave no temporary file beside the log.
    EXPECT_FALSE (folder.getChildFile ("trials.txt.tmp").exists());
}

TEST (SceneTrialLog, FailuresAndSkippedLines)
{
    const auto file = test::makeTempFolder ("trials").getChildFile ("trials.txt");
    const auto a = hash ('a'), b = hash ('b'), c = hash ('c');
    // Three of these lines are entries: a begun, b ok, c begun. The others fail on a doubled
    // space, a hash of 63 characters, an unknown state word and an empty line.
    ASSERT_TRUE (file.replaceWithText (a + " begun one\r\n"
                                       + b + "  begun two\r\n" // two spaces
                                       + juce::String::repeatedString ("e", 63) + " begun three\r\n"
                                       + c + " tried four\r\n"
                                       + b + " ok five\n" // a bare line feed reads too
                                       + c + " begun one\r\n"
                                       + "\r\n"));
    SceneTrialLog log (file);
    const auto entries = log.read();
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[1].sceneKey, "five");
    EXPECT_TRUE (entries[1].ok);
    // Only begun entries count as failures, in file order. The hash b is absent because its one
    // readable line says ok.
    EXPECT_EQ (log.failedHashes(), juce::StringArray (a, c));
    // Two failed files share the key "one", and the key is listed once.
    EXPECT_EQ (log.failedKeys(), juce::StringArray ("one"));

    // the next rewrite drops the lines it could not read
    log.forgetFailures ("nobody");
    // No entry has the key "nobody", so all three survive, yet the call still rewrites the file.
    EXPECT_EQ (file.loadFileAsString(), a + " begun one\r\n" + b + " ok five\r\n" + c + " begun one\r\n");
}

TEST (SceneTrialLog, EightThreadsMarkWhileAnotherReads)
{
    const auto file = test::makeTempFolder ("trials").getChildFile ("trials.txt");
    SceneTrialLog log (file);
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 }, badReads { 0 };
    std::thread reader ([&] {
        while (! done)
        {
            // Checks the raw text, because log.read() skips lines it cannot parse and would hide a
            // torn one. A whole line has three tokens and its first space at index 64, right after
            // the hash.
            const auto text = file.loadFileAsString();
            juce::StringArray lines;
            lines.addLines (text);
            lines.removeEmptyStrings();
            // the file is replaced whole, never seen half-written: every line is an entry
            for (const auto& line : lines)
                if (juce::StringArray::fromTokens (line, " ", "").size() != 3 || line.indexOfChar (' ') != 64)
                    ++badReads;
            // The result is dropped; the call is here to overlap with marks on the same log
            // object.
            log.read();
            ++reads;
        }
    });
    std::vector<std::thread> markers;
    for (int t = 0; t < 8; ++t)
        markers.emplace_back ([&log, t] {
            for (int i = 0; i < 12; ++i)
            {
                const auto key = "scene_" + juce::String (t) + "_" + juce::String (i);
                // The hex hash code is padded on the left to the 64 characters an entry needs,
                // giving every key its own hash.
                const auto sceneHash = juce::String::toHexString (key.hashCode64()).paddedLeft ('0', 64);
                log.markBegun (key, sceneHash);
                if (i % 3 == 0)
                    log.markOk (key, sceneHash);
            }
        });
    for (auto& m : markers)
        m.join();
    // The flag goes up only after all markers have finished, so the reader keeps looking during
    // the marks. It must come before reader.join(), which would otherwise never return. An ASSERT
    // that returned before the joins would destroy a running std::thread and end the program.
    done = true;
    reader.join();
    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (badReads.load(), 0);
    const auto entries = log.read();
    EXPECT_EQ (entries.size(), 96u) << "no mark lost";
    // Each thread marks i = 0, 3, 6 and 9 ok, which is 4 of its 12 keys. That leaves 8 x 8 = 64 of
    // the 96 entries begun.
    EXPECT_EQ (log.failedHashes().size(), 64);
}

TEST (SceneTrialLog, OneLogPerFolder)
{
    const auto folder = test::makeTempFolder ("trials");
    auto& first = trialLogFor (folder);
    // The second path goes down to a child and back up, so it is a different File object with the
    // same path. Getting the same address back shows that logs are shared by path.
    EXPECT_EQ (&first, &trialLogFor (folder.getChildFile ("x").getParentDirectory()));
    EXPECT_NE (&first, &trialLogFor (folder.getChildFile ("other")));
    EXPECT_EQ (first.file(), folder.getChildFile ("trials.txt"));
}

} // namespace
} // namespace tavelin::core
