/*
 * Runs the data-file helpers against real files in temporary folders: saves that replace the
 * target in one step, the .bad copy kept of a file that can't be parsed, size-limited reads that
 * refuse pipes and devices, and the removal of leftover temporary files. The later tests cover
 * tolerant UTF-8 decoding and the JSON text written to disk, ending with a parse of the written
 * text back into values. Several tests need POSIX calls such as fork, mkfifo and stat. Each test
 * builds the folders and files it needs, so they don't depend on the order they run in.
 */
#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Files/JsonDocument.h"
#include "Source/Core/Files/RandomAccessBytes.h"
#include "Source/Core/Files/RegularFileStream.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

using namespace tavelin::core;

namespace
{
// The struct starts zeroed, so a path that stat can't find gives 0 and fails a comparison with
// 0600 or 0700 instead of matching by chance.
mode_t modeOf (const juce::File& f)
{
    struct stat info
    {};
    ::stat (f.getFullPathName().toRawUTF8(), &info);
    // st_mode also carries the file type; the mask leaves the nine permission bits that the tests
    // compare.
    return info.st_mode & 0777;
}
} // namespace

TEST (DataFile, WritesPrivateFileInPrivateFolder)
{
    // getChildFile builds a path without touching the disk, so the save itself has to create both
    // levels. The folder mode checked below is therefore the one the save chose.
    auto folder = tavelin::test::makeTempFolder ("data").getChildFile ("HOLLOWMERESTANE/TAVELIN");
    auto target = folder.getChildFile ("Session.json");
    ASSERT_TRUE (writeDataFileAtomically (target, juce::String ("{\"version\": 1}")));
    EXPECT_EQ (target.loadFileAsString(), "{\"version\": 1}");
    EXPECT_EQ (modeOf (target), 0600u);
    EXPECT_EQ (modeOf (folder), 0700u);

    // The second text is shorter than the first, so leftovers of the old content would show in the
    // comparison.
    ASSERT_TRUE (writeDataFileAtomically (target, juce::String ("second")));
    EXPECT_EQ (target.loadFileAsString(), "second");
    // This count skips hidden files, and the temporary names begin with a dot, so a leftover would
    // slip past it. The next check looks for those names directly.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
               1);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, ".*.tmp"), 0) << "no temporary file left";
}

TEST (DataFile, FailureLeavesOldFileIntact)
{
    auto folder = tavelin::test::makeTempFolder ("data");
    auto target = folder.getChildFile ("Queue.m3u8");
    ASSERT_TRUE (writeDataFileAtomically (target, juce::String ("old")));
    // the target is now a folder that cannot be replaced by a file
    auto blocked = folder.getChildFile ("blocked");
    // Creating x also creates its parent, so blocked becomes a folder with content, which a rename
    // can't replace with a file.
    ASSERT_TRUE (blocked.getChildFile ("x").create());
    EXPECT_FALSE (writeDataFileAtomically (blocked, juce::String ("new")));
    EXPECT_TRUE (blocked.isDirectory());
    EXPECT_EQ (target.loadFileAsString(), "old");
    // A default juce::File has an empty path; the save has to report failure for it.
    EXPECT_FALSE (writeDataFileAtomically (juce::File(), juce::String ("x")));
}

TEST (DataFile, ConcurrentWritersNeverInterleave)
{
    auto target = tavelin::test::makeTempFolder ("data").getChildFile ("Loudness.json");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back ([t, target] {
            // Each thread repeats its own digit, so a mix of two saves shows up as a foreign digit
            // or a wrong length: "222…" passes, "2223…" does not.
            const juce::String text = juce::String::repeatedString (juce::String (t), 100000);
            for (int i = 0; i < 10; ++i)
                writeDataFileAtomically (target, text);
        });
    for (auto& w : writers)
        w.join();
    // Read after all threads are joined. Which writer came last isn't fixed, so the text is
    // compared with its own first character and not with a given digit.
    const auto text = target.loadFileAsString();
    ASSERT_EQ (text.length(), 100000);
    EXPECT_TRUE (text.containsOnly (text.substring (0, 1)));
}

TEST (DataFile, UnreadableFileIsKept)
{
    auto folder = tavelin::test::makeTempFolder ("data");
    auto file = folder.getChildFile ("TAVELIN.settings.json");
    // The file doesn't exist yet, and that counts as success: a caller that goes on to save has
    // lost nothing.
    EXPECT_TRUE (keepUnreadableFile (file)) << "nothing to keep";
    ASSERT_TRUE (file.replaceWithText ("{broken"));
    EXPECT_TRUE (keepUnreadableFile (file));
    // The copy takes the whole file name plus .bad, extension included.
    EXPECT_EQ (folder.getChildFile ("TAVELIN.settings.json.bad").loadFileAsString(), "{broken");
}

