
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uC;
    vec4 uR[4];
};

const float HOR0 = -0.12;
const vec2 SC0 = vec2(0.0, 0.18);
const float SR0 = 0.42;

float tri(float x)
{
    float i = floor(x);
    return mix(vek_hash12(vec2(i, 3.0)), vek_hash12(vec2(i + 1.0, 3.0)), fract(x));
}

float ridgeAt(float x, float hor, float ak)
{
    float amp = (0.035 + 0.26 * smoothstep(0.22, 1.5, abs(x))) * ak;
    float r = 0.75 * tri(3.1 * x + uC.z) + 0.25 * tri(8.3 * x + 2.0 * uC.z + 11.0);
    return hor + amp * (0.25 + 0.95 * r);
}

vec3 sky(vec2 s, float px, float hor, vec2 sc, float sr, float xk, float ak, float hk)
{
    vec3 deep = vek_Pal[1].rgb, cyan = vek_Pal[2].rgb, magenta = vek_Pal[3].rgb, amber = vek_Pal[4].rgb;
    float above = s.y - hor;
    float d = length(s - sc);
    vec3 col = vec3(0.0);
    if (above >= 0.0)
    {
        col = deep * (0.55 * exp(-2.6 * hk * above) + 0.05) + magenta * 0.10 * exp(-11.0 * above);

        vec2 cell = floor(s * 64.0);
        vec2 h = vek_hash22(cell + 31.0);
        if (h.x < 0.045)
        {
            vec2 pos = (cell + 0.2 + 0.6 * vek_hash22(cell + 7.0)) / 64.0;
            float dp = length(s - pos) / px;
            float tw = 0.65 + 0.35 * sin(vek_Time.x * (0.5 + 1.5 * h.y) + 50.0 * h.y);
            col += mix(cyan, amber, h.y) * exp(-0.9 * dp * dp) * 0.35 * h.y * tw * smoothstep(0.12, 0.5, above);
        }

        float v = clamp((s.y - (sc.y - sr)) / (2.0 * sr), 0.0, 1.0);
        vec3 sun = mix(magenta, amber, smoothstep(0.15, 0.85, v));
        float q = 1.0 - v;
        float u = 9.0 * q - uC.y + uB.x * 0.028 * sin(26.0 * s.x + 17.0 * vek_Time.x);
        float gw = 0.62 * smoothstep(0.40, 1.0, q);
        float pun = 9.0 * px / (2.0 * sr);
        float fu = fract(u);
        float gap = gw >= 0.001 ? smoothstep(0.0, pun, fu) * (1.0 - smoothstep(gw - pun, gw + pun, fu)) : 0.0;
        float disk = 1.0 - smoothstep(sr - px, sr + px, d);
        float shine = 1.0 + 0.35 * uB.x * (1.0 - gap);
        col += sun * disk * (1.0 - gap) * 0.55 * shine;
        float outside = max(d - sr, 0.0);
        col += mix(magenta, amber, 0.35 + 0.4 * v) * (0.05 * exp(-4.0 * outside) + 0.16 * exp(-22.0 * outside))
             * (1.0 + 2.2 * uB.y);

        float r = ridgeAt(xk * s.x, hor, ak);
        float slope = (ridgeAt(xk * (s.x + 0.004), hor, ak) - r) / 0.004;
        float dr = (s.y - r) / sqrt(1.0 + slope * slope) / px;
        if (dr < 0.0)
        {
            float hgt = max(r - hor, 0.01);
            col = deep * 0.10 + magenta * 0.012;
            float cy = above / hgt;
            float lp = 5.0 * px / hgt;
            float f5 = fract(5.0 * cy);
            float c = min(f5, 1.0 - f5) / max(0.8 * lp, 0.0001);
            float cont = exp(-c * c);
            float fx = fract(3.1 * xk * s.x + uC.z);
            float l = min(fx, 1.0 - fx) / (3.1 * xk * px * 0.8);
            float vl = exp(-l * l);
            col += mix(magenta, cyan, cy) * (0.05 * cont + 0.07 * vl) * (0.3 + 0.7 * cy);
        }
        col += mix(cyan, amber, 0.15) * (0.9 * vek_lineGlow(dr, 0.9) + 0.10 * exp(-abs(dr) / 4.0));
    }
    else
    {
        float b = -above;
        col += deep * 0.12 * exp(-1.5 * b) + magenta * 0.16 * exp(-18.0 * b);
        float w = (0.16 + 0.35 * b) * (sr / SR0);
        float sx = s.x / w;
        float streak = exp(-sx * sx) * exp(-4.5 * b);
        float ripple = 0.55 + 0.45 * sin(140.0 * b / (0.3 + b) - 1.7 * vek_Time.x);
        col += mix(amber, magenta, 0.5) * streak * ripple * 0.10;
    }

    float dh = above / px;
    col += mix(magenta, amber, 0.35) * (0.55 * vek_lineGlow(dh, 0.8) + 0.05 * exp(-abs(dh) / 12.0));

    float rr = sr + 0.04 * (sr / SR0) + 0.75 * clamp(uB.z / 2.5, 0.0, 1.0) * (sr / SR0);
    float xr = (d - rr) / (px * (1.5 + 3.0 * uB.z));
    col += mix(amber, cyan, 0.3) * exp(-xr * xr) * uB.y * 0.7 * smoothstep(0.0, 0.04, above);
    return col;
}

void main()
{
    vec3 col;
    float t = vek_tall();
    if (t <= 0.0)
    {
        col = sky((vUv - 0.5) * 2.0 * vec2(vek_aspect(), 1.0), 2.0 * vek_Res.w, HOR0, SC0, SR0, 1.0, 1.0, 1.0);
    }
    else
    {
        float pu = vek_portraitUnit(1.0);
        float hor = mix(-0.12, -0.20 / pu, t);
        float sr = mix(0.42, 0.72, t);
        col = sky(vek_scenePos(vUv, 1.0), 2.0 * vek_Res.w / pu, hor, vec2(0.0, hor + 0.30 * sr / 0.42), sr,
                  mix(1.0, 1.7, t), mix(1.0, 1.3, t), pu);
    }
    vek_FragColor = vec4(col * uC.x, 1.0);
}
