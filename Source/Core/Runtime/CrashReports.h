#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tavelin::core::crash
{

/** One crash report: its name ("TAVELIN-YYYYMMDD-HHMMSS") and its two files, either of which may be missing
    (a default File). An empty name means there is no report. */
struct Report
{
    juce::String name;
    juce::File dumpFile;
    juce::File textFile;
};

/** The data folder's "crashes" folder. */
juce::File crashFolder();

/** "TAVELIN-" followed by 8 digits, "-" and 6 digits. */
bool isCrashReportStem (const juce::String& name);

/** Every report in the folder, newest first; empty when the folder does not exist. Message thread. */
std::vector<Report> listCrashReports (const juce::File& folder);

/** Deletes both files of every report after the newest five; returns how many reports went. */
int pruneCrashReports (const juce::File& folder);

/** The name kept in "asked.txt", trimmed; empty when missing, a folder, or 256 bytes or larger. */
juce::String readAskedReport (const juce::File& folder);

/** The newest report when it is newer than the one asked about, else an empty report. */
Report newestUnaskedReport (const juce::File& folder);
bool hasUnaskedReport (const juce::File& folder, bool askingEnabled);

/** Remembers the newest report as asked about; does nothing when there is no report. */
void markReportsAsked (const juce::File& folder);

juce::String crashReportSubject (const juce::String& version);
juce::String crashReportMailBody (const juce::String& version, const Report& report);
juce::String crashReportMailLink (const juce::String& version, const Report& report);

/** The address crash reports are mailed to (a build setting). */
juce::String supportMailAddress();

} // namespace tavelin::core::crash
