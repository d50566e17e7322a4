/*
 * Runs short shader texts through the tokenizer and the GLSL rule check and compares the verdict
 * with the expected code, message and position. Most tests are tables of cases: runCases hands
 * each text to check, which tokenizes it and then passes the tokens on to the rules, with both
 * steps sharing one error record. The rules covered are directives, forbidden names, literal loop
 * headers, the limit on nested loop runs, and macros or branches that could hide a loop from that
 * count. Only the token test calls the tokenizer directly.
 */
#include "Visual/Scenes/Files/SceneCodeRules.h"

#include <gtest/gtest.h>

using namespace vek::visual::v1;

namespace
{
// The outcome of both steps together. The hasMain flag is separate from ok: a text without a main
// function can still pass, as many rows in the tables below do.
struct Checked
{
    bool ok = false;
    bool hasMain = false;
    SceneParseError error;
};

Checked check (std::string_view code, int firstLine = 1)
{
    // As the parser does: the check reports a tokenizer fault too, unless an earlier one comes first.
    Checked result;
    std::vector<SceneToken> tokens;
    // A failure here does not end the function. The tokens are still checked, because a rule
    // broken earlier in the text has to replace the tokenizer's error.
    const bool tokenized = tokenizeSceneCode (code, firstLine, tokens, result.error);
    // The check stands on the left of && so that it runs even when tokenizing failed; the other
    // way round it would be skipped and an earlier fault lost.
    result.ok = checkSceneGlsl (tokens, result.error, result.hasMain) && tokenized;
    return result;
}

// One row of a table. In the rows below, code 4 goes with an open comment or a lone carriage
// return, 9 with directives, line continuations and unbalanced brackets, 10 with forbidden names,
// 11 with loop headers, 12 with too many runs and 13 with a discard inside a loop.
struct RuleCase
{
    const char* name;
    std::string code;
    int expectedCode; // 0: the code passes
    // Compared in full with the reported message, so rewording a message in the checker means
    // changing its rows here. Rows that pass leave it empty.
    std::string message;
    // Lines count from 1, so 0 means that the row gives no position; the column is then not
    // compared either.
    int line = 0;
    int column = 0;
};

// Runs the rows in order, each under its name, so that a failure tells which row it belongs to.
void runCases (const std::vector<RuleCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = check (c.code);

        if (c.expectedCode == 0)
        {
            EXPECT_TRUE (result.ok) << result.error.message << " at " << result.error.line << ":"
                                    << result.error.column;
            continue;
        }

        // Fatal: a text that passes although it should fail ends the whole table, and the rows
        // after it do not run. The comparisons below are not fatal, so one row can show a wrong
        // code, message and position together.
        ASSERT_FALSE (result.ok);
        EXPECT_EQ (result.error.code, c.expectedCode);
        EXPECT_EQ (result.error.message, c.message);

        if (c.line != 0)
        {
            EXPECT_EQ (result.error.line, c.line);
            EXPECT_EQ (result.error.column, c.column);
        }
    }
}
} // namespace

