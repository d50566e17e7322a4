/*
 * Keeps the options of a video export, mirrors them in the card's controls, and works out where
 * everything on the card goes. The fields hold the state: a control's callback or a live setter
 * writes a field, then rebuildLists refills the boxes where needed and refreshControls copies the
 * fields back, sets what is visible and enabled, lays out and repaints. The flag `updating` keeps
 * box callbacks quiet while the lists are refilled. A non-null `job` means an export is running,
 * and then the options are locked and open() leaves the track as it is. Layout and painting both
 * call computeLayout, so controls and painted labels agree on one geometry.
 */
#include "ExportCard.h"

#include "Source/Core/Format/FormatTexts.h"
#include "Source/Core/Library/NetworkShares.h"
#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavelin
{
namespace
{
// Values outside the table are pulled to the nearest cell instead of reading past it: kind 7 reads
// row 3, and option -1 reads column 0.
const core::ExportPolicy::Cell& policyCell (const core::ExportPolicy& policy, int kind, int option)
{
    return policy.cells[std::clamp (kind, 0, 3)][std::clamp (option, 0, 2)];
}

// Takes the index that lengthIndex() returns. 0.0 stands for the whole track, and any index
// outside 1 to 3 gives it too, so callers test for a piece with `> 0.0`.
double pieceSeconds (int lengthValue)
{
    return lengthValue == 1 ? 60.0 : lengthValue == 2 ? 30.0 : lengthValue == 3 ? 15.0 : 0.0;
}

/** A row of n pixels from the top of what is left, never more than is left. */
juce::Rectangle<int> takeRow (juce::Rectangle<int>& area, int n)
{
    return area.removeFromTop (std::min (area.getHeight(), n));
}

// Splits a row into label, a gap of 6 pixels and box. With the default label width a row of 300
// gives 118 for the label and 176 for the box; a row of 100 goes wholly to the label and leaves a
// box without width, which computeLayout then clears as absent.
void labelledRow (juce::Rectangle<int> row, juce::Rectangle<int>& label, juce::Rectangle<int>& box, int labelWidth = 118)
{
    label = row.removeFromLeft (std::min (row.getWidth(), labelWidth));
    row.removeFromLeft (std::min (row.getWidth(), 6));
    box = row;
}

void drawLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    // computeLayout leaves an empty rectangle for a row that is not on the card, so paintContent
    // can ask for each label without repeating the conditions.
    if (area.isEmpty())
        return;
    g.setColour (colourInkMuted);
    g.setFont (themeFont (13.0f, ThemeFont::regular));
    g.drawFittedText (text, area, juce::Justification::centredLeft, 2, 1.0f);
}
} // namespace

