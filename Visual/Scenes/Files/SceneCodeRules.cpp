/*
 * Splits the GLSL code of a scene file into tokens, then walks them to decide whether the code
 * keeps the scene rules on loops, names, directives and brackets. tokenizeSceneCode runs first;
 * its list, closed by an end token, is the input of checkSceneGlsl. Faults found while splitting
 * travel as tokens, so the walk reports the first fault in source order and stops there. The walk
 * keeps brace depth, open loops and macros in a WalkState, copies it for the branches of an #if
 * and merges the possible ends at #endif. Macros are reduced to brackets and names, which are
 * replayed at each use.
 */
#include "SceneCodeRules.h"

#include "SceneNameRules.h"
#include "Visual/Util/CLocaleNumber.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

namespace vek::visual::v1
{

namespace
{
using Kind = SceneToken::Kind;

// Plain ASCII ranges: unlike the <cctype> tests they depend on no locale and are defined for a
// negative char. A byte of a multi-byte character is neither letter nor digit, so outside a
// comment it becomes a punctuation token.
bool isLetter (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}
bool isWordByte (char c)
{
    return isLetter (c) || isDigit (c) || c == '_';
}

// The result is false in each case, so a check can write "return fail (...)" and stop at the first
// fault.
bool fail (SceneParseError& error, std::uint8_t code, std::int32_t line, std::int32_t column, std::string message)
{
    error.code = code;
    error.line = line;
    error.column = column;
    error.message = std::move (message);
    return false;
}

bool fail (SceneParseError& error, std::uint8_t code, const SceneToken& token, std::string message)
{
    return fail (error, code, token.line, token.column, std::move (message));
}

// The loop rule needs "++", "+=" or "<=" as one token, and the pasting rule needs "##". Nothing
// longer than two bytes is joined, so "<<=" arrives as "<<" and "=".
constexpr std::array<std::string_view, 15> punctuationPairs {
    "++", "--", "+=", "-=", "*=", "/=", "<=", ">=", "==", "!=", "&&", "||", "##", "<<", ">>",
};

/** A byte at which the compiler would see other lines than the tokens say: a carriage return that a
        line feed does not follow (some compilers end a line there), or a backslash that ends its line (a
        continuation joins the next line, even inside a comment). Returns the fault's code, or 0. */
std::uint8_t lineBreakFault (std::string_view text, size_t i)
{
    if (text[i] == '\r')
        return i + 1 < text.size() && text[i + 1] == '\n' ? 0 : 4;

    if (text[i] == '\\')
    {
        // Blanks behind the backslash do not hide it: a backslash, two spaces and a line feed
        // still give 9, as does a backslash at the very end of the text.
        size_t j = i + 1;

        while (j < text.size() && (text[j] == ' ' || text[j] == '\t'))
            ++j;

        if (j >= text.size() || text[j] == '\n' || text[j] == '\r')
            return 9;
    }

    return 0;
}
} // namespace

// Appends to tokens and does not clear it. Lines count from firstLine, columns from 1 in bytes.
// False comes back only for a block comment that is not closed; other faults sit in the tokens and
// still give true, so the result alone does not say that the code passed.
bool tokenizeSceneCode (std::string_view text, std::int32_t firstLine, std::vector<SceneToken>& tokens,
                        SceneParseError& error)
{
    const size_t length = text.size();
    size_t pos = 0;
    std::int32_t line = firstLine;
    std::int32_t column = 1;
    // Set while the current line has given no real token yet, so blanks and comments may stand
    // before the "#" of a directive.
    bool lineStart = true;
    // Stamped on the tokens behind a directive's name, which is how the walk finds the end of that
    // line.
    bool onDirectiveLine = false;
    bool commentOpen = false;

    // The one place where pos moves, which keeps line and column in step with it. A count that
    // reaches past the text stops at its end.
    const auto consume = [&] (size_t count) {
        for (; count > 0 && pos < length; --count, ++pos)
        {
            if (text[pos] == '\n')
            {
                ++line;
                column = 1;
                lineStart = true;
            }
            else
            {
                ++column;
            }
        }
    };

    // The position is passed in because most callers have consumed the text by the time they push.
    const auto push = [&] (Kind kind, std::string tokenText, std::int32_t tokenLine, std::int32_t tokenColumn,
                           bool directiveLine, std::uint8_t fault = 0) {
        SceneToken token;
        token.kind = kind;
        token.text = std::move (tokenText);
        token.line = tokenLine;
        token.column = tokenColumn;
        token.onDirectiveLine = directiveLine;
        token.fault = fault;
        tokens.push_back (std::move (token));
        lineStart = false;
    };

    // A line break the compiler would see differently becomes a token of its own that the check reports in
    // its place, so that an earlier fault in the file is still the one reported.
    const auto pushLineBreakFault = [&] (std::uint8_t code) {
        // push() clears lineStart, but this token stands for skipped text, so a "#" after it on
        // the same line must still open a directive.
        const bool keepLineStart = lineStart;
        push (Kind::punctuation, std::string (1, text[pos]), line, column, onDirectiveLine, code);
        lineStart = keepLineStart;
    };

    // Goes byte by byte because a line break fault matters inside comments and blanks too. The
    // fault token is pushed before its byte is consumed, so it gets that byte's position.
    const auto consumeSkipped = [&] (size_t until) {
        while (pos < until)
        {
            if (const auto code = lineBreakFault (text, pos); code != 0)
                pushLineBreakFault (code);

            consume (1);
        }
    };

    while (pos < length)
    {
        const char c = text[pos];
        const char next = pos + 1 < length ? text[pos + 1] : '\0';

        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        {
            if (c == '\n')
                onDirectiveLine = false; // a line feed inside a block comment does not end a directive

            consumeSkipped (pos + 1);
            continue;
        }

        if (c == '/' && next == '/')
        {
            // Stops on the line feed and not behind it, since the blank branch above must see it
            // to end a directive line. With no line feed left, find gives npos and min turns that
            // into the end of the text.
            consumeSkipped (std::min (text.find ('\n', pos), length));
            continue;
        }

        if (c == '/' && next == '*')
        {
            const size_t close = text.find ("*/", pos + 2);

            if (close == std::string_view::npos)
            {
                // The fault goes into error for the false result and also into a token, so a walk
                // over the list meets it after any earlier fault.
                fail (error, 4, line, column, "comment not closed");
                commentOpen = true;
                push (Kind::punctuation, "/*", line, column, onDirectiveLine, 4);
                consume (length - pos);
                break;
            }

            // A line feed inside the comment sets the line-start flag (a "#" after it is taken as a
            // directive, the stricter reading) but does not end a directive line.
            consumeSkipped (close + 2);
            continue;
        }

        const std::int32_t tokenLine = line;
        const std::int32_t tokenColumn = column;

        if (c == '#' && lineStart)
        {
            consume (1);

            // Blanks may part the "#" from its name: "#  define" gives the token "define". A "#"
            // alone gives an empty name, which matches no allowed directive.
            while (pos < length && (text[pos] == ' ' || text[pos] == '\t'))
                consume (1);

            const size_t start = pos;

            while (pos < length && isWordByte (text[pos]))
                consume (1);

            // The directive's own token carries false and the tokens after it true, so a run of
            // flagged tokens belongs to one directive and the next directive ends the run.
            push (Kind::directive, std::string (text.substr (start, pos - start)), tokenLine, tokenColumn, false);
            onDirectiveLine = true;
            continue;
        }

        if (isLetter (c) || c == '_')
        {
            const size_t start = pos;

            while (pos < length && isWordByte (text[pos]))
                consume (1);

            push (Kind::identifier, std::string (text.substr (start, pos - start)), tokenLine, tokenColumn,
                  onDirectiveLine);
            continue;
        }

        if (isDigit (c) || (c == '.' && isDigit (next)))
        {
            const size_t start = pos;

            // The first byte is a digit or a point, so text[pos - 1] is read from the second byte
            // on at the earliest. "1e-3" stays one token because the minus follows an "e", while
            // "1-3" splits into three. Letters join as well, which keeps a "u" suffix with its
            // number.
            while (pos < length)
            {
                const char b = text[pos];
                const bool joins = isLetter (b) || isDigit (b) || b == '.'
                    || ((b == '+' || b == '-') && (text[pos - 1] == 'e' || text[pos - 1] == 'E'));

                if (! joins)
                    break;

                consume (1);
            }

            push (Kind::number, std::string (text.substr (start, pos - start)), tokenLine, tokenColumn,
                  onDirectiveLine);
            continue;
        }

        size_t size = 1;

        if (pos + 1 < length)
        {
            const std::string_view pair = text.substr (pos, 2);

            if (std::find (punctuationPairs.begin(), punctuationPairs.end(), pair) != punctuationPairs.end())
                size = 2;
        }

        // Fault and text are both read at pos, so this comes before consume(). A backslash is in
        // no listed pair and therefore has size 1.
        const std::uint8_t fault = size == 1 ? lineBreakFault (text, pos) : 0;
        const std::string punctuation (text.substr (pos, size));
        consume (size);
        push (Kind::punctuation, punctuation, tokenLine, tokenColumn, onDirectiveLine, fault);
    }

    // Closes the list, so the look-ahead in the loop check has a token to stop on and a header cut
    // short by the end of the text still has a position.
    SceneToken end;
    end.line = line;
    end.column = column;
    tokens.push_back (std::move (end));
    return ! commentOpen;
}

//==============================================================================
namespace
{
bool isPunctuation (const SceneToken& token, std::string_view text)
{
    return token.kind == Kind::punctuation && token.text == text;
}

bool isIdentifier (const SceneToken& token, std::string_view text)
{
    return token.kind == Kind::identifier && token.text == text;
}

constexpr std::array<std::string_view, 8> allowedDirectives {
    "define", "undef", "if", "ifdef", "ifndef", "else", "elif", "endif",
};

// Names the engine keeps to itself: its own inputs, samplers and texture access, and the loop forms
// whose trip count cannot be checked.
constexpr std::array<std::string_view, 28> refusedNames {
    "while",       "do",           "goto",       "uniform",        "layout",         "buffer",
    "shared",      "attribute",    "varying",    "sampler2D",      "sampler3D",      "samplerCube",
    "texture",     "texture2D",    "textureLod", "texelFetch",     "textureSize",    "textureGrad",
    "textureProj", "texture2DLod", "IMG_PIXEL",  "IMG_NORM_PIXEL", "IMG_THIS_PIXEL", "IMG_THIS_NORM_PIXEL",
    "IMG_SIZE",    "subroutine",   "precise",    "invariant",
};

// A macro holding any of these could hide a loop, a brace or a discard from the checks below.
constexpr std::array<std::string_view, 4> refusedOnDirectiveLines { "for", "while", "do", "discard" };

// bodyDepth is the brace depth inside the body, so the loop is over once the depth falls below it.
// runsPerPixel already includes the enclosing loops: a loop of 4 inside one of 8 holds 32.
struct LoopRecord
{
    int bodyDepth = 0;
    double runsPerPixel = 1.0;

