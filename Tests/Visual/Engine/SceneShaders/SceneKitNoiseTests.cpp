/*
 * Checks the shader's noise functions in two ways: over a large area their values must stay in
 * range and in order, and at 1000 chosen points they must match float ports run on the processor.
 * The ports share mod289, permute and fract, which hash a lattice cell into a repeatable number;
 * each noise turns those hashes into gradients or feature points. A fragment shader packs the
 * noises into the four colour channels of a pixel, so the read-back has to unpack them in the same
 * order.
 */
#include "SceneKitSupport.h"

#include <algorithm>
#include <cmath>

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;

// Processor ports of the published noises (webgl-noise by Ashima Arts and Stefan Gustavson), in float as the
// GPU computes them.
float mod289 (float x)
{
    // Floor, not truncation, keeps negative cells on the same cycle: -1 becomes 288 and 290
    // becomes 1.
    return x - std::floor (x * (1.0f / 289.0f)) * 289.0f;
}
float permute (float x)
{
    // Arguments reach about 577 here: a hash of up to 288, a wrapped cell of up to 288, plus 1.
    // Then (577 * 34 + 10) * 577 is 11,325,356, below 2^24, so float still holds the integer
    // exactly; unwrapped cells could lose digits.
    return mod289 ((x * 34.0f + 10.0f) * x);
}
float fract (float x)
{
    return x - std::floor (x);
}

float snoise2 (float vx, float vy)
{
    // In order: (3 - sqrt 3) / 6 to unskew, (sqrt 3 - 1) / 2 to skew, 2 * cx - 1 for the far
    // corner, and 1 / 41 to spread hashes over gradients.
    const float cx = 0.211324865405187f, cy = 0.366025403784439f, cz = -0.577350269189626f, cw = 0.024390243902439f;
    const float s = vx * cy + vy * cy;
    float ix = std::floor (vx + s), iy = std::floor (vy + s);
    const float t = ix * cx + iy * cx;
    const float x0x = vx - ix + t, x0y = vy - iy + t;
    const float i1x = x0x > x0y ? 1.0f : 0.0f, i1y = 1.0f - i1x;
    const float xs[3][2] = { { x0x, x0y }, { x0x + cx - i1x, x0y + cx - i1y }, { x0x + cz, x0y + cz } };
    // Wrap only now: x0x and x0y above needed the true cell, and a wrapped one would shift them by
    // whole periods.
    ix = mod289 (ix);
    iy = mod289 (iy);
    const float offY[3] = { 0.0f, i1y, 1.0f }, offX[3] = { 0.0f, i1x, 1.0f };
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        const float p = permute (permute (iy + offY[k]) + ix + offX[k]);
        float m = std::max (0.5f - (xs[k][0] * xs[k][0] + xs[k][1] * xs[k][1]), 0.0f);
        m = m * m;
        m = m * m;
        const float x = 2.0f * fract (p * cw) - 1.0f;
        const float h = std::abs (x) - 0.5f;
        const float a0 = x - std::floor (x + 0.5f);
        // A linear approximation of 1 / sqrt(r) around r = 0.7, rough elsewhere: r = 0.25 gives
        // 1.58, not 2. An exact root here would change the result.
        m *= 1.79284291400159f - 0.85373472095314f * (a0 * a0 + h * h);
        sum += m * (a0 * xs[k][0] + h * xs[k][1]);
    }
    return 130.0f * sum;
}

