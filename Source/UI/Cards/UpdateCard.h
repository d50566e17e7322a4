#pragma once

#include "OverlayCard.h"
#include "Source/Core/Runtime/UpdateDownload.h"
#include "Source/Core/Runtime/UpdateList.h"

#include <functional>
#include <memory>
#include <utility>

namespace tavelin
{

/** Checks the maker's signed update list on a short-lived thread and shows what it found: checking, an offer with
    its notes, up to date or a failed check. An offer to a copy that does not install itself opens the download
    page; the installer's download and file check exist for an installed copy. Results that arrive after the card
    is gone, after a cancel or for a replaced job are dropped. Message thread only. */
class UpdateCard : public OverlayCard, private juce::Timer
{
public:
    using Job = core::UpdateDownloadJob;

    enum State
    {
        idle = 0,
        checking = 1,
        available = 2,
        downloading = 3,
        upToDate = 4,
        checkFailed = 5
    };

    UpdateCard();
    ~UpdateCard() override;

    juce::String runningVersion;
    int installKind = 2;
    juce::String keyText;
    juce::File tempFolder;
    std::function<juce::String()> skippedVersion;
    std::function<void (const juce::String&)> onSkipVersion;
    std::function<void()> onChecked;
    std::function<bool()> canPopUp;
    std::function<bool (const juce::File&)> startInstaller;
    std::function<void()> openDownloadPage;
    /** List text and signature text; fetchUpdateList unless replaced. Runs on a job thread. */
    std::function<std::pair<juce::String, juce::String>()> listFetcher;
    /** downloadToFile unless replaced. Runs on a job thread. */
    core::UpdateDownloader downloader;

    void check (bool asked);
    void update();
    void cancelDownload();
    void checkFinished (const juce::String& listText, const juce::String& signatureText, bool asked);
    void downloadFinished (int outcome, const juce::File& installer);
    void skipVersion();
    void showIfPending();
    void setState (int newState);
    void setMessage (const juce::String& text, bool warning);
    juce::String headline() const;
    juce::String notesText() const;

    juce::Rectangle<int> preferredSize() const override { return { 0, 0, 420, 400 }; }
    void paintContent (juce::Graphics& g, juce::Rectangle<int> card) override;
    void layoutContent (juce::Rectangle<int> card) override;
    void refreshTexts() override;

protected:
    void timerCallback() override;
    void closingAction();

    int state = idle;
    core::UpdateInfo info;
    juce::String message;
    bool messageIsWarning = false;
    bool pendingOffer = false;
    bool checkRunning = false;
    bool askedCheck = false;
    std::shared_ptr<Job> job;
    juce::TextButton primaryButton, secondButton, skipButton;
    std::shared_ptr<bool> alive;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateCard)
};

/** A byte count in MiB with one digit after the point: "0.0", "12.5". */
juce::String megabytesText (int64_t bytes);

} // namespace tavelin
