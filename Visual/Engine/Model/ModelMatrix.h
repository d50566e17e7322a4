#pragma once

#include "ModelRecord.h"

#include <array>

namespace vek::visual::v1
{

using Vector3 = std::array<float, 3>;
using Quaternion = std::array<float, 4>;

/** T x R x S for a translation, a unit quaternion (x, y, z, w) and a scale. */
Matrix4 composeTrs (const Vector3& translation, const Quaternion& rotation, const Vector3& scale);

/** A x B. */
Matrix4 multiplyMatrices (const Matrix4& a, const Matrix4& b);

/** The general inverse by cofactors. False, with out untouched, when |determinant| <= 1e-30. */
bool invertMatrix (const Matrix4& m, Matrix4& out);

Matrix4 transposeMatrix (const Matrix4& m);

/** (M x (p, 1)).xyz, without a division by w. */
Vector3 transformPoint (const Matrix4& m, const Vector3& p);

/** The view matrix of an eye looking at the target; a zero-length forward or side vector is left unscaled. */
Matrix4 lookAtMatrix (const Vector3& eye, const Vector3& target, const Vector3& up);

/** OpenGL's perspective projection for a vertical field of view in radians. */
Matrix4 perspectiveMatrix (float fieldOfView, float aspect, float nearPlane, float farPlane);

/** OpenGL's orthographic projection. */
Matrix4 orthographicMatrix (float left, float right, float bottom, float top, float nearPlane, float farPlane);

/** Turns M by the angle about a world axis (0 x, 1 y, 2 z) through M's own translation: T(p) x R x T(-p) x M.
    A zero angle changes nothing. */
void rotateAboutPosition (Matrix4& m, int axis, float angle);

/** Determinant of the upper 3 x 3: below 0 for a mirroring transform. */
float upperDeterminant (const Matrix4& m);

} // namespace vek::visual::v1