float snoise3 (const float v[3])
{
    const float c1 = 1.0f / 6.0f, c2 = 1.0f / 3.0f;
    const float s = (v[0] + v[1] + v[2]) * c2;
    float i[3], x0[3];
    for (int k = 0; k < 3; ++k)
        i[k] = std::floor (v[k] + s);
    const float t = (i[0] + i[1] + i[2]) * c1;
    for (int k = 0; k < 3; ++k)
        x0[k] = v[k] - i[k] + t;
    float g[3], l[3], i1[3], i2[3];
    for (int k = 0; k < 3; ++k)
    {
        // Ranks the coordinates without branches to find the order in which the corners are
        // walked. For x0 = (0.6, 0.3, 0.1), g is (1, 1, 0) and l is (0, 0, 1), so i1 becomes (1,
        // 0, 0) and i2 (1, 1, 0).
        g[k] = x0[k] >= x0[(k + 1) % 3] ? 1.0f : 0.0f; // step(x0.yzx, x0.xyz)
        l[k] = 1.0f - g[k];
    }
    for (int k = 0; k < 3; ++k)
    {
        const float lz = l[(k + 2) % 3]; // l.zxy
        i1[k] = std::min (g[k], lz);
        i2[k] = std::max (g[k], lz);
    }
    float x[4][3];
    for (int k = 0; k < 3; ++k)
    {
        x[0][k] = x0[k];
        x[1][k] = x0[k] - i1[k] + c1;
        x[2][k] = x0[k] - i2[k] + c2;
        x[3][k] = x0[k] - 0.5f;
    }
    for (auto& c : i)
        c = mod289 (c);
    float p[4];
    const float oz[4] = { 0.0f, i1[2], i2[2], 1.0f }, oy[4] = { 0.0f, i1[1], i2[1], 1.0f },
                ox[4] = { 0.0f, i1[0], i2[0], 1.0f };
    for (int k = 0; k < 4; ++k)
        p[k] = permute (permute (permute (i[2] + oz[k]) + i[1] + oy[k]) + i[0] + ox[k]);
    const float n = 0.142857142857f;
    const float nsx = n * 2.0f - 0.0f, nsy = n * 0.5f - 1.0f, nsz = n * 1.0f - 0.0f;
    float grad[4][3];
    float xs[4], ys[4], hs[4];
    for (int k = 0; k < 4; ++k)
    {
        // Reduces the hash to 0..48 and splits it over a 7 by 7 grid: p = 100 gives j = 2, xq = 0,
        // yq = 2, hence xs = -0.929, ys = -0.357 and hs = -0.286.
        const float j = p[k] - 49.0f * std::floor (p[k] * nsz * nsz);
        const float xq = std::floor (j * nsz);
        const float yq = std::floor (j - 7.0f * xq);
        xs[k] = xq * nsx + nsy;
        ys[k] = yq * nsx + nsy;
        hs[k] = 1.0f - std::abs (xs[k]) - std::abs (ys[k]);
    }
    // b0 = (x.xy, y.xy), b1 = (x.zw, y.zw); a0 = b0.xzyw + s0.xzyw * sh.xxyy, a1 likewise with sh.zzww
    for (int k = 0; k < 4; ++k)
    {
        // A negative height folds the point onto the lower half of the octahedron |x| + |y| + |z|
        // = 1. The example above becomes (0.071, 0.643, -0.286), whose absolute values again add
        // up to 1.
        const float sh = hs[k] <= 0.0f ? -1.0f : 0.0f;
        const float sx = std::floor (xs[k]) * 2.0f + 1.0f;
        const float sy = std::floor (ys[k]) * 2.0f + 1.0f;
        grad[k][0] = xs[k] + sx * sh;
        grad[k][1] = ys[k] + sy * sh;
        grad[k][2] = hs[k];
    }
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k)
    {
        const float dd = grad[k][0] * grad[k][0] + grad[k][1] * grad[k][1] + grad[k][2] * grad[k][2];
        const float norm = 1.79284291400159f - 0.85373472095314f * dd;
        float m = std::max (0.5f - (x[k][0] * x[k][0] + x[k][1] * x[k][1] + x[k][2] * x[k][2]), 0.0f);
        m = m * m;
        m = m * m;
        sum += m * norm * (grad[k][0] * x[k][0] + grad[k][1] * x[k][1] + grad[k][2] * x[k][2]);
    }
    return 105.0f * sum;
}

void cellular2 (float px, float py, float& f1, float& f2)
{
    const float k = 0.142857142857f, ko = 0.428571428571f;
    const float pix = mod289 (std::floor (px)), piy = mod289 (std::floor (py));
    const float pfx = fract (px), pfy = fract (py);
    std::vector<float> d;
    for (int a = 0; a < 3; ++a)
    {
        const float pxa = permute (pix + static_cast<float> (a - 1));
        for (int b = 0; b < 3; ++b)
        {
            const float p = permute (pxa + piy + static_cast<float> (b - 1));
            // One hash yields both offsets, each from -3/7 to 3/7 in steps of 1/7: p = 10 gives ox
            // near 0 and oy = 1/7 - 3/7, about -0.29.
            const float ox = fract (p * k) - ko;
            const float q = std::floor (p * k);
            const float oy = (q - std::floor (q * (1.0f / 7.0f)) * 7.0f) * k - ko;
            const float dx = pfx + 0.5f - static_cast<float> (a) + ox;
            const float dy = pfy - (static_cast<float> (b) - 0.5f) + oy;
            d.push_back (dx * dx + dy * dy);
        }
    }
    // Squares sort in the same order as distances, so only two roots are needed, and f1 can't
    // exceed f2.
    std::sort (d.begin(), d.end());
    f1 = std::sqrt (d[0]);
    f2 = std::sqrt (d[1]);
}