    bool operator== (const LoopRecord&) const = default;
};

struct Literal
{
    double value = 0.0;
    // Kept because it tells that a counter declared before the loop is unsigned and can wrap below
    // 0.
    bool unsignedSuffix = false;
};

// GLSL reads an integer literal with a leading 0 as octal (010 is 8).
bool readLoopLiteral (const SceneToken& token, Literal& literal)
{
    std::string_view text (token.text);
    literal.unsignedSuffix = ! text.empty() && (text.back() == 'u' || text.back() == 'U');

    std::string_view digits = text;

    while (! digits.empty() && (digits.back() == 'u' || digits.back() == 'U'))
        digits.remove_suffix (1);

    // Only plain digits take the octal path. "010u" loses its "u" and builds up 0, 1, 8; "08" is
    // refused because 8 is no octal digit; "0" and "0.5" go to the general reader below.
    if (digits.size() > 1 && digits[0] == '0' && std::all_of (digits.begin(), digits.end(), isDigit))
    {
        double value = 0.0;

        for (const char c : digits)
        {
            if (c > '7')
                return false;

            value = value * 8.0 + (c - '0');
        }

        literal.value = value;
        return true;
    }

    return readNumberLiteral (text, literal.value);
}

// An optional "-" and a number token.
bool readSignedLiteral (const std::vector<SceneToken>& tokens, size_t& i, Literal& literal)
{
    bool negative = false;

    if (isPunctuation (tokens[i], "-"))
    {
        negative = true;
        ++i;
    }

    // On false, i may already stand behind the minus, so the caller has to give up and not try
    // another reading.
    if (tokens[i].kind != Kind::number || ! readLoopLiteral (tokens[i], literal))
        return false;

    if (negative)
        literal.value = -literal.value;

    ++i;
    return true;
}

enum class Comparison
{
    less,
    lessEqual,
    greater,
    greaterEqual,
    notEqual
};

// Takes floats so that the test is made in single precision, like the sums it is used with.
bool holds (Comparison comparison, float value, float bound)
{
    switch (comparison)
    {
        case Comparison::less: return value < bound;
        case Comparison::lessEqual: return value <= bound;
        case Comparison::greater: return value > bound;
        case Comparison::greaterEqual: return value >= bound;
        case Comparison::notEqual: return value != bound;
    }

    return false;
}

// Code 0 means the header passed. There is no position in here; the caller reports the fault at
// the "for" token.
struct LoopFault
{
    std::uint8_t code = 0;
    std::string message;
};

/** Checks the header of the for loop at tokens[i] against the loop rule. On success i is left on the
        header's ")" and runsPerPixel holds the runs of the body counting every enclosing loop. */
LoopFault checkLoopHeader (const std::vector<SceneToken>& tokens, size_t& i, double enclosingRuns, double& runsPerPixel)
{
    const auto loopFault = [] (std::string text) { return LoopFault { 11, "for loop: " + std::move (text) }; };
    const size_t last = tokens.size() - 1; // the end token stops every step below

    size_t k = i + 1;

    if (! isPunctuation (tokens[k], "("))
        return loopFault ("expected '('");

    ++k;

    std::string_view type;

    // The type is missing when the counter was declared earlier. It then stays empty, and the
    // checks below take the counter as unsigned if a literal has a "u" suffix and as possibly
    // float if none has.
    if (isIdentifier (tokens[k], "int") || isIdentifier (tokens[k], "float") || isIdentifier (tokens[k], "uint"))
        type = tokens[k++].text;

    if (tokens[k].kind != Kind::identifier)
        return loopFault ("expected the counter");

    const std::string& counter = tokens[k++].text;

    if (! isPunctuation (tokens[k], "="))
        return loopFault ("the counter needs a literal start value");

    ++k;

    Literal start, bound, step;

    // Only a number token with an optional minus passes, so the run count follows from the header
    // alone. A macro name is refused here even if it stands for a number.
    if (! readSignedLiteral (tokens, k, start))
        return loopFault ("the start must be a number literal");

    if (! isPunctuation (tokens[k], ";"))
        return loopFault ("expected ';' after the start");

    ++k;

    if (! isIdentifier (tokens[k], counter))
        return loopFault ("the condition must test the counter");

    ++k;

    Comparison comparison;
    const auto& op = tokens[k];

    if (isPunctuation (op, "<"))
        comparison = Comparison::less;
    else if (isPunctuation (op, "<="))
        comparison = Comparison::lessEqual;
    else if (isPunctuation (op, ">"))
        comparison = Comparison::greater;
    else if (isPunctuation (op, ">="))
        comparison = Comparison::greaterEqual;
    else if (isPunctuation (op, "!="))
        comparison = Comparison::notEqual;
    else
        return loopFault ("the condition must be <, <=, >, >= or !=");

    ++k;

    if (! readSignedLiteral (tokens, k, bound))
        return loopFault ("the bound must be a number literal");

    if (! isPunctuation (tokens[k], ";"))
        return loopFault ("expected ';' after the bound");

    ++k;

    static const std::string badStep = "the step must be ++, --, += literal or -= literal";

    // k < last guards the read of tokens[k + 1], and k + 1 < last further down that of tokens[k +
    // 2], for code that ends in the middle of a header.
    if (k < last && isIdentifier (tokens[k], counter)
        && (isPunctuation (tokens[k + 1], "++") || isPunctuation (tokens[k + 1], "--")))
    {
        step.value = tokens[k + 1].text == "++" ? 1.0 : -1.0;
        k += 2;
    }
    else if (k < last && (isPunctuation (tokens[k], "++") || isPunctuation (tokens[k], "--"))
             && isIdentifier (tokens[k + 1], counter))
    {
        step.value = tokens[k].text == "++" ? 1.0 : -1.0;
        k += 2;
    }
    else if (k + 1 < last && isIdentifier (tokens[k], counter)
             && (isPunctuation (tokens[k + 1], "+=") || isPunctuation (tokens[k + 1], "-=")))
    {
        const bool down = tokens[k + 1].text == "-=";

        // The sign must come from the operator: "i += -1" is refused and has to be written "i -=
        // 1".
        if (tokens[k + 2].kind != Kind::number)
            return loopFault (badStep);

        if (! readLoopLiteral (tokens[k + 2], step))
            return loopFault ("bad step");

        if (down)
            step.value = -step.value;

        k += 3;
    }
    else
    {
        return loopFault (badStep);
    }

    if (! isPunctuation (tokens[k], ")"))
        return loopFault ("expected ')'");

    const size_t closing = k;

    // Without braces the body would have no depth of its own at which bracket() could close the
    // loop. tokens[k + 1] exists because a ")" is not the end token.
    if (! isPunctuation (tokens[k + 1], "{"))
        return loopFault ("the body must be in braces");

    const double s = start.value, b = bound.value, d = step.value;

    if (d == 0.0)
        return loopFault ("zero step");

    // The steps from start to bound as a real number. From 0 below 10 by 3, w is 3.33 and ceil
    // gives 4 runs (0, 3, 6, 9). From 0 up to and including 9 by 3, w is 3 and floor + 1 gives 4,
    // as the bound itself runs too.
    const double w = (b - s) / d;
    double n = 0.0;

    switch (comparison)
    {
        case Comparison::notEqual: n = w; break;
        case Comparison::lessEqual:
        case Comparison::greaterEqual: n = std::floor (w) + 1.0; break;
        case Comparison::less:
        case Comparison::greater: n = std::ceil (w); break;
    }

    // A start already past the bound has no runs: from 5 while below 3 by 1, w is -2. A step in
    // the wrong direction gives the same sign, so the run-away test below has to tell the two
    // apart.
    if (w < 0.0 || std::isnan (w) || n < 0.0)
        n = 0.0;

    // From 0 to 10 by 3, w is 3.33 and the counter jumps over 10; by -1, w is -10 and it moves
    // away.
    if (comparison == Comparison::notEqual && (w < 0.0 || w != std::floor (w)))
        return loopFault ("a != loop must reach its bound exactly");

    // A counter that starts on an inclusive bound and moves away from it never stops.
    const bool runsAway = ((comparison == Comparison::less && d < 0.0 && b > s)
                           || (comparison == Comparison::lessEqual && d < 0.0 && b >= s)
                           || (comparison == Comparison::greater && d > 0.0 && b < s)
                           || (comparison == Comparison::greaterEqual && d > 0.0 && b <= s));

    if (runsAway)
        return loopFault ("the counter runs away from the bound");

    // An unsigned counter stepped below 0 wraps round to a huge value and goes on.
    const bool isUnsigned =
        type == "uint" || (type.empty() && (start.unsignedSuffix || bound.unsignedSuffix || step.unsignedSuffix));

    // s + n * d is the value that has to end the loop. From 3 while >= 0 by -1, n is 4 and the
    // value -1, which an unsigned counter cannot hold. With "> 0" n is 3, the value is 0 and the
    // loop passes.
    if (isUnsigned && d < 0.0 && comparison != Comparison::notEqual && s + n * d < 0.0)
        return loopFault ("the counter runs away from the bound");

    // A float counter is stepped in single precision: it may stop moving or miss an exact bound, and
    // it may take more steps than the exact count. Run it as the GPU does, as far as the limit.
    const bool mayBeFloat = type == "float" || (type.empty() && ! isUnsigned);

    if (mayBeFloat)
    {
        const float x0 = narrowToFloat (s);
        const float limit = narrowToFloat (b);
        const float delta = narrowToFloat (d);
        volatile float x = x0; // keeps every sum in single precision
        double runs = 0.0;

        // Gives up once the limit is passed, so a loop without an end costs a bounded number of
        // steps here.
        while (runs <= maxLoopRunsPerPixel && holds (comparison, x, limit))
        {
            const float moved = x + delta;

            // From 16777216 on, neighbouring floats are 2 apart, so adding 1 gives the same value
            // back and the loop would not end.
            if (moved == x)
                return loopFault ("the counter stops moving in single precision");

            x = moved;
            runs += 1.0;
        }

        // The exact count fits the limit but the single-precision run went past it, so the sums
        // missed the bound. From 0 to 1 by 0.1, n is 10, yet ten additions give about 1.0000001.
        if (comparison == Comparison::notEqual && runs > maxLoopRunsPerPixel && n <= maxLoopRunsPerPixel)
            return loopFault ("a != loop must reach its bound exactly");

        // The larger count is kept, because the counter may turn out to be an integer or a float.
        n = std::max (n, runs);
    }

    // A loop with no runs counts as 1, so it does not wipe out the product for the loops nested in
    // it. A loop of 4 with 8 enclosing runs gives 32.
    runsPerPixel = std::max (1.0, n) * enclosingRuns;

    if (runsPerPixel > maxLoopRunsPerPixel)
    {
        // A huge count can print hundreds of digits; snprintf cuts the text to the buffer and ends
        // it with a zero, and the message is then cut to 95 bytes.
        char message[128];
        std::snprintf (message, sizeof (message), "nested loops run %.0f times per pixel (limit %.0f)", runsPerPixel,
                       maxLoopRunsPerPixel);
        std::string text (message);
        text.resize (std::min<size_t> (text.size(), 95));
        return LoopFault { 12, std::move (text) };
    }

    // Set on success only, so after a fault the caller's index is where it was.
    i = closing;
    return {};
}
} // namespace

//==============================================================================
namespace
{
// What the walk knows about one macro name in one possible configuration of the #if branches above.
struct MacroVersion
{
    // untouched means neither #define nor #undef was seen, which differs from undefined because
    // the driver may have defined the name.
    enum class State : std::uint8_t
    {
        untouched,
        defined,
        undefined
    };

