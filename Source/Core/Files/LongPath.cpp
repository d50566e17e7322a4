/*
 * Translates Windows paths to and from their extended-length form as plain text, and answers two
 * questions about real paths: whether a file or a folder is there. Both questions go through one
 * stat helper, which sends the path through the pass-through prefix function first. A separate
 * byte-level check decides whether text is strict UTF-8 without converting it.
 */
#include "LongPath.h"

#include <sys/stat.h>

namespace tavelin::core
{

namespace
{
const juce::String plainPrefix ("\\\\?\\");
const juce::String uncPrefix ("\\\\?\\UNC\\");
constexpr int longPathLength = 240;
} // namespace

// Paths of up to 239 characters and those already prefixed come back unchanged, so applying it
// twice is harmless. A long "\\server\share" path becomes "\\?\UNC\server\share", its two leading
// backslashes giving way to the prefix; a long "C:\music" path only gains "\\?\" in front.
juce::String addLongPathPrefix (const juce::String& path)
{
    // juce::String::length counts code points, which is what the threshold is measured in
    if (path.length() < longPathLength || path.startsWith (plainPrefix))
        return path;
    if (path.startsWith ("\\\\"))
        return uncPrefix + path.substring (2);
    return plainPrefix + path;
}

juce::String removeLongPathPrefix (const juce::String& path)
{
    // The longer prefix has to be tested first because it begins with the plain one. Otherwise
    // "\\?\UNC\server\share" would come out as "UNC\server\share" instead of "\\server\share".
    if (path.startsWith (uncPrefix))
        return "\\\\" + path.substring (uncPrefix.length());
    if (path.startsWith (plainPrefix))
        return path.substring (plainPrefix.length());
    return path;
}

juce::File withLongPathPrefix (const juce::File& file)
{
    return file;
}

juce::File withoutLongPathPrefix (const juce::File& file)
{
    return file;
}

namespace
{
bool statMode (const juce::File& file, mode_t& mode)
{
    const auto path = withLongPathPrefix (file).getFullPathName();
    if (path.isEmpty())
        return false;
    struct stat info
    {};
    // stat follows symbolic links, so a link is judged by what it points to, and a dangling one
    // counts as absent.
    if (::stat (path.toRawUTF8(), &info) != 0)
        return false;
    mode = info.st_mode;
    return true;
}
} // namespace

// Anything that exists and is not a folder counts, pipes and devices included; a caller that needs
// a regular file must check further.
bool isExistingFile (const juce::File& file)
{
    mode_t mode = 0;
    return statMode (file, mode) && ! S_ISDIR (mode);
}

bool isExistingFolder (const juce::File& file)
{
    mode_t mode = 0;
    return statMode (file, mode) && S_ISDIR (mode);
}

bool isValidUtf8 (const char* data, int length)
{
    if (data == nullptr)
        return true;
    const auto* p = reinterpret_cast<const unsigned char*> (data);
    int i = 0;
    while (i < length && p[i] != 0)
    {
        const unsigned char lead = p[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the first continuation byte
        if (lead >= 0xC2 && lead <= 0xDF)
            extra = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            extra = 2;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            extra = 3;
            if (lead == 0xF0)
                low = 0x90; // overlong
            else if (lead == 0xF4)
                high = 0x8F; // above U+10FFFF
        }
        else
            return false;

        // The lead byte and its continuation bytes must all lie before length. With length 2 and a
        // three-byte lead at 0, 2 - 0 <= 2 refuses the cut sequence before anything past the end
        // is read.
        if (length - i <= extra)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char c = p[i + k];
            // Only the first continuation byte has a narrowed range; later ones use 80..BF. A zero
            // byte inside a sequence falls below both and makes the text invalid.
            const unsigned char lo = k == 1 ? low : (unsigned char) 0x80;
            const unsigned char hi = k == 1 ? high : (unsigned char) 0xBF;
            if (c < lo || c > hi)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

} // namespace tavelin::core
