#include "Source/Core/Files/DataFile.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

using namespace tavelin::core;

namespace
{
mode_t modeOf (const juce::File& f)
{
    struct stat info {};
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
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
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
