/*
 * Checks how preset files are gathered from folders: which sizes are kept, in what order the paths
 * come back, which folders are searched, and that symbolic links neither trap the walk nor hide
 * presets. Each test builds a small tree in temporary folders, lists it and mostly compares bare
 * file names, so the place of the temporary folder does not matter.
 */
#include "Source/UI/Main/MilkdropPresets.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tavelin
{
namespace
{
// Fills the file with zero bytes, so a test that uses it relies on name and size alone. Parent
// folders are made first, which lets a name such as "deep/inner/nested.milk" work.
juce::File writeBytes (const juce::File& file, juce::int64 size)
{
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    out.setPosition (0);
    out.truncate();
    juce::MemoryBlock block ((size_t) size, true);
    out.write (block.getData(), block.getSize());
    return file;
}

juce::StringArray fileNames (const juce::StringArray& paths)
{
    juce::StringArray names;
    for (const auto& path : paths)
        names.add (juce::File (path).getFileName());
    return names;
}

TEST (MilkdropPresetList, KeepsOnlyFilesFromOneByteToOneMebibyte)
{
    const auto folder = test::makeTempFolder ("sizes");
    writeBytes (folder.getChildFile ("empty.milk"), 0);
    writeBytes (folder.getChildFile ("one byte.milk"), 1);
    // Both ends of the range are kept, and a single byte more drops the file.
    writeBytes (folder.getChildFile ("exact.milk"), maxPresetFileBytes);
    writeBytes (folder.getChildFile ("over.milk"), maxPresetFileBytes + 1);
    writeBytes (folder.getChildFile ("deep/inner/nested.milk"), 10);
    writeBytes (folder.getChildFile ("other.txt"), 10);

    EXPECT_EQ (fileNames (listMilkdropPresets (folder)), juce::StringArray ({ "exact.milk", "nested.milk", "one byte.milk" }));
}

TEST (MilkdropPresetList, NaturalOrderIgnoringCase)
{
    const auto folder = test::makeTempFolder ("order");
    // "preset 2.milk" lies in folder a but is expected after "c.milk": the file name decides the
    // order, not the folder. Digits compare as numbers, so 9 comes before 10.
    for (auto name : { "preset 10.milk", "c.milk", "preset 9.milk", "B.milk", "a/preset 2.milk" })
        writeBytes (folder.getChildFile (name), 4);

    EXPECT_EQ (fileNames (listMilkdropPresets (folder)),
               juce::StringArray ({ "B.milk", "c.milk", "preset 2.milk", "preset 9.milk", "preset 10.milk" }));
    // The folders are chosen against the names: by full path /a would come before /x and the
    // answer would be false.
    EXPECT_TRUE (presetFileNameLess (juce::File ("/x/preset 9.milk"), juce::File ("/a/preset 10.milk")));
    EXPECT_FALSE (presetFileNameLess (juce::File ("/x/c.milk"), juce::File ("/x/B.milk")));
}

TEST (MilkdropPresetList, FolderChoices)
{
    const auto program = test::makeTempFolder ("program").getChildFile ("Milkdrop");
    writeBytes (program.getChildFile ("stock.milk"), 4);
    const auto user = test::makeTempFolder ("user");
    writeBytes (user.getChildFile ("mine.milk"), 4);

    // The program's presets come first and the user's follow; the two lists are not sorted
    // together, or "mine" would stand before "stock".
    const struct
    {
        juce::String folderText;
        juce::StringArray names;
    } cases[] = {
        { {}, { "stock.milk" } },
        { "user", { "stock.milk" } }, // a bare folder name is relative: nothing added
        { user.getFullPathName(), { "stock.milk", "mine.milk" } },
        { user.getFullPathName() + "/missing", { "stock.milk" } },
        { program.getFullPathName(), { "stock.milk", "stock.milk" } }, // the program's own folder twice
    };
    for (const auto& c : cases)
        EXPECT_EQ (fileNames (findMilkdropPresets (c.folderText, program)), c.names) << c.folderText;

    EXPECT_TRUE (listMilkdropPresets (user.getChildFile ("mine.milk")).isEmpty()); // a file is not a folder
    EXPECT_TRUE (findMilkdropPresets ({}, program.getSiblingFile ("none")).isEmpty());
}

TEST (MilkdropPresetList, LinkToItsOwnParentEnds)
{
    const auto folder = test::makeTempFolder ("cycle");
    writeBytes (folder.getChildFile ("top.milk"), 4);
    writeBytes (folder.getChildFile ("sub/inner.milk"), 4);
    // Two loops: "sub/up" leads back by a relative link, "self" by an absolute one.
    ASSERT_EQ (symlink ("..", folder.getChildFile ("sub/up").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink (folder.getFullPathName().toRawUTF8(), folder.getChildFile ("self").getFullPathName().toRawUTF8()), 0);

    // the walk ends, and the loop does not fill the list with copies up to its cap
    const auto list = listMilkdropPresets (folder);
    // The bound leaves room for a few repeats by way of the links, as only an end to the walk is
    // required.
    EXPECT_LT (list.size(), 10);
    EXPECT_TRUE (fileNames (list).contains ("top.milk"));
    EXPECT_TRUE (fileNames (list).contains ("inner.milk"));
}

TEST (MilkdropPresetList, LinkedFolderElsewhereIsFollowed)
{
    const auto outside = test::makeTempFolder ("outside");
    writeBytes (outside.getChildFile ("far.milk"), 4);
    const auto folder = test::makeTempFolder ("linked");
    ASSERT_EQ (symlink (outside.getFullPathName().toRawUTF8(), folder.getChildFile ("far").getFullPathName().toRawUTF8()), 0);
    // The counterpart of the loop test: a walk that skipped every link would pass that one and
    // fail here.
    EXPECT_EQ (fileNames (listMilkdropPresets (folder)), juce::StringArray ({ "far.milk" }));
}

TEST (MilkdropPresetList, StopsAtTheCapOfKeptFiles)
{
    const auto folder = test::makeTempFolder ("cap");
    for (int i = 0; i < 40; ++i)
        writeBytes (folder.getChildFile ("empty " + juce::String (i) + ".milk"), 0); // not counted
    // Twenty non-empty files more than the cap. If the empty ones took up places too, the result
    // could fall below it.
    for (int i = 0; i < maxPresetsPerFolder + 20; ++i)
        folder.getChildFile ("p" + juce::String (i) + ".milk").replaceWithText ("x");
    EXPECT_EQ (listMilkdropPresets (folder).size(), maxPresetsPerFolder);
}

} // namespace
} // namespace tavelin
