// The library part inside the whole main component, on the test device in a fresh home.
#include "Tests/Support/BuildPaths.h"
#include "MainTestRig.h"

#include "Tests/Core/Library/LibraryScanFixtures.h"

#include <gtest/gtest.h>

using tavelin::Dialogs;
using tavelin::LibraryPanel;
using tavelin::MainComponent;
using tavelin::test::MainTestRig;

namespace
{
/** The component's boxes and choosers answered by the rig: two-button boxes take the next confirmation, other
    boxes are only recorded. */
void answerDialogs (MainTestRig& rig)
{
    // The lambdas keep a reference to the rig, so the rig must outlive the component's use of
    // these hooks. They answer inside the call itself, so a test has to queue its answer before it
    // triggers the action.
    auto& dialogs = rig.dialogs();
    dialogs.showBox = [&rig] (const juce::MessageBoxOptions& box, std::function<void (int)> result) {
        // A yes from the rig becomes button result 1 and a no becomes 0, the value for Cancel.
        // Other boxes get no result call at all, so code waiting on their result would not go on.
        if (box.getNumButtons() == 2)
            result (rig.answers.confirm (box.getTitle()) ? 1 : 0);
        else
            rig.answers.asked.add (box.getTitle());
    };
    dialogs.showChooser = [&rig] (const Dialogs::Choice& choice,
                                  std::function<void (const juce::Array<juce::File>&)> done) {
        done (rig.answers.choose (choice.title));
    };
}

juce::File tone (const juce::File& folder, const juce::String& name)
{
    // The title is the file name with its extension, so tracks made here differ by title while
    // sharing one artist and one album.
    return tavelin::test::flacWithTags (folder, name, { "ARTIST=Anna", "ALBUM=First", "TITLE=" + name });
}

int rowOf (const LibraryPanel& panel, int kind, const juce::String& title)
{
    // Kind and title must both match, because an artist and an album may carry the same text. The
    // first match wins, and -1 means no such row, which is why callers test for 0 or more.
    for (size_t i = 0; i < panel.rows.size(); ++i)
        if (panel.rows[i].kind == kind && panel.rowTitle (panel.rows[i]) == title)
            return (int) i;
    return -1;
}

void keepShot (MainComponent& main, const juce::String& name)
{
    const auto shot = juce::File (TAVELIN_MAIN_SHOTS).getChildFile (name);
    // The output stream does not create missing parent folders, so the folder has to exist before
    // the stream opens.
    shot.getParentDirectory().createDirectory();
    // A juce::FileOutputStream on an existing file starts writing at its end. Without this delete
    // a second run would append a new PNG behind the old one.
    shot.deleteFile();
    juce::FileOutputStream out (shot);
    juce::PNGImageFormat().writeImageToStream (main.createComponentSnapshot (main.getLocalBounds()), out);
}
} // namespace

TEST (MainLibrary, ChosenFolderFillsTheLibraryPage)
{
    MainTestRig rig;
    auto& main = rig.main();
    answerDialogs (rig);
    main.setSize (1100, 680);
    const auto music = tavelin::test::makeTempFolder ("music");
    tavelin::test::flacWithTags (music, "Anna/First/01.flac", { "ARTIST=Anna", "ALBUM=First", "TITLE=One" });
    tavelin::test::flacWithTags (music, "Anna/First/02.flac", { "ARTIST=Anna", "ALBUM=First", "TITLE=Two" });
    tavelin::test::flacWithTags (music, "Boris/Second/01.flac", { "ARTIST=Boris", "ALBUM=Second", "TITLE=Three" });

    main.showLibrary (true);
    EXPECT_TRUE (rig.libraryPanel().isVisible());
    // The answer goes in before onAddFolder, since the chooser hook asks for it during that call.
    rig.answers.chooser.push_back ({ music });
    rig.libraryPanel().onAddFolder();
    EXPECT_EQ (rig.answers.asked, juce::StringArray { "Add a folder to the library..." });
    // The scan finishes some time after the folder is chosen, so the test pumps messages until all
    // three files are indexed. The index is fetched anew on each poll instead of being held across
    // the scan.
    ASSERT_TRUE (rig.pumpUntil ([&] { return main.core().libraryIndex()->tracks.size() == 3; }, 30000));
    EXPECT_TRUE (rig.dataFolder().getChildFile ("Library.json").existsAsFile());

    // Section 0 lists artist rows and section 1 album rows. The three files give two of each: Anna
    // with First, Boris with Second.
    rig.libraryPanel().showSection (0);
    EXPECT_GE (rowOf (rig.libraryPanel(), LibraryPanel::artist, "Anna"), 0);
    EXPECT_GE (rowOf (rig.libraryPanel(), LibraryPanel::artist, "Boris"), 0);
    // Pending messages get time to run before the picture is taken. The pictures are kept for
    // viewing and no check here reads them.
    rig.pumpFor (200);
    keepShot (main, "main-library-artists.png");
    rig.libraryPanel().showSection (1);
    EXPECT_GE (rowOf (rig.libraryPanel(), LibraryPanel::album, "First"), 0);
    EXPECT_GE (rowOf (rig.libraryPanel(), LibraryPanel::album, "Second"), 0);
    rig.pumpFor (200);
    keepShot (main, "main-library-albums.png");

    // the folder list and the page are in the session written at quit
    rig.quit();
    // The session is read from disk only after quit, so the checks cover what was written and not
    // what the component holds in memory.
    const auto session = juce::JSON::parse (rig.dataFolder().getChildFile ("Session.json").loadFileAsString());
    EXPECT_EQ (session.getProperty ("panel", {}).toString(), "library");
    EXPECT_TRUE (juce::JSON::toString (session.getProperty ("folders", {})).contains ("music"));
}

