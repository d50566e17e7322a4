/*
 * Checks what LibraryActions does when the panels, the timer or the main component call on it:
 * folders enter and leave the library, tracks are queued and played, files go to the Trash. The
 * part works on real queue, settings and panel objects held by the fixture, while its
 * std::function hooks write calls into vectors and counters that the tests read back. Data runs
 * from a panel callback or action to the session or queue, then through the scanner and its
 * onIndex hook to the shared index. Scan results arrive later, so a test must attach the scanner
 * before asking for a scan and pump messages before reading the index; folder lists, saves and
 * questions can be checked at once.
 */
#include "Source/Core/Audio/ReaderOpener.h"
#include "Source/Core/Eq/EqLibrary.h"
#include "Source/Core/Library/NetworkShares.h"
#include "Source/Core/Audio/OutputStage.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/Platform/Trash.h"
#include "Source/UI/Main/LibraryActions.h"
#include "Tests/Core/Library/LibraryScanFixtures.h"
#include "Tests/Support/MessagePump.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using namespace tavelin;

// One recorded playIndex call. The hook fills it by position, so the fields must stay in the order
// of the hook's arguments.
struct PlayCall
{
    int index;
    double start;
    bool play, keepFailures, keepOrder;
};

// One recorded confirmation; the action behind its button is kept apart, in pendingOk.
struct Question
{
    juce::String title, message, button;
};

// One recorded notify call, in the order of the hook's arguments.
struct Box
{
    juce::MessageBoxIconType icon;
    juce::String title, message;
};

// a scan of the test folders can take a while under the sanitizers
bool pumpUntil (const std::function<bool()>& done)
{
    return test::pumpUntil (done, 20000);
}

// Finds the home Trash as the freedesktop rules place it. With XDG_DATA_HOME set to /data it is
// /data/Trash; with that variable unset or empty and HOME at /home/u it is
// /home/u/.local/share/Trash.
juce::File trashFolder()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto base = dataHome.isNotEmpty()
        ? juce::File (dataHome)
        : juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {})).getChildFile (".local/share");
    return base.getChildFile ("Trash");
}

/** The library part over real core objects and panels in a fresh folder; the main component's other calls are
    recorded, and confirmations and choosers are answered by the test. */
class LibraryActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests compare whole titles and messages, so the language has to be fixed before
        // anything builds its texts.
        setLanguage ("en");
        folder = test::makeTempFolder ("libactions");
        core::registerPlayerFormats (formats);
        eqLibrary = std::make_unique<core::EqLibrary> (folder.getChildFile ("EqPresets.json"));
        eqPanel = std::make_unique<EqPanel> (stage, *eqLibrary);
        queuePanel = std::make_unique<PlaylistPanel> (queue);
        libraryPanel = std::make_unique<LibraryPanel> (queue, favourites);
        queuePanel->setSize (360, 640);
        libraryPanel->setSize (360, 640);
        // Built last, since it takes the panels, the queue and the index from the fixture. It
        // changes them in place, which is why the tests can read results from the fixture's own
        // members.
        actions = std::make_unique<LibraryActions> (LibraryActions::Parts { engine, queue, settings, session,
                                                                            favourites, favouritesFile(), index,
                                                                            *queuePanel, *libraryPanel, *eqPanel });
        actions->saveSoon = [this] { ++saves; };
        actions->playIndex = [this] (int i, double s, bool p, bool kf, bool ko) {
            plays.push_back ({ i, s, p, kf, ko });
        };
        actions->openFiles = [this] (const juce::Array<juce::File>& files, bool play) {
            opened = files;
            openedWithPlay = play;
        };
        // Only stores the action. A test plays the button by calling pendingOk() and plays Cancel
        // by not calling it, so everything checked in between shows the state before the answer.
        actions->confirm = [this] (const juce::String& t, const juce::String& m, const juce::String& b,
                                   std::function<void()> ok) {
            questions.push_back ({ t, m, b });
            pendingOk = std::move (ok);
        };
        actions->notify = [this] (juce::MessageBoxIconType icon, const juce::String& t, const juce::String& m) {
            boxes.push_back ({ icon, t, m });
        };
        // Answers inside the call, so chooserAnswer must be set before the action that opens the
        // chooser. An empty array stands for a chooser closed without a choice.
        actions->choose = [this] (const Dialogs::Choice& choice,
                                  std::function<void (const juce::Array<juce::File>&)> done) {
            choices.push_back (choice);
            done (chooserAnswer);
        };
        // Time stands still unless a test moves clockMs. Two scans without a step between them
        // would get the same lastScanMs and could not be told apart.
        actions->nowMs = [this] { return clockMs; };
    }

    void TearDown() override
    {
        // The scanner goes first because its onIndex hook calls into the part. The folder goes
        // last, as the scanner keeps Library.json in it.
        scanner.reset();
        actions.reset();
        folder.deleteRecursively();
    }

    juce::File favouritesFile() const { return folder.getChildFile ("Favourites.json"); }
    juce::File libraryFile() const { return folder.getChildFile ("Library.json"); }

    /** A real scanner with the part's tag reader; final deliveries are counted on their way to the part. */
    void startScanner()
    {
        scanner = std::make_unique<core::LibraryScanner> (libraryFile(), LibraryActions::makeTagReader (formats));
        actions->attachScanner (*scanner);
        // Taken after attachScanner so that the part's own handler is the one wrapped; the counter
        // then passes each delivery on unchanged.
        auto inner = scanner->onIndex;
        scanner->onIndex = [this, inner] (std::shared_ptr<const core::LibraryIndex> i, bool final) {
            finals += final ? 1 : 0;
            inner (std::move (i), final);
        };
    }

    /** Waits for the next final index after a request that was just made. */
    bool nextFinalIndex()
    {
        // Finals that came in earlier are left out: with finals at 1, the wait ends when it
        // reaches 2. Call this right after the request, with no pumping in between, or the awaited
        // delivery may already be counted in before. Waiting for the scanner to be idle as well
        // lets the next request start from rest.
        const int before = finals;
        return pumpUntil ([&] { return finals > before && ! scanner->isBusy(); });
    }

    /** Two artists in a music folder: "Anna" with the album "First" (two tracks), "Boris" with "Second". */
    juce::File makeMusic (const juce::String& name)
    {
        const auto root = folder.getChildFile (name);
        test::flacWithTags (root, "Anna/First/01.flac", { "ARTIST=Anna", "ALBUM=First", "TITLE=One", "TRACKNUMBER=1" });
        test::flacWithTags (root, "Anna/First/02.flac", { "ARTIST=Anna", "ALBUM=First", "TITLE=Two", "TRACKNUMBER=2" });
        // Only this track's artist and album carry the folder's name. The root "Music" gives
        // "BorisMusic" and "SecondMusic", while "Anna" and "First" are the same under every root,
        // so a test can tell which root a Boris row came from.
        test::flacWithTags (root, "Boris/Second/01.flac",
                            { "ARTIST=Boris" + name, "ALBUM=Second" + name, "TITLE=Three", "TRACKNUMBER=1" });
        return root;
    }

    // Searches the rows the panel has built for the section now on show, by the title it would
    // display. Call showSection first; -1 means no such row.
    int findRow (int kind, const juce::String& title) const
    {
        for (size_t i = 0; i < libraryPanel->rows.size(); ++i)
            if (libraryPanel->rows[i].kind == kind && libraryPanel->rowTitle (libraryPanel->rows[i]) == title)
                return (int) i;
        return -1;
    }

    // Command rows keep their command in the row's index field, so they can be found without
    // depending on the displayed text, which may hold a count.
    int findCommand (int command) const
    {
        for (size_t i = 0; i < libraryPanel->rows.size(); ++i)
            if (libraryPanel->rows[i].kind == LibraryPanel::command && libraryPanel->rows[i].index == command)
                return (int) i;
        return -1;
    }

    juce::StringArray indexedPaths() const
    {
        juce::StringArray paths;
        // A null index gives an empty list, the same as an index without tracks.
        if (index != nullptr)
            for (const auto& t : index->tracks)
                paths.add (t.path);
        return paths;
    }

    // Position -1 appends. A file that is already queued is added again, which the delete test
    // relies on. ASSERT_EQ needs a function returning void, and on failure it leaves only this
    // helper, not the calling test.
    void addQueueFile (const juce::File& file) { ASSERT_EQ (queue.addFiles ({ file }, -1), 1); }

    juce::File folder;
    // Members are destroyed from the bottom up, so the part and the panels go before the queue,
    // settings and formats they use. Keep new members below whatever they depend on.
    juce::AudioFormatManager formats;
    core::PlaybackEngine engine { [this] (const juce::File& f) { return core::openReader (formats, f); } };
    core::Playlist queue;
    core::AppSettings settings;
    core::SessionState session;
    core::Favourites favourites;
    // Starts as an empty index, not as null. A delivery puts another object in its place, so
    // compare pointers to see whether one has arrived.
    std::shared_ptr<const core::LibraryIndex> index = core::LibraryIndex::build ({}, true);
    core::OutputStage stage;
    std::unique_ptr<core::EqLibrary> eqLibrary;
    std::unique_ptr<EqPanel> eqPanel;
    std::unique_ptr<PlaylistPanel> queuePanel;
    std::unique_ptr<LibraryPanel> libraryPanel;
    std::unique_ptr<core::LibraryScanner> scanner;
    std::unique_ptr<LibraryActions> actions;

    int saves = 0;
    int finals = 0;
    // Milliseconds as the part sees them through nowMs. The tests use differences from lastScanMs,
    // not the starting value.
    double clockMs = 1000000.0;
    std::vector<PlayCall> plays;
    juce::Array<juce::File> opened;
    bool openedWithPlay = false;
    std::vector<Question> questions;
    // The action of the latest question. Running it does not clear it, so it stays set until the
    // next question or until a test resets it.
    std::function<void()> pendingOk;
    std::vector<Box> boxes;
    std::vector<Dialogs::Choice> choices;
    juce::Array<juce::File> chooserAnswer;
};

