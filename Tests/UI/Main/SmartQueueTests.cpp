/*
 * Drives a SmartQueue over a library of four small files, A to D, with its dialogs and player
 * replaced by recorders. SetUp wires the callbacks; a test then stores rules, opens them into the
 * queue and reads back the queue's rows, the notes and the questions. Nothing here starts the
 * engine, so a test says what is being heard by setting `heard` or `requested` itself. Queue
 * changes reach the part's own handler only in the test that wires it up.
 */
#include "PlaylistTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include "Source/Core/Library/M3uFile.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Main/SmartQueue.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;
namespace SmartField = core::SmartField;
namespace SmartOperator = core::SmartOperator;
using test::Note;
using test::Question;

// Builds a playlist of a single rule and leaves limit, order and the other fields at their
// defaults. The text may be left out for operators such as `yes`, which are used here without one.
core::SmartPlaylist smart (const juce::String& name, int field, int op, const juce::String& text = {})
{
    core::SmartPlaylist p;
    p.name = name;
    core::SmartPlaylist::Rule rule;
    rule.field = field;
    rule.op = op;
    rule.text = text;
    p.rules.push_back (rule);
    return p;
}

class SmartQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Notes, menu items and questions are compared as English literals, so the language must
        // be fixed before any of them is made.
        setLanguage ("en");
        owner.setSize (800, 600);
        const auto music = home.home().getChildFile ("Music");
        std::vector<core::LibraryTrack> tracks;
        for (const auto* name : { "A", "B", "C", "D" })
        {
            core::LibraryTrack t;
            // The file name and the title are the same letter, so rows read back from the paths
            // can be compared with rules on the title. Every artist starts with "Nova", so a rule
            // on "nova" selects all four tracks.
            t.path = test::makeTrackFile (music, juce::String (name) + ".flac").getFullPathName();
            t.title = name;
            t.artist = juce::String ("Nova ") + name;
            t.seconds = 100.0;
            tracks.push_back (t);
        }
        library = core::LibraryIndex::build (tracks, true);

        // Counts changes without telling the part about them. A test on how the part reacts to
        // queue changes has to put its own handler here.
        queue.onChange = [this] { ++queueChanges; };
        part = std::make_unique<SmartQueue> (owner, queue, engine, favourites, stored, listFile, play);
        part->libraryIndex = [this] { return library; };
        part->heardEntry = [this] { return heard; };
        // Stands in for the player: it logs the row and start time and moves the current row, but
        // no sound starts and `heard` stays as it was.
        part->playIndex = [this] (int index, double seconds)
        {
            played.push_back ({ index, seconds });
            queue.setCurrent (index);
        };
        part->showNote = [this] (const juce::String& t, const juce::String& x) { notes.push_back ({ t, x }); };
        // The action is kept and not run, so a test can look at the state while the question is
        // still open and then agree by calling the action.
        part->confirm = [this] (const juce::String& t, const juce::String& m, const juce::String& b,
                                std::function<void()> a) { questions.push_back ({ t, m, b, std::move (a) }); };
        part->askText = [this] (const juce::String&, const juce::String&, const juce::String&, const juce::String&,
                                std::function<void (const juce::String&)> action)
        {
            // With no answer waiting, the action is never called, as when the dialog is cancelled.
            // Otherwise the first answer is used up before the action runs, so a further question
            // asked from inside it would get the next one.
            if (! answers.isEmpty())
            {
                const auto answer = answers[0];
                answers.remove (0);
                action (answer);
            }
        };
        part->editorDialog = [this] (const core::SmartPlaylist& shown, SmartQueue::Editor action)
        {
            // The playlist is logged even when no answer is set. Unlike `answers`, `editorAnswer`
            // is not used up: it is given again each time the editor opens, until a test replaces
            // it.
            editorShown.push_back (shown);
            if (editorAnswer.has_value())
                action (*editorAnswer);
        };
    }

    const core::LibraryTrack& track (int i) const { return library->tracks[(size_t) i]; }

    // A toggle, so a second call for the same track takes it out of the favourites again. Several
    // tests depend on this.
    void love (int i) { favourites.toggle (core::favouriteFromTrack (track (i))); }

    juce::StringArray queueTitles() const
    {
        juce::StringArray titles;
        for (const auto& e : queue.entries)
            titles.add (e.path.getFileNameWithoutExtension());
        return titles;
    }

    juce::StringArray storedNames() const
    {
        juce::StringArray names;
        for (const auto& p : part->playlists().playlists())
            names.add (p.name);
        return names;
    }

    test::ScopedTempHome home;
    juce::File listFile = core::dataFolder().getChildFile ("SmartPlaylists.json");
    juce::Component owner;
    core::Playlist queue;
    core::PlaybackEngine engine { test::silentOpener() };
    core::Favourites favourites;
    core::SmartPlaylists stored;
    std::shared_ptr<const core::LibraryIndex> library;
    PlayState play;
    // Another name for the key of the pending start inside `play`, which therefore has to be
    // declared before it.
    int64_t& requested = play.pending.startKey;
    // Declared after the objects handed to its constructor, so it is destroyed before them.
    std::unique_ptr<SmartQueue> part;

    int64_t heard = 0;
    int queueChanges = 0;
    std::vector<std::pair<int, double>> played;
    std::vector<Note> notes;
    std::vector<Question> questions;
    juce::StringArray answers;
    std::vector<core::SmartPlaylist> editorShown;
    std::optional<core::SmartPlaylist> editorAnswer;
};

