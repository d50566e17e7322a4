
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uF[6];
    vec4 uA;
    vec4 uB;
    vec4 uM;
    vec4 uL[2];
    vec4 uP;
    vec4 uE[4];
    vec4 uK[4];
    vec4 uR[4];
    vec4 uG;
    vec4 uC[3]; // each fan's mean colour
    vec4 uH[16]; // each band's peak cap colour, and its line's brightness
    vec4 uJ[72]; // the fans' beam colours, 24 a fan
};

const vec3 RAINBOW[6] = vec3[6](vec3(1.00, 0.15, 0.12), vec3(1.00, 0.55, 0.04), vec3(0.04, 1.00, 0.10),
                                vec3(0.03, 0.85, 1.00), vec3(0.03, 0.28, 1.00), vec3(0.85, 0.10, 1.00));

vec3 rainbow(float t)
{
    float x = mod(t * 6.0, 6.0);
    int i = min(int(x), 5);
    return mix(RAINBOW[i], RAINBOW[(i + 1) % 6], smoothstep(0.0, 1.0, x - float(i)));
}

float pillarLevel(int i)
{
    return uL[i / 4][i - 4 * (i / 4)];
}

vec3 eqColour(float t)
{
    return mix(rainbow(0.50 - 0.48 * t), mix(uM.rgb * (0.60 + 0.40 * t), vec3(1.0), 0.12 * t), uM.w);
}