// juce::File expects an absolute path, so a relative or empty text becomes the empty File here,
// which isExistingFile then reports as no file.
juce::File localFileOf (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

bool isExistingFile (const juce::String& path)
{
    const auto file = localFileOf (path);
    return file != juce::File() && file.exists() && ! file.isDirectory();
}

ExportCard::ExportCard()
{
    for (auto* box : { &presetBox, &sceneBox, &fpsBox, &soundBox, &titlePositionBox, &lengthBox, &startBox })
    {
        // With the wheel on, scrolling over a box would change its selection, and with it an
        // export option, without a click.
        box->setScrollWheelEnabled (false);
        addAndMakeVisible (*box);
    }
    for (auto* toggle : { &rightsToggle, &titleToggle, &artistToggle, &equalizerToggle, &crispToggle, &endCardToggle })
        addAndMakeVisible (*toggle);
    for (auto* button :
         { &chooseButton, &folderButton, &exportButton, &cancelButton, &openFolderButton, &shareButton, &captionButton })
        addAndMakeVisible (*button);

    // The ids in this box are the list index plus one, because a ComboBox uses 0 for "nothing
    // selected". The range test therefore has to come before the index is formed: id 1 reads
    // rows[0], and id 0 must return.
    presetBox.onChange = [this] {
        const int id = presetBox.getSelectedId();
        const auto& rows = core::exportPresets();
        if (updating || id < 1 || id > (int) rows.size())
            return;
        presetId = core::findExportPreset (rows[(size_t) id - 1].id).id;
        optionChanged (true);
    };
    // Unlike the other boxes, a change of scene does not go through optionChanged, so
    // onOptionsChanged is not called for it. setSceneKey keeps to the same rule.
    sceneBox.onChange = [this] {
        const int id = sceneBox.getSelectedId();
        const auto& list = core::SceneCatalogue::instance();
        if (updating || id < 1 || id > (int) list.size())
            return;
        sceneKey = list[(size_t) id - 1].key;
        rebuildLists();
        refreshControls();
    };
    fpsBox.onChange = [this] {
        const int id = fpsBox.getSelectedId();
        if (updating || id <= 0)
            return;
        // Here the id is the frame rate itself, 30 or 60, not an index plus one. The field must
        // hold one of these two values, since rebuildLists passes it straight back as the id to
        // select.
        framesPerSecond = id < 45 ? 30 : 60;
        optionChanged (true);
    };
    lengthBox.onChange = [this] {
        const int id = lengthBox.getSelectedId();
        if (updating || id < 1 || id > 4)
            return;
        lengthKey = core::exportLengthText (id - 1);
        optionChanged (true);
    };
    startBox.onChange = [this] {
        const int id = startBox.getSelectedId();
        if (updating || id < 1 || id > 3)
            return;
        startMode = id - 1;
        optionChanged (true);
    };
    soundBox.onChange = [this] {
        const int id = soundBox.getSelectedId();
        if (updating || id < 1 || id > 3)
            return;
        // Goes through the setter rather than writing the field, because choosing "own" may also
        // have to open the file chooser.
        setSoundOption (id - 1);
    };
    titlePositionBox.onChange = [this] {
        const int id = titlePositionBox.getSelectedId();
        if (updating || id < 1 || id > 5)
            return;
        titlePosition = id - 1;
        optionChanged (true);
    };
    const std::pair<juce::ToggleButton*, bool*> flags[] = {
        { &rightsToggle, &rightsConfirmed }, { &titleToggle, &showTitle },   { &artistToggle, &showArtist },
        { &equalizerToggle, &useEqualizer }, { &crispToggle, &crisp },       { &endCardToggle, &endCard },
    };
    // Pointers to the button and its flag are copied into each callback, as the array itself is
    // gone when the constructor returns. Both point to members of this card, so they last as long
    // as the buttons do.
    for (const auto& [toggle, flag] : flags)
        toggle->onClick = [this, toggle = toggle, flag = flag] {
            *flag = toggle->getToggleState();
            // These flags change no list content, so the boxes are not refilled; refreshControls
            // is enough to update the blocker, the status text and the layout.
            optionChanged (false);
        };
    chooseButton.onClick = [this] { showOwnChooser(); };
    folderButton.onClick = [this] { showFolderMenu(); };
    exportButton.onClick = [this] { startExport(); };
    // One button with two roles, told apart by `job`; refreshControls uses the same test to label
    // it "Cancel" or "Close".
    cancelButton.onClick = [this] {
        if (job != nullptr)
            cancelExport();
        else
            close();
    };
    openFolderButton.onClick = [this] { revealVideo(); };
    shareButton.onClick = [this] { shareVideo(); };
    captionButton.onClick = [this] { copyCaption(); };
}

ExportCard::~ExportCard()
{
    // Resetting the job in the body ends its thread while all members of the card still exist.
    // Left to the member destructors, anything declared after `job` would already be destroyed by
    // then.
    stopTimer();
    // the job's deleter cancels it and waits for its thread
    job.reset();
}

// Loads values without calling onOptionsChanged and without touching the controls, as do setStart
// and setSound; the controls follow at the next rebuildLists and refreshControls. The rate snaps
// to one of two values: 44 becomes 30, and 45 becomes 60.
void ExportCard::setPreset (const juce::String& id, int fps, const juce::String& outputFolder)
{
    presetId = core::findExportPreset (id).id;
    framesPerSecond = fps < 45 ? 30 : 60;
    folder = outputFolder;
}

void ExportCard::setStart (const juce::String& length, const juce::String& start)
{
    // An unknown key becomes empty text, which lengthIndex() reads as 0, the whole track.
    lengthKey = core::isExportLengthKey (length) ? length : juce::String();
    startMode = core::exportStartKey (start);
}

void ExportCard::setSound (const juce::String& sound, bool rights, bool title, bool artist, bool eq)
{
    // The reverse of soundKey(): "own" is 1, "silent" is 2, and any other text, "source" included,
    // is 0. The value may be one the policy refuses; refillSoundChoices corrects that when the
    // lists are built.
    soundOption = sound == "own" ? 1 : sound == "silent" ? 2 : 0;
    rightsConfirmed = rights;
    showTitle = title;
    showArtist = artist;
    useEqualizer = eq;
}

void ExportCard::open (const ExportTrack& entry, const juce::String& scene)
{
    // While an export runs, the card is just shown again: the track, the last status and the
    // notice belong to that export and must not be replaced by the new entry.
    if (job == nullptr)
    {
        track = entry;
        lastStatus = ExportStatus();
        notice.clear();
        const auto& list = core::SceneCatalogue::instance();
        // A scene key missing from the catalogue is replaced by the first scene, so that the scene
        // box has something to select. With an empty catalogue there is no first row to read, and
        // the given key stays.
        const bool listed = std::any_of (list.begin(), list.end(), [&] (const auto& row) { return scene == row.key; });
        sceneKey = listed || list.empty() ? scene : juce::String (list.front().key);
        juce::String why;
        // Asked again at each opening without a running job. `writerCheck`, when set, answers in
        // place of the real writer, and the reason is kept only when the answer is no.
        const bool available = writerCheck ? writerCheck (why) : core::Mp4Writer::isAvailable (why);
        unsupportedReason = available ? juce::String() : why;
    }
    show();
}

void ExportCard::optionsChanged()
{
    if (onOptionsChanged)
        onOptionsChanged();
}

// refreshControls must come last: rebuildLists can change soundOption when the policy refuses it,
// and the visible rows, the blocker and the layout all depend on that field. Pass true when a
// box's entries or selection may differ afterwards.
void ExportCard::optionChanged (bool lists)
{
    optionsChanged();
    if (lists)
        rebuildLists();
    refreshControls();
}

void ExportCard::setPresetId (const juce::String& id)
{
    presetId = core::findExportPreset (id).id;
    optionChanged (true);
}

// An unknown key leaves the scene as it was. The lists are refreshed all the same, so the box
// shows the scene that is really in use.
void ExportCard::setSceneKey (const juce::String& key)
{
    const auto& list = core::SceneCatalogue::instance();
    if (std::any_of (list.begin(), list.end(), [&] (const auto& row) { return key == row.key; }))
        sceneKey = key;
    rebuildLists();
    refreshControls();
}

void ExportCard::setFrameRate (int fps)
{
    framesPerSecond = fps < 45 ? 30 : 60;
    optionChanged (true);
}

void ExportCard::setLength (int value)
{
    lengthKey = core::exportLengthText (value);
    optionChanged (true);
}

void ExportCard::setStartMode (int mode)
{
    startMode = mode;
    optionChanged (true);
}

void ExportCard::setSoundOption (int option)
{
    soundOption = option;
    optionChanged (true);
    // Asked after optionChanged on purpose: if the policy refuses option 1, refillSoundChoices has
    // by now moved to another option, and no file chooser opens for a sound that cannot be used.
    askForOwnTrackWhenMissing();
}

void ExportCard::setOwnTrack (const juce::String& path)
{
    ownTrackPath = path;
    // Giving a path also selects the own track as the sound. If the path names no existing file
    // and the card is visible with no job running, the chooser opens again.
    soundOption = 1;
    optionChanged (true);
    askForOwnTrackWhenMissing();
}

void ExportCard::askForOwnTrackWhenMissing()
{
    // The visibility test keeps a file dialog from appearing when a setter is called while the
    // card is hidden, and the job test keeps it away from a running export.
    if (soundOption == 1 && ! isExistingFile (ownTrackPath) && job == nullptr && isVisible())
        showOwnChooser();
}

void ExportCard::setTitlePosition (int position)
{
    titlePosition = position;
    optionChanged (true);
}

void ExportCard::setRightsConfirmed (bool on)
{
    rightsConfirmed = on;
    optionChanged (false);
}

void ExportCard::setShowTitle (bool on)
{
    showTitle = on;
    optionChanged (false);
}

void ExportCard::setShowArtist (bool on)
{
    showArtist = on;
    optionChanged (false);
}

void ExportCard::setUseEqualizer (bool on)
{
    useEqualizer = on;
    optionChanged (false);
}

void ExportCard::setCrisp (bool on)
{
    crisp = on;
    optionChanged (false);
}

void ExportCard::setEndCard (bool on)
{
    endCard = on;
    optionChanged (false);
}

void ExportCard::setFolder (const juce::String& text)
{
    folder = text;
    optionChanged (false);
}

//==============================================================================

int ExportCard::lengthIndex() const
{
    return lengthKey == "60" ? 1 : lengthKey == "30" ? 2 : lengthKey == "15" ? 3 : 0;
}

bool ExportCard::hasPosition() const
{
    // A negative position means there is none, while 0.0 is a real one. The length must be known
    // as well, since the start is limited by it.
    return track.positionSeconds >= 0.0 && track.lengthSeconds > 0.0;
}

int ExportCard::effectiveStartMode() const
{
    // Resolves the wish in startMode without overwriting it. An own track plays from its start, so
    // mode 1 wins whatever was chosen; mode 2 without a known position falls back to 0, the best
    // moment. Once the reason is gone, the user's choice applies again.
    if (soundOption == 1)
        return 1;
    return startMode == 2 && ! hasPosition() ? 0 : startMode;
}

double ExportCard::exportSeconds() const
{
    // A piece is cut only when the track is more than 0.05 seconds longer than it. With a 30
    // second piece, a track of 200 s gives 30, one of 30.04 s stays whole at 30.04, and one of 20
    // s gives 20. A negative length counts as 0. statusText uses the same tolerance, so what it
    // promises matches this result.
    const double length = std::max (0.0, track.lengthSeconds);
    const double piece = pieceSeconds (lengthIndex());
    return piece > 0.0 && length > piece + 0.05 ? piece : length;
}

int ExportCard::sourceKind() const
{
    return core::pathKind (track.path);
}

const core::ExportPolicy& ExportCard::activePolicy() const
{
    return policyOverride ? *policyOverride : core::exportPolicy();
}

juce::Array<int> ExportCard::allowedSoundOptions() const
{
    juce::Array<int> options;
    for (int option = 0; option < 3; ++option)
        if (policyCell (activePolicy(), sourceKind(), option).allowed != 0)
            options.add (option);
    return options;
}

bool ExportCard::needsRightsConfirmation() const
{
    // Depends on both the kind of source and the chosen sound, so the rights row can come and go
    // when only the sound changes.
    return policyCell (activePolicy(), sourceKind(), soundOption).needsConfirmation != 0;
}

bool ExportCard::policyShowsTitle() const
{
    return activePolicy().export_track_title;
}

bool ExportCard::policyShowsArtist() const
{
    return activePolicy().export_artist_name;
}

bool ExportCard::equalizerApplies() const
{
    return equalizer.has_value() && soundOption != 2;
}

juce::String ExportCard::soundKey() const
{
    return soundOption == 1 ? "own" : soundOption == 2 ? "silent" : "source";
}

//==============================================================================

void ExportCard::rebuildLists()
{
    // The old value is restored instead of false because these calls nest: refillSoundChoices runs
    // inside this method with the same guard, and clearing the flag there would end the protection
    // of the outer call too early.
    const bool wasUpdating = updating;
    updating = true;

    presetBox.clear (juce::dontSendNotification);
    const auto& presets = core::exportPresets();
    for (size_t i = 0; i < presets.size(); ++i)
        presetBox.addItem (presets[i].label, (int) i + 1);
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].id == presetId)
            presetBox.setSelectedId ((int) i + 1, juce::dontSendNotification);

    sceneBox.clear (juce::dontSendNotification);
    const auto& scenes = core::SceneCatalogue::instance();
    for (size_t i = 0; i < scenes.size(); ++i)
        sceneBox.addItem (juce::String::fromUTF8 (scenes[i].name), (int) i + 1);
    for (size_t i = 0; i < scenes.size(); ++i)
        if (sceneKey == scenes[i].key)
            sceneBox.setSelectedId ((int) i + 1, juce::dontSendNotification);

    fpsBox.clear (juce::dontSendNotification);
    fpsBox.addItem ("30 fps", 30);
    fpsBox.addItem ("60 fps", 60);
    fpsBox.setSelectedId (framesPerSecond, juce::dontSendNotification);
    fpsBox.setTooltip (translate ("Frames per second"));

    lengthBox.clear (juce::dontSendNotification);
    lengthBox.addItem (translate ("Whole track"), 1);
    lengthBox.addItem ("60 s", 2);
    lengthBox.addItem ("30 s", 3);
    lengthBox.addItem ("15 s", 4);
    lengthBox.setSelectedId (lengthIndex() + 1, juce::dontSendNotification);

    startBox.clear (juce::dontSendNotification);
    startBox.addItem (translate ("Best moment"), 1);
    startBox.addItem (translate ("From the start"), 2);
    if (hasPosition())
        startBox.addItem (translate ("From the current position"), 3);
    // Selects the mode that takes effect, not the one asked for, so the id is always in the list:
    // startMode 2 without a position resolves to 0 and selects id 1, and an own track selects id
    // 2.
    startBox.setSelectedId (effectiveStartMode() + 1, juce::dontSendNotification);
    startBox.setTooltip (translate ("A track of your own plays from its start, so the start does not apply to it."));

    titlePositionBox.clear (juce::dontSendNotification);
    int id = 1;
    for (const char* text : { "Bottom left", "Bottom centre", "Top left", "Top centre", "Off" })
        titlePositionBox.addItem (translate (text), id++);
    titlePositionBox.setSelectedId (titlePosition + 1, juce::dontSendNotification);

    refillSoundChoices();
    updating = wasUpdating;
}