    State state = State::untouched;
    std::vector<std::string> body; // the brackets and names of its body; parameters left out

    // Numbers and operators are not part of the body, so "#define N 4" and "#define N 8" are the
    // same version here: they bring the same brackets.
    bool operator== (const MacroVersion&) const = default;
};

// More than one version: the #if branches before define the name differently.
using Macros = std::map<std::string, std::vector<MacroVersion>, std::less<>>;

// What the compiler may have seen so far along one configuration of the #if branches, as far as the
// loop count and the discard rule need it.
struct WalkState
{
    int braceDepth = 0;
    int parenDepth = 0;
    // Outermost first with rising bodyDepth; bracket() and runsAt() rely on that order.
    std::vector<LoopRecord> loops;
    Macros macros;
};

// maybe stands for a condition that is not decided here. Its branch counts as one that can be
// compiled.
enum class Taken : std::uint8_t
{
    no,
    maybe,
    yes
};

// One open #if with its branches so far. Each branch begins from start and not from the end of the
// branch before it. opener points into the token list.
struct Group
{
    const SceneToken* opener = nullptr;
    WalkState start;
    std::vector<WalkState> ends; // of the branches that may be compiled
    bool branchLive = true;
    bool earlierTaken = false; // an earlier branch is compiled for certain
    bool earlierMaybe = false; // an earlier branch may be compiled
    bool sawElse = false;
};

std::string lineContinuationMessage (const SceneToken& token)
{
    if (token.fault == 4)
        return token.text == "/*" ? "comment not closed" : "a carriage return must be followed by a line feed";

    return "line continuation (a backslash at the end of a line) is not allowed";
}

// The runs per pixel at brace depth `depth`: those of the innermost loop whose body holds that depth.
double runsAt (const std::vector<LoopRecord>& loops, int depth)
{
    double runs = 1.0;

    // The depths rise along the list, so the last match is the innermost loop.
    for (const auto& loop : loops)
        if (loop.bodyDepth <= depth)
            runs = loop.runsPerPixel;

    return runs;
}

// The loops open after an #if group, whichever branch the compiler took: at every depth the most runs
// any branch has there, and a loop wherever any branch has one.
std::vector<LoopRecord> mergeLoops (const std::vector<WalkState>& ends)
{
    std::vector<int> depths;

    for (const auto& end : ends)
        for (const auto& loop : end.loops)
            depths.push_back (loop.bodyDepth);

    std::sort (depths.begin(), depths.end());
    depths.erase (std::unique (depths.begin(), depths.end()), depths.end());

    std::vector<LoopRecord> merged;

    for (const int depth : depths)
    {
        // If one branch holds a loop of 4 at depth 2 and another a loop of 16 at depth 3, depth 2
        // gets max (4, 1) = 4 and depth 3 gets max (4, 16) = 16.
        double runs = 1.0;

        for (const auto& end : ends)
            runs = std::max (runs, runsAt (end.loops, depth));

        merged.push_back ({ depth, runs });
    }

    return merged;
}

Macros mergeMacros (const std::vector<WalkState>& ends)
{
    Macros merged;

    // The names are gathered first, so the second pass can also add an untouched version for a
    // branch that says nothing about a name another branch defines.
    for (const auto& end : ends)
        for (const auto& entry : end.macros)
            merged.try_emplace (entry.first);

    for (auto& [name, versions] : merged)
    {
        for (const auto& end : ends)
        {
            const auto found = end.macros.find (name);
            const std::vector<MacroVersion> untouched { MacroVersion {} };
            const auto& add = found != end.macros.end() ? found->second : untouched;

            // Equal versions are kept once, so a name that the branches define alike still takes
            // the simple path in expand().
            for (const auto& version : add)
                if (std::find (versions.begin(), versions.end(), version) == versions.end())
                    versions.push_back (version);
        }
    }

    return merged;
}

Taken whetherDefined (const WalkState& state, std::string_view name)
{
    const auto found = state.macros.find (name);

    if (found == state.macros.end())
        return Taken::maybe; // the driver may define it (GL_ES, extension names)

    // A name that some versions define and others do not gives maybe.
    bool anyDefined = false, anyNot = false;

    for (const auto& version : found->second)
    {
        anyDefined = anyDefined || version.state == MacroVersion::State::defined;
        anyNot = anyNot || version.state != MacroVersion::State::defined;
    }

    return anyDefined && anyNot ? Taken::maybe : (anyDefined ? Taken::yes : Taken::no);
}

Taken negated (Taken taken)
{
    return taken == Taken::maybe ? taken : (taken == Taken::yes ? Taken::no : Taken::yes);
}

// Whether the compiler takes the branch of an #if or #elif whose condition is tokens[first, last):
// decided for a number literal and for "defined NAME" (with "!" in front, or the name in
// parentheses); anything else may go either way.
Taken evaluateCondition (const std::vector<SceneToken>& tokens, size_t first, size_t last, const WalkState& state)
{
    bool negate = false;

    if (first < last && isPunctuation (tokens[first], "!"))
    {
        negate = true;
        ++first;
    }

    Taken taken = Taken::maybe;

    // The token count must fit exactly: "defined A" has 2 and "defined (A)" has 4, while "defined
    // (A) && B" has 6 and stays maybe. For the same reason a leading "!" covers the whole
    // condition wherever one is decided.
    if (last - first == 1 && tokens[first].kind == Kind::number)
    {
        double value = 0.0;

        if (readNumberLiteral (tokens[first].text, value))
            taken = value != 0.0 ? Taken::yes : Taken::no;
    }
    else if (last > first && isIdentifier (tokens[first], "defined"))
    {
        if (last - first == 2 && tokens[first + 1].kind == Kind::identifier)
            taken = whetherDefined (state, tokens[first + 1].text);
        else if (last - first == 4 && isPunctuation (tokens[first + 1], "(")
                 && tokens[first + 2].kind == Kind::identifier && isPunctuation (tokens[first + 3], ")"))
            taken = whetherDefined (state, tokens[first + 2].text);
    }

    return negate ? negated (taken) : taken;
}

// Square brackets are left out, as WalkState follows only braces and parentheses.
bool isBracket (std::string_view text)
{
    return text == "(" || text == ")" || text == "{" || text == "}";
}

// Goes over the tokens once. It holds references to the list and the error, so both must outlive
// it. A branch that is not compiled is walked under the same rules, and only its end state is
// dropped.
class CodeWalk
{
public:
    CodeWalk (const std::vector<SceneToken>& t, SceneParseError& e) : tokens (t), error (e) {}

