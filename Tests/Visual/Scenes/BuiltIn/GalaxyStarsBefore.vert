
layout(location = 0) in vec2 aCorner;
layout(location = 4) in vec4 aStar;
layout(location = 5) in vec4 aInfo;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uC;
};
out vec2 vCorner;
out vec3 vColour;

float wrapAngle(float x) { return x - VEK_TAU * floor((x + VEK_PI) / VEK_TAU); }

void main()
{
    float t = vek_Time.x;
    float kind = aInfo.x;
    float rnd = aInfo.w;
    bool bulge = kind < 0.5;
    bool arm = kind > 0.5 && kind < 2.5;
    float bass = vek_Groups.x;
    float mid = vek_Groups.y;
    float treble = vek_Groups.z;
    float beat = vek_Pulse.z;

    float r = aStar.x;
    if (bulge)
        r *= 1.0 + 0.10 * bass + 0.05 * beat;
    float a = aStar.y + uA.x * (bulge ? 1.6 : 1.0);
    a += 0.035 * sin(t * (0.25 + 0.2 * rnd) + 40.0 * rnd) / (0.4 + r);
    vec3 p = vec3(r * cos(a), r * sin(a), aStar.z);
    vec2 s = vec2(p.x, p.y * uA.y + p.z * uA.z);
    s = vec2(uB.x * s.x - uB.y * s.y, uB.y * s.x + uB.x * s.y) * uB.z;

    float brightness = aInfo.z * (arm ? 0.55 + 0.9 * mid : 1.0);

    // dust lane on the inner edge of the arms, from the star's own place in the disk
    float r0 = aStar.x;
    if (kind < 2.5 && r0 > 0.08)
    {
        float spiral = log(r0 / 0.10) / 0.36;
        float d0 = wrapAngle(aStar.y - spiral) * r0;
        float d1 = wrapAngle(aStar.y - spiral - VEK_PI) * r0;
        float best = abs(d0) < abs(d1) ? d0 : d1;
        float w = 0.065 + 0.08 * r0;
        float x = (best + 0.6 * w) / (0.35 * w);
        brightness *= 1.0 - 0.75 * exp(-0.5 * x * x) * smoothstep(0.08, 0.22, r0);
    }

    float boost = 0.0;
    if (arm && rnd <= 0.65)
    {
        for (int i = 0; i < 4; ++i)
        {
            float age = vek_OnsetAge[i];
            if (age > 3.0)
                continue;
            float front = 0.06 + 0.85 * age;
            float x = (r - front) / 0.07;
            float g = exp(-x * x) * exp(-1.3 * age);
            float which = vek_rand(uint(max(floor((t - age) * 6.0 + 0.5), 0.0)) * 747796405u + 11u) >= 0.5 ? 1.0 : 0.0;
            float onArm = abs(kind - 1.0 - which) < 0.5 ? 1.0 : 0.15;
            boost += 2.6 * g * onArm;
        }
    }
    if (fract(13.7 * rnd) >= 0.75)
    {
        float sp = pow(0.5 + 0.5 * sin(t * (6.0 + 14.0 * rnd) + 91.0 * rnd), 24.0);
        boost += 3.0 * treble * sp;
    }
    float ringX = (r - uC.x) / 0.05;
    boost += 2.5 * uC.y * exp(-ringX * ringX);

    float tw = 0.85 + 0.15 * sin(t * (0.7 + 1.3 * rnd) + 30.0 * rnd);
    float f = (float(gl_InstanceID) + 0.5) / max(uB.w, 1.0);
    float vis = 1.0 - smoothstep(uA.w - 0.10, uA.w, f);

    float base = aStar.w * uC.z;
    float size = max(base, 0.8);
    float energy = (base / size) * (base / size);
    size *= 1.0 + 0.3 * min(boost, 3.0);

    vec2 toClip = vec2(vek_Res.y / max(vek_Res.x, 1.0), 1.0);
    vec2 quad = aCorner * size * 6.0 * vek_Res.w * toClip;
    vec2 clip = vek_aspect() < 1.0 ? vek_sceneToClip(s, 1.0) + quad : s * toClip + quad;

    vec3 colour;
    if (bulge)
        colour = mix(vek_Pal[4].rgb, vek_Pal[2].rgb, aInfo.y);
    else if (arm)
        colour = mix(mix(vek_Pal[2].rgb, vek_Pal[4].rgb, 0.4),
                     mix(vek_Pal[3].rgb, vek_Pal[4].rgb, 0.45 * aInfo.y * aInfo.y),
                     smoothstep(0.12, 0.45, r + 0.15 * (aInfo.y - 0.5)));
    else
        colour = mix(vek_Pal[2].rgb, vek_Pal[3].rgb, aInfo.y) * 0.8;
    colour = mix(colour, vek_Pal[4].rgb, clamp(0.3 * boost, 0.0, 0.6));

    vColour = colour * brightness * (tw + boost) * vis * max(energy, 0.15) * uC.w;
    vCorner = aCorner;
    gl_Position = vec4(clip, 0.0, 1.0);
}
