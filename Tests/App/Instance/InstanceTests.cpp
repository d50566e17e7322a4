#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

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
        for (int i = 0; i < 1800 && ! logLines().contains ("ready"); ++i)
            juce::Thread::sleep (50);
        ASSERT_TRUE (logLines().contains ("ready")) << "the first instance did not start";
    }

    /** Waits until a delivered batch names `name`. */
    bool delivered (const juce::String& name, int timeoutMs = 15000) const
    {
        for (int waited = 0; waited < timeoutMs; waited += 50)
        {
            for (const auto& line : logLines())
                if (line.endsWith (" " + name))
                    return true;
            juce::Thread::sleep (50);
        }
        return false;
    }

    /** A later start handing `wav` over; it has to end by itself. Its standard error goes to `errors`. */
    void handOver (const juce::File& wav, juce::String* errors = nullptr)
    {
        juce::ChildProcess second;
        ASSERT_TRUE (second.start (juce::StringArray { TAVELIN_RECORDER_PATH, wav.getFullPathName() },
                                   errors != nullptr ? juce::ChildProcess::wantStdErr : 0));
        const auto output = errors != nullptr ? second.readAllProcessOutput() : juce::String();
        if (! second.waitForProcessToFinish (15000))
        {
            second.kill();
            FAIL() << "the later start did not end: it ran as an instance of its own";
        }
        if (errors != nullptr)
            *errors = output;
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

TEST_F (InstanceFixture, SilentPeerHoldsNoHandOverUp)
{
    startPrimary();
    const auto socketPath = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {}))
                                .getChildFile ("tavelin/TAVELIN.socket")
                                .getFullPathName();
    struct Case
    {
        const char* name;
        bool sendsLength;
        const char* file;
    } cases[] = { { "sends nothing", false, "quiet1.wav" }, { "sends only the length", true, "quiet2.wav" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int silent = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE (silent, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        socketPath.copyToUTF8 (address.sun_path, sizeof (address.sun_path));
        ASSERT_EQ (::connect (silent, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0) << socketPath;
        if (c.sendsLength)
        {
            const uint32_t size = 100;
            ASSERT_EQ (::send (silent, &size, sizeof (size), MSG_NOSIGNAL), (ssize_t) sizeof (size));
        }
        // the silent peer stays connected all through the later start
        handOver (file (c.file));
        EXPECT_TRUE (delivered (c.file)) << log.loadFileAsString();
        ::close (silent);
    }
}

TEST_F (InstanceFixture, SocketLeftByAnEarlierRunIsReplaced)
{
    const auto runtime = tavelin::test::makeTempFolder ("run");
    ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    const auto folder = runtime.getChildFile ("tavelin");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0700), 0);
    // what a killed or quit instance leaves: a bound socket file that nobody listens on
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    folder.getChildFile ("TAVELIN.socket").getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));
    const int stale = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE (stale, 0);
    ASSERT_EQ (::bind (stale, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ::close (stale);

    startPrimary();
    handOver (file ("after-restart.wav"));
    EXPECT_TRUE (delivered ("after-restart.wav")) << log.loadFileAsString();
}

TEST_F (InstanceFixture, HandOverThatReachesNoInstanceFailsLoudly)
{
    // the lock is held (here by the test) but nothing serves the socket
    const auto runtime = tavelin::test::makeTempFolder ("run");
    ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    const auto folder = runtime.getChildFile ("tavelin");
    ASSERT_TRUE (folder.createDirectory());
    const int lock = ::open (folder.getChildFile ("TAVELIN.lock").getFullPathName().toRawUTF8(),
                             O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (lock, 0);
    ASSERT_EQ (::flock (lock, LOCK_EX | LOCK_NB), 0);

    juce::ChildProcess second;
    ASSERT_TRUE (second.start (juce::StringArray { TAVELIN_RECORDER_PATH, file ("lost.wav").getFullPathName() },
                               juce::ChildProcess::wantStdErr));
    const auto errors = second.readAllProcessOutput();
    ASSERT_TRUE (second.waitForProcessToFinish (15000));
    ::close (lock);
    EXPECT_NE (second.getExitCode(), 0u) << "a start that opened nothing ended as if it had handed its files over";
    EXPECT_TRUE (errors.contains ("nothing was opened")) << errors;
    EXPECT_FALSE (log.existsAsFile()) << "a second instance started: " << log.loadFileAsString();
}

TEST_F (InstanceFixture, FileNamedLikeTheDrillGoesToTheRunningInstance)
{
    startPrimary();
    handOver (file ("mix--crash-test.mp3"));
    EXPECT_TRUE (delivered ("mix--crash-test.mp3")) << log.loadFileAsString();
    const auto lines = logLines();
    EXPECT_EQ (std::count (lines.begin(), lines.end(), juce::String ("ready")), 1) << "a second instance started";
}

TEST_F (InstanceFixture, UnusableRuntimeFolderFallsBackToAPrivateOne)
{
    const tavelin::test::ScopedTempHome home;
    // a regular file where the runtime folder should be: nothing can be made below it, not even by root
    const auto notAFolder = home.home().getChildFile ("not-a-folder");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    ::setenv ("XDG_RUNTIME_DIR", notAFolder.getFullPathName().toRawUTF8(), 1);

    startPrimary();
    ASSERT_TRUE (primary.isRunning()) << "the player took the failed lock for a running instance";
    const auto fallback = home.home().getChildFile (".config/tavelin");
    struct stat info
    {};
    ASSERT_EQ (::stat (fallback.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    juce::String errors;
    handOver (file ("fallback.wav"), &errors);
    EXPECT_TRUE (delivered ("fallback.wav")) << log.loadFileAsString();
    EXPECT_TRUE (errors.contains ("XDG_RUNTIME_DIR") && errors.contains (fallback.getFullPathName())) << errors;
    primary.kill(); // before the temporary home goes
}

TEST_F (InstanceFixture, FirstStartMakesPrivateFoldersBelowXdgConfigHome)
{
    const tavelin::test::ScopedTempHome home;
    const auto config = home.home().getChildFile ("config-elsewhere");
    const auto userHome = home.home().getChildFile ("user");
    ASSERT_TRUE (userHome.createDirectory());
    ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    ::setenv ("HOME", userHome.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_RUNTIME_DIR");

    startPrimary();
    for (const auto* below :
         { "", "HOLLOWMERESTANE", "HOLLOWMERESTANE/TAVELIN", "HOLLOWMERESTANE/TAVELIN/crashes", "tavelin" })
    {
        SCOPED_TRACE (below);
        struct stat info
        {};
        ASSERT_EQ (::stat (config.getChildFile (below).getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0700u);
    }
    EXPECT_FALSE (userHome.getChildFile (".config").exists()) << "HOME/.config is used despite XDG_CONFIG_HOME";
    primary.kill(); // before the temporary home goes
}

/** The batch sizes the first instance's rule makes of these arrival times (its millisecond counter): a start
    within 350 ms of the one before joins the open batch and, inside the batch's first second, extends its wait.
    Empty when an arrival lies within `margin` ms of either boundary, where the message thread's own delay decides. */
std::vector<int> expectedBatchSizes (const juce::Array<uint32_t>& times, int64_t margin)
{
    std::vector<int> sizes;
    int64_t started = 0, deadline = 0;
    for (const auto arrival : times)
    {
        const auto t = (int64_t) arrival;
        if (! sizes.empty() && std::abs (t - deadline) < margin)
            return {};
        if (sizes.empty() || t >= deadline)
        {
            sizes.push_back (1);
            started = t;
            deadline = t + 350;
            continue;
        }
        ++sizes.back();
        if (std::abs (t - started - 1000) < margin)
            return {};
        if (t - started < 1000)
            deadline = t + 350;
    }
    return sizes;
}

TEST_F (InstanceFixture, QuickStartsGiveOneSortedBatch)
{
    const juce::StringArray names { "b10.wav", "b2.wav", "B3.wav", "b1.wav", "b20.wav" };
    const juce::StringArray sorted { "b1.wav", "b2.wav", "B3.wav", "b10.wav", "b20.wav" };
    // a loaded machine may start the five processes too far apart for one batch: then the batches must be the ones
    // the rule makes of the logged arrivals; a round whose arrivals sit on a boundary is run again
    for (int round = 0;; ++round)
    {
        // each round's instances meet in a runtime folder of their own
        const auto runtime = tavelin::test::makeTempFolder ("run");
        ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
        startPrimary();
        // five starts at once, as a desktop does for a multi-selection
        juce::OwnedArray<juce::ChildProcess> starts;
        for (const auto& name : names)
        {
            auto* start = starts.add (new juce::ChildProcess());
            ASSERT_TRUE (start->start (
                juce::StringArray { TAVELIN_RECORDER_PATH, file (name.toRawUTF8()).getFullPathName() }, 0));
        }
        for (auto* start : starts)
            ASSERT_TRUE (start->waitForProcessToFinish (15000));
        juce::StringArray batches;
        for (int waited = 0; waited < 15000; waited += 50)
        {
            batches = logLines();
            batches.removeString ("ready");
            int delivered = 0;
            for (const auto& line : batches)
                delivered += juce::StringArray::fromTokens (line, " ", "").size() - 1;
            if (delivered >= names.size())
                break;
            juce::Thread::sleep (50);
        }
        const auto times = handOverTimes();
        ASSERT_EQ (times.size(), 5);
        const auto sizes = expectedBatchSizes (times, 60);
        if (sizes.empty() && round < 4)
        {
            primary.kill();
            primary.waitForProcessToFinish (5000);
            log.deleteFile();
            continue;
        }
        ASSERT_FALSE (sizes.empty()) << "every round's arrivals sat on a batch boundary: " << log.loadFileAsString();
        ASSERT_EQ (batches.size(), (int) sizes.size()) << log.loadFileAsString();
        juce::StringArray all;
        for (int b = 0; b < batches.size(); ++b)
        {
            auto batch = juce::StringArray::fromTokens (batches[b], " ", "");
            batch.remove (0); // the delivery time
            EXPECT_EQ (batch.size(), sizes[(size_t) b]) << log.loadFileAsString();
            auto inOrder = batch;
            inOrder.sortNatural();
            EXPECT_EQ (batch, inOrder) << "each batch of several starts is sorted: " << batches[b];
            all.addArray (batch);
        }
        all.sortNatural();
        EXPECT_EQ (all, sorted) << log.loadFileAsString();
        if (sizes.size() == 1)
            EXPECT_TRUE (batches[0].endsWith (" b1.wav b2.wav B3.wav b10.wav b20.wav")) << batches[0];
        return;
    }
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
        ASSERT_TRUE (drill.start (
            juce::StringArray { TAVELIN_PLAYER_PATH, "--crash-test", folder.getFullPathName(), c.kind }, 0));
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
