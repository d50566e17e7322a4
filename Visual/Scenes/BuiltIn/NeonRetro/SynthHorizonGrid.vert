
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uC;
    vec4 uR[4];
};
out float vKind;
out float vZ;
out float vAcross;
out float vH;
out float vHw;

const float FOCAL = 1.5;
const float HOR0 = -0.12;
const float CAMH0 = 0.55;
const float HALFW = 24.0;
const float ZF = 60.0;
const int NZ = 44;
const int NX = 41;
const float SEG = 48.0;

float relief(int i)
{
    return uR[i / 4][i % 4];
}

float heightAt(float x, float zd)
{
    float side = abs(x);
    float road = smoothstep(0.45, 1.4, side);
    float f = clamp((side - 0.6) / 9.0, 0.0, 1.0) * 15.0;
    int i0 = int(floor(f));
    float r = mix(relief(i0), relief(min(i0 + 1, 15)), f - float(i0));
    float zw = zd + uA.y;
    float wave = 0.55 + 0.45 * sin(0.85 * zw + 0.37 * x);
    float near = smoothstep(0.7, 2.0, zd) * exp(-zd / 6.0);
    float hills = smoothstep(5.0, 15.0, side) * (0.5 + 0.5 * sin(0.21 * zw + 0.47 * x)) * smoothstep(2.0, 8.0, zd);
    float rr = road * r * 1.7 * wave * near;
    return rr / (1.0 + 2.2 * rr) + 0.5 * hills;
}

vec2 project(float x, float zd, float h, float hor, float camh)
{
    return vec2(x * FOCAL / zd, hor + (h - camh) * FOCAL / zd);
}

void grid(float hor, float camh, bool tall)
{
    float t = float(gl_VertexID / 2) / SEG;
    float side = (gl_VertexID % 2) == 0 ? -1.0 : 1.0;
    float x, zd, x2, z2;
    if (gl_InstanceID < NZ)
    {
        zd = float(gl_InstanceID) + 1.0 - uA.x;
        x = mix(-HALFW, HALFW, t);
        x2 = x + 0.05;
        z2 = zd;
        vKind = 0.0;
    }
    else
    {
        x = float(gl_InstanceID - NZ - (NX - 1) / 2);
        zd = 0.3 * pow(ZF / 0.3, t);
        x2 = x;
        z2 = 1.01 * zd;
        vKind = 1.0;
    }
    vZ = zd;
    if (zd < 0.3)
    {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        vAcross = 0.0;
        vH = 0.0;
        vHw = 1.0;
        return;
    }
    float h = heightAt(x, zd);
    vec2 s = project(x, zd, h, hor, camh);
    vec2 s2 = project(x2, z2, heightAt(x2, z2), hor, camh);
    vec2 d = s2 - s;
    float l = length(d);
    vec2 dir = l < 1e-7 ? vec2(1.0, 0.0) : d / l;
    vec2 normal = vec2(-dir.y, dir.x);
    float hw = uB.w * clamp(2.2 / zd, 0.75, 1.8);
    float wPx = 3.0 * hw + 1.0;
    float unit = 2.0 * vek_Res.w;
    if (tall)
        unit /= vek_portraitUnit(1.0);
    s += normal * side * wPx * unit;
    vAcross = side * wPx;
    vH = h;
    vHw = hw;
    gl_Position = tall ? vec4(vek_sceneToClip(s, 1.0), 0.0, 1.0) : vec4(s.x * vek_Res.y / vek_Res.x, s.y, 0.0, 1.0);
}

void main()
{
    float t = vek_tall();
    if (t > 0.0)
        grid(mix(-0.12, -0.20 / vek_portraitUnit(1.0), t), mix(0.55, 1.3, t), true);
    else
        grid(HOR0, CAMH0, false);
}