// Covers the tokenizer alone: how text is cut into tokens, and where each one is said to start.
TEST (SceneCodeRules, TokensCarryKindTextAndPosition)
{
    std::vector<SceneToken> tokens;
    SceneParseError error;
    const std::string code = "*/ x1 = .5e-3f+0x1F;\n\t#  define A_B 2u\ny>>=3abc # q \xC3\xA9\\\"1_0";
    ASSERT_TRUE (tokenizeSceneCode (code, 7, tokens, error)) << error.message;

    using K = SceneToken::Kind;
    struct Expected
    {
        K kind;
        const char* text;
        int line, column;
        bool onDirectiveLine;
    };

    // Columns start at 1 and count bytes, a tab being one. The directive token holds the name
    // without the hash but has the position of the hash, here column 2 after the tab. Only the
    // tokens behind it are marked as being on a directive line; the later hash follows other
    // tokens on its line and stays punctuation. A number takes the letters after it, as in 3abc,
    // but stops at an underscore, so 1_0 becomes two tokens. The characters >>= give >> and then
    // =.
    const Expected expected[] = {
        { K::punctuation, "*", 7, 1, false },     { K::punctuation, "/", 7, 2, false },
        { K::identifier, "x1", 7, 4, false },     { K::punctuation, "=", 7, 7, false },
        { K::number, ".5e-3f", 7, 9, false },     { K::punctuation, "+", 7, 15, false },
        { K::number, "0x1F", 7, 16, false },      { K::punctuation, ";", 7, 20, false },
        { K::directive, "define", 8, 2, false },  { K::identifier, "A_B", 8, 12, true },
        { K::number, "2u", 8, 16, true },         { K::identifier, "y", 9, 1, false },
        { K::punctuation, ">>", 9, 2, false },    { K::punctuation, "=", 9, 4, false },
        { K::number, "3abc", 9, 5, false },       { K::punctuation, "#", 9, 10, false },
        { K::identifier, "q", 9, 12, false },     { K::punctuation, "\xC3", 9, 14, false },
        { K::punctuation, "\xA9", 9, 15, false }, { K::punctuation, "\\", 9, 16, false },
        { K::punctuation, "\"", 9, 17, false },   { K::number, "1", 9, 18, false },
        { K::identifier, "_0", 9, 19, false },    { K::end, "", 9, 21, false },
    };

    // Fatal, because the loop below uses the index of a token to read the expected list as well.
    ASSERT_EQ (tokens.size(), std::size (expected));

    for (size_t i = 0; i < tokens.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (tokens[i].kind, expected[i].kind);
        EXPECT_EQ (tokens[i].text, expected[i].text);
        EXPECT_EQ (tokens[i].line, expected[i].line);
        EXPECT_EQ (tokens[i].column, expected[i].column);
        EXPECT_EQ (tokens[i].onDirectiveLine, expected[i].onDirectiveLine);
    }

    // Every pair that forms one token, and the end token of an empty text.
    tokens.clear();
    // Fifteen pairs in a row without spaces, plus the end token, make 16. Reading from the left,
    // >=== has to split into >= and ==.
    ASSERT_TRUE (tokenizeSceneCode ("++--+=-=*=/=<=>===!=&&||##<<>>", 1, tokens, error));
    ASSERT_EQ (tokens.size(), 16u);

    for (size_t i = 0; i < 15; ++i)
        EXPECT_EQ (tokens[i].text.size(), 2u) << tokens[i].text;

    // Emptied before the vector is used again, so the count below does not depend on whether the
    // tokenizer clears or appends.
    tokens.clear();
    ASSERT_TRUE (tokenizeSceneCode ("", 4, tokens, error));
    ASSERT_EQ (tokens.size(), 1u);
    EXPECT_EQ (tokens[0].kind, SceneToken::Kind::end);
    EXPECT_EQ (tokens[0].line, 4);
    EXPECT_EQ (tokens[0].column, 1);
}

