vec3 vek_unview(vec3 d)
{
    float ct = cos(vek_Proj.z);
    float st = sin(vek_Proj.z);
    d = vec3(d.x, ct * d.y + st * d.z, -st * d.y + ct * d.z);
    float cy = cos(vek_Proj.w);
    float sy = sin(vek_Proj.w);
    return vec3(cy * d.x - sy * d.z, d.y, sy * d.x + cy * d.z);
}
vec3 vek_eyeAt(vec3 p, int eye)
{
    int mode = vek_projMode();
    if ((mode != 3 && mode != 4) || dot(p, p) < 1e-12)
        return vec3(0.0);
    vec3 d = normalize(vek_unview(p));
    vec3 across = cross(d, vec3(0.0, 1.0, 0.0));
    float len = length(across);
    if (len < 1e-6)
        return vec3(0.0);
    float side = eye == 1 ? 0.5 : -0.5;
    float fade = smoothstep(0.0, 0.6, len);
    return vek_projView(across / len * side * vek_Proj2.y * fade);
}
bool vek_frameOf(vec3 p, int eye, out vec2 f)
{
    f = vec2(0.0);
    int mode = vek_projMode();
    const float pi = 3.14159265358979;
    if (mode == 0)
    {
        // Undo the device-tilt turn of vek_ray: its pitch, then its yaw.
        vec2 a = vek_Tilt.xy * uR.x * 0.0523599;
        vec3 d = vec3(p.x, cos(a.y) * p.y + sin(a.y) * p.z, -sin(a.y) * p.y + cos(a.y) * p.z);
        d = vec3(cos(a.x) * d.x - sin(a.x) * d.z, d.y, sin(a.x) * d.x + cos(a.x) * d.z);
        if (d.z >= -1e-4 * length(d))
            return false;
        f = d.xy * uS.z / -d.z / vec2(uP.x, 1.0) * 0.5 + 0.5;
        return true;
    }
    // The eye offset depends on the direction it looks in: one refinement is plenty at eye distances.
    vec3 e = vek_eyeAt(p, eye);
    e = vek_eyeAt(p - e, eye);
    vec3 d = vek_unview(p - e);
    float dl = length(d);
    if (dl < 1e-6)
        return false;
    d /= dl;
    vec2 res = vek_frameRes();
    float aspect = res.x / max(res.y, 1.0);
    float across = length(d.xz);
    bool pole = across < 1e-6;
    float lat = atan(d.y, across);
    float lon = pole ? 0.0 : atan(d.x, -d.z);
    if (mode == 1)
    {
        float r = atan(across, d.y) / max(0.5 * vek_Proj.y, 1e-4);
        if (r > 1.02)
            return false;
        vec2 q = (pole ? vec2(0.0) : normalize(d.xz)) * r;
        if (vek_Proj2.x < 0.5)
            q.y = -q.y;
        f = (q * 0.5 * min(res.x, res.y) + 0.5 * res) / res;
        return true;
    }
    if (mode == 2 || mode == 3)
    {
        float v = lat / pi + 0.5;
        f = vec2(lon / (2.0 * pi) + 0.5, mode == 3 ? (eye == 1 ? 0.5 * v : 0.5 + 0.5 * v) : v);
        return true;
    }
    if (mode == 4)
    {
        if (abs(lon) > 0.5 * pi)
            return false;
        f = vec2(0.5 * (lon / pi + 0.5) + (eye == 1 ? 0.5 : 0.0), lat / pi + 0.5);
        return true;
    }
    if (mode == 5)
    {
        float theta = atan(across, -d.y);
        if (theta > pi - 0.01)
            return false;
        vec2 u = pole ? vec2(0.0) : normalize(vec2(d.x, -d.z));
        f = u * max(vek_Proj2.w, 0.05) * tan(0.5 * theta) / vec2(aspect, 1.0) * 0.5 + 0.5;
        return true;
    }
    if (mode == 6)
    {
        if (abs(lon) > 0.95 * pi || abs(lat) > 1.55)
            return false;
        float h = 0.5 * vek_Proj2.z;
        float s = 2.0 * sin(h) / (1.0 + cos(h));
        vec2 q = vec2(2.0 * tan(0.5 * lon), 2.0 * tan(lat) / (1.0 + cos(lon)));
        f = q / (2.0 * vec2(s, s / aspect)) + 0.5;
        return true;
    }
    if (mode == 7)
    {
        if (abs(lat) > 1.55)
            return false;
        float lens = max(vek_Proj2.z, 1e-4);
        f = vec2(lon / lens + 0.5, tan(lat) * aspect / lens + 0.5);
        return true;
    }
    // Any other mode: the plain ray of vek_ray, turned by the view.
    if (d.z >= -1e-4)
        return false;
    f = d.xy * uS.z / -d.z / vec2(uP.x, 1.0) * 0.5 + 0.5;
    return true;
}
// Across a 360 frame's seam the short way round.
vec2 vek_frameDelta(vec2 a, vec2 b, bool wraps)
{
    vec2 d = b - a;
    if (wraps)
        d.x -= floor(d.x + 0.5);
    return d * 2.0 * vec2(uP.x, 1.0);
}
bool vek_project3(vec4 pos, vec3 stretch, int copy, out vec4 ps, out float size)
{
    ps = vec4(0.0);
    size = 0.0;
    int mode = vek_projMode();
    int eye = copy & 1;
    bool seam = (copy & 2) != 0;
    bool wraps = mode == 2 || mode == 3;
    if ((eye == 1 && mode != 3 && mode != 4) || (seam && !wraps) || copy < 0 || copy > 3)
        return false;
    vec3 p = pos.xyz;
    vec2 f;
    if (!vek_frameOf(p, eye, f))
        return false;
    // The radius is how far the point one size away upward shows; across the view where the frame bends.
    vec3 up = vec3(0.0, 1.0, 0.0);
    if (mode != 0 && dot(p, p) > 1e-12)
    {
        vec3 d = normalize(p);
        up = abs(d.y) < 0.999 ? up - d * d.y : vec3(1.0, 0.0, 0.0) - d * d.x;
        up = normalize(up);
    }
    float radius = abs(pos.w);
    vec2 fr;
    if (vek_frameOf(p + up * radius, eye, fr) || vek_frameOf(p - up * radius, eye, fr))
        radius = length(vek_frameDelta(f, fr, wraps));
    else
        return false;
    size = pos.w < 0.0 ? -radius : radius;
    vec2 st = vec2(0.0);
    vec2 fa, fb;
    if (dot(stretch, stretch) > 0.0 && vek_frameOf(p - 0.5 * stretch, eye, fa) && vek_frameOf(p + 0.5 * stretch, eye, fb))
        st = vek_frameDelta(fa, fb, wraps);
    vec2 c = (f * 2.0 - 1.0) * vec2(uP.x, 1.0);
    if (seam)
    {
        // The copy one frame width over draws the part that crosses the seam; none is needed otherwise.
        float reach = 2.0 * (radius + 0.5 * length(st)) + 2.0 * uP.z;
        if (abs(c.x) + reach < uP.x)
            return false;
        c.x += c.x > 0.0 ? -2.0 * uP.x : 2.0 * uP.x;
    }
    ps = vec4(c, st);
    return true;
}