class SceneKitNoiseTest : public ::testing::TestWithParam<Api>
{
protected:
    void SetUp() override { ASSERT_TRUE (runner.open (GetParam())); }
    SceneKitRunner runner;
};

TEST_P (SceneKitNoiseTest, SimplexStaysInRangeAndCellularKeepsItsOrder)
{
    constexpr int side = 320; // 102,400 points
    const std::string fragment = sceneHead (flagsFor ("noise"), 1)
        + "void main()\n{\n    vec2 p = (gl_FragCoord.xy - 0.5) * 0.173 + vec2(-20.0, 13.0);\n"
          "    vec2 f = nz_cellular2(p * 0.7);\n"
          "    vek_FragColor = vec4(nz_snoise2(p), f, nz_snoise3(vec3(p, 0.37 * p.x)));\n}\n";
    const auto pixels = runner.run (fragment, side, side);
    ASSERT_EQ (pixels.size(), static_cast<size_t> (side * side * 4));
    float lo = 0, hi = 0, lo3 = 0, hi3 = 0;
    int disorder = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        lo = std::min (lo, pixels[i]);
        hi = std::max (hi, pixels[i]);
        lo3 = std::min (lo3, pixels[i + 3]);
        hi3 = std::max (hi3, pixels[i + 3]);
        disorder += pixels[i + 1] > pixels[i + 2] ? 1 : 0;
    }
    EXPECT_GE (lo, -1.0f);
    EXPECT_LE (hi, 1.0f);
    // Both extremes started at 0, so an image of zeros passes the range checks but fails this one
    // and the next.
    EXPECT_LT (lo, -0.8f) << "the noise should use its range";
    EXPECT_GT (hi, 0.8f);
    EXPECT_GE (lo3, -1.0f);
    EXPECT_LE (hi3, 1.0f);
    EXPECT_EQ (disorder, 0);
}

TEST_P (SceneKitNoiseTest, NoisesAgreeWithTheProcessorPorts)
{
    constexpr int count = 1000;
    // Exact binary fractions, so both sides start from the same points; the skewed cells cross the wrap at 289.
    const std::string fragment = sceneHead (flagsFor ("noise"), 1)
        + "void main()\n{\n    float i = floor(gl_FragCoord.x);\n"
          "    vec2 p = vec2(i * 0.3046875 - 100.0, mod(i, 97.0) * 1.3671875 - 60.0);\n"
          "    vec3 q = vec3(p.yx, i * 0.0546875 - 20.0);\n"
          "    vek_FragColor = vec4(nz_snoise2(p), nz_snoise3(q), nz_cellular2(p * 0.5));\n}\n";
    // One row with one pixel per index, so floor(gl_FragCoord.x) in the shader is the i of the
    // loop below.
    const auto pixels = runner.run (fragment, count, 1);
    ASSERT_EQ (pixels.size(), static_cast<size_t> (count * 4));
    double worst[4] = {};
    for (int i = 0; i < count; ++i)
    {
        const float fi = static_cast<float> (i);
        const float px = fi * 0.3046875f - 100.0f;
        const float py = static_cast<float> (i % 97) * 1.3671875f - 60.0f;
        const float q[3] = { py, px, fi * 0.0546875f - 20.0f };
        float f1 = 0, f2 = 0;
        cellular2 (px * 0.5f, py * 0.5f, f1, f2);
        const float want[4] = { snoise2 (px, py), snoise3 (q), f1, f2 };
        for (int c = 0; c < 4; ++c)
        {
            const double e = std::abs (pixels[static_cast<size_t> (i * 4 + c)] - want[c]);
            worst[c] = std::max (worst[c], e);
        }
    }
    EXPECT_LE (worst[0], 1e-4) << "nz_snoise2";
    EXPECT_LE (worst[1], 1e-4) << "nz_snoise3";
    EXPECT_LE (worst[2], 1e-4) << "nz_cellular2 F1";
    EXPECT_LE (worst[3], 1e-4) << "nz_cellular2 F2";
}

INSTANTIATE_TEST_SUITE_P (Contexts, SceneKitNoiseTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

} // namespace
} // namespace tavelin::test
