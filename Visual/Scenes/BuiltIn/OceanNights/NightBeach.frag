
vec3 sky(vec3 d, float sharpness)
{
    vec3 colour = uSea.rgb * (0.65 * exp(-11.0 * max(d.y, 0.0)) + 0.035);
    float m = dot(d, uM.xyz);
    // a sharpness of 0 is a hard edge: smoothstep with equal edges is undefined
    float disc = sharpness > 0.0 ? smoothstep(0.99955 - sharpness, 0.99955, m) : step(0.99955, m);
    vec3 moon = mix(vek_Pal[4].rgb, uGold.rgb, 0.25);
    colour += moon * (2.4 * disc + exp((m - 1.0) * 220.0) * (0.10 + 0.05 * uC.w) + 0.03 * exp((m - 1.0) * 18.0));
    return colour;
}

float waterEdge(float x) { return uB.x + 0.6 * sin(0.21 * x + 1.3) + 0.35 * sin(0.53 * x - 0.4); }
float lobe(float x) { return 1.0 + 0.2 * sin(0.47 * x + 2.0) + 0.1 * sin(1.3 * x + 0.7); }

float band(float d, float c, float w, float lodD)
{
    float we = sqrt(w * w + lodD * lodD);
    float x = (d - c) / we;
    return exp(-x * x) * w / we;
}

float lace(vec2 q, float lodD)
{
    float n = vek_noise2(q) + 0.5 * vek_noise2(2.3 * q + 7.1);
    return mix(smoothstep(-0.25, 0.55, n), 0.55, smoothstep(0.15, 0.6, lodD));
}