//==============================================================================
TEST_F (LibraryActionsTest, ChosenFolderIsScannedListedAndWritten)
{
    startScanner();
    const auto music = makeMusic ("Music");
    // Set before the call, because the chooser hook answers at once. The checks up to the first
    // wait therefore need no pumping.
    chooserAnswer = { music };
    actions->chooseLibraryFolder();

    ASSERT_EQ (choices.size(), 1u);
    EXPECT_EQ (choices[0].title, "Add a folder to the library...");
    EXPECT_TRUE (choices[0].patterns.isEmpty());
    EXPECT_NE (choices[0].flags & juce::FileBrowserComponent::canSelectDirectories, 0);
    EXPECT_EQ (session.folders, juce::StringArray { music.getFullPathName() });
    EXPECT_EQ (settings.lastFolder, music.getFullPathName());
    EXPECT_EQ (libraryPanel->folders, session.folders);
    // The new library folder and the new last folder are covered by one save request.
    EXPECT_EQ (saves, 1);

    ASSERT_TRUE (nextFinalIndex());
    ASSERT_EQ (index->tracks.size(), 3u);
    // Compares pointers: the panel shows the very object that the part stored, not an equal copy.
    EXPECT_EQ (libraryPanel->library, index);
    // The tags written by makeMusic hold no length, so a value near 0.2 can only come from opening
    // the audio.
    EXPECT_NEAR (index->tracks[0].seconds, 0.2, 0.01) << "the length comes from the audio reader";
    EXPECT_TRUE (libraryFile().existsAsFile());

    libraryPanel->showSection (0);
    EXPECT_GE (findRow (LibraryPanel::artist, "Anna"), 0);
    EXPECT_GE (findRow (LibraryPanel::artist, "BorisMusic"), 0);
    libraryPanel->showSection (1);
    EXPECT_GE (findRow (LibraryPanel::album, "First"), 0);
    EXPECT_GE (findRow (LibraryPanel::album, "SecondMusic"), 0);

    // a second folder; adding the first again puts it first and scans once more
    const auto more = makeMusic ("More");
    actions->addLibraryFolder (more);
    ASSERT_TRUE (nextFinalIndex());
    // Three tracks from each root. Both roots hold an Anna/First album with equal tags, yet
    // nothing is merged, since the paths differ.
    EXPECT_EQ (index->tracks.size(), 6u);
    const double before = actions->lastScanMs;
    // Without this step the repeated scan would be stamped with the same time and the comparison
    // below would fail.
    clockMs += 10.0;
    actions->addLibraryFolder (music);
    // Still two entries: a folder that is already listed is moved, not listed twice.
    EXPECT_EQ (session.folders, (juce::StringArray { music.getFullPathName(), more.getFullPathName() }));
    EXPECT_GT (actions->lastScanMs, before);
    // Lets the repeated scan finish, so that its final index is not mistaken for the one that
    // follows the removal.
    ASSERT_TRUE (nextFinalIndex());

    // removing it asks; Cancel keeps it, the button takes its tracks out at the next index
    actions->askRemoveFolder (more.getFullPathName());
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0].title, "Remove the folder from the library?");
    EXPECT_EQ (questions[0].message,
               more.getFullPathName()
                   + "\n\nIts music leaves the library. The files stay on "
                     "the disk; add the folder again to bring it back.");
    EXPECT_EQ (questions[0].button, "Remove");
    EXPECT_EQ (session.folders.size(), 2);
    // Presses the button. The folder list shrinks inside this call, but the tracks stay in the
    // index until the scan has delivered.
    pendingOk();
    EXPECT_EQ (session.folders, juce::StringArray { music.getFullPathName() });
    EXPECT_EQ (libraryPanel->folders, session.folders);
    ASSERT_TRUE (nextFinalIndex());
    EXPECT_EQ (index->tracks.size(), 3u);
    for (const auto& path : indexedPaths())
        EXPECT_FALSE (path.startsWith (more.getFullPathName())) << path;

    // Gives the panel a short turn of the message loop, so that pending updates are handled before
    // the picture is taken.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    const auto shot = juce::File (TAVELIN_MAIN_SHOTS).getChildFile ("library-page.png");
    shot.getParentDirectory().createDirectory();
    // juce::FileOutputStream appends to an existing file, so an older picture has to go first or
    // the new PNG would be written behind it.
    shot.deleteFile();
    juce::FileOutputStream out (shot);
    libraryPanel->showSection (0);
    // The picture is for people to look at; nothing compares it.
    juce::PNGImageFormat().writeImageToStream (libraryPanel->createComponentSnapshot (libraryPanel->getLocalBounds()),
                                               out);
}

TEST_F (LibraryActionsTest, HiddenAlbumIsRestored)
{
    startScanner();
    actions->addLibraryFolder (makeMusic ("Music"));
    ASSERT_TRUE (nextFinalIndex());
    libraryPanel->showSection (1);
    const int album = findRow (LibraryPanel::album, "First");
    ASSERT_GE (album, 0);
    // Removing an album row hides it and starts a scan. The two tracks of "First" leave the index,
    // 3 - 2 = 1, while their files stay on disk, as the restore below finds them again.
    libraryPanel->performAction (album, LibraryPanel::RowAction::remove);
    ASSERT_TRUE (nextFinalIndex());
    EXPECT_EQ (index->tracks.size(), 1u);
    // Counts hidden items, not tracks: one album with two tracks is 1.
    EXPECT_EQ (libraryPanel->hiddenCount, 1);

    // the folders page was built with no hidden items; the new count rebuilds it
    libraryPanel->showFolders (true);
    const int restore = findCommand (LibraryPanel::restoreHidden);
    ASSERT_GE (restore, 0);
    EXPECT_EQ (libraryPanel->rowTitle (libraryPanel->rows[(size_t) restore]), "Restore hidden items (1)");
    libraryPanel->performAction (restore, LibraryPanel::RowAction::activate);
    ASSERT_TRUE (nextFinalIndex());
    EXPECT_EQ (index->tracks.size(), 3u);
    EXPECT_EQ (libraryPanel->hiddenCount, 0);
    // The restore row exists only while something is hidden, so its absence shows that the page
    // was rebuilt again.
    EXPECT_LT (findCommand (LibraryPanel::restoreHidden), 0);
}

