#pragma once

#include "SceneShot.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <iostream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

/** The music shots the scene collections share: one test per scene and orientation. */
namespace vek::visual::v1::test
{

inline const FrameScript& music()
{
    static const FrameScript script = analysedMusic();
    return script;
}

struct MusicShot
{
    const char* key;
    int width, height;
    const char* orientation;
    const char* preset; // shot once at 0.3 s after the drop; empty for none
    bool engine = false; // the preset shot also through the engine: its post chain and flash limiter
};

/** A picture file's mean brightness, 0..1. */
inline double meanBrightness (const juce::File& file)
{
    const auto image = juce::ImageFileFormat::loadFrom (file);
    if (! image.isValid())
        return -1.0;
    double sum = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            sum += image.getPixelAt (x, y).getBrightness();
    return sum / (double) (image.getWidth() * image.getHeight());
}

inline void PrintTo (const MusicShot& s, std::ostream* out)
{
    *out << s.key << "_" << s.orientation;
}

/** How far the frame 0.3 s after the drop, at full bass, stands from the same frame in silence: the mean absolute
    brightness difference, GPU and processor, that every scene's shot clears (the dark space scenes and the sparks
    measured 0.003 to 0.008, the bright full-frame ones well above 0.01). */
constexpr double loudAgainstSilence = 0.002;

/** 6 s in, then 0.3 s and 3 s after the drop, GPU and processor (and the engine frame when the options ask for
    it), and the loud frame once more in silence: every picture written, the drop changes both paths, the picture
    moves on after it, and the music moves the picture by more than loudAgainstSilence. */
inline void shootEarlyAndLate (const ShotOptions& options,
                               const std::string& name,
                               std::vector<ShotFiles>& early,
                               std::vector<ShotFiles>& late)
{
    const auto& script = music();
    const int drop = script.dropFrame();
    ASSERT_GE (drop, 0);
    const int fps = (int) script.fps;
    std::string error;
    ASSERT_TRUE (sceneShot (script, { 6 * fps }, options, name, early, error)) << error;
    ASSERT_TRUE (sceneShot (script, { drop + (int) (0.3 * fps), drop + 3 * fps }, options, name, late, error)) << error;
    for (const auto* files : { &early, &late })
        for (const auto& f : *files)
        {
            ASSERT_TRUE (f.drawAlone.existsAsFile());
            ASSERT_TRUE (f.processor.existsAsFile());
            if (options.engine)
                ASSERT_TRUE (f.engine.existsAsFile());
        }
    EXPECT_GT (differingPixels (early[0].drawAlone, late[0].drawAlone), 0) << "the drop changes the GPU picture";
    EXPECT_GT (differingPixels (early[0].processor, late[0].processor), 0) << "and the processor picture";
    const auto frameOf = [&] (const ShotFiles& f) -> const juce::File& { return options.engine ? f.engine : f.drawAlone; };
    EXPECT_GT (differingPixels (frameOf (late[0]), frameOf (late[1])), 0) << "it moves on after the drop";

    ShotOptions quiet = options;
    quiet.engine = false;
    std::vector<ShotFiles> silent;
    const int loud = drop + (int) (0.3 * fps);
    ASSERT_TRUE (sceneShot (silenceScript ((int) script.frames.size()), { loud }, quiet, name + "_silence", silent,
                            error))
        << error;
    for (const auto& [music, silence, path] :
         { std::tuple { late[0].drawAlone, silent[0].drawAlone, "GPU" },
           std::tuple { late[0].processor, silent[0].processor, "processor" } })
    {
        const double difference = meanBrightnessDifference (music, silence);
        ::testing::Test::RecordProperty (std::string (path) + "LoudAgainstSilence", std::to_string (difference));
        EXPECT_GT (difference, loudAgainstSilence) << path << ": the loud frame against the same frame in silence";
    }
}

/** The early and late shots without the engine frame, then the preset once after the drop. */
inline void shootFromTheMusic (const MusicShot& shot)
{
    ShotOptions options;
    options.key = shot.key;
    options.width = shot.width;
    options.height = shot.height;
    options.engine = false;
    std::vector<ShotFiles> early, late;
    ASSERT_NO_FATAL_FAILURE (
        shootEarlyAndLate (options, std::string (shot.key) + "_music_" + shot.orientation, early, late));

    if (*shot.preset == 0)
        return;
    const auto& script = music();
    ShotOptions preset = options;
    preset.preset = shot.preset;
    preset.leadIn = 2.0;
    preset.engine = shot.engine;
    std::vector<ShotFiles> files;
    std::string error;
    ASSERT_TRUE (sceneShot (script, { script.dropFrame() + (int) (0.3 * script.fps) }, preset,
                            std::string (shot.key) + "_preset", files, error))
        << error;
    EXPECT_TRUE (files[0].drawAlone.existsAsFile());
    EXPECT_TRUE (files[0].processor.existsAsFile());
    EXPECT_GT (differingPixels (files[0].drawAlone, late[0].drawAlone), 0) << "the preset shows";
    if (! shot.engine)
        return;
    EXPECT_TRUE (files[0].engine.existsAsFile()) << "the engine's frame, through its flash limiter";
    for (const auto* file : { &files[0].drawAlone, &files[0].engine })
    {
        const double mean = meanBrightness (*file);
        ::testing::Test::RecordProperty (file == &files[0].engine ? "engineMean" : "drawMean", std::to_string (mean));
        std::cout << file->getFileName() << " mean brightness " << mean << "\n";
        EXPECT_GT (mean, 0.0);
        EXPECT_LT (mean, 1.0);
    }
}

} // namespace vek::visual::v1::test