    bool run (bool& hasMain);

private:
    static constexpr int maxExpandedNames = 100000; // bounds the work on macros that use one another

    bool bracket (WalkState& state, std::string_view text, const SceneToken& at)
    {
        if (text == "(")
        {
            ++state.parenDepth;
        }
        else if (text == ")")
        {
            // Held at 0, because a negative depth would hide the next "(" and let a brace inside
            // it pass.
            state.parenDepth = std::max (0, state.parenDepth - 1);
        }
        else
        {
            // Valid GLSL never has a brace inside parentheses; there it can only be a macro argument,
            // which the macro may drop or move.
            if (state.parenDepth > 0)
                return fail (error, 9, at, "'" + std::string (text) + "' is not allowed inside parentheses");

            if (text == "{")
            {
                ++state.braceDepth;
            }
            else
            {
                --state.braceDepth;

                // A loop met at depth 1 has bodyDepth 2. Its "{" raises the depth to 2, and the
                // matching "}" brings it back to 1, below 2, which removes the record.
                while (! state.loops.empty() && state.loops.back().bodyDepth > state.braceDepth)
                    state.loops.pop_back();
            }
        }

        return true;
    }

    // Counts the brackets a macro brings where it is used, through the macros it names.
    bool expand (WalkState& state, const std::string& name, const SceneToken& at, std::vector<std::string>& active)
    {
        const auto found = state.macros.find (name);

        // As in the preprocessor, a macro's name is not expanded again inside its own expansion,
        // which also ends circles such as A using B using A.
        if (found == state.macros.end() || std::find (active.begin(), active.end(), name) != active.end())
            return true;

        // Counted over the whole walk and not per use. Thirty macros that each name the one before
        // twice would otherwise mean about a billion expansions.
        if (++expandedNames > maxExpandedNames)
            return fail (error, 9, at, "macros expand too far");

        const std::vector<MacroVersion> versions = found->second;
        active.push_back (name);

        const auto expandBody = [&] (WalkState& target, const MacroVersion& version) {
            // Brackets act on the state at once, and names may be macros themselves. An untouched
            // or undefined version has no body and leaves the state as it is, so it only agrees
            // with a version whose brackets pair up.
            for (const auto& item : version.body)
                if (! (isBracket (item) ? bracket (target, item, at) : expand (target, item, at, active)))
                    return false;

            return true;
        };

        bool ok = true;

        if (versions.size() == 1)
        {
            ok = expandBody (state, versions.front());
        }
        else
        {
            std::optional<WalkState> agreed;

            for (const auto& version : versions)
            {
                // Each version starts from the same state, on a copy, so the brackets of one do
                // not add to those of the next.
                WalkState trial = state;

                if (! expandBody (trial, version))
                {
                    ok = false;
                    break;
                }

                // Equal depths are not enough: a body of "} {" ends at the depth it began at but
                // closes the loop around it, and a discard after it would then count as outside
                // the loop.
                if (agreed
                    && (agreed->braceDepth != trial.braceDepth || agreed->parenDepth != trial.parenDepth
                        || agreed->loops != trial.loops))
                {
                    ok = fail (error, 9, at,
                               "'" + name
                                   + "' is defined differently in the branches of an #if and "
                                     "its brackets do not pair up alike");
                    break;
                }

                agreed = std::move (trial);
            }

            if (ok && agreed)
            {
                // Only depths and loops are taken back, as an expansion changes no macro.
                state.braceDepth = agreed->braceDepth;
                state.parenDepth = agreed->parenDepth;
                state.loops = std::move (agreed->loops);
            }
        }

        active.pop_back();
        return ok;
    }