TEST_F (LibraryActionsTest, OnlySharesAndExistingFoldersAreAdded)
{
    const auto plainFile = folder.getChildFile ("a.txt");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));
    struct Case
    {
        const char* name;
        // A local path must be an existing directory; a plain file is turned down. A share path is
        // taken without looking, since a server may be asleep or offline when the user adds it.
        juce::String path;
        bool added;
    } cases[] = {
        { "existing folder", folder.getFullPathName(), true },
        { "missing local folder", folder.getChildFile ("gone").getFullPathName(), false },
        { "a file", plainFile.getFullPathName(), false },
        { "a share, untested", "//nas/music", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each row starts from an empty list, so the size afterwards is simply whether the folder
        // was taken. No scanner is attached here: the list changes without one.
        session.folders.clear();
        actions->addLibraryFolder (juce::File (c.path));
        EXPECT_EQ (session.folders.size(), c.added ? 1 : 0);
    }
}

TEST_F (LibraryActionsTest, RemovedFolderIsMatchedExactly)
{
    // two folders that differ only by case are two folders on Linux
    session.folders = { "/m/Music", "/m/music" };
    struct Case
    {
        const char* name;
        juce::String path;
        juce::StringArray left;
    } cases[] = {
        { "other capitals remove nothing", "/m/MUSIC", { "/m/Music", "/m/music" } },
        { "the exact path goes", "/m/music", { "/m/Music" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int savesBefore = saves;
        actions->askRemoveFolder (c.path);
        ASSERT_TRUE (pendingOk);
        pendingOk();
        EXPECT_EQ (session.folders, c.left);
        EXPECT_EQ (libraryPanel->folders, c.left);
        // A save is requested even by the row that removes nothing.
        EXPECT_EQ (saves, savesBefore + 1);
    }
}

TEST_F (LibraryActionsTest, TagReaderTakesTheLengthFromTheAudio)
{
    const auto flac = test::flacWithTags (folder, "t.flac", { "TITLE=Tagged", "ARTIST=A" });
    const auto junk = folder.getChildFile ("junk.mp3");
    ASSERT_TRUE (junk.replaceWithText ("not audio at all"));
    struct Case
    {
        const char* name;
        juce::File file;
        // What the reader returns: true for an existing file, even when its audio cannot be
        // opened, and false for a folder or a path with nothing there.
        bool read;
        double seconds;
    } cases[] = {
        { "tagged flac", flac, true, 0.2 },
        { "unreadable audio keeps the tags' length", junk, true, -1.0 },
        { "a folder", folder, false, -1.0 },
        { "missing", folder.getChildFile ("none.flac"), false, -1.0 },
    };
    const auto reader = LibraryActions::makeTagReader (formats);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        core::LibraryTrack track;
        // A value no real track has, so a length the reader did not set can be told from one it
        // did.
        track.seconds = -1.0;
        EXPECT_EQ (reader (c.file, track), c.read);
        EXPECT_NEAR (track.seconds, c.seconds, 0.01);
    }
}

//==============================================================================
TEST_F (LibraryActionsTest, RelinkedFavouritesAreWrittenOnce)
{
    for (const auto* name : { "One", "Two" })
    {
        core::Favourite f;
        // Only a path is stored; no file is made under old/. The favourite thus points at nothing,
        // as it would after the music was moved.
        f.path = folder.getChildFile ("old/" + juce::String (name) + ".flac").getFullPathName();
        f.title = name;
        f.artist = "Anna";
        f.album = "First";
        // toggle returns true when it adds the favourite and would take it out if called again
        // with the same one.
        ASSERT_TRUE (favourites.toggle (f));
    }
    std::vector<core::LibraryTrack> tracks;
    for (const auto* name : { "One", "Two" })
    {
        core::LibraryTrack t;
        // These files do exist, under new/. The part can match them to the favourites by title,
        // artist and album, the only things the two sides share.
        t.path = test::flacWithTags (folder, "new/" + juce::String (name) + ".flac", {}).getFullPathName();
        t.title = name;
        t.artist = t.albumArtist = "Anna";
        t.album = "First";
        tracks.push_back (t);
    }
    const auto moved = core::LibraryIndex::build (std::move (tracks), true);

    // Called directly with final false, so no scanner is needed. Relinking and writing must
    // already happen for an early index, not just for the last one.
    actions->onLibraryIndex (moved, false);
    EXPECT_EQ (index, moved);
    ASSERT_TRUE (favouritesFile().existsAsFile());
    EXPECT_TRUE (favouritesFile().loadFileAsString().contains ("new"));
    EXPECT_TRUE (favourites.contains (folder.getChildFile ("new/One.flac")));

    // nothing moved the second time: no second write
    ASSERT_TRUE (favouritesFile().deleteFile());
    actions->onLibraryIndex (moved, true);
    EXPECT_FALSE (favouritesFile().exists());
}

TEST_F (LibraryActionsTest, FinalIndexRefreshesTheSmartQueue)
{
    int refreshes = 0;
    actions->refreshSmartQueue = [&] { ++refreshes; };
    actions->onLibraryIndex (core::LibraryIndex::build ({}, true), false);
    // An early index may be followed by others during one scan, so the queue is refreshed for the
    // final one alone.
    EXPECT_EQ (refreshes, 0);
    actions->onLibraryIndex (core::LibraryIndex::build ({}, true), true);
    EXPECT_EQ (refreshes, 1);
}

TEST_F (LibraryActionsTest, ShareFlipRescansOnlyWhenFoldersWereUnreachable)
{
    startScanner();
    actions->addLibraryFolder (folder);
    ASSERT_TRUE (nextFinalIndex());
    ASSERT_EQ (scanner->unavailableFolderCount(), 0);
    // Moves the clock on so that a rescan, if one started, would show as a changed lastScanMs.
    clockMs += 10.0;
    const double reached = actions->lastScanMs;
    // Calls the watcher's hook by hand, as a change in a share's state would.
    core::ShareWatch::instance().onChange();
    EXPECT_EQ (actions->lastScanMs, reached) << "every folder was reached: no rescan";

    // a share that never answered (the probe test stands in for the network)
    core::ShareWatch::setProbeTest ([] (const juce::String&) { return false; });
    actions->addLibraryFolder (juce::File ("//nas/gone"));
    ASSERT_TRUE (nextFinalIndex());
    // The probe is a static setting and would carry over into other tests, so it is cleared as
    // soon as the scan that needed it is done.
    core::ShareWatch::setProbeTest ({});
    ASSERT_EQ (scanner->unavailableFolderCount(), 1);
    clockMs += 10.0;
    const double unreached = actions->lastScanMs;
    core::ShareWatch::instance().onChange();
    EXPECT_GT (actions->lastScanMs, unreached);
    ASSERT_TRUE (nextFinalIndex());

    // while a scan is busy a flip adds none
    actions->rescanLibrary();
    // Checked without pumping: the request itself marks the scanner as busy, and no delivery can
    // slip in before the flip below.
    ASSERT_TRUE (scanner->isBusy());
    clockMs += 10.0;
    const double busy = actions->lastScanMs;
    core::ShareWatch::instance().onChange();
    EXPECT_EQ (actions->lastScanMs, busy);
    ASSERT_TRUE (nextFinalIndex());

    // the timer: unreachable folders are tried again every minute, and on a return to the window after 5 s
    struct Step
    {
        const char* name;
        // Time since the last scan. Both limits are exclusive: 60000 and 5000 do not scan, one
        // millisecond more does.
        double afterMs;
        bool foreground;
        bool scans;
    } steps[] = {
        { "unreachable, within a minute", 60000.0, false, false },
        { "unreachable, after a minute", 60001.0, false, true },
        { "back in the foreground soon", 5000.0, true, false },
        { "back in the foreground later", 5001.0, true, true },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        // A scan started by the step before must end first, because a busy scanner would keep this
        // step from starting one.
        ASSERT_TRUE (pumpUntil ([&] { return ! scanner->isBusy(); }));
        const double last = actions->lastScanMs;
        clockMs = last + step.afterMs;
        // A tick in the background followed by one in the foreground is how the part notices a
        // return to the window. That pair brings the shorter 5 s limit into play.
        if (step.foreground)
            actions->tick (false);
        actions->tick (true);
        EXPECT_EQ (actions->lastScanMs != last, step.scans);
    }
    ASSERT_TRUE (pumpUntil ([&] { return ! scanner->isBusy(); }));
    // No time has passed since the last step's scan, so this tick starts nothing and only brings
    // the panel's reading flag in line with the idle scanner.
    actions->tick (true);
    EXPECT_FALSE (libraryPanel->reading);
}

TEST_F (LibraryActionsTest, LibrarySideScansWhenTheLastScanIsOld)
{
    std::vector<bool> shown;
    actions->showSidePanel = [&] (bool library) { shown.push_back (library); };
    struct Case
    {
        const char* name;
        bool library;
        // The limit is exclusive: 30000 ms is still recent, 30001 is old. The last row shows that
        // age does not matter when the queue side is opened.
        double sinceLastMs;
        bool scans;
    } cases[] = {
        { "library, old scan", true, 30001.0, true },
        { "library, recent scan", true, 30000.0, false },
        { "queue, old scan", false, 90000.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Set by hand, so the age is exactly the row's value. For the first row the clock stands
        // at 530001.
        actions->lastScanMs = 500000.0;
        clockMs = actions->lastScanMs + c.sinceLastMs;
        const int savesBefore = saves;
        actions->showLibrary (c.library);
        EXPECT_EQ (shown.back(), c.library);
        EXPECT_EQ (saves, savesBefore + 1);
        // With no scanner attached, the time stamp is the evidence: a scan request sets lastScanMs
        // to the present clock, otherwise it stays at 500000.
        EXPECT_EQ (actions->lastScanMs == clockMs, c.scans);
    }
}

//==============================================================================
TEST_F (LibraryActionsTest, QueuePanelRows)
{
    for (int i = 0; i < 3; ++i)
        addQueueFile (test::flacWithTags (folder, "q" + juce::String (i) + ".flac", {}));

    // Calls the list's handler with a made-up double click. Row 2 is the third file, and the row
    // number is passed on as the queue index.
    queuePanel->listBoxItemDoubleClicked (
        2,
        juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0, 0, 0, 0, 0, queuePanel.get(),
                          queuePanel.get(), juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false));
    ASSERT_EQ (plays.size(), 1u);
    EXPECT_EQ (plays[0].index, 2);
    EXPECT_EQ (plays[0].start, 0.0);
    EXPECT_TRUE (plays[0].play);
    EXPECT_FALSE (plays[0].keepFailures);
    EXPECT_FALSE (plays[0].keepOrder) << "a new play order";

    // favourites by path
    EXPECT_FALSE (queuePanel->isFavourite (queue.entries[0]));
    std::vector<core::Favourite> toggled;
    // The part turns the queue entry into a favourite and hands it to this hook. The hook has to
    // do the toggling itself, or isFavourite below would stay false.
    actions->toggleFavourite = [&] (const core::Favourite& f) {
        toggled.push_back (f);
        favourites.toggle (f);
    };
    queuePanel->onToggleFavourite (queue.entries[0]);
    ASSERT_EQ (toggled.size(), 1u);
    EXPECT_EQ (toggled[0].path, queue.entries[0].path.getFullPathName());
    EXPECT_TRUE (queuePanel->isFavourite (queue.entries[0]));

    // clearing asks nothing and empties the queue
    queuePanel->onClear();
    EXPECT_TRUE (queue.entries.isEmpty());
    EXPECT_TRUE (questions.empty());

    // the delete items are offered now that the callback is set
    addQueueFile (folder.getChildFile ("q0.flac"));
    queuePanel->list.selectRow (0);
    bool offered = false;
    const auto menu = queuePanel->buildRowMenu (0);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        offered = offered || it.getItem().text == "Delete the file to the Trash...";
    EXPECT_TRUE (offered);

    // the tabs switch the side panel
    std::vector<bool> shown;
    actions->showSidePanel = [&] (bool library) { shown.push_back (library); };
    queuePanel->tabs.onSelect (true);
    libraryPanel->tabs.onSelect (false);
    // The library tab reports true and the queue tab false; both panels' tabs end in the same
    // hook.
    EXPECT_EQ (shown, (std::vector<bool> { true, false }));
}

TEST_F (LibraryActionsTest, LibraryPanelPlaysAndQueues)
{
    startScanner();
    actions->addLibraryFolder (makeMusic ("Music"));
    ASSERT_TRUE (nextFinalIndex());
    libraryPanel->showSection (0);
    const int anna = findRow (LibraryPanel::artist, "Anna");
    ASSERT_GE (anna, 0);

    // Takes index 0, so that Anna's two tracks land at 1 and 2 and the played index shows that the
    // first added entry was chosen, not the first in the queue.
    addQueueFile (test::flacWithTags (folder, "before.flac", {}));
    libraryPanel->performAction (anna, LibraryPanel::RowAction::play);
    ASSERT_EQ (queue.entries.size(), 3);
    EXPECT_EQ (queue.entries[1].path.getFileName(), "01.flac");
    EXPECT_EQ (queue.entries[2].path.getFileName(), "02.flac");
    ASSERT_EQ (plays.size(), 1u);
    EXPECT_EQ (plays[0].index, 1) << "the first added entry plays";

    libraryPanel->performAction (anna, LibraryPanel::RowAction::addToQueue);
    // 3 + 2 = 5: tracks that are already queued are added again.
    EXPECT_EQ (queue.entries.size(), 5);
    EXPECT_EQ (plays.size(), 1u) << "adding plays nothing";

    // a queue entry found by the search plays; an id no longer in the queue does nothing
    libraryPanel->onPlayQueueEntry (queue.entries[2].id);
    ASSERT_EQ (plays.size(), 2u);
    EXPECT_EQ (plays[1].index, 2);
    EXPECT_FALSE (plays[1].keepOrder);
    // An id beyond nextId has not been given out, so it stands for an entry that has left the
    // queue.
    libraryPanel->onPlayQueueEntry (queue.nextId + 10);
    EXPECT_EQ (plays.size(), 2u);
}

TEST_F (LibraryActionsTest, EqualizerPanelRows)
{
    int closed = 0;
    actions->closeEqualizer = [&] { ++closed; };
    // A change asks for one save; closing tells the main component and asks for another, hence 2
    // in the end.
    eqPanel->onChange();
    EXPECT_EQ (saves, 1);
    eqPanel->onClose();
    EXPECT_EQ (closed, 1);
    EXPECT_EQ (saves, 2);
}

//==============================================================================
TEST_F (LibraryActionsTest, OneQueuedPathPlaysWhereItIs)
{
    const auto a = test::flacWithTags (folder, "a.flac", {});
    const auto b = test::flacWithTags (folder, "b.flac", {});
    addQueueFile (a);
    addQueueFile (b);

    // The path is found at index 1 and played there, with nothing added. This holds for exactly
    // one path together with play.
    actions->addToQueueAndPlay ({ b }, true);
    EXPECT_EQ (queue.entries.size(), 2);
    ASSERT_EQ (plays.size(), 1u);
    EXPECT_EQ (plays[0].index, 1);
    EXPECT_EQ (plays[0].start, 0.0);

    // without play, or with more than one path, the files are added
    actions->addToQueueAndPlay ({ b }, false);
    EXPECT_EQ (queue.entries.size(), 3);
    actions->addToQueueAndPlay ({ a, b }, true);
    // 3 + 2 = 5. Both paths were queued before, but two at once are appended as new entries, and
    // play starts at the first of them, index 3.
    EXPECT_EQ (queue.entries.size(), 5);
    ASSERT_EQ (plays.size(), 2u);
    EXPECT_EQ (plays[1].index, 3);

    // Linux file names differ by case: another file, so it is added
    const auto upper = test::flacWithTags (folder, "A.flac", {});
    actions->addToQueueAndPlay ({ upper }, true);
    EXPECT_EQ (queue.entries.size(), 6);
    EXPECT_EQ (plays.back().index, 5);

    // An empty list leaves the queue as it is, even with play asked for.
    actions->addToQueueAndPlay ({}, true);
    EXPECT_EQ (queue.entries.size(), 6);
}

TEST_F (LibraryActionsTest, ChooserResultSetsLastFolder)
{
    const auto sub = folder.getChildFile ("sub");
    ASSERT_TRUE (sub.createDirectory());
    const auto file = test::flacWithTags (sub, "x.flac", {});
    struct Case
    {
        const char* name;
        bool folderChooser;
        juce::File chosen;
        juce::String lastFolder;
        juce::String title;
    } cases[] = {
        { "a chosen folder is itself", true, sub, sub.getFullPathName(), "Add a folder to the queue" },
        { "a chosen file gives its parent", false, file, sub.getFullPathName(), "Add files to the queue" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Put back for each row, as the row before changed it. The chooser must open here, which
        // the check of start confirms.
        settings.lastFolder = folder.getFullPathName();
        choices.clear();
        chooserAnswer = { c.chosen };
        actions->addWithChooser (c.folderChooser);
        ASSERT_EQ (choices.size(), 1u);
        EXPECT_EQ (choices[0].title, c.title);
        EXPECT_EQ (choices[0].start, folder);
        EXPECT_EQ (choices[0].patterns.isEmpty(), c.folderChooser);
        // Several files can be picked at once, but only one folder.
        EXPECT_EQ ((choices[0].flags & juce::FileBrowserComponent::canSelectMultipleItems) != 0, ! c.folderChooser);
        EXPECT_EQ (settings.lastFolder, c.lastFolder);
        EXPECT_EQ (opened, juce::Array<juce::File> { c.chosen });
        EXPECT_TRUE (openedWithPlay) << "nothing is current: the first one plays";
    }
    // choices was cleared for each row, so entry 0 is now the one from the file chooser.
    EXPECT_EQ (choices[0].patterns, LibraryActions::audioPatterns);

    // closed without a choice: nothing changes
    opened.clear();
    chooserAnswer.clear();
    const int savesBefore = saves;
    actions->addWithChooser (false);
    EXPECT_TRUE (opened.isEmpty());
    EXPECT_EQ (saves, savesBefore);
}

//==============================================================================
TEST_F (LibraryActionsTest, DeletedFileGoesToTheTrashAndLeavesQueueAndLibrary)
{
    startScanner();
    const auto music = makeMusic ("Music");
    actions->addLibraryFolder (music);
    ASSERT_TRUE (nextFinalIndex());
    const auto victim = music.getChildFile ("Anna/First/02.flac");
    addQueueFile (music.getChildFile ("Anna/First/01.flac"));
    addQueueFile (victim);
    // Queued twice on purpose: a delete has to take out every entry of the file, not just the
    // first it finds.
    addQueueFile (victim);

    actions->askDeleteFiles ({ victim });
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0].title, "Delete this file to the Trash?");
    EXPECT_EQ (questions[0].message,
               "02.flac\n\nThe files leave the disk's folder, the queue and the library. You "
               "can bring them back from the Trash.");
    EXPECT_EQ (questions[0].button, "Delete");
    EXPECT_TRUE (victim.existsAsFile()) << "nothing moves before the answer";
    pendingOk();

    EXPECT_FALSE (victim.exists());
    const auto trash = trashFolder();
    // The Trash keeps the file under files/ and its origin under info/, in a .trashinfo text of
    // the same name. A desktop needs both parts to offer a restore.
    const auto inTrash = trash.getChildFile ("files/02.flac");
    EXPECT_TRUE (inTrash.existsAsFile());
    const auto info = trash.getChildFile ("info/02.flac.trashinfo").loadFileAsString();
    EXPECT_TRUE (info.contains ("[Trash Info]"));
    EXPECT_TRUE (info.contains ("Path=")) << info;
    EXPECT_TRUE (info.contains ("DeletionDate="));
    // Lets another program confirm that the entry is well formed. This runs only where gio and the
    // trash service are installed; dbus-run-session gives it a session bus of its own.
    if (test::haveTool ("gio") && juce::File ("/usr/libexec/gvfsd-trash").existsAsFile())
    {
        juce::String listing;
        test::runTool ({ "dbus-run-session", "--", "gio", "trash", "--list" }, &listing);
        EXPECT_TRUE (listing.contains (victim.getFullPathName())) << listing;
    }

    ASSERT_EQ (queue.entries.size(), 1) << "both entries of the file leave the queue";
    EXPECT_EQ (queue.entries[0].path.getFileName(), "01.flac");
    EXPECT_TRUE (boxes.empty());
    ASSERT_TRUE (nextFinalIndex()) << "the move starts a rescan";
    EXPECT_FALSE (indexedPaths().contains (victim.getFullPathName()));
    EXPECT_EQ (index->tracks.size(), 2u);
    // The Trash lies outside the temporary folder, so TearDown would not clear this away.
    inTrash.deleteFile();
}

