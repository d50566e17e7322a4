#pragma once

#include "FrameScript.h"

#include "Visual/Contract/Scene.h"
#include "Visual/Engine/Render/RenderDevice.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vek::visual::v1::test
{

/** How scene_shot makes and frames a scene. */
struct ShotOptions
{
    std::string key = "galaxy";
    std::string preset; // preset text, applied as a registry entry's preset text is
    std::string palette; // a palette key; empty for the standard palette
    float renderScale = 1.0f; // the quality row's scale and detail
    float detail = 1.0f;
    int width = 320; // the shot's size; TAVELIN_SHOT_SCALE=4 makes the full-size review pictures by hand
    int height = 180;
    double leadIn = 4.0; // seconds the scene runs before its first shot
    bool gpu = true; // the scene's draw alone
    bool processor = true; // the processor frame on the engine's raster canvas
    bool engine = true; // the engine object's offline GPU frame: trails and post chain
};

/** The files of one shot; a file that was not asked for or could not be made does not exist. */
struct ShotFiles
{
    juce::File drawAlone;
    juce::File processor;
    juce::File engine; // the engine object's GPU frame
};

/** The build folder's review folder, where shots go for a person to look at. */
juce::File reviewFolder();

/** A scene factory by key, from the catalogue's factory table; empty for an unknown key or a class not built. */
std::function<std::unique_ptr<Scene>()> sceneFactory (const std::string& key);

/** The keys of every built-in scene class that exists: the rig and the conformance test cover them all. */
std::vector<std::string> builtInKeys();

/** Runs the script from leadIn seconds before the first shot frame and writes <name>_<frame>_<kind>.png for each
    shot frame. Lead-in frames run with the frame values of the shot size: the scene's draws of them are dropped
    (its uploads reach the device), the processor's into a canvas that draws nothing, the engine's into a small target
    without their draws but for the last 1.25 s before a shot. False with a
    reason when the GL context, the scene or its programs cannot be made. */
bool sceneShot (const FrameScript& script, const std::vector<int>& shotFrames, const ShotOptions& options,
                const std::string& name, std::vector<ShotFiles>& files, std::string& error);

/** The engine's 256 x 1 palette gradient of the palette, made on the device; the caller destroys it. */
std::uint32_t createPaletteGradient (render::RenderDevice& device, const Palette& palette);

/** The line budget the engine hands a scene's GPU frame at a render scale with the full capability profile. */
std::int32_t fullLineCount (float renderScale);

/** The count of pixels that differ between two pictures, as ImageMagick's `compare -metric AE` counts them; -1
    when either cannot be read or their sizes differ. */
long differingPixels (const juce::File& a, const juce::File& b);

/** The mean absolute difference of two pictures' brightness, 0..1; -1 when either cannot be read or their sizes
    differ. */
double meanBrightnessDifference (const juce::File& a, const juce::File& b);

} // namespace vek::visual::v1::test