    // A #define or #undef line starting at tokens[i].
    void recordMacro (size_t i, size_t lineEnd)
    {
        if (i + 1 >= lineEnd || tokens[i + 1].kind != Kind::identifier)
            return;

        const auto& nameToken = tokens[i + 1];
        MacroVersion version;

        if (tokens[i].text == "undef")
        {
            version.state = MacroVersion::State::undefined;
            // Replaces the earlier versions, since each configuration that reaches this line now
            // agrees. Only the current branch sees it until #endif merges the ends.
            current().macros[nameToken.text] = { version };
            return;
        }

        version.state = MacroVersion::State::defined;
        size_t k = i + 2;
        // Parameters stay out of the body because their arguments are walked as ordinary tokens
        // where the macro is used.
        std::vector<std::string> parameters;

        // A function-like macro has its "(" right after the name.
        if (k < lineEnd && isPunctuation (tokens[k], "(") && tokens[k].line == nameToken.line
            && tokens[k].column == nameToken.column + (std::int32_t) nameToken.text.size())
        {
            for (++k; k < lineEnd && ! isPunctuation (tokens[k], ")"); ++k)
                if (tokens[k].kind == Kind::identifier)
                    parameters.push_back (tokens[k].text);

            // Steps over the ")". If there is none, k ends up past lineEnd and the body stays
            // empty.
            ++k;
        }

        for (; k < lineEnd; ++k)
        {
            const auto& token = tokens[k];

            if ((token.kind == Kind::punctuation && isBracket (token.text))
                || (token.kind == Kind::identifier
                    && std::find (parameters.begin(), parameters.end(), token.text) == parameters.end()))
                version.body.push_back (token.text);
        }

        current().macros[nameToken.text] = { std::move (version) };
    }