// Covers what is refused by its spelling alone, without expanding a macro or counting a loop, and
// then a discard placed inside or behind a loop.
TEST (SceneCodeRules, DirectivesCommentsAndNames)
{
    runCases ({
        { "version line", "#version 330 core\nvoid main() {}", 9, "#version is not allowed in a scene file", 1, 1 },
        { "allowed directives",
          "#define A 1\n#ifdef A\n#endif\n#ifndef B\n#undef A\n#if 1\n#elif 2\n#else\n#endif\nvoid main() {}", 0, "" },
        { "macro body checked like code", "#define U uniform", 10, "'uniform' is not allowed in a scene file (v1)", 1,
          11 },
        { "directive after spaces", "x;\n  #  pragma optimize(on)", 9, "#pragma is not allowed in a scene file", 2, 3 },
        { "empty directive name", "#\nvoid main() {}", 9, "# is not allowed in a scene file", 1, 1 },
        { "extension", "#extension GL_OES_standard_derivatives : enable", 9,
          "#extension is not allowed in a scene file", 1, 1 },
        { "hash after a token is punctuation", "float a; # define", 0, "" },
        { "token pasting", "a ## b", 9, "token pasting (##) is not allowed", 1, 3 },
        { "token pasting in a macro", "#define CAT(a, b) a##b", 9, "token pasting (##) is not allowed", 1, 20 },
        { "comment closed by the last bytes", "void main() {} /* end */", 0, "" },
        { "comment not closed", "x;\n  /* open", 4, "comment not closed", 2, 3 },
        { "slash-star-slash does not close itself", "/*/ x", 4, "comment not closed", 1, 1 },
        { "line comment hides a comment opener", "// a /* b\nvoid main() {}", 0, "" },
        { "fragment names pass", "gl_FragColor = gl_FragCoord;", 0, "" },
        { "other gl_ names", "x = gl_Position;", 10, "'gl_Position' is not available to a scene", 1, 5 },
        { "bare gl_", "gl_", 10, "'gl_' is not available to a scene", 1, 1 },
        { "short and other-case gl names", "gl; GL_X; gL_y;", 0, "" },
        { "texture call", "c = texture(s, uv);", 10, "'texture' is not allowed in a scene file (v1)", 1, 5 },
        { "while", "while (true) {}", 10, "'while' is not allowed in a scene file (v1)", 1, 1 },
        { "names are case-sensitive", "Texture; While; UNIFORM;", 0, "" },
        { "IMG_ macros", "IMG_NORM_PIXEL(a, b)", 10, "'IMG_NORM_PIXEL' is not allowed in a scene file (v1)", 1, 1 },
        { "discard in a loop", "for (int i = 0; i < 4; i++) { if (a) discard; }", 13, "discard inside a loop", 1, 38 },
        { "discard in a nested block of a loop", "for (int i = 0; i < 4; i++) { { } if (a) { discard; } }", 13,
          "discard inside a loop", 1, 44 },
        { "discard after the loop", "for (int i = 0; i < 4; i++) { { } } discard;", 0, "" },
    });
}

TEST (SceneCodeRules, MainIsFoundBetweenVoidAndParenthesis)
{
    // The function is recognised by three tokens in a row: void, main and an opening parenthesis.
    // Spaces and line ends between them do not matter, as the next line shows.
    EXPECT_TRUE (check ("void main() {}").hasMain);
    EXPECT_TRUE (check ("void\n  main\t (\n) {}").hasMain);
    EXPECT_FALSE (check ("float main() {}").hasMain);
    EXPECT_FALSE (check ("void main;").hasMain);
    // The whole identifier is compared, so a longer name that begins with main is not taken for
    // it.
    EXPECT_FALSE (check ("void mainImage() {}").hasMain);
}

