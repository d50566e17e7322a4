// The program texts the device receives, pinned by their SHA-256: moving shader code between files, or building
// it another way, must hand the device the same bytes. A program whose text changes on purpose gets its new line
// in ProgramTextHashes.txt; a failing run writes the whole current table beside the fixtures.

#include "EngineProgramTexts.h"

#include "Tests/Support/BuildPaths.h"
#include "Visual/Util/Sha256.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <set>
#include <sstream>
#include <string>

namespace vek::visual::v1::test
{
namespace
{
// Both stages on both headers, each ended by a zero byte so that no two splits give the same bytes.
std::string programHash (const EngineProgram& program)
{
    std::string bytes;
    for (const bool isEs : { false, true })
        for (int stage = 0; stage <= 1; ++stage)
        {
            bytes += assembledStage (program, stage, isEs);
            bytes += '\0';
        }
    return sha256Hex (bytes);
}

std::set<std::string> linesOf (const juce::String& text)
{
    std::set<std::string> lines;
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.isNotEmpty() && ! line.startsWithChar ('#'))
            lines.insert (line.toStdString());
    return lines;
}

TEST (ProgramTextHashes, EveryAssembledProgramTextIsTheOnePinned)
{
    std::set<std::string> actual;
    for (const auto& program : everyEngineProgram())
        actual.insert (programHash (program) + " " + program.owner + " " + program.name);
    ASSERT_FALSE (actual.empty());

    const auto tableFile = juce::File (TAVELIN_SOURCE_DIR).getChildFile ("Tests/Visual/Scenes/ProgramTextHashes.txt");
    ASSERT_TRUE (tableFile.existsAsFile()) << tableFile.getFullPathName();
    const auto expected = linesOf (tableFile.loadFileAsString());

    std::ostringstream missing, unexpected;
    for (const auto& line : expected)
        if (actual.count (line) == 0)
            missing << "\n  " << line;
    for (const auto& line : actual)
        if (expected.count (line) == 0)
            unexpected << "\n  " << line;
    if (actual != expected)
    {
        const auto written = juce::File (TAVELIN_FIXTURE_DIR).getSiblingFile ("ProgramTextHashes.txt");
        juce::String table;
        for (const auto& line : actual)
            table << line << "\n";
        written.replaceWithText (table, false, false, nullptr);
        ADD_FAILURE() << "pinned but not made:" << missing.str() << "\nmade but not pinned:" << unexpected.str()
                      << "\nthe current table: " << written.getFullPathName();
    }
}

} // namespace
} // namespace vek::visual::v1::test
