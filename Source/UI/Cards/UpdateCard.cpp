/*
 * Takes an update from the list check to the start of the installer, with one state value deciding
 * the buttons, the headline and what is painted. check() fetches the list on a thread and
 * checkFinished() judges it on the message thread; update() then either opens the download page or
 * downloads on another thread, whose result reaches downloadFinished(). The threads work with
 * copies and a shared job and come back through callAsync, where the weak alive flag, and for
 * downloads the identity of the job, decides whether a result still counts. Closing the card keeps
 * an open offer but ends a running download.
 */
#include "UpdateCard.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <algorithm>

namespace tavelin
{
namespace
{
// Keeps sizes from going below zero when the card is smaller than its margins, so the layout sums
// below shrink to empty rectangles.
int nonNegative (int v)
{
    return std::max (0, v);
}

// The started flag matters for downloadReady alone. An outcome not listed gives an empty text,
// which paintContent leaves out.
juce::String outcomeText (int outcome, bool started)
{
    switch (outcome)
    {
        case core::downloadReady:
            return started
                ? translate ("The installer has started. TAVELIN closes now and starts again when it is done.")
                : translate ("The installer could not be started. Nothing was changed.");
        case core::downloadFailed:
            return translate ("The download did not finish. Check the internet connection and try again.");
        case core::downloadMismatch:
            return translate ("The downloaded file is not the one the signed list names: it was incomplete or changed "
                              "on the way. Nothing was installed.");
        case core::downloadNotSigned:
            return translate ("The update is not signed by HOLLOWMERESTANE: it was not installed.");
        case core::downloadRevocationUnchecked:
            return translate ("The update's signature could not be checked: the system could not reach the certificate "
                              "service. Nothing was installed. Try again later.");
        case core::downloadFolderFailed:
            return translate ("The update could not be saved in the temporary folder. Nothing was installed.");
        case core::downloadCancelled: return translate ("The download was cancelled.");
        default: return {};
    }
}
} // namespace

juce::String megabytesText (int64_t bytes)
{
    // The cast comes before the division so the fraction survives: 13107200 bytes / 1048576 gives
    // "12.5".
    return juce::String ((double) bytes / 1048576.0, 1);
}

UpdateCard::UpdateCard() : alive (std::make_shared<bool> (true))
{
    // The handlers look at the state at the time of the click, because the same button serves
    // several states: here it accepts an offer and otherwise just closes.
    primaryButton.onClick = [this] {
        if (state == available)
            update();
        else
            close();
    };
    secondButton.onClick = [this] {
        if (state == downloading)
            cancelDownload();
        else
            close();
    };
    skipButton.onClick = [this] { skipVersion(); };
    addAndMakeVisible (primaryButton);
    addAndMakeVisible (secondButton);
    addAndMakeVisible (skipButton);
    // Closing has to settle the state as well, or a download would go on behind a closed card.
    onClose = [this] { closingAction(); };
    listFetcher = [] { return core::fetchUpdateList(); };
    downloader = &core::downloadToFile;
    // a folder of this user's own, never a fixed name in the shared temporary folder
    tempFolder = core::updateDownloadFolder();
}

UpdateCard::~UpdateCard()
{
    stopTimer();
    // The download thread is not waited for. It holds its own reference to the job, so the flag
    // can still be read there after the card is gone.
    if (job != nullptr)
        job->cancel = true;
    // This is the one strong reference, so dropping it expires the weak pointers in the callbacks
    // still queued, and they return before touching the card pointer.
    alive.reset();
}

void UpdateCard::closingAction()
{
    // Whoever closes the card has seen or declined the offer, so it must not pop up by itself;
    // with askedCheck cleared, a check still running ends as an automatic one.
    pendingOffer = false;
    askedCheck = false;
    if (state == downloading)
        cancelDownload();
    else if (state != available)
        setState (idle);
}

//==============================================================================
void UpdateCard::check (bool asked)
{
    if (installKind == 0 || ! listFetcher)
        return;
    // A new check would replace the state and the offer the download is working on, so a request
    // made now just brings the progress back into view.
    if (state == downloading)
    {
        if (asked)
            show();
        return;
    }
    if (asked)
    {
        pendingOffer = false;
        setMessage ({}, false);
        setState (checking);
        show();
    }
    // Only one fetch runs at a time. If an automatic check is under way and the user asks, the
    // request is remembered here and the running fetch answers it.
    askedCheck = askedCheck || asked;
    if (checkRunning)
        return;
    checkRunning = true;
    juce::Thread::launch ([fetcher = listFetcher, weak = std::weak_ptr<bool> (alive), card = this] {
        auto texts = fetcher();
        juce::MessageManager::callAsync ([card, weak, texts = std::move (texts)] {
            // The destructor and this callback both run on the message thread, so the card cannot
            // vanish between this test and the lines after it.
            if (weak.expired())
                return;
            card->checkRunning = false;
            // Read at the end of the fetch rather than captured at its start, so a request or a
            // closing in the meantime counts.
            const bool asked = card->askedCheck;
            card->askedCheck = false;
            card->checkFinished (texts.first, texts.second, asked);
        });
    });
}

void UpdateCard::checkFinished (const juce::String& listText, const juce::String& signatureText, bool asked)
{
    // An older offer can be accepted while the list is being fetched. The result is then dropped,
    // since info must keep describing the file being downloaded.
    if (state == downloading)
        return;
    // An empty list means it could not be read; a list that parseUpdateManifest refuses also
    // leaves found empty. The two differ only in the message further down.
    const auto found = listText.isEmpty() ? std::nullopt : core::parseUpdateManifest (listText, signatureText, keyText);
    if (found.has_value())
    {
        if (onChecked)
            onChecked();
        const auto skipped = skippedVersion ? skippedVersion() : juce::String();
        switch (core::decideOffer (found->version, runningVersion, skipped, asked))
        {
            case 2:
                info = *found;
                setMessage ({}, false);
                setState (available);
                // An answer to a request, or news for a card already open, is shown at once.
                // Otherwise canPopUp decides, and an unset canPopUp counts as yes; a refused offer
                // waits for showIfPending().
                if (asked || isVisible() || ! canPopUp || canPopUp())
                {
                    pendingOffer = false;
                    show();
                }
                else
                {
                    pendingOffer = true;
                }
                return;
            case 0:
                // An automatic check that finds nothing newer stays silent.
                if (asked)
                {
                    setMessage ({}, false);
                    setState (upToDate);
                    show();
                    return;
                }
                break;
            default: break;
        }
    }
    else if (asked)
    {
        setMessage (listText.isNotEmpty()
                        ? translate ("The update list on the website could not be verified, so no update is offered.")
                        : translate ("The update list could not be read. Check the internet connection and try again."),
                    true);
        setState (checkFailed);
        show();
        return;
    }
    // A result with nothing to show must not leave the card in checking, where all three buttons
    // are hidden.
    if (state == checking)
        setState (idle);
}

void UpdateCard::update()
{
    if (state != available)
        return;
    // Only kind 1 installs from here; any other kind is sent to the download page, and no job is
    // made.
    if (installKind != 1)
    {
        if (openDownloadPage)
            openDownloadPage();
        close();
        return;
    }
    if (! downloader)
        return;
    // Each download gets a fresh job, so a cancel flag or byte count from an earlier attempt
    // cannot leak into it.
    job = std::make_shared<Job>();
    setMessage ({}, false);
    setState (downloading);
    // Repaints ten times a second, which is how the progress bar follows the job's byte count.
    startTimer (100);
    juce::Thread::launch ([download = downloader, weak = std::weak_ptr<bool> (alive), current = job, offered = info,
                           folder = tempFolder, card = this] {
        const auto result = core::downloadAndCheckInstaller (download, *current, offered, folder);
        juce::MessageManager::callAsync ([card, weak, current, result] {
            // The order matters: the card may be read only once it is known to exist. A cancelled
            // job no longer matches because job is null by then, and a restarted download has a
            // different one.
            if (weak.expired() || card->job != current)
                return;
            card->downloadFinished (result.outcome, result.installer);
        });
    });
}

void UpdateCard::cancelDownload()
{
    if (state != downloading)
        return;
    if (job != nullptr)
        job->cancel = true;
    // Letting go of the job makes its late result fail the identity test, so downloadFinished() is
    // not called for it and the message has to be set here.
    job.reset();
    stopTimer();
    setState (available);
    setMessage (translate ("The download was cancelled."), false);
}

void UpdateCard::downloadFinished (int outcome, const juce::File& installer)
{
    stopTimer();
    job.reset();
    if (state != downloading)
        return;
    // Goes back to the offer whatever the outcome, so the update can be tried again from the same
    // card.
    setState (available);
    // The installer is reached only after downloadReady. Without a startInstaller function,
    // started stays false and the text says that it could not be started.
    const bool started = outcome == core::downloadReady && startInstaller && startInstaller (installer);
    const bool warning = ! (outcome == core::downloadCancelled || (outcome == core::downloadReady && started));
    setMessage (outcomeText (outcome, started), warning);
}

void UpdateCard::skipVersion()
{
    if (state == available && onSkipVersion)
        onSkipVersion (info.version);
    // Needed before closing, because closingAction() leaves an available state alone and the
    // skipped offer would otherwise remain.
    setState (idle);
    close();
}

void UpdateCard::showIfPending()
{
    // The state is tested too, since the offer may have been replaced by another result while it
    // waited.
    if (pendingOffer && state == available && (! canPopUp || canPopUp()))
    {
        pendingOffer = false;
        show();
    }
}

void UpdateCard::setState (int newState)
{
    // The message is left as it is, so callers set or clear it themselves. Buttons are refreshed
    // and laid out again because their visibility depends on the state.
    state = newState;
    refreshTexts();
    resized();
    repaint();
}

void UpdateCard::setMessage (const juce::String& text, bool warning)
{
    message = text;
    messageIsWarning = warning;
    repaint();
}

juce::String UpdateCard::headline() const
{
    switch (state)
    {
        case checking: return translate ("Checking for updates...");
        case available:
        case downloading: return translateWith ("TAVELIN {version} is available", { { "version", info.version } });
        case upToDate: return translate ("TAVELIN is up to date");
        case checkFailed: return translate ("The update check did not work");
        default: return {};
    }
}

juce::String UpdateCard::notesText() const
{
    return info.notesFor (currentLanguageCode());
}

void UpdateCard::timerCallback()
{
    repaint();
}

//==============================================================================
void UpdateCard::refreshTexts()
{
    // Downloading still counts as an offer, so the main button keeps its text and place and is
    // merely disabled while the second turns into Cancel.
    const bool offer = state == available || state == downloading;
    const bool installs = installKind == 1;
    primaryButton.setButtonText (offer ? (installs ? translate ("Update") : translate ("Download page"))
                                       : translate ("OK"));
    juce::String tip;
    if (state == available)
        tip = installs
            ? translate ("Download the new version, install it and start TAVELIN again")
            : translateWith ("Open the TAVELIN page on {host} in the browser", { { "host", core::updateSiteHost() } });
    primaryButton.setTooltip (tip);
    primaryButton.setEnabled (state != downloading);
    primaryButton.setVisible (state != checking);
    secondButton.setButtonText (state == downloading ? translate ("Cancel") : translate ("Later"));
    secondButton.setVisible (offer);
    skipButton.setButtonText (translate ("Skip this version"));
    skipButton.setTooltip (translate ("Do not offer this version again. The next one is offered as usual."));
    skipButton.setVisible (state == available);
    setTitle (translate ("Update"));
}

void UpdateCard::layoutContent (juce::Rectangle<int> card)
{
    const int x = card.getX(), y = card.getY(), w = card.getWidth(), h = card.getHeight();
    // For a card 400 high, a is 364 and b is 34, so the row starts at y + 348 and ends 18 above
    // the bottom edge. Below a height of 70 the buttons get flatter instead of leaving the card.
    const int a = nonNegative (h - 36);
    const int b = std::min (a, 34);
    const int top = y + a + 18 - b;
    // Width is handed out from left to right, each part taking at most what is left: a 420 wide
    // card has 372, giving 128, 8, 88 and 8, with 140 for the skip button. Hidden buttons keep
    // their slots.
    int rest = nonNegative (w - 48);
    const int primaryWidth = std::min (rest, 128);
    rest -= primaryWidth;
    const int gap1 = std::min (rest, 8);
    rest -= gap1;
    const int secondWidth = std::min (rest, 88);
    rest -= secondWidth;
    const int gap2 = std::min (rest, 8);
    rest -= gap2;
    const int left = x + 24;
    primaryButton.setBounds (left, top, primaryWidth, b);
    secondButton.setBounds (left + primaryWidth + gap1, top, secondWidth, b);
    skipButton.setBounds (left + primaryWidth + gap1 + secondWidth + gap2, top, rest, b);
}

void UpdateCard::paintContent (juce::Graphics& g, juce::Rectangle<int> card)
{
    const int x = card.getX(), y = card.getY(), w = card.getWidth(), h = card.getHeight();
    const int left = x + 24;
    const int width = nonNegative (w - 48);
    int top = y + 20;
    // Holds back 44 for the button row: at a height of 400 the room is 316, ending at y + 336, 12
    // above the buttons.
    int room = nonNegative (h - 40) - std::min (nonNegative (h - 40), 44);
    // Cuts a strip off the top and returns its position and height. Once the room is used up the
    // strips have height zero, so text cannot run into the buttons.
    const auto take = [&top, &room] (int wanted) {
        const int taken = std::min (room, wanted);
        const int at = top;
        top += taken;
        room -= taken;
        return std::pair<int, int> { at, taken };
    };

    const auto [titleTop, titleHeight] = take (22);
    g.setColour (colourInkMuted);
    drawTitle (g, translate ("UPDATE"), juce::Rectangle<int> (left, titleTop, width, titleHeight));

    take (8);
    const auto [headTop, headHeight] = take (44);
    g.setColour (colourInk);
    g.setFont (themeFont (17.0f, 2));
    g.drawFittedText (headline(), left, headTop, width, headHeight, juce::Justification::topLeft, 2);
    take (4);

    // The lowest part of the room belongs to the progress or the message, so the text above does
    // not move when either appears. At full size 238 is left here: 44 for the band and 194 for the
    // body.
    const int band = std::min (room, 44);
    const int bandTop = top + room - band;
    const int body = room - band;

    // A positive size is required because it is the divisor of the bar and the upper limit of the
    // clamp.
    if (state == downloading && job != nullptr && info.size > 0)
    {
        const int trackHeight = std::min (band, 6);
        const auto done = std::clamp<int64_t> (job->done.load(), 0, info.size);
        g.setColour (colourPressed);
        g.fillRoundedRectangle (juce::Rectangle<int> (left, bandTop, width, trackHeight).toFloat(), 3.0f);
        // At least 6 wide, twice the corner radius, so the rounded ends keep their shape at the
        // start. With a width of 372, a quarter of the file fills 93.
        const float fill = std::max ((float) width * (float) done / (float) info.size, 6.0f);
        g.setColour (shownPalette().accentSoft);
        g.fillRoundedRectangle (juce::Rectangle<float> ((float) left, (float) bandTop, fill, (float) trackHeight),
                                3.0f);
        const int textTop = bandTop + trackHeight + 6;
        g.setFont (themeFont (12.0f, 1));
        g.setColour (colourInkSoft);
        g.drawFittedText (translateWith ("Downloading: {done} of {total} MB",
                                         { { "done", megabytesText (done) }, { "total", megabytesText (info.size) } }),
                          left, textTop, width, nonNegative (bandTop + band - textTop), juce::Justification::topLeft,
                          1);
    }
    else if (message.isNotEmpty())
    {
        g.setFont (themeFont (12.0f, 1));
        g.setColour (messageIsWarning ? colourGold : colourInkSoft);
        g.drawFittedText (message, left, bandTop, width, band, juce::Justification::topLeft, 3);
    }

    g.setFont (themeFont (13.0f, 1));
    g.setColour (colourInkSoft);
    if (state == upToDate)
    {
        g.drawFittedText (
            translateWith ("You have the latest version: TAVELIN {version}.", { { "version", runningVersion } }), left,
            top, width, std::min (body, 40), juce::Justification::topLeft, 2);
    }
    else if (state == available || state == downloading)
    {
        const int versionHeight = std::min (body, 20);
        g.drawFittedText (translateWith ("You have TAVELIN {version}.", { { "version", runningVersion } }), left, top,
                          width, versionHeight, juce::Justification::topLeft, 1);
        // The hint is placed from the bottom and the release notes get what lies between. With a
        // body of 194, 174 is left after the version line; less a gap of 6, the hint's 50 and
        // another 6, the notes have 112.
        int rest = body - versionHeight;
        const int notesTop = top + versionHeight + std::min (rest, 6);
        rest -= std::min (rest, 6);
        const int noteHeight = std::min (rest, 50);
        const int noteTop = notesTop + rest - noteHeight;
        const int notesHeight = rest - noteHeight - std::min (rest - noteHeight, 6);

        g.setFont (themeFont (11.5f, 1));
        g.setColour (colourInkMuted);
        const auto note = installKind == 1
            ? translate ("Update downloads the new version, closes TAVELIN, installs it and starts "
                         "TAVELIN again. The system asks for your permission to install.")
            : translate ("This copy runs from its own folder, so TAVELIN does not install the update "
                         "itself. The button opens the download page.");
        g.drawFittedText (note, left, noteTop, width, noteHeight, juce::Justification::topLeft, 3);

        g.setFont (themeFont (13.0f, 1));
        g.setColour (colourInk.withAlpha ((juce::uint8) 0xE6));
        g.drawFittedText (notesText(), left, notesTop, width, notesHeight, juce::Justification::topLeft, 9);
    }
}

} // namespace tavelin
