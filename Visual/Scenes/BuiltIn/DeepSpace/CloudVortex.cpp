#include "CloudVortex.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
constexpr float pi = 3.14159265f;
constexpr float twoPi = 6.2831853f;

#define CLOUD_VORTEX_PARAMETERS(row) \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (speed, 0.1f, 0.0f, 1.0f, "flight speed into the tunnel without bass") \
    row (bassSpeed, 0.5f, 0.0f, 2.0f, "how much the bass speeds the flight up") \
    row (twist, 0.25f, -1.5f, 1.5f, "twist of the cloud swirl along the tunnel") \
    row (midTwist, 0.85f, 0.0f, 2.5f, "how much the mids twist the swirl") \
    row (spin, 0.035f, -0.5f, 0.5f, "rotation of the tunnel (rad per second) in a quiet section") \
    row (sectionSpin, 0.06f, 0.0f, 0.5f, "how much an intense section speeds the rotation up") \
    row (buildNarrow, 0.35f, 0.0f, 0.8f, "how much a build-up narrows the tunnel") \
    row (sway, 0.06f, 0.0f, 0.3f, "sideways sway of the vanishing point over a phrase") \
    row (beatBreath, 1.0f, 0.0f, 3.0f, "how much the end light breathes on the beat") \
    row (dropBurst, 1.0f, 0.0f, 2.5f, "strength of the burst of light a drop sends out of the end")
TAVELIN_SCENE_PARAMETERS (CloudVortexParameters, CLOUD_VORTEX_PARAMETERS);

constexpr const char* vortexFragment = R"(
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uC;
    vec4 uBlue;
    vec4 uGold;
};

// a cheap 3-D gradient noise on a short integer hash: the wall is sampled ten times per pixel
vec3 wallGradient(vec3 c)
{
    uvec3 q = uvec3(ivec3(c));
    uint h = vek_hashu((q.x * 0x9e3779b9u) ^ (q.y * 0x85ebca6bu + 0x632be5abu) ^ (q.z * 0xc2b2ae35u + 0x27d4eb2fu));
    return vec3(float(h & 1023u), float((h >> 10u) & 1023u), float((h >> 20u) & 1023u)) * (2.0 / 1023.0) - 1.0;
}

float wallNoise(vec3 p)
{
    vec3 i = floor(p);
    vec3 f = fract(p);
    vec3 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    float n000 = dot(wallGradient(i), f);
    float n100 = dot(wallGradient(i + vec3(1.0, 0.0, 0.0)), f - vec3(1.0, 0.0, 0.0));
    float n010 = dot(wallGradient(i + vec3(0.0, 1.0, 0.0)), f - vec3(0.0, 1.0, 0.0));
    float n110 = dot(wallGradient(i + vec3(1.0, 1.0, 0.0)), f - vec3(1.0, 1.0, 0.0));
    float n001 = dot(wallGradient(i + vec3(0.0, 0.0, 1.0)), f - vec3(0.0, 0.0, 1.0));
    float n101 = dot(wallGradient(i + vec3(1.0, 0.0, 1.0)), f - vec3(1.0, 0.0, 1.0));
    float n011 = dot(wallGradient(i + vec3(0.0, 1.0, 1.0)), f - vec3(0.0, 1.0, 1.0));
    float n111 = dot(wallGradient(i + vec3(1.0, 1.0, 1.0)), f - vec3(1.0, 1.0, 1.0));
    return mix(mix(mix(n000, n100, u.x), mix(n010, n110, u.x), u.y),
               mix(mix(n001, n101, u.x), mix(n011, n111, u.x), u.y), u.z) * 1.2;
}

float wallFbm(vec3 p, float fp, int octaves)
{
    float s = 0.0;
    float a = 0.5;
    float frequency = 1.0;
    for (int k = 0; k < 5; ++k)
    {
        if (k >= octaves)
            break;
        float weight = 1.0 - smoothstep(0.25, 0.6, fp * frequency);
        if (weight <= 0.0)
            break;
        s += a * weight * wallNoise(p);
        p = p * 2.03 + vec3(5.1, 1.7, 9.3);
        a *= 0.5;
        frequency *= 2.03;
    }
    return s;
}