void ExportCard::refillSoundChoices()
{
    const bool wasUpdating = updating;
    updating = true;
    const auto options = allowedSoundOptions();
    // When the current sound is not allowed for this source, silence is preferred, also when
    // nothing at all is allowed. Only if silence is refused too does the first allowed option win:
    // with 0 and 1 allowed, a choice of 2 becomes 0.
    if (! options.contains (soundOption))
        soundOption = options.contains (2) || options.isEmpty() ? 2 : options.getFirst();

    soundBox.clear (juce::dontSendNotification);
    for (const int option : options)
    {
        juce::String text;
        if (option == 0)
            text = translate ("The track's own sound");
        else if (option == 1)
            text = isExistingFile (ownTrackPath)
                ? translateWith ("My track: {name}", { { "name", localFileOf (ownTrackPath).getFileName() } })
                : translate ("A track of my own...");
        else
            text = translate ("No sound");
        soundBox.addItem (text, option + 1);
    }
    soundBox.setSelectedId (soundOption + 1, juce::dontSendNotification);
    updating = wasUpdating;
}

void ExportCard::refreshControls()
{
    const bool running = job != nullptr;
    folderButton.setButtonText (translate ("Folder..."));
    exportButton.setButtonText (translate ("Export"));
    cancelButton.setButtonText (running ? translate ("Cancel") : translate ("Close"));
    openFolderButton.setButtonText (translate ("Open folder"));
    shareButton.setButtonText (translate ("Share..."));
    captionButton.setButtonText (translate ("Copy caption"));
    chooseButton.setButtonText (translate ("Choose..."));
    chooseButton.setTooltip (translate ("The video is as long as the exported track. Your track plays once from its "
                                        "start: if it is shorter, the rest of the video is silent; if it is longer, "
                                        "it is cut at the end."));

    rightsToggle.setButtonText (translate ("I have the rights to use this music"));
    titleToggle.setButtonText (translate ("Show the title"));
    artistToggle.setButtonText (translate ("Show the artist"));
    equalizerToggle.setButtonText (translate ("Use my equalizer"));
    equalizerToggle.setTooltip (
        translate ("The sound goes through the equalizer as it is set now. The volume is never in a video."));
    crispToggle.setButtonText (translate ("Crisp picture for OLED screens"));
    crispToggle.setTooltip (translate ("Every frame is drawn twice as large and made smaller again, so thin lines and "
                                       "sparks stay sharp, and black is truly black on an OLED screen. 4K is drawn "
                                       "at its own size. The video takes longer to make."));
    endCardToggle.setButtonText (translate ("TAVELIN end card"));
    endCardToggle.setTooltip (translate ("After the music, the scene fades to black and the TAVELIN mark is drawn by "
                                         "a stroke of light, about one and a half seconds, silent."));

    // Set without notification, because a notification would run the toggle's onClick, which leads
    // through optionChanged back into this method.
    rightsToggle.setToggleState (rightsConfirmed, juce::dontSendNotification);
    titleToggle.setToggleState (showTitle, juce::dontSendNotification);
    artistToggle.setToggleState (showArtist, juce::dontSendNotification);
    equalizerToggle.setToggleState (useEqualizer, juce::dontSendNotification);
    crispToggle.setToggleState (crisp, juce::dontSendNotification);
    endCardToggle.setToggleState (endCard, juce::dontSendNotification);

    for (juce::Component* control : std::initializer_list<juce::Component*> {
             &presetBox, &sceneBox, &fpsBox, &soundBox, &titlePositionBox, &lengthBox, &startBox, &folderButton,
             &chooseButton, &rightsToggle, &titleToggle, &artistToggle, &equalizerToggle, &crispToggle,
             &endCardToggle })
        control->setEnabled (! running);
    // Must follow the loop, which has just enabled this box along with the others. With an own
    // track the start is fixed, so the box stays visible but locked.
    startBox.setEnabled (! running && soundOption != 1);

    startBox.setVisible (lengthIndex() != 0);
    chooseButton.setVisible (soundOption == 1);
    rightsToggle.setVisible (needsRightsConfirmation());
    titleToggle.setVisible (policyShowsTitle());
    artistToggle.setVisible (policyShowsArtist());
    titlePositionBox.setVisible (policyShowsTitle() || policyShowsArtist());
    equalizerToggle.setVisible (equalizerApplies());

    exportButton.setVisible (! running);
    exportButton.setEnabled (! running && exportBlocker().isEmpty());

    const bool done = resultButtonsShown();
    openFolderButton.setVisible (done);
    shareButton.setVisible (done && canShareVideo());
    captionButton.setVisible (done);

    closable = ! running;
    closeButton.setVisible (! running);
    const auto card = cardBounds();
    closeButton.setBounds (card.getRight() - 44, card.getY() + 4, 40, 40);

    // Comes after the visibility calls above, since layoutContent asks whether the share button is
    // visible when it divides the result row.
    layoutContent (card);
    repaint();
}

