/*
 * Checks how a text is translated: parsing a table, looking a text up, filling its placeholders
 * and picking a start language from the locale variables. Two helpers guard state that the whole
 * process shares, the current language and the environment, so that a test leaves both as the next
 * one expects them. The last two tests check data rather than code: the shipped tables must be
 * well formed and agree with each other, and a small scanner reads the project's own sources to
 * find texts that the tables lack.
 */
#include "Source/Core/Settings/Translation.h"
#include "Tests/Support/TestSupport.h"

#include <TavelinData.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <set>

using namespace tavelin;

namespace
{
/** Sets the locale variables for its lifetime and puts the old values back. */
class ScopedLocaleEnvironment
{
public:
    // Clears the four names first and sets the given pairs after, so a case sees nothing of the
    // developer's own locale. Pairs must keep to those four names: any other variable would be set
    // here but never put back.
    ScopedLocaleEnvironment (std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (auto* name : names)
        {
            // The old value is copied into a std::string before unsetenv, since the pointer from
            // getenv may stop being valid once the environment changes. Null becomes nullopt,
            // which keeps "was not set" apart from "was empty".
            const char* old = std::getenv (name);
            saved.emplace_back (name, old != nullptr ? std::optional<std::string> (old) : std::nullopt);
            ::unsetenv (name);
        }
        for (const auto& [name, value] : values)
            ::setenv (name, value, 1);
    }

