
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA; // distance, haze, glint, flare
    vec4 uB; // sway angle, shimmer, gain, sun pulse
    vec4 uL1; // the warm sun's direction
    vec4 uL2; // the second sun's direction
    vec4 uSun1;
    vec4 uSun2;
    vec4 uSky;
    vec4 uDust;
    vec4 uPlanet;
};

const float FOCAL = 1.7;
const vec2 PLANET = vec2(-0.72, 0.56);
const vec2 PLANET_TALL = vec2(-0.30, 1.00);

vec3 ad_haze(vec3 d)
{
    float m1 = max(dot(d, uL1.xyz), 0.0);
    float m2 = max(dot(d, uL2.xyz), 0.0);
    return 1.25 * uSky.rgb
         + uSun1.rgb * (0.10 * exp(6.0 * (m1 - 1.0)) + 0.06 * exp(40.0 * (m1 - 1.0))) * (1.0 + 0.6 * uA.y)
         + 0.05 * uSun2.rgb * exp(10.0 * (m2 - 1.0));
}

// the ringed planet over the sky colour c; in a tall frame it moves into the width and shrinks
vec3 ad_planet(vec3 c, vec2 s, float pix)
{
    float tall = vek_tall();
    float k = mix(1.0, 0.32 / 0.27, tall);
    vec2 sP = (s - mix(PLANET, PLANET_TALL, tall)) * k + PLANET;
    vec2 q = (sP - PLANET) / 0.32;
    float qq = dot(q, q);
    const float tilt = -0.42;
    vec2 qr = vec2(cos(tilt) * q.x + sin(tilt) * q.y, -sin(tilt) * q.x + cos(tilt) * q.y);
    float rr = length(vec2(qr.x, qr.y / 0.24));
    if (qq > 6.0 && rr > 2.4)
        return c;
    float aa = 1.5 * pix * k / 0.32;
    float disc = smoothstep(1.0 + aa, 1.0 - aa, sqrt(qq));
    vec3 dust = uDust.rgb;
    vec3 planet = uPlanet.rgb;
    if (qq < 1.2)
    {
        vec3 n = vec3(q, sqrt(max(1.0 - qq, 0.0)));
        float lambert = max(dot(n, normalize(vec3(0.90, -0.40, 0.18))), 0.0);
        float lat = -sin(tilt) * n.x + cos(tilt) * n.y;
        float b = 0.5 + 0.3 * sin(19.0 * lat + 1.3 * vek_noise2(vec2(6.0 * lat, 1.5 * n.x))) + 0.2 * sin(47.0 * lat + 2.0);
        vec3 albedo = mix(planet, 9.0 * dust + 0.2 * planet, 0.55 * b);
        float rim = 1.0 - n.z;
        vec3 body = albedo * (0.02 + 1.4 * lambert) + 0.5 * uSky.rgb * rim * rim * rim; // a bright limb
        float sr = length(vec2(qr.x + 0.25, (qr.y - 0.08) / 0.24));
        if (qr.y >= 0.0)
            body *= 1.0 - 0.55 * smoothstep(1.32, 1.4, sr) * smoothstep(2.3, 2.2, sr); // the ring's shadow
        c = mix(c, body + 0.25 * c, disc);
    }
    float band = smoothstep(1.30, 1.36, rr) * smoothstep(2.35, 2.25, rr);
    float gx = (rr - 1.82) / 0.035;
    float gap = 1.0 - 0.8 * exp(-gx * gx);
    float fine = mix(0.65 + 0.2 * sin(61.0 * rr) + 0.15 * sin(143.0 * rr), 0.65, smoothstep(0.3, 1.0, 143.0 * aa * 0.24));
    // in front of the disc on its lower half, behind it on the upper half
    float alpha = band * gap * fine * (qr.y < 0.0 ? 1.0 : 1.0 - disc);
    float light = 0.55 + 0.45 * smoothstep(-1.5, 2.0, qr.x);
    return mix(c, (9.0 * dust + 0.5 * planet) * light + 0.3 * c, 0.75 * alpha);
}

vec3 ad_sky(vec3 d, vec2 s, float pix)
{
    float m1 = max(dot(d, uL1.xyz), 0.0);
    float m2 = max(dot(d, uL2.xyz), 0.0);
    vec3 sky = uSky.rgb;
    vec3 c = mix(1.25 * sky + 0.05 * uSun1.rgb, sky * vec3(0.55, 0.75, 1.15) * 0.35, smoothstep(0.0, 0.7, max(d.y, 0.0)));
    float fl = uA.w;
    c += uSun1.rgb
       * (6.0 * smoothstep(0.99935, 0.99952, m1) + 0.8 * exp(900.0 * (m1 - 1.0)) + (0.10 + 0.35 * fl) * exp(60.0 * (m1 - 1.0))
          + (0.10 + 0.25 * fl) * exp(6.0 * (m1 - 1.0)))
       * (1.0 + 0.15 * uB.w);
    c += uSun2.rgb * (5.0 * smoothstep(0.99982, 0.99988, m2) + 0.5 * exp(1500.0 * (m2 - 1.0)) + 0.06 * exp(90.0 * (m2 - 1.0)));
    vec2 ds = s - vec2(0.62, -0.05);
    c += uSun1.rgb * fl * 0.35 * exp(-900.0 * ds.y * ds.y) * exp(-1.6 * abs(ds.x)); // the drop's streak
    return ad_planet(c, s, pix);
}

