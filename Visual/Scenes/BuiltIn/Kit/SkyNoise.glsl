
vec3 mg3(uint h)
{
    return vec3(float(h & 1023u), float((h >> 10u) & 1023u), float((h >> 20u) & 1023u)) * (2.0 / 1023.0) - 1.0;
}

float mnoise3(vec3 p)
{
    vec3 i = floor(p);
    vec3 f = p - i;
    ivec3 c = ivec3(i) + 32768;
    uint x0 = uint(c.x) * 0x9e3779b9u, x1 = uint(c.x + 1) * 0x9e3779b9u;
    uint y0 = uint(c.y) * 0x85ebca6bu + 0x632be5abu, y1 = uint(c.y + 1) * 0x85ebca6bu + 0x632be5abu;
    uint z0 = uint(c.z) * 0xc2b2ae35u + 0x27d4eb2fu, z1 = uint(c.z + 1) * 0xc2b2ae35u + 0x27d4eb2fu;
    vec3 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    float n000 = dot(mg3(vek_hashu(x0 ^ y0 ^ z0)), f);
    float n100 = dot(mg3(vek_hashu(x1 ^ y0 ^ z0)), f - vec3(1.0, 0.0, 0.0));
    float n010 = dot(mg3(vek_hashu(x0 ^ y1 ^ z0)), f - vec3(0.0, 1.0, 0.0));
    float n110 = dot(mg3(vek_hashu(x1 ^ y1 ^ z0)), f - vec3(1.0, 1.0, 0.0));
    float n001 = dot(mg3(vek_hashu(x0 ^ y0 ^ z1)), f - vec3(0.0, 0.0, 1.0));
    float n101 = dot(mg3(vek_hashu(x1 ^ y0 ^ z1)), f - vec3(1.0, 0.0, 1.0));
    float n011 = dot(mg3(vek_hashu(x0 ^ y1 ^ z1)), f - vec3(0.0, 1.0, 1.0));
    float n111 = dot(mg3(vek_hashu(x1 ^ y1 ^ z1)), f - vec3(1.0, 1.0, 1.0));
    return 1.2 * mix(mix(mix(n000, n100, u.x), mix(n010, n110, u.x), u.y),
                     mix(mix(n001, n101, u.x), mix(n011, n111, u.x), u.y), u.z);
}

float mfbm3(vec3 p, int octaves)
{
    float s = 0.0;
    float a = 0.5;
    for (int i = 0; i < 8; ++i)
    {
        if (i >= octaves)
            break;
        s += a * mnoise3(p);
        p = p * 2.02 + vec3(11.3, 5.7, 3.1);
        a *= 0.5;
    }
    return s;
}

// the cell of the sky cube a direction falls in: its face, cell and hash
struct StarCell
{
    int face;
    vec2 id;
    uint hash;
};

StarCell starCell(vec3 d, float cells, float seed)
{
    vec3 a = abs(d);
    StarCell s;
    vec2 uv;
    if (a.x >= a.y && a.x >= a.z)
    {
        s.face = d.x > 0.0 ? 0 : 1;
        uv = d.yz / a.x;
    }
    else if (a.y >= a.z)
    {
        s.face = d.y > 0.0 ? 2 : 3;
        uv = d.xz / a.y;
    }
    else
    {
        s.face = d.z > 0.0 ? 4 : 5;
        uv = d.xy / a.z;
    }
    s.id = floor((uv * 0.5 + 0.5) * cells);
    s.hash = vek_hashu((uint(s.id.x + 32768.0) * 0x9e3779b9u) ^ (uint(s.id.y + 32768.0) * 0x85ebca6bu)
                       ^ (uint(float(s.face) * 131.0 + seed) * 0xc2b2ae35u));
    return s;
}

// the cell's star: where it sits in the cell (h) and its direction
vec3 starDirection(StarCell s, float cells, out vec2 h)
{
    h = vec2(float(s.hash >> 8u), float(vek_hashu(s.hash + 0x68e31da4u) >> 8u)) / 16777216.0;
    vec2 sp = (s.id + 0.25 + 0.5 * h) / cells * 2.0 - 1.0;
    float sg = (s.face & 1) == 0 ? 1.0 : -1.0;
    return normalize(s.face < 2 ? vec3(sg, sp.x, sp.y) : (s.face < 4 ? vec3(sp.x, sg, sp.y) : vec3(sp.x, sp.y, sg)));
}