    ~ScopedLocaleEnvironment()
    {
        for (const auto& [name, value] : saved)
        {
            if (value)
                ::setenv (name, value->c_str(), 1);
            else
                ::unsetenv (name);
        }
    }

private:
    static constexpr const char* names[] = { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" };
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

/** Restores English after a test that switches the language. */
struct ScopedLanguage
{
    // Do not nest these: the destructor goes to English, not to the language that was current
    // before, so the outer object's language would be gone.
    explicit ScopedLanguage (const juce::String& code) { setLanguage (code); }
    ~ScopedLanguage() { setLanguage ("en"); }
};

TranslationTable parse (const std::string& text)
{
    return parseTranslations (text.data(), (int) text.size());
}

juce::String resourceText (const char* data, int size)
{
    return juce::String::fromUTF8 (data, size);
}

/** Reads the C++ string literal that starts at `pos` (with adjacent literals joined); false when there is none. */
bool readLiteral (const std::string& src, size_t pos, std::string& out)
{
    out.clear();
    bool any = false;
    for (;;)
    {
        while (pos < src.size() && std::isspace ((unsigned char) src[pos]))
            ++pos;
        // On the first round this means there is no literal (any is still false); later it is the
        // normal end after one or more joined literals.
        if (pos >= src.size() || src[pos] != '"')
            return any;
        any = true;
        for (++pos; pos < src.size() && src[pos] != '"'; ++pos)
        {
            if (src[pos] == '\\' && pos + 1 < src.size())
            {
                const char e = src[++pos];
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            }
            else
            {
                out += src[pos];
            }
        }
        ++pos;
    }
}

/** The literal texts passed to translate or translateWith in one source text. */
std::vector<juce::String> literalsIn (const std::string& src)
{
    std::vector<juce::String> found;
    // One pass per word, so the result is grouped by word and is not in source order.
    for (const std::string word : { "translate", "translateWith" })
    {
        // Searching for translate also hits the start of translateWith, but there the next
        // character is W and not a bracket, so no text is counted twice.
        for (size_t at = src.find (word); at != std::string::npos; at = src.find (word, at + 1))
        {
            // Rejects hits inside a longer name such as untranslate. A dot in front is accepted,
            // so area.translate (1, 2) gets past this and is dropped later because no literal
            // follows its bracket.
            const bool startsWord = at == 0 || ! (std::isalnum ((unsigned char) src[at - 1]) || src[at - 1] == '_');
            auto p = at + word.size();
            while (p < src.size() && src[p] == ' ')
                ++p;
            std::string literal;
            if (startsWord && p < src.size() && src[p] == '(' && readLiteral (src, p + 1, literal))
                found.push_back (juce::String::fromUTF8 (literal.c_str()));
        }
    }
    return found;
}

/** Every literal text passed to translate or translateWith in our own sources, with the file it is in. */
std::vector<std::pair<juce::String, juce::String>> translatedLiterals()
{
    std::vector<std::pair<juce::String, juce::String>> found;
    const auto root = tavelin::test::sourceFolder();
    // Tests is not scanned: it holds texts such as "No table holds this" that are meant to have no
    // entry.
    for (const char* folder : { "Source", "Visual", "Fx" })
        for (const auto& entry : juce::RangedDirectoryIterator (root.getChildFile (folder), true, "*.h;*.cpp"))
            for (const auto& text : literalsIn (entry.getFile().loadFileAsString().toStdString()))
                found.emplace_back (text, entry.getFile().getRelativePathFrom (root));
    return found;
}
} // namespace

TEST (Translation, ParsingTables)
{
    struct Case
    {
        const char* name;
        std::string text;
        TranslationTable expected;
    };
    // Escapes are doubled here: a\\\\b in this source is a\\b in the table text and a\b after
    // parsing. An open quote ends with its line, so "key" = "value = more still gives a value,
    // while "key = value uses the whole line up as a key, is left without a value and adds
    // nothing.
    const Case cases[] = {
        { "plain entries with CR LF",
          "# c\r\n\r\n\"On\" = \"Вкл\"\r\n\"Reset\" = \"Сброс\"\r\n",
          { { "On", juce::String::fromUTF8 ("Вкл") }, { "Reset", juce::String::fromUTF8 ("Сброс") } } },
        { "lone CR and LF line ends",
          "\"a\" = \"1\"\r\"b\" = \"2\"\n\"c\" = \"3\"",
          { { "a", "1" }, { "b", "2" }, { "c", "3" } } },
        { "comment with quoted texts", "  # \"On\" = \"Off\"\n", {} },
        { "empty value adds nothing", "\"On\" = \"\"\n", {} },
        { "escaped quote in the key", "\"Say \\\"hi\\\"\" = \"x\"\n", { { "Say \"hi\"", "x" } } },
        { "doubled backslash", "\"a\\\\b\" = \"c\\\\d\"\n", { { "a\\b", "c\\d" } } },
        { "escaped n is a line feed", "\"a\\nb\" = \"c\"\n", { { "a\nb", "c" } } },
        { "unterminated value runs to the end", "\"key\" = \"value = more\n", { { "key", "value = more" } } },
        { "unterminated key is skipped", "\"key = value\n", {} },
        { "backslash at the very end is kept", "\"k\" = \"v\\", { { "k", "v\\" } } },
        { "what lies between is not examined", "\"k\"  :=>  \"v\" trailing\n", { { "k", "v" } } },
        { "a later line replaces an earlier one", "\"k\" = \"1\"\n\"k\" = \"2\"\n", { { "k", "2" } } },
        { "placeholders stay",
          "\"Peak: {v}\" = \"Пик: {v}\"",
          { { "Peak: {v}", juce::String::fromUTF8 ("Пик: {v}") } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (parse (c.text), c.expected);
    }

    EXPECT_TRUE (parseTranslations (nullptr, 10).empty());
    EXPECT_TRUE (parseTranslations ("\"a\" = \"b\"", 0).empty());
    // An array keeps the bytes behind the inner zero, which a std::string built from the literal
    // would lose. The entry for c is really there and must not be found.
    const char withZero[] = "\"a\" = \"b\"\n\0\"c\" = \"d\"\n";
    EXPECT_EQ (parseTranslations (withZero, -1), (TranslationTable { { "a", "b" } })) << "a negative length stops at 0";
}

TEST (Translation, ReadQuotedTextAdvancesPosition)
{
    const juce::String line ("x \"ab\\\"c\" = \"d");
    // The position goes in at the opening quote. The quotes of the first text are at 2, 6
    // (escaped) and 8, so it comes out as 9; the second text has no closing quote and leaves it at
    // the line's length, 14.
    int position = 2;
    EXPECT_EQ (readQuotedText (line, position), "ab\"c");
    EXPECT_EQ (position, 9) << "just after the closing quote";
    position = line.indexOfChar (position, '"');
    EXPECT_EQ (readQuotedText (line, position), "d");
    EXPECT_EQ (position, line.length());
}

TEST (Translation, LanguagesAndLookups)
{
    const auto& list = languages();
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].code, "en");
    EXPECT_EQ (list[1].name, juce::String::fromUTF8 ("Русский"));
    EXPECT_EQ (list[2].name, juce::String::fromUTF8 ("Español"));

    // Holds only if earlier tests put English back, which ScopedLanguage does for them.
    EXPECT_EQ (currentLanguageCode(), "en");
    EXPECT_EQ (translate ("Reset"), "Reset") << "English translates nothing";
    {
        ScopedLanguage ru ("ru");
        EXPECT_EQ (currentLanguageCode(), "ru");
        EXPECT_EQ (translate ("Reset"), juce::String::fromUTF8 ("Сброс"));
        EXPECT_EQ (translate ("No table holds this"), "No table holds this");
        EXPECT_EQ (translateWith ("Peak: {v}", { { "v", "-1.0 dB" } }), juce::String::fromUTF8 ("Пик: -1.0 dB"));
    }
    {
        ScopedLanguage upper ("RU");
        EXPECT_EQ (currentLanguageCode(), "en") << "codes compare exactly";
    }
    {
        ScopedLanguage es ("es");
        EXPECT_EQ (translate ("Reset"), "Restablecer");
        // Compares addresses: the current table must be the very object held for es, not an equal
        // copy.
        EXPECT_EQ (&currentTranslationTable(), &translationTableFor ("es"));
    }
    EXPECT_TRUE (translationTableFor ("de").empty());
}

TEST (Translation, TranslateWithFillsPlaceholdersInOrder)
{
    struct Case
    {
        const char* name;
        const char* key;
        std::vector<std::pair<juce::String, juce::String>> pairs;
        const char* expected;
    };
    // Each pair is replaced through the whole text before the next one starts. With a={b} and b=B,
    // {a} {b} becomes {b} {b} and then B B. With a=A and b={a} it becomes A {b} and then A {a},
    // and the turn of a has passed.
    const Case cases[] = {
        { "one placeholder", "Saved: {file}", { { "file", "/home/u/a b.mp4" } }, "Saved: /home/u/a b.mp4" },
        { "unknown placeholder stays", "{n} of {total}", { { "n", "3" } }, "3 of {total}" },
        { "every occurrence", "{n} and {n}", { { "n", "x" } }, "x and x" },
        { "names are case-sensitive", "{N}", { { "n", "x" } }, "{N}" },
        { "a value holding a later name is filled too", "{a} {b}", { { "a", "{b}" }, { "b", "B" } }, "B B" },
        { "a value holding an earlier name stays", "{a} {b}", { { "a", "A" }, { "b", "{a}" } }, "A {a}" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (translateWith (c.key, c.pairs), c.expected);
    }
}

TEST (Translation, SystemLanguageFromLocaleVariables)
{
    struct Case
    {
        const char* name;
        std::initializer_list<std::pair<const char*, const char*>> env;
        const char* expected;
    };
    // LANGUAGE, LC_ALL and LC_MESSAGES each beat LANG, unless they are empty. C or POSIX ends the
    // search with English, so LC_ALL=C hides a Russian LANG. The result is the first two letters
    // in lower case, whether or not there is a table for them: fil_PH gives fi.
    const Case cases[] = {
        { "Russian LANG", { { "LANG", "ru_RU.UTF-8" } }, "ru" },
        { "Spanish LANG", { { "LANG", "es_ES.UTF-8" } }, "es" },
        { "C locale", { { "LANG", "C" } }, "en" },
        { "C.UTF-8", { { "LANG", "C.UTF-8" } }, "en" },
        { "POSIX", { { "LC_ALL", "POSIX" }, { "LANG", "ru_RU.UTF-8" } }, "en" },
        { "nothing set", {}, "en" },
        { "LANGUAGE list comes first", { { "LANGUAGE", "es:en" }, { "LANG", "ru_RU.UTF-8" } }, "es" },
        { "empty variables are not set", { { "LANGUAGE", "" }, { "LC_ALL", "" }, { "LANG", "es_MX" } }, "es" },
        { "LC_ALL before LANG", { { "LC_ALL", "C" }, { "LANG", "ru_RU.UTF-8" } }, "en" },
        { "LC_MESSAGES before LANG", { { "LC_MESSAGES", "ru_UA" }, { "LANG", "en_GB.UTF-8" } }, "ru" },
        { "three-letter language", { { "LANG", "fil_PH" } }, "fi" },
        { "upper case is lowered", { { "LANG", "RU" } }, "ru" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedLocaleEnvironment env (c.env);
        EXPECT_EQ (systemLanguageCode(), c.expected);
    }
}

TEST (Translation, ManualsFollowTheLanguage)
{
    const auto english = manualText();
    EXPECT_TRUE (english.startsWith ("TAVELIN"));
    juce::String russian, spanish;
    {
        ScopedLanguage ru ("ru");
        russian = manualText();
    }
    {
        ScopedLanguage es ("es");
        spanish = manualText();
    }
    // A manual that fell back to the English text would look valid by itself, so the three are
    // compared with each other.
    EXPECT_NE (russian, english);
    EXPECT_NE (spanish, english);
    EXPECT_NE (russian, spanish);
    // Removing the CR LF pairs leaves a CR or LF only where one stood alone, so a single wrong
    // line end fails.
    for (const juce::String* text : std::initializer_list<const juce::String*> { &english, &russian, &spanish })
        EXPECT_FALSE (text->replace ("\r\n", "").containsAnyOf ("\r\n")) << "CR LF line ends";
}

TEST (Translation, TablesAreWellFormed)
{
    struct Table
    {
        const char* code;
        juce::String text;
    };
    // The raw text is checked and not the loaded table, because loading hides the mistakes looked
    // for here: a repeated key replaces the earlier entry and a malformed line vanishes.
    const Table tables[] = {
        { "ru", resourceText (TavelinData::ru_txt, TavelinData::ru_txtSize) },
        { "es", resourceText (TavelinData::es_txt, TavelinData::es_txtSize) },
    };

    std::set<juce::String> keysOfFirst;
    for (const auto& t : tables)
    {
        SCOPED_TRACE (t.code);
        EXPECT_FALSE (t.text.replace ("\r\n", "").containsAnyOf ("\r\n")) << "CR LF line ends";
        juce::StringArray lines;
        lines.addLines (t.text);
        ASSERT_GE (lines.size(), 4);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE (lines[i].startsWith ("#")) << "three comment lines open the table";
        EXPECT_TRUE (lines[3].isEmpty());

        std::set<juce::String> keys;
        // From here on a line is blank or holds one entry. A comment line fails too, because it
        // parses to no entry.
        for (int i = 4; i < lines.size(); ++i)
        {
            if (lines[i].isEmpty())
                continue;
            // a typo in a line would otherwise drop its entry without a word
            const auto entry = parseTranslations (lines[i].toRawUTF8(), -1);
            ASSERT_EQ (entry.size(), 1u) << "line " << (i + 1) << ": " << lines[i];
            const auto& [key, value] = *entry.begin();
            EXPECT_TRUE (keys.insert (key).second) << "repeated key " << key;

            juce::StringArray placeholders;
            // In Peak: {v} the brackets are at 6 and 8, so substring (6, 9) gives {v}. The value
            // may hold its placeholders in any order, as word order differs between languages.
            for (int at = key.indexOfChar ('{'); at >= 0; at = key.indexOfChar (at + 1, '{'))
                placeholders.add (key.substring (at, key.indexOfChar (at, '}') + 1));
            for (const auto& p : placeholders)
                EXPECT_TRUE (value.contains (p)) << key << " loses " << p;
        }
        EXPECT_EQ (keys.size(), translationTableFor (t.code).size());
        if (keysOfFirst.empty())
            keysOfFirst = keys;
        else
            EXPECT_EQ (keys, keysOfFirst) << "both tables translate the same texts";
    }
}

TEST (Translation, EveryTranslatedLiteralIsInBothTables)
{
    // the scanner itself, on a sample that has each form once
    const std::string sample = "a = translate (\"One\");\n"
                               "b = translateWith (\"Two {n}\" \" joined\", { { \"n\", x } });\n"
                               "c = translate(\"Say \\\"hi\\\"\");\n"
                               "area.translate (1, 2); untranslate (\"no\"); translate (name);\n";
    // The calls on the sample's last line give nothing: numbers, a longer name and a variable. Two
    // {n} joined comes last because translateWith is searched in the second pass.
    EXPECT_EQ (literalsIn (sample), (std::vector<juce::String> { "One", "Say \"hi\"", "Two {n} joined" }));

    const auto literals = translatedLiterals();
    // Gathered instead of failing at once, so one run names each missing entry with its language
    // and file. The check goes one way: a table entry that no source uses passes.
    juce::StringArray missing;
    for (const auto& [text, where] : literals)
        for (const char* code : { "ru", "es" })
            if (translationTableFor (code).count (text) == 0)
                missing.add (juce::String (code) + ": \"" + text + "\" (" + where + ")");
    EXPECT_TRUE (missing.isEmpty()) << "add these lines to Resources/Translations:\n" << missing.joinIntoString ("\n");
}
