// The export card without a window or a run: its first-start options, lists, visible rows, description, blocker,
// job settings, progress line, result sentences, network note, caption and row geometry.
#include "ExportCardTestSupport.h"
#include "Tests/Support/MessagePump.h"
#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Source/Core/Settings/AppSettings.h"

namespace tavelin
{
namespace
{
// Drives an export card through its public fields, setters and child controls, and compares what
// it shows, lays out and would hand to a job. A typical test puts options and a policy on the
// card, opens it for a track entry, and then reads the boxes, the sentences or a computed layout.
// The change counter in the fixture separates choices that are to be saved from values that were
// only loaded or corrected. File choosers do not appear: the fixture keeps the card's callback,
// and the test calls it with a file of its choice. Where a test writes fields after opening, it
// refreshes the controls itself or asks a function that reads the fields at the call.
struct ExportCardOptions : test::ExportCardFixture
{
};

/** The start-up order of the owner: the three setters, then the fields written directly. */
void applySavedExportOptions (ExportCard& card, const core::AppSettings& s)
{
    // The three setters take saved values as they come and replace those outside their sets, so
    // nothing has to be checked before this call. They do not report a change, which keeps loading
    // the settings from counting as a choice to save.
    card.setPreset (s.exportProfile, s.exportFps, s.exportFolder);
    card.setStart (s.exportLength, s.exportStart);
    card.setSound (s.exportSound, s.exportRights, s.exportTitle, s.exportArtist, s.exportEqualizer);
    // The position is saved as text and has to be parsed into the number the card holds; the two
    // switches after it are plain values and are copied as they are.
    card.titlePosition = core::parseTextPosition (s.exportTextPosition);
    card.crisp = s.exportCrisp;
    card.endCard = s.exportEndCard;
}

TEST_F (ExportCardOptions, FirstStartShowsTheDefaultOptions)
{
    // Default-constructed settings stand for a first start. The expectations below therefore cover
    // the defaults of the settings and the card's reading of them together: changing a default in
    // either place shows up here.
    applySavedExportOptions (card, core::AppSettings());
    EXPECT_EQ (changes, 0) << "the start-up setters only store";
    openFor (200.0);

    EXPECT_EQ (card.presetId, "youtube1080");
    EXPECT_EQ (card.presetBox.getText(), "YouTube 16:9 1080p");
    // The frame rate box uses the rate itself as the item id, here 60. The other boxes number
    // their items from 1, so an id there is the option's number plus one, as with id 2 for sound
    // option 1.
    EXPECT_EQ (card.fpsBox.getSelectedId(), 60);
    EXPECT_EQ (card.fpsBox.getText(), "60 fps");
    EXPECT_TRUE (card.crispToggle.getToggleState());
    EXPECT_FALSE (card.endCardToggle.getToggleState());
    EXPECT_EQ (card.lengthBox.getText(), "Whole track");
    EXPECT_FALSE (card.startBox.isVisible());
    EXPECT_EQ (card.startMode, 0);
    EXPECT_EQ (card.soundBox.getText(), "The track's own sound");
    EXPECT_TRUE (card.titleToggle.getToggleState());
    EXPECT_TRUE (card.artistToggle.getToggleState());
    EXPECT_EQ (card.titlePositionBox.getText(), "Bottom left");
    EXPECT_FALSE (card.useEqualizer);
    EXPECT_FALSE (card.equalizerToggle.isVisible()) << "no equalizer setting was copied in";
    EXPECT_TRUE (card.folder.isEmpty());
    // An empty folder setting is not an error: the video then goes into the folder of the track,
    // which here is the fixture's temporary folder.
    EXPECT_EQ (card.outputFile().getParentDirectory(), folder);
    EXPECT_EQ (card.sceneBox.getText(), juce::String::fromUTF8 (core::SceneCatalogue::find ("galaxy")->name));
    EXPECT_EQ (card.cancelButton.getButtonText(), "Close");
    EXPECT_TRUE (card.closable);
    // the wheel over a box scrolls what lies behind it, never the choice
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    for (auto* box : { &card.presetBox, &card.sceneBox, &card.fpsBox, &card.soundBox, &card.titlePositionBox,
                       &card.lengthBox })
    {
        // The wheel event is handed straight to the box, so no window or mouse is needed. The id
        // is read afresh for each box because each holds a different choice.
        const int before = box->getSelectedId();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent event (source, { 5.0f, 5.0f }, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
                                      0.0f, 0.0f, box, box, now, { 5.0f, 5.0f }, now, 0, false);
        // Both directions are tried because a box on its first item could not move further one
        // way, nor a box on its last item the other way. One direction alone could pass although
        // the wheel does change choices.
        for (const float dy : { -1.0f, 1.0f })
            box->mouseWheelMove (event, { 0.0f, dy, false, false, false });
        EXPECT_EQ (box->getSelectedId(), before);
    }
    EXPECT_EQ (changes, 0) << "opening is no option change";
}

TEST_F (ExportCardOptions, SavedValuesOutsideTheirSetsFallBack)
{
    // Each checked value falls back on its own: the unknown preset gives youtube1080, the length
    // 45 the whole track, the start word mode 0 and the sound word option 0. The folder and the
    // switches are stored as given, even a folder that may not exist.
    card.setPreset ("nonsense", 44, "/x");
    card.setStart ("45", "sideways");
    card.setSound ("loud", true, false, false, true);
    EXPECT_EQ (card.presetId, "youtube1080");
    EXPECT_EQ (card.framesPerSecond, 30);
    EXPECT_EQ (card.folder, "/x");
    EXPECT_EQ (card.lengthKey, "");
    EXPECT_EQ (card.startMode, 0);
    EXPECT_EQ (card.soundOption, 0);
    EXPECT_TRUE (card.rightsConfirmed);
    EXPECT_FALSE (card.showTitle);
    EXPECT_TRUE (card.useEqualizer);
    // Together with the 44 above, which became 30, the 45 here marks the border between the two
    // frame rates: from the midpoint on, a rate goes up to 60. The id "shorts" is accepted and
    // stored as "ytshorts".
    card.setPreset ("shorts", 45, {});
    card.setStart ("15", "current");
    card.setSound ("silent", false, true, true, false);
    EXPECT_EQ (card.presetId, "ytshorts");
    EXPECT_EQ (card.framesPerSecond, 60);
    EXPECT_EQ (card.lengthKey, "15");
    EXPECT_EQ (card.startMode, 2);
    EXPECT_EQ (card.soundOption, 2);
    EXPECT_EQ (changes, 0);
}

TEST_F (ExportCardOptions, StartRowFollowsLengthSoundAndPosition)
{
    // Start mode 1 is stored before opening, while the whole track is chosen. The row is then
    // hidden and has no place in the layout, but the mode survives and appears as "From the start"
    // once a length is picked.
    card.startMode = 1;
    openFor (200.0);
    EXPECT_FALSE (card.startBox.isVisible());
    EXPECT_TRUE (card.computeLayout (card.cardBounds()).startBox.isEmpty());

    // The setter takes the number of the length, not its seconds: 1 stands for the key "60".
    // Unlike the start-up setters it reports a change, so the counter goes from 0 to 1.
    card.setLength (1);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (card.lengthKey, "60");
    EXPECT_TRUE (card.startBox.isVisible());
    EXPECT_FALSE (card.computeLayout (card.cardBounds()).startBox.isEmpty());
    EXPECT_EQ (itemTexts (card.startBox), (juce::StringArray { "Best moment", "From the start" }))
        << "no current position for an entry that does not play";
    EXPECT_EQ (card.startBox.getText(), "From the start");
    EXPECT_TRUE (card.startBox.isEnabled());

    // an own track plays from its start: the box says so, but the saved start stays
    card.ownTrackPath = trackFile.getFullPathName();
    // The own track's path has to be there before this call. Without an existing file, choosing
    // option 1 would open a chooser instead of simply switching the sound.
    card.setSoundOption (1);
    EXPECT_EQ (card.startBox.getText(), "From the start");
    EXPECT_FALSE (card.startBox.isEnabled());
    // The start is changed while the own track still forces the box to show "From the start". The
    // new mode 0 is stored unseen and shows as "Best moment" as soon as the track's own sound is
    // back.
    card.setStartMode (0);
    card.setSoundOption (0);
    EXPECT_EQ (card.startBox.getText(), "Best moment");
    EXPECT_TRUE (card.startBox.isEnabled());

    // "current" is offered and kept only while this entry plays with a known length
    card.setStartMode (2);
    openFor (200.0, 42.0);
    EXPECT_EQ (card.startBox.getNumItems(), 3);
    EXPECT_EQ (card.startBox.getText(), "From the current position");
    EXPECT_EQ (card.effectiveStartMode(), 2);
    // Each pair lacks one of the two things the current position needs: the first has no position
    // (-1), the second no length (0). Either is enough to drop the third item and to show the best
    // moment instead, while the stored mode stays 2.
    for (const auto& [length, position] : { std::pair { 200.0, -1.0 }, std::pair { 0.0, 42.0 } })
    {
        openFor (length, position);
        EXPECT_EQ (card.startBox.getNumItems(), 2);
        EXPECT_EQ (card.startBox.getText(), "Best moment");
        EXPECT_EQ (card.startMode, 2) << "the saved start is not changed";
    }
}

TEST_F (ExportCardOptions, DescriptionLines)
{
    // Without the crisp picture its sentence is absent, so the text holds at most the length line
    // and the sound line, and the cases can compare the whole text.
    card.crisp = false;
    // The length numbers 0 to 3 mean the whole track, 60, 30 and 15 seconds; the starts 0 to 2
    // mean best moment, track start and current position. The two cases around 60 seconds show a
    // small tolerance: 60.04 still counts as fitting, 60.06 is cut, though both read 1:00. Near
    // the end the start moves back so the video keeps its length: at 199 of 200 seconds with 15
    // chosen, it starts at 200 - 15 = 185, which is 3:05.
    struct Case
    {
        const char* name;
        double length, position;
        int lengthValue, start;
        const char* firstLine; // empty: no length line
    } cases[] = {
        { "whole track", 200.0, -1.0, 0, 0, "" },
        { "no length", 0.0, -1.0, 1, 1, "" },
        { "60.04 s fits whole", 60.04, -1.0, 1, 1, "This track is 1:00 long: the video will hold all of it." },
        { "60.06 s from the start", 60.06, -1.0, 1, 1,
          "This track is 1:00 long: the video will hold its first 60 seconds." },
        { "best moment", 200.0, -1.0, 2, 0,
          "This track is 3:20 long: the video will hold 30 seconds, starting about a second before its strongest "
          "moment. TAVELIN finds it when the export starts." },
        { "current position", 200.0, 100.0, 3, 2,
          "This track is 3:20 long: the video will hold 15 seconds, starting at 1:40 where the player is now." },
        { "current position near the end", 200.0, 199.0, 3, 2,
          "This track is 3:20 long: the video will hold 15 seconds, starting at 3:05 where the player is now." },
        { "current without a position", 200.0, -1.0, 3, 2,
          "This track is 3:20 long: the video will hold 15 seconds, starting about a second before its strongest "
          "moment. TAVELIN finds it when the export starts." },
    };
    const juce::String soundLine =
        "The sound is the file's own, without the equalizer and the volume. Soft light (the flash limiter) is always "
        "on in a video.";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The numbers are turned into the texts the settings hold and go back in through the
        // start-up setter, so each case also covers that round trip.
        card.setStart (core::exportLengthText (c.lengthValue), core::exportStartText (c.start));
        openFor (c.length, c.position);
        const auto lines = juce::StringArray::fromLines (card.statusText());
        if (juce::String (c.firstLine).isEmpty())
            EXPECT_EQ (lines, juce::StringArray (soundLine));
        else
            EXPECT_EQ (lines, (juce::StringArray { juce::String (c.firstLine), soundLine }));
    }
}

TEST_F (ExportCardOptions, CrispAndSoundLines)
{
    // A track of unknown length gives no length line, which leaves the lines on the network, the
    // crisp picture and the sound, in that order.
    openFor (0.0);
    // The crisp sentence depends on the size of the preset: 4K is drawn at its own size, while a
    // 1080 x 1920 picture is drawn twice as large and is said to take longer.
    struct Case
    {
        const char* name;
        const char* preset;
        bool crisp;
        int sound;
        bool eq, useEq;
        juce::StringArray lines;
    } cases[] = {
        { "4K", "youtube4k", true, 0, false, false,
          { "Crisp picture: black stays black. 4K is drawn at its own size.",
            "The sound is the file's own, without the equalizer and the volume. Soft light (the flash limiter) is "
            "always on in a video." } },
        { "1080 x 1920 portrait", "tiktok", true, 2, true, true,
          { "TikTok 9:16: videos up to 10 minutes.",
            "Crisp picture: every frame is drawn twice as large, black stays black. The video takes longer to make.",
            "The video has no sound. Soft light (the flash limiter) is always on in a video." } },
        { "equalizer on", "square", false, 0, true, true,
          { "The sound goes through your equalizer, without the volume. Soft light (the flash limiter) is always on "
            "in a video." } },
        { "equalizer chosen but none copied in", "square", false, 0, false, true,
          { "The sound is the file's own, without the equalizer and the volume. Soft light (the flash limiter) is "
            "always on in a video." } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        card.setPresetId (c.preset);
        card.setCrisp (c.crisp);
        card.setSoundOption (c.sound);
        // Having an equalizer and wanting it are separate. The sound line mentions the equalizer
        // when one was copied in and its use is chosen; the wish alone, as in the last case, still
        // gives the file's own sound.
        card.equalizer = c.eq ? std::optional<core::EqPreset> (core::EqPreset()) : std::nullopt;
        card.setUseEqualizer (c.useEq);
        EXPECT_EQ (juce::StringArray::fromLines (card.statusText()), c.lines);
        // The switch depends on there being an equalizer and a sound to apply it to, not on
        // whether it is on. A silent video hides it even with an equalizer copied in.
        EXPECT_EQ (card.equalizerToggle.isVisible(), c.eq && c.sound != 2);
    }
}

// Builds a policy that allows just the listed sound options in row 0 of its cells, the row these
// tests' tracks are judged by. The first number of a cell allows the option, the second asks for
// the rights to be confirmed. Options not listed keep the default cell, which refuses them: an
// empty list allows no sound.
core::ExportPolicy localPolicyAllowing (std::initializer_list<int> options, bool confirm = false)
{
    core::ExportPolicy policy;
    for (const int option : options)
        policy.cells[0][option] = { 1, (std::uint8_t) (confirm ? 1 : 0) };
    return policy;
}

TEST_F (ExportCardOptions, SoundListsFollowThePolicy)
{
    // When the saved option is refused, the card moves to another one: own track (1) becomes
    // silent (2) if that is allowed, silent becomes the track's sound (0), and the track's sound
    // becomes the own track if nothing else is left. With nothing allowed the list is empty and
    // the option is 2.
    struct Case
    {
        const char* name;
        core::ExportPolicy policy;
        int saved;
        juce::StringArray items;
        int shown;
    } cases[] = {
        { "all", localPolicyAllowing ({ 0, 1, 2 }), 1,
          { "The track's own sound", "A track of my own...", "No sound" }, 1 },
        { "own not allowed, silent is", localPolicyAllowing ({ 0, 2 }), 1, { "The track's own sound", "No sound" }, 2 },
        { "silent not allowed", localPolicyAllowing ({ 0, 1 }), 2, { "The track's own sound", "A track of my own..." }, 0 },
        { "only the own track", localPolicyAllowing ({ 1 }), 0, { "A track of my own..." }, 1 },
        { "nothing allowed", localPolicyAllowing ({}), 0, {}, 2 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        card.policyOverride = c.policy;
        // The field is written directly, as loading a setting would leave it. The setter would
        // count a change and, for option 1 without a file, open a chooser.
        card.soundOption = c.saved;
        // With no path the own track's item keeps its general wording, which the expected lists
        // rely on; a path to an existing file would put the file's name there.
        card.ownTrackPath.clear();
        changes = 0;
        openFor (100.0);
        EXPECT_EQ (itemTexts (card.soundBox), c.items);
        EXPECT_EQ (card.soundOption, c.shown);
        EXPECT_EQ (changes, 0) << "the correction is not saved";
    }

    // the own track's item names an existing file only
    card.policyOverride = test::openPolicy();
    // The path points to a file that was never made. The item must not name it, since the name
    // would suggest that the track can be used.
    card.ownTrackPath = folder.getChildFile ("gone.flac").getFullPathName();
    openFor (100.0);
    EXPECT_EQ (card.soundBox.getItemText (1), "A track of my own...");
    card.ownTrackPath = folder.getFullPathName();
    card.rebuildLists();
    EXPECT_EQ (card.soundBox.getItemText (1), "A track of my own...") << "a folder is no track";
    // Setting an own track also selects it: the box moves to id 2, which is option 1, and the
    // button for choosing another file appears.
    card.setOwnTrack (trackFile.getFullPathName());
    EXPECT_EQ (card.soundBox.getItemText (1), "My track: Song.wav");
    EXPECT_EQ (card.soundBox.getSelectedId(), 2);
    EXPECT_TRUE (card.chooseButton.isVisible());
}

TEST_F (ExportCardOptions, OwnTrackAndFolderChoosers)
{
    // The chooser is replaced by the fixture, so each request waits until the test calls the
    // stored answer. In between, the card is in the state a user would see with the chooser open:
    // the own track is selected but blocked because no file was given.
    openFor (100.0);
    card.setSoundOption (1);
    ASSERT_EQ (chooserTitles, juce::StringArray ("Choose a track for the sound of the video"));
    EXPECT_EQ (card.exportBlocker(), "Choose the track whose sound goes into the video.");
    answer (juce::File());
    EXPECT_EQ (card.soundOption, 0) << "a cancelled chooser without an own track goes back to the track's sound";
    EXPECT_EQ (card.soundBox.getSelectedId(), 1);

    // The synchronous notification runs the box's handler before the call returns, so the second
    // chooser title is already there on the next line.
    card.soundBox.setSelectedId (2, juce::sendNotificationSync);
    ASSERT_EQ (chooserTitles.size(), 2);
    answer (folder);
    EXPECT_EQ (card.soundOption, 0) << "a folder is no track";
    // This is the third request for a track. Its answer is a real file, so the option holds, and
    // the later switch away and back finds that file and asks nothing: the count stays at 3.
    card.setSoundOption (1);
    answer (trackFile);
    EXPECT_EQ (card.soundOption, 1);
    EXPECT_EQ (card.ownTrackPath, trackFile.getFullPathName());
    EXPECT_EQ (card.soundBox.getText(), "My track: Song.wav");
    card.setSoundOption (0);
    card.setSoundOption (1);
    EXPECT_EQ (chooserTitles.size(), 3) << "an own track that exists is not asked for again";

    // Counts from here so that the two folder requests are judged alone. The file given as a
    // folder is ignored and reports nothing; the real folder reports one change.
    const int before = changes;
    card.chooseFolder();
    EXPECT_EQ (chooserTitles[chooserTitles.size() - 1], "Choose a folder...");
    answer (trackFile);
    EXPECT_TRUE (card.folder.isEmpty()) << "a file is no folder";
    card.chooseFolder();
    answer (folder);
    EXPECT_EQ (card.folder, folder.getFullPathName());
    EXPECT_EQ (changes, before + 1);
    EXPECT_EQ (card.outputFile(), folder.getChildFile ("Song 1080p.mp4"));

    // an answer after the card is gone does nothing
    auto gone = std::make_unique<ExportCard>();
    // The callback is moved into a variable that outlives the card. It therefore has to notice by
    // itself that its card is gone: using the card unchecked would touch freed memory when the
    // late answer arrives.
    std::function<void (const juce::File&)> late;
    gone->showChooser = [&late] (const ExportCard::Choice&, std::function<void (const juce::File&)> done) {
        late = std::move (done);
    };
    gone->showOwnChooser();
    gone.reset();
    late (trackFile);
}

TEST_F (ExportCardOptions, TitleAndArtistRowsByPolicy)
{
    struct Case
    {
        const char* name;
        bool title, artist;
    } cases[] = { { "both", true, true }, { "title only", true, false }, { "artist only", false, true },
                  { "neither", false, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts from the open policy and switches off just the two text permissions, so the sound
        // and its blockers play no part in what is shown or hidden.
        auto policy = test::openPolicy();
        policy.export_track_title = c.title;
        policy.export_artist_name = c.artist;
        card.policyOverride = policy;
        openFor (100.0);
        const auto rows = card.computeLayout (card.cardBounds());
        EXPECT_EQ (card.titleToggle.isVisible(), c.title);
        EXPECT_EQ (card.artistToggle.isVisible(), c.artist);
        // The position concerns both texts, so its box stays as long as one of them may be shown
        // and goes when the policy bars both.
        EXPECT_EQ (card.titlePositionBox.isVisible(), c.title || c.artist);
        EXPECT_EQ (rows.titleArtistRow.isEmpty(), ! c.title && ! c.artist);
        EXPECT_EQ (rows.titlePositionBox.isEmpty(), ! c.title && ! c.artist);
        if (c.title && c.artist)
        {
            // Two switches share the row in halves, and the artist's one ends at the row's right
            // edge. When the policy leaves a single switch, it takes the whole row instead of
            // keeping an empty half.
            EXPECT_EQ (card.titleToggle.getWidth(), rows.titleArtistRow.getWidth() / 2);
            EXPECT_EQ (card.artistToggle.getRight(), rows.titleArtistRow.getRight());
        }
        else if (c.title || c.artist)
        {
            EXPECT_EQ ((c.title ? card.titleToggle : card.artistToggle).getBounds(), rows.titleArtistRow);
        }
    }
}

TEST_F (ExportCardOptions, OptionChangesAndTheScene)
{
    openFor (100.0);
    // Ids start at 1 and the catalogue at 0, so id 3 is entry 2. An unknown key given to the
    // setter afterwards is ignored and leaves that scene in place.
    card.sceneBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (card.sceneKey, core::SceneCatalogue::instance()[2].key);
    card.setSceneKey ("not_a_scene");
    EXPECT_EQ (card.sceneKey, core::SceneCatalogue::instance()[2].key);
    EXPECT_EQ (changes, 0) << "the scene is not saved";

    card.presetBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (card.presetId, "tiktok");
    card.lengthBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (card.lengthKey, "30");
    card.fpsBox.setSelectedId (30, juce::sendNotificationSync);
    card.titlePositionBox.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (card.titlePosition, 4);
    card.endCardToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (card.endCard);
    // The five are preset, length, frame rate, title position and end card. The scene change
    // before them is left out because the scene is not part of the saved options.
    EXPECT_EQ (changes, 5);

    // scenes the catalogue does not list give its first entry
    for (const char* key : { "milkdrop", "pack_scene_x" })
    {
        // Opening with an unknown scene differs from setting one: there is no earlier choice to
        // keep for a new entry, so the first scene of the catalogue is taken and the card still
        // has something valid to draw.
        openFor (100.0, -1.0, key);
        EXPECT_EQ (card.sceneKey, core::SceneCatalogue::instance().front().key);
    }
}

TEST_F (ExportCardOptions, Blockers)
{
    const auto own = folder.getChildFile ("mine.wav");
    own.replaceWithText ("x");
    // An empty reason means that the writer is available, and an empty expected text that nothing
    // blocks the export. The two rights cases differ just in the confirmation, which shows that it
    // alone lifts that blocker.
    struct Case
    {
        const char* name;
        juce::String reason, path;
        core::ExportPolicy policy;
        int sound;
        juce::String ownTrack;
        bool rights;
        juce::String expected;
    } cases[] = {
        { "unsupported", "no libx264", trackFile.getFullPathName(), test::openPolicy(), 0, {}, false,
          "Video export is not possible on this PC: no libx264" },
        { "empty path", {}, {}, test::openPolicy(), 0, {}, false, "File not found" },
        { "a folder", {}, folder.getFullPathName(), test::openPolicy(), 0, {}, false, "File not found" },
        { "a station link", {}, "http://127.0.0.1:1/stream", test::openPolicy(), 0, {}, false,
          "File not found" },
        { "the system's sound", {}, "system:", test::openPolicy(), 0, {}, false, "File not found" },
        { "sound refused", {}, trackFile.getFullPathName(), localPolicyAllowing ({ 2 }), 0, {}, false,
          "This sound cannot go into a video." },
        { "own track missing", {}, trackFile.getFullPathName(), test::openPolicy(), 1,
          folder.getChildFile ("none.wav").getFullPathName(), false,
          "Choose the track whose sound goes into the video." },
        { "rights not confirmed", {}, trackFile.getFullPathName(), localPolicyAllowing ({ 0 }, true), 0, {}, false,
          "Confirm the rights to the music, or choose another sound." },
        { "rights confirmed", {}, trackFile.getFullPathName(), localPolicyAllowing ({ 0 }, true), 0, {}, true, {} },
        { "own track there", {}, trackFile.getFullPathName(), test::openPolicy(), 1, own.getFullPathName(),
          false, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        card.policyOverride = c.policy;
        // Replaces the check for a working video writer, so the results do not depend on the
        // encoders of the machine. It returns whether writing is possible and fills in the reason
        // when it is not.
        card.writerCheck = [&c] (juce::String& why) {
            why = c.reason;
            return c.reason.isEmpty();
        };
        auto entry = trackOf (100.0);
        // The path is set on the finished entry because trackOf replaces an empty path with the
        // existing track file. Passing the empty path to it would turn that case into one without
        // a blocker.
        entry.path = c.path;
        card.open (entry, "galaxy");
        EXPECT_EQ (card.getUnsupportedReason(), c.reason);
        card.ownTrackPath = c.ownTrack;
        // Written after opening, because opening moves a refused sound to an allowed one. In the
        // "sound refused" case the policy allows option 2 alone, so a 0 set earlier would have
        // become 2 and there would be nothing to block. The refresh below then brings the controls
        // in line with the fields.
        card.soundOption = c.sound;
        card.rightsConfirmed = c.rights;
        card.refreshControls();
        EXPECT_EQ (card.exportBlocker(), c.expected);
        // The one sentence decides everything: whether a start is possible, whether the button is
        // enabled and whether the layout has a row for it. These have to agree, or the button
        // would be grey without a reason shown.
        EXPECT_EQ (card.canStart(), c.expected.isEmpty());
        EXPECT_EQ (card.exportButton.isEnabled(), c.expected.isEmpty());
        EXPECT_EQ (card.computeLayout (card.cardBounds()).blockerRow.isEmpty(), c.expected.isEmpty());
        EXPECT_EQ (card.rightsToggle.isVisible(), card.needsRightsConfirmation());
    }
}

// What changed while the card was open counts at the press: a track or own track deleted, no job starts and the
// card says why, as it would have when opened so.
TEST_F (ExportCardOptions, ThePressChecksAgain)
{
    const auto own = folder.getChildFile ("mine.wav");
    struct Case
    {
        const char* name;
        int sound;
        juce::File deleted;
        juce::String expected;
    } cases[] = {
        { "the track", 0, trackFile, "File not found" },
        { "the own track", 1, own, "Choose the track whose sound goes into the video." },
    };
    // The writer is reported as working, so that the deleted file is the sole cause of a blocker
    // on any machine.
    card.writerCheck = [] (juce::String&) { return true; };
    bool jobAsked = false;
    // Serves as a probe: the card passes the settings of a job through this hook, so the flag
    // staying false shows that the press stopped before a job was set up.
    card.adjustJob = [&jobAsked] (ExportJob::Settings&) { jobAsked = true; };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both files are written anew for each case, because the case before deleted one of them.
        // Without this the second case would already be blocked by the missing track and the
        // button would be disabled before the press.
        trackFile.replaceWithText ("not audio");
        own.replaceWithText ("x");
        card.ownTrackPath = own.getFullPathName();
        card.soundOption = c.sound;
        openFor (100.0);
        ASSERT_TRUE (card.exportButton.isEnabled());
        ASSERT_TRUE (card.computeLayout (card.cardBounds()).blockerRow.isEmpty());

        ASSERT_TRUE (c.deleted.deleteFile());
        // JUCE delivers this click through the message queue, not within the call, so the messages
        // have to be pumped before anything can be checked. The wait ends on either outcome: a
        // card that wrongly started a run would fail the expectations below at once instead of
        // using up the whole time.
        card.exportButton.triggerClick();
        test::pumpUntil ([&] { return ! card.exportButton.isEnabled() || card.isRunning(); }, 5000);
        EXPECT_FALSE (jobAsked);
        EXPECT_FALSE (card.isRunning());
        EXPECT_EQ (card.exportBlocker(), c.expected);
        EXPECT_FALSE (card.exportButton.isEnabled());
        EXPECT_FALSE (card.computeLayout (card.cardBounds()).blockerRow.isEmpty()) << "the sentence has its row";
    }
}

TEST_F (ExportCardOptions, JobSettingsFromTheOptions)
{
    core::EqPreset eq;
    eq.name = "Mine";
    // The expected start shows what the job gets in place of the stored mode: an own track turns
    // best moment (0) into the track start (1), and the current position (2) without a position
    // becomes best moment. Titles need both the user's choice and the policy.
    struct Case
    {
        const char* name;
        int sound, start;
        double position;
        bool showTitle, showArtist, policyTitle, policyArtist, hasEq, useEq;
        int expectStart;
        bool expectTitle, expectArtist, expectEq;
    } cases[] = {
        { "own sound starts at the start", 1, 0, 10.0, true, true, true, true, true, true, 1, true, true, true },
        { "current without a position", 0, 2, -1.0, true, true, true, true, false, true, 0, true, true, false },
        { "current with a position", 0, 2, 10.0, false, true, true, true, true, false, 2, false, true, false },
        { "the policy cuts title and artist", 0, 1, -1.0, true, true, false, false, true, true, 1, false, false,
          true },
        { "no equalizer for a silent video", 2, 0, -1.0, true, false, true, true, true, true, 0, true, false,
          false },
    };
    // The file is named but not created in this test: the settings just carry its path. Whether it
    // exists is a matter for the blocker, which is asked separately.
    const auto own = folder.getChildFile ("mine.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto policy = test::openPolicy();
        policy.export_track_title = c.policyTitle;
        policy.export_artist_name = c.policyArtist;
        card.policyOverride = policy;
        card.equalizer = c.hasEq ? std::optional<core::EqPreset> (eq) : std::nullopt;
        openFor (100.0, c.position);
        // From here on the fields are written directly after opening. No refresh is needed because
        // jobSettings reads the fields and not the controls.
        card.soundOption = c.sound;
        card.ownTrackPath = own.getFullPathName();
        card.startMode = c.start;
        card.showTitle = c.showTitle;
        card.showArtist = c.showArtist;
        card.useEqualizer = c.useEq;
        card.lengthKey = "30";
        card.presetId = "reels";
        card.framesPerSecond = 30;
        card.titlePosition = 3;
        const auto out = folder.getChildFile ("out.mp4");
        const auto s = card.jobSettings (out);
        EXPECT_EQ (s.trackFile, trackFile.getFullPathName());
        EXPECT_EQ (s.outputFile, out.getFullPathName());
        EXPECT_EQ (s.sceneKey, "galaxy");
        EXPECT_EQ (s.width, 1080u);
        EXPECT_EQ (s.height, 1920u);
        EXPECT_EQ (s.framesPerSecond, 30u);
        // The job takes the number of the length, not its seconds: the key "30" is choice 2.
        EXPECT_EQ (s.lengthChoice, 2);
        EXPECT_EQ (s.startMode, c.expectStart);
        EXPECT_EQ (s.soundOption, c.sound);
        // Every case sets an own track, but its path reaches the job just when option 1 is chosen.
        // A leftover path from an earlier choice must not get into a video with another sound.
        EXPECT_EQ (s.ownSoundFile, c.sound == 1 ? own.getFullPathName() : juce::String());
        EXPECT_EQ (s.currentSeconds, c.position);
        EXPECT_EQ (s.showTitle, c.expectTitle);
        EXPECT_EQ (s.showArtist, c.expectArtist);
        // The texts are passed on even where they are not to be shown; the two flags above decide
        // about drawing them. The position is likewise handed over as it is, including -1.
        EXPECT_EQ (s.title, "Song");
        EXPECT_EQ (s.artist, "Band");
        EXPECT_EQ (s.titlePosition, 3u);
        // Three things must hold together: an equalizer was copied in, its use is chosen and the
        // video has sound. It applies to an own track as well, as the first case shows.
        EXPECT_EQ (s.equalizer.has_value(), c.expectEq);
        EXPECT_TRUE (s.useGpu);
        EXPECT_TRUE (s.allowHardwareEncoder);
        EXPECT_FALSE (s.sourceKind.has_value());
    }
}

TEST (ExportCardTexts, ProgressLineOnAnInjectedClock)
{
    setLanguage ("en");
    // An estimate needs at least 8 frames and half a second since the first one: 7 frames after 8
    // seconds give none, nor do 8 frames after 400 ms. With 8 of 100 frames in 500 ms, the other
    // 92 take 500 / 8 * 92 = 5750 ms, rounded up to 0:06. In the same way 60.2 seconds become
    // 1:01, so the time shown does not fall short of the estimate.
    struct Case
    {
        const char* name;
        std::int64_t done, total;
        double firstMs, nowMs;
        const char* expected;
    } cases[] = {
        { "nothing known", 0, 0, 0.0, 1000.0, "Preparing..." },
        { "best moment search", 0, 600, 0.0, 1000.0, "Preparing..." },
        { "7 frames", 7, 100, 1000.0, 9000.0, "7 %" },
        { "8 frames before half a second", 8, 100, 1000.0, 1400.0, "8 %" },
        { "8 frames after half a second", 8, 100, 1000.0, 1500.0, "8 %, about 0:06 left" },
        { "rounded up", 50, 100, 1000.0, 61000.0 + 200.0, "50 %, about 1:01 left" },
        { "an hour left", 10, 1000, 1000.0, 37000.0, "1 %, about 59:24 left" },
        { "past the total", 120, 100, 1000.0, 5000.0, "100 %" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A total of 0 means that the length is not known yet and must not be divided by. The
        // upper limit keeps 120 of 100 frames at 100 %.
        const double progress = c.total > 0 ? std::min (1.0, (double) c.done / (double) c.total) : 0.0;
        EXPECT_EQ (exportProgressText (c.done, c.total, progress, exportSecondsLeft (c.done, c.total, c.firstMs, c.nowMs)),
                   c.expected);
    }
}

TEST (ExportCardTexts, ResultSentences)
{
    setLanguage ("en");
    // State 1 is a saved file, 2 a cancelled run and 3 a failure, whose key picks the sentence.
    // Several keys share a sentence where the user can do the same about them. Keys are compared
    // with their case, so "Write_Failed" is unknown and, like "odd_size", ends up in the general
    // sentence that names the key.
    struct Case
    {
        int state;
        const char* key;
        const char* expected;
    } cases[] = {
        { 1, "ok", "Saved: Song 1080p.mp4" },
        { 2, "cancelled", "Export cancelled. No file was left." },
        { 3, "scene_missing", "This scene is not available for export." },
        { 3, "scene_failed", "The graphics card could not draw this scene. Try another scene." },
        { 3, "gpu_failed", "The graphics card could not draw this scene. Try another scene." },
        { 3, "sound_not_allowed", "This sound cannot go into a video." },
        { 3, "rights_not_confirmed", "Confirm the rights to the music, or choose another sound." },
        { 3, "no_own_sound", "The track you chose could not be read." },
        { 3, "no_audio", "The track could not be read." },
        { 3, "audio_read_failed", "The track could not be read." },
        { 3, "media_foundation_missing", "Video export needs FFmpeg with its H.264 encoder (libx264)." },
        { 3, "write_failed", "Writing the video failed. Is there room on the disk, and may TAVELIN write to this folder?" },
        { 3, "encoder_failed", "Writing the video failed. Is there room on the disk, and may TAVELIN write to this folder?" },
        { 3, "not_open", "Writing the video failed. Is there room on the disk, and may TAVELIN write to this folder?" },
        { 3, "odd_size", "The export failed (odd_size)." },
        { 3, "Write_Failed", "The export failed (Write_Failed)." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        ExportStatus status;
        status.state = c.state;
        status.key = c.key;
        // A full path goes in, but the sentence for a saved file names just the last part.
        status.file = "/videos/Song 1080p.mp4";
        EXPECT_EQ (exportResultSentence (status), c.expected);
    }
    for (const char* language : { "ru", "es" })
    {
        setLanguage (language);
        ExportStatus status;
        status.state = 3;
        status.key = "media_foundation_missing";
        // Checks that a translation exists without fixing its wording. The index 10 is the row of
        // this same key in the table above, so a row added or removed before it means changing the
        // index too.
        EXPECT_NE (exportResultSentence (status), cases[10].expected) << language;
    }
    // The language is shared by the whole program, so it is put back for the tests that run after
    // this one.
    setLanguage ("en");
}

TEST_F (ExportCardOptions, NetworkNoteAndCaption)
{
    const juce::String limit = "TikTok 9:16: videos up to 10 minutes.";
    // The length of the video counts, not that of the track: 601 seconds cut to 60 bring no
    // warning. At 600.4 seconds the video still passes as 10 minutes, while 601 gives the second
    // sentence with 10:01. An unknown length cannot be judged and leaves the limit alone.
    struct Case
    {
        const char* name;
        double length;
        int lengthValue;
        juce::String expected;
    } cases[] = {
        { "601 s whole", 601.0, 0,
          limit + " This video is 10:01 long, so the network may not take it whole. It is exported as it is." },
        { "600.4 s whole", 600.4, 0, limit },
        { "601 s cut to 60 s", 601.0, 1, limit },
        { "no length", 0.0, 0, limit },
    };
    card.presetId = "tiktok";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        card.lengthKey = core::exportLengthText (c.lengthValue);
        openFor (c.length);
        EXPECT_EQ (card.networkNote(), c.expected);
    }
    card.presetId = "youtube1080";
    EXPECT_EQ (card.networkNote(), "");

    // The dash appears just between two names and the bar just after at least one, so leaving out
    // the title, the artist or both leaves no stray separators.
    struct Caption
    {
        const char* name;
        bool showTitle, showArtist, policyArtist;
        const char* expected;
    } captions[] = {
        { "both", true, true, true, "Song - Band | made with TAVELIN #TAVELIN #musicvisualizer" },
        { "title off", false, true, true, "Band | made with TAVELIN #TAVELIN #musicvisualizer" },
        { "artist barred by the policy", true, true, false, "Song | made with TAVELIN #TAVELIN #musicvisualizer" },
        { "neither", false, false, true, "made with TAVELIN #TAVELIN #musicvisualizer" },
    };
    for (const auto& c : captions)
    {
        SCOPED_TRACE (c.name);
        auto policy = test::openPolicy();
        policy.export_artist_name = c.policyArtist;
        card.policyOverride = policy;
        card.showTitle = c.showTitle;
        card.showArtist = c.showArtist;
        EXPECT_EQ (card.captionText(), c.expected);
    }
}

TEST_F (ExportCardOptions, RowGeometry)
{
    // The card starts off the origin, at 10 and 5, so a row that forgot to add the card's position
    // would be found. The inner margin is 24 on each side: rows begin at 10 + 24 = 34 and are 380
    // - 48 = 332 wide, which puts their right edge at 366.
    const juce::Rectangle<int> tall (10, 5, 380, 748);
    openFor (100.0);
    auto rows = card.computeLayout (tall);
    EXPECT_EQ (rows.actionRow, juce::Rectangle<int> (34, 5 + 748 - 18 - 34, 332, 34));
    EXPECT_EQ (rows.progressArea.getBottom(), 5 + 748 - 64);
    EXPECT_EQ (rows.progressArea.getHeight(), 44);
    EXPECT_EQ (rows.heading, juce::Rectangle<int> (34, 25, 332, 22));
    EXPECT_LT (rows.sizeLabel.getWidth(), 118) << "the size label takes its word's width, the preset names the rest";
    EXPECT_EQ (rows.sceneLabel.getWidth(), 118);
    EXPECT_EQ (rows.fpsBox.getWidth(), 84);
    EXPECT_EQ (rows.fpsBox.getRight(), 366);
    EXPECT_EQ (rows.presetBox.getX(), rows.sizeLabel.getRight() + 6);
    EXPECT_EQ (rows.presetBox.getRight(), 366 - 84 - 6);
    EXPECT_TRUE (rows.resultRow.isEmpty());
    // The description has no height of its own. It gets what is left between the separator and the
    // progress area, so any added option row makes it smaller.
    EXPECT_EQ (rows.descriptionArea.getY(), rows.separator.getBottom() + 10);
    EXPECT_EQ (rows.descriptionArea.getBottom(), rows.progressArea.getY());

    // Pointers to members let each case name the row that must have a place and the one that must
    // not, with a single loop reading both from the layout.
    struct Case
    {
        const char* name;
        juce::String length;
        int sound;
        juce::Rectangle<int> ExportCardLayout::*present;
        juce::Rectangle<int> ExportCardLayout::*absent;
    } cases[] = {
        { "whole track", "", 0, &ExportCardLayout::lengthBox, &ExportCardLayout::startBox },
        { "a minute", "60", 0, &ExportCardLayout::startBox, &ExportCardLayout::ownTrackRow },
        { "own track", "", 1, &ExportCardLayout::ownTrackRow, &ExportCardLayout::startLabel },
        { "silent", "", 2, &ExportCardLayout::soundBox, &ExportCardLayout::ownTrackRow },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        card.lengthKey = c.length;
        card.soundOption = c.sound;
        card.ownTrackPath = trackFile.getFullPathName();
        rows = card.computeLayout (tall);
        EXPECT_FALSE ((rows.*c.present).isEmpty());
        EXPECT_TRUE ((rows.*c.absent).isEmpty());
    }
    // a minute and the own track push the output row down by the start row and the own track row
    card.lengthKey = {};
    card.soundOption = 0;
    // Measured once with the whole track and its own sound, so the next check compares positions
    // within one layout rule and does not depend on the heights of the rows above.
    const int plain = card.computeLayout (tall).outputRow.getY();
    card.lengthKey = "60";
    card.soundOption = 1;
    EXPECT_EQ (card.computeLayout (tall).outputRow.getY(), plain + 38 + 36);

    // a short card: the lower rows shrink to nothing, none negative
    for (const int height : { 300, 120, 40, 0 })
    {
        SCOPED_TRACE (height);
        // Even a height of 0 must give usable rectangles, as a negative size would upset the
        // drawing and placing of the controls. The limit on the bottom edge allows 18 pixels of
        // overhang, as much as the gap under the action row.
        rows = card.computeLayout ({ 0, 0, 380, height });
        for (const auto& r : { rows.heading, rows.titleLine, rows.detailLine, rows.sizeLabel, rows.presetBox,
                               rows.fpsBox, rows.sceneBox, rows.lengthBox, rows.startBox, rows.soundBox,
                               rows.ownTrackRow, rows.titleArtistRow, rows.titlePositionBox, rows.crispRow,
                               rows.endCardRow, rows.outputRow, rows.separator, rows.blockerRow,
                               rows.descriptionArea, rows.progressArea, rows.resultRow, rows.actionRow })
        {
            EXPECT_GE (r.getHeight(), 0);
            EXPECT_GE (r.getWidth(), 0);
            EXPECT_LE (r.getBottom(), std::max (height, 0) + 18);
        }
        EXPECT_TRUE (rows.outputRow.isEmpty());
        EXPECT_TRUE (rows.progressArea.isEmpty());
    }
    // A width of 30 is less than the two side margins of 24 together, so the inner width would
    // come out negative if it were not limited.
    rows = card.computeLayout ({ 0, 0, 30, 748 });
    EXPECT_TRUE (rows.presetBox.isEmpty()) << "no width left for the boxes";
    EXPECT_GE (rows.actionRow.getWidth(), 0);
}

// A card shorter than its rows: the description yields first, then the gaps between the option rows, then the
// option rows down to their least heights, and last the lowest option rows; the action row and the blocker keep
// their height throughout.
TEST_F (ExportCardOptions, AShortCardYieldsInOrder)
{
    // Asking for a confirmation that is not given brings up the blocker row, and the length of 15
    // seconds adds the start row. The card thus has more rows to fit in than a plain one.
    card.policyOverride = localPolicyAllowing ({ 0 }, true);
    card.lengthKey = "15";
    openFor (100.0);
    ASSERT_FALSE (card.exportBlocker().isEmpty()) << "the rights are not confirmed";
    // Just the layout is computed for each height; the card itself keeps its size and its state,
    // so the heights can be tried in any order.
    const auto rowsAt = [this] (int height) { return card.computeLayout ({ 0, 0, 380, height }); };

    // the first height leaves the description some room; then the description has gone and the gaps shrink, then
    // the rows, and on the shortest card the lowest rows are cut
    struct Case
    {
        int height;
        bool description;
        int presetLeast, presetMost, gapMost, outputLeast, outputMost;
    } cases[] = {
        { 600, true, 30, 30, 6, 40, 40 },   { 540, false, 30, 30, 5, 40, 40 }, { 480, false, 30, 30, 0, 40, 40 },
        { 440, false, 25, 29, 0, 34, 39 },  { 400, false, 24, 24, 0, 0, 33 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        const auto rows = rowsAt (c.height);
        EXPECT_EQ (rows.actionRow.getHeight(), 34);
        EXPECT_EQ (rows.blockerRow.getHeight(), 36);
        // The option rows are cut where the blocker begins. An overlap would hide the sentence
        // that tells why the button is disabled.
        EXPECT_LE (rows.outputRow.getBottom(), rows.blockerRow.getY());
        EXPECT_EQ (! rows.descriptionArea.isEmpty(), c.description);
        EXPECT_GE (rows.presetBox.getHeight(), c.presetLeast);
        EXPECT_LE (rows.presetBox.getHeight(), c.presetMost);
        // The end card row lies directly above the scene box, so this difference is one gap
        // between option rows and shows how far the gaps have shrunk.
        EXPECT_LE (rows.sceneBox.getY() - rows.endCardRow.getBottom(), c.gapMost);
        EXPECT_GE (rows.outputRow.getHeight(), c.outputLeast);
        EXPECT_LE (rows.outputRow.getHeight(), c.outputMost);
        EXPECT_EQ (rows.heading.getHeight(), 22);
        EXPECT_GE (rows.titleLine.getY(), 48) << "the title line stays below the Close button";
    }
}

} // namespace
} // namespace tavelin
