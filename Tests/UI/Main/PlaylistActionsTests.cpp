/*
 * Checks the saved playlists as the menu offers them: saving, opening, adding, renaming, deleting,
 * importing and exporting. The fixture sets the actions over a queue and a temporary home folder
 * and replaces dialogs, notes and play calls with recorders. A test picks a menu item or calls the
 * action directly, then reads the files on disk and the records. Text dialogs take their answers
 * from a list in order, file dialogs answer with one preset file, and a confirmation waits until
 * the test runs its kept action.
 */
#include "PlaylistTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include "Source/Core/Library/M3uFile.h"
#include "Source/Core/Library/SavedPlaylists.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Main/PlaylistActions.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;
using test::Note;
using test::Question;

class PlaylistActionsTest : public ::testing::Test
{
protected:
    struct TextAsk
    {
        juce::String title, prompt, initial, button;
    };
    struct FileAsk
    {
        juce::String title;
        juce::File start;
        juce::String patterns;
        bool save;
    };

    void SetUp() override
    {
        // The language is shared by the process and the tests compare English texts, so it is set
        // before each one.
        setLanguage ("en");
        // High enough for notes to be shown; below 200 pixels they are dropped.
        owner.setSize (800, 600);
        folder = core::dataFolder().getChildFile ("Playlists");
        music = home.home().getChildFile ("Music");
        // The folder in which the file dialogs are expected to start.
        settings.lastFolder = home.home().getChildFile ("Exports").getFullPathName();
        actions = std::make_unique<PlaylistActions> (owner, queue, folder, settings, toast);
        actions->noteDisplay = [this] (const juce::String& t, const juce::String& x) { notes.push_back ({ t, x }); };
        // The action is kept, not run. A test can look at the state before the user agrees, and
        // leaving it uncalled amounts to a refusal.
        actions->confirm = [this] (const juce::String& t, const juce::String& m, const juce::String& b,
                                   std::function<void()> a) { questions.push_back ({ t, m, b, std::move (a) }); };
        actions->playIndex = [this] (int index, double seconds) { played.push_back ({ index, seconds }); };
        actions->textDialog = [this] (const juce::String& t, const juce::String& p, const juce::String& i,
                                      const juce::String& b, PlaylistActions::TextAction action)
        {
            textAsks.push_back ({ t, p, i, b });
            // With no answer waiting, the dialog counts as cancelled: it is recorded, but the
            // action is not called.
            if (! answers.isEmpty())
            {
                // Copied and taken off the list before the action runs, so a second dialog opened
                // from inside it would get the next answer.
                const auto answer = answers[0];
                answers.remove (0);
                action (answer);
            }
        };
        actions->fileDialog = [this] (const juce::String& t, const juce::File& s, const juce::String& p, bool save,
                                      PlaylistActions::FileAction action)
        {
            fileAsks.push_back ({ t, s, p, save });
            // An unset file stands for a cancelled dialog. Unlike the text answers, nextFile is
            // not used up and also serves later dialogs until the test changes it.
            if (nextFile != juce::File())
                action (nextFile);
        };
    }

    juce::File track (const juce::String& name) { return test::makeTrackFile (music, name); }

    void fillQueue (std::initializer_list<const char*> names)
    {
        juce::Array<juce::File> files;
        for (const auto* n : names)
            files.add (track (n));
        queue.addFiles (files, -1);
    }

    /** A playlist file written by hand under an exact file name. */
    juce::File handMade (const juce::String& fileName, std::initializer_list<const char*> tracks)
    {
        std::vector<core::M3uEntry> entries;
        for (const auto* t : tracks)
            entries.push_back ({ track (t), {}, {}, -1.0 });
        const auto file = juce::File (folder.getFullPathName() + "/" + fileName);
        EXPECT_TRUE (core::writeM3u (file, entries));
        return file;
    }

    // Counts the tracks in the text of the file itself, so the check of what was written does not
    // depend on the playlist reader.
    int extinfLines (const juce::File& file)
    {
        int n = 0;
        for (const auto& line : test::linesOf (file))
            n += line.startsWith ("#EXTINF:") ? 1 : 0;
        return n;
    }

    // File names in the order in which the queue stores its entries.
    juce::StringArray queuePaths() const
    {
        juce::StringArray paths;
        for (const auto& e : queue.entries)
            paths.add (e.path.getFileName());
        return paths;
    }

