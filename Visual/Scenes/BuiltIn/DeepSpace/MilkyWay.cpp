#include "MilkyWay.h"

#include "Visual/Scenes/BuiltIn/Kit/SkyShared.h"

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
#include <string>

namespace vek::visual::v1::scenes
{
namespace
{
#define MILKY_WAY_PARAMETERS(row) \
    row (tilt, 0.0f, -1.5f, 1.5f, "turn of the Milky Way round the sky's pole (radians)") \
    row (arch, 0.95f, 0.4f, 1.5f, "how high the arch of the Milky Way stands in front (radians above the horizon)") \
    row (corePos, 0.7f, 0.1f, 1.0f, "where the bright core sits along the arch: 0 near its top, 1 at the right horizon") \
    row (rotation, 0.003f, 0.0f, 0.03f, "speed of the sky's rotation (radians per second)") \
    row (pitch, 0.5f, 0.25f, 0.9f, "elevation at the centre of the view (radians): lower shows more ground") \
    row (horizon, 0.0f, 0.0f, 2.0f, "silhouette: 0 rolling hills, 1 spruce tops, 2 mountains") \
    row (brightness, 1.0f, 0.2f, 2.0f, "overall brightness") \
    row (band, 1.0f, 0.0f, 2.5f, "brightness of the Milky Way band") \
    row (dust, 1.0f, 0.0f, 2.0f, "strength of the dark dust lanes") \
    row (stars, 1.0f, 0.2f, 2.0f, "density of the stars") \
    row (twinkle, 1.0f, 0.0f, 3.0f, "how much onsets and beats make single stars flare") \
    row (coreGlow, 1.0f, 0.0f, 3.0f, "how much a drop makes the core glow") \
    row (meteors, 1.0f, 0.0f, 4.0f, "how often a strong onset sends a meteor (0 = never)")
TAVELIN_SCENE_PARAMETERS (MilkyWayParameters, MILKY_WAY_PARAMETERS);

constexpr float pi = 3.14159265f;

constexpr const char* milkyWayFragment = R"(
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uRight;
    vec4 uUp;
    vec4 uFwd;
    vec4 uS0;
    vec4 uS1;
    vec4 uS2;
    vec4 uA;
    vec4 uB;
    vec4 uN;
    vec4 uCore;
    vec4 uFl;
    vec4 uM[2];
    vec4 uMB[2];
    vec4 uCool;
    vec4 uWarm;
};

const float PFIT = 1.0;
const float TALL_YAW = 0.75;
const float TALL_ZOOM = 0.85;
#define PPU vek_portraitUnit(PFIT)

vec3 gE;
vec3 gN;
float gPH;
float gPV;

vec3 dir(float az, float el)
{
    return vec3(sin(az) * cos(el), sin(el), -cos(az) * cos(el));
}

float silhouette(float az, float pix, int type)
{
    if (type == 2)
    {
        float r1 = 1.0 - abs(vek_noise2(vec2(1.6 * az, 0.5)));
        float r2 = 1.0 - abs(vek_noise2(vec2(4.1 * az, 3.5)));
        return 0.02 + 0.13 * r1 * r1 + 0.035 * r2 * r2 + 0.004 * vek_noise2(vec2(40.0 * az, 1.0));
    }
    float hills = 0.03 + 0.07 * (0.5 + 0.5 * vek_noise2(vec2(2.2 * az, 0.5))) + 0.012 * vek_noise2(vec2(7.0 * az, 2.5))
                + 0.003 * vek_noise2(vec2(31.0 * az, 4.5));
    return type == 1 ? 0.6 * hills : hills;
}

vec3 starLayer(vec3 d, float cells, float seed, float prob, float pixAng, float sigPx, float gain, float flareOn)
{
    StarCell cell = starCell(d, cells, seed);
    int face = cell.face;
    vec2 id = cell.id;
    uint u0 = cell.hash;
    float hz = float(vek_hashu(u0 + 0x1b56c4e9u) >> 8u) / 16777216.0;
    float present = smoothstep(hz - 0.04, hz, prob);
    if (present <= 0.0)
        return vec3(0.0);
    vec2 h;
    vec3 sd = starDirection(cell, cells, h);
    vec3 off = d - sd;
    float ex = dot(off, gE) / gPH;
    float ny = dot(off, gN) / gPV;
    float r2 = ex * ex + ny * ny;
    if (gain <= 2.0 && flareOn <= 0.0 && r2 > 49.0 * sigPx * sigPx)
        return vec3(0.0);
    float hb = vek_hash12(id * 1.37 + vec2(float(face) * 17.0 + seed, seed));
    float b = gain * (0.12 + 0.88 * hb * hb * hb) * present;
    float tc = fract(hb * 7.31 + h.x);
    vec3 c = tc < 0.22 ? vec3(1.0, 0.70, 0.45)
           : (tc < 0.45 ? vec3(1.0, 0.88, 0.72) : (tc < 0.75 ? vec3(0.96, 0.96, 1.0) : vec3(0.68, 0.78, 1.0)));
    c = mix(c, uCool.rgb * 5.0, 0.1);
    float sigma = sigPx;
    if (flareOn > 0.0)
    {
        float fl = 0.0;
        for (int k = 0; k < 4; ++k)
        {
            float age = vek_OnsetAge[k];
            if (age <= 1.2)
            {
                float pick = vek_hash12(0.731 * id + vec2(floor(uFl.x) - float(k) + seed, float(face)));
                fl += step(pick, 0.2) * exp(-4.5 * age);
            }
        }
        float pb = vek_hash12(0.517 * id + vec2(floor(uFl.y) + 3.0 * seed, float(face) + 9.0));
        fl += step(pb, 0.12) * uFl.z;
        float sc = 1.0 + 0.5 * uB.w * sin(vek_Time.x * (9.0 + 11.0 * h.y) + 40.0 * hb);
        float boost = uA.w * fl * flareOn;
        b *= sc * (1.0 + 2.5 * boost);
        sigma = sigPx * (1.0 + 0.35 * min(boost, 2.0));
    }
    float e = exp(-0.5 * r2 / (sigma * sigma));
    if (gain > 2.0)
        e += 0.04 * exp(-0.5 * r2 / (16.0 * sigma * sigma));
    return c * b * e;
}

void main()
{
    vec2 s = vek_scenePos(vUv, PFIT);
    float zk = 1.0;
    float tl = vek_tall();
    float az = uRight.x + s.x * uRight.z;
    float el = uRight.y + s.y * uRight.w;
    if (tl > 0.0)
    {
        zk = mix(1.0, TALL_ZOOM, tl);
        az = uRight.x + TALL_YAW * tl + s.x * uRight.z * zk;
        el = uRight.y + s.y * uRight.w * zk;
    }
    vec3 rd = dir(az, el);
    vec3 east = vec3(cos(az), 0.0, sin(az));
    vec3 north = vec3(-sin(az) * sin(el), cos(el), cos(az) * sin(el));
    gPV = 2.0 * vek_Res.w / PPU * uRight.w * zk;
    gPH = 2.0 * vek_Res.w / PPU * uRight.z * zk * max(cos(el), 0.05);
    float pixAng = gPV;
    int type = int(uS0.w + 0.5);

    float ground = 0.0;
    if (el < 0.3)
    {
        float hz = silhouette(az, pixAng, type);
        ground = smoothstep(-pixAng, pixAng, hz - el);
        if (type == 1)
        {
            const float cw = 0.034;
            float ci = floor(az / cw);
            bool near = fract(az / cw) < 0.5;
            for (int k = 0; k < 2; ++k)
            {
                float cell = near ? ci + float(k) - 1.0 : ci + float(k);
                vec2 hh = vek_hash22(vec2(cell, 7.0));
                if (hh.x > 0.88)
                    continue;
                float cx = (cell + 0.5 + 0.3 * (hh.y - 0.5)) * cw;
                float th = 0.03 + 0.05 * hh.y * hh.y + 0.02 * vek_hash12(vec2(cell, 3.0));
                float y = (el - (hz - 0.004)) / th;
                if (y > 0.0 && y < 1.0)
                {
                    float tier = 0.7 + 0.3 * fract(6.0 * y);
                    float w = 0.62 * cw * (1.0 - y) * tier + (y <= 0.97 ? 0.002 : 0.0);
                    ground = max(ground, smoothstep(-pixAng, pixAng, w - abs(az - cx)));
                }
            }
        }
    }
    vec3 gcol = vek_Pal[0].rgb * 0.25 + vec3(0.004, 0.006, 0.004) * exp(-max(-el, 0.0) / 0.05);
    if (ground > 0.999)
    {
        vek_FragColor = vec4(gcol * uA.x * vek_Misc.x, 1.0);
        return;
    }

    vec3 q = vec3(dot(uS0.xyz, rd), dot(uS1.xyz, rd), dot(uS2.xyz, rd));
    gE = vec3(dot(uS0.xyz, east), dot(uS1.xyz, east), dot(uS2.xyz, east));
    gN = vec3(dot(uS0.xyz, north), dot(uS1.xyz, north), dot(uS2.xyz, north));
    float up = max(el, 0.0);

    vec3 col = vek_Pal[0].rgb * 0.5 + uCool.rgb * 0.25 * (1.0 - smoothstep(0.0, 1.2, up));
    col += mix(vec3(0.05, 0.085, 0.035), uWarm.rgb * 0.08, 0.35) * 0.35 * exp(-up / 0.12);
    col += uWarm.rgb * 0.035 * exp(-up / 0.07) * exp(-(az + 0.6) * (az + 0.6) / 0.35);
    float ext = smoothstep(-0.01, 0.3, el);

    vec3 E2 = cross(uN.xyz, uCore.xyz);
    float b = dot(q, uN.xyz);
    float l = atan(dot(q, E2), dot(q, uCore.xyz));
    float growth = uA.y;
    float w = 0.085 + 0.03 * vek_noise2(vec2(2.0 * l, 1.3)) + 0.05 * exp(-l * l / 0.4);
    float band = exp(-b * b / (w * w));
    float bulge = exp(-l * l / 0.14 - b * b / 0.018);
    float warm = clamp(1.8 * bulge + 0.1 * exp(-l * l / 0.8), 0.0, 1.0);
    vec3 mwCol = mix(uCool.rgb * 5.0 + vec3(0.30, 0.33, 0.38), uWarm.rgb * 0.75 + vec3(0.32, 0.27, 0.20), warm);
    float mwLum = 0.0;
    if (band + bulge > 0.06)
    {
        int oct = int(clamp(2.5 + 1.5 * vek_Misc.z, 3.0, 5.0));
        vec3 gq = vec3(3.0 * cos(l), 3.0 * sin(l), 9.0 * b);
        int octN = band < 0.3 && bulge < 0.03 ? oct - 2 : oct - 1;
        float n = 0.6 * mfbm3(6.0 * q + 2.0, octN) + 0.6 * mfbm3(2.0 * gq + 4.0, octN);
        float clouds = smoothstep(-0.25, 0.6, n);
        clouds = clouds * clouds * (3.0 - 2.0 * clouds);
        clouds = mix(0.55, clouds, 0.55 + 0.45 * growth);
        float fine = mfbm3(16.0 * q + 5.0, 2);
        float blane = 0.025 * sin(2.3 * l + 0.5) - 0.01;
        float rm = exp(-(b - blane) * (b - blane) / 0.0022);
        float rift = rm > 0.001
                   ? smoothstep(-0.08, 0.3, mfbm3(vec3(2.4 * gq.x, 2.4 * gq.y, 3.0 * gq.z) + vec3(3.0, 1.0, 7.0), oct - 1)
                                               + 0.25 * mfbm3(14.0 * q, 3)) * rm
                   : 0.0;
        float patches = band > 0.02
                      ? 0.5 * smoothstep(0.15, 0.5, mfbm3(vec3(2.5 * gq.x, 2.5 * gq.y, 1.5 * gq.z) + 9.0, 3))
                      : 0.0;
        float absorb = 1.0 - clamp(uB.y * (0.85 * rift + patches * band), 0.0, 0.94);
        mwLum = (band * (0.15 + 0.85 * clouds) * (0.75 + (0.35 + 0.35 * growth) * fine)
                 + bulge * (0.7 + 0.6 * clouds) * (2.0 + 2.0 * uA.z)) * absorb;
        mwCol = mix(mwCol, mwCol * vec3(1.05, 0.85, 0.7), 0.6 * (1.0 - absorb));
        col += mwCol * mwLum * uB.x * (0.55 + 0.35 * growth) * 0.15 * ext;
    }

    float dens = uB.z;
    float c300 = 2.0 / 300.0 / pixAng, c200 = 2.0 / 200.0 / pixAng, c120 = 2.0 / 120.0 / pixAng;
    vec3 stars = vec3(0.0);
    float g300 = 0.16 * smoothstep(4.5, 7.0, c300);
    float g200 = 0.30 * smoothstep(4.5, 7.0, c200);
    float g120 = 0.18 * smoothstep(4.5, 7.0, c120);
    if (g300 > 0.0)
        stars += starLayer(q, 300.0, 5.0, clamp(mwLum * (1.0 + 0.8 * growth), 0.0, 0.9) * dens, pixAng, 0.6, g300, 0.0);
    if (g200 > 0.0)
        stars += starLayer(q, 200.0, 7.0, clamp(1.6 * mwLum, 0.0, 0.92) * dens, pixAng, 0.6, g200, 0.0);
    if (g120 > 0.0)
        stars += starLayer(q, 120.0, 13.0, (0.30 + 0.25 * growth) * dens, pixAng, 0.62, g120, 0.0);
    stars += starLayer(q, 55.0, 23.0, 0.40 * dens, pixAng, 0.66, 0.45, 0.0);
    stars += starLayer(q, 22.0, 37.0, 0.40 * min(dens, 1.5), pixAng, 0.70, 0.95, 1.0);
    stars += starLayer(q, 9.0, 51.0, 0.28, pixAng, 0.8, 2.6, 1.0);
    col += stars * ext;
    col += mwCol * 0.004 * (1.0 - smoothstep(4.5, 7.0, c300)) * mwLum * ext;

    for (int k = 0; k < 2; ++k)
    {
        if (uMB[k].w < 0.5)
            continue;
        float a = uMB[k].x;
        vec2 dv = uM[k].zw;
        vec2 head = uM[k].xy + dv * uMB[k].y * a;
        float tail = uMB[k].y * (0.15 + 0.35 * a);
        vec2 rel = s - head;
        float along = dot(rel, -dv);
        float across = dot(rel, vec2(-dv.y, dv.x));
        float t = clamp(along / tail, 0.0, 1.0);
        float dPx = length(vec2(along - t * tail, across)) / (2.0 * vek_Res.w / PPU);
        float wPx = 0.7 + 0.5 * (1.0 - t);
        float env = sin(3.14159265 * a) * uMB[k].z;
        col += mix(vec3(1.0, 0.96, 0.9), uCool.rgb * 6.0 + 0.4, 0.3) * env * exp(-0.5 * dPx * dPx / (wPx * wPx))
             * (1.0 - t) * (1.0 - t) * 1.1;
    }

    col = mix(col, gcol, ground);
    vek_FragColor = vec4(col * uA.x * vek_Misc.x, 1.0);
}
)";

