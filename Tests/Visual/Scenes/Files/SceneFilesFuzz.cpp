// libFuzzer target: any bytes through the code tokenizer and checks, the header JSON reader, the text helpers
// and the whole scene-file parser.
// None of them may crash, leak, hang or break the invariants checked below.
//
// Build: CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTAVELIN_FUZZ=ON -DTAVELIN_TESTS=OFF
//        cmake --build build-fuzz --target fuzz_scenefiles
// Run:   build-fuzz/Tests/Visual/Scenes/Files/fuzz_scenefiles -max_total_time=120 -max_len=65536 [corpus folder]

#include "Visual/Scenes/Files/SceneCodeRules.h"
#include "Visual/Scenes/Files/SceneFileParser.h"
#include "Visual/Scenes/Files/SceneJsonReader.h"
#include "Visual/Scenes/Files/SceneNameRules.h"
#include "Visual/Scenes/Files/SceneText.h"
#include "Visual/Util/Sha256.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace vek::visual::v1;

namespace
{
// Traps instead of using assert, which vanishes when NDEBUG is defined. The trap ends the process,
// so libFuzzer reports the input that broke the rule.
void require (bool condition)
{
    if (! condition)
        __builtin_trap();
}

void fuzzCode (std::string_view text)
{
    std::vector<SceneToken> tokens;
    SceneParseError error;

    if (! tokenizeSceneCode (text, 3, tokens, error))
    {
        require (error.code == 4 || error.code == 9);
        require (error.line >= 3 && error.column >= 1);
        return;
    }

    require (! tokens.empty() && tokens.back().kind == SceneToken::Kind::end);

    // The end token must come once, at the very end. Writing i + 1 on the left avoids subtracting
    // from an unsigned size.
    for (size_t i = 0; i + 1 < tokens.size(); ++i)
        require (tokens[i].kind != SceneToken::Kind::end);

    bool hasMain = true;

    // Passing or failing are both fine for random input; a failure has to carry one of the codes
    // listed here and a message.
    if (! checkSceneGlsl (tokens, error, hasMain))
        require ((error.code == 4 || (error.code >= 9 && error.code <= 13)) && ! error.message.empty());

    for (const auto& token : tokens)
        if (token.kind == SceneToken::Kind::number)
        {
            // The result is ignored, as the call is made only to run the number reader on odd
            // literals.
            double value = 0.0;
            readNumberLiteral (token.text, value);
        }
}

// Walks the whole tree and runs the lookups on each value. The recursion is bounded because the
// reader refuses deep nesting.
void touch (const SceneJsonValue& value)
{
    float slots[4] {};
    // The count stays between 1 and 4 to fit the array: a value of size 6 gives 1 + 2 = 3.
    readFloats (&value, slots, 1 + static_cast<int> (value.size() % 4));
    value.find ("VEK");
    errorAt (4, value, "x");

    for (const auto& item : value.items)
        touch (item);

    for (const auto& member : value.members)
        touch (member.value);
}

void fuzzJson (std::string_view text)
{
    SceneJsonReader reader (text, 1, 3);
    SceneJsonValue value;
    SceneParseError error;

    if (reader.parseValue (value, error, 0))
    {
        reader.skipSpaces();
        // Bytes may be left after the value, but the reader must not have moved past the end.
        require (reader.position <= text.size());
        touch (value);
    }
    else
    {
        // rfind with position 0 tests only the start of the message.
        require (error.code == 3 && error.message.rfind ("header JSON: ", 0) == 0);
    }

    splitWords (text.substr (0, 256));
}

void fuzzText (std::string_view bytes)
{
    const auto text = utf8ToUtf32 (bytes.substr (0, 512));
    // The first byte picks a limit from 0 to 19; byte 65 gives 5. Without the unsigned cast a byte
    // above 127 could turn into a negative limit.
    const int limit = bytes.empty() ? 16 : static_cast<unsigned char> (bytes[0]) % 20;
    const auto once = normalizeTextInput (text, limit);
    // Normalizing twice must equal normalizing once, and the result must survive the trip through
    // UTF-8.
    require (normalizeTextInput (once, limit) == once);
    require (utf8ToUtf32 (utf32ToUtf8 (once)) == once);

    // Leftover bytes that do not fill a float are dropped. The bytes are copied because the input
    // need not be aligned for floats, and they may form NaN or infinity.
    std::vector<float> floats (bytes.size() / sizeof (float));
    if (! floats.empty())
        std::memcpy (floats.data(), bytes.data(), floats.size() * sizeof (float));
    decodeTextInput (floats.data(), static_cast<int> (floats.size()));

    require (sha256Hex (bytes).size() == 64);

    int major = 0, minor = 0;
    if (parseEngineVersion (bytes.substr (0, 12), major, minor))
        isEngineVersionSupported (major, minor);

    isValidInputName (bytes.substr (0, 40));
    isBufferName (bytes.substr (0, 20));
}

void fuzzSceneFile (std::string_view text)
{
    ParsedSceneFile parsed;
    SceneParseError error;
    std::vector<SceneParseError> warnings;
    const bool ok = parseSceneFile (text, parsed, error, &warnings);

    for (const auto& warning : warnings)
        require (warning.code == 0 && ! warning.message.empty());

    if (ok)
    {
        require (error.code == 0 && parsed.sha256.size() == 64);
        require (parsed.slotCount <= 64 && parsed.shapeCount <= 4 && parsed.inputs.size() <= 64);
        // A successful parse of any version but 1 has at least one pass.
        require (parsed.version == 1 || ! parsed.passes.empty());
        return;
    }

    require (error.code >= 1 && error.code <= 16 && ! error.message.empty());
    // Code 1 is about the whole file and has position 0:0; the other codes must point into the
    // text, counted from 1.
    require (error.code == 1 ? (error.line == 0 && error.column == 0) : (error.line >= 1 && error.column >= 1));

    // Without a list the outcome is the same.
    ParsedSceneFile again;
    // Parsing again with a null list must fail with the same message, so collecting warnings
    // cannot change the result.
    SceneParseError secondError;
    require (! parseSceneFile (text, again, secondError, nullptr) && secondError.message == error.message);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The view covers exactly size bytes with no terminator after them, so a read beyond its end
    // is an error a sanitizer can catch.
    const std::string_view bytes (reinterpret_cast<const char*> (data), size);
    fuzzCode (bytes);
    fuzzJson (bytes);
    fuzzText (bytes);
    fuzzSceneFile (bytes);
    return 0;
}