void ad_crater(vec2 p, float S, float seed, float lod, inout float h, inout vec2 g)
{
    vec2 cell = floor(p / S);
    vec2 hc = vek_hash22(cell + seed);
    if (hc.x > 0.55)
        return;
    vec2 centre = (cell + 0.4 + 0.2 * vek_hash22(cell + seed + 13.0)) * S;
    float R = S * (0.10 + 0.12 * hc.y);
    float fade = smoothstep(2.0 * lod, 6.0 * lod, R);
    if (fade <= 0.0)
        return;
    vec2 d = p - centre;
    float dist = length(d);
    if (dist >= 1.6 * R)
        return;
    float r = dist / R;
    vec2 dir = d / max(dist, 1e-5);
    float depth = 0.22 * R * fade;
    float rimHeight = 0.07 * R * fade;
    if (r < 1.0)
    {
        h += (r * r - 1.0) * depth;
        g += 2.0 * r * depth / R * dir;
    }
    float x = (r - 1.0) / 0.22;
    float rim = rimHeight * exp(-x * x);
    h += rim;
    g += rim * (-2.0 * x / 0.22) / R * dir;
}

vec3 ad_ground(vec3 rd, float pix)
{
    float t = 0.55 / -rd.y;
    vec2 p = t * rd.xz;
    p.y -= uA.x; // the plain streams toward the viewer
    float lod = t * (pix / FOCAL) / sqrt(max(-rd.y, 0.02));

    float h = 0.0;
    vec2 g = vec2(0.0);
    ad_crater(p, 9.0, 3.0, lod, h, g);
    ad_crater(p + vec2(4.5, 1.7), 3.6, 17.0, lod, h, g);
    ad_crater(p, 1.5, 41.0, lod, h, g);
    ad_crater(p + vec2(0.3, 0.7), 0.55, 67.0, lod, h, g);

    // rubble, gone where it is finer than a pixel
    vec2 q = 2.2 * p;
    float nf = smoothstep(0.08, 0.25, 2.2 * lod);
    float n0 = vek_noise2(q) + 0.45 * vek_noise2(2.7 * q + 3.1);
    if (nf < 1.0)
    {
        vec2 qx = q + vec2(0.06, 0.0), qy = q + vec2(0.0, 0.06);
        float nx = vek_noise2(qx) + 0.45 * vek_noise2(2.7 * qx + 3.1);
        float ny = vek_noise2(qy) + 0.45 * vek_noise2(2.7 * qy + 3.1);
        g += (vec2(nx, ny) - n0) / 0.06 * 2.2 * 0.035 * (1.0 - nf);
    }

    float boulder = 0.0;
    vec2 cell = floor(p / 0.7);
    vec2 hb = vek_hash22(cell);
    if (hb.x < 0.16)
    {
        vec2 centre = (cell + 0.3 + 0.4 * vek_hash22(cell + 7.0)) * 0.7;
        float radius = 0.05 + 0.10 * hb.y;
        vec2 off = p - centre;
        float w = 1.0 - dot(off, off) / (radius * radius);
        if (w > 0.0)
        {
            float fade = smoothstep(2.0 * lod, 4.0 * lod, radius);
            g += -2.0 * w * off / radius * fade;
            boulder = smoothstep(0.0, 0.3, w) * fade;
        }
    }

    vec3 n = normalize(vec3(-g.x, 1.0, -g.y));
    float tone = 0.8 + 0.25 * vek_noise2(0.35 * p + 9.0) + 0.1 * n0 * (1.0 - nf);
    vec3 albedo = uDust.rgb * tone * mix(1.0, 0.65, boulder);
    vec3 light = 2.6 * uSun1.rgb * max(dot(n, uL1.xyz), 0.0) + 0.9 * uSun2.rgb * max(dot(n, uL2.xyz), 0.0)
               + uSky.rgb * (0.35 + 0.4 * n.y);
    vec3 colour = albedo * light
                + uSun1.rgb * pow(max(dot(n, normalize(uL1.xyz - rd)), 0.0), 60.0) * (0.04 + 0.6 * boulder * (0.2 + uA.z))
                      * (1.0 + uB.y);
    float fog = 1.0 - exp(-t * (0.020 + 0.012 * uA.y));
    return mix(colour, ad_haze(rd), fog);
}

void main()
{
    vec2 s;
    float pix;
    if (vek_tall() > 0.0)
    {
        s = vek_scenePos(vUv, 1.0);
        pix = 2.0 * vek_Res.w / vek_portraitUnit(1.0);
    }
    else
    {
        s = (vUv - 0.5) * 2.0 * vec2(vek_aspect(), 1.0);
        pix = 2.0 * vek_Res.w;
    }
    // the camera banks with the sway
    float ca = cos(uB.x), sa = sin(uB.x);
    vec2 sr = vec2(ca * s.x - sa * s.y, sa * s.x + ca * s.y);
    vec3 rd = normalize(vec3(sr.x, sr.y + 0.10, -FOCAL));

    vec3 colour;
    if (rd.y > -0.001)
    {
        colour = ad_sky(rd, s, pix);
        // the distant mesas on the horizon
        float ax = rd.x / -rd.z * FOCAL;
        float ay = rd.y / -rd.z * FOCAL;
        if (ay < 0.06 + pix)
        {
            float top = 0.012 + 0.035 * smoothstep(0.35, 0.75, 0.5 * vek_noise2(vec2(1.7 * ax + 4.0, 0.5)) + 0.5)
                      + 0.008 * vek_noise2(vec2(9.0 * ax, 2.5));
            float mesa = 1.0 - smoothstep(top - pix, top + pix, ay);
            colour = mix(colour, mix(ad_haze(rd), 1.5 * uDust.rgb, 0.30), mesa);
        }
    }
    else
    {
        colour = ad_ground(rd, pix);
    }
    vek_FragColor = vec4(colour * uB.z * vek_Misc.x, 1.0);
}
