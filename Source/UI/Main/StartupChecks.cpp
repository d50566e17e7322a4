/*
 * Connects the update card and the crash card to the settings, the desktop and the owner's window.
 * setUpUpdates fills in the update card and its hooks and belongs before the checks, which read
 * the installation kind it stores. checkCrashReports remembers the folder that the crash card's
 * buttons use later. The hooks capture this object, so it has to live as long as the cards may
 * call them.
 */
#include "StartupChecks.h"

#include "Source/Core/Packs/SignedText.h"
#include "Source/Core/Runtime/UpdateList.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/Platform/InstallationKind.h"
#include "Source/Platform/SystemOpen.h"
#include "Source/UI/Cards/CrashCard.h"
#include "Source/UI/Cards/UpdateCard.h"
#include "Source/UI/Chrome/WindowChrome.h"

namespace tavelin
{

juce::String StartupChecks::programVersion()
{
    return JUCE_APPLICATION_VERSION_STRING;
}

StartupChecks::StartupChecks (juce::Component& ownerToUse, core::AppSettings& settingsToUse, CrashCard& crash,
                              UpdateCard& update)
    : owner (ownerToUse), settings (settingsToUse), crashCard (crash), updateCard (update)
{
}

juce::String StartupChecks::todayText() const
{
    return today ? today() : core::checkDateText (juce::Time::currentTimeMillis());
}

bool StartupChecks::mayShowUpdate() const
{
    // Refuses in full screen, while the owner has no width yet, and at a compact height. An unset
    // question counts as no obstacle.
    if ((isFullScreen && isFullScreen()) || owner.getWidth() < 1 || isCompact (owner.getHeight()))
        return false;
    return ! (isAnotherCardShowing && isAnotherCardShowing());
}

//==============================================================================
void StartupChecks::setUpUpdates()
{
    kind = platform::installationKind();
    updateCard.installKind = kind;
    updateCard.runningVersion = programVersion();
    updateCard.keyText = core::signingKeyText();

    // Read from the settings at each call, so a version skipped during this run counts at once.
    updateCard.skippedVersion = [this] { return settings.updateSkipVersion; };
    updateCard.onSkipVersion = [this] (const juce::String& version) {
        settings.updateSkipVersion = version;
        save();
    };
    // The stored day is what isDailyCheckDue compares with today at the next start.
    updateCard.onChecked = [this] {
        settings.updateLastCheck = todayText();
        save();
    };
    updateCard.canPopUp = [this] { return mayShowUpdate(); };
    // no copy of ours installs itself here: the offer leads to the download page
    updateCard.openDownloadPage = [] { platform::openWithSystem (core::updateDownloadPage()); };
}

void StartupChecks::checkForUpdatesAtStart()
{
    if (core::isDailyCheckDue (settings.updateAutoCheck, todayText(), settings.updateLastCheck, kind))
        updateCard.check (false);
}

void StartupChecks::checkForUpdates()
{
    if (kind == 0)
        return;
    // Comes before the check, because the card needs more room than a compact window gives.
    if (leaveCompactModes)
        leaveCompactModes();
    updateCard.check (true);
}

void StartupChecks::tick()
{
    updateCard.showIfPending();
}

//==============================================================================
void StartupChecks::checkCrashReports (const juce::File& folder)
{
    crashes = folder;
    // Trimmed before the question below, so that a report removed here is not offered.
    core::crash::pruneCrashReports (folder);

    // only the text report exists here; the folder that holds it opens beside the letter
    sendCrashReport = [] (const juce::String& link, const core::crash::Report& report) {
        platform::openWithSystem (link);
        // The text report is preferred, with the dump as fallback. If neither has a path, no
        // folder is opened.
        const auto file = report.textFile.existsAsFile() ? report.textFile : report.dumpFile;
        if (file.getFullPathName().isNotEmpty())
            platform::openWithSystem (file.getParentDirectory().getFullPathName());
    };

    crashCard.onSend = [this] { sendNewestCrashReport(); };
    crashCard.onNotNow = [this] { core::crash::markReportsAsked (crashes); };
    // Marks the present reports as asked and also turns asking off for later ones; "Not now" does
    // only the first.
    crashCard.onNeverAsk = [this] {
        core::crash::markReportsAsked (crashes);
        settings.crashAsk = false;
        save();
    };

    if (core::crash::hasUnaskedReport (folder, settings.crashAsk))
        crashCard.show();
}

void StartupChecks::sendNewestCrashReport()
{
    // Fetched before the marking, since afterwards no report would count as unasked. An empty name
    // means there was none to send.
    const auto report = core::crash::newestUnaskedReport (crashes);
    core::crash::markReportsAsked (crashes);
    if (report.name.isNotEmpty() && sendCrashReport)
        sendCrashReport (core::crash::crashReportMailLink (programVersion(), report), report);
}

} // namespace tavelin