TEST (DataFile, KeptCopyIsPrivate)
{
    auto folder = tavelin::test::makeTempFolder ("data");
    auto file = folder.getChildFile ("TAVELIN.settings.json");
    ASSERT_TRUE (file.replaceWithText ("{\"phoneRemoteToken\": \"0123"));
    ::chmod (file.getFullPathName().toRawUTF8(), 0600);
    ASSERT_TRUE (keepUnreadableFile (file));
    // The mode has to be set on purpose: with a usual umask of 022 a newly created copy would be
    // 0644, readable by every user.
    EXPECT_EQ (modeOf (folder.getChildFile ("TAVELIN.settings.json.bad")), 0600u)
        << "the copy may hold the access code";
}

TEST (DataFile, PipesAndDevicesAreNeverRead)
{
    auto folder = tavelin::test::makeTempFolder ("data");
    const auto fifo = folder.getChildFile ("Session.json");
    // No process opens the other end, and a plain open for reading waits until one does.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        const char* name;
        juce::File file;
        RegularFileRead expected;
    };
    // The device is the opposite trap to the pipe: /dev/zero opens at once but has no end, so a
    // reader would fill its buffer up to the limit. A path where nothing exists gives missing,
    // which is kept apart from something that exists but is no regular file.
    const Case cases[] = {
        { "pipe with no writer", fifo, RegularFileRead::notRegular },
        { "character device", juce::File ("/dev/zero"), RegularFileRead::notRegular },
        { "folder", folder, RegularFileRead::notRegular },
        { "missing", folder.getChildFile ("missing.json"), RegularFileRead::missing },
        { "empty path", juce::File(), RegularFileRead::missing },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock bytes;
        // a blocking open of the pipe would never return; the hang guard is in the test timeout
        EXPECT_EQ (readRegularFile (c.file, 1 << 20, bytes), c.expected);
        EXPECT_EQ (bytes.getSize(), 0u);
    }
    // The pipe is treated like an absent file: success, and no .bad copy made.
    EXPECT_TRUE (keepUnreadableFile (fifo)) << "nothing to keep, and no read of the pipe";
    EXPECT_FALSE (folder.getChildFile ("Session.json.bad").exists());

    const auto big = folder.getChildFile ("big.json");
    ASSERT_TRUE (big.replaceWithText ("12345"));
    juce::MemoryBlock bytes;
    // The limit is inclusive: five bytes are too large for a limit of 4 and are read whole with a
    // limit of 5.
    EXPECT_EQ (readRegularFile (big, 4, bytes), RegularFileRead::tooLarge);
    EXPECT_EQ (readRegularFile (big, 5, bytes), RegularFileRead::ok);
    EXPECT_EQ (bytes.toString(), "12345");
}

TEST (DataFile, StaleTemporaryFilesOfDeadWritersAreRemoved)
{
    // a process that has certainly ended: started, exited and reaped
    const pid_t dead = ::fork();
    ASSERT_GE (dead, 0);
    // _exit leaves the child without running the exit handlers and flushing the buffers it
    // inherited from the test process.
    if (dead == 0)
        ::_exit (0);
    // Until it is reaped, an ended child stays in the process table, and kill with signal 0 would
    // still find it. The wait is what makes the id really dead.
    ASSERT_EQ (::waitpid (dead, nullptr, 0), dead);

    // and one that runs until the test ends it
    const pid_t live = ::fork();
    ASSERT_GE (live, 0);
    // The child sleeps until the SIGKILL below. Only EXPECT checks stand between here and that
    // kill, because a failing ASSERT would return early and leave the child running.
    if (live == 0)
    {
        ::pause();
        ::_exit (0);
    }

    auto folder = tavelin::test::makeTempFolder ("data");
    auto temp = [&folder] (const juce::String& name) {
        auto f = folder.getChildFile (name);
        f.replaceWithText ("partial");
        return f;
    };
    // The process id is the fourth part from the end, counting tmp. It can't be counted from the
    // front, because the target's name has dots of its own: Session.json has two parts,
    // TAVELIN.settings.json in the next line has three.
    const auto deadWriter = temp (".Session.json." + juce::String (dead) + ".7f3a2b.0.tmp");
    const auto deadWriter2 = temp (".TAVELIN.settings.json." + juce::String (dead) + ".1.12.tmp");
    const auto liveWriter = temp (".Session.json." + juce::String (live) + ".7f3a2b.0.tmp");
    const auto ourOwn = temp (".Session.json." + juce::String (::getpid()) + ".7f3a2b.3.tmp");
    const auto notOurs = temp ("notes.tmp");
    // The x makes the id part something other than a number, so the name doesn't match the form
    // and the file stays although that process is dead.
    const auto otherForm = temp (".Session.json.x" + juce::String (dead) + ".7f3a2b.0.tmp");
    const auto data = temp ("Session.json");

    // Two of the seven files go. A file is kept if its writer still runs, if this process wrote
    // it, or if its name has another form.
    EXPECT_EQ (removeStaleTemporaryFiles (folder), 2);
    EXPECT_FALSE (deadWriter.exists());
    EXPECT_FALSE (deadWriter2.exists());
    EXPECT_TRUE (liveWriter.exists()) << "its writer may still be saving";
    EXPECT_TRUE (ourOwn.exists());
    EXPECT_TRUE (notOurs.exists());
    EXPECT_TRUE (otherForm.exists());
    EXPECT_TRUE (data.exists());
    ::kill (live, SIGKILL);
    ::waitpid (live, nullptr, 0);

    // A folder that doesn't exist gives a count of 0, so callers needn't test for it first.
    EXPECT_EQ (removeStaleTemporaryFiles (folder.getChildFile ("missing")), 0);
}