    // Declared first, so the temporary home exists before the other members are built and goes
    // after them.
    test::ScopedTempHome home;
    juce::File folder, music;
    juce::Component owner;
    SceneToast toast;
    core::Playlist queue;
    core::AppSettings settings;
    std::unique_ptr<PlaylistActions> actions;

    std::vector<Note> notes;
    std::vector<Question> questions;
    std::vector<std::pair<int, double>> played;
    std::vector<TextAsk> textAsks;
    juce::StringArray answers;
    std::vector<FileAsk> fileAsks;
    juce::File nextFile;
};

TEST_F (PlaylistActionsTest, SavingTheQueueWritesOnePlaylistAndListsIt)
{
    fillQueue ({ "a.flac", "b.mp3" });
    // A station is a link and not a file, so the saved list must hold two tracks out of three
    // entries.
    queue.addEntry (test::stationEntry ("https://radio.example/stream"));

    actions->addSmartEntries = [] (juce::PopupMenu& m) { m.addItem ("(smart entries)", [] {}); };
    answers.add ("Party");
    ASSERT_TRUE (test::choose (actions->buildPlaylistsMenu(), "Save the queue as a playlist..."));
    ASSERT_EQ (textAsks.size(), 1u);
    EXPECT_EQ (textAsks[0].title, "Save the queue as a playlist");
    EXPECT_EQ (textAsks[0].prompt, "The name of the playlist:");
    EXPECT_TRUE (textAsks[0].initial.isEmpty());
    EXPECT_EQ (textAsks[0].button, "Save");

    const auto party = folder.getChildFile ("Party.m3u8");
    ASSERT_TRUE (party.existsAsFile());
    EXPECT_EQ (extinfLines (party), 2) << "the station is left out";
    EXPECT_EQ (notes, (std::vector<Note> { { "Playlist saved", "Party" } }));
    // The number in brackets is the playlist's track count. The smart entries stand in a section
    // of their own, between the saved playlists and the import item.
    EXPECT_EQ (test::menuTexts (actions->buildPlaylistsMenu()),
               (std::vector<juce::String> { "Save the queue as a playlist...", "Export the queue as an .m3u8 file...",
                                            "-", "Party   (2)", "-", "(smart entries)", "-",
                                            "Import a playlist (.m3u, .m3u8)..." }));
    const auto menu = actions->buildPlaylistsMenu();
    const auto* sub = test::findItem (menu, "Party   (2)");
    ASSERT_TRUE (sub != nullptr && sub->subMenu != nullptr);
    EXPECT_EQ (test::menuTexts (*sub->subMenu),
               (std::vector<juce::String> { "Open (replaces the queue)", "Add to the queue", "-", "Rename...",
                                            "Export as an .m3u8 file...", "Delete..." }));

    // the same name in other letter case is the same playlist
    queue.remove ({ 1 });
    answers.add ("party");
    actions->askSaveQueue();
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0].title, "Replace the playlist?");
    EXPECT_EQ (questions[0].message, "party\n\nA playlist of this name exists. Its tracks are replaced by the queue.");
    EXPECT_EQ (questions[0].button, "Replace");
    // Nothing is written until the question is answered.
    EXPECT_EQ (extinfLines (party), 2);
    questions[0].action();
    EXPECT_EQ (extinfLines (party), 1);
    // Still one playlist, listed under its first spelling: "party" wrote into the existing file
    // instead of making a second one.
    EXPECT_EQ (core::listPlaylistFiles (folder), juce::StringArray ("Party"));
}

TEST_F (PlaylistActionsTest, AnEmptyQueueDisablesSavingAndANameOfNothingWritesNothing)
{
    const auto menu = actions->buildPlaylistsMenu();
    EXPECT_FALSE (test::findItem (menu, "Save the queue as a playlist...")->isEnabled);
    EXPECT_FALSE (test::findItem (menu, "Export the queue as an .m3u8 file...")->isEnabled);
    // A disabled line takes the place of the list while there are no playlists.
    EXPECT_FALSE (test::findItem (menu, "No saved playlists yet")->isEnabled);
    // Results of saveQueueAs() seen in these tests: 0 saved, 1 no usable name, 4 empty queue.
    EXPECT_EQ (actions->saveQueueAs ("Party", false), 4);
    EXPECT_EQ (notes, (std::vector<Note> { { "The playlist was not saved", "The queue is empty." } }));
    // The queue is checked before the name is asked for, so no dialog opens.
    actions->askSaveQueue();
    EXPECT_TRUE (textAsks.empty());

    fillQueue ({ "a.flac" });
    // Characters that cannot stay in a file name and blanks are cleaned away, and here nothing is
    // left of the name.
    for (const auto* name : { "?", "?*?", "  * ", "" })
    {
        notes.clear();
        EXPECT_EQ (actions->saveQueueAs (name, false), 1) << name;
        EXPECT_EQ (notes, (std::vector<Note> { { "The playlist was not saved", "Give it a name." } })) << name;
    }
    EXPECT_TRUE (core::listPlaylistFiles (folder).isEmpty());
}

