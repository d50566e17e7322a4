/*
 * Carries one export from the button press to its result, and paints the lower half of the card.
 * startExport checks the blockers, asks about a file that is already there and passes the chosen
 * file to beginExport, which starts the job and a timer. The timer callback repaints while the job
 * works, then keeps its status, destroys it and lets finishWith show the sentence. A non-null job
 * means a run is going on; starting, cancelling and painting all go by that. Choosers, menu and
 * replace question answer later, so their callbacks reach the card through a SafePointer.
 */
#include "ExportCard.h"

#include "Source/Core/Format/FormatTexts.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/Platform/FileManager.h"
#include "Source/Platform/FileShare.h"
#include "Source/Platform/SystemOpen.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <algorithm>
#include <cmath>

namespace tavelin
{

// State 1 is a saved file and state 2 a cancelled run; every other state is read as a failure and
// explained by its key. A key with no sentence of its own ends in the last line, which shows the
// key itself.
juce::String exportResultSentence (const ExportStatus& status)
{
    if (status.state == 1)
        return translateWith ("Saved: {file}", { { "file", localFileOf (status.file).getFileName() } });
    if (status.state == 2)
        return translate ("Export cancelled. No file was left.");
    const auto& key = status.key;
    if (key == "scene_missing")
        return translate ("This scene is not available for export.");
    if (key == "scene_failed" || key == "gpu_failed")
        return translate ("The graphics card could not draw this scene. Try another scene.");
    if (key == "sound_not_allowed")
        return translate ("This sound cannot go into a video.");
    if (key == "rights_not_confirmed")
        return translate ("Confirm the rights to the music, or choose another sound.");
    if (key == "no_own_sound")
        return translate ("The track you chose could not be read.");
    if (key == "no_audio" || key == "audio_read_failed")
        return translate ("The track could not be read.");
    if (key == "media_foundation_missing")
        return translate ("Video export needs FFmpeg with its H.264 encoder (libx264).");
    if (key == "write_failed" || key == "encoder_failed" || key == "not_open")
        return translate ("Writing the video failed. Is there room on the disk, and may TAVELIN write to this folder?");
    return translateWith ("The export failed ({status}).", { { "status", key } });
}

juce::String exportProgressText (std::int64_t framesDone, std::int64_t framesTotal, double progress,
                                 double secondsLeft)
{
    // Until the total is known and one frame is done there is nothing to take a percentage from.
    if (framesTotal <= 0 || framesDone <= 0)
        return translate ("Preparing...");
    const auto percent = juce::String ((int) std::lround (progress * 100.0));
    // A negative estimate means none, so only the percentage shows. With progress 0.426 and 61.2
    // seconds left, the line below gets 43 percent and 62 seconds, since the time is rounded up.
    if (secondsLeft < 0.0)
        return translateWith ("{percent} %", { { "percent", percent } });
    return translateWith ("{percent} %, about {time} left",
                          { { "percent", percent }, { "time", core::formatDuration (std::ceil (secondsLeft)) } });
}

// The first check that fails gives the sentence, so the order decides what the user is told; an
// empty text means the export may start. The files are looked up on each call, so the answer can
// change without any option changing.
juce::String ExportCard::exportBlocker() const
{
    if (unsupportedReason.isNotEmpty())
        return translateWith ("Video export is not possible on this PC: {reason}", { { "reason", unsupportedReason } });
    if (! isExistingFile (track.path))
        return translate ("File not found");
    const auto& policy = activePolicy();
    // Both numbers index the policy table, so they are held to its rows 0 to 3 and columns 0 to 2
    // first.
    const int kind = std::clamp (sourceKind(), 0, 3);
    const int option = std::clamp (soundOption, 0, 2);
    // A sound the table refuses is reported here, before the user is asked to choose a track or
    // confirm rights for it.
    if (policy.cells[kind][option].allowed == 0)
        return translate ("This sound cannot go into a video.");
    if (soundOption == 1 && ! isExistingFile (ownTrackPath))
        return translate ("Choose the track whose sound goes into the video.");
    if (! policy.allows ((core::SourceKind) kind, (core::SoundOption) option, rightsConfirmed))
        return translate ("Confirm the rights to the music, or choose another sound.");
    return {};
}

// The run counts as well as the blockers: a second export cannot start until the timer callback
// has released the first job.
bool ExportCard::canStart() const
{
    return job == nullptr && exportBlocker().isEmpty();
}

juce::File ExportCard::outputFile() const
{
    const auto source = localFileOf (track.path);
    // A track that is a link or another text without a local file has no folder or name to derive
    // the video's from.
    if (source == juce::File())
        return {};
    // a relative folder text is taken as no folder: next to the track
    const auto place = localFileOf (folder).getFullPathName();
    return core::defaultExportFile (source, core::findExportPreset (presetId), place);
}

void ExportCard::startExport()
{
    // the checks of the opening again at the press: a file deleted meanwhile shows its sentence on the card
    if (! canStart())
    {
        // During a run the press changes nothing. Otherwise the refresh brings the blocker's
        // sentence onto the card.
        if (job == nullptr)
            refreshControls();
        return;
    }
    const auto out = outputFile();
    if (out.getFullPathName().isEmpty() || ! out.exists())
    {
        beginExport (out);
        return;
    }
    // The order of the buttons matters: the answer below reads 1 as "Replace" and 2 as "Keep
    // both". Any other result starts nothing.
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle (translate ("The file is there already"))
                       .withMessage (translateWith ("{file} is in this folder already.",
                                                    { { "file", out.getFileName() } }))
                       .withButton (translate ("Replace"))
                       .withButton (translate ("Keep both"))
                       .withButton (translate ("Cancel"))
                       .withAssociatedComponent (this);
    // The box is answered after this method has returned, when the card may be gone. The pointer
    // is then null, and the output file is held by value for the same reason.
    juce::Component::SafePointer<ExportCard> safe (this);
    auto answer = [safe, out] (int result) {
        if (safe == nullptr)
            return;
        if (result == 1)
            safe->beginExport (out);
        else if (result == 2)
            safe->beginExport (core::uniqueExportFile (out));
    };
    if (showBox)
        showBox (options, std::move (answer));
    else
        juce::AlertWindow::showAsync (options, std::move (answer));
}

// Turns the card's options into the job's settings without starting anything or changing the card,
// so the stored choices survive the adjustments made here.
ExportJob::Settings ExportCard::jobSettings (const juce::File& out) const
{
    const auto& preset = core::findExportPreset (presetId);
    const auto& policy = activePolicy();
    ExportJob::Settings settings;
    settings.trackFile = track.path;
    settings.outputFile = out.getFullPathName();
    settings.sceneKey = sceneKey;
    settings.width = (std::uint32_t) preset.width;
    settings.height = (std::uint32_t) preset.height;
    settings.framesPerSecond = (std::uint32_t) framesPerSecond;
    settings.lengthChoice = lengthIndex();
    if (soundOption == 1)
    {
        // a track of one's own plays from its start
        settings.startMode = 1;
        settings.soundOption = 1;
        settings.ownSoundFile = ownTrackPath;
    }
    else
    {
        // Start mode 2 needs a known player position. Without one the job gets 0, while the card
        // keeps 2 for an entry that has a position.
        settings.startMode = startMode == 2 && ! hasPosition() ? 0 : startMode;
        settings.soundOption = soundOption;
    }
    settings.currentSeconds = track.positionSeconds;
    settings.rightsConfirmed = rightsConfirmed;
    // A name goes into the video only when both the user's toggle and the policy agree.
    // captionText uses the same rule, so change the two together.
    settings.showTitle = showTitle && policy.export_track_title;
    settings.showArtist = showArtist && policy.export_artist_name;
    settings.title = track.title;
    settings.artist = track.artist;
    // The clamp must come before the cast: -1 becomes 0 here, but would turn into 4294967295 as an
    // unsigned number.
    settings.titlePosition = (std::uint32_t) std::clamp (titlePosition, 0, 4);
    // The equalizer stays unset for sound option 2, even when the toggle is on and a preset is
    // there.
    if (useEqualizer && equalizer.has_value() && soundOption != 2)
        settings.equalizer = equalizer;
    settings.crisp = crisp;
    settings.endCard = endCard;
    if (policyOverride)
        settings.policy = policyOverride;
    return settings;
}

// Starts the run for a file already settled on; it asks nothing and does not repeat the checks of
// canStart.
void ExportCard::beginExport (const juce::File& out)
{
    // The replace question may be answered after another run has begun; that run is kept and the
    // late answer dropped.
    if (job != nullptr)
        return;
    auto settings = jobSettings (out);
    // This comes after all other settings, so whatever the hook changes is what the job receives.
    if (adjustJob)
        adjustJob (settings);
    // The last run's status and sentence are cleared before the refresh, so they cannot stand
    // beside the new run.
    lastStatus = ExportStatus();
    notice.clear();
    job = std::make_unique<ExportJob> (std::move (settings));
    job->start();
    startTimer (100);
    refreshControls();
}

// Only asks the job to stop. The pointer stays set until the timer callback sees the job finished,
// so isRunning() remains true for that time and the cancelled status arrives like any other
// result.
void ExportCard::cancelExport()
{
    if (job != nullptr)
        job->cancel();
}

void ExportCard::timerCallback()
{
    // poll() can come here without a job, and a timer with nothing to watch is stopped.
    if (job == nullptr)
    {
        stopTimer();
        return;
    }
    // Painting reads the counters from the job itself, so a repaint is all the progress display
    // needs.
    if (! job->isFinished())
    {
        repaint();
        return;
    }
    job->waitUntilFinished (10000);
    // The status is copied out before reset() destroys the job. The reset in turn comes before
    // finishWith, because the controls refreshed there must find no job running.
    const auto status = job->status();
    job.reset();
    stopTimer();
    finishWith (status);
}

// The status is stored as well as its sentence: the notice's colour, sharing and showing the file
// in its folder read it later.
void ExportCard::finishWith (const ExportStatus& status)
{
    lastStatus = status;
    notice = exportResultSentence (lastStatus);
    refreshControls();
}

juce::String ExportCard::progressText() const
{
    if (job == nullptr)
        return {};
    return exportProgressText (job->framesDone(), job->framesTotal(), job->progress(), job->secondsLeft());
}

juce::String ExportCard::networkNote() const
{
    const auto& preset = core::findExportPreset (presetId);
    // A preset with 0 here has no limit and gets no note. The minutes below are a whole-number
    // division: 180 seconds give 3, and 200 would also give 3.
    if (preset.longestSeconds == 0)
        return {};
    auto note = translateWith ("{name}: videos up to {minutes} minutes.",
                               { { "name", preset.label }, { "minutes", juce::String (preset.longestSeconds / 60) } });
    const double video = exportSeconds();
    // With an unknown track length, stored as 0, no comparison is made. The note only informs;
    // exportBlocker does not look at the limit.
    if (track.lengthSeconds > 0.0 && core::exceedsNetworkLength (preset, video))
        note << " "
             << translateWith ("This video is {length} long, so the network may not take it whole. It is exported as "
                               "it is.",
                               { { "length", core::formatDuration (video) } });
    return note;
}

// A part that is switched off or barred by the policy is passed as an empty text.
juce::String ExportCard::captionText() const
{
    const auto& policy = activePolicy();
    return core::exportCaption (showTitle && policy.export_track_title ? track.title : juce::String(),
                                showArtist && policy.export_artist_name ? track.artist : juce::String());
}

void ExportCard::copyCaption()
{
    juce::SystemClipboard::copyTextToClipboard (captionText());
    // Only the sentence changes. lastStatus stays, so the notice keeps the colour of the last
    // result and the video can still be shared.
    notice = translate ("The caption is copied. Paste it where you post the video.");
    repaint();
}

void ExportCard::shareVideo()
{
    // The file is looked up again, since it may have been moved or deleted after the export.
    if (lastStatus.state != 1 || ! isExistingFile (lastStatus.file))
        return;
    const auto file = localFileOf (lastStatus.file);
    auto* window = isOnDesktop() ? getPeer() : (getTopLevelComponent() != nullptr ? getTopLevelComponent()->getPeer()
                                                                                  : nullptr);
    void* handle = window != nullptr ? window->getNativeHandle() : nullptr;
    // Without a native window handle shareFile is not called at all. Either failure gives the same
    // sentence, which names the file because the video itself is still there.
    if (handle == nullptr || ! platform::shareFile (handle, file, track.title))
    {
        notice = translateWith ("The share window could not be opened. Your video is saved: {file}",
                                { { "file", file.getFileName() } });
        repaint();
    }
}

bool ExportCard::canShareVideo() const
{
    return platform::canShare();
}

void ExportCard::revealVideo()
{
    const auto file = localFileOf (lastStatus.file);
    if (file == juce::File())
        return;
    // without a file manager on the bus the folder itself opens
    if (! platform::showInFileManager (file))
        platform::openWithSystem (file.getParentDirectory().getFullPathName());
}

void ExportCard::choose (const Choice& choice, std::function<void (const juce::File&)> done)
{
    if (showChooser)
    {
        showChooser (choice, std::move (done));
        return;
    }
    // The chooser is a member because it must outlive this call: a local one would be destroyed
    // while its window is open. A later choice replaces it.
    chooser = std::make_unique<juce::FileChooser> (choice.title, choice.start, choice.patterns);
    chooser->launchAsync (choice.flags, [done = std::move (done)] (const juce::FileChooser& fc) { done (fc.getResult()); });
}

void ExportCard::showOwnChooser()
{
    Choice choice;
    choice.title = translate ("Choose a track for the sound of the video");
    // Opens beside the own track already chosen, or beside the exported track when there is none.
    choice.start = isExistingFile (ownTrackPath) ? localFileOf (ownTrackPath).getParentDirectory()
                                                 : localFileOf (track.path).getParentDirectory();
    choice.patterns = "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.opus;*.mp3;*.m4a;*.m4b;*.mp4;*.aac;*.alac;*.wma";
    choice.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    juce::Component::SafePointer<ExportCard> safe (this);
    choose (choice, [safe] (const juce::File& picked) {
        if (safe == nullptr)
            return;
        // An empty file, which is what closing without a choice gives, fails this test and goes to
        // the branch below.
        if (isExistingFile (picked.getFullPathName()))
        {
            // Path and option are set together and reported once, so the owner never hears of
            // option 1 with the old path.
            safe->ownTrackPath = picked.getFullPathName();
            safe->soundOption = 1;
            safe->optionChanged (true);
        }
        else if (safe->soundOption == 1 && ! isExistingFile (safe->ownTrackPath))
        {
            // Closing without a choice would leave option 1 blocked for want of a track, so the
            // sound goes back to 0. When an earlier own track still exists, nothing changes.
            safe->soundOption = 0;
            safe->optionChanged (true);
        }
    });
}

void ExportCard::showFolderMenu()
{
    juce::PopupMenu menu;
    juce::Component::SafePointer<ExportCard> safe (this);
    // An empty folder text stands for the track's own folder, so it also decides the tick.
    menu.addItem (translate ("Next to the track"), true, folder.isEmpty(), [safe] {
        if (safe != nullptr)
            safe->setFolder ({});
    });
    menu.addItem (translate ("Choose a folder..."), [safe] {
        if (safe != nullptr)
            safe->chooseFolder();
    });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&folderButton));
}