bool ExportCard::resultButtonsShown() const
{
    return job == nullptr && lastStatus.state == 1;
}

void ExportCard::refreshTexts()
{
    rebuildLists();
    refreshControls();
}

juce::String ExportCard::statusText() const
{
    juce::StringArray lines;
    const double length = track.lengthSeconds;
    if (length > 0.0)
    {
        const double piece = pieceSeconds (lengthIndex());
        const auto lengthText = core::formatDuration (length);
        const auto seconds = juce::String ((int) piece);
        // A whole track needs no sentence about its length; the empty branch keeps it out of the
        // tests below, which assume a piece. For mode 2 the start is clamped so that the piece
        // still fits: in a track of 200 s with a piece of 30 s, a player at 190 s gives a start of
        // 170 s.
        if (piece <= 0.0)
        {
        }
        else if (length <= piece + 0.05)
            lines.add (translateWith ("This track is {length} long: the video will hold all of it.",
                                      { { "length", lengthText } }));
        else if (effectiveStartMode() == 1)
            lines.add (translateWith ("This track is {length} long: the video will hold its first {seconds} seconds.",
                                      { { "length", lengthText }, { "seconds", seconds } }));
        else if (effectiveStartMode() == 2)
            lines.add (translateWith ("This track is {length} long: the video will hold {seconds} seconds, starting "
                                      "at {start} where the player is now.",
                                      { { "length", lengthText },
                                        { "seconds", seconds },
                                        { "start", core::formatDuration (std::clamp (track.positionSeconds, 0.0,
                                                                               std::max (0.0, length - piece))) } }));
        else
            lines.add (translateWith ("This track is {length} long: the video will hold {seconds} seconds, starting "
                                      "about a second before its strongest moment. TAVELIN finds it when the export "
                                      "starts.",
                                      { { "length", lengthText }, { "seconds", seconds } }));
    }
    if (const auto note = networkNote(); note.isNotEmpty())
        lines.add (note);
    if (crisp)
    {
        const auto& preset = core::findExportPreset (presetId);
        // The limit separates sizes drawn twice as large from those drawn at their own size: 1920
        // x 1080 is 2,073,600 pixels and falls below it, 3840 x 2160 is 8,294,400 and lies above.
        // The cast widens the width first, so the product is formed in 64 bits.
        if ((juce::int64) preset.width * preset.height <= 2400000)
            lines.add (translate ("Crisp picture: every frame is drawn twice as large, black stays black. The video "
                                  "takes longer to make."));
        else
            lines.add (translate ("Crisp picture: black stays black. 4K is drawn at its own size."));
    }
    if (soundOption == 2)
        lines.add (translate ("The video has no sound. Soft light (the flash limiter) is always on in a video."));
    else if (equalizer.has_value() && useEqualizer)
        lines.add (translate ("The sound goes through your equalizer, without the volume. Soft light (the flash "
                              "limiter) is always on in a video."));
    else
        lines.add (translate ("The sound is the file's own, without the equalizer and the volume. Soft light (the "
                              "flash limiter) is always on in a video."));
    return lines.joinIntoString ("\n");
}