TEST_F (PlaylistActionsTest, AQueueOfOnlyLinksSavesAnEmptyPlaylistThatIsNotThere)
{
    queue.addEntry (test::stationEntry ("https://radio.example/one"));
    // Counts as saved although the file gets no tracks: the queue is not empty, it only holds
    // nothing that a playlist keeps.
    EXPECT_EQ (actions->saveQueueAs ("Radio", false), 0);
    EXPECT_EQ (notes.back(), (Note { "Playlist saved", "Radio" }));
    EXPECT_NE (test::findItem (actions->buildPlaylistsMenu(), "Radio   (0)"), nullptr);

    // Tried both as opening and as adding. A playlist without tracks is refused before the queue
    // is touched, so the station stays in it even when the queue was to be replaced.
    for (const bool replace : { true, false })
    {
        notes.clear();
        EXPECT_FALSE (actions->openSavedPlaylist ("Radio", replace, replace));
        EXPECT_EQ (notes, (std::vector<Note> { { "The playlist is not there", "Radio" } }));
        EXPECT_EQ (queue.entries.size(), 1);
    }
    EXPECT_TRUE (played.empty());
}

TEST_F (PlaylistActionsTest, AddingNeverPlaysAndOpeningPlaysTheFirstTrack)
{
    handMade ("Trip.m3u8", { "one.flac", "two.flac" });
    fillQueue ({ "before.flac" });

    // The part before the slash names the submenu, the part after it the item inside.
    ASSERT_TRUE (test::choose (actions->buildPlaylistsMenu(), "Trip   (2)/Add to the queue"));
    EXPECT_EQ (queuePaths(), juce::StringArray ("before.flac", "one.flac", "two.flac"));
    EXPECT_TRUE (played.empty());

    ASSERT_TRUE (test::choose (actions->buildPlaylistsMenu(), "Trip   (2)/Open (replaces the queue)"));
    EXPECT_EQ (queuePaths(), juce::StringArray ("one.flac", "two.flac"));
    // A single call, for index 0 from the start; adding the same playlist above made none.
    EXPECT_EQ (played, (std::vector<std::pair<int, double>> { { 0, 0.0 } }));
    EXPECT_TRUE (notes.empty());
}

TEST_F (PlaylistActionsTest, NotesAreDroppedInTheMiniPlayerButTheActionHappens)
{
    fillQueue ({ "a.flac" });
    bool fullScreen = false;
    actions->isFullScreen = [&] { return fullScreen; };

    // One pixel under the limit: the file is written and the results are returned as usual, only
    // the notes are missing.
    owner.setSize (320, 199);
    EXPECT_EQ (actions->saveQueueAs ("Small", false), 0);
    EXPECT_TRUE (folder.getChildFile ("Small.m3u8").existsAsFile());
    EXPECT_FALSE (actions->openSavedPlaylist ("Gone", true, true));
    EXPECT_TRUE (notes.empty());

    // The owner is still 199 pixels high here, so full screen alone brings the notes back.
    fullScreen = true;
    actions->showNote ("Shown", "in full screen");
    // 200 is the first height that shows notes without full screen.
    owner.setSize (320, 200);
    fullScreen = false;
    actions->showNote ("Shown", "at 200 px");
    EXPECT_EQ (notes, (std::vector<Note> { { "Shown", "in full screen" }, { "Shown", "at 200 px" } }));
}