void main()
{
    bool tl = vek_tall() > 0.0;
    vec2 s = tl ? vek_scenePos(vUv, 1.0) : (vUv - 0.5) * 2.0 * vec2(vek_aspect(), 1.0);
    float horizon = tl ? mix(0.25, 0.45, vek_tall()) : 0.25;
    vec3 rd = normalize(vec3(s.x, s.y - horizon, -FOCAL));
    float pixelAngle = 2.0 * vek_Res.w / FOCAL / (tl ? vek_portraitUnit(1.0) : 1.0);
    vec3 gold = uGold.rgb;
    vec3 seaC0 = uSea.rgb;
    vec3 moon = uM.xyz;
    float moonSlope = moon.x / -moon.z;
    vec3 colour;
    float column = 0.0;

    if (rd.y >= -0.0005)
    {
        colour = sky(rd, 0.00012);
        vec2 cell = floor(s * 70.0);
        vec2 hs = vek_hash22(cell + 17.0);
        if (hs.x < 0.05)
        {
            vec2 place = (cell + 0.25 + 0.5 * vek_hash22(cell + 3.0)) / 70.0;
            float d = length(s - place) / (2.0 * vek_Res.w / (tl ? vek_portraitUnit(1.0) : 1.0));
            float twinkle = 0.6 + 0.4 * sin(vek_Time.x * (0.6 + 2.0 * hs.y) + 40.0 * hs.y);
            colour += mix(6.0 * seaC0, vek_Pal[4].rgb, hs.y) * 0.25 * hs.y * twinkle * exp(-1.2 * d * d)
                    * smoothstep(0.0, 0.08, rd.y);
        }
    }
    else
    {
        float down = max(-rd.y, 1e-4);
        float t = uC.x / down;
        vec2 p = t * rd.xz;
        float d = -p.y;
        float lodD = t * pixelAngle / max(down, 0.02);
        float lod = t * pixelAngle / sqrt(max(down, 0.03));
        float edge = waterEdge(p.x);
        float lb = lobe(p.x);
        float front = edge - uB.y * lb;
        float wetTop = edge - uB.z * lb;
        float backwash = uB2.z;

        // dry sand: two ripple sets lit by the low moon
        float n1 = vek_noise2(0.8 * p);
        float n2 = vek_noise2(3.1 * p + 5.3);
        float k1 = VEK_TAU / 0.16, k2 = VEK_TAU / 0.5;
        float ph1 = (d + 0.12 * n1) * k1 + 4.0 * sin(0.9 * p.x + 0.8 * sin(1.7 * d));
        float ph2 = (0.9 * d + 0.42 * p.x) * k2 + 4.5 * n1;
        float a1 = 0.003 * (0.6 + 0.4 * n1) * smoothstep(2.0 * lodD, 5.0 * lodD, 0.16);
        float a2 = 0.0035 * smoothstep(2.0 * lodD, 5.0 * lodD, 0.5);
        // slopes along the ground x and the distance d (d grows towards -z)
        float sx = a1 * cos(ph1) * 4.0 * cos(0.9 * p.x) * 0.9 + a2 * cos(ph2) * 0.42 * k2;
        float sd = a1 * cos(ph1) * k1 + a2 * cos(ph2) * 0.9 * k2;
        vec3 rippleN = normalize(vec3(-sx, 1.0, sd));
        float lambert = max(dot(rippleN, moon), 0.0);
        vec3 sand = uSand.rgb * (0.45 + 3.0 * lambert) * (0.86 + 0.10 * n1 + 0.06 * n2 * smoothstep(0.3, 0.05, lodD))
                  + 0.12 * seaC0;
        if (d < 3.5)
        {
            vec2 cell = floor(p * 45.0);
            vec2 hs = vek_hash22(cell + 29.0);
            if (hs.x < 0.04)
            {
                vec2 place = (cell + 0.5) / 45.0;
                float dpx = length(p - place) / max(lodD, 1e-4);
                sand += vek_Pal[4].rgb * 0.10 * hs.y * exp(-dpx * dpx) * smoothstep(3.5, 2.0, d);
            }
        }

        // wet sand mirrors the sky through a flattened ripple normal
        vec3 wetN = normalize(vec3(-0.25 * sx, 1.0, 0.25 * sd));
        vec3 wr = reflect(rd, wetN);
        wr.y = abs(wr.y);
        float wm = 1.0 - max(dot(wetN, -rd), 0.0), wm2 = wm * wm;
        float wetF = 0.02 + 0.98 * wm2 * wm2 * wm; // pow(wm, 5) by products: llvmpipe's pow is a log and an exp
        float wetLambert = max(dot(wetN, moon), 0.0);
        vec3 wet = 0.3 * uSand.rgb * (0.45 + 3.0 * wetLambert) + sky(wr, 0.004) * (0.35 + 0.65 * wetF) * 1.1;

        // the sea, calmer in the shallows; it shows only on the sheet, so elsewhere (and on the sky's pixels, which
        // a software rasteriser runs here too) its wave sum stops at the first train
        float aa = 0.04 + lodD;
        float sheet = smoothstep(front - aa, front + aa, d);
        bool offSheet = rd.y >= -0.0005 || sheet <= 0.0;
        float h;
        vec2 g;
        seaHeight(p, offSheet ? 1e9 : lod, h, g);
        float shallow = smoothstep(edge + 4.0, edge, d);
        g *= 1.0 - 0.6 * shallow;
        vec3 n = normalize(vec3(-g.x, 1.0, -g.y));
        float fm = 1.0 - max(dot(n, -rd), 0.0), fm2 = fm * fm;
        float f = 0.02 + 0.98 * fm2 * fm2 * fm;
        vec3 refl = reflect(rd, n);
        refl.y = abs(refl.y);
        vec3 reflection = sky(refl, 0.0);
        float m = max(dot(refl, moon), 0.0);
        float shin = mix(700.0, 260.0, smoothstep(4.0, 70.0, t));
        float glit = pow(m, shin) * (1.0 + 2.0 * uC.z) + 0.035 * pow(m, 0.06 * shin);
        float lit = max(dot(n, normalize(vec3(moon.x, 0.35, moon.z))), 0.0);
        vec3 body = seaC0 * (0.08 + 0.3 * clamp(0.7 * h, 0.0, 1.0)) * (0.25 + 9.0 * lit * lit * lit);
        body = mix(body, 0.5 * uSand.rgb + 0.3 * seaC0, 0.5 * shallow);
        vec3 seaC = mix(body, reflection, f) + gold * glit * uC.y * (0.4 + 0.6 * min(8.0 * f, 1.5));
        float cx = (rd.x / -rd.z - moonSlope) / (0.10 + 0.25 * down);
        column = exp(-cx * cx);
        vec2 cell = floor(p / 0.9);
        vec2 hs = vek_hash22(cell);
        if (hs.x < 0.18)
        {
            vec2 place = (cell + 0.2 + 0.6 * vek_hash22(cell + 5.0)) * 0.9;
            float dpx = length(p - place) / max(lod, 1e-4);
            seaC += mix(gold, vek_Pal[4].rgb, 0.5) * exp(-0.7 * dpx * dpx) * uC.z * column
                  * smoothstep(0.90, 0.995, m) * (0.8 + 1.5 * hs.y);
        }
        seaC = mix(seaC, 0.5 * seaC0, (1.0 - exp(-0.01 * t)) * 0.7);

        vec3 sheetC = mix(0.8 * wet, 0.9 * reflection + 0.5 * gold * glit * uC.y, 0.55);

        float wetness = smoothstep(wetTop - aa, wetTop + aa, d);
        float deep = smoothstep(edge - 0.5, edge + 2.5, d);
        colour = mix(sand, wet, wetness);
        colour = mix(colour, sheetC, sheet);
        colour = mix(colour, seaC, deep * sheet);

        // foam: the swash front, bubbles on the sheet and three lines rolling in
        float foam = band(d, front + 0.12, 0.10 + 0.04 * lb, lodD) * (0.55 + 0.65 * lace(vec2(2.2 * p.x, 4.0 * d), lodD))
                   * uB2.w * (1.0 - 0.65 * backwash);
        foam += sheet * (1.0 - deep) * lace(vec2(1.6 * p.x, 3.0 * d + 3.7), lodD) * 0.22 * (1.0 - 0.7 * backwash)
              * smoothstep(edge, front, d) * uB2.w;
        // the lines add nothing off the sheet
        int lines = offSheet ? 0 : 3;
        for (int k = 0; k < lines; ++k)
        {
            float id = uSand.w + float(k);
            float distance = uB2.x * (float(k) + 1.0 - uB.w);
            float c = edge + distance + 0.35 * sin(0.3 * p.x + 1.7 * id) + 0.2 * sin(0.83 * p.x + 2.9 * id);
            float near = 1.0 - clamp(distance / (3.0 * uB2.x), 0.0, 1.0);
            float width = 0.10 + 0.28 * near;
            float trail = d > c ? exp(-(d - c) / (0.5 + 1.4 * near)) : 0.0;
            float line = band(d, c, width, lodD) + trail;
            foam += line * lace(vec2(1.3 * p.x, 2.0 * d) + 13.0 * id, lodD) * smoothstep(0.0, 0.4, near) * sheet * uB2.w;
        }
        vec3 foamColour = mix(vek_Pal[4].rgb, 14.0 * seaC0, 0.35);
        colour += foamColour * foam * (0.42 + 0.20 * column);

        // the moon path goes on over the wet sand
        float moonHeight = moon.y / -moon.z * FOCAL;
        colour += gold * column * column * exp(-3.5 * max(horizon - moonHeight - s.y, 0.0)) * wetness * (1.0 - deep)
                * (0.5 + 0.6 * sheet) * 0.07 * uC.y;
    }

    float hl = exp(-260.0 * abs(rd.y));
    float um = (rd.x / -rd.z - moonSlope) * 2.2;
    float underMoon = exp(-um * um);
    colour += mix(8.0 * seaC0, gold, 0.6 * underMoon) * hl * (0.05 + 0.12 * underMoon);

    vek_FragColor = vec4(colour * vek_Misc.x * 1.25, 1.0);
}
