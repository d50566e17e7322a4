#pragma once

#include <cstdint>
#include <string>

namespace vek::visual::v1
{

/** A scene's own bloom and lens settings. The engine copies the fifteen values as one block into the running
    scene, where the post chain reads them. */
struct SceneLook
{
    bool hasLook = false; // the scene gave its own bloom or lens settings
    float bloomStrength = 1.0f; // 0 to 3
    float bloomThreshold = 0.75f; // 0 to 4
    bool bloomSteady = false;
    float lensGhosts = 0.0f; // the lens values are 0 to 1
    float lensHalo = 0.0f;
    float lensStreaks = 0.0f;
    float lensStar = 0.0f;
    float lensDirt = 0.0f;
    float lensHalation = 0.0f;
    float lensRays = 0.0f;
    float lensLightX = 0.5f; // share of the picture width
    float lensLightY = 0.5f; // share of the picture height, measured upward
    float lensMusic = 0.5f; // how strongly the lens follows the music
    float lensAberration = 1.0f;
};

/** One scene as the registry keeps it: who it is, where it belongs, how it is coloured and lit, and the preset text
    that turns a scene class into a variant. A plain value, copied into every registry snapshot. */
struct SceneDescriptor
{
    enum Cost : std::uint8_t
    {
        costLight = 0,
        costMedium = 1,
        costHeavy = 2
    };

    enum Mood : std::uint8_t
    {
        moodCalm = 0,
        moodNeutral = 1,
        moodEnergetic = 2
    };

    /** Tone value that leaves the tone mapping to the engine. */
    static constexpr std::uint8_t engineTone = 255;

    /** domeTilt value meaning "not given". */
    static constexpr float noDomeTilt = -999.0f;

    std::string key;
    std::string name;
    std::uint8_t kind = 0; // 0 ordinary; anything else is never picked as a substitute scene
    std::uint8_t cost = costMedium;
    std::string palette = "black_gold";
    bool disabled = false; // listed, but must not run
    std::string origin = "own";
    std::uint8_t tone = engineTone; // 0 soft_exp, 1 reinhard, 2 aces_fit, 3 agx
    SceneLook look;
    std::string collection = "core";
    std::string collectionName;
    std::string variantOf; // key of the scene this one is a variant of, empty for none
    std::string presets; // preset text applied to every instance
    std::uint8_t mood = moodNeutral;
    std::uint8_t dome = 0; // 0 wrap, 1 native, 2 no
    float domeTilt = noDomeTilt; // degrees, -90 to 90
};

} // namespace vek::visual::v1