TEST_F (PlaylistActionsTest, AHandMadeNameThatCleaningChangesActsOnItsOwnFile)
{
    // The playlist in this file is called "Mix.". Cleaning that name would give "Mix", which is
    // the other file, so an action that cleaned it would open, export or delete the wrong
    // playlist. The track counts, 1 and 2, tell them apart.
    const auto dotted = handMade ("Mix..m3u8", { "own.flac" });
    const auto clean = handMade ("Mix.m3u8", { "other1.flac", "other2.flac" });
    const auto menu = actions->buildPlaylistsMenu();
    EXPECT_NE (test::findItem (menu, "Mix   (2)"), nullptr);
    EXPECT_NE (test::findItem (menu, "Mix.   (1)"), nullptr);

    ASSERT_TRUE (test::choose (menu, "Mix.   (1)/Open (replaces the queue)"));
    EXPECT_EQ (queuePaths(), juce::StringArray ("own.flac"));
    EXPECT_TRUE (notes.empty());

    nextFile = home.home().getChildFile ("out.m3u8");
    ASSERT_TRUE (test::choose (menu, "Mix.   (1)/Export as an .m3u8 file..."));
    // One track, so the export came from the dotted file and not from its neighbour.
    EXPECT_EQ (core::readM3u (nextFile).size(), 1u);

    ASSERT_TRUE (test::choose (menu, "Mix.   (1)/Delete..."));
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0].title, "Delete the playlist?");
    EXPECT_EQ (questions[0].message,
               "Mix.\n\nThe playlist is removed from the list. The music files stay where they are.");
    EXPECT_EQ (questions[0].button, "Delete");
    questions[0].action();
    EXPECT_FALSE (dotted.exists());
    EXPECT_TRUE (clean.existsAsFile());
    // Deleting a playlist that was opened leaves its tracks in the queue.
    EXPECT_EQ (queue.entries.size(), 1) << "the queue is not changed";
}

TEST_F (PlaylistActionsTest, RenamingNotesOnlyItsRefusals)
{
    handMade ("Mix.m3u8", { "a.flac" });
    handMade ("Party.m3u8", { "b.flac" });
    handMade ("Odd..m3u8", { "c.flac" });

    struct Case
    {
        const char* from;
        const char* to;
        int code;
        const char* note;
        const char* listedAfter;
    };
    // The rows run in order on the same folder, each starting from the list the one before left.
    // Code 1 is an unusable name, 2 a name already taken, 3 a playlist that is not there, 0 a
    // rename. "Mix" to "mix" passes, since a playlist does not clash with itself, while "party"
    // meets another one.
    const Case cases[] = {
        { "Mix", "?*", 1, "Give it a name.", "Mix,Odd.,Party" },
        { "Mix", "party", 2, "A playlist of this name exists.", "Mix,Odd.,Party" },
        { "Mix", "mix", 0, nullptr, "mix,Odd.,Party" },
        { "Odd.", "Even", 0, nullptr, "Even,mix,Party" },
        { "Gone", "Here", 3, nullptr, "Even,mix,Party" },
    };
    for (const auto& c : cases)
    {
        notes.clear();
        EXPECT_EQ (actions->renameSavedPlaylist (c.from, c.to), c.code) << c.from << " -> " << c.to;
        if (c.note != nullptr)
            EXPECT_EQ (notes, (std::vector<Note> { { "The playlist was not renamed", c.note } })) << c.to;
        else
            EXPECT_TRUE (notes.empty()) << c.to;
        EXPECT_EQ (core::listPlaylistFiles (folder).joinIntoString (","), c.listedAfter) << c.to;
    }

    answers.add ("Trip");
    // The item hands its own name to the dialog as the initial text, so the user edits it instead
    // of typing it again.
    ASSERT_TRUE (test::choose (actions->buildPlaylistsMenu(), "Even   (1)/Rename..."));
    EXPECT_EQ (textAsks.back().title, "Rename the playlist");
    EXPECT_EQ (textAsks.back().initial, "Even");
    EXPECT_EQ (textAsks.back().button, "Rename");
    EXPECT_EQ (core::listPlaylistFiles (folder).joinIntoString (","), "mix,Party,Trip");
}

TEST_F (PlaylistActionsTest, DeletingLeavesAFolderOfThatNameAlone)
{
    // A folder that bears the file name of a playlist. Even after the user agrees, the delete must
    // not take a folder and its contents.
    folder.getChildFile ("Dir.m3u8").createDirectory();
    actions->askDeleteSavedPlaylist ("Dir");
    ASSERT_EQ (questions.size(), 1u);
    questions[0].action();
    EXPECT_TRUE (folder.getChildFile ("Dir.m3u8").isDirectory());
}