void ExportCard::chooseFolder()
{
    Choice choice;
    choice.title = translate ("Choose a folder...");
    choice.start = folder.isNotEmpty() && localFileOf (folder) != juce::File() ? localFileOf (folder) : localFileOf (track.path).getParentDirectory();
    choice.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
    juce::Component::SafePointer<ExportCard> safe (this);
    choose (choice, [safe] (const juce::File& picked) {
        // Closing without a choice gives an empty path and leaves the folder as it was.
        if (safe != nullptr && picked.getFullPathName().isNotEmpty() && picked.isDirectory())
            safe->setFolder (picked.getFullPathName());
    });
}

namespace
{
/** The description's lines at a width: a paragraph that fits when squeezed to 0.85 keeps one line, a longer one
    breaks between words. */
juce::StringArray descriptionLines (const juce::String& text, const juce::Font& font, float width)
{
    juce::StringArray lines;
    for (const auto& paragraph : juce::StringArray::fromLines (text))
    {
        // The factor matches the squeeze allowed in paintLowerHalf. At width 340 a paragraph of
        // 390 counts as 331.5 and stays whole, while one of 410 counts as 348.5 and is broken. An
        // empty paragraph fits too and keeps its blank line.
        if (font.getStringWidthFloat (paragraph) * 0.85f <= width)
        {
            lines.add (paragraph);
            continue;
        }
        juce::String line;
        for (const auto& word : juce::StringArray::fromTokens (paragraph, " ", ""))
        {
            const auto longer = line.isEmpty() ? word : line + " " + word;
            // The test for an empty line lets a single word wider than the area stand alone,
            // instead of adding an empty line before it.
            if (line.isNotEmpty() && font.getStringWidthFloat (longer) > width)
            {
                lines.add (line);
                line = word;
            }
            else
            {
                line = longer;
            }
        }
        if (line.isNotEmpty())
            lines.add (line);
    }
    return lines;
}
} // namespace