//==============================================================================

ExportCardLayout ExportCard::computeLayout (juce::Rectangle<int> card) const
{
    // Lists the option rows, adds up their heights, squeezes them if the card is too short, hands
    // them out from the top, and then fills the rest from the bottom. It changes nothing on the
    // card, so layoutContent and paintContent get the same result from the same state.
    ExportCardLayout r;
    const juce::Rectangle<int> inner (card.getX() + 24, card.getY() + 20, std::max (0, card.getWidth() - 48),
                                      std::max (0, card.getHeight() - 40));

    // The rows above the separator, each with its height, the least height its control stays readable in, and the
    // gap after it. A labelled row fills its label and its box; the size row splits its box again below.
    struct Row
    {
        int height, least, gap;
        // A row sets either `whole`, or both `label` and `box`; the loop that hands out the space
        // dereferences the last two without a test when `whole` is null. The pointers lead into
        // `r` and `sizeBoxes`, which must therefore outlive the list.
        juce::Rectangle<int>* whole = nullptr;
        juce::Rectangle<int>* label = nullptr;
        juce::Rectangle<int>* box = nullptr;
        bool keepsGap = false;
        int labelWidth = 118;
    };
    juce::Rectangle<int> sizeBoxes;
    std::vector<Row> rows {
        // the heading and its gap keep their height: the title line below starts under the Close button
        { 22, 22, 6, &r.heading, nullptr, nullptr, true },
        { 24, 20, 0, &r.titleLine },
        { 20, 16, 10, &r.detailLine },
        // the size label takes only its word's width: the preset names need the room
        { 30, 24, 8, nullptr, &r.sizeLabel, &sizeBoxes, false,
          std::min (118, (int) std::ceil (themeFont (13.0f, ThemeFont::regular).getStringWidthFloat (translate ("Size")))
                             + 8) },
        { 26, 22, 6, &r.crispRow },
        { 26, 22, 6, &r.endCardRow },
        { 30, 24, 8, nullptr, &r.sceneLabel, &r.sceneBox },
        { 30, 24, 8, nullptr, &r.lengthLabel, &r.lengthBox },
    };
    // The conditions for the optional rows repeat those of the setVisible calls in
    // refreshControls. Change them together, or a visible control ends up without a row, or a row
    // stands empty.
    if (lengthIndex() != 0)
        rows.push_back ({ 30, 24, 8, nullptr, &r.startLabel, &r.startBox });
    rows.push_back ({ 30, 24, 8, nullptr, &r.soundLabel, &r.soundBox });
    if (soundOption == 1)
        rows.push_back ({ 30, 24, 6, &r.ownTrackRow });
    if (needsRightsConfirmation())
        rows.push_back ({ 38, 26, 2, &r.rightsRow });
    if (policyShowsTitle() || policyShowsArtist())
    {
        rows.push_back ({ 26, 22, 2, &r.titleArtistRow });
        rows.push_back ({ 30, 24, 4, nullptr, &r.titlePositionLabel, &r.titlePositionBox });
    }
    if (equalizerApplies())
        rows.push_back ({ 26, 22, 6, &r.equalizerRow });
    rows.push_back ({ 40, 34, 10, &r.outputRow });
    rows.push_back ({ 1, 1, 10, &r.separator });

    const bool running = job != nullptr;
    const bool results = resultButtonsShown();
    const bool blocked = ! running && exportBlocker().isNotEmpty();
    int above = 0;
    for (const auto& row : rows)
        above += row.height + row.gap;
    // Below the separator: 44 for the action row, 44 for the progress area, 34 for the result
    // buttons with their gap, and 36 for the blocker.
    const int below = 44 + 44 + (results ? 34 : 0) + (blocked ? 36 : 0);

    // A card too short for every row at its height keeps, below the separator, the rows a user needs first: the
    // action row, the blocker, the progress or result line (only while it has something to say) and the result
    // buttons. What yields, in this order: the description, then the gaps between the option rows, then the option
    // rows down to their least heights, and last the lowest option rows, which get what is left.
    const bool compact = above + below > inner.getHeight();
    const bool statusShown = ! compact || running || notice.isNotEmpty();
    const int kept = 44 + (statusShown ? 44 : 0) + (results ? 34 : 0) + (blocked ? 36 : 0);
    if (compact)
    {
        // Can be zero or negative even on a compact card, when dropping the status area is enough.
        // Rows of 359 in an inner height of 420 do not fit with 88 below them, but with only the
        // action row's 44 kept, `over` is -17 and no row is squeezed.
        int over = above + kept - inner.getHeight();
        const auto squeeze = [&over, &rows] (auto room, auto cut) {
            int total = 0;
            for (const auto& row : rows)
                total += room (row);
            const int taken = std::clamp (over, 0, total);
            // each part gives its share of what must go, the rounding left to the first ones
            int left = taken;
            // Integer division rounds each share down. To take 10 from rows with room for 6, 10
            // and 8, the shares are 2, 4 and 3, and the 1 still missing goes to the first row in
            // the next loop. As `taken` is never more than the total room, that one loop always
            // finds enough, and no row drops below its limit.
            for (auto& row : rows)
                if (const int share = total > 0 ? room (row) * taken / total : 0; share > 0)
                {
                    cut (row, share);
                    left -= share;
                }
            for (auto& row : rows)
                if (const int more = std::min (left, room (row)); more > 0)
                {
                    cut (row, more);
                    left -= more;
                }
            over -= taken;
        };
        // The order matters: the first call lowers `over` by what the gaps gave, and the second
        // takes only the remainder from the heights. Whatever is still over after both is lost by
        // the lowest rows, for which takeRow finds too little space.
        squeeze ([] (const Row& row) { return row.keepsGap ? 0 : row.gap; }, [] (Row& row, int n) { row.gap -= n; });
        squeeze ([] (const Row& row) { return row.height - row.least; }, [] (Row& row, int n) { row.height -= n; });
    }

    auto area = inner;
    // On a compact card the option rows are dealt from a copy that ends above the kept part, so
    // they cannot run into the action row, the blocker or the result buttons.
    auto options = compact ? area.withTrimmedBottom (std::min (area.getHeight(), kept)) : area;
    for (const auto& row : rows)
    {
        const auto taken = takeRow (options, row.height);
        if (row.whole != nullptr)
            *row.whole = taken;
        else
            labelledRow (taken, *row.label, *row.box, row.labelWidth);
        takeRow (options, row.gap);
    }
    // The size row's box is shared: 84 pixels on the right for the frame rate, a gap of 6, and the
    // rest for the preset. A box of 300 leaves 210 for the preset names.
    r.fpsBox = sizeBoxes.removeFromRight (std::min (sizeBoxes.getWidth(), 84));
    sizeBoxes.removeFromRight (std::min (sizeBoxes.getWidth(), 6));
    r.presetBox = sizeBoxes;
    area.setTop (options.getY());

    // The action row is anchored to the card's bottom edge, not to the rows above. In a card 500
    // high that starts at 0, `a` is 464 and the row runs from 448 to 482, which leaves 18 below
    // it. The 44 taken from the region next end at 436, so 12 pixels stay free above the buttons.
    const int a = std::max (0, card.getHeight() - 36);
    const int actionHeight = std::min (a, 34);
    r.actionRow = { area.getX(), card.getY() + a - actionHeight + 18, area.getWidth(), actionHeight };

    auto region = area;
    region.removeFromBottom (std::min (region.getHeight(), 44));
    if (statusShown)
        r.progressArea = region.removeFromBottom (std::min (region.getHeight(), 44));
    if (results)
    {
        region.removeFromBottom (std::min (region.getHeight(), 4));
        r.resultRow = region.removeFromBottom (std::min (region.getHeight(), 30));
    }
    if (blocked)
        r.blockerRow = takeRow (region, 36);
    // Taken last, so the description gets just what the other parts have left, which may be
    // nothing.
    r.descriptionArea = region;

    // a rectangle of no height is an absent row
    for (auto* rect : { &r.heading,      &r.titleLine,        &r.detailLine,    &r.sizeLabel,       &r.presetBox,
                        &r.fpsBox,       &r.sceneLabel,       &r.sceneBox,      &r.lengthLabel,     &r.lengthBox,
                        &r.startLabel,   &r.startBox,         &r.soundLabel,    &r.soundBox,        &r.titlePositionLabel,
                        &r.titlePositionBox, &r.ownTrackRow,  &r.rightsRow,     &r.titleArtistRow,  &r.equalizerRow,
                        &r.crispRow,     &r.endCardRow,       &r.outputRow,     &r.separator,       &r.blockerRow,
                        &r.descriptionArea, &r.progressArea,  &r.resultRow,     &r.actionRow })
        if (rect->getHeight() <= 0 || rect->getWidth() <= 0)
            *rect = {};
    return r;
}