TEST_F (PlaylistActionsTest, ImportNamesAfterTheFileAndRefusesOtherFiles)
{
    const auto road = music.getChildFile ("Road.m3u");
    ASSERT_TRUE (core::writeM3u (road, { { track ("r1.flac"), {}, {}, -1.0 } }));
    nextFile = road;
    ASSERT_TRUE (test::choose (actions->buildPlaylistsMenu(), "Import a playlist (.m3u, .m3u8)..."));
    ASSERT_EQ (fileAsks.size(), 1u);
    EXPECT_EQ (fileAsks[0].title, "Import a playlist (.m3u, .m3u8)...");
    EXPECT_EQ (fileAsks[0].patterns, "*.m3u;*.m3u8");
    EXPECT_FALSE (fileAsks[0].save);
    EXPECT_EQ (fileAsks[0].start.getFullPathName(), settings.lastFolder);
    // The second import of the same file gets a number instead of replacing the first, and the
    // name it was given is returned.
    EXPECT_EQ (actions->importPlaylist (road), "Road (2)");
    EXPECT_EQ (notes, (std::vector<Note> { { "Playlist imported", "Road" }, { "Playlist imported", "Road (2)" } }));

    notes.clear();
    const auto text = music.getChildFile ("list.txt");
    // The content is a valid playlist, so it is the .txt ending that gets it refused.
    ASSERT_TRUE (road.copyFileTo (text));
    EXPECT_TRUE (actions->importPlaylist (text).isEmpty());
    EXPECT_TRUE (actions->importPlaylist (music.getChildFile ("missing.m3u")).isEmpty());
    // A refusal names the file with its ending; an import that worked is noted under the
    // playlist's name.
    EXPECT_EQ (notes, (std::vector<Note> { { "The playlist was not imported", "list.txt" },
                                           { "The playlist was not imported", "missing.m3u" } }));
    EXPECT_EQ (core::listPlaylistFiles (folder).joinIntoString (","), "Road,Road (2)");
}

TEST_F (PlaylistActionsTest, ExportsAlwaysWriteM3u8AndNameTheFileAsChosen)
{
    handMade ("Party.m3u8", { "a.flac", "b.flac" });
    const auto out = home.home().getChildFile ("Exports");
    // All three choices must end in mix.m3u8: ".m3u" is replaced, a missing ending is added and
    // the right one is kept.
    for (const auto* chosen : { "mix.m3u", "mix", "mix.m3u8" })
    {
        // Removed before each round, so the file read below was written by this round and not by
        // the last.
        out.getChildFile ("mix.m3u8").deleteFile();
        notes.clear();
        EXPECT_TRUE (actions->exportSavedPlaylist ("Party", out.getChildFile (chosen))) << chosen;
        EXPECT_EQ (core::readM3u (out.getChildFile ("mix.m3u8")).size(), 2u) << chosen;
        // The note shows the name as it was chosen, also where the written file has another
        // ending.
        EXPECT_EQ (notes, (std::vector<Note> { { "Playlist exported", chosen } }));
    }
    EXPECT_FALSE (out.getChildFile ("mix.m3u").exists());
    EXPECT_FALSE (out.getChildFile ("mix").exists());

    notes.clear();
    EXPECT_FALSE (actions->exportSavedPlaylist ("Gone", out.getChildFile ("gone.m3u8")));
    EXPECT_EQ (notes, (std::vector<Note> { { "The playlist was not exported", "gone.m3u8" } }));

    nextFile = out.getChildFile ("party copy");
    ASSERT_TRUE (test::choose (actions->buildPlaylistsMenu(), "Party   (2)/Export as an .m3u8 file..."));
    EXPECT_EQ (fileAsks.back().title, "Export as an .m3u8 file...");
    // The dialog is offered the playlist's own name inside the last used folder.
    EXPECT_EQ (fileAsks.back().start, out.getChildFile ("Party.m3u8"));
    EXPECT_EQ (fileAsks.back().patterns, "*.m3u8");
    EXPECT_TRUE (fileAsks.back().save);
    EXPECT_TRUE (out.getChildFile ("party copy.m3u8").existsAsFile());
}

TEST_F (PlaylistActionsTest, TheQueueOfOnlyLinksExportsTheHeaderAlone)
{
    queue.addEntry (test::stationEntry ("https://radio.example/one"));
    const auto out = home.home().getChildFile ("Exports");
    nextFile = out.getChildFile ("queue.m3u");
    ASSERT_TRUE (test::choose (actions->buildPlaylistsMenu(), "Export the queue as an .m3u8 file..."));
    EXPECT_EQ (fileAsks.back().start, out.getChildFile ("Queue.m3u8"));
    // The links are left out here too, so only the header line is written. The chosen "queue.m3u"
    // became "queue.m3u8", as with a saved playlist.
    EXPECT_EQ (test::linesOf (out.getChildFile ("queue.m3u8")), juce::StringArray ("#EXTM3U"));
    // Exporting the queue gives no note when it works, unlike exporting a saved playlist.
    EXPECT_TRUE (notes.empty());
}

} // namespace
