#include "ModelFixtures.h"

#include "Visual/Engine/Model/ModelMatrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavelin::test
{
namespace
{
using model::Matrix4;

void expectNear (const Matrix4& a, const Matrix4& b, float tolerance = 1e-5f)
{
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR (a[i], b[i], tolerance) << "element " << i;
}

TEST (ModelMatrix, ComposeTrsPlacesScaleRotationAndTranslation)
{
    // a quarter turn about z: x goes to y
    const float h = std::sqrt (0.5f);
    const auto m = model::composeTrs ({ 1, 2, 3 }, { 0, 0, h, h }, { 2, 3, 4 });
    const auto p = model::transformPoint (m, { 1, 0, 0 });
    EXPECT_NEAR (p[0], 1.0f, 1e-5f);
    EXPECT_NEAR (p[1], 4.0f, 1e-5f);
    EXPECT_NEAR (p[2], 3.0f, 1e-5f);
    const auto q = model::transformPoint (m, { 0, 1, 0 });
    EXPECT_NEAR (q[0], -2.0f, 1e-5f);
    EXPECT_NEAR (q[1], 2.0f, 1e-5f);
}

TEST (ModelMatrix, InverseTimesMatrixIsIdentityAndSingularLeavesTheOutput)
{
    const auto m = model::multiplyMatrices (model::composeTrs ({ 1, -2, 0.5f }, { 0.2f, 0.3f, 0.1f, 0.927f }, { 2, 1, 0.5f }),
                                            model::perspectiveMatrix (1.0f, 1.5f, 0.1f, 50.0f));
    Matrix4 inverse {};
    ASSERT_TRUE (model::invertMatrix (m, inverse));
    expectNear (model::multiplyMatrices (m, inverse), model::identityMatrix, 1e-4f);

    const struct
    {
        const char* what;
        Matrix4 matrix;
    } singular[] = {
        { "zero", Matrix4 {} },
        { "flat scale", model::composeTrs ({ 1, 2, 3 }, { 0, 0, 0, 1 }, { 1, 0, 1 }) },
        { "tiny", model::composeTrs ({ 0, 0, 0 }, { 0, 0, 0, 1 }, { 1e-11f, 1e-11f, 1e-11f }) },
    };
    for (const auto& c : singular)
    {
        Matrix4 out;
        out.fill (7.0f);
        EXPECT_FALSE (model::invertMatrix (c.matrix, out)) << c.what;
        for (const float v : out)
            EXPECT_EQ (v, 7.0f) << c.what;
    }
}

TEST (ModelMatrix, PerspectiveAndLookAtEqualHandComputedValues)
{
    // fov 90 degrees: c = 1
    const auto p = model::perspectiveMatrix (1.5707963f, 2.0f, 1.0f, 3.0f);
    Matrix4 expected {};
    expected[0] = 0.5f;
    expected[5] = 1.0f;
    expected[10] = -2.0f; // (1 + 3) / (1 - 3)
    expected[11] = -1.0f;
    expected[14] = -3.0f; // 2 * 3 * 1 / (1 - 3)
    expectNear (p, expected);

    // eye on +x looking at the origin: forward -x, side f x up = -z, up y
    const auto v = model::lookAtMatrix ({ 5, 0, 0 }, { 0, 0, 0 }, { 0, 1, 0 });
    const Matrix4 view { 0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, -5, 1 };
    expectNear (v, view);
    const auto origin = model::transformPoint (v, { 0, 0, 0 });
    EXPECT_NEAR (origin[2], -5.0f, 1e-5f);

    // a zero-length forward vector is left as it is rather than divided by zero
    const auto same = model::lookAtMatrix ({ 1, 1, 1 }, { 1, 1, 1 }, { 0, 1, 0 });
    for (const float x : same)
        EXPECT_TRUE (std::isfinite (x));
}

TEST (ModelMatrix, RotateAboutPositionTurnsAJointInPlace)
{
    auto joint = model::composeTrs ({ 2, 1, 0 }, { 0, 0, 0, 1 }, { 1, 1, 1 });
    model::rotateAboutPosition (joint, 2, 1.5707963f);
    // the joint stays where it is, its x axis now points along +y
    EXPECT_NEAR (joint[12], 2.0f, 1e-5f);
    EXPECT_NEAR (joint[13], 1.0f, 1e-5f);
    const auto tip = model::transformPoint (joint, { 1, 0, 0 });
    EXPECT_NEAR (tip[0], 2.0f, 1e-5f);
    EXPECT_NEAR (tip[1], 2.0f, 1e-5f);

    // about x: +y turns to +z; about y: +z turns to +x (right-handed)
    auto aboutX = model::identityMatrix;
    model::rotateAboutPosition (aboutX, 0, 1.5707963f);
    EXPECT_NEAR (model::transformPoint (aboutX, { 0, 1, 0 })[2], 1.0f, 1e-5f);
    auto aboutY = model::identityMatrix;
    model::rotateAboutPosition (aboutY, 1, 1.5707963f);
    EXPECT_NEAR (model::transformPoint (aboutY, { 0, 0, 1 })[0], 1.0f, 1e-5f);

    auto unchanged = joint;
    model::rotateAboutPosition (unchanged, 1, 0.0f);
    EXPECT_EQ (unchanged, joint);
}

} // namespace
} // namespace tavelin::test
