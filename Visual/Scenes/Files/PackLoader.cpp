/*
 * Registers a pack's scenes in two walks over the same file list. The first indexes the .png
 * contents by base name; the second takes the remaining files through parsing, logo pictures, the
 * key check, the fallback lookup and the block list to the registry. A stage that refuses a file
 * writes its code and message into that file's result, and the walk goes on with the next file.
 * The parsed file and its prepared pictures move into the scene's factory as shared data, so they
 * outlive the call.
 */
#include "PackLoader.h"

#include "FileScene.h"
#include "SceneFileParser.h"
#include "Visual/Scenes/Shapes/PicturePreparation.h"
#include "Visual/Scenes/Shapes/PngDecoder.h"

#include <algorithm>
#include <map>
#include <new>

namespace vek::visual::v1
{
namespace
{
constexpr int logoMaxSide = 512;

// Decides in both walks of loadPackScenes whether an entry is a picture or a scene file, so no
// entry is taken as both. "Logo.PNG" counts as a picture.
bool endsWithPng (const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr (name.size() - 4);
    // Only A to Z are shifted, so the result does not depend on the process locale.
    std::transform (tail.begin(), tail.end(), tail.begin(),
                    [] (unsigned char c) { return static_cast<char> (c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return tail == ".png";
}

std::string baseName (const std::string& name)
{
    // Both separators count, whatever the platform: "art/logo.png" and "art\logo.png" both give
    // "logo.png".
    const auto cut = name.find_last_of ("/\\");
    return cut == std::string::npos ? name : name.substr (cut + 1);
}

/** The reason a logo input's picture cannot be used, or empty with the prepared picture in shape. */
std::string prepareLogo (const std::map<std::string, const std::string*>& pictures, const std::string& name,
                         std::shared_ptr<const PreparedShape>& shape)
{
    // The lookup is exact: the keys are base names in their original case, so an input that says
    // "logo.png" does not find "Logo.PNG", and one that says "art/logo.png" finds nothing.
    const auto found = pictures.find (name);
    if (found == pictures.end())
        return "the picture '" + name + "' is not among the pack's files (the host passes the pack's .png files with"
               " its scenes)";

    const std::string& bytes = *found->second;
    DecodedPicture picture;
    std::string message;
    if (! decodePng (std::span<const uint8_t> (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size()), picture,
                     message))
        return name + ": " + message;

    auto prepared = prepareLogoPicture (picture, logoMaxSide);
    if (prepared == nullptr || prepared->pointCount == 0)
        return name + ": nothing is lit in the picture (no opaque pixels, nothing apart from its border colour)";
    // Written only on success, so after any failure the caller's slot is still null.
    shape = std::move (prepared);
    return {};
}

SceneDescriptor describe (const ParsedSceneFile& file, const PackInfo& pack, bool disabled)
{
    SceneDescriptor d;
    d.key = file.key;
    d.name = file.name;
    d.cost = file.cost;
    d.mood = file.mood;
    // A negative tone in the file means that it leaves the tone to the engine; other values are
    // narrowed to a byte.
    d.tone = file.tone < 0 ? SceneDescriptor::engineTone : static_cast<std::uint8_t> (file.tone);
    d.look.hasLook = file.hasLook;
    d.look.bloomStrength = file.bloomStrength;
    d.look.bloomThreshold = file.bloomThreshold;
    d.look.bloomSteady = file.bloomSteady;
    d.look.lensGhosts = file.lensGhosts;
    d.look.lensHalo = file.lensHalo;
    d.look.lensStreaks = file.lensStreaks;
    d.look.lensStar = file.lensStar;
    d.look.lensDirt = file.lensDirt;
    d.look.lensHalation = file.lensHalation;
    d.look.lensRays = file.lensRays;
    d.look.lensLightX = file.lensLightX;
    d.look.lensLightY = file.lensLightY;
    d.look.lensMusic = file.lensMusic;
    d.look.lensAberration = file.lensAberration;
    d.dome = static_cast<std::uint8_t> (file.dome);
    d.domeTilt = file.domeTilt;
    // An empty palette leaves the descriptor's own default in place.
    if (! file.palette.empty())
        d.palette = file.palette;
    // loadPackScenes recognises file scenes by the "file" at the start of this text when it looks
    // up a fallback, so the prefix and that test must change together.
    d.origin = "file (" + file.origin + ", sha256 " + file.sha256 + ")";
    d.collection = pack.key;
    d.collectionName = pack.name;
    d.disabled = disabled;
    return d;
}

/** Makes the file scene on a render thread; a failed allocation gives no scene rather than an exception that
    would leave the engine's thread. */
SceneFactory fileSceneFactory (std::shared_ptr<const ParsedSceneFile> file, SceneFactory fallback,
                               PackLoadOptions options, std::vector<std::shared_ptr<const PreparedShape>> pictures)
{
    // Everything is captured by value, because the factory runs long after the caller's locals and
    // the pack's file contents may be gone.
    return [file = std::move (file), fallback = std::move (fallback), options = std::move (options),
            pictures = std::move (pictures)]() -> std::unique_ptr<Scene> {
        try
        {
            return makeFileScene (file, fallback, options, pictures);
        }
        catch (const std::bad_alloc&)
        {
            return nullptr;
        }
    };
}
} // namespace

std::vector<SceneLoadResult> loadPackScenes (SceneRegistry& registry, const PackInfo& pack,
                                             const std::vector<std::pair<std::string, std::string>>& files,
                                             const PackLoadOptions& options)
{
    std::vector<SceneLoadResult> results;
    results.reserve (files.size());

    // Filled before any scene is parsed, so a scene may name a picture that comes later in the
    // list. The values point into files and are not copies; of two pictures with one base name the
    // later one wins.
    std::map<std::string, const std::string*> pictures;
    for (const auto& [name, content] : files)
        if (endsWithPng (name))
            pictures[baseName (name)] = &content;

    for (const auto& [name, content] : files)
    {
        if (endsWithPng (name))
            continue;

        SceneLoadResult result;
        result.file = name;

        auto parsed = std::make_shared<ParsedSceneFile>();
        SceneParseError error;
        if (! parseSceneFile (content, *parsed, error))
        {
            result.key = parsed->key;
            result.code = error.code;
            result.line = error.line;
            result.column = error.column;
            result.message = error.message;
            results.push_back (std::move (result));
            continue;
        }
        result.key = parsed->key;

        // Runs parallel to parsed->inputs: entry i belongs to input i and stays null for inputs
        // that are not logos.
        std::vector<std::shared_ptr<const PreparedShape>> inputPictures (parsed->inputs.size());
        for (size_t i = 0; i < parsed->inputs.size() && result.code == 0; ++i)
        {
            const auto& input = parsed->inputs[i];
            if (input.type != typeLogo)
                continue;
            const auto reason = prepareLogo (pictures, input.stringValue, inputPictures[i]);
            if (! reason.empty())
            {
                result.code = 4;
                result.message = "logo input '" + input.name + "': " + reason;
            }
        }
        if (result.code != 0)
        {
            results.push_back (std::move (result));
            continue;
        }

        // Also catches two files of the same pack with one key: the first is registered, the
        // second gets code 5.
        if (registry.find (parsed->key) != nullptr)
        {
            result.code = 5;
            result.message = "a scene with the key '" + parsed->key + "' is already registered";
            results.push_back (std::move (result));
            continue;
        }

        SceneFactory fallback;
        if (! parsed->fallback.empty())
        {
            const auto snapshot = registry.snapshot();
            const auto* entry = snapshot->find (parsed->fallback);
            // A fallback that is unknown or itself a file scene is no error; the factory simply
            // stays empty. Refusing file scenes keeps one file from falling back on another, and
            // so rules out chains and loops.
            if (entry != nullptr && ! entry->descriptor.origin.starts_with ("file"))
                fallback = entry->factory;
        }

        // A blocked file is still registered, only marked disabled. The texts are compared
        // exactly, so a hash in upper-case digits would not match.
        const bool disabled = std::find (options.blockedHashes.begin(), options.blockedHashes.end(), parsed->sha256)
                           != options.blockedHashes.end();
        // Must come before the add call below, which moves parsed away.
        auto descriptor = describe (*parsed, pack, disabled);
        result.disabled = disabled;
        if (! registry.add (std::move (descriptor),
                            fileSceneFactory (std::move (parsed), std::move (fallback), options,
                                              std::move (inputPictures))))
        {
            result.code = 5;
            result.message = "the registry refused the scene (pack id?)";
        }
        results.push_back (std::move (result));
    }
    return results;
}

} // namespace vek::visual::v1