void main()
{
    vec3 blue = uBlue.rgb;
    vec3 gold = uGold.rgb;
    vec2 s = vek_scenePos(vUv, 1.0) - uC.yz;
    float len = length(s);
    // the depth stays finite at the very centre, where the end light covers everything
    float r = max(len, 0.001);
    float angle = len > 0.0 ? atan(s.y, s.x) : 0.0;
    float z = uA.w * 1.2 / r;
    float w = log(z);
    float fp = 1.6 * 2.0 * vek_Res.w / vek_portraitUnit(1.0) / r;
    float far = 1.0 - exp(-0.075 * z);
    float er = r / uA.w;

    float endGlow = (0.9 * exp(-14.0 * er) + 0.16 * exp(-4.5 * er)) * (1.0 + 0.35 * uB.x);
    float b = er / max(uB.z, 0.001);
    endGlow += uB.y * (1.4 * exp(-b * b) + 0.3 * exp(-1.5 * b));
    vec3 colour = gold * endGlow + blue * 0.25 * exp(-1.5 * er);

    float ring = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        float a = vek_OnsetAge[k];
        if (a > 1.6)
            continue;
        float x = (w - (-0.2 + 1.9 * a)) / (0.06 + 0.04 * a);
        ring += exp(-x * x) * exp(-2.4 * a) * smoothstep(0.0, 0.2, a);
    }
    vec3 ringColour = mix(gold, vek_Pal[4].rgb, 0.4) * ring * (0.25 + far);

    int octaves = int(uB.w + 0.5);
    for (int i = 0; i < 2; ++i)
    {
        float fi = float(i);
        float turned = angle + uA.y * w * (1.0 + 0.4 * fi) + uA.z * (1.0 - 0.35 * fi);
        float wl = (w - uA.x * (1.0 + 0.55 * fi)) * 1.6 * (1.0 + 0.3 * fi);
        float c = 1.6 * (1.0 + 0.3 * fi);
        vec3 p = vec3(cos(turned) * c, sin(turned) * c, wl) + vek_Seed.xyz * 17.0 + vec3(0.0, 31.7 * fi, 0.0);
        float footprint = fp * (1.0 + 0.3 * fi);
        float n = wallFbm(p, footprint, octaves - i);
        float lit = i == 0 ? clamp((n - wallFbm(p + vec3(0.0, 0.0, 0.35), footprint, 2)) * 2.5 + 0.45, 0.0, 1.0) : 0.5;
        float d = smoothstep(0.02 + 0.16 * fi, 0.34 + 0.12 * fi, n);
        float edge = 4.0 * d * (1.0 - d);
        vec3 body = blue * (0.6 + 0.8 * (1.0 - d)) * (0.10 + 0.90 * far)
                  + gold * (far * far * (0.12 + 0.70 * lit * (1.0 - 0.5 * d)) + endGlow * (0.75 + 0.35 * (1.0 - d)));
        float alpha = d * (i == 0 ? 0.9 : 0.6) * (1.0 - smoothstep(0.7, 0.97, far));
        colour = colour * (1.0 - alpha) + body * alpha;
        colour += gold * edge * lit * (0.02 + 0.50 * far * far) * (1.0 - 0.4 * fi);
        colour += ringColour * (0.02 + 0.8 * d * (1.0 - 0.5 * d)) * (i == 0 ? 0.45 : 0.3) * (0.5 + lit);
    }

    vek_FragColor = vec4(colour * uC.x, 1.0);
}
)";

class CloudVortex final : public FullScreenScene<CloudVortexParameters, 20>
{
public:
    CloudVortex() : FullScreenScene ("ds_cloud_vortex", vortexFragment, 3) {}

