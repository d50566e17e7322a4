/*
 * Builds, combines and inverts the 4 x 4 transforms that place, view and project a model. Matrices
 * are column-major and act on column vectors, so the right-hand factor of a product is applied
 * first and a translation sits in elements 12 to 14. The functions share no state, and
 * invertMatrix and rotateAboutPosition are the two that change an argument.
 */
#include "ModelMatrix.h"

#include <cmath>

namespace vek::visual::v1
{
namespace
{
Vector3 normalisedOrAsIs (const Vector3& v)
{
    const float length = std::sqrt (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Written as a negated test so that a NaN length also returns the vector as it came.
    // lookAtMatrix gets here with a zero vector when eye and target coincide or when up is
    // parallel to the line of sight.
    if (! (length > 0.0f))
        return v;
    return { v[0] / length, v[1] / length, v[2] / length };
}

Vector3 cross (const Vector3& a, const Vector3& b)
{
    return { a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0] };
}

float dot (const Vector3& a, const Vector3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
} // namespace

Matrix4 composeTrs (const Vector3& t, const Quaternion& q, const Vector3& s)
{
    // Each rotation column is multiplied by one scale factor, which applies the scale before the
    // rotation. A quarter turn about z, q = (0, 0, 0.7071, 0.7071), gives m[0] = 1 - 2 x 0.5 = 0
    // and m[1] = 2 x 0.5 = 1, so x turns into y.
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    Matrix4 m {};
    m[0] = (1.0f - 2.0f * (y * y + z * z)) * s[0];
    m[1] = 2.0f * (x * y + z * w) * s[0];
    m[2] = 2.0f * (x * z - y * w) * s[0];
    m[4] = 2.0f * (x * y - z * w) * s[1];
    m[5] = (1.0f - 2.0f * (x * x + z * z)) * s[1];
    m[6] = 2.0f * (y * z + x * w) * s[1];
    m[8] = 2.0f * (x * z + y * w) * s[2];
    m[9] = 2.0f * (y * z - x * w) * s[2];
    m[10] = (1.0f - 2.0f * (x * x + y * y)) * s[2];
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    m[15] = 1.0f;
    return m;
}

Matrix4 multiplyMatrices (const Matrix4& a, const Matrix4& b)
{
    // A separate result lets a caller assign the product back to one of its operands.
    Matrix4 r {};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
        {
            float sum = 0.0f;
            // k walks along a row of a and down a column of b, hence the stride of 4 in a and of 1
            // in b.
            for (int k = 0; k < 4; ++k)
                sum += a[static_cast<size_t> (k * 4 + row)] * b[static_cast<size_t> (column * 4 + k)];
            r[static_cast<size_t> (column * 4 + row)] = sum;
        }
    return r;
}

bool invertMatrix (const Matrix4& m, Matrix4& out)
{
    // cofactor expansion in double, so that badly scaled matrices keep their digits
    double a[16];
    // The whole input is copied before anything is written, so out may be the same matrix as m.
    for (int i = 0; i < 16; ++i)
        a[i] = m[static_cast<size_t> (i)];
    double inv[16];
    // inv receives the cofactors already transposed, so dividing by the determinant is all that
    // remains to be done.
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14]
             + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14]
             - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13]
             + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13]
              - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14]
             - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14]
             + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13]
             - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13]
              + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14]
             + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14]
             - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13]
              + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13]
              - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10]
             - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10]
             + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9]
              - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9]
              + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];

    // Expands along the first column, a[0] to a[3], whose cofactors now lie in the first row of
    // inv: elements 0, 4, 8 and 12.
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // The negated test also refuses a NaN determinant. The limit is absolute: a uniform scale of
    // 1e-11 has a determinant of 1e-33 and counts as singular.
    if (! (std::abs (det) > 1e-30))
        return false;
    const double scale = 1.0 / det;
    for (int i = 0; i < 16; ++i)
        out[static_cast<size_t> (i)] = static_cast<float> (inv[i] * scale);
    return true;
}

Matrix4 transposeMatrix (const Matrix4& m)
{
    Matrix4 r {};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            r[static_cast<size_t> (column * 4 + row)] = m[static_cast<size_t> (row * 4 + column)];
    return r;
}

Vector3 transformPoint (const Matrix4& m, const Vector3& p)
{
    // The bottom row of m is not read, so this suits affine matrices; a perspective product would
    // need its w.
    return { m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
             m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14] };
}