struct Meteor
{
    float x = 0.0f, y = 0.0f, dx = 0.0f, dy = -1.0f, length = 0.4f, age = 0.0f, duration = 0.8f, brightness = 1.0f;
    bool active = false;
};

class MilkyWay final : public FullScreenScene<MilkyWayParameters, 68>
{
public:
    MilkyWay() : FullScreenScene ("ds_milky_way", std::string (skyNoiseText) + milkyWayFragment, 3) {}

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        advance (frame);
        const Sky sky = geometry();
        const CoolWarm colours = coolAndWarm (frame, 0.06f, 0.3f);
        const float m = (0.6f + 0.4f * frame.userIntensity) * brightness;
        const float w = area.width, h = area.height;
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float T = tallness (area);
        const float o = 1.0f - 0.15f * T;
        const float yaw = 0.04f * std::sin (0.013f * clock) + 0.75f * T;
        const float g = (h > 0.0f && w / h < 1.0f ? w / h : 1.0f) * h / 2.0f;
        auto toCanvas = [&] (float az, float el) {
            return CanvasPoint { cx + (az - yaw) / (0.9f * o) * g, cy - (el - pitch) / (0.62f * o) * g };
        };
        auto visible = [&] (CanvasPoint p) {
            return p.x >= area.x - 40.0f && p.x <= area.x + w + 40.0f && p.y >= area.y - 40.0f
                   && p.y <= area.y + h + 40.0f;
        };
        auto ofDirection = [&] (Vec3 d) {
            return toCanvas (std::atan2 (d.x, -d.z), std::asin (std::clamp (d.y, -1.0f, 1.0f)));
        };

