
uniform sampler2D uHist;
layout(std140) uniform VekScene
{
    vec4 uG;
};
out float vAcross;
out float vHalfWidth;
out float vHeat;
out float vAlpha;

const int ROWS = 44;
const int BINS = 32;

float histAt(int row, int col)
{
    int texRow = (int(uG.x) + row) % ROWS;
    return texelFetch(uHist, ivec2(col, texRow), 0).r;
}

vec2 project(float x, float y, float z)
{
    float cy = y - 0.95;
    float cz = z - 1.9;
    float ry = cy * cos(0.42) - cz * sin(0.42);
    float rz = cy * sin(0.42) + cz * cos(0.42);
    float depth = max(0.05, -rz);
    float tall = vek_tall();
    float aspect = mix(vek_Res.x / max(vek_Res.y, 1.0), 16.0 / 9.0, tall);
    return vec2(x / depth * 2.0 / aspect, ry / depth * 2.0 * mix(1.0, 2.1, tall) - 0.72);
}

vec2 gridPoint(int row, int bin, out float h)
{
    h = histAt(row, bin);
    float x = (float(bin) / 31.0 - 0.5) * 5.2;
    float z = -(float(row) + uG.y) * 0.11;
    return project(x, h * h * uG.z, z);
}

float rowAlpha(int row)
{
    float age = (float(row) + uG.y) / 44.0;
    return (1.0 - age) * (0.35 + 0.8 * vek_Level.x) * (1.0 + 1.5 * histAt(row, 32) * (1.0 - age));
}

void main()
{
    int s = gl_InstanceID;
    int row;
    float weight;
    float ha, hb;
    vec2 a, b;
    if (s < 44 * 31)
    {
        row = s / 31;
        int bin = s - row * 31;
        a = gridPoint(row, bin, ha);
        b = gridPoint(row, bin + 1, hb);
        weight = 1.0;
    }
    else
    {
        int k = s - 44 * 31;
        row = k / 16;
        int bin = 2 * (k - row * 16);
        a = gridPoint(row, bin, ha);
        b = gridPoint(row + 1, bin, hb);
        weight = 0.55;
    }

    vec2 halfSize = 0.5 * vek_Res.xy;
    vec2 pa = a * halfSize;
    vec2 pb = b * halfSize;
    vec2 d = pb - pa;
    float len = length(d);
    vec2 dir = len < 0.0001 ? vec2(1.0, 0.0) : d / len;
    vec2 perp = vec2(-dir.y, dir.x);
    float lw = uG.w * vek_Misc.w;
    float ext = 3.0 * lw + 1.5;
    int i = gl_VertexID;
    float along = float(i & 1);
    float side = float(2 * (i >> 1) - 1);
    vec2 p = mix(pa, pb, along) + dir * (2.0 * along - 1.0) + perp * side * ext;
    gl_Position = vec4(p / max(halfSize, vec2(0.5)), 0.0, 1.0);

    vAcross = side * ext;
    vHalfWidth = lw;
    vHeat = 0.5 * (ha + hb);
    vAlpha = rowAlpha(row) * weight;
}