void ExportCard::layoutContent (juce::Rectangle<int> card)
{
    const auto r = computeLayout (card);
    presetBox.setBounds (r.presetBox);
    fpsBox.setBounds (r.fpsBox);
    sceneBox.setBounds (r.sceneBox);
    lengthBox.setBounds (r.lengthBox);
    startBox.setBounds (r.startBox);
    soundBox.setBounds (r.soundBox);
    titlePositionBox.setBounds (r.titlePositionBox);
    // Takes the rightmost 88 pixels of the row. For an absent row the trim is 0 and the button
    // gets empty bounds.
    chooseButton.setBounds (r.ownTrackRow.withTrimmedLeft (std::max (0, r.ownTrackRow.getWidth() - 88)));
    rightsToggle.setBounds (r.rightsRow);
    equalizerToggle.setBounds (r.equalizerRow);
    crispToggle.setBounds (r.crispRow);
    endCardToggle.setBounds (r.endCardRow);

    auto titleRow = r.titleArtistRow;
    if (policyShowsTitle() && policyShowsArtist())
    {
        titleToggle.setBounds (titleRow.removeFromLeft (std::min (titleRow.getWidth(), titleRow.getWidth() / 2)));
        artistToggle.setBounds (titleRow);
    }
    else
    {
        titleToggle.setBounds (policyShowsTitle() ? titleRow : juce::Rectangle<int>());
        artistToggle.setBounds (policyShowsArtist() ? titleRow : juce::Rectangle<int>());
    }

    const auto folderColumn = r.outputRow.withTrimmedLeft (std::max (0, r.outputRow.getWidth() - 88));
    // The button has a fixed size, so an absent row needs its own test; centring would otherwise
    // put a button of 88 x 30 around the origin.
    folderButton.setBounds (r.outputRow.isEmpty() ? juce::Rectangle<int>()
                                                  : juce::Rectangle<int> (88, 30).withCentre (folderColumn.getCentre()));

    auto action = r.actionRow;
    // Three equal columns with gaps of 8, filled from the right: a row of 332 gives columns of
    // 105, with cancel outermost and export beside it. The left third gets no button here.
    const int column = std::max (0, (action.getWidth() - 16) / 3);
    cancelButton.setBounds (action.removeFromRight (std::min (action.getWidth(), column)));
    action.removeFromRight (std::min (action.getWidth(), 8));
    exportButton.setBounds (action.removeFromRight (std::min (action.getWidth(), column)));

    // Cleared first, so that without a result row no button keeps the bounds of an earlier layout.
    openFolderButton.setBounds ({});
    shareButton.setBounds ({});
    captionButton.setBounds ({});
    if (! r.resultRow.isEmpty())
    {
        juce::Array<juce::TextButton*> placed { &openFolderButton };
        if (shareButton.isVisible())
            placed.add (&shareButton);
        placed.add (&captionButton);
        const int n = placed.size();
        // The width depends on how many buttons are shown: in a row of 332, three get 105 each,
        // and two, without sharing, get 162.
        const int width = std::max (0, (r.resultRow.getWidth() - 8 * (n - 1)) / n);
        int x = r.resultRow.getX();
        for (auto* button : placed)
        {
            button->setBounds (x, r.resultRow.getY(), width, r.resultRow.getHeight());
            x += width + 8;
        }
    }
}

