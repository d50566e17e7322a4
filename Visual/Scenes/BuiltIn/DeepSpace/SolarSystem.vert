
// Body k's pass covers two triangles (vertices 6k to 6k + 5) over the part of the target it can change: the
// rectangle round the cone of view directions that come near it, or the whole target when the cone reaches the
// side of the view. Outside that cone the fragment program leaves the picture as it is, so no pixel it would
// change is left out.
out vec2 vUv;
flat out vec4 vC, vI, vX;
flat out vec4 vE1, vE2;
flat out vec4 vL;
flat out vec3 vLl;

// what the fragment program needs of body i that is the same for every pixel
void bodyFrame(int i)
{
    vC = uBody[i];
    vI = uInfo[i];
    vX = uAxis[i];
    vec3 ax = uAxis[i].xyz;
    vec3 e1 = normalize(cross(ax, abs(ax.z) < 0.9 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0)));
    vec3 e2 = cross(e1, ax);
    float c = cos(uInfo[i].y), s = sin(uInfo[i].y);
    vE1 = vec4(e1, c);
    vE2 = vec4(e2, s);
    // the Sun's own entry has no direction to the Sun
    vec3 toSun = uSunPos.xyz - uBody[i].xyz;
    vec3 L = dot(toSun, toSun) > 0.0 ? normalize(toSun) : vec3(0.0, 1.0, 0.0);
    vL = vec4(L, asin(min(uBody[i].w / length(uBody[i].xyz), 0.9999)));
    vec3 l = vec3(dot(L, e1), dot(L, ax), dot(L, e2));
    vLl = vec3(c * l.x - s * l.z, l.y, s * l.x + c * l.z);
}

// the screen rectangle, in target units, round the directions within angle a of the unit direction n
vec4 coneRect(vec3 n, float a)
{
    float focal = uRight.w;
    float pixAng = 2.0 * vek_Res.w / PPU / focal;
    a += 3.0 * pixAng;
    float off = acos(clamp(dot(n, uFwd.xyz), -1.0, 1.0));
    // the widest view ray, at a corner of the target
    float view = atan(length(vec2(vek_aspect(), 1.0)) / PPU / focal);
    if (off - a > view + 0.02)
        return vec4(0.0);
    if (off + a > 1.45)
        return vec4(0.0, 0.0, 1.0, 1.0);
    vec3 e1 = normalize(cross(n, abs(n.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0)));
    vec3 e2 = cross(n, e1);
    vec2 lo = vec2(1e9), hi = vec2(-1e9);
    for (int j = 0; j < 64; ++j)
    {
        float phi = float(j) * (6.2831853 / 64.0);
        vec3 d = n * cos(a) + (e1 * cos(phi) + e2 * sin(phi)) * sin(a);
        vec2 s = focal * vec2(dot(d, uRight.xyz), dot(d, uUp.xyz)) / dot(d, uFwd.xyz);
        lo = min(lo, s);
        hi = max(hi, s);
    }
    // the inverse of vek_scenePos, with a margin of 1 % and two pixels for the sampled outline
    vec2 k = PPU / (2.0 * vec2(vek_aspect(), 1.0));
    vec2 pad = 0.01 * (hi - lo) * k + 2.0 * vek_Res.zw;
    return clamp(vec4(lo * k + 0.5 - pad, hi * k + 0.5 + pad), 0.0, 1.0);
}

vec4 bodyRect(int i)
{
    vec3 c = uBody[i].xyz;
    float R = uBody[i].w;
    int type = int(uInfo[i].x + 0.5);
    float dist = length(c);
    float pixAng = 2.0 * vek_Res.w / PPU / uRight.w;
    float a;
    if (type == 0)
    {
        // the streamers reach 4 radii out, the disc half a pixel past its edge
        float angR = asin(min(R / dist, 0.9999));
        a = max(4.0 * max(angR, 0.0001), angR + 0.5 * pixAng);
    }
    else
    {
        float reach = type == 7 ? 2.4 : (type == 8 ? 2.1 : (uInfo[i].z > 0.0 ? 1.6 : 1.0));
        float bound = max(R * reach, R + 2.0 * dist * pixAng);
        if (bound >= 0.98 * dist)
            return vec4(0.0, 0.0, 1.0, 1.0);
        a = asin(bound / dist);
    }
    if (dist <= 0.0 || a > 1.2)
        return vec4(0.0, 0.0, 1.0, 1.0);
    return coneRect(c / dist, a);
}

void main()
{
    int corner = gl_VertexID % 6;
    int body = gl_VertexID / 6;
    bodyFrame(body);
#if SOLAR_PASS == 1
    vec4 r = vec4(0.0, 0.0, 1.0, 1.0); // the Sun's wide glow reaches every pixel
#else
    vec4 r = bodyRect(body);
#endif
    vec2 q = vec2(corner == 1 || corner == 4 || corner == 5 ? 1.0 : 0.0, corner == 2 || corner == 3 || corner == 5 ? 1.0 : 0.0);
    vec2 p = mix(r.xy, r.zw, q);
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