// The runs of a loop are worked out from the literals in its header, which is why any header that
// cannot be read that way is refused. Nested loops multiply, loops one after another do not add
// up, and 1024 is the highest product that passes.
TEST (SceneCodeRules, LoopHeaders)
{
    const auto nestedLoops = [] (const char* outer, const char* inner) {
        return std::string ("void main() {\n  for (") + outer + ") {\n    for (" + inner + ") { x += 1.0; }\n  }\n}";
    };

    // Pairs of rows pin the count from both sides. Counting down from 10 by 2 while above 0 gives
    // 10, 8, 6, 4, 2, so 5 runs: 5 * 204 = 1020 passes and 5 * 205 = 1025 does not. From 1.0 down
    // by 0.25 there are 4 runs, and 4 * 256 = 1024 just passes. Steps of 0.3 go from 0.1 to -0.2
    // and miss 0.0, so that != loop would not end. Hex 0x400 and octal 02000 are both 1024, while
    // 09 is no octal number. Header faults are placed at the word for, whichever part is wrong.
    runCases ({
        { "8 x 128 runs", nestedLoops ("int i = 0; i < 8; i++", "int j = 0; j < 128; j++"), 0, "" },
        { "8 x 129 runs", nestedLoops ("int i = 0; i < 8; i++", "int j = 0; j <= 128; j++"), 12,
          "nested loops run 1032 times per pixel (limit 1024)", 3, 5 },
        { "loops one after another", "for (int i = 0; i < 1000; i++) {} for (int j = 0; j < 1000; j++) {}", 0, "" },
        { "a single loop of 1025", "for (int i = 0; i < 1025; i++) {}", 12,
          "nested loops run 1025 times per pixel (limit 1024)", 1, 1 },
        { "a single loop of 1024", "for (int i = 1; i <= 1024; ++i) {}", 0, "" },
        { "!= in steps of 0.3", "for (float x = 1.0; x != 0.0; x -= 0.3) {}", 11,
          "for loop: a != loop must reach its bound exactly", 1, 1 },
        { "!= in steps of 0.25 runs 4 times",
          nestedLoops ("float x = 1.0; x != 0.0; x -= 0.25", "int j = 0; j < 256; j++"), 0, "" },
        { "!= in steps of 0.25 is not 3 times",
          nestedLoops ("float x = 1.0; x != 0.0; x -= 0.25", "int j = 0; j < 257; j++"), 12,
          "nested loops run 1028 times per pixel (limit 1024)", 3, 5 },
        { "!= moving away", "for (int i = 0; i != 5; i--) {}", 11, "for loop: a != loop must reach its bound exactly",
          1, 1 },
        { "< with -- and the bound above", "for (int i = 0; i < 4; i--) {}", 11,
          "for loop: the counter runs away from the bound", 1, 1 },
        { "> with ++ and the bound below", "for (int i = 4; i > 0; i++) {}", 11,
          "for loop: the counter runs away from the bound", 1, 1 },
        { "< with the bound below runs once", nestedLoops ("int i = 5; i < 0; i++", "int j = 0; j < 1024; j++"), 0,
          "" },
        { "down-counting loop", nestedLoops ("int i = 10; i > 0; i -= 2", "int j = 0; j < 204; ++j"), 0, "" },
        { "down-counting loop counted", nestedLoops ("int i = 10; i > 0; i -= 2", "int j = 0; j < 205; ++j"), 12,
          "nested loops run 1025 times per pixel (limit 1024)", 3, 5 },
        { "negative start, prefix step", "for (int i = -2; i < 2; ++i) {}", 0, "" },
        { "no type name", "int i; for (i = 0; i < 4; i++) {}", 0, "" },
        { "float counter with suffix", "for (float x = 0.0; x < 1.0; x += 0.125f) {}", 0, "" },
        { "bound is a name", "for (int i = 0; i < n; i++) {}", 11, "for loop: the bound must be a number literal", 1,
          1 },
        { "no parenthesis", "for i", 11, "for loop: expected '('", 1, 1 },
        { "no counter", "for (int 3", 11, "for loop: expected the counter", 1, 1 },
        { "no start", "for (int i; i < 3; i++) {}", 11, "for loop: the counter needs a literal start value", 1, 1 },
        { "start is a name", "for (int i = n; i < 3; i++) {}", 11, "for loop: the start must be a number literal", 1,
          1 },
        { "two counters", "for (int i = 0, j = 0; i < 3; i++) {}", 11, "for loop: expected ';' after the start", 1, 1 },
        { "condition on another name", "for (int i = 0; j < 3; i++) {}", 11,
          "for loop: the condition must test the counter", 1, 1 },
        { "== condition", "for (int i = 0; i == 3; i++) {}", 11,
          "for loop: the condition must be <, <=, >, >= or !=", 1, 1 },
        { "compound condition", "for (int i = 0; i < 3 && ok; i++) {}", 11, "for loop: expected ';' after the bound", 1,
          1 },
        { "+= with a sign", "for (int i = 0; i < 8; i += -1) {}", 11,
          "for loop: the step must be ++, --, += literal or -= literal", 1, 1 },
        { "step on another name", "for (int i = 0; i < 8; j++) {}", 11,
          "for loop: the step must be ++, --, += literal or -= literal", 1, 1 },
        { "step that does not read", "for (int i = 0; i < 8; i += 1.0.0) {}", 11, "for loop: bad step", 1, 1 },
        { "zero step", "for (int i = 0; i < 8; i += 0) {}", 11, "for loop: zero step", 1, 1 },
        { "two steps", "for (int i = 0; i < 8; i++, j++) {}", 11, "for loop: expected ')'", 1, 1 },
        { "body without braces", "for (int i = 0; i < 8; i++) x += 1.0;", 11, "for loop: the body must be in braces", 1,
          1 },
        { "header cut off", "for (int i = 0; i <", 11, "for loop: the bound must be a number literal", 1, 1 },
        { "hex bound", "for (int i = 0; i < 0x400; i++) {}", 0, "" },
        { "hex bound over the limit", "for (int i = 0; i < 0x401; i++) {}", 12,
          "nested loops run 1025 times per pixel (limit 1024)", 1, 1 },
        // A hex digit F is no float suffix: 0x3FF is 1023, not 3.
        { "hex bound ending in F", nestedLoops ("int i = 0; i < 0x3FF; i++", "int j = 0; j < 2; j++"), 12,
          "nested loops run 2046 times per pixel (limit 1024)", 3, 5 },
        // GLSL reads 01000 as octal 512, so this loop runs 1488 times, not 1000.
        { "octal start", "for (int i = 01000; i < 2000; i++) {}", 12,
          "nested loops run 1488 times per pixel (limit 1024)", 1, 1 },
        { "octal bound", "for (int i = 0; i < 02000; i++) {}", 0, "" },
        { "invalid octal", "for (int i = 0; i < 09; i++) {}", 11, "for loop: the bound must be a number literal", 1,
          1 },
    });
}

