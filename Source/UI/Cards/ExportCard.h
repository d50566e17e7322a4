#pragma once

#include "OverlayCard.h"
#include "Source/Core/Eq/EqPreset.h"
#include "Source/Core/Export/ExportPolicy.h"
#include "Source/Core/Export/ExportPresets.h"
#include "Source/UI/Export/ExportJob.h"

#include <functional>
#include <memory>
#include <optional>

namespace tavelin
{

/** The queue entry the export card turns into a video. */
struct ExportTrack
{
    juce::String path;
    juce::String title;
    juce::String artist;
    juce::String detailLine; // artist and album joined by " · ", or the one present
    double lengthSeconds = 0.0; // 0 when unknown
    double positionSeconds = -1.0; // the player's position while this entry plays, else -1
};

/** Every row of the export card; a row that is not shown stays empty. */
struct ExportCardLayout
{
    juce::Rectangle<int> heading, titleLine, detailLine, sizeLabel, presetBox, fpsBox, sceneLabel, sceneBox,
        lengthLabel, lengthBox, startLabel, startBox, soundLabel, soundBox, titlePositionLabel, titlePositionBox,
        ownTrackRow, rightsRow, titleArtistRow, equalizerRow, crispRow, endCardRow, outputRow, separator, blockerRow,
        descriptionArea, progressArea, resultRow, actionRow;
};

/** The card that exports one queue entry with a scene as a video: its options (kept by the owner through
    onOptionsChanged), the checks that may keep Export disabled, the running job with its progress, and the
    finished file's buttons. One job at a time, owned by the card. Message thread only. */
class ExportCard : public OverlayCard, private juce::Timer
{
public:
    ExportCard();
    ~ExportCard() override;

    /** Called after every option change except the scene. */
    std::function<void()> onOptionsChanged;

    ExportTrack track;
    juce::String presetId = "youtube1080";
    juce::String sceneKey = "galaxy";
    juce::String folder;
    juce::String lengthKey;
    int startMode = 0;
    int framesPerSecond = 60;
    int soundOption = 0;
    juce::String ownTrackPath;
    bool rightsConfirmed = false;
    bool showTitle = true;
    bool showArtist = true;
    bool useEqualizer = false;
    bool crisp = false;
    bool endCard = false;
    int titlePosition = 0;
    std::optional<core::EqPreset> equalizer;

    /** What a file or folder chooser asks. */
    struct Choice
    {
        juce::String title;
        juce::File start;
        juce::String patterns;
        int flags = 0;
    };

    /** Seams tests answer: the replace question (its result to the second argument), the choosers (an empty file
        when closed without a choice), the job's settings before it starts, and the export policy. Left empty the
        framework's own windows appear and the program's policy holds. */
    std::function<void (const juce::MessageBoxOptions&, std::function<void (int)>)> showBox;
    std::function<void (const Choice&, std::function<void (const juce::File&)>)> showChooser;
    std::function<void (ExportJob::Settings&)> adjustJob;
    std::optional<core::ExportPolicy> policyOverride;
    /** Whether this computer can write videos, and why not; Mp4Writer::isAvailable unless replaced. */
    std::function<bool (juce::String& why)> writerCheck;

    // start-up: store only
    void setPreset (const juce::String& id, int fps, const juce::String& outputFolder);
    void setStart (const juce::String& length, const juce::String& start);
    void setSound (const juce::String& sound, bool rights, bool title, bool artist, bool eq);

    void open (const ExportTrack& entry, const juce::String& scene);

    void setPresetId (const juce::String& id);
    void setSceneKey (const juce::String& key);
    void setFrameRate (int fps);
    void setLength (int value);
    void setStartMode (int mode);
    void setSoundOption (int option);
    void setOwnTrack (const juce::String& path);
    void setTitlePosition (int position);
    void setRightsConfirmed (bool on);
    void setShowTitle (bool on);
    void setShowArtist (bool on);
    void setUseEqualizer (bool on);
    void setCrisp (bool on);
    void setEndCard (bool on);
    void setFolder (const juce::String& text);

    void rebuildLists();
    void refillSoundChoices();
    void refreshControls();
    juce::String statusText() const;
    ExportCardLayout computeLayout (juce::Rectangle<int> card) const;

    int lengthIndex() const;
    bool hasPosition() const;
    int effectiveStartMode() const;
    double exportSeconds() const;
    int sourceKind() const;
    const core::ExportPolicy& activePolicy() const;
    juce::Array<int> allowedSoundOptions() const;
    bool needsRightsConfirmation() const;
    bool policyShowsTitle() const;
    bool policyShowsArtist() const;
    bool equalizerApplies() const;
    juce::String soundKey() const;

    // the run and its results
    void startExport();
    void beginExport (const juce::File& out);
    /** What beginExport hands the job for the output file, before adjustJob. */
    ExportJob::Settings jobSettings (const juce::File& out) const;
    void cancelExport();
    bool canStart() const;
    juce::String exportBlocker() const;
    juce::File outputFile() const;
    juce::String progressText() const;
    juce::String networkNote() const;
    juce::String captionText() const;
    void copyCaption();
    void shareVideo();
    bool canShareVideo() const;
    void revealVideo();
    void showOwnChooser();
    void showFolderMenu();
    void chooseFolder();

    bool isRunning() const { return job != nullptr; }
    const ExportStatus& getLastStatus() const { return lastStatus; }
    const juce::String& getNotice() const { return notice; }
    const juce::String& getUnsupportedReason() const { return unsupportedReason; }
    /** The 100 ms poll, callable by tests. */
    void poll() { timerCallback(); }

    juce::Rectangle<int> preferredSize() const override { return { 0, 0, 380, 748 }; }
    void paintContent (juce::Graphics& g, juce::Rectangle<int> card) override;
    void layoutContent (juce::Rectangle<int> card) override;
    void refreshTexts() override;

    juce::ComboBox presetBox, sceneBox, fpsBox, soundBox, titlePositionBox, lengthBox, startBox;
    juce::ToggleButton rightsToggle, titleToggle, artistToggle, equalizerToggle, crispToggle, endCardToggle;
    juce::TextButton chooseButton, folderButton, exportButton, cancelButton, openFolderButton, shareButton,
        captionButton;

protected:
    /** The end of a run: its status kept, its sentence shown, the controls refreshed. */
    void finishWith (const ExportStatus& status);

private:
    void timerCallback() override;
    void optionsChanged();
    /** After an option changed: the owner told, the lists rebuilt when asked, the controls refreshed. */
    void optionChanged (bool lists);
    void askForOwnTrackWhenMissing();
    void paintLowerHalf (juce::Graphics& g, const ExportCardLayout& rows);
    bool resultButtonsShown() const;
    void choose (const Choice& choice, std::function<void (const juce::File&)> done);

    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<ExportJob> job;
    ExportStatus lastStatus;
    juce::String notice;
    juce::String unsupportedReason;
    bool updating = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportCard)
};

/** The sentence for a finished job's status. */
juce::String exportResultSentence (const ExportStatus& status);

/** The line under the progress bar from the job's counters, its 0..1 progress and its estimate (-1: none). */
juce::String exportProgressText (std::int64_t framesDone, std::int64_t framesTotal, double progress,
                                 double secondsLeft);

/** Whether a path names an existing file that is not a folder. */
bool isExistingFile (const juce::String& path);

/** The file of an absolute path; none for links, pseudo-sources and relative texts. */
juce::File localFileOf (const juce::String& path);

} // namespace tavelin