        for (int i = 0; i < 8; ++i)
            canvas.fill ({ area.x, area.y + (0.4f + 0.06f * (float) i) * h, w, (0.6f - 0.06f * (float) i) * h },
                         withAlpha (colours.cool * 0.6f, 0.03f * m), true);

        if (band > 0.0f)
        {
            const Vec3 e2 = cross (sky.normal, sky.core);
            const Rgb coolBand = mix (colours.cool * 5.0f, { 0.3f, 0.33f, 0.38f }, 0.5f);
            const Rgb warmBand = mix (colours.warm, { 0.4f, 0.35f, 0.3f }, 0.4f);
            for (int j = 0; j < 160; ++j)
            {
                const float L = ((float) j / 159.0f - 0.5f) * 2.0f * pi;
                const Vec3 d = turnAbout (std::sin (L) * e2 + std::cos (L) * sky.core, sky.pole, skyAngle);
                const CanvasPoint p = ofDirection (d);
                if (! visible (p))
                    continue;
                const float G = std::exp (-L * L / 0.3f);
                const float alpha = (0.03f * G * (1.0f + dropEnvelope) + 0.014f) * m * band * (0.6f + 0.6f * growth);
                canvas.circle (p.x, p.y, (0.08f + 0.08f * G) * h / 2.0f, withAlpha (mix (coolBand, warmBand, G), alpha),
                               true, 0.0f, true);
            }
        }

