/*
 * Reads key-framed values at a given time and supplies the shared default material. The sampler is
 * checked first, times outside the keys give the first or last value, and times between keys blend
 * the two neighbours. Key times must be in ascending order.
 */
#include "ModelRecord.h"

#include <algorithm>
#include <cmath>

namespace vek::visual::v1
{

const ModelMaterial& defaultMaterial()
{
    // One object serves the whole program, so the returned reference stays valid.
    static const ModelMaterial material {};
    return material;
}

bool ModelSampler::sample (float time, float* out) const
{
    const auto n = times.size();
    if (out == nullptr || n == 0 || components < 1 || components > 4)
        return false;
    const auto c = static_cast<size_t> (components);
    const bool cubic = interpolation == cubicSpline;
    // With three components and cubic keys, key 1 has its in-tangent at float 9, its value at 12
    // and its out-tangent at 15.
    const size_t groups = cubic ? 3 : 1;
    if (values.size() < n * groups * c)
        return false;

    // the value (not a tangent) of key k
    const auto valueOf = [&] (size_t k) { return values.data() + (k * groups + (cubic ? 1 : 0)) * c; };

    // The negated test also sends a NaN time to the first key.
    if (n == 1 || ! (time > times.front()))
    {
        std::copy_n (valueOf (0), c, out);
        return true;
    }
    if (time >= times.back())
    {
        std::copy_n (valueOf (n - 1), c, out);
        return true;
    }

    // For times 0, 1, 2 and time 1.5 the bound is index 2, so k = 1 and s = 0.5.
    const auto upper = std::upper_bound (times.begin(), times.end(), time);
    const auto k = std::min (static_cast<size_t> (upper - times.begin()) - 1, n - 2);
    // The floor keeps the division finite when two keys almost coincide.
    const float d = std::max (times[k + 1] - times[k], 1.0e-6f);
    const float s = std::clamp ((time - times[k]) / d, 0.0f, 1.0f);
    const float* a = valueOf (k);
    const float* b = valueOf (k + 1);

    if (interpolation == step)
    {
        std::copy_n (a, c, out);
        return true;
    }

    if (cubic)
    {
        // Hermite weights; the tangents are slopes per unit of time, so they are multiplied by the
        // interval d.
        const float s2 = s * s, s3 = s2 * s;
        const float* outTangent = values.data() + (k * 3 + 2) * c;
        const float* inTangent = values.data() + ((k + 1) * 3) * c;
        for (size_t i = 0; i < c; ++i)
            out[i] = (2 * s3 - 3 * s2 + 1) * a[i] + (s3 - 2 * s2 + s) * d * outTangent[i]
                     + (-2 * s3 + 3 * s2) * b[i] + (s3 - s2) * d * inTangent[i];
    }
    else if (c == 4)
    {
        float q[4] = { b[0], b[1], b[2], b[3] };
        float cosine = a[0] * q[0] + a[1] * q[1] + a[2] * q[2] + a[3] * q[3];
        // q and -q are the same rotation, and flipping the sign takes the shorter arc.
        if (cosine < 0.0f)
        {
            cosine = -cosine;
            for (auto& v : q)
                v = -v;
        }
        float wa = 1.0f - s, wb = s;
        // For nearly equal rotations the sine approaches zero, so the plain linear weights stay.
        if (cosine < 0.9995f)
        {
            const float theta = std::acos (cosine);
            const float sine = std::sin (theta);
            wa = std::sin ((1.0f - s) * theta) / sine;
            wb = std::sin (s * theta) / sine;
        }
        for (size_t i = 0; i < 4; ++i)
            out[i] = wa * a[i] + wb * q[i];
    }
    else
    {
        for (size_t i = 0; i < c; ++i)
            out[i] = a[i] + (b[i] - a[i]) * s;
    }

    // Blending can change a quaternion's length. Step and end values have already returned as
    // stored.
    if (c == 4)
    {
        const float length = std::sqrt (out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
        if (length > 0.0f)
            for (size_t i = 0; i < 4; ++i)
                out[i] /= length;
    }
    return true;
}

} // namespace vek::visual::v1
