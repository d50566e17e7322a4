
// Tile k of a grid of uS1.w x uS2.w tiles (vertices 6k to 6k + 5, edges on pixel boundaries) is drawn by the one part
// (MilkyWay.frag's MW_PART) that every pixel of it can be drawn with: the band's clouds only where the band or
// the bulge can pass 0.06, the silhouette only below the highest point of the horizon, solid ground where the
// lowest point of the horizon stands more than a pixel above the tile. A block without a grid draws the engine's
// full-screen triangle.
out vec2 vUv;

const float PFIT = 1.0;
const float TALL_YAW = 0.75;
const float TALL_ZOOM = 0.85;

// the lowest silhouette over |az| < 12 (hills, spruce tops, mountains: 0.0339, 0.0204, 0.0413, found by sampling
// every 1e-6 rad) less a margin, and the widest band: 0.085 + 0.03 * 0.5215 (the noise's largest value along its
// row) + 0.05 at the core, 0.05 less far from it
const float MW_HILLS_LOW = 0.030;
const float MW_SPRUCE_LOW = 0.018;
const float MW_MOUNTAINS_LOW = 0.038;
const float MW_BAND_WIDEST = 0.153;
// and the highest (0.0987, 0.0592 and spruces up to 0.1 above it, 0.1849) with a margin: above them no pixel is ground
const float MW_HILLS_HIGH = 0.102;
const float MW_SPRUCE_HIGH = 0.162;
const float MW_MOUNTAINS_HIGH = 0.188;

float mw_zoom()
{
    float tl = vek_tall();
    return tl > 0.0 ? mix(1.0, TALL_ZOOM, tl) : 1.0;
}

// azimuth and elevation at a point of the target, as the fragment program finds them
vec2 mw_view(vec2 uv)
{
    vec2 s = vek_scenePos(uv, PFIT);
    float tl = vek_tall();
    if (tl > 0.0)
    {
        float zk = mix(1.0, TALL_ZOOM, tl);
        return vec2(uRight.x + TALL_YAW * tl + s.x * uRight.z * zk, uRight.y + s.y * uRight.w * zk);
    }
    return vec2(uRight.x + s.x * uRight.z, uRight.y + s.y * uRight.w);
}

int mw_part(vec2 lo, vec2 hi)
{
    // azimuth and elevation are affine in the target's coordinates: their extremes stand at the corners
    vec2 a = mw_view(lo), b = mw_view(hi);
    vec2 low = min(a, b), high = max(a, b);
    float pix = 2.0 * vek_Res.w / vek_portraitUnit(PFIT) * uRight.w * mw_zoom();
    int type = int(uS0.w + 0.5);
    float horizon = type == 2 ? MW_MOUNTAINS_LOW : (type == 1 ? MW_SPRUCE_LOW : MW_HILLS_LOW);
    if (high.y < horizon - pix - 0.002 && max(abs(low.x), abs(high.x)) < 12.0)
        return 4;
    // no direction of the tile is further from its centre than the diagonal half of its extent; the band's
    // latitude changes no faster than the angle, its longitude no faster than the angle over the latitude's cosine
    vec2 c = 0.5 * (low + high);
    float reach = 0.5 * length(high - low) + 0.005;
    vec3 rd = vec3(sin(c.x) * cos(c.y), sin(c.y), -cos(c.x) * cos(c.y));
    vec3 q = vec3(dot(uS0.xyz, rd), dot(uS1.xyz, rd), dot(uS2.xyz, rd));
    float bc = abs(dot(q, uN.xyz));
    float lat = max(bc - reach, 0.0);
    float l = abs(atan(dot(q, cross(uN.xyz, uCore.xyz)), dot(q, uCore.xyz)));
    float lon = max(l - reach / sqrt(max(1.0 - (bc + reach) * (bc + reach), 0.01)), 0.0);
    float w = MW_BAND_WIDEST - 0.05 + 0.05 * exp(-lon * lon / 0.4);
    float most = exp(-lat * lat / (w * w)) + exp(-lon * lon / 0.14 - lat * lat / 0.018);
    bool band = most > 0.055;
    float tops = type == 2 ? MW_MOUNTAINS_HIGH : (type == 1 ? MW_SPRUCE_HIGH : MW_HILLS_HIGH);
    bool silhouette = low.y < min(tops + pix + 0.002, 0.302);
    return band ? (silhouette ? 0 : 1) : (silhouette ? 2 : 3);
}

void main()
{
    int tilesX = int(uS1.w + 0.5), tilesY = int(uS2.w + 0.5);
    if (tilesX < 1 || tilesY < 1)
    {
        vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
        vUv = p;
        gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
        return;
    }
    int k = gl_VertexID / 6, corner = gl_VertexID % 6;
    vec2 size = ceil(vek_Res.xy / vec2(float(tilesX), float(tilesY)));
    vec2 t = vec2(float(k % tilesX), float(k / tilesX));
    vec2 lo = min(t * size, vek_Res.xy) / vek_Res.xy, hi = min((t + 1.0) * size, vek_Res.xy) / vek_Res.xy;
    vec2 p = vec2(corner == 1 || corner == 4 || corner == 5 ? hi.x : lo.x, corner == 2 || corner == 3 || corner == 5 ? hi.y : lo.y);
    bool mine = hi.x > lo.x && hi.y > lo.y && mw_part(lo, hi) == MW_PART;
    vUv = p;
    gl_Position = mine ? vec4(p * 2.0 - 1.0, 0.0, 1.0) : vec4(-2.0, -2.0, 0.0, 1.0);
}