// The loop limit must hold for every file, so nothing may let the compiler see other loops or braces than
// the checks counted: a macro, a skipped #if branch, a line continuation or a bare carriage return.
TEST (SceneCodeRules, NothingHidesLoopsFromTheCount)
{
    // Brackets count as the compiler sees them. A macro's brace counts where the macro is used, so
    // OPEN keeps the first loop open and the second makes 1000 * 1000 runs. A brace under #if 0
    // closes nothing. Where a condition is unknown, all branches must leave the same brackets
    // open; if only one opens a loop, the code after them is treated as inside it. An unsigned
    // counter is never below 0: 5, 3, 1 minus 2 wraps to a huge value. In single precision
    // 16777216 + 1 rounds back to 16777216, so that loop would never end.
    runCases ({
        { "loop header in a macro", "#define L for (int i = 0; i < 1000; i++)\nvoid main() { L { L { x += 1.0; } } }",
          9, "'for' is not allowed on a #define line", 1, 11 },
        { "brace from a macro counted where it is used",
          "#define OPEN {\nvoid main() { for (int i = 0; i < 1000; i++) { OPEN } for (int j = 0; j < 1000; j++) {} } }",
          12, "nested loops run 1000000 times per pixel (limit 1024)", 2, 55 },
        { "brace from a macro inside a macro",
          "#define O {\n#define OO O\nvoid main() { for (int i = 0; i < 4; i++) { OO } discard; } }", 13,
          "discard inside a loop", 3, 50 },
        { "discard in a macro", "#define D discard", 9, "'discard' is not allowed on a #define line", 1, 11 },
        { "while in a macro", "#define W while", 9, "'while' is not allowed on a #define line", 1, 11 },
        { "do in an #if line", "#if do", 9, "'do' is not allowed on a #if line", 1, 5 },
        { "macro line continued by a comment", "#define L /*\n*/ for (int i = 0; i < 2; i++)", 9,
          "'for' is not allowed on a #define line", 2, 4 },
        { "function-like macro", "#define S(a, b) smoothstep(a, b, x)\nvoid main() { y = S(0.0, 1.0); }", 0, "" },
        { "brace in a macro argument",
          "#define EAT(x)\nvoid main() { for (int i = 0; i < 1000; i++) { EAT(}) for (int j = 0; j < 1000; j++) {} } }",
          9, "'}' is not allowed inside parentheses", 2, 52 },
        { "parenthesis from a macro swallows a brace",
          "#define EAT(x)\n#define E EAT(\nvoid main() { for (int i = 0; i < 1000; i++) { E } ) for (int j = 0; j < 1000; j++) {} } }",
          9, "'}' is not allowed inside parentheses", 3, 50 },
        { "brace skipped by #if 0",
          "for (int i = 0; i < 1000; i++) {\n#if 0\n}\n#endif\nfor (int j = 0; j < 1000; j++) {} }", 12,
          "nested loops run 1000000 times per pixel (limit 1024)", 5, 1 },
        { "brace in a branch that may be skipped",
          "for (int i = 0; i < 1000; i++) {\n#ifdef A\n}\n#endif\nfor (int j = 0; j < 1000; j++) {} }", 9,
          "the branches of the #ifdef on line 2 leave different braces or parentheses open", 4, 1 },
        { "loop opened in both branches",
          "#ifdef A\nfor (int i = 0; i < 1000; i++) {\n#else\nfor (int j = 0; j < 1000; j++) {\n#endif\nfor (int k = 0; k < 1000; k++) {} }",
          12, "nested loops run 1000000 times per pixel (limit 1024)", 6, 1 },
        { "loop in one branch, a block in the other",
          "#ifdef A\nfor (int i = 0; i < 4; i++) {\n#else\nif (a) {\n#endif\ndiscard; }", 13, "discard inside a loop",
          6, 1 },
        { "loop in the branch #ifdef takes",
          "#define A\n#ifdef A\nfor (int i = 0; i < 4; i++) {\n#else\nif (a) {\n#endif\ndiscard; }", 13,
          "discard inside a loop", 7, 1 },
        { "parenthesis closed in a branch", "f(\n#if A\n)\n#endif\n)", 9,
          "the branches of the #if on line 2 leave different braces or parentheses open", 4, 1 },
        { "macro defined with other brackets in each branch",
          "#ifdef A\n#define B {\n#else\n#define B\n#endif\nvoid main() { B }", 9,
          "'B' is defined differently in the branches of an #if and its brackets do not pair up alike", 6, 15 },
        { "line continuation in a macro", "#define L \\\nfor (int i = 0; i < 1000; i++) {", 9,
          "line continuation (a backslash at the end of a line) is not allowed", 1, 11 },
        { "line continuation in a macro", "#define L \\\nfor (int i = 0; i < 1000; i++) {", 9,
          "line continuation (a backslash at the end of a line) is not allowed", 1, 11 },
        { "line continuation inside a word", "fo\\\nr (;;) {}", 9,
          "line continuation (a backslash at the end of a line) is not allowed", 1, 3 },
        { "line continuation with trailing spaces", "x; \\  \t\r\ny;", 9,
          "line continuation (a backslash at the end of a line) is not allowed", 1, 4 },
        { "line continuation ending a line comment", "// note \\\n}", 9,
          "line continuation (a backslash at the end of a line) is not allowed", 1, 9 },
        { "line continuation splitting a comment's end", "/* a *\\\n/ for (;;) {} */", 9,
          "line continuation (a backslash at the end of a line) is not allowed", 1, 7 },
        { "backslash at the very end", "x; \\", 9,
          "line continuation (a backslash at the end of a line) is not allowed", 1, 4 },
        { "backslash inside a comment line", "// a\\b \\ c\nvoid main() {}", 0, "" },
        { "bare carriage return", "x;\r#define L for", 4, "a carriage return must be followed by a line feed", 1, 3 },
        { "bare carriage return in a comment", "// a\rfor (;;) {}", 4,
          "a carriage return must be followed by a line feed", 1, 5 },
        { "CR LF line ends", "#define A 1\r\nvoid main()\r\n{\r\n}\r\n", 0, "" },
        { "<= starting on the bound and moving away", "for (int i = 0; i <= 0; i--) {}", 11,
          "for loop: the counter runs away from the bound", 1, 1 },
        { ">= starting on the bound and moving away", "for (int i = 3; i >= 3; i++) {}", 11,
          "for loop: the counter runs away from the bound", 1, 1 },
        { "unsigned counter wrapping below 0", "for (uint i = 5u; i >= 0u; i--) {}", 11,
          "for loop: the counter runs away from the bound", 1, 1 },
        { "unsigned counter stepping past 0", "for (uint i = 5u; i > 0u; i -= 2u) {}", 11,
          "for loop: the counter runs away from the bound", 1, 1 },
        { "unsigned counter known by its literals", "uint i; for (i = 5u; i >= 0u; i--) {}", 11,
          "for loop: the counter runs away from the bound", 1, 9 },
        { "unsigned counter stopping at 0", "for (uint i = 5u; i > 0u; i--) {}", 0, "" },
        { "float counter that stops moving", "for (float x = 16777216.0; x < 16777220.0; x += 1.0) {}", 11,
          "for loop: the counter stops moving in single precision", 1, 1 },
        { "float != that misses its bound", "for (float x = 0.0; x != 1.0; x += 0.1) {}", 11,
          "for loop: a != loop must reach its bound exactly", 1, 1 },
        { "large int counter is exact", "for (int i = 20000000; i < 20000004; i++) {}", 0, "" },
    });
}

