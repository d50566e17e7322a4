/*
 * Turns the text of a scene file into a ParsedSceneFile. parseSceneFile resets the results, finds
 * the JSON header inside the opening comment, reads it into a tree and passes that tree through a
 * chain of checks, then hands the code after the header to parseSceneCode. The helpers share out,
 * error and the optional list of warnings; the first one to return false ends the parse with error
 * filled. Their order counts, because later steps look up the version and the inputs that earlier
 * steps stored.
 */
#include "SceneFileParser.h"

#include "SceneJsonReader.h"
#include "SceneNameRules.h"
#include "Visual/Contract/SceneKey.h"
#include "Visual/Util/CLocaleNumber.h"
#include "Visual/Util/Sha256.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace vek::visual::v1
{

namespace
{
// A file of exactly this many bytes is still accepted. The message in parseSceneFile names the
// limit as 64 KiB.
constexpr size_t maxFileBytes = 65536;

// A text member; any other type reads as the empty text, which means the same as an absent key.
std::string_view textOf (const SceneJsonValue* value)
{
    // The view points into the value's own text, so it must not be kept longer than the header
    // tree; results that go into out are copied to a std::string.
    return value != nullptr && value->isString() ? std::string_view (value->text) : std::string_view();
}

bool fail (SceneParseError& error, std::uint8_t code, const SceneJsonValue& at, std::string message)
{
    error = errorAt (code, at, std::move (message));
    return false;
}

bool isOneOf (std::string_view key, std::initializer_list<std::string_view> keys)
{
    return std::find (keys.begin(), keys.end(), key) != keys.end();
}

// Takes a pointer so that a missing key simply fails the test. Both bounds count as inside, and
// NaN fails.
bool isNumberWithin (const SceneJsonValue* value, double minimum, double maximum)
{
    return value != nullptr && value->isNumber() && value->number >= minimum && value->number <= maximum;
}

// Controls the warnings alone, not the reading. A key that gets a parser but is not added here
// would work and still be reported as unknown.
bool isKnownVekKey (std::string_view key)
{
    return isOneOf (key, { "version",  "key",     "name",   "origin", "cost",      "mood",     "palette",
                           "fallback", "lib",     "bind",   "events", "variantOf", "feedback", "engine",
                           "map",      "target",  "tone",   "bloom",  "lens",      "dome",     "domeTilt",
                           "parallax", "buffers", "passes", "sim",    "particles", "depth" });
}

// Ties a name in VEK.lib to the flags it switches on. A kit that builds on others lists their
// flags as well, so no dependencies have to be followed later.
struct Kit
{
    std::string_view name;
    // An initializer_list does not own its elements. They last here because the static table in
    // readKits initialises the member directly with braces.
    std::initializer_list<bool ParsedSceneFile::*> flags;
};

// Switches flags on and does not clear them, so a kit listed twice, or reached both directly and
// through another kit, does no harm. Without VEK.lib, no flag is touched.
bool readKits (const SceneJsonValue& vek, ParsedSceneFile& out, SceneParseError& error)
{
    const auto* lib = vek.find ("lib");

    if (lib == nullptr)
        return true;

    if (! lib->isArray())
        return fail (error, 4, *lib, "VEK.lib must be a list");

    using P = ParsedSceneFile;
    // Dependencies are written out in full: "energy" sets kitEnergy, kitNoise and kitBolt. If a
    // kit here comes to need another one, the rows that include it must gain that flag too.
    static const Kit kits[] = {
        { "lux", { &P::kitLux } },
        { "eq", { &P::kitEq } },
        { "mat", { &P::kitMat } },
        { "neon", { &P::kitNeon } },
        { "noise", { &P::kitNoise } },
        { "bolt", { &P::kitBolt } },
        { "energy", { &P::kitEnergy, &P::kitNoise, &P::kitBolt } },
        { "water", { &P::kitWater, &P::kitNoise } },
        { "weather", { &P::kitWeather, &P::kitNoise } },
        { "fire", { &P::kitFire, &P::kitNoise } },
        { "nature", { &P::kitNature, &P::kitNoise } },
        { "light", { &P::kitLight } },
        { "fog", { &P::kitFog, &P::kitNoise } },
        { "sdf", { &P::kitSdf } },
    };

    for (const auto& element : lib->items)
    {
        const Kit* found = nullptr;

        // An element that is no text skips the search and leaves found null, so it ends in the
        // same failure as an unknown name.
        if (element.isString())
            for (const auto& kit : kits)
                if (kit.name == element.text)
                    found = &kit;

        if (found == nullptr)
        {
            // This name gets its own message, since it is a real kit that just cannot be used
            // here; the error code is the same.
            if (element.isString() && element.text == "fx")
                return fail (error, 4, element, "VEK.lib \"fx\" is for the Vantorel only (studio mode)");

            return fail (error, 4, element,
                         "VEK.lib knows only \"lux\", \"eq\", \"mat\", \"neon\", \"noise\", \"bolt\", \"energy\", "
                         "\"water\", \"weather\", \"fire\", \"nature\", \"light\", \"fog\", \"sdf\" and (in the "
                         "studio) \"fx\"");
        }

        for (auto flag : found->flags)
            out.*flag = true;
    }

    return true;
}

// VEK keys from "key" to "lens", then the warnings for unknown ones.
bool parseVekHeaderKeys (const SceneJsonValue& vek, ParsedSceneFile& out, SceneParseError& error,
                         std::vector<SceneParseError>* warnings)
{
    // An absent key or name reads as the empty text. The name check refuses that by itself, and
    // the key goes through isSceneKey.
    out.key = std::string (textOf (vek.find ("key")));
    out.name = std::string (textOf (vek.find ("name")));

    if (! isSceneKey (out.key))
        return fail (error, 5, vek, "VEK.key must be [a-z0-9_]{1,32}");

    if (out.name.empty() || out.name.size() > 48)
        return fail (error, 5, vek, "VEK.name must be 1..48 characters");

    // The version is stored here because parseEngineV2Keys later decides by it whether buffers,
    // passes and the related keys are allowed. Without the key, the initial version stays.
    if (const auto* version = vek.find ("version"))
    {
        if (! version->isNumber() || (version->number != 1.0 && version->number != 2.0))
            return fail (error, 4, *version, "VEK.version must be 1 or 2 (engine v2)");

        out.version = static_cast<std::int32_t> (version->number);
    }

    // The text "own", an empty text and a value that is no text leave the initial origin in place;
    // a different text fails.
    if (const auto* origin = vek.find ("origin"))
    {
        const auto text = textOf (origin);

        if (text == "imported")
            out.origin = "imported";
        else if (! text.empty() && text != "own")
            return fail (error, 4, *origin, "VEK.origin must be own or imported");
    }

    // S gives 0, L gives 2 and everything else, a missing key included, gives the middle value 1.
    // An unknown cost is therefore no fault. The mood below works the same way.
    const auto cost = textOf (vek.find ("cost"));
    out.cost = cost == "S" ? 0 : (cost == "L" ? 2 : 1);

    const auto mood = textOf (vek.find ("mood"));
    out.mood = mood == "calm" ? 0 : (mood == "energetic" ? 2 : 1);

    out.palette = std::string (textOf (vek.find ("palette")));
    out.fallback = std::string (textOf (vek.find ("fallback")));
    out.variantOf = std::string (textOf (vek.find ("variantOf")));

    // Dereferencing the result of find is possible because a text that is not empty proves that
    // the key exists. The same holds for palette and fallback.
    if (! out.variantOf.empty() && ! isSceneKey (out.variantOf))
        return fail (error, 4, *vek.find ("variantOf"), "VEK.variantOf must be a scene key");

    if (! out.palette.empty() && ! isSceneKey (out.palette))
        return fail (error, 4, *vek.find ("palette"), "VEK.palette must be a palette key");

    if (! out.fallback.empty() && ! isSceneKey (out.fallback))
        return fail (error, 4, *vek.find ("fallback"), "VEK.fallback must be a scene key");

    if (! readKits (vek, out, error))
        return false;

    // Checks the target without storing it: a file that gets past this point is a player file. The
    // three known targets that cannot be loaded here get a message of their own, apart from
    // misspelt ones.
    if (const auto* target = vek.find ("target"))
    {
        const auto text = textOf (target);

        if (text == "vj" || text == "video" || text == "test")
            return fail (error, 4, *target,
                         "VEK.target " + std::string (text)
                             + " is for the Vantorel only (a player loads target player)");

        if (! text.empty() && text != "player")
            return fail (error, 4, *target, "VEK.target must be player, vj, video or test");
    }

    // The codes are wrap 0, native 1 and no 2. A value that is no text reads as empty and so means
    // wrap.
    if (const auto* dome = vek.find ("dome"))
    {
        const auto text = textOf (dome);

        if (text == "native")
            out.dome = 1;
        else if (text == "no")
            out.dome = 2;
        else if (text.empty() || text == "wrap")
            out.dome = 0;
        else
            return fail (error, 4, *dome, "VEK.dome must be native, wrap or no");
    }

    if (const auto* tilt = vek.find ("domeTilt"))
    {
        if (! isNumberWithin (tilt, -90.0, 90.0))
            return fail (error, 4, *tilt, "VEK.domeTilt must be a number of degrees from -90 to 90");

        // Narrowed after the range check, so the value is known to fit a float. The parallax below
        // follows the same pattern.
        out.domeTilt = static_cast<float> (tilt->number);
    }

    if (const auto* parallax = vek.find ("parallax"))
    {
        if (! isNumberWithin (parallax, 0.0, 1.0))
            return fail (error, 4, *parallax, "VEK.parallax must be a number from 0 to 1");

        out.parallax = static_cast<float> (parallax->number);
    }

    if (const auto* tone = vek.find ("tone"))
    {
        // The position is the stored code, from soft_exp 0 to agx 3. An empty text, or a value
        // that is no text, keeps the initial tone.
        static constexpr std::array<std::string_view, 4> tones { "soft_exp", "reinhard", "aces_fit", "agx" };
        const auto text = textOf (tone);
        const auto found = std::find (tones.begin(), tones.end(), text);

        if (found != tones.end())
            out.tone = static_cast<std::int32_t> (found - tones.begin());
        else if (! text.empty())
            return fail (error, 4, *tone, "VEK.tone must be soft_exp, reinhard, aces_fit or agx");
    }

    using P = ParsedSceneFile;
    // A row holds the key, its upper bound and the field it fills; readLookObject uses 0 as the
    // lower bound. The bounds should stay whole numbers, because its message prints them as
    // integers.
    static const LookNumber bloomNumbers[] = {
        { "strength", 3.0, &P::bloomStrength },
        { "threshold", 4.0, &P::bloomThreshold },
    };
    static const LookNumber lensNumbers[] = {
        { "ghosts", 1.0, &P::lensGhosts }, { "halo", 1.0, &P::lensHalo },   { "streaks", 1.0, &P::lensStreaks },
        { "star", 1.0, &P::lensStar },     { "dirt", 1.0, &P::lensDirt },   { "halation", 1.0, &P::lensHalation },
        { "rays", 1.0, &P::lensRays },     { "music", 1.0, &P::lensMusic }, { "aberration", 1.0, &P::lensAberration },
    };

    // bloom has one true-or-false key, steady. The lens call passes a null field instead, which
    // switches that branch off in readLookObject.
    if (! readLookObject (vek, "bloom", bloomNumbers, std::size (bloomNumbers), &P::bloomSteady, "steady", out, error,
                          warnings))
        return false;

    if (! readLookObject (vek, "lens", lensNumbers, std::size (lensNumbers), nullptr, {}, out, error, warnings))
        return false;

    // Comes last, so a file with a real fault is refused before its unknown keys are listed.
    for (const auto& member : vek.members)
        if (! isKnownVekKey (member.key))
            addWarning (warnings, member.value, "unknown VEK key '" + member.key + "' (ignored in v1)");

    return true;
}

// A setting may be a fixed number or the name of a float input that drives it. Numbers go to
// feedbackValues and inputs to feedbackInputs, under the same index. The names are looked up in
// out.inputs, so parseSceneInputs has to run first.
bool parseFeedback (const SceneJsonValue& vek, ParsedSceneFile& out, SceneParseError& error)
{
    const auto* feedback = vek.find ("feedback");

    if (feedback == nullptr)
        return true;

    if (! feedback->isObject())
        return fail (error, 4, *feedback, "VEK.feedback must be an object");

    // Set by the object's presence, so an empty feedback object turns feedback on with the initial
    // values.
    out.hasFeedback = true;

    struct Range
    {
        const char* key;
        float minimum, maximum;
    };

    // The position is also the index into feedbackValues and feedbackInputs: decay is 0, swirl is
    // 5. Reordering the rows would move the settings to other slots.
    static constexpr Range ranges[] = {
        { "decay", 0.0f, 0.97f },    { "zoom", 0.9f, 1.1f },      { "rotate", -0.1f, 0.1f },
        { "driftX", -0.05f, 0.05f }, { "driftY", -0.05f, 0.05f }, { "swirl", 0.0f, 0.05f },
    };

    for (const auto& member : feedback->members)
    {
        const auto& value = member.value;

        // Handled before the table because it is a flag and has no range or slot.
        if (member.key == "sampler")
        {
            if (! value.isBool())
                return fail (error, 4, value, "VEK.feedback.sampler must be true or false");

            out.feedbackSampler = value.flag;
            continue;
        }

        const auto range =
            std::find_if (std::begin (ranges), std::end (ranges), [&] (const Range& r) { return member.key == r.key; });

        // An unknown key is a fault here, unlike in most other objects of the header, where it
        // gives a warning.
        if (range == std::end (ranges))
            return fail (error, 4, value, "VEK.feedback knows decay, zoom, rotate, driftX, driftY, swirl, sampler");

        const auto index = static_cast<size_t> (range - std::begin (ranges));

        if (value.isNumber())
        {
            // Narrowed before the comparison, so the number is tested in the precision of the
            // bounds, and the value that passes is exactly the one stored.
            const float number = narrowToFloat (value.number);

            // Written as a negation so that NaN, which fails both comparisons, is refused too.
            if (! (number >= range->minimum && number <= range->maximum))
            {
                // snprintf cuts a text that is too long and still ends it with a zero. %g prints
                // six significant digits, so the bound 0.97f appears as 0.97.
                char text[160];
                std::snprintf (text, sizeof (text), "VEK.feedback.%s must be within %g..%g", range->key,
                               static_cast<double> (range->minimum), static_cast<double> (range->maximum));
                return fail (error, 4, value, text);
            }

            out.feedbackValues[index] = number;
        }
        else if (value.isString())
        {
            const int input = out.findInput (value.text);

            // Type 0 is a float input. The index is tested first, since -1 must not reach the
            // lookup in out.inputs.
            if (input < 0 || out.inputs[static_cast<size_t> (input)].type != 0)
                return fail (error, 4, value,
                             "VEK.feedback." + member.key + ": '" + value.text + "' is not a float input");

            out.feedbackInputs[index] = input;
        }
        else
        {
            return fail (error, 4, value, "VEK.feedback." + member.key + " must be a number or a float input's name");
        }
    }

    return true;
}

// Checks that this engine can run the file and stores nothing. A file without the key is accepted.
bool parseEngineKey (const SceneJsonValue& vek, SceneParseError& error)
{
    const auto* engine = vek.find ("engine");

    if (engine == nullptr)
        return true;

    int major = 0, minor = 0;

    // The version has to be text: as a JSON number, 1.10 would be the same as 1.1.
    if (! engine->isString() || ! parseEngineVersion (engine->text, major, minor))
        return fail (error, 4, *engine, "VEK.engine must be \"major.minor\", e.g. \"1.5\"");

    // The message carries this engine's number as plain text, so it has to be changed together
    // with isEngineVersionSupported.
    if (! isEngineVersionSupported (major, minor))
        return fail (error, 4, *engine, "the file needs engine " + engine->text + ", this engine is 1.29");

    return true;
}

// Looks at the header's own PASSES list, not at VEK.passes. Absent, empty or one plain pass is
// accepted, in version 2 files as well.
bool parseIsfPasses (const SceneJsonValue& header, SceneParseError& error)
{
    const auto* passes = header.find ("PASSES");

    if (passes == nullptr || (passes->isArray() && passes->items.empty()))
        return true;

    if (! passes->isArray() || passes->items.size() != 1)
        return fail (error, 7, *passes, "one pass only in v1 (multi-pass is v2)");

    const auto& item = passes->items.front();
    const auto isTrue = [&] (std::string_view key) {
        const auto* value = item.find (key);
        return value != nullptr && value->isBool() && value->flag;
    };

    // PERSISTENT and FLOAT count when they are true, so writing false is allowed. TARGET is
    // refused by its presence, whatever its value.
    if (isTrue ("PERSISTENT") || isTrue ("FLOAT") || item.find ("TARGET") != nullptr)
        return fail (error, 7, item, "pass targets are v2 (use VEK.feedback for trails)");

    return true;
}

bool isLayoutSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
} // namespace

// Code 0 marks an entry as a warning. A null list means that the caller does not want warnings,
// and the message is dropped.
void addWarning (std::vector<SceneParseError>* warnings, const SceneJsonValue& value, std::string message)
{
    if (warnings != nullptr)
        warnings->push_back (errorAt (0, value, std::move (message)));
}

// Reads an object of optional numbers from a table, so bloom and lens share one loop. A member is
// tried as the flag, then as a table number, then as the lens light, and is otherwise reported as
// unknown. Members that are missing keep their initial values.
bool readLookObject (const SceneJsonValue& vek, std::string_view name, const LookNumber* numbers, size_t numberCount,
                     bool ParsedSceneFile::*boolField, std::string_view boolKey, ParsedSceneFile& out,
                     SceneParseError& error, std::vector<SceneParseError>* warnings)
{
    const auto* look = vek.find (name);

    if (look == nullptr)
        return true;

    const std::string prefix = "VEK." + std::string (name);

    if (! look->isObject())
        return fail (error, 4, *look, prefix + " must be an object");

    for (const auto& member : look->members)
    {
        const auto& value = member.value;

        // The null test comes first, so that an object without a flag key goes on to the numbers.
        if (boolField != nullptr && member.key == boolKey)
        {
            if (! value.isBool())
                return fail (error, 4, value, prefix + "." + member.key + " must be true or false");

            out.*boolField = value.flag;
            continue;
        }

        // The search gives the end pointer when the key is not in the table; it must be compared
        // with that before it is dereferenced.
        const auto* number =
            std::find_if (numbers, numbers + numberCount, [&] (const LookNumber& n) { return n.key == member.key; });

        if (number != numbers + numberCount)
        {
            // The cast drops a fraction, so a maximum of 3.0 is shown as "0..3".
            if (! isNumberWithin (&value, 0.0, number->maximum))
                return fail (error, 4, value,
                             prefix + "." + member.key + " must be a number 0.."
                                 + std::to_string (static_cast<int> (number->maximum)));

            out.*(number->field) = static_cast<float> (value.number);
            continue;
        }

        if (name == "lens" && member.key == "light")
        {
            if (! value.isArray() || value.items.size() != 2 || ! value.items[0].isNumber()
                || ! value.items[1].isNumber())
                return fail (error, 4, value, "VEK.lens.light must be [x, y] (0..1 of the picture, y up)");

            // Positions outside -1..2 are pulled to the nearest bound and do not fail: [3, 0.5]
            // becomes 2 and 0.5. The light may thus lie up to one picture size outside the
            // picture.
            out.lensLightX = static_cast<float> (std::clamp (value.items[0].number, -1.0, 2.0));
            out.lensLightY = static_cast<float> (std::clamp (value.items[1].number, -1.0, 2.0));
            continue;
        }

        addWarning (warnings, value, "unknown key '" + member.key + "' in " + prefix);
    }

    // Reached when no member failed, even if the object is empty or held just unknown keys.
    out.hasLook = true;
    return true;
}

// When this returns false, out can hold what was read before the fault, so a caller has to go by
// the result. Warnings are appended to the caller's list, which is not cleared here.
bool parseSceneFile (std::string_view text, ParsedSceneFile& out, SceneParseError& error,
                     std::vector<SceneParseError>* warnings)
{
    // Needed when the caller reuses an object: several parsers just switch flags on or append to
    // lists, so old contents would mix with the new file.
    out = ParsedSceneFile();
    error = SceneParseError();

    if (text.size() > maxFileBytes)
    {
        error.code = 1;
        error.message = "scene file over 64 KiB";
        return false;
    }

    // Taken over the whole text as passed in, before a byte order mark or leading spaces are
    // skipped, so a change in those alters the hash too.
    out.sha256 = sha256Hex (text);

    size_t position = 0;
    std::int32_t line = 1, column = 1;

    // The UTF-8 byte order mark is stepped over without moving the column, so a header right
    // behind it is still at column 1.
    if (text.substr (0, 3) == "\xEF\xBB\xBF")
        position = 3;

    for (; position < text.size() && isLayoutSpace (text[position]); ++position)
    {
        if (text[position] == '\n')
        {
            ++line;
            column = 1;
        }
        else
        {
            ++column;
        }
    }

    // For faults found before there is a JSON value to point at. It captures line and column by
    // reference and is called after the loop, when they mark the header's opener.
    const auto failAtOpener = [&] (std::string message) {
        error.code = 2;
        error.line = line;
        error.column = column;
        error.message = std::move (message);
        return false;
    };

    // An empty file, or one of nothing but spaces, ends here as well: position is then at most the
    // text's size, and substr gives an empty view.
    if (text.substr (position, 3) != "/*{")
        return failAtOpener ("a scene file starts with its header /*{ ... }*/");

    const size_t headerStart = position + 2;
    const size_t headerEnd = text.find ("*/", headerStart);

    if (headerEnd == std::string_view::npos)
        return failAtOpener ("header comment not closed");

    const auto headerText = text.substr (headerStart, headerEnd - headerStart);
    // The reader gets the file position of the brace, two columns after the opener, so that its
    // errors and values carry places in the file and not in the cut-out header.
    SceneJsonReader reader (headerText, line, column + 2);
    SceneJsonValue header;

    if (! reader.parseValue (header, error, 0))
        return false;

    // Spaces between the object and the comment's end are fine; anything else is reported at the
    // reader's current position.
    reader.skipSpaces();

    if (! reader.atEnd())
        return reader.fail (error, "text after the header object");

    if (! header.isObject())
        return fail (error, 4, header, "the header must be a JSON object");

    if (const auto* description = header.find ("DESCRIPTION"); description != nullptr && description->isString())
        out.description = description->text;

    if (const auto* credit = header.find ("CREDIT"); credit != nullptr && credit->isString())
        out.credit = credit->text;

    for (const auto& member : header.members)
        if (! isOneOf (
                member.key,
                { "ISFVSN", "DESCRIPTION", "CREDIT", "CATEGORIES", "INPUTS", "PASSES", "IMPORTED", "VEK", "VSN" }))
            addWarning (warnings, member.value, "unknown header key '" + member.key + "' (ignored)");

    if (const auto* imported = header.find ("IMPORTED"))
    {
        // An empty object and an empty list both count as no images, so a header that merely
        // carries the key still loads.
        const bool empty =
            (imported->isObject() && imported->members.empty()) || (imported->isArray() && imported->items.empty());

        if (! empty)
            return fail (error, 6, *imported, "IMPORTED images are not supported in v1");
    }

    if (! parseIsfPasses (header, error))
        return false;

    const auto* vek = header.find ("VEK");

    if (vek == nullptr || ! vek->isObject())
        return fail (error, 5, header,
                     "the VEK object with key and name is required (an ISF import is a player feature, spec 14)");

    // The order is needed: the header keys store the version that parseEngineV2Keys tests, and the
    // inputs must be known before feedback looks them up and before buffer and particle names are
    // checked against them. The helpers fill error themselves.
    if (! parseVekHeaderKeys (*vek, out, error, warnings) || ! parseSceneInputs (header, out, error)
        || ! parseSceneBindings (*vek, out, error) || ! parseFeedback (*vek, out, error)
        || ! parseEngineKey (*vek, error) || ! parseEngineV2Keys (*vek, out, error, warnings))
        return false;

    // The code begins right after the "*/"; its first line is the line that holds the closer.
    const size_t codeStart = headerEnd + 2;
    const auto firstLine = static_cast<std::int32_t> (
        1 + std::count (text.begin(), text.begin() + static_cast<std::ptrdiff_t> (codeStart), '\n'));

    // The code comes last, when the header's results are complete in out, and its result is the
    // result of the whole parse.
    return parseSceneCode (text.substr (codeStart), firstLine, out, error, warnings);
}

} // namespace vek::visual::v1
