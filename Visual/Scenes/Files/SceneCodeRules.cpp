#include "SceneCodeRules.h"

#include "SceneNameRules.h"
#include "Visual/Util/CLocaleNumber.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace vek::visual::v1
{

namespace
{
    using Kind = SceneToken::Kind;

    bool isLetter (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool isDigit (char c) { return c >= '0' && c <= '9'; }
    bool isWordByte (char c) { return isLetter (c) || isDigit (c) || c == '_'; }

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
            size_t j = i + 1;

            while (j < text.size() && (text[j] == ' ' || text[j] == '\t'))
                ++j;

            if (j >= text.size() || text[j] == '\n' || text[j] == '\r')
                return 9;
        }

        return 0;
    }

    std::string lineBreakMessage (std::uint8_t code)
    {
        return code == 4 ? "a carriage return must be followed by a line feed"
                         : "line continuation (a backslash at the end of a line) is not allowed";
    }
}

bool tokenizeSceneCode (std::string_view text, std::int32_t firstLine, std::vector<SceneToken>& tokens,
                        SceneParseError& error)
{
    const size_t length = text.size();
    size_t pos = 0;
    std::int32_t line = firstLine;
    std::int32_t column = 1;
    bool lineStart = true;
    bool onDirectiveLine = false;

    const auto consume = [&] (size_t count)
    {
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

    const auto checkedConsume = [&] (size_t until) -> bool
    {
        while (pos < until)
        {
            if (const auto code = lineBreakFault (text, pos); code != 0)
                return fail (error, code, line, column, lineBreakMessage (code));

            consume (1);
        }

        return true;
    };

    const auto push = [&] (Kind kind, std::string tokenText, std::int32_t tokenLine, std::int32_t tokenColumn,
                           bool directiveLine)
    {
        SceneToken token;
        token.kind = kind;
        token.text = std::move (tokenText);
        token.line = tokenLine;
        token.column = tokenColumn;
        token.onDirectiveLine = directiveLine;
        tokens.push_back (std::move (token));
        lineStart = false;
    };

    while (pos < length)
    {
        const char c = text[pos];
        const char next = pos + 1 < length ? text[pos + 1] : '\0';

        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        {
            if (c == '\n')
                onDirectiveLine = false; // a line feed inside a block comment does not end a directive

            if (! checkedConsume (pos + 1))
                return false;

            continue;
        }

        if (c == '/' && next == '/')
        {
            const size_t end = std::min (text.find ('\n', pos), length);

            if (! checkedConsume (end))
                return false;

            continue;
        }

        if (c == '/' && next == '*')
        {
            const size_t close = text.find ("*/", pos + 2);

            if (close == std::string_view::npos)
                return fail (error, 4, line, column, "comment not closed");

            // A line feed inside the comment sets the line-start flag (a "#" after it is taken as a
            // directive, the stricter reading) but does not end a directive line.
            if (! checkedConsume (close + 2))
                return false;

            continue;
        }

        const std::int32_t tokenLine = line;
        const std::int32_t tokenColumn = column;

        if (c == '#' && lineStart)
        {
            consume (1);

            while (pos < length && (text[pos] == ' ' || text[pos] == '\t'))
                consume (1);

            const size_t start = pos;

            while (pos < length && isWordByte (text[pos]))
                consume (1);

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

        if (size == 1)
            if (const auto code = lineBreakFault (text, pos); code != 0)
                return fail (error, code, line, column, lineBreakMessage (code));

        const std::string punctuation (text.substr (pos, size));
        consume (size);
        push (Kind::punctuation, punctuation, tokenLine, tokenColumn, onDirectiveLine);
    }

    SceneToken end;
    end.line = line;
    end.column = column;
    tokens.push_back (std::move (end));
    return true;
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
        "while", "do", "goto", "uniform", "layout", "buffer", "shared", "attribute", "varying", "sampler2D",
        "sampler3D", "samplerCube", "texture", "texture2D", "textureLod", "texelFetch", "textureSize",
        "textureGrad", "textureProj", "texture2DLod", "IMG_PIXEL", "IMG_NORM_PIXEL", "IMG_THIS_PIXEL",
        "IMG_THIS_NORM_PIXEL", "IMG_SIZE", "subroutine", "precise", "invariant",
    };

    // A macro holding any of these could hide a loop, a brace or a discard from the checks below.
    constexpr std::array<std::string_view, 4> refusedOnDirectiveLines { "for", "while", "do", "discard" };

    struct LoopRecord
    {
        int bodyDepth = 0;
        double runsPerPixel = 1.0;
    };

    // Brace and parenthesis depth where an #if branch began: a branch that the compiler may skip must
    // not close what it did not open, or the checks would count other loops than the compiler sees.
    struct Branch
    {
        int braceDepth = 0;
        int parenDepth = 0;
    };

    struct Literal
    {
        double value = 0.0;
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

    bool holds (Comparison comparison, float value, float bound)
    {
        switch (comparison)
        {
            case Comparison::less:         return value < bound;
            case Comparison::lessEqual:    return value <= bound;
            case Comparison::greater:      return value > bound;
            case Comparison::greaterEqual: return value >= bound;
            case Comparison::notEqual:     return value != bound;
        }

        return false;
    }

    struct LoopFault
    {
        std::uint8_t code = 0;
        std::string message;
    };

    /** Checks the header of the for loop at tokens[i] against the loop rule. On success i is left on the
        header's ")" and runsPerPixel holds the runs of the body counting every enclosing loop. */
    LoopFault checkLoopHeader (const std::vector<SceneToken>& tokens, size_t& i, double enclosingRuns,
                               double& runsPerPixel)
    {
        const auto loopFault = [] (std::string text) { return LoopFault { 11, "for loop: " + std::move (text) }; };
        const size_t last = tokens.size() - 1; // the end token stops every step below

        size_t k = i + 1;

        if (! isPunctuation (tokens[k], "("))
            return loopFault ("expected '('");

        ++k;

        std::string_view type;

        if (isIdentifier (tokens[k], "int") || isIdentifier (tokens[k], "float") || isIdentifier (tokens[k], "uint"))
            type = tokens[k++].text;

        if (tokens[k].kind != Kind::identifier)
            return loopFault ("expected the counter");

        const std::string& counter = tokens[k++].text;

        if (! isPunctuation (tokens[k], "="))
            return loopFault ("the counter needs a literal start value");

        ++k;

        Literal start, bound, step;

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

        if (isPunctuation (op, "<"))        comparison = Comparison::less;
        else if (isPunctuation (op, "<="))  comparison = Comparison::lessEqual;
        else if (isPunctuation (op, ">"))   comparison = Comparison::greater;
        else if (isPunctuation (op, ">="))  comparison = Comparison::greaterEqual;
        else if (isPunctuation (op, "!="))  comparison = Comparison::notEqual;
        else return loopFault ("the condition must be <, <=, >, >= or !=");

        ++k;

        if (! readSignedLiteral (tokens, k, bound))
            return loopFault ("the bound must be a number literal");

        if (! isPunctuation (tokens[k], ";"))
            return loopFault ("expected ';' after the bound");

        ++k;

        static const std::string badStep = "the step must be ++, --, += literal or -= literal";

        if (k < last && isIdentifier (tokens[k], counter) && (isPunctuation (tokens[k + 1], "++") || isPunctuation (tokens[k + 1], "--")))
        {
            step.value = tokens[k + 1].text == "++" ? 1.0 : -1.0;
            k += 2;
        }
        else if (k < last && (isPunctuation (tokens[k], "++") || isPunctuation (tokens[k], "--")) && isIdentifier (tokens[k + 1], counter))
        {
            step.value = tokens[k].text == "++" ? 1.0 : -1.0;
            k += 2;
        }
        else if (k + 1 < last && isIdentifier (tokens[k], counter) && (isPunctuation (tokens[k + 1], "+=") || isPunctuation (tokens[k + 1], "-=")))
        {
            const bool down = tokens[k + 1].text == "-=";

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

        if (! isPunctuation (tokens[k + 1], "{"))
            return loopFault ("the body must be in braces");

        const double s = start.value, b = bound.value, d = step.value;

        if (d == 0.0)
            return loopFault ("zero step");

        const double w = (b - s) / d;
        double n = 0.0;

        switch (comparison)
        {
            case Comparison::notEqual:     n = w; break;
            case Comparison::lessEqual:
            case Comparison::greaterEqual: n = std::floor (w) + 1.0; break;
            case Comparison::less:
            case Comparison::greater:      n = std::ceil (w); break;
        }

        if (w < 0.0 || std::isnan (w) || n < 0.0)
            n = 0.0;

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
        const bool isUnsigned = type == "uint"
                             || (type.empty() && (start.unsignedSuffix || bound.unsignedSuffix || step.unsignedSuffix));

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

            while (runs <= maxLoopRunsPerPixel && holds (comparison, x, limit))
            {
                const float moved = x + delta;

                if (moved == x)
                    return loopFault ("the counter stops moving in single precision");

                x = moved;
                runs += 1.0;
            }

            if (comparison == Comparison::notEqual && runs > maxLoopRunsPerPixel && n <= maxLoopRunsPerPixel)
                return loopFault ("a != loop must reach its bound exactly");

            n = std::max (n, runs);
        }

        runsPerPixel = std::max (1.0, n) * enclosingRuns;

        if (runsPerPixel > maxLoopRunsPerPixel)
        {
            char message[128];
            std::snprintf (message, sizeof (message), "nested loops run %.0f times per pixel (limit %.0f)",
                           runsPerPixel, maxLoopRunsPerPixel);
            std::string text (message);
            text.resize (std::min<size_t> (text.size(), 95));
            return LoopFault { 12, std::move (text) };
        }

        i = closing;
        return {};
    }
}

bool checkSceneGlsl (const std::vector<SceneToken>& tokens, SceneParseError& error, bool& hasMain)
{
    hasMain = false;

    std::vector<LoopRecord> loops;
    std::vector<Branch> branches;
    int braceDepth = 0;
    int parenDepth = 0;

    const SceneToken* directive = nullptr; // the directive whose line the walk is on
    int directiveParens = 0;

    for (size_t i = 0; i < tokens.size(); ++i)
    {
        const auto& token = tokens[i];

        if (directive != nullptr && ! token.onDirectiveLine)
        {
            if (directiveParens != 0)
                return fail (error, 9, *directive, "#" + directive->text + " line: parentheses must pair up");

            directive = nullptr;
        }

        if (token.onDirectiveLine && directive != nullptr)
        {
            const bool refused = (token.kind == Kind::identifier
                                  && std::find (refusedOnDirectiveLines.begin(), refusedOnDirectiveLines.end(), token.text)
                                         != refusedOnDirectiveLines.end())
                              || isPunctuation (token, "{") || isPunctuation (token, "}");

            if (refused)
                return fail (error, 9, token, "'" + token.text + "' is not allowed on a #" + directive->text + " line");

            if (isPunctuation (token, "("))
                ++directiveParens;

            if (isPunctuation (token, ")") && --directiveParens < 0)
                return fail (error, 9, *directive, "#" + directive->text + " line: parentheses must pair up");
        }

        switch (token.kind)
        {
            case Kind::directive:
            {
                if (std::find (allowedDirectives.begin(), allowedDirectives.end(), token.text) == allowedDirectives.end())
                    return fail (error, 9, token, "#" + token.text + " is not allowed in a scene file");

                directive = &token;
                directiveParens = 0;

                const bool opens = token.text == "if" || token.text == "ifdef" || token.text == "ifndef";
                const bool turns = token.text == "else" || token.text == "elif";

                if ((turns || token.text == "endif") && ! branches.empty())
                {
                    const auto& branch = branches.back();

                    if (branch.braceDepth != braceDepth || branch.parenDepth != parenDepth)
                        return fail (error, 9, token,
                                     "#" + token.text + ": braces and parentheses must pair up inside each #if branch");

                    if (token.text == "endif")
                        branches.pop_back();
                }

                if (opens)
                    branches.push_back ({ braceDepth, parenDepth });

                break;
            }

            case Kind::punctuation:
            {
                if (token.text == "##")
                    return fail (error, 9, token, "token pasting (##) is not allowed");

                if (token.onDirectiveLine)
                    break; // a macro body's brackets are counted where the macro is used

                if (token.text == "(")
                {
                    ++parenDepth;
                }
                else if (token.text == ")")
                {
                    if (! branches.empty() && parenDepth <= branches.back().parenDepth)
                        return fail (error, 9, token, "')' closes a parenthesis opened outside its #if branch");

                    parenDepth = std::max (0, parenDepth - 1);
                }
                else if (token.text == "{" || token.text == "}")
                {
                    // Valid GLSL never has a brace inside parentheses; there it can only be a macro
                    // argument, which the macro may drop or move.
                    if (parenDepth > 0)
                        return fail (error, 9, token, "'" + token.text + "' is not allowed inside parentheses");

                    if (token.text == "{")
                    {
                        ++braceDepth;
                    }
                    else
                    {
                        if (! branches.empty() && braceDepth <= branches.back().braceDepth)
                            return fail (error, 9, token, "'}' closes a brace opened outside its #if branch");

                        --braceDepth;

                        while (! loops.empty() && loops.back().bodyDepth > braceDepth)
                            loops.pop_back();
                    }
                }

                break;
            }

            case Kind::identifier:
            {
                const auto& name = token.text;

                if (std::find (refusedNames.begin(), refusedNames.end(), name) != refusedNames.end())
                    return fail (error, 10, token, "'" + name + "' is not allowed in a scene file (v1)");

                if (name.size() >= 3 && name.compare (0, 3, "gl_") == 0 && name != "gl_FragCoord" && name != "gl_FragColor")
                    return fail (error, 10, token, "'" + name + "' is not available to a scene");

                if (name == "discard" && ! loops.empty())
                    return fail (error, 13, token, "discard inside a loop");

                if (name == "main" && i > 0 && i + 1 < tokens.size() && tokens[i - 1].text == "void" && tokens[i + 1].text == "(")
                    hasMain = true;

                if (name == "for")
                {
                    const double enclosing = loops.empty() ? 1.0 : loops.back().runsPerPixel;
                    double runs = 1.0;
                    size_t next = i;
                    const auto fault = checkLoopHeader (tokens, next, enclosing, runs);

                    if (fault.code != 0)
                        return fail (error, fault.code, token, fault.message);

                    // Parentheses of the header open and close inside it.
                    loops.push_back ({ braceDepth + 1, runs });
                    i = next;
                }

                break;
            }

            case Kind::number:
            case Kind::end:
                break;
        }
    }

    return true;
}

} // namespace vek::visual::v1