        for (std::uint32_t k = 0; k < 520; ++k)
        {
            const std::uint32_t n = 12 + 3 * k;
            const float y = 2.0f * randU (n - 1) - 1.0f;
            const float phi = 2.0f * pi * randU (n);
            const float ring = std::sqrt (std::max (0.0f, 1.0f - y * y));
            const Vec3 d = turnAbout ({ std::cos (phi) * ring, y, std::sin (phi) * ring }, sky.pole, skyAngle);
            if (d.y < 0.02f)
                continue;
            const CanvasPoint p = ofDirection (d);
            if (! visible (p))
                continue;
            const float f = k % 5 == onsetCount % 5 ? onsetPulse * twinkle : 0.0f;
            const float r = randU (n + 1);
            canvas.circle (p.x, p.y, 1.3f * r * r * (1.0f + 0.4f * f) + 0.6f,
                           { 0.92f, 0.94f, 1.0f, std::min (1.0f, (0.7f * r * r + 0.2f) * m * (1.0f + 2.0f * f)) }, true,
                           0.0f, true);
        }

        for (const auto& meteor : meteorRecords)
        {
            if (! meteor.active)
                continue;
            const float a = meteor.age / meteor.duration;
            const CanvasPoint tail = toPixel (area, meteor.x + meteor.length * meteor.dx * (a - 0.3f),
                                              meteor.y + meteor.length * meteor.dy * (a - 0.3f), 1.0f);
            const CanvasPoint head =
                toPixel (area, meteor.x + meteor.length * meteor.dx * a, meteor.y + meteor.length * meteor.dy * a, 1.0f);
            const float points[4] = { tail.x, tail.y, head.x, head.y };
            canvas.polyline (points, 2, 1.5f, { 1.0f, 0.97f, 0.92f, 0.8f * std::sin (pi * a) * m }, true);
        }