TEST (MainLibrary, QueueRowsActOnThePlayer)
{
    // real-time pace and long tracks, so that the entry asked for is still the one playing when it is checked
    MainTestRig::Options options;
    options.realTime = true;
    MainTestRig rig (options);
    auto& main = rig.main();
    answerDialogs (rig);
    const auto folder = tavelin::test::makeTempFolder ("q");
    const auto longTone = tavelin::test::fixture ("main/library_long.flac",
                                                  { "sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", "{out}",
                                                    "synth", "30", "sine", "440", "vol", "0.3" });
    juce::Array<juce::File> files;
    // One generated tone is copied to three paths, which gives three distinct queue entries
    // without running sox three times.
    for (const auto* name : { "a.flac", "b.flac", "c.flac" })
    {
        files.add (folder.getChildFile (name));
        ASSERT_TRUE (longTone.copyFileTo (files.getLast()));
    }
    main.addToQueueAndPlay (files, false);
    ASSERT_EQ (main.core().queue().entries.size(), 3);
    // Entry id 0 stands for no entry in the engine. The clearing step at the end waits for the
    // same value.
    EXPECT_EQ (main.core().engine().currentEntry(), 0) << "adding alone plays nothing";

    // a queue row plays from 0 with a new play order (shuffle puts it first)
    main.core().queue().setShuffle (true);
    // Setting the queue directly bypasses the transport's shuffle handler, so the setting is
    // changed by hand to keep the two in agreement.
    main.core().settings().shuffle = true;
    rig.queuePanel().onPlay (2);
    // The queue panel speaks in row numbers and the engine in entry ids, so row 2 is translated to
    // its id before the comparison.
    const auto key = main.core().queue().entries[2].id;
    ASSERT_TRUE (rig.pumpUntil ([&] { return main.core().engine().currentEntry() == key && main.isPlaying(); }));
    EXPECT_EQ (main.core().queue().current, 2);
    EXPECT_EQ (main.core().queue().order.front(), 2);

    // one path already queued, with play: that entry plays and the queue does not grow
    main.addToQueueAndPlay ({ files[0] }, true);
    EXPECT_EQ (main.core().queue().entries.size(), 3);
    EXPECT_EQ (main.core().queue().current, 0);
    // Row 0 becomes current at once, but the engine changes entry later, hence the wait on its id.
    ASSERT_TRUE (rig.pumpUntil ([&] { return main.core().engine().currentEntry() == main.core().queue().entries[0].id; }));

    // a search hit of a queue entry plays it; an id no longer in the queue does nothing
    rig.libraryPanel().onPlayQueueEntry (main.core().queue().entries[1].id);
    ASSERT_TRUE (rig.pumpUntil ([&] { return main.core().engine().currentEntry() == main.core().queue().entries[1].id; }));
    // The id lies past the queue's next id, so no entry has it. The 100 ms of pumping gives a
    // wrongly started entry time to show up before the check.
    rig.libraryPanel().onPlayQueueEntry (main.core().queue().nextId + 5);
    rig.pumpFor (100);
    EXPECT_EQ (main.core().engine().currentEntry(), main.core().queue().entries[1].id);

    // clearing stops and empties without a question
    rig.queuePanel().onClear();
    EXPECT_TRUE (main.core().queue().entries.isEmpty());
    ASSERT_TRUE (rig.pumpUntil ([&] { return main.core().engine().currentEntry() == 0; }));
    // The list covers the whole test, so this also proves that playing and adding raised no box.
    EXPECT_TRUE (rig.answers.asked.isEmpty());
}

