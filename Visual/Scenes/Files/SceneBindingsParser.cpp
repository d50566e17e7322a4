/*
 * Reads the three lists that tie a scene's inputs to the music: "bind", "events" and "map".
 * parseSceneBindings runs their readers in that order and stops at the first fault, which fail
 * records with its code and its place in the JSON. The readers look input names up in out.inputs
 * and store indices, so the inputs must be parsed before this code runs and must not be reordered
 * afterwards. Binds and mappings share readSource for the name of their signal. Entries read
 * before a fault stay in out, so a false return leaves it partly filled.
 */
#include "SceneFileParser.h"

#include "SceneJsonReader.h"
#include "SceneNameRules.h"
#include "Visual/Util/CLocaleNumber.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace vek::visual::v1
{

namespace
{
// The error text in parseMappings spells this number out, so change both together.
constexpr size_t maxMappings = 16;

// Sources that take no index, matched exactly and with case. The array size must equal the number
// of names: a spare element would be an empty string, and a missing "from" would then pass as a
// known source.
constexpr std::array<std::string_view, 54> sourceNames {
    "level",           "bass",           "mid",          "treble",         "beat",      "drop",
    "section",         "intensity",      "loudness",     "onsetPulse",     "beatPulse", "beatPhase",
    "barPhase",        "phrasePhase",    "buildUp",      "tempo",          "time",      "pitch",
    "centroid",        "width",          "kick",         "snare",          "hat",       "drums",
    "bassStem",        "vocals",         "other",        "drumsHit",       "bassHit",   "vocalsHit",
    "otherHit",        "voicePitch",     "voiceLevel",   "voiceVibrato",   "voiceOn",   "voiceNoteAge",
    "voiceNoteLength", "voicePhraseAge", "drumsLow",     "drumsMid",       "drumsHigh", "drumsBright",
    "bassStemLow",     "bassStemMid",    "bassStemHigh", "bassStemBright", "vocalsLow", "vocalsMid",
    "vocalsHigh",      "vocalsBright",   "otherLow",     "otherMid",       "otherHigh", "otherBright",
};

// The position in this list is the number stored in SceneEventHandler::event (beat 0, bar 1, up to
// peak 12), so reordering or inserting names changes what stored numbers mean.
constexpr std::array<std::string_view, 13> eventNames {
    "beat",  "bar", "onset", "drop",      "trackStart", "section", "kick",
    "snare", "hat", "note",  "consonant", "breath",     "peak",
};

// A missing member and one that is not a string both give an empty view, so callers need one test
// for both. The view points into the JSON value and holds only as long as that value does.
std::string_view textOf (const SceneJsonValue* value)
{
    return value != nullptr && value->isString() ? std::string_view (value->text) : std::string_view();
}

// The result is false every time, so that a reader can record the fault and leave in one return
// statement.
bool fail (SceneParseError& error, std::uint8_t code, const SceneJsonValue& at, std::string message)
{
    error = errorAt (code, at, std::move (message));
    return false;
}

// Index of the input named name when it has one of the given types, else -1.
int findInputOfType (const ParsedSceneFile& out, std::string_view name, std::initializer_list<std::uint8_t> types)
{
    const int index = out.findInput (name);

    if (index < 0)
        return -1;

    // The index is known to be non-negative here, which the cast relies on.
    const auto type = out.inputs[static_cast<size_t> (index)].type;
    return std::find (types.begin(), types.end(), type) != types.end() ? index : -1;
}

// The shape of one modifier: words counts the name too, so "clamp 0 1" has 3, and mayNameInput
// tells whether the second word may be an input's name in place of a number.
struct ModifierRule
{
    std::string_view name;
    size_t words;
    bool mayNameInput;
};

constexpr ModifierRule modifierRules[] = {
    { "scale", 2, true },  { "offset", 2, true },     { "accumulate", 2, true },
    { "curve", 2, false }, { "threshold", 2, false }, { "quantize", 2, false },
    { "wrap", 2, false },  { "clamp", 3, false },     { "envelope", 3, false },
};

// Splits a modifier text into words, finds its rule by the first word and appends the result to
// bind.modifiers. Nothing is appended when it fails.
bool readModifier (const SceneJsonValue& value, const ParsedSceneFile& out, SceneBind& bind, SceneParseError& error)
{
    if (! value.isString())
        return fail (error, 15, value, "bind: a modifier is a string");

    const auto words = splitWords (value.text);
    const auto badModifier = [&] { return fail (error, 15, value, "bind: bad modifier '" + value.text + "'"); };

    // An empty text has no words[0], so it is sent straight to the "no such rule" result.
    const auto* rule = words.empty() ? std::end (modifierRules)
                                     : std::find_if (std::begin (modifierRules), std::end (modifierRules),
                                                     [&] (const ModifierRule& r) { return r.name == words[0]; });

    // The exact word count also guarantees that words[1], and words[2] for three-word rules, exist
    // below.
    if (rule == std::end (modifierRules) || words.size() != rule->words)
        return badModifier();

    SceneModifier modifier;
    modifier.name = words[0];
    double number = 0.0;

    // A number is tried first; only a word that does not read as one is looked up as an input
    // name.
    if (readNumberLiteral (words[1], number))
    {
        modifier.value = narrowToFloat (number);
    }
    else if (const int input = out.findInput (words[1]); rule->mayNameInput && input >= 0)
    {
        modifier.input = input;
    }
    else
    {
        return fail (error, 15, value, "bind: '" + words[1] + "' is not a number or a float input");
    }

    // The second operand is a literal in every case: "clamp 0 1" gives value 0 and value2 1, while
    // an input name in the last place makes the modifier bad.
    if (rule->words == 3)
    {
        if (! readNumberLiteral (words[2], number))
            return badModifier();

        modifier.value2 = narrowToFloat (number);
    }

    // Copied to the bind as a flag, so that its user need not search the modifier names for it.
    if (modifier.name == "accumulate")
        bind.accumulate = true;

    bind.modifiers.push_back (std::move (modifier));
    return true;
}

bool parseBinds (const SceneJsonValue& vek, ParsedSceneFile& out, SceneParseError& error)
{
    const auto* list = vek.find ("bind");

    // The list is optional; a scene without it has no binds and is no error.
    if (list == nullptr)
        return true;

    if (! list->isArray())
        return fail (error, 15, *list, "VEK.bind must be a list");

    for (const auto& element : list->items)
    {
        SceneBind bind;
        const auto inputName = textOf (element.find ("input"));
        // Type 0 is a float input, the only type a bind can drive.
        bind.input = findInputOfType (out, inputName, { 0 });

        if (bind.input < 0)
            return fail (error, 15, element, "bind: input '" + std::string (inputName) + "' is not a float input");

        const auto from = textOf (element.find ("from"));

        // Fills sourceName and sourceIndex in the bind itself.
        if (! readSource (from, bind))
            return fail (error, 15, element, "bind: unknown source '" + std::string (from) + "'");

        if (const auto* modifiers = element.find ("modifiers"))
        {
            if (! modifiers->isArray())
                return fail (error, 15, *modifiers, "bind: modifiers must be a list");

            // Modifiers are kept in the order in which they are written.
            for (const auto& modifier : modifiers->items)
                if (! readModifier (modifier, out, bind, error))
                    return false;
        }

        out.binds.push_back (std::move (bind));
    }

    return true;
}

// The words of one action text; false when they form no action.
bool readAction (const std::vector<std::string>& words, const ParsedSceneFile& out, SceneAction& action)
{
    if (words.empty())
        return false;

    const auto& verb = words[0];

    // Handled before the input lookup, since it is the one action without an input; any further
    // word makes it invalid.
    if (verb == "reseed")
    {
        action.kind = 4;
        return words.size() == 1;
    }

    // Both limits count the verb and the input name: "pulse glow" has 2 words, "pulse glow 0.5
    // 300" has 4.
    size_t minimum = 0, maximum = 0;

    if (verb == "pulse")
    {
        action.kind = 0;
        minimum = 2;
        maximum = 4;
    }
    else if (verb == "step")
    {
        action.kind = 1;
        minimum = 3;
        maximum = 4;
    }
    else if (verb == "sweep" || verb == "rise")
    {
        action.kind = verb == "sweep" ? 2 : 3;
        minimum = maximum = 3;
    }
    else
    {
        return false;
    }

    // Must come before words[1] is read, as a lone verb such as "pulse" has no second word.
    if (words.size() < minimum || words.size() > maximum)
        return false;

    action.input = findInputOfType (out, words[1], { 0 });

    if (action.input < 0)
        return false;

    switch (action.kind)
    {
        case 0:
        {
            // Used for words left out: "pulse glow" gets level 1 and 150 ms, stored as 0.15
            // seconds.
            double level = 1.0, milliseconds = 150.0;

            if (! readActionWord (words, 2, level) || ! readActionWord (words, 3, milliseconds))
                return false;

            action.amount = narrowToFloat (level);
            // Durations under one millisecond, zero and negative ones included, are raised to 1
            // ms, so seconds is at least about 0.001.
            action.seconds = narrowToFloat (std::max (1.0, milliseconds) / 1000.0);
            return true;
        }

        case 1:
        {
            // The step size is required by the word count, the modulus is not: "step phase 0.25"
            // leaves wrap at 0, "step phase 0.25 4" sets it to 4.
            double size = 0.0, modulus = 0.0;

            if (! readActionWord (words, 2, size) || ! readActionWord (words, 3, modulus))
                return false;

            action.amount = narrowToFloat (size);
            action.wrap = narrowToFloat (modulus);
            return true;
        }

        // Sweep and rise, which have exactly three words, so the duration is present and the 0.0
        // below is replaced whenever reading succeeds.
        default:
        {
            double seconds = 0.0;

            if (! readActionWord (words, 2, seconds))
                return false;

            // Checked after narrowing: a tiny duration that becomes 0 would divide by zero later.
            action.seconds = narrowToFloat (seconds);
            return action.seconds > 0.0f;
        }
    }
}

// Turns each member of "events" into one handler: the key selects the event, the list gives its
// actions in written order. A single bad action refuses the whole scene file's events.
bool parseEvents (const SceneJsonValue& vek, ParsedSceneFile& out, SceneParseError& error)
{
    const auto* events = vek.find ("events");

    if (events == nullptr)
        return true;

    if (! events->isObject())
        return fail (error, 16, *events, "VEK.events must be an object");

    for (const auto& member : events->members)
    {
        const auto event = std::find (eventNames.begin(), eventNames.end(), member.key);

        if (event == eventNames.end())
            return fail (error, 16, member.value, "unknown event '" + member.key + "'");

        if (! member.value.isArray())
            return fail (error, 16, member.value, "an event holds a list of actions");

        SceneEventHandler handler;
        // The distance from the start of eventNames, at most 12, fits the byte.
        handler.event = static_cast<std::uint8_t> (event - eventNames.begin());

        for (const auto& element : member.value.items)
        {
            if (! element.isString())
                return fail (error, 16, element, "an action is a string");

            SceneAction action;

            if (! readAction (splitWords (element.text), out, action))
                return fail (error, 16, element, "bad action '" + element.text + "'");

            handler.actions.push_back (action);
        }

        out.events.push_back (std::move (handler));
    }

    return true;
}

bool parseMappings (const SceneJsonValue& vek, ParsedSceneFile& out, SceneParseError& error)
{
    const auto* list = vek.find ("map");

    if (list == nullptr)
        return true;

    if (! list->isArray())
        return fail (error, 15, *list, "VEK.map must be a list");

    // Checked on the whole list before any element is read, so a list of 17 adds no mappings at
    // all.
    if (list->items.size() > maxMappings)
        return fail (error, 15, *list, "VEK.map holds at most 16 mappings");

    for (const auto& element : list->items)
    {
        if (! element.isObject())
            return fail (error, 15, element, "a mapping is an object {input, from, amount, ...}");

        SceneMapping mapping;
        const auto inputName = textOf (element.find ("input"));
        // Mappings accept colours (type 3) besides floats (type 0), unlike binds; the mode check
        // further down depends on which of them was found.
        mapping.input = findInputOfType (out, inputName, { 0, 3 });

        if (mapping.input < 0)
            return fail (error, 15, element,
                         "map: input '" + std::string (inputName) + "' is not a float or colour input");

        const auto from = textOf (element.find ("from"));

        if (! readSource (from, mapping.source))
            return fail (error, 15, element, "map: unknown source '" + std::string (from) + "'");

        // An absent key passes and keeps the default that SceneMapping gives the field; the same
        // holds for attack and release.
        if (! readOptionalNumber (element, "amount", mapping.amount, -1.0, 1.0))
            return fail (error, 15, element, "map: amount must be a number within -1..1");

        if (! readOptionalNumber (element, "attack", mapping.attackMs, 0.0, 2000.0)
            || ! readOptionalNumber (element, "release", mapping.releaseMs, 0.0, 2000.0))
            return fail (error, 15, element, "map: attack / release are milliseconds within 0..2000");

        // An absent curve arrives here as empty text and means linear.
        const auto curve = textOf (element.find ("curve"));

        if (curve.empty() || curve == "linear")
            mapping.curve = 0;
        else if (curve == "smooth")
            mapping.curve = 1;
        else if (curve == "soft")
            mapping.curve = 2;
        else if (curve == "hard")
            mapping.curve = 3;
        else
            return fail (error, 15, element, "map: curve is linear, smooth, soft or hard");

        if (const auto* invert = element.find ("invert"))
        {
            if (! invert->isBool())
                return fail (error, 15, *invert, "map: invert must be true or false");

            mapping.invert = invert->flag;
        }

        const auto mode = textOf (element.find ("mode"));

        // Only a colour has a choice of mode, with hue as the default. A float keeps the mode
        // SceneMapping starts with, and "add" is accepted as its written-out name.
        if (out.inputs[static_cast<size_t> (mapping.input)].type == 3)
        {
            if (mode.empty() || mode == "hue")
                mapping.mode = 1;
            else if (mode == "bright")
                mapping.mode = 2;
            else
                return fail (error, 15, element, "map: a colour's mode is hue or bright");
        }
        else if (! mode.empty() && mode != "add")
        {
            return fail (error, 15, element, "map: a float input has no mode (or \"add\")");
        }

        // Catches misspelled keys: without this, "atack" would be ignored and the default attack
        // used with no message. It runs last, so faults in known keys are reported first.
        for (const auto& member : element.members)
        {
            static constexpr std::array<std::string_view, 8> keys { "input",  "from",    "amount", "curve",
                                                                    "attack", "release", "invert", "mode" };

            if (std::find (keys.begin(), keys.end(), member.key) == keys.end())
                return fail (error, 15, member.value, "map: unknown key '" + member.key + "'");
        }

        out.mappings.push_back (std::move (mapping));
    }

    return true;
}
} // namespace

// Accepts a plain name from sourceNames, stored with index 0, or one of three indexed forms:
// "band[3]" is stored as "band" and 3. The target is left untouched when the text is refused.
bool readSource (std::string_view text, SceneBind& target)
{
    if (std::find (sourceNames.begin(), sourceNames.end(), text) != sourceNames.end())
    {
        target.sourceName = std::string (text);
        target.sourceIndex = 0;
        return true;
    }

    struct Indexed
    {
        std::string_view name;
        long largest;
    };

    // The largest index is itself allowed: band takes 0 to 7, spectrum 0 to 31, macro 0 to 3.
    static constexpr Indexed indexed[] = { { "band", 7 }, { "spectrum", 31 }, { "macro", 3 } };

    for (const auto& form : indexed)
    {
        // The length test demands at least one character between the brackets: "band[]" has 6,
        // which is no more than 4 + 2, and is passed over.
        if (text.size() <= form.name.size() + 2 || text.substr (0, form.name.size()) != form.name
            || text[form.name.size()] != '[' || text.back() != ']')
            continue;

        // strtol needs a terminated copy; it stops at the "]" or at the first other non-digit.
        const std::string rest (text.substr (form.name.size() + 1));
        const long index = std::strtol (rest.c_str(), nullptr, 10);

        // "band[8]" ends here. A number too big for long does as well, because strtol then returns
        // the largest long.
        if (index < 0 || index > form.largest)
            return false;

        target.sourceName = std::string (form.name);
        target.sourceIndex = static_cast<std::int32_t> (index);
        return true;
    }

    return false;
}

// Reads an optional word as a number. A missing word counts as success and keeps the caller's
// default in value; a word that is there but is no number fails and leaves value alone.
bool readActionWord (const std::vector<std::string>& words, size_t i, double& value)
{
    if (i >= words.size())
        return true;

    double number = 0.0;

    if (! readNumberLiteral (words[i], number))
        return false;

    value = number;
    return true;
}

// Same contract as readActionWord, for a JSON member: absent keeps value, present must be a number
// within the limits, both ends included. The limits are tested on the double, before it is
// narrowed.
bool readOptionalNumber (const SceneJsonValue& object, std::string_view key, float& value, double minimum,
                         double maximum)
{
    const auto* member = object.find (key);

    if (member == nullptr)
        return true;

    if (! member->isNumber() || member->number < minimum || member->number > maximum)
        return false;

    value = static_cast<float> (member->number);
    return true;
}

bool parseSceneBindings (const SceneJsonValue& vek, ParsedSceneFile& out, SceneParseError& error)
{
    return parseBinds (vek, out, error) && parseEvents (vek, out, error) && parseMappings (vek, out, error);
}

} // namespace vek::visual::v1