TEST_F (SmartQueueTest, ANewPlaylistNamedLikeAStoredOneAsksAndKeepsItsPlace)
{
    // With three playlists the one to be replaced sits in the middle, so a replacement that
    // removed it and appended the new one would show as a changed position.
    for (const auto* name : { "Alpha", "Beta", "Gamma" })
        ASSERT_TRUE (part->storeSmartPlaylist (smart (name, SmartField::artist, SmartOperator::contains, "x"), {}));

    // The lower-case name has to count as the stored "Beta".
    editorAnswer = smart ("beta", SmartField::title, SmartOperator::is, "B");
    ASSERT_TRUE (test::choose ([this] { juce::PopupMenu m; part->addMenuEntries (m); return m; }(),
                               "New smart playlist..."));
    ASSERT_EQ (editorShown.size(), 1u);
    EXPECT_TRUE (editorShown[0].name.isEmpty());
    EXPECT_TRUE (editorShown[0].all);
    EXPECT_TRUE (editorShown[0].rules.empty());
    EXPECT_EQ (editorShown[0].limit, 0);
    EXPECT_EQ (editorShown[0].order, 0);

    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0].title, "Replace the playlist?");
    EXPECT_EQ (questions[0].message, "beta\n\nA playlist of this name exists. Its rules are replaced.");
    EXPECT_EQ (questions[0].button, "Replace");
    // The field is still `artist` while the question is open; only running the action may turn it
    // into `title`.
    EXPECT_EQ (part->playlists().playlists()[1].rules[0].field, SmartField::artist) << "nothing before the answer";

    questions[0].action();
    EXPECT_EQ (storedNames().size(), 3);
    EXPECT_TRUE (storedNames()[1].equalsIgnoreCase ("beta"));
    EXPECT_EQ (part->playlists().playlists()[1].rules[0].field, SmartField::title);

    // A second object reads the list file, which proves that the change is on disk and not just in
    // the part's memory.
    core::SmartPlaylists reread;
    reread.load (listFile);
    EXPECT_EQ (reread.playlists().size(), 3u);
    EXPECT_EQ (reread.playlists()[1].rules[0].text, "B");

    // a free name is stored at once
    editorAnswer = smart ("Delta", SmartField::artist, SmartOperator::contains, "x");
    part->newSmartPlaylist();
    // Still the single question from the replacement above: "Delta" was stored without asking.
    EXPECT_EQ (questions.size(), 1u);
    EXPECT_EQ (storedNames().size(), 4);
}

// Unlike a new playlist, a rename onto a taken name offers no replacement: it ends with a note and
// both playlists stay as they were.
TEST_F (SmartQueueTest, RenamingOntoAnothersNameChangesNeither)
{
    part->storeSmartPlaylist (smart ("Alpha", SmartField::artist, SmartOperator::contains, "a"), {});
    part->storeSmartPlaylist (smart ("Beta", SmartField::artist, SmartOperator::contains, "b"), {});

    answers.add ("BETA");
    part->askRenameSmartPlaylist ("Alpha");
    EXPECT_EQ (notes, (std::vector<Note> { { "The playlist was not saved", "A playlist of this name exists." } }));
    EXPECT_EQ (storedNames(), juce::StringArray ("Alpha", "Beta"));
    EXPECT_EQ (part->playlists().playlists()[1].rules[0].text, "b");

    notes.clear();
    // This answer is dropped without a rename and without a note.
    answers.add ("?*");
    part->askRenameSmartPlaylist ("Alpha");
    EXPECT_TRUE (notes.empty());
    EXPECT_EQ (storedNames(), juce::StringArray ("Alpha", "Beta"));

    // Names are compared without regard to case, so the check for a taken name must leave out the
    // playlist being renamed, or this change of case would be refused.
    answers.add ("alpha");
    part->askRenameSmartPlaylist ("Alpha");
    EXPECT_EQ (storedNames(), juce::StringArray ("alpha", "Beta")) << "its own name in other case";
}