    // The answer changes when a group is pushed or popped, so a reference from here must not be
    // kept across a directive.
    WalkState& current() { return groups.empty() ? top : branchState; }

    // Leaves branchState moved from when the branch was live, so it has to be assigned again
    // before it is used.
    void closeBranch()
    {
        auto& group = groups.back();

        if (group.branchLive)
            group.ends.push_back (std::move (branchState));
    }

    // For "#if 1" with an #else, the first branch sets earlierTaken and the #else is not live. If
    // the condition is undecided, both are live and neither is certain, so both ends reach the
    // merge.
    void openBranch (Taken taken)
    {
        auto& group = groups.back();
        group.branchLive = taken != Taken::no && ! group.earlierTaken;
        const bool certain = taken == Taken::yes && ! group.earlierMaybe;
        group.earlierTaken = group.earlierTaken || certain;
        group.earlierMaybe = group.earlierMaybe || group.branchLive;
        branchState = group.start;
    }

    bool directive (size_t i, size_t lineEnd);

    bool checkPunctuation (const SceneToken& token)
    {
        // Pasting could build a name such as "texture" out of "tex" and "ture", which checkName()
        // would not see in the tokens.
        if (token.kind == Kind::punctuation && token.text == "##")
            return fail (error, 9, token, "token pasting (##) is not allowed");

        return true;
    }