Matrix4 lookAtMatrix (const Vector3& eye, const Vector3& target, const Vector3& up)
{
    const auto f = normalisedOrAsIs ({ target[0] - eye[0], target[1] - eye[1], target[2] - eye[2] });
    const auto s = normalisedOrAsIs (cross (f, up));
    // s and f are perpendicular, so u has unit length whenever they do and needs no scaling.
    const auto u = cross (s, f);
    Matrix4 m {};
    // rows s, u and -f, written column by column
    m[0] = s[0];
    m[4] = s[1];
    m[8] = s[2];
    // The eye's own coordinates along the new axes are subtracted, which puts the eye at the
    // origin. With the eye at (0, 0, 5) looking at the origin, f is (0, 0, -1) and m[14] is -5, so
    // the target lands at z = -5.
    m[12] = -dot (s, eye);
    m[1] = u[0];
    m[5] = u[1];
    m[9] = u[2];
    m[13] = -dot (u, eye);
    m[2] = -f[0];
    m[6] = -f[1];
    m[10] = -f[2];
    m[14] = dot (f, eye);
    m[15] = 1.0f;
    return m;
}

Matrix4 perspectiveMatrix (float fieldOfView, float aspect, float nearPlane, float farPlane)
{
    // A field of view of 90 degrees gives c = 1 / tan (45 degrees) = 1. The angle, the aspect and
    // the distance between the planes must not be zero.
    const float c = 1.0f / std::tan (fieldOfView * 0.5f);
    Matrix4 m {};
    m[0] = c / aspect;
    m[5] = c;
    // Maps the near plane to -1 and the far plane to 1 after the division by w = -z. For planes 1
    // and 3, m[10] is -2 and m[14] is -3: z = -3 gives (6 - 3) / 3 = 1.
    m[10] = (nearPlane + farPlane) / (nearPlane - farPlane);
    m[11] = -1.0f;
    m[14] = 2.0f * farPlane * nearPlane / (nearPlane - farPlane);
    return m;
}

Matrix4 orthographicMatrix (float left, float right, float bottom, float top, float nearPlane, float farPlane)
{
    Matrix4 m {};
    // Each axis is scaled to a width of 2, then shifted to centre on 0. With left -2 and right 6,
    // m[0] is 0.25 and m[12] is -0.5, so x = 6 gives 1.
    m[0] = 2.0f / (right - left);
    m[5] = 2.0f / (top - bottom);
    m[10] = -2.0f / (farPlane - nearPlane);
    m[12] = -(right + left) / (right - left);
    m[13] = -(top + bottom) / (top - bottom);
    m[14] = -(farPlane + nearPlane) / (farPlane - nearPlane);
    m[15] = 1.0f;
    return m;
}

void rotateAboutPosition (Matrix4& m, int axis, float angle)
{
    if (angle == 0.0f || axis < 0 || axis > 2)
        return;
    const float c = std::cos (angle), s = std::sin (angle);
    // Taking the other two axes in cyclic order gives the same turning sense about each axis: y, z
    // for x, then z, x for y, and x, y for z.
    const int g = (axis + 1) % 3, h = (axis + 2) % 3;
    Matrix4 r = identityMatrix;
    r[static_cast<size_t> (g * 4 + g)] = c;
    r[static_cast<size_t> (h * 4 + h)] = c;
    r[static_cast<size_t> (g * 4 + h)] = s; // row h, column g
    r[static_cast<size_t> (h * 4 + g)] = -s; // row g, column h
    const Vector3 p { m[12], m[13], m[14] };
    Matrix4 toOrigin = identityMatrix;
    toOrigin[12] = -p[0];
    toOrigin[13] = -p[1];
    toOrigin[14] = -p[2];
    Matrix4 back = identityMatrix;
    back[12] = p[0];
    back[13] = p[1];
    back[14] = p[2];
    // Read from the right: move to the origin, turn, move back. The translation of m therefore
    // comes out as it went in, apart from rounding.
    m = multiplyMatrices (back, multiplyMatrices (r, multiplyMatrices (toOrigin, m)));
}

float upperDeterminant (const Matrix4& m)
{
    return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2])
           + m[8] * (m[1] * m[6] - m[5] * m[2]);
}

} // namespace vek::visual::v1
