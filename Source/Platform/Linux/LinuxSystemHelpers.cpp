/*
 * Converts text in the locale's character set to a juce::String, handles pending X11 events and
 * fills 16 bytes with random data from the kernel. The conversion replaces what it cannot read and
 * goes on, while the random fill either completes or returns false. The character set is that of
 * the locale set with setlocale.
 */
#include "Source/Platform/SystemHelpers.h"

#include "X11ThreadDisplay.h"

#include <cerrno>
#include <iconv.h>
#include <langinfo.h>
#include <sys/random.h>
#include <vector>

namespace tavelin::platform
{

juce::String ansiToString (const char* text, int bytes)
{
    if (text == nullptr || bytes <= 0)
        return {};
    const char* codeSet = nl_langinfo (CODESET);
    auto converter = iconv_open ("UTF-8", codeSet != nullptr && codeSet[0] != 0 ? codeSet : "ASCII");
    if (converter == (iconv_t) -1)
        return {};

    // UTF-8 takes at most four bytes for any character of any set; a replaced byte takes three
    std::vector<char> out ((size_t) bytes * 4 + 4);
    auto* in = const_cast<char*> (text);
    size_t inLeft = (size_t) bytes;
    char* outNext = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0)
    {
        // iconv moves both pointers as far as it got, so after an error `in` stands at the byte at
        // fault. In ASCII, the bytes 'a', 0xFF, 'b' come out as 'a', the three-byte replacement
        // and 'b'.
        if (iconv (converter, &in, &inLeft, &outNext, &outLeft) != (size_t) -1)
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // a byte the set does not know, or a character cut off at the end
        const char replacement[] = "\xEF\xBF\xBD";
        if (outLeft < 3)
            break;
        for (char c : { replacement[0], replacement[1], replacement[2] })
            *outNext++ = c;
        outLeft -= 3;
        ++in;
        --inLeft;
    }
    iconv_close (converter);
    return juce::String::fromUTF8 (out.data(), (int) (outNext - out.data()));
}

void pumpMessages()
{
    x11::handlePendingEvents();
}

bool randomBytes16 (std::uint8_t (&bytes)[16], const RandomSource& source)
{
    size_t filled = 0;
    while (filled < sizeof (bytes))
    {
        // An empty source gives -1 without setting errno; an old EINTR would then make the loop
        // run for ever.
        errno = 0;
        const auto got = source ? source (bytes + filled, sizeof (bytes) - filled) : (ssize_t) -1;
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        // A source may give less than asked: 10 bytes and then 6 fill the array. After a failure
        // it may be partly filled.
        filled += (size_t) got;
    }
    return true;
}

bool randomBytes16 (std::uint8_t (&bytes)[16])
{
    return randomBytes16 (bytes, [] (void* buffer, size_t length) { return (ssize_t) ::getrandom (buffer, length, 0); });
}

} // namespace tavelin::platform
