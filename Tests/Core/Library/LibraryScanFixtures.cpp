/*
 * Makes short audio files with sox, flac, lame and metaflac and lays them out as a music folder
 * for the scan tests. One generated WAV feeds the FLAC and the MP3 sources; these are copied into
 * a tree before tags are changed, so the shared sources stay as they were. The command-line tools
 * must be installed.
 */
#include "LibraryScanFixtures.h"

#include "LibraryTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace tavelin::test
{
namespace
{
juce::File sourceWav()
{
    // "{out}" stands where the output path belongs in the command.
    return fixture (
        "scan/s.wav",
        { "sox", "-n", "-r", "44100", "-c", "1", "-b", "16", "{out}", "synth", "0.2", "sine", "440", "vol", "0.5" });
}

juce::File plainFlac()
{
    return fixture ("scan/s.flac",
                    juce::StringArray { "flac", "--silent", "-f", "-o", "{out}", sourceWav().getFullPathName() });
}

juce::File plainMp3()
{
    return fixture ("scan/s.mp3", juce::StringArray { "lame", "--quiet", sourceWav().getFullPathName(), "{out}" });
}

juce::File taggedMp3()
{
    return fixture ("scan/tagged.mp3",
                    juce::StringArray { "lame", "--quiet", "--tt", "Mp3 Title", "--ta", "Mp3 Artist", "--tl",
                                        "Mp3 Album", "--ty", "2001", "--tn", "3", sourceWav().getFullPathName(),
                                        "{out}" });
}

// A failed ASSERT leaves only this helper; the caller goes on, with the failure recorded.
void copyTo (const juce::File& source, const juce::File& target)
{
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    ASSERT_TRUE (source.copyFileTo (target)) << target.getFullPathName();
}
} // namespace

juce::String longAlbumId()
{
    // Four runs of 16 hex digits make 64 characters, then "XYZ789" makes 70. The tail differs in
    // kind, so a cut at 64 is easy to see.
    return "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdefXYZ789";
}

// The name may hold sub-folders, which copyTo creates. The old tags are removed first, so the file
// ends up with just the given ones.
juce::File flacWithTags (const juce::File& folder, const juce::String& name, const juce::StringArray& tags)
{
    const auto file = folder.getChildFile (name);
    copyTo (plainFlac(), file);
    juce::StringArray command { "metaflac", "--remove-all-tags" };
    for (const auto& tag : tags)
        command.add ("--set-tag=" + tag);
    command.add (file.getFullPathName());
    juce::String output;
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    EXPECT_EQ (runTool (command, &output), 0) << output;
    return file;
}

void makeScanTree (const juce::File& root)
{
    flacWithTags (root, "Anna/Album/01 First.flac",
                  { "TITLE=First", "ARTIST=Anna", "ALBUM=Album", "TRACKNUMBER=1", "DATE=1999-05-01",
                    "musicbrainz album id=" + longAlbumId() });
    makeTree (root, { "Anna/Album/notes.txt", "Anna/Album/cover.jpg", "Anna/Album/folder.png" });
    writeText (root.getChildFile ("Anna/Album/notes.txt"), "not music");
    copyTo (taggedMp3(), root.getChildFile ("Mp3/tagged.mp3"));
    copyTo (plainMp3(), root.getChildFile ("Mp3/My_Track_name.mp3"));
    flacWithTags (root, "Box/CD1/01 First Disc.flac", { "TITLE=Disc One", "ALBUM=Box", "DISCNUMBER=1" });
    flacWithTags (root, "Box/CD2/01 Second.flac", { "TITLE=Disc Two", "ALBUM=Box", "DISCNUMBER=2" });
    flacWithTags (root, ".hidden.flac", { "TITLE=Hidden" });
    // The link points back to the root, so a walk that followed it blindly would go round in
    // circles.
    ASSERT_TRUE (root.createSymbolicLink (root.getChildFile ("Loop"), true));
}

} // namespace tavelin::test
