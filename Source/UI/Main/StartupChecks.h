#pragma once

#include "Source/Core/Runtime/CrashReports.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tavelin
{

namespace core
{
struct AppSettings;
}
class CrashCard;
class UpdateCard;

/** The checks of a start: the update card's hooks, the daily and the asked update check, the offer of the newest
    crash report of an earlier run with the trimming of the crash folder. Links and folders open with the
    desktop's handler. What belongs to other parts comes in through the callbacks below (an unset action does
    nothing, an unset question answers false). Message thread only. */
class StartupChecks
{
public:
    /** The program's version, as the update check and the crash mail name it. */
    static juce::String programVersion();

    /** `owner` is the main component: its size decides whether the update card may show. */
    StartupChecks (juce::Component& owner, core::AppSettings& settings, CrashCard& crashCard, UpdateCard& updateCard);

    /** Gives the update card the installation kind, the version and the signing key, and sets its hooks. */
    void setUpUpdates();
    /** The automatic check, at most once a calendar day, never for a packaged copy. */
    void checkForUpdatesAtStart();
    /** "Check for updates...": leaves the compact modes and checks, showing the card at once. */
    void checkForUpdates();
    /** Shows a found update that waited, once nothing stands in its way (the interface timer asks). */
    void tick();
    /** 0 packaged, 2 a copy of its own; 2 until setUpUpdates. */
    int installKind() const noexcept { return kind; }

    /** Trims the folder to the newest five reports, sets the crash card's hooks and the mail hook, and shows the
        card when asking is on and a report newer than the one asked about exists. */
    void checkCrashReports (const juce::File& folder);
    /** The crash card's "Send": marks the reports as asked and mails the newest unasked one, if any. */
    void sendNewestCrashReport();

    //==============================================================================
    std::function<void()> saveSoon;
    std::function<void()> leaveCompactModes;
    std::function<bool()> isFullScreen;
    /** Whether any card other than the update card shows. */
    std::function<bool()> isAnotherCardShowing;
    /** Today's date as "%Y-%m-%d"; unset: the local clock's. */
    std::function<juce::String()> today;
    /** Mails a report: set by checkCrashReports to open the link, then the folder of the report. */
    std::function<void (const juce::String& mailLink, const core::crash::Report& report)> sendCrashReport;

private:
    juce::String todayText() const;
    bool mayShowUpdate() const;
    void save() const
    {
        if (saveSoon)
            saveSoon();
    }

    juce::Component& owner;
    core::AppSettings& settings;
    CrashCard& crashCard;
    UpdateCard& updateCard;
    juce::File crashes;
    int kind = 2;
};

} // namespace tavelin
