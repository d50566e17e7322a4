/*
 * Checks how the export policy text becomes rules and how those rules answer. parseExportPolicy
 * turns text into a table of cells by source kind and sound option, together with the display
 * flags and the palette marks, and collects an error for each bad line or piece. The held text and
 * the shared exportPolicy() are compared with the same expected values; the other parser tests use
 * short texts of their own. rowText shows one row of the table as three characters, so that a
 * whole row can be compared at once.
 */
#include "Source/Core/Export/ExportPolicy.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace tavelin::core
{
namespace
{
using Kind = SourceKind;
using Option = SoundOption;

/** The cells of one kind as text: "-" not allowed, "+" allowed, "c" allowed after confirmation. */
std::string rowText (const ExportPolicy& policy, Kind kind)
{
    std::string text;
    // The characters stand for source, own and silent, in that order. The kind is used directly as
    // an index, so it must be a real enumerator here, unlike in allows(), which clamps. A cell
    // that is not allowed prints "-" even if it also asks for confirmation.
    for (const auto& cell : policy.cells[static_cast<int> (kind)])
        text += cell.allowed == 0 ? '-' : (cell.needsConfirmation != 0 ? 'c' : '+');
    return text;
}

TEST (ExportPolicy, HeldTextParsesWithoutErrorsIntoTheProgramsRules)
{
    const auto file = test::sourceFolder().getChildFile ("Resources/Export/ExportPolicy.txt");
    ASSERT_TRUE (file.existsAsFile());
    juce::StringArray errors;
    // The file is read from the source tree and parsed here on its own, apart from the shared
    // policy.
    const auto parsed = parseExportPolicy (file.loadFileAsString(), &errors);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");

    const auto& policy = exportPolicy();
    // Comparing the addresses shows that both calls return the same object and not an equal copy.
    EXPECT_EQ (&policy, &exportPolicy()); // parsed once
    // Both policies pass through the same checks, so a difference between the text file and what
    // exportPolicy() returns fails on one of the two.
    for (const ExportPolicy* p : { &parsed, &policy })
    {
        // "cc+" means that the source's sound and the user's own need a confirmation first, while
        // silent does not.
        EXPECT_EQ (rowText (*p, Kind::localFile), "cc+");
        EXPECT_EQ (rowText (*p, Kind::networkShare), "cc+");
        // For radio and system audio the source's sound stays forbidden, and a confirmation cannot
        // unlock it.
        EXPECT_EQ (rowText (*p, Kind::internetRadio), "-c+");
        EXPECT_EQ (rowText (*p, Kind::systemAudio), "-c+");
        EXPECT_TRUE (p->export_track_title);
        EXPECT_TRUE (p->export_artist_name);
        EXPECT_FALSE (p->export_album_artwork);
        EXPECT_TRUE (p->export_artwork_palette);
        // The marks are indexed by kind: 0 localFile, 1 networkShare, 2 internetRadio, 3
        // systemAudio.
        EXPECT_TRUE (p->artwork_palette_sources[0]);
        EXPECT_TRUE (p->artwork_palette_sources[1]);
        EXPECT_FALSE (p->artwork_palette_sources[2]);
        EXPECT_FALSE (p->artwork_palette_sources[3]);
    }
    EXPECT_TRUE (file.loadFileAsString().startsWith ("# TAVELIN export policy"));
}

TEST (ExportPolicy, AllowsClampsKindAndOptionAndAsksForConfirmation)
{
    const auto& policy = exportPolicy();
    struct Case
    {
        // Plain ints let the table hold values outside the enums. They are clamped to the nearest
        // end: kind 7 becomes 3, kind -1 becomes 0, option 5 becomes 2 and option -3 becomes 0. So
        // { 2, -3, true } asks for a station's own sound and is refused despite the confirmation.
        int kind, option;
        bool confirmed, expected;
    } cases[] = {
        { 0, 0, false, false }, // localFile source needs the rights
        { 0, 0, true, true },
        { 2, 0, true, false }, // a station's own sound never
        { 3, 2, false, true }, // silent always
        { 7, 0, true, false }, // kind 7 answers for systemAudio
        { 7, 1, true, true },
        { -1, 0, true, true }, // kind -1 answers for localFile
        { 2, 5, false, true }, // option 5 answers for silent
        { 2, -3, true, false }, // option -3 for source
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "kind " << c.kind << " option " << c.option << " confirmed " << c.confirmed);
        EXPECT_EQ (policy.allows (static_cast<Kind> (c.kind), static_cast<Option> (c.option), c.confirmed), c.expected);
    }
}

TEST (ExportPolicy, LinesAndTheirErrors)
{
    // A policy starts with "--+": silent alone is allowed. A good line replaces the whole row and
    // does not add to it, so "localFile = own" gives "-+-" and takes silent away. A line with one
    // bad option changes nothing at all. Kind names ignore case, while options, display keys and
    // their values do not.
    struct Case
    {
        const char* name;
        const char* text;
        const char* localFileRow; // after the text
        // The expected messages in full and in order. A message that ends right after the colon
        // and space reports an empty piece.
        std::vector<std::string> errors;
    } cases[] = {
        { "empty text", "", "--+", {} },
        { "one word", "localFile = own", "-+-", {} },
        { "capital kind", "LOCALFILE = source, silent confirm", "+-c", {} },
        { "comments and blank lines", "# localFile = source\n\n   \nlocalFile = own # silent\n", "-+-", {} },
        { "CR LF and lone CR", "localFile = silent\r\nlocalFile = own\rlocalFile = source", "+--", {} },
        { "empty value stores a row with nothing", "localFile =", "---", {} },
        { "half-bad line keeps the old row", "localFile = own\nlocalFile = source, loud",
          "-+-", { "unknown option in localFile: loud" } },
        { "second word other than confirm", "localFile = source, own maybe", "--+",
          { "unknown option in localFile: own maybe" } },
        { "three words", "localFile = own confirm now", "--+", { "unknown option in localFile: own confirm now" } },
        { "two commas make an empty piece", "localFile = own,, silent", "--+", { "unknown option in localFile: " } },
        { "two spaces make an empty word", "localFile = own  confirm", "--+",
          { "unknown option in localFile: own  confirm" } },
        { "options are case-sensitive", "localFile = Own", "--+", { "unknown option in localFile: Own" } },
        { "no equals sign", "  localFile own  ", "--+", { "not a rule: localFile own" } },
        { "nothing before the equals sign", " = own", "--+", { "not a rule: = own" } },
        { "unknown kind", "cdDrive = own", "--+", { "unknown source kind: cdDrive" } },
        { "display key in capitals is no kind", "EXPORT_TRACK_TITLE = true", "--+",
          { "unknown source kind: EXPORT_TRACK_TITLE" } },
        { "display value not true or false", "export_track_title = yes", "--+",
          { "true or false: export_track_title = yes" } },
        { "display value in capitals", "export_artist_name = True", "--+",
          { "true or false: export_artist_name = True" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray errors;
        // Each case starts from a new policy, so no row or flag carries over from the case before.
        const auto policy = parseExportPolicy (juce::String::fromUTF8 (c.text), &errors);
        EXPECT_EQ (rowText (policy, Kind::localFile), c.localFileRow);
        // Stops the test when the counts differ, since the pairs compared below would no longer
        // belong together.
        ASSERT_EQ ((size_t) errors.size(), c.errors.size()) << errors.joinIntoString ("\n");
        for (size_t i = 0; i < c.errors.size(); ++i)
            EXPECT_EQ (errors[(int) i].toStdString(), c.errors[i]);
        // other kinds keep the cleared row, flags stay false
        EXPECT_EQ (rowText (policy, Kind::internetRadio), "--+");
        EXPECT_FALSE (policy.export_track_title);
        EXPECT_FALSE (policy.export_artist_name);
    }
    // no list for errors: the bad lines are skipped all the same
    EXPECT_EQ (rowText (parseExportPolicy ("localFile = own\nlocalFile = loud"), Kind::localFile), "-+-");
}

TEST (ExportPolicy, FlagsAndPaletteSources)
{
    juce::StringArray errors;
    // Good and bad lines are mixed in one text to show that an error does not stop the parser: the
    // last line still sets its marks after "maybe" was rejected.
    auto policy = parseExportPolicy ("export_track_title = true\n"
                                     "export_album_artwork = true\n"
                                     "export_album_artwork = false\n" // a later line replaces an earlier one
                                     "export_artwork_palette = maybe\n"
                                     "artwork_palette_sources = SYSTEMAUDIO, , cdDrive, networkShare\n",
                                     &errors);
    EXPECT_TRUE (policy.export_track_title);
    EXPECT_FALSE (policy.export_artist_name);
    EXPECT_FALSE (policy.export_album_artwork);
    // The rejected value leaves the flag at its starting value, false.
    EXPECT_FALSE (policy.export_artwork_palette);
    EXPECT_FALSE (policy.artwork_palette_sources[0]);
    // Unlike a row of options, a list of kinds is taken piece by piece: networkShare and
    // SYSTEMAUDIO set marks 1 and 3 although two other pieces are bad.
    EXPECT_TRUE (policy.artwork_palette_sources[1]);
    EXPECT_FALSE (policy.artwork_palette_sources[2]);
    EXPECT_TRUE (policy.artwork_palette_sources[3]); // the good pieces count beside the bad ones
    // Errors come in the order of the text. The blank between two commas is trimmed to nothing, so
    // its message has no name after the colon.
    EXPECT_EQ (errors, juce::StringArray ({ "true or false: export_artwork_palette = maybe",
                                            "unknown source kind in artwork_palette_sources: ",
                                            "unknown source kind in artwork_palette_sources: cdDrive" }));

    // a later line clears the earlier marks; an empty value leaves none
    policy = parseExportPolicy ("artwork_palette_sources = localFile\nartwork_palette_sources =", &errors);
    // The first line marked localFile, so a parser that only added marks would leave mark 0 set
    // here.
    for (bool mark : policy.artwork_palette_sources)
        EXPECT_FALSE (mark);
}

} // namespace
} // namespace tavelin::core