        const int type = horizonType();
        const Rgb ground = paletteColour (frame, 0) * 0.25f;
        for (int n = 0; n < 96; ++n)
        {
            const float az = ((float) n / 95.0f - 0.5f) * 3.6f;
            const float G = 0.03f + 0.045f * (0.5f + 0.5f * std::sin (2.2f * az + 1.0f)) + 0.012f * std::sin (7.0f * az);
            const float top = type == 1   ? 0.03f * randU (1u + 7u * (std::uint32_t) n) + 0.6f * G
                              : type == 2 ? 0.02f + 0.12f * std::abs (std::sin (1.6f * az + 0.3f))
                                          : G;
            const CanvasPoint p = toCanvas (az, top);
            if (! visible (p))
                continue;
            const float cw = w * 1.6f / 96.0f + 2.0f;
            canvas.fill ({ p.x - cw / 2.0f, p.y, cw, area.y + h - p.y }, withAlpha (ground, 1.0f), false);
        }
    }

private:
    struct Sky
    {
        Vec3 pole, normal, core;
    };

    int horizonType() const noexcept { return (int) std::lround (horizon); }

    Sky geometry() const noexcept
    {
        const Vec3 top { 0.0f, std::sin (arch), -std::cos (arch) };
        const Vec3 leftHorizon { -1.0f, 0.0f, 0.0f }, rightHorizon { 1.0f, 0.0f, 0.0f };
        const Vec3 n0 = cross (leftHorizon, top);
        const Vec3 pole = top * std::cos (0.35f) + leftHorizon * std::sin (0.35f);
        const Vec3 normal = unit (turnAbout (n0, pole, tilt));
        const Vec3 onBand = unit (rightHorizon - normal * dot (rightHorizon, normal));
        Vec3 x = unit (cross (normal, pole));
        if (dot (x, onBand) < 0.0f)
            x = x * -1.0f;
        const float angle = std::acos (std::clamp (dot (onBand, pole), -1.0f, 1.0f)) * corePos;
        return { pole, normal, unit (pole * std::cos (angle) + x * std::sin (angle)) };
    }

    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const SmoothedFeatures& f = featuresOf (frame);
        const RhythmState* rhythm = frame.rhythm;
        clock = std::fmod (clock + dt, 3600.0f);
        skyAngle = std::fmod (skyAngle + dt * rotation, 2.0f * pi);
        growth = easeToward (growth, std::max (rhythm != nullptr ? rhythm->buildUp : 0.0f, f.intensity), 3.0f, dt);
        trebleEnvelope = easeToward (trebleEnvelope, f.treble, 0.25f, dt);
        const float D = rhythm != nullptr ? rhythm->sinceDrop : 1000000.0f;
        if (D >= 12.0f || ! std::isfinite (D))
            dropEnvelope = 0.0f;
        else
        {
            const float x = std::clamp (D, 0.0f, 1.0f);
            dropEnvelope = std::exp (-std::max (0.0f, D - 1.0f) / 4.0f) * x * x * (3.0f - 2.0f * x);
        }
        onsetPulse *= std::exp (-dt / 0.22f);
        beatPulse *= std::exp (-dt / 0.25f);
        if (rhythm != nullptr && rhythm->mode != 0 && rhythm->bpm > 40.0f && rhythm->beatIndex != beatMark)
        {
            ++beatCount;
            beatMark = rhythm->beatIndex;
            beatPulse = 1.0f;
        }
        const bool newOnset = f.onsetCountSeen != onsetMark;
        if (newOnset)
        {
            ++onsetCount;
            onsetPulse = 1.0f;
        }
        onsetMark = f.onsetCountSeen;

        cooldown = std::max (0.0f, cooldown - dt);
        for (auto& meteor : meteorRecords)
            if (meteor.active)
            {
                meteor.age += dt;
                if (meteor.age >= meteor.duration)
                    meteor.active = false;
            }

        // a strong onset may send a meteor; whether it does comes from the attempt's own hash
        if (newOnset && (f.level > 0.62f || f.onsetPulse > 0.9f || dropEnvelope > 0.5f) && cooldown <= 0.0f
            && meteors > 0.0f)
        {
            const std::uint32_t n = serial++;
            if (std::min (0.95f, 0.3f * meteors) > randU (77u - n * 1640531535u))
                startMeteor (frame);
            cooldown = 2.5f / std::max (0.25f, meteors);
        }
    }

    void startMeteor (const FrameContext& frame) noexcept
    {
        Meteor* record = ! meteorRecords[0].active ? &meteorRecords[0]
                         : ! meteorRecords[1].active ? &meteorRecords[1]
                                                     : nullptr;
        if (record == nullptr)
            return;
        const std::uint32_t a = serial * 7919u;
        const float g = (float) frame.width / (float) std::max (1, frame.height);
        const float h = std::min (g, 1.0f);
        const float angle = -pi / 2.0f + 1.6f * (randU (a + 15) - 0.5f);
        record->x = (1.6f * randU (a + 13) - 0.8f) * g / h;
        record->y = (0.75f * randU (a + 14) + 0.15f) / h;
        record->dx = std::cos (angle);
        record->dy = std::sin (angle);
        record->length = 0.35f + 0.35f * randU (a + 16);
        record->age = 0.0f;
        record->duration = 0.55f + 0.4f * randU (a + 17);
        record->brightness = 0.7f + 0.5f * randU (a + 18);
        record->active = true;
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        const Sky sky = geometry();
        block.fill (0.0f);
        auto put = [this] (int member, Vec3 v, float w) {
            float* p = block.data() + 4 * member;
            p[0] = v.x;
            p[1] = v.y;
            p[2] = v.z;
            p[3] = w;
        };
        put (0, { 0.04f * std::sin (0.013f * clock), pitch, 0.9f }, 0.62f);
        put (3, turnAbout ({ 1.0f, 0.0f, 0.0f }, sky.pole, skyAngle), (float) horizonType());
        put (4, turnAbout ({ 0.0f, 1.0f, 0.0f }, sky.pole, skyAngle), 0.0f);
        put (5, turnAbout ({ 0.0f, 0.0f, 1.0f }, sky.pole, skyAngle), 0.0f);
        put (6, { brightness * (0.8f + 0.2f * frame.userIntensity), growth, dropEnvelope * coreGlow }, twinkle);
        put (7, { band, dust, stars }, trebleEnvelope);
        put (8, sky.normal, 0.0f);
        put (9, sky.core, 0.0f);
        put (10, { (float) (onsetCount % 4096u), (float) (beatCount % 4096u), beatPulse }, 0.0f);
        for (int k = 0; k < 2; ++k)
        {
            const Meteor& meteor = meteorRecords[(size_t) k];
            float* pm = block.data() + 4 * (11 + k);
            pm[0] = meteor.x;
            pm[1] = meteor.y;
            pm[2] = meteor.dx;
            pm[3] = meteor.dy;
            put (13 + k, { meteor.active ? meteor.age / meteor.duration : 0.0f, meteor.length, meteor.brightness },
                 meteor.active ? 1.0f : 0.0f);
        }
        const CoolWarm colours = coolAndWarm (frame, 0.06f, 0.3f);
        put (15, { colours.cool.r, colours.cool.g, colours.cool.b }, 0.0f);
        put (16, { colours.warm.r, colours.warm.g, colours.warm.b }, 0.0f);
    }

    std::array<Meteor, 2> meteorRecords {};
    float clock = 0.0f;
    float skyAngle = 0.0f;
    float growth = 0.3f;
    float trebleEnvelope = 0.0f;
    float dropEnvelope = 0.0f;
    float onsetPulse = 0.0f;
    float beatPulse = 0.0f;
    float cooldown = 4.0f;
    std::uint32_t onsetCount = 0, beatCount = 0;
    std::int32_t onsetMark = 0;
    std::uint64_t beatMark = 0;
    std::uint32_t serial = 1;
};
} // namespace

std::unique_ptr<Scene> createMilkyWay()
{
    return std::unique_ptr<Scene> (new (std::nothrow) MilkyWay());
}

} // namespace vek::visual::v1::scenes
