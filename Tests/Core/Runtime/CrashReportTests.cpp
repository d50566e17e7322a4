/*
 * Checks the crash report helpers against real files in temporary folders. A report is a .txt
 * file, with or without a .dmp of the same stem, and the time stamp in the stem puts reports in
 * order. The folder is the only state the helpers share: tests write files into it, call a helper,
 * then look at the list or at what is left on disk. A file asked.txt beside the reports holds the
 * stem that later reports are compared with. The mail tests turn a listed report into a body and a
 * mailto link.
 */
#include "Source/Core/Runtime/CrashReports.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tavelin::core::crash;

namespace
{
// Creates the file or replaces its content, so a test can rewrite asked.txt or a report halfway
// through. The default text keeps the file from being empty.
void touch (const juce::File& folder, const juce::String& name, const juce::String& text = "x")
{
    folder.getChildFile (name).replaceWithText (text);
}
} // namespace

TEST (CrashReports, StemPattern)
{
    // The rejected rows each break one rule: seven date digits, an underscore, lower-case letters,
    // seven time digits, a letter among the digits, no text at all.
    struct Case
    {
        const char* name;
        bool valid;
    } cases[] = {
        { "TAVELIN-20261215-031500", true },  { "TAVELIN-99999999-999999", true }, // dates need not make sense
        { "TAVELIN-2026121-031500", false },  { "TAVELIN-20261215_031500", false },
        { "tavelin-20261215-031500", false }, { "TAVELIN-20261215-0315001", false },
        { "TAVELIN-2026121a-031500", false }, { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isCrashReportStem (c.name), c.valid) << c.name;
}

TEST (CrashReports, ListingPairsFilesNewestFirst)
{
    const auto folder = tavelin::test::makeTempFolder ("crashes");
    touch (folder, "TAVELIN-20261214-100000.txt");
    touch (folder, "TAVELIN-20261214-100000.dmp");
    touch (folder, "TAVELIN-20261215-100000.txt");
    touch (folder, "TAVELIN-20261216-10000.txt"); // a digit short
    touch (folder, "TAVELIN-20261216_100000.txt"); // underscore
    touch (folder, "TAVELIN-20261217-100000.log"); // other extension
    touch (folder, "TAVELIN-20261213-100000.TXT"); // extensions compare in lower case
    // A directory with a well-formed report name. Its stamp is the newest here, so it would come
    // out as reports[0] if directories were listed.
    folder.getChildFile ("TAVELIN-20261218-100000.txt").createDirectory();

    const auto reports = listCrashReports (folder);
    // Three remain: the 15th, the 14th with its .txt and .dmp joined into one entry, and the 13th
    // with its upper-case extension. The assertion ends the test before a shorter list is indexed.
    ASSERT_EQ (reports.size(), 3u);
    EXPECT_EQ (reports[0].name, "TAVELIN-20261215-100000");
    EXPECT_EQ (reports[0].dumpFile, juce::File());
    EXPECT_EQ (reports[0].textFile.getFileName(), "TAVELIN-20261215-100000.txt");
    EXPECT_EQ (reports[1].name, "TAVELIN-20261214-100000");
    EXPECT_EQ (reports[1].dumpFile.getFileName(), "TAVELIN-20261214-100000.dmp");
    EXPECT_EQ (reports[2].name, "TAVELIN-20261213-100000");

    EXPECT_TRUE (listCrashReports (folder.getChildFile ("missing")).empty());
}

TEST (CrashReports, PruningKeepsTheNewestFive)
{
    const auto folder = tavelin::test::makeTempFolder ("crashes");
    // Days 10 to 16 make seven reports of two files each.
    for (int day = 10; day < 17; ++day)
    {
        touch (folder, "TAVELIN-202612" + juce::String (day) + "-120000.txt");
        touch (folder, "TAVELIN-202612" + juce::String (day) + "-120000.dmp");
    }
    touch (folder, "notes.txt");
    // The result counts reports, not files: seven less the five kept is 2, although each of those
    // had a .txt and a .dmp.
    EXPECT_EQ (pruneCrashReports (folder), 2);
    const auto reports = listCrashReports (folder);
    ASSERT_EQ (reports.size(), 5u);
    // The list runs from day 16 down to day 12, so back() is the oldest report kept.
    EXPECT_EQ (reports.back().name, "TAVELIN-20261212-120000");
    EXPECT_FALSE (folder.getChildFile ("TAVELIN-20261211-120000.dmp").exists());
    EXPECT_TRUE (folder.getChildFile ("notes.txt").exists());
    EXPECT_EQ (pruneCrashReports (folder), 0);
    EXPECT_EQ (pruneCrashReports (folder.getChildFile ("missing")), 0);
}

TEST (CrashReports, AskedAboutReports)
{
    const auto folder = tavelin::test::makeTempFolder ("crashes");
    EXPECT_FALSE (hasUnaskedReport (folder, true));
    markReportsAsked (folder);
    EXPECT_FALSE (folder.getChildFile ("asked.txt").exists()) << "nothing to mark";

    touch (folder, "TAVELIN-20261214-100000.txt");
    EXPECT_TRUE (hasUnaskedReport (folder, true)) << "no asked.txt: every report is unasked";
    // With false as the second argument the answer is no, although the same folder has just given
    // yes.
    EXPECT_FALSE (hasUnaskedReport (folder, false));

    markReportsAsked (folder);
    EXPECT_EQ (readAskedReport (folder), "TAVELIN-20261214-100000");
    EXPECT_FALSE (hasUnaskedReport (folder, true));

    // A stamp later than the one in asked.txt makes the folder count as unasked again.
    touch (folder, "TAVELIN-20261215-100000.txt");
    EXPECT_EQ (newestUnaskedReport (folder).name, "TAVELIN-20261215-100000");

    touch (folder, "asked.txt", "  TAVELIN-20261215-100000 \n");
    EXPECT_FALSE (hasUnaskedReport (folder, true)) << "trimmed";

    // An overlong asked.txt reads as no name, which puts the folder back in the state it had
    // before asked.txt existed.
    touch (folder, "asked.txt", juce::String::repeatedString ("Z", 300));
    EXPECT_EQ (readAskedReport (folder), "") << "300 bytes count as empty";
    EXPECT_TRUE (hasUnaskedReport (folder, true));
}

TEST (CrashReports, MailBodyLeavesPathsOut)
{
    const auto folder = tavelin::test::makeTempFolder ("crashes");
    const auto longLine = juce::String::repeatedString ("L", 150);
    // Lines with a path are dropped whole, and so is the blank one. The others are trimmed and end
    // in a plain \n, and the 150 letters are cut to the first 120.
    touch (folder, "TAVELIN-20261215-100000.txt",
           "TAVELIN crash report\r\nVersion: 1.5.2\r\nSystem: Linux 6.1.0 (64-bit)\r\n\r\n"
           "Module: /usr/lib/tavelin/tavelin+0x1234\r\nModule: C:\\Program Files\\x.dll\r\nUNC \\\\server\\share\r\n"
               + longLine + "\r\n  Exception: 0xC0000005 (access violation)  \r\n");
    touch (folder, "TAVELIN-20261215-100000.dmp");
    // The report holds file locations, not text. The body is read from disk on each call, which is
    // why this same object gives another result after the rewrite below.
    const auto report = listCrashReports (folder).front();

    const auto body = crashReportMailBody ("1.5.2", report);
    EXPECT_EQ (body,
               "TAVELIN 1.5.2 closed unexpectedly.\n\n"
               "Please attach the files of the report (the folder with them has just opened):\n"
               "  TAVELIN-20261215-100000.dmp\n  TAVELIN-20261215-100000.txt\n"
               "\nWhat were you doing when it happened? (optional)\n\n\n"
               "----\nTAVELIN crash report\nVersion: 1.5.2\nSystem: Linux 6.1.0 (64-bit)\n"
                   + longLine.substring (0, 120) + "\nException: 0xC0000005 (access violation)\n");

    // a large report adds no lines
    touch (folder, "TAVELIN-20261215-100000.txt", juce::String::repeatedString ("line\n", 1800));
    // 1,800 lines of five characters make at least 9,000 bytes, and the body then stops after the
    // question, without the ---- block.
    EXPECT_TRUE (crashReportMailBody ("1.5.2", report).endsWith ("(optional)\n\n\n"));
}

TEST (CrashReports, MailLink)
{
    Report none;
    EXPECT_EQ (crashReportSubject ("1.5.2"), "TAVELIN 1.5.2 crash report");
    // A report without files still gives a complete link. Spaces turn into %20, and line breaks of
    // the body must be escaped as well.
    const auto link = crashReportMailLink ("1.5.2", none);
    EXPECT_TRUE (link.startsWith ("mailto:" + supportMailAddress() + "?subject=TAVELIN%201.5.2%20crash%20report&body="))
        << link;
    EXPECT_TRUE (link.contains ("(optional)")) << "round brackets stay";
    EXPECT_FALSE (link.containsChar ('\n'));
}