// Macros and branches that the compiler sees harmlessly pass, however their lines look on their own.
TEST (SceneCodeRules, HarmlessMacrosAndBranchesPass)
{
    // The counterpart to the table above: macros are judged where they are used, not where they
    // are defined, so unused ones may hold single brackets. EAT( followed by 1.0) pairs up once
    // expanded, and a macro that names itself is expanded only once. Branches known to be dead,
    // through #if 0, the #else of #if 1 or an earlier #define or #undef, are left out. With three
    // alternative loops of 32, 16 and 8 runs the largest counts, not their sum: 32 * 32 = 1024
    // still passes, while 56 * 32 would not.
    runCases ({
        { "brace helpers", "#define B {\n#define E }\nvoid main() B x = 1.0; E\nvoid f() { if (a) B x = 2.0; E }", 0,
          "" },
        { "unused macros with single brackets", "#define OPEN {\n#define CLOSE }\n#define E ) (\nvoid main() {}", 0,
          "" },
        { "macro with an unpaired parenthesis", "#define EAT(x)\n#define E EAT(\nvoid main() { E 1.0); }", 0, "" },
        { "macro used after #undef", "#define B {\n#undef B\nvoid main() { B }", 0, "" },
        { "macro naming itself", "#define x x + (\nvoid main() { y = x 1.0); }", 0, "" },
        { "brace in a dead branch", "void main() {\n#if 0\n}\n#endif\n}", 0, "" },
        { "brace in the dead #else", "void main() {\n#if 1\n x = 1.0;\n#else\n}\n#endif\n}", 0, "" },
        { "brace in a branch #ifndef skips", "#define A 1\nvoid main() {\n#ifndef A\n}\n#endif\n}", 0, "" },
        { "brace in a branch after #undef", "#define A\n#undef A\nvoid main() {\n#if defined(A)\n}\n#endif\n}", 0, "" },
        { "both branches open a block", "void main() {\n#ifdef GL_ES\nif (a) {\n#else\nif (b) {\n#endif\nx = 1.0; } }",
          0, "" },
        { "loop bodies in both branches",
          "void main() {\n#ifdef A\nfor (int i = 0; i < 32; i++) {\n#elif B\nfor (int i = 0; i < 16; i++) {\n#else\nfor (int i = 0; i < 8; i++) {\n#endif\n"
          "for (int j = 0; j < 32; j++) {} } }",
          0, "" },
        { "macro defined alike-balanced in each branch",
          "#ifdef GL_ES\n#define P(x) sin(x)\n#else\n#define P(x) cos((x))\n#endif\nvoid main() { y = P(1.0); }", 0,
          "" },
        { "nested groups", "void main() {\n#ifdef A\n#if 0\n}\n#endif\nif (a) {\n#else\nif (b) {\n#endif\n} }", 0, "" },
    });
}

// Whatever rule each fault breaks, the first one in the file is the one reported.
TEST (SceneCodeRules, TheFirstFaultInTheFileIsReported)
{
    runCases ({
        { "macro loop before a continuation", "#define L for\nx; \\\n", 9, "'for' is not allowed on a #define line", 1,
          11 },
        { "continuation before a directive", "x; \\\ny;\n#version 300 es", 9,
          "line continuation (a backslash at the end of a line) is not allowed", 1, 4 },
        { "continuation in a comment before a name", "// a \\\nuniform float x;", 9,
          "line continuation (a backslash at the end of a line) is not allowed", 1, 6 },
        { "bare carriage return before a loop", "x;\r\nfor (;;) {}\r", 11, "for loop: expected the counter", 2, 1 },
        { "name before an open comment", "uniform float x;\n/* open", 10,
          "'uniform' is not allowed in a scene file (v1)", 1, 1 },
        { "open comment after good code", "void main() {}\n/* open", 4, "comment not closed", 2, 1 },
        { "two loops over the limit", "for (int i = 0; i < 2000; i++) {}\nfor (int j = 0; j < 3000; j++) {}", 12,
          "nested loops run 2000 times per pixel (limit 1024)", 1, 1 },
    });
}
