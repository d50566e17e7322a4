/*
 * Reads the sim, buffers, passes, particles and depth keys of a scene header's VEK object into a
 * ParsedSceneFile. parseEngineV2Keys runs one parser per key in that order, and the order matters:
 * passes, particles and depth turn buffer names into indexes of out.buffers, and particles also
 * look at the passes and at simEnabled. A parser returns false at its first fault with error
 * filled, which ends the chain, while unknown keys just add a warning. Results go straight into
 * out, so a failed run can leave it partly filled.
 */
#include "SceneFileParser.h"

#include "SceneJsonReader.h"
#include "SceneNameRules.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vek::visual::v1
{

namespace
{
// The messages in parseBuffers, parsePasses and parseParticles spell these limits out as digits,
// so a new limit has to be written there too.
constexpr size_t maxBuffers = 8;
constexpr size_t maxPasses = 8;
constexpr size_t maxParticleSystems = 2;

// Returns false so that a parser can report a fault and leave in a single return statement. The
// value passed as at gives the error its place in the file, so callers pass the innermost value
// that is wrong.
bool fail (SceneParseError& error, std::uint8_t code, const SceneJsonValue& at, std::string message)
{
    error = errorAt (code, at, std::move (message));
    return false;
}

// NaN fails because it equals nothing, not even itself. An infinity would pass this test; the
// bounds in isWholeWithin stop it.
bool isWhole (const SceneJsonValue& value)
{
    return value.isNumber() && std::floor (value.number) == value.number;
}

// Both bounds count as inside. With 1 and 4, the numbers 1 and 4 pass while 2.5 and 5 fail, so a
// caller can cast the number to an integer afterwards without losing anything.
bool isWholeWithin (const SceneJsonValue& value, double minimum, double maximum)
{
    return isWhole (value) && value.number >= minimum && value.number <= maximum;
}

bool isKeyOf (std::string_view key, std::initializer_list<std::string_view> keys)
{
    return std::find (keys.begin(), keys.end(), key) != keys.end();
}

// Index of text in choices, or -1 when value is no text or another one.
template <size_t N> int choiceOf (const SceneJsonValue& value, const std::array<std::string_view, N>& choices)
{
    if (! value.isString())
        return -1;

    // Callers store the returned index as the setting's code, so the order of choices is a
    // numbering: moving an entry changes what is stored for the same text.
    const auto found = std::find (choices.begin(), choices.end(), value.text);
    return found == choices.end() ? -1 : static_cast<int> (found - choices.begin());
}

// Finds a buffer among those stored so far. parseBuffers uses it to detect duplicates before it
// adds the new buffer; the later parsers use it to turn a target's name into an index.
int findBuffer (const ParsedSceneFile& out, std::string_view name)
{
    for (size_t i = 0; i < out.buffers.size(); ++i)
        if (out.buffers[i].name == name)
            return static_cast<int> (i);

    return -1;
}

// A file without VEK.sim passes and keeps the initial values of out. Known keys are checked while
// the members are walked, so the first bad one in member order is the one reported.
bool parseSim (const SceneJsonValue& vek, ParsedSceneFile& out, SceneParseError& error,
               std::vector<SceneParseError>* warnings)
{
    const auto* sim = vek.find ("sim");

    if (sim == nullptr)
        return true;

    if (! sim->isObject())
        return fail (error, 4, *sim, "VEK.sim must be an object {\"rate\", \"maxSteps\", \"preroll\"}");

    // The object's presence is enough: an empty sim object turns the simulation on and leaves
    // rate, maxSteps and preroll at their initial values.
    out.simEnabled = true;

    for (const auto& member : sim->members)
    {
        const auto& value = member.value;

        if (member.key == "rate")
        {
            // Comparing doubles for equality works here because 30, 60 and 120 have exact binary
            // forms; a rate such as 59.94 is refused rather than rounded.
            if (! value.isNumber() || (value.number != 30.0 && value.number != 60.0 && value.number != 120.0))
                return fail (error, 4, value, "VEK.sim.rate must be 30, 60 or 120");

            out.simRate = static_cast<std::int32_t> (value.number);
        }
        else if (member.key == "maxSteps")
        {
            if (! isWholeWithin (value, 1.0, 4.0))
                return fail (error, 4, value, "VEK.sim.maxSteps must be 1..4");

            out.simMaxSteps = static_cast<std::int32_t> (value.number);
        }
        else if (member.key == "preroll")
        {
            // Unlike maxSteps, preroll may be a fraction, for example 0.5, and 0 is allowed.
            if (! value.isNumber() || value.number < 0.0 || value.number > 4.0)
                return fail (error, 4, value, "VEK.sim.preroll must be 0..4 seconds");

            out.simPreroll = static_cast<float> (value.number);
        }
        else
        {
            addWarning (warnings, value, "unknown VEK.sim key '" + member.key + "' (ignored)");
        }
    }

    return true;
}

// Stores one SceneBuffer per list element, in list order. A bad element fails the whole file
// instead of being skipped, so a buffer's index in out.buffers equals its index in the JSON list,
// which parsePasses relies on for its warnings.
bool parseBuffers (const SceneJsonValue& vek, ParsedSceneFile& out, SceneParseError& error,
                   std::vector<SceneParseError>* warnings)
{
    const auto* list = vek.find ("buffers");

    if (list == nullptr)
        return true;

    if (! list->isArray() || list->items.size() > maxBuffers)
        return fail (error, 4, *list, "VEK.buffers must be a list of at most 8");

    // The position in this list is the stored format code: rgba8 is 0, rg16f is 2, rgba32f is 4. A
    // new format belongs at the end, or the existing codes shift.
    static constexpr std::array<std::string_view, 5> formats { "rgba8", "rgba16f", "rg16f", "r16f", "rgba32f" };

    for (const auto& element : list->items)
    {
        if (! element.isObject())
            return fail (error, 4, element, "a buffer is an object {\"name\", \"format\", \"size\"}");

        SceneBuffer buffer;
        const auto* name = element.find ("name");
        // A missing name and a name that is no text both become the empty text, so the name check
        // below deals with them in one place.
        buffer.name = name != nullptr && name->isString() ? name->text : std::string();

        // The clash test needs the file's inputs in out already; parseSceneFile reads them before
        // it calls parseEngineV2Keys.
        if (! isBufferName (buffer.name) || out.findInput (buffer.name) >= 0)
            return fail (error, 4, element,
                         "buffer name '" + buffer.name + "' must be [a-z][a-z0-9_]{0,15} and not an input's name");

        if (findBuffer (out, buffer.name) >= 0)
            return fail (error, 4, element, "buffer '" + buffer.name + "' is listed twice");

        if (const auto* format = element.find ("format"))
        {
            const int index = choiceOf (*format, formats);

            if (index < 0)
                return fail (error, 4, *format, "buffer format must be rgba8, rgba16f, rg16f, r16f or rgba32f");

            buffer.format = static_cast<std::uint8_t> (index);
        }

        // readBufferSize fills error itself, so there is nothing to add before returning false.
        // Without the key, the buffer keeps its initial size.
        if (const auto* size = element.find ("size");
            size != nullptr && ! readBufferSize (*size, buffer.size, "buffer size", error))
            return false;

        // The light size starts as a copy of the normal one, so this must stay after size is read
        // and before light is. A buffer with size "half" and no light key is half size in both.
        buffer.lightSize = buffer.size;

        if (const auto* light = element.find ("light");
            light != nullptr && ! readBufferSize (*light, buffer.lightSize, "buffer light size", error))
            return false;

        if (const auto* filter = element.find ("filter"))
        {
            // The index has to be tested for -1 before it becomes a flag: an unknown text would
            // otherwise silently read as "nearest".
            const int index = choiceOf (*filter, std::array<std::string_view, 2> { "linear", "nearest" });

            if (index < 0)
                return fail (error, 4, *filter, "buffer filter must be linear or nearest");

            buffer.linear = index == 0;
        }

        if (const auto* wrap = element.find ("wrap"))
        {
            const int index = choiceOf (*wrap, std::array<std::string_view, 2> { "clamp", "repeat" });

            if (index < 0)
                return fail (error, 4, *wrap, "buffer wrap must be clamp or repeat");

            buffer.repeat = index == 1;
        }

        // parseParticles looks at this flag when particles draw into a buffer that a pass writes
        // as well.
        if (const auto* persist = element.find ("persist"))
        {
            if (! persist->isBool())
                return fail (error, 4, *persist, "buffer persist must be true or false");

            buffer.persist = persist->flag;
        }

        // Runs after the known keys were checked, so an element with a fault ends the parse before
        // its unknown keys are reported.
        for (const auto& member : element.members)
            if (! isKeyOf (member.key, { "name", "format", "size", "light", "filter", "wrap", "persist" }))
                addWarning (warnings, member.value, "unknown buffer key '" + member.key + "' (ignored)");

        out.buffers.push_back (std::move (buffer));
    }

    return true;
}

// In a version 2 file this list is required, unlike the other keys here. Elements are checked one
// at a time first; the rules about which pass draws the picture need the finished list and follow
// after the loop.
bool parsePasses (const SceneJsonValue& vek, ParsedSceneFile& out, SceneParseError& error,
                  std::vector<SceneParseError>* warnings)
{
    const auto* list = vek.find ("passes");

    // A missing list has no position of its own, so that error points at the VEK object instead.
    if (list == nullptr || ! list->isArray() || list->items.empty() || list->items.size() > maxPasses)
        return fail (error, 7, list != nullptr ? *list : vek,
                     "VEK.passes must list 1..8 passes (the last one draws the picture)");

    for (const auto& element : list->items)
    {
        if (! element.isObject())
            return fail (error, 4, element, "a pass is an object {\"name\", \"target\"}");

        ScenePass pass;
        const auto* name = element.find ("name");
        pass.name = name != nullptr && name->isString() ? name->text : std::string();

        if (! isBufferName (pass.name))
            return fail (error, 4, element, "pass name '" + pass.name + "' must be [a-z][a-z0-9_]{0,15}");

        // Names are compared with earlier passes here, not with buffers, so a pass may be called
        // the same as the buffer it draws into.
        for (const auto& earlier : out.passes)
            if (earlier.name == pass.name)
                return fail (error, 4, element, "pass '" + pass.name + "' is listed twice");

        if (const auto* target = element.find ("target"))
        {
            if (! target->isString())
                return fail (error, 4, *target, "pass target must be a buffer's name");

            // Stores the index, not the name, so parseBuffers must have run. A pass without the
            // key keeps ScenePass's initial target, which the checks after the loop expect to be
            // negative.
            pass.target = findBuffer (out, target->text);

            if (pass.target < 0)
                return fail (error, 4, *target, "pass target '" + target->text + "' is not a buffer");
        }

        if (const auto* when = element.find ("when"))
        {
            // The codes are frame 0, init 1 and step 2. The checks after the loop compare with 0
            // and 2 as plain numbers, so this order and those checks must change together.
            const int index = choiceOf (*when, std::array<std::string_view, 3> { "frame", "init", "step" });

            if (index < 0)
                return fail (error, 4, *when, "pass \"when\" must be \"frame\", \"init\" or \"step\"");

            pass.when = static_cast<std::uint8_t> (index);
        }

        if (const auto* repeat = element.find ("repeat"))
        {
            if (! isWholeWithin (*repeat, 1.0, 40.0))
                return fail (error, 4, *repeat, "pass repeat must be 1..40");

            pass.repeat = static_cast<std::int32_t> (repeat->number);
        }

        for (const auto& member : element.members)
            if (! isKeyOf (member.key, { "name", "target", "when", "repeat" }))
                addWarning (warnings, member.value, "unknown pass key '" + member.key + "' (ignored)");

        out.passes.push_back (std::move (pass));
    }

    // Covers the passes before the last one. Index i fits both lists because the loop above stored
    // one pass per element; out.passes must have been empty on entry for that, which the reset in
    // parseSceneFile provides.
    for (size_t i = 0; i + 1 < out.passes.size(); ++i)
        if (out.passes[i].target < 0)
            return fail (error, 7, list->items[i],
                         "only the last pass draws the picture: pass '" + out.passes[i].name + "' needs a target");

    // There is a last element here, since an empty list has already failed.
    const auto& last = out.passes.back();

    if (last.target >= 0)
        return fail (error, 7, list->items.back(), "the last pass draws the picture: it has no target");

    // Compares the parsed values, not the presence of the keys, so a last pass that spells out
    // "when": "frame" or "repeat": 1 is accepted.
    if (last.when != 0 || last.repeat != 1)
        return fail (error, 7, list->items.back(),
                     "the picture pass runs once every frame (no \"when\", no \"repeat\")");

    // A single pass with when 2 (step) switches the simulation on, even with no VEK.sim. This has
    // to happen before parseParticles, which takes its default for stepped from simEnabled.
    if (! out.simEnabled
        && std::any_of (out.passes.begin(), out.passes.end(), [] (const ScenePass& p) { return p.when == 2; }))
        out.simEnabled = true;

    // A warning and not a fault: the file still loads. Position i of the JSON list describes
    // out.buffers[i], so the warning lands on the right element.
    if (const auto* buffers = vek.find ("buffers"))
        for (size_t i = 0; i < out.buffers.size(); ++i)
            if (std::none_of (out.passes.begin(), out.passes.end(),
                              [&] (const ScenePass& p) { return p.target == static_cast<std::int32_t> (i); }))
                addWarning (warnings, buffers->items[i],
                            "buffer '" + out.buffers[i].name + "' is written by no pass (it stays black)");

    return true;
}

// Reads the particle systems after inputs, buffers and passes, because a name must not clash with
// the first two and a target is checked against both buffers and passes.
bool parseParticles (const SceneJsonValue& vek, ParsedSceneFile& out, SceneParseError& error,
                     std::vector<SceneParseError>* warnings)
{
    const auto* list = vek.find ("particles");

    if (list == nullptr)
        return true;

    if (! list->isArray() || list->items.size() > maxParticleSystems)
        return fail (error, 4, *list, "VEK.particles must be a list of at most 2 systems");

    // As with the buffer formats, the position in each of these lists is the stored code, for
    // example quad 1 or ring 7. A new entry also needs a larger array size and a change to the
    // message further down.
    static constexpr std::array<std::string_view, 3> draws { "point", "quad", "streak" };
    static constexpr std::array<std::string_view, 3> blends { "add", "alpha", "screen" };
    static constexpr std::array<std::string_view, 14> shapes { "disc",      "petal", "heart",     "star",
                                                               "snowflake", "drop",  "leaf",      "ring",
                                                               "spark4",    "gem",   "brilliant", "emerald",
                                                               "princess",  "jewels" };

    for (const auto& element : list->items)
    {
        if (! element.isObject())
            return fail (error, 4, element, "a particle system is an object {\"name\", \"count\", ...}");

        SceneParticleSystem system;
        const auto* name = element.find ("name");
        system.name = name != nullptr && name->isString() ? name->text : std::string();

        // Collects the three possible clashes: an input, a buffer or an earlier system. The
        // current system is not in out.particles yet, so it cannot clash with itself.
        const bool taken = out.findInput (system.name) >= 0 || findBuffer (out, system.name) >= 0
            || std::any_of (out.particles.begin(), out.particles.end(),
                            [&] (const SceneParticleSystem& s) { return s.name == system.name; });

        if (! isBufferName (system.name) || taken)
            return fail (error, 4, element,
                         "particle system name '" + system.name
                             + "' must be [a-z][a-z0-9_]{0,15}, not an input's or a buffer's");

        if (const auto* count = element.find ("count"))
        {
            if (! count->isNumber() || ! isParticleCount (count->number))
                return fail (error, 4, *count, "particle count must be a power of two, 1024..1048576");

            system.count = static_cast<std::int32_t> (count->number);
        }

        // Must follow count and come before light: it is the default when light is missing, and
        // light is limited by the count just read.
        system.lightCount = system.count;

        if (const auto* light = element.find ("light"))
        {
            // With count 65536, a light of 16384 or 65536 passes, while 131072 fails although it
            // is a valid count by itself.
            if (! light->isNumber() || ! isParticleCount (light->number) || light->number > system.count)
                return fail (error, 4, *light, "particle light count must be a power of two, 1024..count");

            system.lightCount = static_cast<std::int32_t> (light->number);
        }

        if (const auto* state = element.find ("state"))
        {
            if (! state->isNumber() || (state->number != 1.0 && state->number != 2.0))
                return fail (error, 4, *state, "particle state must be 1 or 2 texels");

            system.stateTexels = static_cast<std::int32_t> (state->number);
        }

        if (const auto* draw = element.find ("draw"))
        {
            const int index = choiceOf (*draw, draws);

            if (index < 0)
                return fail (error, 4, *draw, "particle draw must be point, quad or streak");

            system.draw = static_cast<std::uint8_t> (index);
        }

        if (const auto* blend = element.find ("blend"))
        {
            const int index = choiceOf (*blend, blends);

            if (index < 0)
                return fail (error, 4, *blend, "particle blend must be add, alpha or screen");

            system.blend = static_cast<std::uint8_t> (index);
        }

        if (const auto* shape = element.find ("shape"))
        {
            const int index = choiceOf (*shape, shapes);

            if (index < 0)
                return fail (error, 4, *shape,
                             "particle shape must be disc, petal, heart, star, snowflake, drop, leaf, ring, spark4, "
                             "gem, brilliant, emerald, princess or jewels");

            system.shape = static_cast<std::uint8_t> (index);
        }

        if (const auto* target = element.find ("target"))
        {
            // A target that names no buffer gives -1, and so does "image". The next check tells
            // the two apart, letting "image" through and refusing other texts and values that are
            // no text.
            const int buffer = target->isString() ? findBuffer (out, target->text) : -1;

            if (! (target->isString() && target->text == "image") && buffer < 0)
                return fail (error, 4, *target, "particle target must be \"image\" or a buffer's name");

            if (buffer >= 0)
            {
                // A buffer that no pass targets is accepted as it is. If a pass writes it too, the
                // buffer has to be persist, otherwise the file fails with the two ways out named
                // in the message.
                const bool written = std::any_of (out.passes.begin(), out.passes.end(),
                                                  [&] (const ScenePass& p) { return p.target == buffer; });

                if (written && ! out.buffers[static_cast<size_t> (buffer)].persist)
                    return fail (error, 4, *target,
                                 "particles draw into buffer '" + target->text
                                     + "', which a pass also writes: make it persist or give the particles their own");
            }

            // Holds -1 for "image" and otherwise an index of out.buffers.
            system.target = buffer;
        }

        if (const auto* space = element.find ("space"))
        {
            const int index = choiceOf (*space, std::array<std::string_view, 2> { "flat", "3d" });

            if (index < 0)
                return fail (error, 4, *space, "particle space must be \"flat\" or \"3d\"");

            system.space3d = index == 1;
        }

        if (const auto* focal = element.find ("focal"))
        {
            if (! focal->isNumber() || focal->number < 0.1 || focal->number > 20.0)
                return fail (error, 4, *focal, "particle focal must be a number 0.1..20");

            system.focal = static_cast<float> (focal->number);
        }

        if (const auto* when = element.find ("when"))
        {
            // The order differs from the one for passes: here step is index 0 and frame is 1. The
            // index is turned into the stepped flag right away and is not stored.
            const int index = choiceOf (*when, std::array<std::string_view, 2> { "step", "frame" });

            if (index < 0)
                return fail (error, 4, *when, "particle when must be \"step\" or \"frame\"");

            system.stepped = index == 0;

            // Asking for "step" switches the simulation on for the whole file, as a step pass
            // does.
            if (system.stepped)
                out.simEnabled = true;
        }
        else
        {
            // Without the key the system follows the simulation: it is stepped if simEnabled was
            // set by VEK.sim, by a step pass or by an earlier system with "step".
            system.stepped = out.simEnabled;
        }

        for (const auto& member : element.members)
            if (! isKeyOf (member.key,
                           { "name", "count", "light", "state", "draw", "blend", "shape", "target", "space", "focal",
                             "when" }))
                addWarning (warnings, member.value, "unknown particle key '" + member.key + "' (ignored)");

        out.particles.push_back (std::move (system));
    }

    return true;
}

// Runs after parseBuffers because it stores an index, not a name. Without the key, depthBuffer
// keeps its initial value.
bool parseDepth (const SceneJsonValue& vek, ParsedSceneFile& out, SceneParseError& error)
{
    const auto* depth = vek.find ("depth");

    if (depth == nullptr)
        return true;

    // A value that is no text and a name that matches no buffer both end as -1 and share one
    // message.
    const int buffer = depth->isString() ? findBuffer (out, depth->text) : -1;

    if (buffer < 0)
        return fail (error, 4, *depth, "VEK.depth must be the name of one of the file's buffers");

    out.depthBuffer = buffer;
    return true;
}
} // namespace

// Accepts the powers of two from 1024 to 1048576, both included. The range test is written as a
// negation so that NaN, for which both comparisons are false, is refused.
bool isParticleCount (double number)
{
    if (! (number >= 1024.0 && number <= 1048576.0) || std::floor (number) != number)
        return false;

    // The cast is exact, as the number is whole and in range by now. Subtracting 1 and masking
    // clears the lowest set bit, which leaves 0 for a power of two: 4096 & 4095 is 0, but 5000 &
    // 4999 is 4992.
    const auto whole = static_cast<std::uint32_t> (number);
    return (whole & (whole - 1)) == 0;
}

// Writes size when it succeeds and leaves it untouched when it fails. The text in what opens the
// message, so that one function can serve both the size and the light key. Kinds 0 to 2 are the
// named sizes and 3 is a fixed width and height.
bool readBufferSize (const SceneJsonValue& value, BufferSize& size, std::string_view what, SceneParseError& error)
{
    if (value.isString())
    {
        static constexpr std::array<std::string_view, 3> kinds { "full", "half", "quarter" };
        const auto found = std::find (kinds.begin(), kinds.end(), value.text);

        if (found != kinds.end())
        {
            // Clears a width and height that may be left over. With size [256, 256] and light
            // "half", the light size starts as a copy of the fixed size and would otherwise keep
            // 256 by 256 next to kind 1.
            size = BufferSize();
            size.kind = static_cast<std::uint8_t> (found - kinds.begin());
            return true;
        }
    }
    else if (value.isArray() && value.items.size() == 2 && isWholeWithin (value.items[0], 16.0, 1024.0)
             && isWholeWithin (value.items[1], 16.0, 1024.0))
    {
        // Both numbers are whole and within 16..1024 here, so [640, 360] is stored unchanged,
        // while [8, 64] or a list of three falls through to the failure below.
        size.kind = 3;
        size.width = static_cast<std::int32_t> (value.items[0].number);
        size.height = static_cast<std::int32_t> (value.items[1].number);
        return true;
    }

    return fail (error, 4, value,
                 std::string (what) + " must be \"full\", \"half\", \"quarter\" or [w, h] with 16..1024");
}

// Needs out.version, which parseVekHeaderKeys has set before. A version 1 file passes as long as
// it holds none of the five keys.
bool parseEngineV2Keys (const SceneJsonValue& vek, ParsedSceneFile& out, SceneParseError& error,
                        std::vector<SceneParseError>* warnings)
{
    if (out.version < 2)
    {
        // The keys are refused rather than ignored, since a version 1 file would otherwise lose
        // its buffers or passes without notice. If several are present, the first in this list is
        // reported, whatever their order in the file.
        for (const auto key : { "buffers", "passes", "sim", "particles", "depth" })
            if (const auto* value = vek.find (key))
                return fail (error, 7, *value, "VEK." + std::string (key) + " needs VEK.version 2 (engine v2)");

        return true;
    }

    // The && chain stops at the first parser that returns false, so error keeps that parser's
    // fault. Swapping two calls breaks the lookups of buffers, passes and simEnabled.
    return parseSim (vek, out, error, warnings) && parseBuffers (vek, out, error, warnings)
        && parsePasses (vek, out, error, warnings) && parseParticles (vek, out, error, warnings)
        && parseDepth (vek, out, error);
}

} // namespace vek::visual::v1