TEST_F (SmartQueueTest, TheOpenPlaylistStaysOpenWhenRenamedAndNotWhenDeleted)
{
    part->storeSmartPlaylist (smart ("Nova", SmartField::artist, SmartOperator::contains, "nova"), {});
    // Opened by a name in other case; `openName` still gives the stored spelling.
    ASSERT_TRUE (part->openSmartPlaylist ("nova"));
    EXPECT_EQ (part->openName(), "Nova");
    EXPECT_EQ (queueTitles(), juce::StringArray ("A", "B", "C", "D"));
    EXPECT_EQ (played, (std::vector<std::pair<int, double>> { { 0, 0.0 } }));

    juce::PopupMenu menu;
    part->addMenuEntries (menu);
    const auto* item = test::findItem (menu, "Nova   (smart)");
    ASSERT_NE (item, nullptr);
    EXPECT_TRUE (item->isTicked);
    EXPECT_EQ (test::menuTexts (*item->subMenu),
               (std::vector<juce::String> { "Open (replaces the queue)", "Edit the rules...", "Rename...",
                                            "Export its tracks as an .m3u8 file...", "Delete..." }));

    // The menu was built before the rename, so it carries the old name. The delete step below
    // builds a new menu to find "Star".
    answers.add ("Star");
    ASSERT_TRUE (test::choose (menu, "Nova   (smart)/Rename..."));
    EXPECT_EQ (part->openName(), "Star");
    EXPECT_EQ (storedNames(), juce::StringArray ("Star"));

    ASSERT_TRUE (test::choose ([this] { juce::PopupMenu m; part->addMenuEntries (m); return m; }(),
                               "Star   (smart)/Delete..."));
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0].title, "Delete the playlist?");
    EXPECT_EQ (questions[0].message, "Star\n\nThe rules are removed. The music files stay where they are.");
    EXPECT_EQ (questions[0].button, "Delete");
    questions[0].action();
    EXPECT_TRUE (part->openName().isEmpty());
    EXPECT_TRUE (storedNames().isEmpty());
    // Deleting removes the rules and closes the playlist, but the rows it had put in the queue
    // stay.
    EXPECT_EQ (queueTitles(), juce::StringArray ("A", "B", "C", "D"));
    EXPECT_TRUE (notes.empty());
}

// A refresh must not disturb the entry being heard. If the new selection still contains it, it
// stays at its position there; if not, it moves to the front and the selection follows.
TEST_F (SmartQueueTest, AFavouriteChangeKeepsThePlayingEntryInPlace)
{
    love (0);
    love (1);
    love (2);
    part->storeSmartPlaylist (smart ("Loved", SmartField::favourite, SmartOperator::yes), {});
    ASSERT_TRUE (part->openSmartPlaylist ("Loved"));
    ASSERT_EQ (queueTitles(), juce::StringArray ("A", "B", "C"));

    // B plays; D becomes a favourite: B keeps its place and its entry
    queue.setCurrent (1);
    // The id tells the same entry from a new one for the same file, which a comparison of titles
    // could not do.
    const auto playingId = queue.entries[1].id;
    heard = playingId;
    love (3);
    part->refreshOpenSmartPlaylist();
    EXPECT_EQ (queueTitles(), juce::StringArray ("A", "B", "C", "D"));
    EXPECT_EQ (queue.entries[1].id, playingId);
    EXPECT_EQ (queue.current, 1);

    // the same selection again touches nothing
    const auto changes = queueChanges;
    part->refreshOpenSmartPlaylist();
    EXPECT_EQ (queueChanges, changes);

    // B is no longer a favourite: it keeps playing first and the new selection follows it
    love (1);
    part->refreshOpenSmartPlaylist();
    EXPECT_EQ (queueTitles(), juce::StringArray ("B", "A", "C", "D"));
    EXPECT_EQ (queue.entries[0].id, playingId);
    EXPECT_EQ (queue.current, 0);
    EXPECT_EQ ((int) queue.order.size(), 4);
    EXPECT_EQ (played.size(), 1u) << "playback is not restarted";
    EXPECT_EQ (part->openName(), "Loved") << "its own changes do not close it";
}

