// Makes the scene browser's thumbnails: one 480 x 270 baseline JPEG per built-in scene that the program has, shot
// from the engine object at a fixed moment of the generated test music (half a second after its drop), and the
// MilkDrop tile's 320 x 180 picture, drawn. Writes them and Thumbnails.cmake, the list the build compiles in.
//
//   scene_thumbnails <Resources/Thumbnails folder> [key ...]
//
// Without keys every catalogued scene with a built-in class is shot again; with keys only those, the list file
// still naming every picture in the folder. From the checkout, after a new scene class lands:
//
//   cmake --build build-tests --target scene_thumbnails
//   build-tests/Tools/SceneThumbnails/scene_thumbnails Resources/Thumbnails
//
// and commit the pictures with Thumbnails.cmake. It needs EGL (Mesa is enough) and sox for the music.

#include "FrameScript.h"
#include "SceneShot.h"

#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Scenes/BuiltInScenes.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr int shotWidth = 480, shotHeight = 270;
constexpr float jpegQuality = 0.8f;

bool writeJpeg (const juce::Image& picture, const juce::File& file)
{
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (jpegQuality);
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && jpeg.writeImageToStream (picture.convertedToFormat (juce::Image::RGB), out);
}

/** A dark disc of coloured spiral arms, in the manner of a MilkDrop preset's feedback swirl. */
juce::Image drawMilkdrop()
{
    const int w = 320, h = 180;
    juce::Image picture (juce::Image::RGB, w, h, true);
    juce::Graphics g (picture);
    const float cx = w * 0.5f, cy = h * 0.5f;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF2A1048), cx, cy, juce::Colour (0xFF040814), 0.0f, 0.0f, true));
    g.fillAll();
    for (int arm = 0; arm < 7; ++arm)
    {
        juce::Path spiral;
        const float phase = (float) arm * juce::MathConstants<float>::twoPi / 7.0f;
        for (int i = 0; i <= 240; ++i)
        {
            const float t = (float) i / 240.0f;
            const float angle = phase + t * 5.0f;
            const float radius = 4.0f + t * 150.0f;
            const juce::Point<float> p (cx + radius * std::cos (angle), cy + radius * 0.62f * std::sin (angle));
            if (i == 0)
                spiral.startNewSubPath (p);
            else
                spiral.lineTo (p);
        }
        const auto colour = juce::Colour::fromHSV (0.52f + 0.07f * (float) arm, 0.75f, 1.0f, 1.0f);
        g.setColour (colour.withAlpha (0.25f));
        g.strokePath (spiral, juce::PathStrokeType (7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (colour.withAlpha (0.9f));
        g.strokePath (spiral, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.8f), cx, cy,
                                             juce::Colours::white.withAlpha (0.0f), cx + 26.0f, cy, true));
    g.fillEllipse (cx - 26.0f, cy - 26.0f, 52.0f, 52.0f);
    return picture;
}

/** The scene as the player makes it: its class (a variant's base class), preset text and default palette. */
bool shoot (const vek::visual::v1::SceneDescriptor& scene, const juce::File& folder, std::string& error)
{
    using namespace vek::visual::v1::test;
    static const FrameScript script = analysedMusic();
    const int drop = script.dropFrame();
    if (drop < 0)
    {
        error = "the test music has no drop";
        return false;
    }
    const std::string key = scene.key;
    ShotOptions options;
    options.key = scene.variantOf.empty() ? scene.key : scene.variantOf;
    options.preset = scene.presets;
    options.palette = scene.palette;
    options.width = shotWidth;
    options.height = shotHeight;
    options.gpu = false;
    options.processor = false;
    options.engine = true;
    std::vector<ShotFiles> files;
    if (! sceneShot (script, { drop + (int) std::lround (0.5 * script.fps) }, options, key + "_thumbnail", files, error))
        return false;
    const auto picture = juce::ImageFileFormat::loadFrom (files[0].engine);
    if (! picture.isValid())
    {
        error = "no picture in " + files[0].engine.getFullPathName().toStdString();
        return false;
    }
    return writeJpeg (picture, folder.getChildFile (juce::String (key) + ".jpg"));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: scene_thumbnails <thumbnail folder> [scene key ...]\n";
        return 2;
    }
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    std::vector<std::string> wanted;
    for (int i = 2; i < argc; ++i)
        wanted.emplace_back (argv[i]);
    vek::visual::v1::SceneRegistry registry;
    vek::visual::v1::registerBuiltInScenes (registry);
    int failures = 0;
    for (const auto& row : tavelin::core::SceneCatalogue::instance())
    {
        const std::string key = row.key;
        const auto* entry = registry.find (key);
        if (entry == nullptr || ! entry->factory)
            continue; // no class yet: the browser shows its lettered tile
        if (! wanted.empty() && std::find (wanted.begin(), wanted.end(), key) == wanted.end())
            continue;
        std::string error;
        if (shoot (entry->descriptor, folder, error))
            std::cout << key << ".jpg\n";
        else
        {
            std::cerr << key << ": " << error << "\n";
            ++failures;
        }
    }
    if (wanted.empty() || std::find (wanted.begin(), wanted.end(), "milkdrop") != wanted.end())
        if (! writeJpeg (drawMilkdrop(), folder.getChildFile ("milkdrop.jpg")))
            ++failures;

    // the list in catalogue order, the MilkDrop picture last
    juce::String list = "# Written by Tools/SceneThumbnails: the thumbnails compiled into the program.\n"
                        "set(tavelin_thumbnail_files\n";
    for (const auto& row : tavelin::core::SceneCatalogue::instance())
        if (folder.getChildFile (juce::String (row.key) + ".jpg").existsAsFile())
            list << "    " << row.key << ".jpg\n";
    if (folder.getChildFile ("milkdrop.jpg").existsAsFile())
        list << "    milkdrop.jpg\n";
    list << ")\n";
    folder.getChildFile ("Thumbnails.cmake").replaceWithText (list);
    return failures == 0 ? 0 : 1;
}
