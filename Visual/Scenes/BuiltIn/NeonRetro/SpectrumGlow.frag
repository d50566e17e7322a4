
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uV[28];
    vec4 uK[28];
    vec4 uT[28];
    vec4 uU[28];
    vec4 uA;
};

const int BARS = 112;
const float SPAN = 0.94;

float barValue(int array, int i)
{
    i = clamp(i, 0, BARS - 1);
    int m = i / 4;
    int k = i - 4 * m;
    vec4 v = array == 0 ? uV[m] : (array == 1 ? uT[m] : (array == 2 ? uU[m] : uK[m]));
    return v[k];
}

// the Catmull-Rom curve through one array's values at the bar centres: its value (at least 0) and its slope
// per bar, at u bars from the left end
vec2 curve(int array, float u)
{
    float x = u - 0.5;
    int b = int(floor(x));
    float t = x - float(b);
    float p0 = barValue(array, b - 1), p1 = barValue(array, b), p2 = barValue(array, b + 1),
          p3 = barValue(array, b + 2);
    float a1 = (p2 - p0) * 0.5;
    float a2 = (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * 0.5;
    float a3 = (3.0 * (p1 - p2) + p3 - p0) * 0.5;
    float v = p1 + t * a1 + t * t * a2 + t * t * t * a3;
    float slope = a1 + 2.0 * t * a2 + 3.0 * t * t * a3;
    return vec2(max(v, 0.0), slope);
}

vec3 spanColour(float t)
{
    vec3 c0 = 4.0 * vek_Pal[1].rgb + 0.22 * vek_Pal[3].rgb;
    vec3 c1 = vek_Pal[2].rgb;
    vec3 c2 = vek_Pal[4].rgb;
    return t < 0.5 ? mix(c0, c1, smoothstep(0.0, 0.5, t)) : mix(c1, c2, smoothstep(0.5, 1.0, t));
}

void main()
{
    float aspect = vek_aspect();
    float BASE = -0.42;
    float HGT = 1.18;
    vec2 s = (vUv - 0.5) * 2.0 * vec2(aspect, 1.0);
    float asp = aspect;
    float pxU = 0.5 * vek_Res.y;
    if (vek_tall() > 0.0)
    {
        float pu = vek_portraitUnit(1.0);
        float hs = 1.0 / pu;
        s = vek_scenePos(vUv, 1.0);
        asp = aspect / pu;
        pxU = 0.5 * vek_Res.y * pu;
        BASE = mix(-0.42, -0.50, vek_tall()) * hs;
        HGT = 1.18 * hs;
    }
    float hw = uA.x;
    float glow = uA.y;

    float bw = 2.0 * SPAN * asp / float(BARS);
    float u = (s.x + SPAN * asp) / bw;
    float y = (s.y - BASE) / HGT;
    float barPx = bw * pxU;
    float heightPx = HGT * pxU;

    vec3 colour = vec3(0.0);
    for (int i = 1; i <= 4; ++i)
        colour += vek_Pal[1].rgb * vek_lineGlow(abs(y - 0.25 * float(i)) * heightPx, 0.8 * hw) * 0.18;

    float inSpan = clamp((SPAN * asp - abs(s.x)) * pxU + 0.5, 0.0, 1.0);
    if (inSpan > 0.0)
    {
        int b = clamp(int(floor(u)), 0, BARS - 1);
        float v = barValue(0, b);
        vec3 c = spanColour((float(b) + 0.5) / float(BARS));
        vec3 cl = spanColour(clamp(u / float(BARS), 0.0, 1.0));
        float across = abs(u - float(b) - 0.5);
        float covX = clamp((0.36 - across) * barPx + 0.5, 0.0, 1.0);
        float yh = y * heightPx;
        float vh = v * heightPx;
        vec3 light = vec3(0.0);

        if (vh > 0.0 && yh >= -0.5)
        {
            float cover = clamp(vh - yh + 0.5, 0.0, 1.0) * clamp(yh + 0.5, 0.0, 1.0);
            float r = clamp(y / v, 0.0, 1.0);
            light += c * (0.12 + 0.80 * r * r) * covX * cover;
        }
        if (vh >= 0.5)
        {
            light += mix(c, vec3(1.0), 0.30) * covX * clamp(2.2 * hw - abs(yh - vh) + 0.5, 0.0, 1.0) * 0.75;
            if (yh > vh)
            {
                float dx = max(across - 0.36, 0.0) * barPx;
                light += c * exp(-dx / (5.0 * hw)) * exp(-(yh - vh) / (10.0 * hw)) * 0.12 * glow;
            }
        }

        float rDot = min(0.36 * barPx, 3.6 * hw);
        vec2 dotCentre = vec2((float(b) + 0.5) * barPx, barValue(3, b) * heightPx + 1.3 * rDot);
        float d = length(vec2(u * barPx, yh) - dotCentre);
        float disc = clamp(rDot - d + 0.5, 0.0, 1.0);
        light += mix(c, vec3(1.0), 0.45) * (0.9 * disc + 0.10 * exp(-d / (2.5 * rDot))) * uA.z;

        vec2 e0 = curve(0, u), e1 = curve(1, u), e2 = curve(2, u);
        float slopeScale = HGT / bw;
        vec3 k = vec3(e0.y, e1.y, e2.y) * slopeScale;
        float d0 = abs(y - e0.x) * heightPx / sqrt(1.0 + k.x * k.x);
        float d1 = abs(y - e1.x) * heightPx / sqrt(1.0 + k.y * k.y);
        float d2 = abs(y - e2.x) * heightPx / sqrt(1.0 + k.z * k.z);
        light += mix(cl, vec3(1.0), 0.25) * (0.85 * vek_lineGlow(d0, 1.1 * hw) + 0.10 * glow * exp(-d0 / (7.0 * hw)));
        light += mix(cl, vek_Pal[3].rgb, 0.35) * vek_lineGlow(d1, hw) * 0.34;
        light += mix(cl, 3.0 * vek_Pal[1].rgb, 0.5) * vek_lineGlow(d2, hw) * 0.20;

        if (yh < 0.0)
        {
            float depth = -yh;
            light += c * covX * clamp(vh - depth + 0.5, 0.0, 1.0) * 0.13 * exp(-depth / (0.045 * heightPx));
        }
        colour += light * inSpan;
    }

    colour += mix(3.0 * vek_Pal[1].rgb, vek_Pal[2].rgb, 0.3) * vek_lineGlow(abs(y) * heightPx, hw) * 0.25;
    vek_FragColor = vec4(colour * uA.w, 1.0);
}