    void fillBlock (const FrameContext& frame) noexcept override
    {
        const auto colours = coolAndWarm (frame, 0.09f, 0.3f);
        const float octaves = std::clamp (std::round (frame.detail * 3.0f + 1.0f), 3.0f, 4.0f);
        setMember (0, travel, twistNow, spinAngle, narrow);
        setMember (1, frame.beatPulse * beatBreath, frame.dropPulse * dropBurst, burstRadius,
                   std::isfinite (octaves) ? octaves : 3.0f);
        setMember (2, brightness * 0.9f * (0.55f + 0.45f * frame.userIntensity), swayX, swayY, 0.0f);
        setMember (3, colours.cool.r, colours.cool.g, colours.cool.b, 0.0f);
        setMember (4, colours.warm.r, colours.warm.g, colours.warm.b, 0.0f);
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        advance (frame);
        const float w = area.width, h = area.height;
        const float S = h / 2.0f * (h > 0.0f ? std::min (1.0f, w / h) : 1.0f);
        const float b = (0.55f + 0.45f * frame.userIntensity) * brightness;
        const float cx = area.x + w / 2.0f + swayX * S, cy = area.y + h / 2.0f - swayY * S;
        const auto colours = coolAndWarm (frame, 0.09f, 0.3f);
        const Rgb blue = colours.cool, gold = colours.warm, highlight = paletteColour (frame, 4);

        for (int i = 0; i < 10; ++i)
        {
            const float o = (float) i / 9.0f;
            canvas.circle (cx, cy, (0.55f * o * o + 0.03f) * S * narrow,
                           withAlpha (mix (gold, highlight, o),
                                      std::clamp (((1.0f - o) * (1.0f - o) * 0.1f + 0.01f)
                                                      * (1.0f + 0.35f * frame.beatPulse * beatBreath) * b,
                                                  0.0f, 1.0f)),
                           true, 0.0f, true);
        }

        const float o = std::fmod (travel, 0.42f);
        for (int r = 0; r < 9; ++r)
        {
            const float depth = 0.42f * (float) r - 0.6f - o;
            const float z = std::exp (depth);
            const float R = narrow * 1.2f / z * S;
            if (2.0f * R > w)
                continue;
            const float far = 1.0f - std::exp (-0.075f * z);
            const Rgb colour = mix (blue * 0.7f, gold * 0.7f, 0.85f * far * far);
            const auto identity = (std::uint32_t) (std::int64_t) std::floor ((travel - 0.42f * (float) r) / 0.42f + 1000.0f);
            const std::uint32_t base = identity * 977u;
            for (std::uint32_t j = 0; j < 14; ++j)
            {
                const std::uint32_t k = base - j * 1640531535u;
                const float angle = (randU (k) + (float) j) * twoPi / 14.0f + depth * twistNow + spinAngle;
                canvas.circle (cx + std::cos (angle) * R, cy - std::sin (angle) * R, (0.25f * randU (k + 3u) + 0.25f) * R,
                               withAlpha (colour, std::clamp ((0.025f * randU (k + 5u) + 0.015f) * (0.8f * far + 0.2f) * b,
                                                              0.0f, 1.0f)),
                               true, 0.0f, true);
            }
        }

        for (const float a : frame.onsetAges)
            if (a <= 1.6f)
                canvas.circle (cx, cy, narrow * 1.2f / std::exp (1.9f * a - 0.4f) * S,
                               withAlpha (mix (gold, highlight, 0.4f), std::clamp (0.18f * std::exp (-2.4f * a) * b, 0.0f, 1.0f)),
                               false, std::max (1.0f, 3.0f * std::exp (0.4f - 1.9f * a)), true);

        if (frame.dropPulse > 0.01f)
            for (int j = 1; j <= 6; ++j)
                canvas.circle (cx, cy, S * narrow * burstRadius * (float) j / 6.0f * 1.5f,
                               withAlpha (mix (gold, highlight, 0.5f),
                                          std::clamp (0.12f * frame.dropPulse * dropBurst * b, 0.0f, 1.0f)),
                               true, 0.0f, true);
    }

private:
    void step (const FrameContext& frame) noexcept override
    {
        const auto& f = featuresOf (frame);
        const RhythmState noRhythm {};
        const auto& rhythm = frame.rhythm != nullptr ? *frame.rhythm : noRhythm;
        const float dt = sceneStep (frame.dt);

        intensity = easeToward (intensity, f.intensity, 2.0f, dt);
        speedNow = easeToward (speedNow, speed + std::min (1.2f, f.bass) * bassSpeed, 0.5f, dt);
        travel += speedNow * dt;
        if (travel > 2000.0f)
            travel -= 2000.0f;
        twistNow = easeToward (twistNow, twist + std::min (1.2f, f.mid) * midTwist, 0.9f, dt);
        // wrapped into 0 .. 2 pi whichever way the tunnel turns
        spinAngle = std::fmod (spinAngle + (spin + intensity * sectionSpin) * dt, twoPi);
        if (spinAngle < 0.0f)
            spinAngle += twoPi;
        if (spinAngle >= twoPi)
            spinAngle = 0.0f;
        narrow = easeToward (narrow, 1.0f - std::clamp (rhythm.buildUp, 0.0f, 1.0f) * buildNarrow, 0.8f, dt);
        swayX = 0.04f * std::sin (0.05f * frame.time) + sway * std::sin (2.0f * pi * rhythm.phrasePhase);
        swayY = 0.03f * std::sin (4.0f * pi * rhythm.phrasePhase + 0.5f);
        burstRadius = 0.1f + 0.55f * std::clamp (rhythm.sinceDrop / 2.0f, 0.0f, 1.0f);
    }

    float travel = 0.0f;
    float speedNow = 0.1f;
    float twistNow = 0.25f;
    float spinAngle = 0.0f;
    float narrow = 1.0f;
    float intensity = 0.3f;
    float swayX = 0.0f;
    float swayY = 0.0f;
    float burstRadius = 0.1f;
};
} // namespace

std::unique_ptr<Scene> createCloudVortex()
{
    return std::unique_ptr<Scene> (new (std::nothrow) CloudVortex());
}

} // namespace vek::visual::v1::scenes
