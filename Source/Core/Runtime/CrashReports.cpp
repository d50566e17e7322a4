/*
 * Finds crash reports by their file names, works out whether the newest one still has to be
 * brought up with the user, and composes the mail about it. The listing joins the files that share
 * a name and sorts them newest first; pruning, asking and marking all rely on that order. The only
 * memory between runs is the name in "asked.txt". Marking overwrites it with the newest name, so
 * look for an unasked report before marking.
 */
#include "CrashReports.h"

#include "Source/Core/Settings/AppSettings.h"
#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Files/LongPath.h"

#include <algorithm>
#include <cstring>

#ifndef TAVELIN_SUPPORT_MAIL
#define TAVELIN_SUPPORT_MAIL "support@hollowmerestane.com"
#endif

namespace tavelin::core::crash
{

namespace
{
const juce::String prefix ("TAVELIN-");
constexpr size_t keptReports = 5;
constexpr int askedFileLimit = 256;
constexpr int mailedReportLimit = 8192;
constexpr int mailedLineLength = 120;

// containsOnly is true for an empty string, hence the first test.
bool allDigits (const juce::String& s)
{
    return s.isNotEmpty() && s.containsOnly ("0123456789");
}

juce::File askedFile (const juce::File& folder)
{
    // The name lacks the report prefix, so listing and pruning pass over this file.
    return folder.getChildFile ("asked.txt");
}
} // namespace

juce::File crashFolder()
{
    return dataFolder().getChildFile ("crashes");
}

juce::String supportMailAddress()
{
    return TAVELIN_SUPPORT_MAIL;
}

bool isCrashReportStem (const juce::String& name)
{
    // 15 is 8 digits, the dash and 6 digits. With the length fixed here, the cuts below cannot
    // come out short.
    if (! name.startsWith (prefix) || name.length() != prefix.length() + 15)
        return false;
    const auto rest = name.substring (prefix.length());
    // Only digits are checked, not a real date: "TAVELIN-99999999-999999" passes.
    return allDigits (rest.substring (0, 8)) && rest[8] == '-' && allDigits (rest.substring (9));
}

std::vector<Report> listCrashReports (const juce::File& folder)
{
    std::vector<Report> reports;
    if (! isExistingFolder (folder))
        return reports;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, prefix + "*"))
    {
        const auto extension = file.getFileExtension().toLowerCase();
        const auto stem = file.getFileNameWithoutExtension();
        // The search pattern checks only the prefix, so other endings and malformed names are
        // dropped here.
        if ((extension != ".dmp" && extension != ".txt") || ! isCrashReportStem (stem))
            continue;
        // The two files of a report may turn up in either order; the first makes the entry and the
        // second joins it.
        auto it = std::find_if (reports.begin(), reports.end(), [&] (const Report& r) { return r.name == stem; });
        if (it == reports.end())
        {
            reports.push_back ({ stem, {}, {} });
            // push_back may move the vector's storage, so the iterator is taken afresh.
            it = reports.end() - 1;
        }
        (extension == ".dmp" ? it->dumpFile : it->textFile) = file;
    }
    // names hold the time digit by digit, so byte order is time order
    std::sort (reports.begin(), reports.end(), [] (const Report& a, const Report& b) {
        return std::strcmp (a.name.toRawUTF8(), b.name.toRawUTF8()) > 0;
    });
    return reports;
}

int pruneCrashReports (const juce::File& folder)
{
    const auto reports = listCrashReports (folder);
    int removed = 0;
    // The newest five are at 0 to 4. With seven reports, those at 5 and 6 go and the result is 2.
    for (size_t i = keptReports; i < reports.size(); ++i)
    {
        for (const auto& f : { reports[i].dumpFile, reports[i].textFile })
            if (f.getFullPathName().isNotEmpty())
                f.deleteFile();
        ++removed;
    }
    return removed;
}

juce::String readAskedReport (const juce::File& folder)
{
    const auto file = askedFile (folder);
    juce::MemoryBlock bytes;
    if (readRegularFile (file, askedFileLimit - 1, bytes) != RegularFileRead::ok)
        return {};
    // A line break after the name would upset the comparison in newestUnaskedReport.
    return bytes.toString().trim();
}

Report newestUnaskedReport (const juce::File& folder)
{
    const auto reports = listCrashReports (folder);
    if (reports.empty())
        return {};
    const auto asked = readAskedReport (folder);
    // An empty name sorts before every report, so with nothing asked yet the newest one counts. If
    // the report asked about has been deleted, an older one left at the front compares lower and
    // is not brought up.
    if (std::strcmp (reports.front().name.toRawUTF8(), asked.toRawUTF8()) > 0)
        return reports.front();
    return {};
}

bool hasUnaskedReport (const juce::File& folder, bool askingEnabled)
{
    // With asking switched off the folder is not read at all.
    return askingEnabled && newestUnaskedReport (folder).name.isNotEmpty();
}

void markReportsAsked (const juce::File& folder)
{
    const auto reports = listCrashReports (folder);
    // Storing the newest name settles the older reports too, since only a later name compares
    // greater.
    if (! reports.empty())
        writeDataFileAtomically (askedFile (folder), reports.front().name);
}

juce::String crashReportSubject (const juce::String& version)
{
    return "TAVELIN " + version + " crash report";
}

juce::String crashReportMailBody (const juce::String& version, const Report& report)
{
    juce::String body;
    body << "TAVELIN " << version << " closed unexpectedly.\n\n";
    body << "Please attach the files of the report (the folder with them has just opened):\n";
    // A missing file is a default File with an empty path and gets no line.
    for (const auto& f : { report.dumpFile, report.textFile })
        if (f.getFullPathName().isNotEmpty())
            body << "  " << f.getFileName() << "\n";
    body << "\nWhat were you doing when it happened? (optional)\n\n\n";

    const auto& text = report.textFile;
    juce::MemoryBlock bytes;
    if (readRegularFile (text, mailedReportLimit - 1, bytes) == RegularFileRead::ok)
    {
        body << "----\n";
        juce::StringArray lines;
        lines.addLines (bytes.toString());
        for (auto line : lines)
        {
            // Trimmed first, so a line of blanks counts as empty. In the test below a single "/"
            // is enough to leave a line out, even one without a path.
            line = line.trim();
            // lines with paths (the faulting module's, for one) stay out of the mail
            if (line.isEmpty() || line.contains (":\\") || line.contains ("\\\\") || line.containsChar ('/'))
                continue;
            // Cuts long lines to 120 characters, which helps to keep the mail link short.
            body << line.substring (0, mailedLineLength) << "\n";
        }
    }
    return body;
}

juce::String crashReportMailLink (const juce::String& version, const Report& report)
{
    // Subject and body are escaped as parameters; a bare "&" in either would otherwise end it
    // early.
    return "mailto:" + supportMailAddress()
        + "?subject=" + juce::URL::addEscapeChars (crashReportSubject (version), true, true)
        + "&body=" + juce::URL::addEscapeChars (crashReportMailBody (version, report), true, true);
}

} // namespace tavelin::core::crash