void main()
{
    float tall = vek_tall();
    float aspect = vek_aspect();
    float pu = vek_portraitUnit(1.0);
    float hs = 1.0 / pu;
    float ws = tall > 0.0 ? aspect / pu : aspect;
    vec2 s = tall > 0.0 ? vek_scenePos(vUv, 1.0) : (vUv - 0.5) * 2.0 * vec2(aspect, 1.0);
    float flr = mix(-0.30, -0.46, tall) * hs;
    float pxU = 0.5 * vek_Res.y * (tall > 0.0 ? pu : 1.0);
    float hw = uA.x;
    float haze = 0.78 + 0.34 * vek_noise2(s * vec2(1.1, 1.8) + vec2(0.11, -0.04) * uA.y);
    float above = s.y - flr;
    float pictureHeight = 2.0 * hs;
    vec3 colour = vec3(0.0);

    // haze over the stage
    if (above > 0.0)
        colour += vek_Pal[1].rgb * 0.05 * exp(-1.4 * (tall > 0.0 ? above / pictureHeight : above));

    // the outline frame behind the stage, its lower edge dashed
    float dashCoord = s.x * 9.0;
    float dashWidth = max(fwidth(dashCoord), 1e-4);
    // a loop of no turns when the frame is off: the rasteriser would run an if's body anyway
    for (int on = uA.z > 0.0 ? 1 : 0; on > 0; --on)
    {
        vec2 centre = vec2(0.0, (flr + 0.006 + 0.13 * hs) / 2.0);
        vec2 half_ = vec2(tall > 0.0 ? mix(0.80, 0.90 * ws, tall) : 0.80, (0.13 * hs - flr - 0.006) / 2.0);
        vec2 q = abs(s - centre) - half_;
        float d = abs(length(max(q, 0.0)) + min(max(q.x, q.y), 0.0)) * pxU;
        vec3 fc = mix(mix(rainbow(0.27 + 0.10 * vUv.x), vek_Pal[2].rgb, 0.25), uM.rgb, uM.w);
        float edge = vek_lineGlow(d, 0.95 * hw) + 0.025 * exp(-d / (14.0 * hw));
        if (abs(s.y - (flr + 0.006)) < 0.03)
            edge *= clamp((0.35 - abs(fract(dashCoord) - 0.5)) / dashWidth + 0.5, 0.0, 1.0);
        colour += fc * edge * uA.z;
    }

    // The equalizer and the pillars are drawn in loops whose turns run only in their own mode: the rasteriser runs
    // the body of an if, and both sides of an if-else, for every pixel.
    int lastLine = uP.x > 0.5 ? 1 : -2;
    if (uP.x > 0.5)
    {
        // the equalizer: lines mirrored about the centre, bass in the middle two, LED segments and their reflection
        int n = int(uP.y + 0.5);
        float sp = 0.955 / float(n) * ws;
        float H = uP.z * hs;
        float Hpx = H * pxU;
        float t = above / H;
        float seg = t * uP.w;
        float segWidth = max(fwidth(seg), 1e-4);
        float dash = clamp((0.34 - abs(fract(seg) - 0.5)) / segWidth + 0.5, 0.0, 1.0);
        dash = mix(dash, 0.68, smoothstep(0.12, 0.30, segWidth));
        float gl = uG.x;
        int centre = int(floor(s.x / sp));
        // the same height over the floor and depth under it: one colour for all lines at this pixel
        vec3 eqC = eqColour(abs(t));
        // the lines over the floor and their reflection under it in two loops, each of no turns on the other side
        for (int o = -1; o <= (above > 0.0 ? lastLine : -2); ++o)
        {
            int j = centre + o;
            if (j < -n || j > n - 1)
                continue;
            int band = j >= 0 ? j : -1 - j;
            float dx = abs(s.x - (float(j) + 0.5) * sp) * pxU;
            int m = band / 4, c = band - 4 * m;
            float lv = uE[m][c];
            float pk = uK[m][c];
            float fl = uR[m][c];
            float k = uH[band].w;
            float ends = clamp(t * Hpx + 0.5, 0.0, 1.0) * clamp((1.0 - t) * Hpx + 0.5, 0.0, 1.0);
            float lit = clamp((lv - t) * Hpx / 1.5 + 0.5, 0.0, 1.0);
            float profile = vek_lineGlow(dx, 2.5 * hw) + 0.10 * exp(-dx / (6.0 * hw));
            float bloom = 0.22 * exp(-dx / (5.0 * hw)) + 0.05 * exp(-dx / (18.0 * hw));
            float glowHaze = 0.030 * exp(-dx / (26.0 * hw)) * smoothstep(lv + 0.15, lv - 0.05, t);
            vec3 lineColour = mix(eqC, vec3(1.0), 0.28 * fl * lit);
            colour += lineColour * (profile * ends * ((0.030 - 0.015 * t) + (1.10 + 1.70 * fl) * gl * lit * (0.55 + 0.45 * dash))
                           + bloom * ends * lit * gl * (1.0 + 1.2 * fl) + glowHaze * lv * (1.0 + 2.0 * fl)) * k;
            if (pk >= 0.015)
            {
                float dy = (t - pk) * Hpx;
                colour += uH[band].rgb * exp(-dy * dy / (4.4 * hw * hw))
                          * vek_lineGlow(dx, 4.2 * hw) * 1.35 * gl * (1.0 + 0.6 * fl) * k;
            }
        }
        for (int o = -1; o <= (above > 0.0 ? -2 : lastLine); ++o)
        {
            int j = centre + o;
            if (j < -n || j > n - 1)
                continue;
            int band = j >= 0 ? j : -1 - j;
            float dx = abs(s.x - (float(j) + 0.5) * sp) * pxU;
            int m = band / 4, c = band - 4 * m;
            float lv = uE[m][c];
            float pk = uK[m][c];
            float fl = uR[m][c];
            float k = uH[band].w;
            float tr = -above / H;
            float lit = smoothstep(lv + 0.04, lv - 0.04, 2.2 * tr);
            colour += eqC * (0.55 * vek_lineGlow(dx, 3.5 * hw) + 0.08 * exp(-dx / (12.0 * hw))) * lit
                      * exp(-9.0 * tr) * smoothstep(0.0, 1.5 / Hpx, tr) * 0.38 * gl * k * (0.5 + 0.5 * lv) * (1.0 + fl);
        }
    }
    else
    {
        // LED pillars at both sides, lit from below by their bands, a chase running outwards
        float xp = tall > 0.0 ? s.x / ws * aspect : s.x;
        float yh = s.y / hs;
        float flrH = flr / hs;
        float pyU = 0.5 * vek_Res.y;
        int pillars = abs(xp) > 0.45 * aspect && uP.x <= 0.5 ? 7 : 0;
        {
            float side = sign(xp);
            for (int i = 0; i < pillars; ++i)
            {
                float fi = float(i);
                float x = side * (0.53 + 0.068 * fi + 0.018 * sin(5.3 * fi)) * aspect;
                float top = 0.10 + 0.07 * fract(sin(12.9898 * fi + 3.1 * side) * 43758.5);
                float bottom = flrH - 0.03 - 0.10 * fi / 6.0;
                float span = (top - bottom) * pyU;
                float dx = abs(xp - x) * pyU;
                float lv = pillarLevel(i);
                float t = (yh - bottom) / (top - bottom);
                float ends = clamp(t * span + 0.5, 0.0, 1.0) * clamp((1.0 - t) * span + 0.5, 0.0, 1.0);
                float lit = clamp((lv - t) * span / 2.0 + 0.5, 0.0, 1.0);
                float chase = exp(-1.6 * (fi - uB.z) * (fi - uB.z));
                vec3 pc = mix(rainbow(0.34 + 0.48 * t), uM.rgb * (0.65 + 0.35 * clamp(t, 0.0, 1.0)), uM.w);
                float k = (0.07 + 0.93 * lit + 0.55 * chase) * uB.w;
                colour += pc * (1.1 * vek_lineGlow(dx, 1.25 * hw) + 0.06 * exp(-dx / (8.0 * hw))) * ends * k;
                if (yh < bottom)
                {
                    float dy = (bottom - yh) * pyU;
                    colour += mix(rainbow(0.34), uM.rgb * 0.65, uM.w) * exp(-dx / (10.0 * hw)) * exp(-dy / (30.0 * hw))
                              * 0.04 * k * (0.3 + lv);
                }
            }
        }
    }

    // the three fans from the stage floor; well below it not even their hot spots reach
    vec3 hot = vec3(0.0);
    float floorEdge = clamp(above * pxU * 0.5 + 0.5, 0.0, 1.0);
    // The fans this pixel sees. Far from the emitter, clear of the outer beams and where they stand wider apart
    // than a line, a fan adds its hot spot's tail alone, a few millionths; such fans are left out, in a loop over
    // the others rather than an if per fan, as the rasteriser runs an if's body for every pixel.
    int seen = 0;
    vec3 rs, phis;
    for (int f = 0; f < 3; ++f)
    {
        vec4 P = uF[2 * f];
        vec4 Q = uF[2 * f + 1];
        vec2 rel = s - vec2(P.x, flr);
        float r = length(rel);
        float phi = atan(rel.x, max(rel.y, -1.0));
        rs[f] = r;
        phis[f] = phi;
        float a = P.w * (tall > 0.0 ? mix(1.0, 0.62, tall) : 1.0);
        float dTh = a / max(Q.x - 1.0, 1.0);
        bool far = r > max(0.35, 28.0 * hw / pxU) && abs(phi - P.z) > 0.5 * a + 0.3 && r * dTh * pxU >= 2.4 * hw;
        if (Q.y >= 0.002 && above >= -0.15 && ! far)
            seen += 1 << f;
    }
    for (int left = seen; left != 0; )
    {
        int f = (left & 1) != 0 ? 0 : (left & 2) != 0 ? 1 : 2;
        left &= ~(1 << f);
        vec4 P = uF[2 * f];
        vec4 Q = uF[2 * f + 1];
        float intensity = Q.y;
        float r = rs[f];
        float phi = phis[f];
        float a = P.w * (tall > 0.0 ? mix(1.0, 0.62, tall) : 1.0);
        float n = Q.x;
        float dTh = a / max(n - 1.0, 1.0);
        float whole = ceil(n - 0.001);
        vec3 cm = uC[f].rgb;

        vec3 beams = vec3(0.0);
        float jf = (phi - P.z) / dTh + (n - 1.0) / 2.0;
        float j0 = floor(jf);
        // far from the emitter and clear of the outer beams nothing of a beam shows
        bool clear = r > 0.3 && abs(phi - P.z) > 0.5 * a + 0.3;
        for (int o = 0; o < 2 && ! clear; ++o)
        {
            float j = j0 + float(o);
            if (j < 0.0 || j > whole - 1.0)
                continue;
            float dth = phi - (P.z + (j - (n - 1.0) / 2.0) * dTh);
            if (abs(dth) > 1.5)
                continue;
            float perp = r * abs(sin(dth)) * pxU;
            beams += uJ[24 * f + clamp(int(j), 0, 23)].rgb * min(1.0, n - j) * (vek_lineGlow(perp, hw) + 0.05 * exp(-perp / (9.0 * hw)));
        }
        // near the emitter the beams run closer than a line width: their mean light instead of a moire
        float spacing = max(r * dTh * pxU, 1e-4);
        beams = mix(beams, cm * min(2.5066 * hw / spacing, 2.5), smoothstep(2.4 * hw, 1.0 * hw, spacing));

        float rp = r / pictureHeight;
        float fade = 1.6 * exp(-0.45 * rp) * (1.0 + 0.5 * exp(-7.0 * r));
        float inside = smoothstep(0.5 * a + 0.02, 0.5 * a - 0.02, abs(phi - P.z));
        vec3 sheet = cm * 0.020 * uB.y * exp(-1.1 * rp) * inside;
        colour += (beams * fade * haze + sheet) * intensity * floorEdge;
        hot += cm * intensity * (0.55 * exp(-r * pxU / (2.0 * hw)) + 0.04 * exp(-40.0 * r));
    }
    hot *= uB.x;
    colour += hot;
    colour += (0.5 * vek_Pal[1].rgb + 0.04 * hot) * vek_lineGlow(abs(above) * pxU, hw) * 0.35;

    vek_FragColor = vec4(colour * uA.w, 1.0);
}