void ExportCard::paintContent (juce::Graphics& g, juce::Rectangle<int> card)
{
    // Computed afresh at each paint from the current state, so a field that changes the rows must
    // be followed by refreshControls; otherwise the labels move while the controls keep their old
    // bounds.
    const auto rows = computeLayout (card);
    const auto palette = shownPalette();

    g.setColour (palette.accent);
    g.setFont (themeCapsFont (11.0f));
    g.drawText (translate ("VIDEO EXPORT"), rows.heading, juce::Justification::centredLeft, false);

    g.setColour (colourInk);
    g.setFont (themeFont (17.0f, ThemeFont::medium));
    g.drawText (track.title, rows.titleLine, juce::Justification::centredLeft, true);

    g.setColour (colourInkSoft);
    g.setFont (themeFont (13.0f, ThemeFont::regular));
    g.drawText (track.detailLine, rows.detailLine, juce::Justification::centredLeft, true);

    drawLabel (g, translate ("Size"), rows.sizeLabel);
    drawLabel (g, translate ("Scene"), rows.sceneLabel);
    drawLabel (g, translate ("Length"), rows.lengthLabel);
    drawLabel (g, translate ("Starts at"), rows.startLabel);
    drawLabel (g, translate ("Sound"), rows.soundLabel);
    drawLabel (g, translate ("Title position"), rows.titlePositionLabel);

    paintLowerHalf (g, rows);
}

} // namespace tavelin