TEST_F (SmartQueueTest, ARefreshWithNothingPlayingReplacesTheQueueWithoutPlaying)
{
    love (0);
    love (1);
    part->storeSmartPlaylist (smart ("Loved", SmartField::favourite, SmartOperator::yes), {});
    ASSERT_TRUE (part->openSmartPlaylist ("Loved"));
    // Drops the start logged by opening the playlist, so that anything logged later comes from the
    // refresh.
    played.clear();
    heard = 0;
    requested = 0;
    // A goes out and C comes in, so the favourites change from A and B to B and C. With nothing
    // heard or pending, A is not kept.
    love (0);
    love (2);
    part->refreshOpenSmartPlaylist();
    EXPECT_EQ (queueTitles(), juce::StringArray ("B", "C"));
    EXPECT_TRUE (played.empty());

    // a pending request keeps its entry like a playing one
    queue.setCurrent (1);
    // C is only requested, not heard. The favourites then become B and D, yet C is kept in front
    // of them, giving C, B, D.
    requested = queue.entries[1].id;
    love (3);
    love (2);
    part->refreshOpenSmartPlaylist();
    EXPECT_EQ (queueTitles(), juce::StringArray ("C", "B", "D"));
}

TEST_F (SmartQueueTest, NoMatchLeavesTheQueueAndPlayback)
{
    // Puts a row in the queue that an unwanted refill would visibly replace.
    queue.addFiles ({ juce::File (track (3).path) }, -1);
    part->storeSmartPlaylist (smart ("None", SmartField::artist, SmartOperator::contains, "zzz"), {});
    EXPECT_FALSE (part->openSmartPlaylist ("None"));
    EXPECT_EQ (notes, (std::vector<Note> { { "No track matches the rules", "None" } }));
    EXPECT_EQ (queueTitles(), juce::StringArray ("D"));
    EXPECT_TRUE (played.empty());
    EXPECT_TRUE (part->openName().isEmpty());
    EXPECT_FALSE (part->openSmartPlaylist ("Missing"));
}

TEST_F (SmartQueueTest, OtherQueueChangesCloseTheOpenPlaylist)
{
    part->storeSmartPlaylist (smart ("Nova", SmartField::artist, SmartOperator::contains, "nova"), {});
    // Must be set before the opening, so that the part's own refill also passes through
    // `queueChanged` and is shown not to close the playlist.
    queue.onChange = [this] { part->queueChanged(); };
    ASSERT_TRUE (part->openSmartPlaylist ("Nova"));
    EXPECT_EQ (part->openName(), "Nova") << "the refill of its own does not close it";
    queue.remove ({ 0 });
    EXPECT_TRUE (part->openName().isEmpty());
}

TEST_F (SmartQueueTest, AStoreOfTheOpenPlaylistRefreshesTheQueue)
{
    part->storeSmartPlaylist (smart ("Nova", SmartField::artist, SmartOperator::contains, "nova"), {});
    ASSERT_TRUE (part->openSmartPlaylist ("Nova"));
    editorAnswer = smart ("Nova", SmartField::title, SmartOperator::is, "C");
    part->editSmartPlaylist ("NOVA");
    ASSERT_EQ (editorShown.size(), 1u);
    EXPECT_EQ (editorShown[0].rules[0].text, "nova");
    // The edited rule matches C alone. As nothing is heard or pending, no earlier row is kept
    // beside it.
    EXPECT_EQ (queueTitles(), juce::StringArray ("C"));
    part->editSmartPlaylist ("Missing");
    EXPECT_EQ (editorShown.size(), 1u);
}

TEST_F (SmartQueueTest, ExportWritesTheQueuesOrderOrNothing)
{
    auto shuffled = smart ("Mixed", SmartField::artist, SmartOperator::contains, "nova");
    // A random order makes the comparison below meaningful: four tracks have 24 orders, so a
    // separate shuffle would seldom match the queue.
    shuffled.order = core::SmartOrder::random;
    part->storeSmartPlaylist (shuffled, {});
    part->storeSmartPlaylist (smart ("None", SmartField::artist, SmartOperator::contains, "zzz"), {});
    ASSERT_TRUE (part->openSmartPlaylist ("Mixed"));

    const auto out = home.home().getChildFile ("Exports");
    // The name is given with .m3u but the file is written as .m3u8, while the note shows the name
    // as it was given.
    EXPECT_TRUE (part->exportSmartPlaylist ("Mixed", out.getChildFile ("mixed.m3u")));
    juce::StringArray exported;
    for (const auto& e : core::readM3u (out.getChildFile ("mixed.m3u8")))
        exported.add (e.path.getFileNameWithoutExtension());
    EXPECT_EQ (exported, queueTitles()) << "the same seed as the queue";
    EXPECT_EQ (notes.back(), (Note { "Playlist exported", "mixed.m3u" }));

    EXPECT_FALSE (part->exportSmartPlaylist ("None", out.getChildFile ("none.m3u8")));
    // An empty selection must not leave an empty file behind.
    EXPECT_FALSE (out.getChildFile ("none.m3u8").exists());
    EXPECT_EQ (notes.back(), (Note { "The playlist was not exported", "none.m3u8" }));
}

} // namespace
