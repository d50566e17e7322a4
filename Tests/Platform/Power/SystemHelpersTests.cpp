/*
 * Checks the random byte, locale text and message pump helpers. randomBytes16 optionally takes a
 * source that behaves like a read call (a byte count, or -1 with errno), which lets the tests
 * script failures, interruptions and short reads. The text test switches the process-wide LC_CTYPE
 * and puts it back afterwards, since later tests in the same process share it.
 */
#include "Source/Platform/SystemHelpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <set>
#include <string>

namespace
{
using tavelin::platform::ansiToString;
using tavelin::platform::randomBytes16;

TEST (RandomBytes, SixteenFreshBytesEveryCall)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i)
    {
        std::uint8_t bytes[16] = {};
        ASSERT_TRUE (randomBytes16 (bytes));
        // The length is given explicitly because a random zero byte would otherwise end the string
        // early and make different values look equal.
        seen.insert (std::string ((const char*) bytes, sizeof (bytes)));
    }
    // A repeat among 1000 draws of 128 random bits is practically impossible, so a smaller set
    // means a buffer was repeated or left unfilled.
    EXPECT_EQ (seen.size(), 1000u);
}

TEST (RandomBytes, FailureOfTheSourceIsReported)
{
    std::uint8_t bytes[16] = {};
    EXPECT_FALSE (randomBytes16 (bytes, [] (void*, size_t) -> ssize_t {
        errno = ENOSYS;
        return -1;
    }));
    // a source that stops giving anything fails instead of spinning
    EXPECT_FALSE (randomBytes16 (bytes, [] (void*, size_t) -> ssize_t { return 0; }));
    EXPECT_FALSE (randomBytes16 (bytes, {}));
}

TEST (RandomBytes, InterruptedAndShortReadsAreCompleted)
{
    int calls = 0;
    std::uint8_t bytes[16] = {};
    const bool ok = randomBytes16 (bytes, [&] (void* buffer, size_t length) -> ssize_t {
        if (++calls == 1)
        {
            errno = EINTR;
            return -1;
        }
        const auto n = std::min<size_t> (length, 5);
        // Each call marks its bytes with its own number: call 2 writes A2 into bytes 0 to 4, call
        // 3 A3 into 5 to 9, call 4 A4 into 10 to 14 and call 5 A5 into byte 15. The first and last
        // byte therefore show that short reads are appended in order.
        std::memset (buffer, 0xA0 + calls, n);
        return (ssize_t) n;
    });
    ASSERT_TRUE (ok);
    EXPECT_EQ (calls, 5); // the interruption, then 5 + 5 + 5 + 1 bytes
    EXPECT_EQ (bytes[0], 0xA2);
    EXPECT_EQ (bytes[15], 0xA5);
}

TEST (AnsiToString, ConvertsFromTheLocalesCharacterSet)
{
    EXPECT_TRUE (ansiToString (nullptr, 5).isEmpty());
    EXPECT_TRUE (ansiToString ("text", 0).isEmpty());
    EXPECT_TRUE (ansiToString ("text", -3).isEmpty());

    // the test main sets the program's own locale, whose set is UTF-8
    const char cafe[] = "caf\xC3\xA9 and more";
    // The count is in bytes, not characters: the accented letter takes two, so 5 covers the whole
    // word and 4 further down cuts that letter in half.
    EXPECT_EQ (ansiToString (cafe, 5), juce::String (juce::CharPointer_UTF8 ("caf\xC3\xA9")));
    EXPECT_EQ (ansiToString ("abc", 2), "ab");
    // a byte that is not UTF-8, and a character cut off by the count
    EXPECT_EQ (ansiToString ("a\xFF" "b", 3), juce::String (juce::CharPointer_UTF8 ("a\xEF\xBF\xBD" "b")));
    EXPECT_EQ (ansiToString (cafe, 4), juce::String (juce::CharPointer_UTF8 ("caf\xEF\xBF\xBD")));

    // under the C locale only ASCII is known
    const std::string previous = std::setlocale (LC_CTYPE, nullptr);
    std::setlocale (LC_CTYPE, "C");
    EXPECT_EQ (ansiToString ("plain", 5), "plain");
    EXPECT_EQ (ansiToString ("x\xE9", 2), juce::String (juce::CharPointer_UTF8 ("x\xEF\xBF\xBD")));
    // setlocale may reuse the storage behind the pointer it returns, so the earlier name was
    // copied into a string before the switch.
    std::setlocale (LC_CTYPE, previous.c_str());
}

TEST (PumpMessages, DoesNothingOnAThreadWithoutItsOwnConnection)
{
    tavelin::platform::pumpMessages();
}

} // namespace
