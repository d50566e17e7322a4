// Every fixture in Cases/ against its line in Cases/expected.txt: the outcome (ok, or code, position and
// message) and the warnings in file order.

#include "Tests/Support/BuildPaths.h"
#include "Visual/Scenes/Files/SceneFileParser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace vek::visual::v1;

namespace
{
// One fixture's entry in the manifest. For a fixture that should parse, error keeps its default
// value, and the test relies on that when it compares errors.
struct Expected
{
    std::string file;
    bool ok = false;
    SceneParseError error;
    std::vector<SceneParseError> warnings;
};

// "L:C message" into a record.
SceneParseError readPosition (std::istringstream& in, int code)
{
    SceneParseError record;
    record.code = static_cast<std::uint8_t> (code);
    std::string position;
    in >> position;
    const auto colon = position.find (':');
    record.line = std::stoi (position.substr (0, colon));
    record.column = std::stoi (position.substr (colon + 1));
    // std::ws drops the space after the position; left in, it would become part of the message and
    // no comparison would match.
    std::getline (in >> std::ws, record.message);
    return record;
}

std::vector<Expected> readManifest()
{
    std::ifstream file (TAVELIN_SCENE_CASES.toStdString() + "/expected.txt");
    std::vector<Expected> cases;
    std::string line;

    while (std::getline (file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;

        std::istringstream in (line);

        // A leading space marks a warning of the fixture named last. A fixture line has to come
        // first, since back() needs a non-empty list.
        if (line[0] == ' ')
        {
            // The word before the position is read only to step over it; warnings carry code 0.
            std::string word;
            in >> word;
            cases.back().warnings.push_back (readPosition (in, 0));
            continue;
        }

        Expected expected;
        std::string outcome;
        in >> expected.file >> outcome;
        expected.ok = outcome == "ok";

        // An outcome other than "ok" is the error code itself, with the position and message after
        // it.
        if (! expected.ok)
            expected.error = readPosition (in, std::stoi (outcome));

        cases.push_back (std::move (expected));
    }

    return cases;
}

std::string readFile (const std::string& name)
{
    // Binary mode keeps carriage returns and other bytes as stored, which matters because columns
    // and line breaks are compared.
    std::ifstream file (TAVELIN_SCENE_CASES.toStdString() + "/" + name, std::ios::binary);
    return { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
}

std::string describe (const SceneParseError& e)
{
    return std::to_string (e.code) + " " + std::to_string (e.line) + ":" + std::to_string (e.column) + " " + e.message;
}
} // namespace

TEST (SceneFileCases, EachFixtureGivesItsExpectedOutcome)
{
    const auto cases = readManifest();
    // A manifest that cannot be opened gives an empty list, and without this check the loop would
    // pass having tested nothing.
    ASSERT_GT (cases.size(), 100u);

    for (const auto& expected : cases)
    {
        SCOPED_TRACE (expected.file);
        const auto text = readFile (expected.file);
        // A wrong file name reads as empty text. The assertion leaves the whole test, so the
        // fixtures after it are not run.
        ASSERT_FALSE (text.empty());

        ParsedSceneFile parsed;
        SceneParseError error;
        std::vector<SceneParseError> warnings;
        const bool ok = parseSceneFile (text, parsed, error, &warnings);

        EXPECT_EQ (ok, expected.ok) << describe (error);
        // A successful parse must leave the error at its defaults, so a stray code or message
        // fails here too.
        EXPECT_EQ (describe (error), expected.ok ? describe (SceneParseError()) : describe (expected.error));

        std::vector<std::string> got, want;
        for (const auto& w : warnings)
            got.push_back (describe (w));
        for (const auto& w : expected.warnings)
            want.push_back (describe (w));
        EXPECT_EQ (got, want);
    }
}
