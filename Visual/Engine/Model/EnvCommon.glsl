in vec2 vUv;

// Equirectangular layout: u is longitude, v latitude; v = 0.5, u = 0.5 looks along -z.
vec3 env_dir(vec2 uv)
{
    float lon = (uv.x - 0.5) * 6.2831853;
    float lat = (uv.y - 0.5) * 3.14159265;
    return vec3(sin(lon) * cos(lat), sin(lat), -cos(lon) * cos(lat));
}

vec2 env_uv(vec3 d)
{
    // atan(0, 0) is undefined in GLSL; straight up or down any longitude will do
    float lon = (abs(d.x) + abs(d.z) > 0.0) ? atan(d.x, -d.z) : 0.0;
    return vec2(0.5 + lon * 0.15915494, 0.5 + asin(clamp(d.y, -1.0, 1.0)) * 0.31830989);
}

// Radical inverse in base 2: the 32 bits reversed.
float env_vdc(uint bits)
{
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return float(bits) * 2.3283064365386963e-10;
}

vec2 env_ham(int i, int n)
{
    return vec2(float(i) / float(n), env_vdc(uint(i)));
}

void env_basis(vec3 n, out vec3 t, out vec3 b)
{
    vec3 up = abs(n.y) >= 0.999 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
    t = normalize(cross(up, n));
    b = cross(n, t);
}

// The maps repeat on both axes, so v stays half a texel inside the poles.
vec3 env_fetch(sampler2D map, vec3 d)
{
    vec2 uv = env_uv(d);
    float half_texel = 0.5 / float(textureSize(map, 0).y);
    uv.y = clamp(uv.y, half_texel, 1.0 - half_texel);
    return textureLod(map, uv, 0.0).rgb;
}
