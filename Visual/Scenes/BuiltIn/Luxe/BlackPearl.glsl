
// Black Pearl: a near-black drop of merging spheres with an iridescent film, orbiting droplets and a thin rim.
float pearl_smin(float a, float b, float k)
{
    float h = max(k - abs(a - b), 0.0) / k;
    return min(a, b) - h * h * k / 4.0;
}

// the drop's distance (x), its droplets' distance (y) and the surface height (z)
vec3 pearl_shape(vec2 p)
{
    float R = uS[0].x;
    float morph = uS[0].y;
    float droplets = uS[0].z;
    float drop = uS[2].y;
    float T = L_CLOCK;

    float dm = length(p) - R;
    for (int i = 0; i < 3; ++i)
    {
        float fi = float(i);
        vec2 c = R * (0.38 + 0.12 * fi) * morph
            * vec2(sin(T * (0.23 + 0.07 * fi) + 2.1 * fi), cos(T * (0.31 + 0.05 * fi) + 1.7 * fi));
        dm = pearl_smin(dm, length(p - c) - R * (0.62 - 0.08 * fi), 0.55 * R);
    }

    float rr = 0.15 * R;
    float dd = 1000.0;
    for (int i = 0; i < 4; ++i)
    {
        float fi = float(i);
        if (fi >= droplets)
            break;
        float angle = T * (0.19 + 0.04 * fi) * ((i & 1) == 0 ? 1.0 : -1.0) + 1.9 * fi;
        float orbit = R * (1.38 + 0.22 * fi + 0.12 * sin(0.37 * T + fi)) * (1.0 + 1.1 * drop);
        vec2 centre = orbit * vec2(cos(angle), 0.82 * sin(angle));
        dd = pearl_smin(dd, length(p - centre) - rr * (1.0 - 0.18 * fi), 0.4 * rr);
    }

    float hm = 0.95 * R * sqrt(max(1.0 - lux_sq(1.0 - clamp(-dm / (0.95 * R), 0.0, 1.0)), 0.0));
    float hd = 0.95 * rr * sqrt(max(1.0 - lux_sq(1.0 - clamp(-dd / (0.95 * rr), 0.0, 1.0)), 0.0));
    return vec3(pearl_smin(dm, dd, 0.12 * R), dd, max(hm, hd));
}

vec3 pearl(vec2 s, float px)
{
    float R = uS[0].x;
    float iridescence = uS[0].w;
    float chrome = uS[1].x;
    float rimAmount = uS[1].y;
    float sheen = uS[1].z;
    float ripple = uS[1].w;
    float pulse = uS[2].x;
    float trebleFilm = uS[2].z;
    float T = L_CLOCK;

    vec3 shape = pearl_shape(s);
    float distance = shape.x;
    float cover = 1.0 - smoothstep(-px, px, distance);
    vec3 colour = vec3(0.0);
    if (cover > 0.0)
    {
        float e = max(1.5 * px, 0.003);
        vec2 grad = vec2(pearl_shape(s + vec2(e, 0.0)).z - pearl_shape(s - vec2(e, 0.0)).z,
                         pearl_shape(s + vec2(0.0, e)).z - pearl_shape(s - vec2(0.0, e)).z) / (2.0 * e);
        // on a beat a ripple ring runs outwards over the skin
        float ringRadius = (1.0 - ripple) * 1.7 * R;
        float fromRing = length(s) - ringRadius;
        float env = exp(-lux_sq(fromRing / (0.16 * R))) * ripple * pulse;
        grad += s / max(length(s), 0.000001) * env * 1.6 * cos(38.0 * fromRing);
        vec3 n = normalize(vec3(-grad, 1.0));
        vec3 r = reflect(vec3(0.0, 0.0, -1.0), n);

        float lt = max(0.0, lux_studio(r, sheen));
        float fr = pow(max(1.0 - n.z, 0.0), 2.5);
        float lus = 0.5 + 0.5 * vek_noise2(1.6 * s + lux_orbit(T, 4.0, 1.0));
        vec3 body = mix(vec3(0.004, 0.030, 0.036), vec3(0.030, 0.008, 0.050), lus) * (0.7 + 0.6 * n.z);
        float swp = 0.5 + 0.5 * sin(3.2 * dot(s, vec2(cos(sheen), sin(sheen))) - 0.37 * T);
        vec3 film = lux_thinfilm(0.3 + 0.8 * (1.0 - n.z) + 0.25 * lus + trebleFilm + 0.25 * env + L_HUE);
        vec3 key = vec3(1.0, 0.97, 0.92) * pow(max(dot(r, normalize(vec3(-0.5, 0.6, 0.6))), 0.0), 140.0) * 1.5;
        colour = body + 0.07 * pow(lt, 1.5) * chrome * (0.4 + 4.0 * fr)
            + film * iridescence * fr * (0.25 + 0.9 * swp) * 0.9 + key * chrome + 0.5 * film * env;
        colour *= cover;
    }

    float o = max(distance, 0.0) / px;
    float rim = 0.03 * exp(-o / 6.0) + 0.12 * exp(-o * o / 3.0);
    vec3 rimFilm = lux_thinfilm(0.3 + L_HUE + 0.7 * L_TREBLE + 0.08 * atan(s.y, s.x));
    colour += rimFilm * 0.55 * rim * rimAmount * (1.0 - cover) * (0.7 + 0.5 * L_BASS);
    return colour;
}

vec3 lux_scene(vec2 s, float px)
{
    // a tall frame shows a larger drop that fills the width
    float k = 1.0 - 0.15 * vek_tall();
    return pearl(k * s, k * px);
}