TEST (RegularFileStream, OpensRegularFilesOnly)
{
    const auto folder = tavelin::test::makeTempFolder ("regular");
    // The name looks like music on purpose: the kind of file has to decide, not the extension.
    const auto pipe = folder.getChildFile ("song.flac");
    ASSERT_TRUE (tavelin::test::makePipe (pipe));
    const auto plain = folder.getChildFile ("plain.bin");
    ASSERT_TRUE (plain.replaceWithText ("0123456789"));

    struct Case
    {
        const char* name;
        juce::File file;
        bool opens;
    };
    const Case cases[] = {
        { "regular file", plain, true },
        { "pipe with no writer", pipe, false },
        { "character device", juce::File ("/dev/zero"), false },
        { "folder", folder, false },
        { "missing", folder.getChildFile ("missing.flac"), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bool opened = false, sourceEmpty = false;
        EXPECT_TRUE (tavelin::test::endsDespitePipes (
            [&] {
                opened = RegularFileStream::open (c.file) != nullptr;
                // FileSource has to agree with the stream: what doesn't open has size 0. The one
                // file that opens holds ten bytes, so its size can't be mistaken for a failure.
                sourceEmpty = FileSource (c.file).size() == 0;
            },
            { pipe }))
            << "the open blocked";
        EXPECT_EQ (opened, c.opens);
        EXPECT_EQ (sourceEmpty, ! c.opens);
    }

    // reading turned back to blocking, positions kept by the stream itself
    auto stream = RegularFileStream::open (plain);
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->getTotalLength(), 10);
    char bytes[4] {};
    ASSERT_TRUE (stream->setPosition (6));
    // Eight bytes are asked for but the buffer holds four. That fits because ten bytes less
    // position 6 leaves four; a longer file or an earlier position would overrun the buffer.
    EXPECT_EQ (stream->read (bytes, 8), 4);
    EXPECT_EQ (juce::String (bytes, 4), "6789");
    EXPECT_TRUE (stream->isExhausted());
    // readAt takes its own offset and leaves the stream position alone, which is why the position
    // below is still 10.
    EXPECT_EQ (stream->readAt (2, bytes, 2), 2);
    EXPECT_EQ (juce::String (bytes, 2), "23");
    EXPECT_EQ (stream->getPosition(), 10);
}

