#pragma once

#include "SceneJsonValue.h"
#include "SceneParseError.h"
#include "Visual/Contract/ParsedSceneFile.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vek::visual::v1
{

/** Reads one scene file (a JSON header in a block comment, then GLSL code) into out.

    out is first replaced by a default record and error reset to code 0 at 0:0. The first fault stops the
    reading and is written into error with its code, file line, byte column and message; out then holds
    only what the steps before the fault filled in. Warnings (code 0) are appended to warnings in file
    order, and not collected at all when warnings is null. Keeps no state between calls; any thread.
*/
bool parseSceneFile (std::string_view text, ParsedSceneFile& out, SceneParseError& error,
                     std::vector<SceneParseError>* warnings = nullptr);

/** One number of a look object: its key, its largest value (the smallest is 0) and the field it fills. */
struct LookNumber
{
    std::string_view key;
    double maximum;
    float ParsedSceneFile::*field;
};

/** Reads the member name ("bloom" or "lens") of the VEK object: numbers of the table, the bool key into
    boolField when one is given, and for "lens" the light point. True when absent or valid; sets hasLook
    when present and valid. */
bool readLookObject (const SceneJsonValue& vek, std::string_view name, const LookNumber* numbers, size_t numberCount,
                     bool ParsedSceneFile::*boolField, std::string_view boolKey, ParsedSceneFile& out,
                     SceneParseError& error, std::vector<SceneParseError>* warnings);

/** Reads the engine v2 keys sim, buffers, passes, particles and depth of the VEK object; in a version 1
    file only refuses them. Needs the inputs read already. */
bool parseEngineV2Keys (const SceneJsonValue& vek, ParsedSceneFile& out, SceneParseError& error,
                        std::vector<SceneParseError>* warnings);

/** Reads "full", "half", "quarter" or [w, h] (whole numbers 16..1024); on failure writes a code 4 fault
    that begins with what ("buffer size" or "buffer light size"). */
bool readBufferSize (const SceneJsonValue& value, BufferSize& size, std::string_view what, SceneParseError& error);

/** A whole power of two from 1024 to 1048576. */
bool isParticleCount (double number);

/** Reads an audio source name ("bass", "band[3]", ...) into target's sourceName and sourceIndex. */
bool readSource (std::string_view text, SceneBind& target);

/** True with value unchanged when there is no word i; true with its number when word i is a number
    literal; false otherwise. */
bool readActionWord (const std::vector<std::string>& words, size_t i, double& value);

/** True with value unchanged when key is absent; true with the number when it is a number within
    minimum and maximum; false otherwise. */
bool readOptionalNumber (const SceneJsonValue& object, std::string_view key, float& value, double minimum,
                         double maximum);

/** Reads INPUTS into out.inputs (slots, glyph units, limits). */
bool parseSceneInputs (const SceneJsonValue& header, ParsedSceneFile& out, SceneParseError& error);

/** Reads VEK.bind, VEK.events and VEK.map, in that order. Needs the inputs read already. */
bool parseSceneBindings (const SceneJsonValue& vek, ParsedSceneFile& out, SceneParseError& error);

/** The code after the header: checks, features, shapes, limits and the rewritten code. code is the text
    after the header's closing "*" "/", which ends on file line firstLine. */
bool parseSceneCode (std::string_view code, std::int32_t firstLine, ParsedSceneFile& out, SceneParseError& error,
                     std::vector<SceneParseError>* warnings);

/** Appends a warning at the value's position when warnings is not null. */
void addWarning (std::vector<SceneParseError>* warnings, const SceneJsonValue& value, std::string message);

} // namespace vek::visual::v1