TEST (MainLibrary, QueueChangesWithinASecondMakeOneSave)
{
    MainTestRig rig;
    auto& main = rig.main();
    // With the component's own timer stopped, only rig.tick advances time and the tick counts
    // below are exact.
    main.stopTimer();
    const auto folder = tavelin::test::makeTempFolder ("saves");
    const auto file = tone (folder, "a.flac");
    const auto queueFile = rig.dataFolder().getChildFile ("Queue.m3u8");
    // Any file left from start-up is removed, so its presence later can only mean a new save.
    queueFile.deleteFile();

    // five changes, 5 ticks (165 ms) apart
    for (int i = 0; i < 5; ++i)
    {
        main.addToQueueAndPlay ({ file }, false);
        rig.tick (5);
    }
    EXPECT_FALSE (queueFile.exists());
    // Five ticks have already passed since the last change. With a delay of D ticks, 5 + (D - 6) =
    // D - 1, one short of the save, and the single tick after it completes the delay. Had the
    // first change fixed the moment, the file would be here by now, as 20 more ticks lie between
    // the first change and the last.
    rig.tick (MainComponent::saveDelayTicks - 6);
    EXPECT_FALSE (queueFile.exists()) << "not before a second after the last change";
    rig.tick();
    ASSERT_TRUE (queueFile.existsAsFile());
    EXPECT_EQ (juce::StringArray::fromLines (queueFile.loadFileAsString()).indexOf (file.getFullPathName()) >= 0, true);
    queueFile.deleteFile();
    // Two full delays without a change would reveal a request that was left pending after the
    // save.
    rig.tick (MainComponent::saveDelayTicks * 2);
    EXPECT_FALSE (queueFile.exists()) << "one save";
}

TEST (MainLibrary, DeletedFileLeavesQueueAndLibrary)
{
    MainTestRig rig;
    auto& main = rig.main();
    answerDialogs (rig);
    const auto music = tavelin::test::makeTempFolder ("trashmusic");
    const auto keep = tone (music, "keep.flac");
    const auto victim = tone (music, "victim.flac");
    main.addLibraryFolder (music);
    ASSERT_TRUE (rig.pumpUntil ([&] { return main.core().libraryIndex()->tracks.size() == 2; }, 30000));
    // The victim is queued twice around the other file, so removal has to take out each entry with
    // that path and not just the first.
    main.addToQueueAndPlay ({ victim, keep, victim }, false);
    ASSERT_EQ (main.core().queue().entries.size(), 3);

    rig.answers.confirmations.push_back (false);
    rig.queuePanel().onDeleteFiles ({ victim });
    EXPECT_TRUE (victim.existsAsFile()) << "Cancel moves nothing";

    rig.answers.confirmations.push_back (true);
    // The first request came from the queue panel and this one from the library panel. Both are
    // expected to ask the same question.
    rig.libraryPanel().onDeleteFiles ({ victim });
    EXPECT_EQ (rig.answers.asked,
               (juce::StringArray { "Delete this file to the Trash?", "Delete this file to the Trash?" }));
    EXPECT_FALSE (victim.exists());
    // No messages are pumped since the delete, so the queue must be cleared of the file within the
    // call. The library index may follow later and is waited for below.
    ASSERT_EQ (main.core().queue().entries.size(), 1);
    EXPECT_EQ (main.core().queue().entries[0].path, keep);
    ASSERT_TRUE (rig.pumpUntil ([&] { return main.core().libraryIndex()->tracks.size() == 1; }, 30000));
    EXPECT_EQ (main.core().libraryIndex()->tracks[0].path, keep.getFullPathName());
}
