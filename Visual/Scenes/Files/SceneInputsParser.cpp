/*
 * Turns the header's INPUTS list into SceneInput records, appended to out.inputs in file order.
 * parseSceneInputs checks the name, looks up the type and hands the element to a reader for that
 * kind. It then copies the shared texts, assigns slots and stores the record. The readers share
 * two running totals in out: slotCount, and glyphUnits for text inputs. Both only grow, so parsing
 * must start from a fresh record. The first fault fills error and ends the reading, leaving the
 * inputs stored before it in out.
 */
#include "SceneFileParser.h"

#include "SceneJsonReader.h"
#include "SceneNameRules.h"
#include "SceneText.h"
#include "Visual/Util/CLocaleNumber.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vek::visual::v1
{

namespace
{
constexpr size_t maxInputs = 64;
constexpr int maxSlots = 64;
// Equals 32 characters of 13 units, the total that the message in readTextInput quotes.
constexpr int maxGlyphUnits = 416;
constexpr int glyphUnitsPerCharacter = 13;

// The position of a name here is its index in reactAmounts, so reordering the list changes which
// amount a file's key sets.
constexpr std::array<std::string_view, 7> reactSources { "bass", "mid", "treble", "level", "beat", "drop", "bar" };

// Gives an empty view for a missing or non-string value. The view points into the JSON tree, so
// text that must outlive the tree has to be copied, as parseSceneInputs does for name, label,
// group and role.
std::string_view textOf (const SceneJsonValue* value)
{
    return value != nullptr && value->isString() ? std::string_view (value->text) : std::string_view();
}

// Returns false in every case, so a reader can write the fault and leave in one statement.
bool fail (SceneParseError& error, std::uint8_t code, const SceneJsonValue& at, std::string message)
{
    error = errorAt (code, at, std::move (message));
    return false;
}

bool isWholeWithin (const SceneJsonValue* value, double minimum, double maximum)
{
    return value != nullptr && value->isNumber() && value->number >= minimum && value->number <= maximum
        && std::floor (value->number) == value->number;
}

// The numbers are those of inputTypes: a color has four components, a point2D two, and the other
// types one.
int componentsOf (std::uint8_t type)
{
    switch (type)
    {
        case 3: return 4;
        case 4: return 2;
        default: return 1;
    }
}

// Reads the types without a reader of their own, events and bools included. Presets go in first,
// keys from the file overwrite them, and the limits are put in order before the default is
// clamped.
bool readNumericInput (const SceneJsonValue& element, SceneInput& input, SceneParseError& error)
{
    const int n = componentsOf (input.type);

    // Set before DEFAULT is read, so a three-element color such as [1, 0, 0] keeps 1 as its fourth
    // component.
    if (input.type == 3)
        input.defaultValue[3] = 1.0f;

    // The limits of a long come from its VALUES: [0, 2, 5] gives 0..5, and a DEFAULT of 7 ends up
    // as 5. Explicit MIN or MAX keys are read afterwards and win.
    if (input.type == 1)
    {
        const auto* values = element.find ("VALUES");

        if (values != nullptr && values->isArray() && ! values->items.empty())
        {
            float smallest = 1.0e9f, largest = -1.0e9f;

            for (const auto& item : values->items)
                if (item.isNumber())
                {
                    smallest = std::min (smallest, narrowToFloat (item.number));
                    largest = std::max (largest, narrowToFloat (item.number));
                }

            input.minValue[0] = smallest;
            input.maxValue[0] = largest;
        }
    }

    if (! readFloats (element.find ("DEFAULT"), input.defaultValue.data(), n)
        || ! readFloats (element.find ("MIN"), input.minValue.data(), n)
        || ! readFloats (element.find ("MAX"), input.maxValue.data(), n))
        return fail (error, 4, element, "input '" + input.name + "': DEFAULT / MIN / MAX must be numbers");

    for (size_t i = 0; i < static_cast<size_t> (n); ++i)
    {
        // std::clamp needs its lower limit not above the upper one, so reversed limits are swapped
        // first: MIN 1 with MAX 0 becomes 0..1.
        if (input.maxValue[i] < input.minValue[i])
            std::swap (input.minValue[i], input.maxValue[i]);

        input.defaultValue[i] = std::clamp (input.defaultValue[i], input.minValue[i], input.maxValue[i]);
    }

    return true;
}

// Also reserves a run of glyph units for the text. The run is sized by MAX and not by the length
// of the default, so a short default takes as much as a full one.
bool readTextInput (const SceneJsonValue& element, SceneInput& input, ParsedSceneFile& out, SceneParseError& error)
{
    if (input.name.size() > 27)
        return fail (error, 6, element, "text input NAME '" + input.name + "' is over 27 characters");

    const auto* text = element.find ("DEFAULT");

    if (text != nullptr && ! text->isString())
        return fail (error, 4, *text, "text input '" + input.name + "': DEFAULT must be a string");

    // The length that applies without MAX. It must be settled before the default text is
    // normalized, which takes it as its limit.
    input.textMax = 12;

    if (const auto* max = element.find ("MAX"))
    {
        if (! isWholeWithin (max, 1.0, 16.0))
            return fail (error, 4, *max,
                         "text input '" + input.name + "': MAX is a whole number of characters within 1..16");

        input.textMax = static_cast<std::int32_t> (max->number);
    }

    if (text != nullptr)
        input.stringValue = utf32ToUtf8 (normalizeTextInput (utf8ToUtf32 (text->text), input.textMax));

    input.minValue[0] = 0.0f;
    input.maxValue[0] = 16777215.0f;

    // Runs lie end to end: a first text with MAX 12 starts at 0 and takes 156 units, so the next
    // one starts at 156.
    input.glyphBase = out.glyphUnits;
    out.glyphUnits += glyphUnitsPerCharacter * input.textMax;

    if (out.glyphUnits > maxGlyphUnits)
        return fail (error, 8, element, "text inputs hold at most 32 characters in all");

    return true;
}

// Fills one amount per source plus the two times. Sources that DEFAULT does not name keep the
// amount the new record came with.
bool readReactInput (const SceneJsonValue& element, SceneInput& input, SceneParseError& error)
{
    if (input.name.size() > 24)
        return fail (error, 6, element, "react input NAME '" + input.name + "' is over 24 characters");

    const std::string prefix = "react input '" + input.name + "': ";
    const auto* amounts = element.find ("DEFAULT");

    if (amounts == nullptr)
    {
        // Index 0 is "bass", so an input without DEFAULT follows the bass at full amount.
        input.reactAmounts[0] = 1.0f;
    }
    else
    {
        if (! amounts->isObject())
            return fail (error, 4, *amounts, prefix + "DEFAULT is an object {\"bass\": 1, \"beat\": 0.5}");

        for (const auto& member : amounts->members)
        {
            const auto source = std::find (reactSources.begin(), reactSources.end(), member.key);

            if (source == reactSources.end())
                return fail (error, 4, member.value,
                             prefix + "unknown source '" + member.key
                                 + "' (bass, mid, treble, level, beat, drop, bar)");

            if (! member.value.isNumber() || member.value.number < 0.0 || member.value.number > 1.0)
                return fail (error, 4, member.value, prefix + "an amount is a number within 0..1");

            // {"beat": 0.5} sets index 4. If a source is named twice, the later amount stays.
            input.reactAmounts[static_cast<size_t> (source - reactSources.begin())] =
                static_cast<float> (member.value.number);
        }
    }

    // Each key is paired with the member it fills, so both times share one range check. An absent
    // key leaves its field untouched.
    for (const auto& [key, field] :
         { std::pair { "ATTACK", &SceneInput::attackMs }, std::pair { "RELEASE", &SceneInput::releaseMs } })
        if (const auto* time = element.find (key))
        {
            if (! time->isNumber() || time->number < 0.0 || time->number > 2000.0)
                return fail (error, 4, *time, prefix + "ATTACK / RELEASE are milliseconds within 0..2000");

            input.*field = static_cast<float> (time->number);
        }

    return true;
}

bool isLogoFileName (const SceneJsonValue* value)
{
    if (value == nullptr || ! value->isString())
        return false;

    const auto& name = value->text;

    // Five characters is the shortest name with something before ".png", and it also keeps the
    // substr below within the string.
    if (name.size() < 5 || name.size() > 64 || name.front() == '.')
        return false;

    for (char c : name)
    {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
            || c == '-' || c == '.';

        if (! allowed)
            return false;
    }

    // Only this copy is lowered, so "Logo.PNG" passes and is stored as written.
    std::string extension = name.substr (name.size() - 4);
    std::transform (extension.begin(), extension.end(), extension.begin(),
                    [] (char c) { return static_cast<char> (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return extension == ".png";
}

bool readLogoInput (const SceneJsonValue& element, SceneInput& input, const ParsedSceneFile& out,
                    SceneParseError& error)
{
    if (input.name.size() > 24)
        return fail (error, 6, element, "logo input NAME '" + input.name + "' is over 24 characters");

    // out.inputs does not yet hold the input being read, so a count of two means this would be the
    // third.
    const auto logos =
        std::count_if (out.inputs.begin(), out.inputs.end(), [] (const SceneInput& i) { return i.type == 9; });

    if (logos >= 2)
        return fail (error, 8, element, "at most two logo inputs");

    const auto* file = element.find ("DEFAULT");

    if (! isLogoFileName (file))
        return fail (error, 4, file != nullptr ? *file : element,
                     "logo input '" + input.name
                         + "': DEFAULT is the file name of a PNG of the pack (letters, digits, "
                           "_ - . ; no folder), e.g. \"logo.png\"");

    // file cannot be null here, because isLogoFileName refuses a null value.
    input.stringValue = file->text;
    return true;
}

struct InputType
{
    std::string_view name;
    std::uint8_t type;
};

// Names match exactly, case included. The numbers are used as literals in componentsOf and the
// readers, so a change here must be made there too.
constexpr InputType inputTypes[] = {
    { "float", 0 }, { "long", 1 }, { "bool", 2 },  { "color", 3 }, { "point2D", 4 },
    { "event", 5 }, { "text", 6 }, { "react", 7 }, { "logo", 9 },
};
} // namespace

bool parseSceneInputs (const SceneJsonValue& header, ParsedSceneFile& out, SceneParseError& error)
{
    const auto* list = header.find ("INPUTS");

    // INPUTS is optional; without it the scene has no inputs and is still valid.
    if (list == nullptr)
        return true;

    if (! list->isArray())
        return fail (error, 4, *list, "INPUTS must be a list");

    if (list->items.size() > maxInputs)
        return fail (error, 8, *list, "over 64 inputs");

    for (const auto& element : list->items)
    {
        SceneInput input;
        input.name = std::string (textOf (element.find ("NAME")));
        const auto typeName = textOf (element.find ("TYPE"));

        // findInput sees the inputs stored so far, so the second use of a name is the one
        // reported.
        if (! isValidInputName (input.name) || out.findInput (input.name) >= 0)
            return fail (error, 6, element, "input NAME '" + input.name + "' is invalid, reserved or used twice");

        const auto* type = std::find_if (std::begin (inputTypes), std::end (inputTypes),
                                         [&] (const InputType& t) { return t.name == typeName; });

        // A missing or non-string TYPE arrives as an empty name, matches no row and ends here as
        // well.
        if (type == std::end (inputTypes))
        {
            if (typeName == "image")
                return fail (error, 6, element,
                             "input '" + input.name + "': image inputs are for the Vantorel only (studio mode)");

            return fail (error, 6, element, "input TYPE '" + std::string (typeName) + "' is not supported in v1");
        }

        input.type = type->type;

        bool read = false;

        switch (input.type)
        {
            case 6: read = readTextInput (element, input, out, error); break;
            case 7: read = readReactInput (element, input, error); break;
            case 9: read = readLogoInput (element, input, out, error); break;
            default: read = readNumericInput (element, input, error); break;
        }

        if (! read)
            return false;

        input.label = std::string (textOf (element.find ("LABEL")));
        input.group = std::string (textOf (element.find ("GROUP")));
        input.role = std::string (textOf (element.find ("ROLE")));

        input.slot = out.slotCount++;

        // A logo takes two slots: with one at slot 3, the next input gets slot 5.
        if (input.type == 9)
        {
            input.shapeSlot = input.slot;
            ++out.slotCount;
        }

        out.inputs.push_back (std::move (input));
    }

    // Checked apart from the input count because logos take two: 63 inputs with one logo need 64
    // slots and pass, 64 inputs with one logo need 65 and fail.
    if (out.slotCount > maxSlots)
        return fail (error, 8, *list, "inputs need over 64 slots");

    return true;
}

} // namespace vek::visual::v1
