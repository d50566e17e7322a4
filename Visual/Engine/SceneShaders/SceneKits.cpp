#include "SceneKits.h"

#include "Visual/Engine/SceneShaders/LuxBlock.glsl.h"
#include "Visual/Engine/SceneShaders/NoiseKit.glsl.h"
#include "Visual/Engine/SceneShaders/BoltKit.glsl.h"
#include "Visual/Engine/SceneShaders/EnergyKit.glsl.h"
#include "Visual/Engine/SceneShaders/WaterKit.glsl.h"
#include "Visual/Engine/SceneShaders/WaterOptics.glsl.h"
#include "Visual/Engine/SceneShaders/WeatherKit.glsl.h"
#include "Visual/Engine/SceneShaders/FireKit.glsl.h"
#include "Visual/Engine/SceneShaders/NatureKit.glsl.h"
#include "Visual/Engine/SceneShaders/LightKit.glsl.h"
#include "Visual/Engine/SceneShaders/LightMapBlock.glsl.h"
#include "Visual/Engine/SceneShaders/FogKit.glsl.h"
#include "Visual/Engine/SceneShaders/FogDensityBlock.glsl.h"
#include "Visual/Engine/SceneShaders/SdfKit.glsl.h"
#include "Visual/Engine/SceneShaders/SdfMapBlock.glsl.h"
#include "Visual/Engine/SceneShaders/EqKit.glsl.h"
#include "Visual/Engine/SceneShaders/MatKit.glsl.h"
#include "Visual/Engine/SceneShaders/NeonKit.glsl.h"

namespace vek::visual::v1
{

std::string_view sceneKitText (SceneKit kit)
{
    // The texts are the kit files as they stand (the shader step makes them arrays); what they assume:
    // - lux: scene files call these by name, so names, arguments and constants are their interface;
    // - noise: the textureless noises of Ashima Arts and Stefan Gustavson (webgl-noise, MIT licence) as
    //   published, under the kit's names, and the kit's fractal sums over them;
    // - bolt: a main channel from a to b with branches and twigs, each bent by piecewise-linear noise; the kit
    //   has its own hash so that it needs no noise kit;
    // - water: world units are metres, y up, mean sea level at y = 0;
    // - weather: uv is the picture 0 .. 1, s scene units;
    // - light: any world units, linear radiance; the light set lives for one invocation of the program;
    // - fog: single scattering in participating media;
    // - sdf: exact or bound distances, p relative to the shape's middle;
    // - eq: the 32 levels and 32 peaks the engine writes into uE, bass first;
    // - mat: shapes lit as in a photo studio, normal z toward the viewer, every result finite and at most 6;
    // - neon: d is the distance from the tube's centre line in scene units, w the tube's width in pixels, values
    //   below 4.
    switch (kit)
    {
        case SceneKit::lux: return shaders::LuxBlock_glsl;
        case SceneKit::noise: return shaders::NoiseKit_glsl;
        case SceneKit::bolt: return shaders::BoltKit_glsl;
        case SceneKit::energy: return shaders::EnergyKit_glsl;
        case SceneKit::water: return shaders::WaterKit_glsl;
        case SceneKit::weather: return shaders::WeatherKit_glsl;
        case SceneKit::fire: return shaders::FireKit_glsl;
        case SceneKit::nature: return shaders::NatureKit_glsl;
        case SceneKit::waterOptics: return shaders::WaterOptics_glsl;
        case SceneKit::light: return shaders::LightKit_glsl;
        case SceneKit::lightMap: return shaders::LightMapBlock_glsl;
        case SceneKit::fog: return shaders::FogKit_glsl;
        case SceneKit::fogDensity: return shaders::FogDensityBlock_glsl;
        case SceneKit::sdf: return shaders::SdfKit_glsl;
        case SceneKit::sdfMap: return shaders::SdfMapBlock_glsl;
        case SceneKit::eq: return shaders::EqKit_glsl;
        case SceneKit::mat: return shaders::MatKit_glsl;
        case SceneKit::neon: return shaders::NeonKit_glsl;
    }
    return {};
}

void appendSceneKits (const ParsedSceneFile& file, std::string& text)
{
    const struct
    {
        SceneKit kit;
        bool wanted;
    } order[] = {
        { SceneKit::lux, true },
        { SceneKit::noise, file.kitNoise },
        { SceneKit::bolt, file.kitBolt },
        { SceneKit::energy, file.kitEnergy },
        { SceneKit::water, file.kitWater },
        { SceneKit::weather, file.kitWeather },
        { SceneKit::fire, file.kitFire },
        { SceneKit::nature, file.kitNature },
        { SceneKit::waterOptics, file.kitWater },
        { SceneKit::light, file.kitLight },
        { SceneKit::lightMap, file.kitLight && file.definesLtMap },
        { SceneKit::fog, file.kitFog },
        { SceneKit::fogDensity, file.kitFog && file.definesFogDensity },
        { SceneKit::sdf, file.kitSdf },
        { SceneKit::sdfMap, file.kitSdf && file.definesSdfMap },
        { SceneKit::eq, file.kitEq },
        { SceneKit::mat, file.kitMat },
        { SceneKit::neon, file.kitNeon },
    };
    for (const auto& entry : order)
        if (entry.wanted)
            text += sceneKitText (entry.kit);
}

} // namespace vek::visual::v1
