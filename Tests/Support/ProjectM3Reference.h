#pragma once

// The benchmarks' reference: Debian's projectM 3 drawing one stock preset, fed the same beat-like tone as the
// measured side. Include only from benchmarks (they link projectM 3).
#include <libprojectM/projectM.hpp>

#include <cmath>
#include <memory>
#include <vector>

namespace tavelin::test
{

inline constexpr const char* referencePresetPath =
    "/usr/share/projectM/presets/presets_milkdrop_200/Aderrasi + Geiss - Airhandler (Square Mix).milk";

/** 1/60 s at 44.1 kHz of a tone that swells for a quarter of every 20 frames. */
inline std::vector<float> referenceTone (int frame)
{
    std::vector<float> samples (735);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (frame % 20 < 5 ? 0.8f : 0.2f) * std::sin (static_cast<float> (frame * 735 + (int) i) * 0.05f);
    return samples;
}

/** projectM 3 at width x height on the current context with the preset selected and no playlist, preset
    changes or hard cuts. */
inline std::unique_ptr<projectM> makeProjectM3Reference (int width, int height,
                                                          const char* presetPath = referencePresetPath)
{
    projectM::Settings s;
    s.meshX = 48;
    s.meshY = 36;
    s.fps = 60;
    s.windowWidth = width;
    s.windowHeight = height;
    s.presetDuration = 1000000;
    s.smoothPresetDuration = 4;
    s.hardcutEnabled = false;
    s.shuffleEnabled = false;
    auto instance = std::make_unique<projectM> (s, projectM::FLAG_DISABLE_PLAYLIST_LOAD);
    instance->addPresetURL (presetPath, "preset", RatingList (TOTAL_RATING_TYPES, 3));
    instance->selectPreset (0, true);
    return instance;
}

} // namespace tavelin::test