    bool checkName (const SceneToken& token)
    {
        if (token.kind != Kind::identifier)
            return true;

        const auto& name = token.text;

        // Whole names are compared, so "textureColor" passes where "texture" does not.
        if (std::find (refusedNames.begin(), refusedNames.end(), name) != refusedNames.end())
            return fail (error, 10, token, "'" + name + "' is not allowed in a scene file (v1)");

        if (name.size() >= 3 && name.compare (0, 3, "gl_") == 0 && name != "gl_FragCoord" && name != "gl_FragColor")
            return fail (error, 10, token, "'" + name + "' is not available to a scene");

        return true;
    }

    const std::vector<SceneToken>& tokens;
    SceneParseError& error;
    WalkState top; // outside every #if
    WalkState branchState; // the branch being walked, when inside an #if
    std::vector<Group> groups;
    int expandedNames = 0;
};

// lineEnd is one past the line's last token. Definitions change the current state and conditionals
// the stack of groups; false comes back only when the branches of an #if end at different depths.
bool CodeWalk::directive (size_t i, size_t lineEnd)
{
    const auto& token = tokens[i];
    const auto& name = token.text;

    if (name == "define" || name == "undef")
    {
        recordMacro (i, lineEnd);
        return true;
    }

    if (name == "if" || name == "ifdef" || name == "ifndef")
    {
        Taken taken = Taken::maybe;
        const WalkState& state = current();

        if (name == "if")
            taken = evaluateCondition (tokens, i + 1, lineEnd, state);
        else if (i + 1 < lineEnd && tokens[i + 1].kind == Kind::identifier)
            taken = name == "ifdef" ? whetherDefined (state, tokens[i + 1].text)
                                    : negated (whetherDefined (state, tokens[i + 1].text));

        Group group;
        group.opener = &token;
        // Copied before openBranch() runs, which overwrites branchState; inside an outer #if, that
        // is the object state refers to.
        group.start = state;

        groups.push_back (std::move (group));
        openBranch (taken);
        return true;
    }

    if (groups.empty())
        return true; // the compiler refuses an #else or #endif without its #if

    if (name == "elif" || name == "else")
    {
        // The finished branch is stored first, as openBranch() overwrites it. An #elif is judged
        // with the macros from before the #if, because no earlier branch was compiled if it is
        // reached.
        closeBranch();
        const Taken taken =
            name == "else" ? Taken::yes : evaluateCondition (tokens, i + 1, lineEnd, groups.back().start);
        groups.back().sawElse = groups.back().sawElse || name == "else";
        openBranch (taken);
        return true;
    }

    // endif
    closeBranch();
    auto group = std::move (groups.back());
    groups.pop_back();

    if (! group.sawElse && ! group.earlierTaken)
        group.ends.push_back (group.start); // no branch may be compiled at all

    // ends holds at least one entry here: a certain branch, a live #else or the start just added.
    // If one branch opens a "{" and another does not, the depths are 1 and 0, and no single state
    // could describe the code after the #endif.
    for (const auto& end : group.ends)
        if (end.braceDepth != group.ends.front().braceDepth || end.parenDepth != group.ends.front().parenDepth)
            return fail (error, 9, token,
                         "the branches of the #" + group.opener->text + " on line "
                             + std::to_string (group.opener->line) + " leave different braces or parentheses open");

    WalkState merged;
    merged.braceDepth = group.ends.front().braceDepth;
    merged.parenDepth = group.ends.front().parenDepth;
    merged.loops = mergeLoops (group.ends);
    merged.macros = mergeMacros (group.ends);

    // The merged state goes where the walk continues: top after the outermost #endif, otherwise
    // the enclosing branch.
    if (groups.empty())
    {
        top = std::move (merged);
    }
    else
    {
        branchState = std::move (merged);
    }

    return true;
}

bool CodeWalk::run (bool& hasMain)
{
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        const auto& token = tokens[i];

        // Comes ahead of the other rules, so a fault from the tokenizer is reported in its place
        // in the source.
        if (token.fault != 0)
            return fail (error, token.fault, token, lineContinuationMessage (token));

        switch (token.kind)
        {
            case Kind::directive:
            {
                if (std::find (allowedDirectives.begin(), allowedDirectives.end(), token.text)
                    == allowedDirectives.end())
                    return fail (error, 9, token, "#" + token.text + " is not allowed in a scene file");

                size_t directiveEnd = i + 1; // one past the line's last token

                while (directiveEnd < tokens.size() && tokens[directiveEnd].onDirectiveLine)
                    ++directiveEnd;

                // The line's own tokens go through the name rules below before the directive acts.
                for (size_t k = i + 1; k < directiveEnd; ++k)
                {
                    const auto& arg = tokens[k];

                    if (arg.fault != 0)
                        return fail (error, arg.fault, arg, lineContinuationMessage (arg));

                    // "while" and "do" are in refusedNames as well. This test comes first, so they
                    // give code 9 on a directive line and 10 elsewhere.
                    if (arg.kind == Kind::identifier
                        && std::find (refusedOnDirectiveLines.begin(), refusedOnDirectiveLines.end(), arg.text)
                            != refusedOnDirectiveLines.end())
                        return fail (error, 9, arg, "'" + arg.text + "' is not allowed on a #" + token.text + " line");

                    // Names are checked where a macro is written, because expand() looks only at
                    // its brackets: "#define T texture" is refused on this line and not at a use
                    // of T.
                    if (! checkName (arg) || ! checkPunctuation (arg))
                        return false;
                }

                if (! directive (i, directiveEnd))
                    return false;

                // The ++i of the loop then moves to the first token behind the line.
                i = directiveEnd - 1;
                break;
            }

            case Kind::punctuation:
            {
                if (! checkPunctuation (token))
                    return false;

                if (isBracket (token.text) && ! bracket (current(), token.text, token))
                    return false;

                break;
            }

            case Kind::identifier:
            {
                if (! checkName (token))
                    return false;

                const auto& name = token.text;
                auto& state = current();

                // After an #endif the list holds a loop wherever a possible branch has one open,
                // so one such branch is enough to refuse the discard.
                if (name == "discard" && ! state.loops.empty())
                    return fail (error, 13, token, "discard inside a loop");

                // Both neighbours must fit, so a bare "main (" without "void" in front does not
                // count.
                if (name == "main" && i > 0 && i + 1 < tokens.size() && tokens[i - 1].text == "void"
                    && tokens[i + 1].text == "(")
                    hasMain = true;

                if (name == "for")
                {
                    // The innermost record already holds the product of the loops around it.
                    const double enclosing = state.loops.empty() ? 1.0 : state.loops.back().runsPerPixel;
                    double runs = 1.0;
                    size_t next = i;
                    const auto fault = checkLoopHeader (tokens, next, enclosing, runs);

                    if (fault.code != 0)
                        return fail (error, fault.code, token, fault.message);

                    // Parentheses of the header open and close inside it.
                    state.loops.push_back ({ state.braceDepth + 1, runs });
                    // next is on the header's ")", so the walk goes on with the "{" that
                    // checkLoopHeader demanded, and that brace brings the depth to the bodyDepth
                    // just recorded.
                    i = next;
                    break;
                }

                // A fresh list for each use, so the guard against circles covers one expansion
                // only. A name that is no macro passes through expand() without effect.
                std::vector<std::string> active;

                if (! expand (state, name, token, active))
                    return false;

                break;
            }

            case Kind::number:
            case Kind::end: break;
        }
    }

    return true;
}
} // namespace

// Needs the list as tokenizeSceneCode leaves it, with its end token. hasMain is reset first and
// can be true although the result is false, when main stands before the fault.
bool checkSceneGlsl (const std::vector<SceneToken>& tokens, SceneParseError& error, bool& hasMain)
{
    hasMain = false;
    CodeWalk walk (tokens, error);
    return walk.run (hasMain);
}

} // namespace vek::visual::v1