TEST_F (LibraryActionsTest, DeleteQuestionListsSixNames)
{
    struct Case
    {
        const char* name;
        // Up to six names are listed in full; beyond that one line gives the rest, 7 - 6 = 1 for
        // the last row.
        int files;
        juce::String title;
        juce::String names;
    } cases[] = {
        { "one", 1, "Delete this file to the Trash?", "f0.mp3" },
        { "six", 6, "Delete 6 files to the Trash?", "f0.mp3\nf1.mp3\nf2.mp3\nf3.mp3\nf4.mp3\nf5.mp3" },
        { "seven", 7, "Delete 7 files to the Trash?",
          "f0.mp3\nf1.mp3\nf2.mp3\nf3.mp3\nf4.mp3\nf5.mp3\n... and 1 more" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Array<juce::File> files;
        // These files are not created: the question is built from the names alone.
        for (int i = 0; i < c.files; ++i)
            files.add (folder.getChildFile ("f" + juce::String (i) + ".mp3"));
        const auto [title, message] = actions->deleteQuestion (files);
        EXPECT_EQ (title, c.title);
        EXPECT_TRUE (message.startsWith (c.names + "\n\n")) << message;
    }

    // Cancel: the action never runs
    const auto kept = test::flacWithTags (folder, "kept.flac", {});
    addQueueFile (kept);
    actions->askDeleteFiles ({ kept });
    ASSERT_EQ (questions.size(), 1u);
    // Dropping the stored action is what Cancel amounts to; the file and its queue entry must be
    // untouched.
    pendingOk = nullptr;
    EXPECT_TRUE (kept.existsAsFile());
    EXPECT_EQ (queue.entries.size(), 1);

    // With nothing to delete no question is put, so the count stays at 1.
    actions->askDeleteFiles ({});
    EXPECT_EQ (questions.size(), 1u);
}

TEST_F (LibraryActionsTest, FilesThatDoNotMoveStayInTheQueue)
{
    std::vector<int> waits;
    // Records the waits instead of sleeping, which keeps the test quick and lets it count them.
    actions->sleepMs = [&] (int ms) { waits.push_back (ms); };
    const auto gone = test::flacWithTags (folder, "gone.flac", {});
    const auto held = test::flacWithTags (folder, "held.flac", {});
    addQueueFile (gone);
    addQueueFile (held);

    // deleted by someone else just before the move: fails at once, no waits
    ASSERT_TRUE (gone.deleteFile());
    // The result is the number of files moved. Trying again cannot help when the file no longer
    // exists, so the part gives up at once, but the queue entry stays.
    EXPECT_EQ (actions->moveFilesToRecycleBin ({ gone }), 0);
    EXPECT_TRUE (waits.empty());
    EXPECT_EQ (queue.entries.size(), 2);
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (boxes[0].title, "Not deleted");
    EXPECT_EQ (boxes[0].message,
               "These files could not be moved to the Trash (in use, protected, or on a drive "
               "without one):\ngone.flac");

    // a file that the Trash refuses while it exists: ten attempts with a wait between each
    int attempts = 0;
    actions->moveToTrash = [&] (const juce::File&) {
        ++attempts;
        return false;
    };
    const double scanBefore = actions->lastScanMs;
    clockMs += 10.0;
    EXPECT_EQ (actions->moveFilesToRecycleBin ({ held }), 0);
    EXPECT_EQ (attempts, 10);
    // Ten attempts have nine gaps, so there is no wait after the last one. The round brackets
    // matter: they make nine values of 40, while braces would make a list of two numbers.
    EXPECT_EQ (waits, std::vector<int> (9, 40));
    EXPECT_TRUE (held.existsAsFile());
    EXPECT_EQ (queue.entries.size(), 2);
    EXPECT_EQ (boxes.size(), 2u);
    // The clock was moved on before the call, so a rescan would have changed this stamp.
    EXPECT_EQ (actions->lastScanMs, scanBefore) << "nothing moved: no rescan";

    // at most eight names are listed
    juce::Array<juce::File> many;
    for (int i = 0; i < 10; ++i)
        many.add (folder.getChildFile ("m" + juce::String (i) + ".flac"));
    actions->moveFilesToRecycleBin (many);
    // One line of explanation and eight names make 9; the other two of the ten files are not
    // mentioned.
    EXPECT_EQ (juce::StringArray::fromLines (boxes.back().message).size(), 9);
}

TEST (Trash, MovesOnlyWhatExists)
{
    const auto folder = test::makeTempFolder ("trash");
    const auto file = folder.getChildFile ("plain.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    EXPECT_TRUE (platform::moveToTrash (file));
    EXPECT_FALSE (file.exists());
    // A second move of the same path reports failure and so does an empty File: true means that
    // something was really moved.
    EXPECT_FALSE (platform::moveToTrash (file)) << "already gone";
    EXPECT_FALSE (platform::moveToTrash (juce::File()));
    // Clears the moved file out of the Trash that the test run shares with its user account.
    trashFolder().getChildFile ("files/plain.txt").deleteFile();
}

} // namespace
