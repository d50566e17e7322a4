/*
 * Supplies the text rules for comparing names, searching a queue, reading years and examining
 * paths. Folding is the base: foldChar maps one code point, foldText applies it to a text, and the
 * comparison and search functions work on the folded result. A search folds both the query and the
 * entry texts, since the word test itself is a plain substring match. The functions keep no state
 * between calls.
 */
#include "Source/Core/Library/TextFolding.h"

#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Files/LongPath.h"

#include <cwctype>

namespace tavelin::core
{

// Works by code point ranges, and whatever no range covers comes back unchanged. A new mapping
// must keep the UTF-8 length of the character, because foldText sizes its buffer from the original
// text.
juce::juce_wchar foldChar (juce::juce_wchar c)
{
    if (c < 128)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    if (c >= 192 && c <= 222)
        return c == 215 ? c : c + 32; // 215 is the multiplication sign
    if (c < 256)
        return c;
    // The five exceptions have no plain neighbour to pair with. Without them the parity rule below
    // would turn 304 into 305 and 312 into 313, which are different letters.
    if (c <= 383)
    {
        // Latin Extended-A pairs capitals and small letters, but the pairing flips parity in two runs
        if (c == 304 || c == 305 || c == 312 || c == 329 || c == 383)
            return c;
        // The small form of 376 lies outside this block, in Latin-1.
        if (c == 376)
            return 255;
        const bool odd = (c & 1) != 0;
        // Capitals are odd in these two runs and even elsewhere in the block: 313 becomes 314,
        // while 256 becomes 257.
        if ((c >= 313 && c <= 328) || (c >= 377 && c <= 382))
            return odd ? c + 1 : c;
        return odd ? c : c + 1;
    }
    if (c >= 913 && c <= 939)
        return c == 930 ? c : c + 32; // 930 is an unassigned code point
    // Cyrillic capitals lie in two runs with different distances to their small letters: 1024
    // becomes 1104 here, 1040 becomes 1072 below.
    if (c >= 1024 && c <= 1039)
        return c + 80;
    if (c >= 1040 && c <= 1071)
        return c + 32;
    // Here each even code is the capital of the odd one after it.
    if (c >= 1162 && c <= 1215)
        return (c & 1) == 0 ? c + 1 : c;
    return c;
}

juce::String foldText (const juce::String& text)
{
    // Looks for the first character that folding would change, so a text already in folded form
    // needs no buffer.
    auto p = text.getCharPointer();
    while (! p.isEmpty() && foldChar (*p) == *p)
        ++p;
    if (p.isEmpty())
        return text;

    // every folded character has the same UTF-8 length as its original, so the byte count is exact
    const auto bytes = text.getNumBytesAsUTF8();
    juce::HeapBlock<char> buffer (bytes + 1);
    juce::CharPointer_UTF8 out (buffer.get());
    // Starts again from the beginning, since the unchanged part before `p` has to be copied too.
    for (auto q = text.getCharPointer(); ! q.isEmpty(); ++q)
        out.write (foldChar (*q));
    out.writeNull();
    return juce::String (juce::CharPointer_UTF8 (buffer.get()));
}

juce::String foldedTrimmed (const juce::String& text)
{
    return foldText (text.trim());
}

bool sameFolded (const juce::String& a, const juce::String& b)
{
    return foldedTrimmed (a) == foldedTrimmed (b);
}

juce::String lowerCase (const juce::String& text)
{
    return text.toLowerCase();
}

bool isAbsolutePathText (const juce::String& path)
{
    const auto first = path[0];
    if (first == '\\' || first == '/')
        return true;
    const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    if (! letter || path.length() < 2 || path[1] != ':')
        return false;
    // A zero here is the end of the text, so "C:" passes, while "C:music", which is relative to
    // the drive's current folder, does not.
    const auto third = path[2];
    return third == 0 || third == '\\' || third == '/';
}

juce::StringArray splitSearchWords (const juce::String& query)
{
    juce::StringArray words;
    words.addTokens (foldText (query), " \t\r\n", "");
    words.removeEmptyStrings();
    return words;
}

bool containsAllWords (const juce::String& text, const juce::StringArray& words)
{
    if (words.isEmpty())
        return false;
    for (const auto& word : words)
        if (word.isNotEmpty() && ! text.contains (word))
            return false;
    return true;
}

std::vector<int> searchQueue (const Playlist& queue, const juce::String& query)
{
    std::vector<int> rows;
    const auto words = splitSearchWords (query);
    if (words.isEmpty())
        return rows;
    for (int row = 0; row < queue.entries.size(); ++row)
    {
        const auto& entry = queue.entries.getReference (row);
        // The line feed also splits queries, so no search word can contain it and none can match
        // across two fields: title "ab" and artist "cd" do not match "bc".
        const auto text =
            foldText (entry.title + "\n" + entry.artist + "\n" + entry.album + "\n" + entry.path.getFileName());
        if (containsAllWords (text, words))
            rows.push_back (row);
    }
    return rows;
}

bool startsWithWord (const juce::String& text, const juce::String& word)
{
    if (! text.startsWith (word))
        return false;
    const auto next = text[word.length()];
    if (next == 0)
        return true;
    // beyond the basic plane nothing counts as a letter or digit, as with a 16-bit wide-character test
    return next > 0xFFFF || ! std::iswalnum ((wint_t) next);
}

bool isInsideFolder (const juce::String& path, const juce::String& folder)
{
    if (! path.startsWith (folder))
        return false;
    if (folder.endsWithChar ('/') || folder.endsWithChar ('\\'))
        return true;
    // The prefix must end at a separator: "/music2/a" starts with "/music", but the next character
    // is "2", so it is outside.
    const auto next = path[folder.length()];
    return next == '/' || next == '\\';
}

// The terminating zero goes through the loop as a non-digit, so a run at the very end is judged
// like any other. In "12.05.1998" the dots reset the runs 12 and 05, and 1998 is returned at the
// end.
int32_t yearOfDate (const juce::String& date)
{
    int32_t value = 0;
    int digits = 0;
    for (auto p = date.getCharPointer();; ++p)
    {
        const auto c = *p;
        if (c >= '0' && c <= '9')
        {
            // Digits after the fourth are counted but not added, so a long run cannot overflow
            // `value`, and its count no longer equals 4: "19980512" gives 0.
            if (++digits <= 4)
                value = value * 10 + (int32_t) (c - '0');
            continue;
        }
        if (digits == 4)
            return value;
        if (c == 0)
            return 0;
        value = 0;
        digits = 0;
    }
}

juce::String longPathText (const juce::String& path)
{
    // This test must come first, since a prefixed path also begins with two backslashes and would
    // be taken for a network share.
    if (path.startsWith ("\\\\?\\"))
        return path;
    if (path.startsWith ("\\\\"))
        return "\\\\?\\UNC\\" + path.substring (2);
    return "\\\\?\\" + path;
}

juce::String withoutLongPathPrefix (const juce::String& path)
{
    return removeLongPathPrefix (path);
}

} // namespace tavelin::core