TEST (DataFileText, InvalidBytesCostOnlyThemselves)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* expected; // UTF-8
        int replaced;
    };
    // Each replacement is U+FFFD, the bytes EF BF BD. A sequence that starts well and is then cut
    // counts once: E2 82 before b gives 1. Bytes that can't form a character count one by one: A0
    // may not follow ED, so ED A0 80 gives 3. Where b follows \x82, the literal is split because
    // the hex escape would otherwise take the b as a further digit.
    const Case cases[] = {
        { "valid Cyrillic and e acute", "\xd0\x96 Caf\xc3\xa9", "\xd0\x96 Caf\xc3\xa9", 0 },
        { "one stray byte among UTF-8", "\xd0\x96 \xff Caf\xc3\xa9", "\xd0\x96 \xef\xbf\xbd Caf\xc3\xa9", 1 },
        { "Windows-1252 e acute", "Caf\xe9!", "Caf\xef\xbf\xbd!", 1 },
        { "cut three-byte sequence", "a\xe2\x82" "b", "a\xef\xbf\xbd" "b", 1 },
        { "overlong slash", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd", 2 },
        { "surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 3 },
        { "above U+10FFFF", "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 4 },
        { "emoji", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 0 },
        { "sequence cut at the end", "x\xf0\x9f\x98", "x\xef\xbf\xbd", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts at -1 so that a decoder which leaves the count unwritten fails in the rows that
        // expect 0 too.
        int replaced = -1;
        const auto text = decodeUtf8Replacing (c.bytes.data(), c.bytes.size(), &replaced);
        EXPECT_EQ (text, juce::String::fromUTF8 (c.expected));
        EXPECT_EQ (replaced, c.replaced);
    }

    // one bad byte in a data file: every other name stays as written, and the file is kept before the next save
    const auto folder = tavelin::test::makeTempFolder ("utf8");
    const auto file = folder.getChildFile ("Library.json");
    const std::string original = "{\"a\": \"\xd0\x9c\xd1\x83\xd0\xb7\xd1\x8b\xd0\xba\xd0\xb0\", \"b\": \"x\xffy\"}";
    ASSERT_TRUE (tavelin::test::writeBytes (file, original.data(), original.size()));
    juce::var json;
    // A bad byte doesn't make the read fail: it returns true with the replaced text, and the .bad
    // copy is made during this same call.
    ASSERT_TRUE (readJsonDataFile (file, 1 << 20, json));
    EXPECT_EQ (json["a"].toString(), juce::String::fromUTF8 ("\xd0\x9c\xd1\x83\xd0\xb7\xd1\x8b\xd0\xba\xd0\xb0"));
    EXPECT_EQ (json["b"].toString(), juce::String::fromUTF8 ("x\xef\xbf\xbdy"));
    // Compared as bytes, because loading the copy as text could hide a change to the 0xff.
    const auto kept = tavelin::test::readBytes (folder.getChildFile ("Library.json.bad"));
    EXPECT_TRUE (kept.matches (original.data(), original.size())) << "the file as it was is kept";

    // a clean file leaves no copy behind
    const auto clean = folder.getChildFile ("Session.json");
    ASSERT_TRUE (clean.replaceWithText (juce::String::fromUTF8 ("{\"t\": \"Caf\xc3\xa9\"}")));
    ASSERT_TRUE (readJsonDataFile (clean, 1 << 20, json));
    EXPECT_EQ (json["t"].toString(), juce::String::fromUTF8 ("Caf\xc3\xa9"));
    EXPECT_FALSE (folder.getChildFile ("Session.json.bad").exists());
}

TEST (DataFileText, ControlCharactersAreWrittenAsStandardJson)
{
    // juce::var counts references to the object and deletes it with the last one, so the test
    // doesn't.
    auto* object = new juce::DynamicObject();
    const auto bell = juce::String::charToString ((juce::juce_wchar) 7);
    // Built from a separate string because in a literal \x07b would be read as the single
    // character 0x7b.
    object->setProperty ("bell", "a" + bell + "b" + bell);
    // In memory this holds one backslash before "a slash" and two before the last a. Neither may
    // be mistaken for an escape of character 7.
    object->setProperty ("written", "back\\a slash, tab\t and \\\\a");
    object->setProperty ("key" + bell, 1);
    const juce::var json (object);

    const auto text = jsonDataFileText (json, true);
    EXPECT_EQ (text, "{\"bell\": \"a\\u0007b\\u0007\", \"written\": \"back\\\\a slash, tab\\t and \\\\\\\\a\", "
                     "\"key\\u0007\": 1}");
    juce::var back;
    ASSERT_TRUE (parseJsonDocument (text, back));
    EXPECT_EQ (back["bell"].toString(), "a" + bell + "b" + bell);
    EXPECT_EQ (back["written"].toString(), "back\\a slash, tab\t and \\\\a");

    // the multi-line form too, and a text without any escape stays as the framework wrote it
    EXPECT_TRUE (jsonDataFileText (json, false).contains ("\"a\\u0007b\\u0007\""));
    auto* plain = new juce::DynamicObject();
    plain->setProperty ("t", "x");
    EXPECT_EQ (jsonDataFileText (juce::var (plain), true), "{\"t\": \"x\"}");
}
