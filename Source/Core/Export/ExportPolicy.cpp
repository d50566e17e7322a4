/*
 * Turns a line-based rule text into a table of which sound an exported video may carry for each
 * kind of track, plus some display flags, and answers questions against that table. The parser
 * starts from a policy that allows silence alone and applies the lines from top to bottom, so a
 * later valid line for the same key overrides an earlier one. The program's own policy is parsed
 * once from embedded text and then shared read-only.
 */
#include "ExportPolicy.h"

#include "TavelinData.h"

#include <algorithm>

namespace tavelin::core
{

namespace
{
// The position of a name is the SourceKind value and the row in ExportPolicy::cells, so the order
// here must follow the enum.
const char* const kindNames[] = { "localFile", "networkShare", "internetRadio", "systemAudio" };
const char* const optionNames[] = { "source", "own", "silent" };
// Same order as the flags array in parseExportPolicy, which is indexed with the position found
// here.
const char* const flagKeys[] = { "export_track_title", "export_artist_name", "export_album_artwork",
                                 "export_artwork_palette" };

/** Splits at every separator and keeps the empty pieces: "a,,b" has three. */
juce::StringArray splitKeepingEmpty (const juce::String& text, juce::juce_wchar separator)
{
    juce::StringArray pieces;
    int start = 0;
    for (;;)
    {
        const int at = text.indexOfChar (start, separator);
        if (at < 0)
        {
            // The rest after the last separator is a piece too, so even an empty text gives one
            // piece and callers may read element 0.
            pieces.add (text.substring (start));
            return pieces;
        }
        pieces.add (text.substring (start, at));
        start = at + 1;
    }
}

/** Lines end at LF, CR LF or a lone CR. */
juce::StringArray splitLines (const juce::String& text)
{
    juce::StringArray lines;
    auto p = text.getCharPointer();
    auto lineStart = p;
    while (! p.isEmpty())
    {
        const auto c = *p;
        if (c == '\n' || c == '\r')
        {
            lines.add (juce::String (lineStart, p));
            ++p;
            // At the end of the text this looks at the terminating zero, so a final CR needs no
            // length check.
            if (c == '\r' && *p == '\n')
                ++p;
            lineStart = p;
        }
        else
        {
            ++p;
        }
    }
    lines.add (juce::String (lineStart, p));
    return lines;
}

int kindOf (const juce::String& name)
{
    for (int k = 0; k < 4; ++k)
        if (name.equalsIgnoreCase (kindNames[k]))
            return k;
    return -1;
}

// Unlike kindOf this compares case too: "Own" is not an option.
int optionOf (const juce::String& word)
{
    for (int o = 0; o < 3; ++o)
        if (word == optionNames[o])
            return o;
    return -1;
}

void add (juce::StringArray* errors, const juce::String& text)
{
    if (errors != nullptr)
        errors->add (text);
}
} // namespace

bool ExportPolicy::allows (SourceKind kind, SoundOption option, bool rightsConfirmed) const
{
    const int k = std::clamp (static_cast<int> (kind), 0, 3);
    const int o = std::clamp (static_cast<int> (option), 0, 2);
    const auto& cell = cells[k][o];
    return cell.allowed != 0 && (cell.needsConfirmation == 0 || rightsConfirmed);
}

ExportPolicy parseExportPolicy (const juce::String& text, juce::StringArray* errors)
{
    ExportPolicy policy;
    for (auto& row : policy.cells)
        row[static_cast<int> (SoundOption::silent)].allowed = 1;

    bool* const flags[] = { &policy.export_track_title, &policy.export_artist_name, &policy.export_album_artwork,
                            &policy.export_artwork_palette };

    for (auto line : splitLines (text))
    {
        const int hash = line.indexOfChar ('#');
        if (hash >= 0)
            line = line.substring (0, hash);
        line = line.trim();
        if (line.isEmpty())
            continue;

        const int equals = line.indexOfChar ('=');
        const auto key = equals < 0 ? juce::String() : line.substring (0, equals).trim();
        if (key.isEmpty())
        {
            add (errors, "not a rule: " + line);
            continue;
        }
        const auto value = line.substring (equals + 1).trim();

        const auto flag = std::find_if (std::begin (flagKeys), std::end (flagKeys),
                                        [&] (const char* k) { return key == k; });
        if (flag != std::end (flagKeys))
        {
            if (value == "true" || value == "false")
                *flags[flag - std::begin (flagKeys)] = value == "true";
            else
                add (errors, "true or false: " + line);
            continue;
        }

        if (key == "artwork_palette_sources")
        {
            // Cleared first, so the line replaces the list of an earlier one rather than adding to
            // it. An empty value stops here with an empty list; splitting it would give one empty
            // piece and a needless error.
            std::fill (std::begin (policy.artwork_palette_sources), std::end (policy.artwork_palette_sources), false);
            if (value.isEmpty())
                continue;
            for (const auto& raw : splitKeepingEmpty (value, ','))
            {
                const auto piece = raw.trim();
                const int kind = kindOf (piece);
                if (kind >= 0)
                    policy.artwork_palette_sources[kind] = true;
                else
                    add (errors, "unknown source kind in " + key + ": " + piece);
            }
            continue;
        }

        const int kind = kindOf (key);
        if (kind < 0)
        {
            add (errors, "unknown source kind: " + key);
            continue;
        }
        // The row is built aside with nothing allowed, and a rule replaces all three cells.
        // "localFile = source confirm, own" allows source after confirmation and own at once, and
        // forbids silent, although silent was allowed at the start. An empty value forbids all
        // three.
        ExportPolicy::Cell row[3] {};
        bool good = true;
        if (value.isNotEmpty())
        {
            for (const auto& raw : splitKeepingEmpty (value, ','))
            {
                const auto piece = raw.trim();
                // Split at single spaces, so "own" and "confirm" with two spaces between them give
                // three words and are refused.
                const auto words = splitKeepingEmpty (piece, ' ');
                const int option = optionOf (words[0]);
                if (option >= 0 && (words.size() == 1 || (words.size() == 2 && words[1] == "confirm")))
                {
                    row[option].allowed = 1;
                    row[option].needsConfirmation = words.size() == 2 ? 1 : 0;
                }
                else
                {
                    add (errors, "unknown option in " + key + ": " + piece);
                    good = false;
                }
            }
        }
        // One bad piece keeps the kind's previous row whole, while the loop above still reports
        // each further bad piece.
        if (good)
            std::copy (std::begin (row), std::end (row), policy.cells[kind]);
    }
    return policy;
}

const ExportPolicy& exportPolicy()
{
    // A function-local static is initialised once even when several threads make the first call
    // together; the others wait for it.
    static const ExportPolicy policy = [] {
        juce::StringArray scratch;
        return parseExportPolicy (juce::String::fromUTF8 (TavelinData::ExportPolicy_txt,
                                                          TavelinData::ExportPolicy_txtSize),
                                  &scratch);
    }();
    return policy;
}

} // namespace tavelin::core
