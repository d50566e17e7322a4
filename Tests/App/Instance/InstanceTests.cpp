#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace
{
struct InstanceFixture : ::testing::Test
{
    void SetUp() override
    {
        folder = tavelin::test::makeTempFolder ("inst");
        log = folder.getChildFile ("batches.log");
        ::setenv ("TAVELIN_TEST_BATCH_LOG", log.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        if (primary.isRunning())
            primary.kill();
    }

    /** What the first instance recorded: "ready", then one line per delivered batch. */
    juce::StringArray logLines() const
    {
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        lines.removeEmptyStrings();
        for (int i = lines.size(); --i >= 0;)
            if (lines[i].startsWith ("start "))
                lines.remove (i);
        return lines;
    }

    /** When each later start's command line reached the first instance (millisecond counter). */
    juce::Array<uint32_t> handOverTimes() const
    {
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        juce::Array<uint32_t> times;
        for (const auto& line : lines)
            if (line.startsWith ("start "))
                times.add ((uint32_t) line.substring (6).getLargeIntValue());
        return times;
    }

    void startPrimary()
    {
        ASSERT_TRUE (primary.start (juce::StringArray { TAVELIN_RECORDER_PATH }, 0));
        for (int i = 0; i < 600 && ! logLines().contains ("ready"); ++i)
            juce::Thread::sleep (50);
        ASSERT_TRUE (logLines().contains ("ready")) << "the first instance did not start";
    }

    juce::File file (const char* name) const
    {
        auto f = folder.getChildFile (name);
        f.replaceWithText ("x");
        return f;
    }

    juce::File folder, log;
    juce::ChildProcess primary;
};
} // namespace

TEST_F (InstanceFixture, SecondStartHandsItsFileOver)
{
    startPrimary();
    const auto wav = file ("song.wav");
    const auto started = juce::Time::currentTimeMillis();
    juce::ChildProcess second;
    ASSERT_TRUE (second.start (juce::StringArray { TAVELIN_RECORDER_PATH, wav.getFullPathName() }, 0));
    // about a second on an idle machine; sanitizer builds on a loaded machine take longer to start
    ASSERT_TRUE (second.waitForProcessToFinish (15000)) << "the second start must end";
    const auto ended = juce::Time::currentTimeMillis();
    RecordProperty ("secondStartMs", (int) (ended - started));

    for (int i = 0; i < 200 && logLines().size() < 2; ++i)
        juce::Thread::sleep (50);
    const auto lines = logLines();
    ASSERT_EQ (lines.size(), 2) << log.loadFileAsString();
    EXPECT_TRUE (lines[1].endsWith (" song.wav"));
    const auto deliveredAt = lines[1].upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();
    EXPECT_GE (deliveredAt - started, 350) << "delivered 350 ms after the hand-over";
    EXPECT_LT (deliveredAt - ended, 5000);
}

TEST_F (InstanceFixture, QuickStartsGiveOneSortedBatch)
{
    startPrimary();
    // five starts at once, as a desktop does for a multi-selection
    juce::OwnedArray<juce::ChildProcess> starts;
    for (auto* name : { "b10.wav", "b2.wav", "B3.wav", "b1.wav", "b20.wav" })
    {
        auto* start = starts.add (new juce::ChildProcess());
        ASSERT_TRUE (start->start (juce::StringArray { TAVELIN_RECORDER_PATH, file (name).getFullPathName() }, 0));
    }
    for (auto* start : starts)
        ASSERT_TRUE (start->waitForProcessToFinish (15000));
    for (int i = 0; i < 200 && logLines().size() < 2; ++i)
        juce::Thread::sleep (50);
    juce::Thread::sleep (1500);
    const auto times = handOverTimes();
    ASSERT_EQ (times.size(), 5);
    // one batch needs each start within 350 ms of the one before, inside the first second
    for (int i = 1; i < times.size(); ++i)
        if (times[i] - times[i - 1] >= 300 || times[i] - times[0] >= 950)
            GTEST_SKIP() << "the machine was too slow to start five processes within one batch";
    const auto lines = logLines();
    ASSERT_EQ (lines.size(), 2) << log.loadFileAsString();
    EXPECT_TRUE (lines[1].endsWith (" b1.wav b2.wav B3.wav b10.wav b20.wav")) << lines[1];
}

TEST (CrashDrill, LeavesOneReport)
{
    struct Case
    {
        const char* kind;
        const char* exception;
    } cases[] = { { "invalid", "0xE0000002 (invalid parameter in the C runtime)" },
                  { "purecall", "0xE0000001 (pure virtual call)" },
                  { "other", "0xC0000005 (access violation)" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        const auto folder = tavelin::test::makeTempFolder ("drill");
        juce::ChildProcess drill;
        ASSERT_TRUE (drill.start (juce::StringArray { TAVELIN_PLAYER_PATH, "--crash-test", folder.getFullPathName(), c.kind }, 0));
        ASSERT_TRUE (drill.waitForProcessToFinish (10000));
        const auto reports = folder.findChildFiles (juce::File::findFiles, false, "*");
        ASSERT_EQ (reports.size(), 1);
        EXPECT_TRUE (reports[0].getFileName().matchesWildcard ("TAVELIN-????????-??????.txt", false));
        const auto text = reports[0].loadFileAsString();
        EXPECT_TRUE (text.startsWith ("TAVELIN crash report\r\nVersion: 1.5.2\r\nSystem: Linux ")) << text;
        EXPECT_TRUE (text.contains ("Exception: " + juce::String (c.exception) + "\r\n")) << text;
    }
}

TEST (CrashDrill, RelativeFolderUsesTheDataFolder)
{
    tavelin::test::ScopedTempHome home;
    juce::ChildProcess drill;
    ASSERT_TRUE (drill.start (juce::StringArray { TAVELIN_PLAYER_PATH, "--crash-test", "relative/folder", "x" }, 0));
    ASSERT_TRUE (drill.waitForProcessToFinish (10000));
    const auto crashes = home.home().getChildFile (".config/HOLLOWMERESTANE/TAVELIN/crashes");
    EXPECT_EQ (crashes.findChildFiles (juce::File::findFiles, false, "TAVELIN-*.txt").size(), 1);
}