// Goes by the rows alone: an empty rectangle means the row is not shown and its texts are not
// worked out.
void ExportCard::paintLowerHalf (juce::Graphics& g, const ExportCardLayout& rows)
{
    const auto palette = shownPalette();
    if (! rows.outputRow.isEmpty())
    {
        // Keeps 96 pixels at the right free of text; a narrower row leaves the text no width.
        auto text = rows.outputRow.withTrimmedRight (std::min (rows.outputRow.getWidth(), 96));
        const auto out = outputFile();
        g.setColour (colourInk);
        g.setFont (themeFont (13.0f, ThemeFont::regular));
        g.drawText (out.getFileName(), text.removeFromTop (std::min (text.getHeight(), 20)),
                    juce::Justification::centredLeft, true);
        g.setColour (colourInkMuted);
        g.setFont (themeFont (12.0f, ThemeFont::regular));
        g.drawText (folder.isNotEmpty() ? out.getParentDirectory().getFullPathName() : translate ("Next to the track"),
                    text, juce::Justification::centredLeft, true);
    }
    if (! rows.ownTrackRow.isEmpty())
    {
        const auto text = rows.ownTrackRow.withTrimmedRight (std::min (rows.ownTrackRow.getWidth(), 96));
        const bool present = isExistingFile (ownTrackPath);
        g.setColour (present ? colourInk : colourInkMuted);
        g.setFont (themeFont (13.0f, ThemeFont::regular));
        g.drawText (present ? localFileOf (ownTrackPath).getFileName() : translate ("No track chosen"), text,
                    juce::Justification::centredLeft, true);
    }
    if (! rows.separator.isEmpty())
    {
        g.setColour (colourHairline);
        g.fillRect (rows.separator.withHeight (1));
    }
    if (! rows.blockerRow.isEmpty())
    {
        g.setColour (palette.accent);
        g.setFont (themeFont (13.0f, ThemeFont::medium));
        g.drawFittedText (exportBlocker(), rows.blockerRow, juce::Justification::topLeft, 2, 1.0f);
    }
    if (! rows.descriptionArea.isEmpty())
    {
        // only the whole lines its area holds: a longer description never runs under the rows below it
        const auto font = themeFont (12.5f, ThemeFont::regular);
        const auto area = rows.descriptionArea;
        const auto lines = descriptionLines (statusText(), font, (float) area.getWidth());
        // An area 50 high with a font height of 12.5 holds 4 lines; 12 is the most at any height.
        const int shown = std::min ({ 12, lines.size(), (int) ((float) area.getHeight() / font.getHeight()) });
        g.setColour (colourInkSoft);
        g.setFont (font);
        for (int i = 0; i < shown; ++i)
            g.drawFittedText (lines[i],
                              { area.getX(), area.getY() + juce::roundToInt ((float) i * font.getHeight()), area.getWidth(),
                                juce::roundToInt (font.getHeight()) },
                              juce::Justification::centredLeft, 1, 0.85f);
    }
    auto status = rows.progressArea;
    if (status.isEmpty())
        return;
    if (job != nullptr)
    {
        const auto bar = status.removeFromTop (std::min (status.getHeight(), 8)).toFloat();
        g.setColour (colourWell);
        g.fillRoundedRectangle (bar, 4.0f);
        // At least 8 pixels are filled, twice the corner radius, so the start of the bar keeps its
        // round shape. On a bar 332 wide, progress 0.01 gives 3.32 and is drawn as 8, while 0.5
        // gives 166.
        const float filled = std::max (8.0f, (float) job->progress() * bar.getWidth());
        g.setColour (palette.accentSoft);
        g.fillRoundedRectangle (bar.withWidth (std::min (filled, bar.getWidth())), 4.0f);
        g.setColour (colourInk);
        g.setFont (themeFont (13.0f, ThemeFont::regular));
        g.drawText (progressText(), status, juce::Justification::centredLeft, true);
    }
    else if (notice.isNotEmpty())
    {
        // The colour follows the last run's state, also for notices about the caption or sharing.
        g.setColour (lastStatus.state == 1 ? colourGreen : lastStatus.state == 2 ? colourInkSoft : colourRed);
        g.setFont (themeFont (13.0f, ThemeFont::medium));
        g.drawFittedText (notice, status, juce::Justification::centredLeft, 3, 1.0f);
    }
}

} // namespace tavelin
