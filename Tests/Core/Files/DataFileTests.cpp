#include "Source/Core/Files/DataFile.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

using namespace tavelin::core;

namespace
{
mode_t modeOf (const juce::File& f)
{
    struct stat info
    {};
    ::stat (f.getFullPathName().toRawUTF8(), &info);
    return info.st_mode & 0777;
}
} // namespace

TEST (DataFile, WritesPrivateFileInPrivateFolder)
{
    auto folder = tavelin::test::makeTempFolder ("data").getChildFile ("HOLLOWMERESTANE/TAVELIN");
    auto target = folder.getChildFile ("Session.json");
    ASSERT_TRUE (writeDataFileAtomically (target, juce::String ("{\"version\": 1}")));
    EXPECT_EQ (target.loadFileAsString(), "{\"version\": 1}");
    EXPECT_EQ (modeOf (target), 0600u);
    EXPECT_EQ (modeOf (folder), 0700u);

    ASSERT_TRUE (writeDataFileAtomically (target, juce::String ("second")));
    EXPECT_EQ (target.loadFileAsString(), "second");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
               1);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, ".*.tmp"), 0) << "no temporary file left";
}

TEST (DataFile, FailureLeavesOldFileIntact)
{
    auto folder = tavelin::test::makeTempFolder ("data");
    auto target = folder.getChildFile ("Queue.m3u8");
    ASSERT_TRUE (writeDataFileAtomically (target, juce::String ("old")));
    // the target is now a folder that cannot be replaced by a file
    auto blocked = folder.getChildFile ("blocked");
    ASSERT_TRUE (blocked.getChildFile ("x").create());
    EXPECT_FALSE (writeDataFileAtomically (blocked, juce::String ("new")));
    EXPECT_TRUE (blocked.isDirectory());
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_FALSE (writeDataFileAtomically (juce::File(), juce::String ("x")));
}

TEST (DataFile, ConcurrentWritersNeverInterleave)
{
    auto target = tavelin::test::makeTempFolder ("data").getChildFile ("Loudness.json");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back ([t, target] {
            const juce::String text = juce::String::repeatedString (juce::String (t), 100000);
            for (int i = 0; i < 10; ++i)
                writeDataFileAtomically (target, text);
        });
    for (auto& w : writers)
        w.join();
    const auto text = target.loadFileAsString();
    ASSERT_EQ (text.length(), 100000);
    EXPECT_TRUE (text.containsOnly (text.substring (0, 1)));
}

TEST (DataFile, UnreadableFileIsKept)
{
    auto folder = tavelin::test::makeTempFolder ("data");
    auto file = folder.getChildFile ("TAVELIN.settings.json");
    EXPECT_TRUE (keepUnreadableFile (file)) << "nothing to keep";
    ASSERT_TRUE (file.replaceWithText ("{broken"));
    EXPECT_TRUE (keepUnreadableFile (file));
    EXPECT_EQ (folder.getChildFile ("TAVELIN.settings.json.bad").loadFileAsString(), "{broken");
}

TEST (DataFile, KeptCopyIsPrivate)
{
    auto folder = tavelin::test::makeTempFolder ("data");
    auto file = folder.getChildFile ("TAVELIN.settings.json");
    ASSERT_TRUE (file.replaceWithText ("{\"phoneRemoteToken\": \"0123"));
    ::chmod (file.getFullPathName().toRawUTF8(), 0600);
    ASSERT_TRUE (keepUnreadableFile (file));
    EXPECT_EQ (modeOf (folder.getChildFile ("TAVELIN.settings.json.bad")), 0600u)
        << "the copy may hold the access code";
}

TEST (DataFile, PipesAndDevicesAreNeverRead)
{
    auto folder = tavelin::test::makeTempFolder ("data");
    const auto fifo = folder.getChildFile ("Session.json");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        const char* name;
        juce::File file;
        RegularFileRead expected;
    };
    const Case cases[] = {
        { "pipe with no writer", fifo, RegularFileRead::notRegular },
        { "character device", juce::File ("/dev/zero"), RegularFileRead::notRegular },
        { "folder", folder, RegularFileRead::notRegular },
        { "missing", folder.getChildFile ("missing.json"), RegularFileRead::missing },
        { "empty path", juce::File(), RegularFileRead::missing },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock bytes;
        // a blocking open of the pipe would never return; the hang guard is in the test timeout
        EXPECT_EQ (readRegularFile (c.file, 1 << 20, bytes), c.expected);
        EXPECT_EQ (bytes.getSize(), 0u);
    }
    EXPECT_TRUE (keepUnreadableFile (fifo)) << "nothing to keep, and no read of the pipe";
    EXPECT_FALSE (folder.getChildFile ("Session.json.bad").exists());

    const auto big = folder.getChildFile ("big.json");
    ASSERT_TRUE (big.replaceWithText ("12345"));
    juce::MemoryBlock bytes;
    EXPECT_EQ (readRegularFile (big, 4, bytes), RegularFileRead::tooLarge);
    EXPECT_EQ (readRegularFile (big, 5, bytes), RegularFileRead::ok);
    EXPECT_EQ (bytes.toString(), "12345");
}

TEST (DataFile, StaleTemporaryFilesOfDeadWritersAreRemoved)
{
    // a process that has certainly ended: started, exited and reaped
    const pid_t dead = ::fork();
    ASSERT_GE (dead, 0);
    if (dead == 0)
        ::_exit (0);
    ASSERT_EQ (::waitpid (dead, nullptr, 0), dead);

    // and one that runs until the test ends it
    const pid_t live = ::fork();
    ASSERT_GE (live, 0);
    if (live == 0)
    {
        ::pause();
        ::_exit (0);
    }

    auto folder = tavelin::test::makeTempFolder ("data");
    auto temp = [&folder] (const juce::String& name) {
        auto f = folder.getChildFile (name);
        f.replaceWithText ("partial");
        return f;
    };
    const auto deadWriter = temp (".Session.json." + juce::String (dead) + ".7f3a2b.0.tmp");
    const auto deadWriter2 = temp (".TAVELIN.settings.json." + juce::String (dead) + ".1.12.tmp");
    const auto liveWriter = temp (".Session.json." + juce::String (live) + ".7f3a2b.0.tmp");
    const auto ourOwn = temp (".Session.json." + juce::String (::getpid()) + ".7f3a2b.3.tmp");
    const auto notOurs = temp ("notes.tmp");
    const auto otherForm = temp (".Session.json.x" + juce::String (dead) + ".7f3a2b.0.tmp");
    const auto data = temp ("Session.json");

    EXPECT_EQ (removeStaleTemporaryFiles (folder), 2);
    EXPECT_FALSE (deadWriter.exists());
    EXPECT_FALSE (deadWriter2.exists());
    EXPECT_TRUE (liveWriter.exists()) << "its writer may still be saving";
    EXPECT_TRUE (ourOwn.exists());
    EXPECT_TRUE (notOurs.exists());
    EXPECT_TRUE (otherForm.exists());
    EXPECT_TRUE (data.exists());
    ::kill (live, SIGKILL);
    ::waitpid (live, nullptr, 0);

    EXPECT_EQ (removeStaleTemporaryFiles (folder.getChildFile ("missing")), 0);
}
