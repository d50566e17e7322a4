/*
 * Checks sampling of animation keys and the evaluation of a node hierarchy into world and joint
 * matrices. The sampler tests build small key lists by hand and compare single values. The pose
 * tests start from the shared bar model or a bare list of nodes, evaluate it at a chosen time and
 * read entries of the resulting matrices. Matrices are column by column, so entries 12 and 13 are
 * the x and y translation.
 */
#include "ModelFixtures.h"

#include "Visual/Engine/Model/SkeletonPose.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavelin::test
{
namespace
{
using model::ModelSampler;

ModelSampler linearTranslation()
{
    // Two keys, from (0, 0, 0) at 0 s to (2, 4, 6) at 2 s, so between the keys x equals the time.
    // The tests below bend copies of this sampler into their edge cases.
    ModelSampler s;
    s.components = 3;
    s.times = { 0.0f, 2.0f };
    s.values = { 0, 0, 0, 2, 4, 6 };
    return s;
}

TEST (ModelSamplerTest, KeysGiveTheSegmentValueByInterpolation)
{
    const auto lin = linearTranslation();
    auto step = lin;
    step.interpolation = ModelSampler::step;
    ModelSampler cubic;
    cubic.components = 3;
    cubic.interpolation = ModelSampler::cubicSpline;
    cubic.times = { 0.0f, 2.0f };
    // in-tangent, value, out-tangent per key; zero tangents give the smoothstep curve
    cubic.values = { 9, 9, 9, 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 2, 4, 6, 9, 9, 9 };

    // The cubic quarter case: 0.5 s of 2 s is s = 0.25, and 3 s² - 2 s³ = 0.1875 - 0.03125 =
    // 0.15625, times the rise of 2 gives x = 0.3125. The tangents of 9 lie outside the segment, so
    // a sampler that read the wrong third of a key would show them.
    const struct
    {
        const char* what;
        const ModelSampler* sampler;
        float time;
        float x;
    } cases[] = {
        { "linear before the first key", &lin, -1.0f, 0.0f }, { "linear halfway", &lin, 1.0f, 1.0f },
        { "linear after the last key", &lin, 5.0f, 2.0f },    { "step holds key 0", &step, 1.9f, 0.0f },
        { "cubic at a quarter", &cubic, 0.5f, 2.0f * (3 * 0.0625f - 2 * 0.015625f) },
        { "cubic before the first key skips its in-tangent", &cubic, -1.0f, 0.0f },
        { "cubic after the last key", &cubic, 3.0f, 2.0f },
    };
    for (const auto& c : cases)
    {
        float out[3] {};
        ASSERT_TRUE (c.sampler->sample (c.time, out)) << c.what;
        EXPECT_NEAR (out[0], c.x, 1e-5f) << c.what;
    }
}

TEST (ModelSamplerTest, RotationKeysOfOppositeSignTurnTheShortWay)
{
    ModelSampler s;
    s.components = 4;
    const float a = 0.5f * 0.4f; // half of 0.4 rad
    // +0.4 rad about z, then the same rotation with every sign flipped
    s.times = { 0.0f, 1.0f };
    // The two keys are exact negatives, so blending them component by component would cancel to a
    // zero quaternion at halfway. One key's sign has to be turned first.
    s.values = { 0, 0, std::sin (a), std::cos (a), 0, 0, -std::sin (a), -std::cos (a) };
    float q[4] {};
    ASSERT_TRUE (s.sample (0.5f, q));
    // the long way would pass through a full turn; the short way stays at 0.4 rad
    EXPECT_NEAR (std::abs (q[2]), std::sin (a), 1e-5f);
    // Absolute values, because q and -q are the same rotation and either sign is a correct answer.
    EXPECT_NEAR (std::abs (q[3]), std::cos (a), 1e-5f);
    EXPECT_NEAR (q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-5f);

    // 0 and 1.0 rad about z: halfway is 0.5 rad
    s.values = { 0, 0, 0, 1, 0, 0, std::sin (0.5f), std::cos (0.5f) };
    // The quaternion holds half the angle: 1.0 rad is stored as sin 0.5, and the halfway 0.5 rad
    // as sin 0.25.
    ASSERT_TRUE (s.sample (0.5f, q));
    EXPECT_NEAR (q[2], std::sin (0.25f), 1e-5f);
}

TEST (ModelSamplerTest, KeysAlmostTogetherAndMalformedSamplersStayFinite)
{
    auto s = linearTranslation();
    // The keys are 1e-7 s apart, so the fraction within the segment comes from a division by
    // almost nothing. Only finiteness is asked for, not a value.
    s.times = { 0.0f, 1e-7f };
    float out[3] {};
    ASSERT_TRUE (s.sample (0.5e-7f, out));
    for (const float v : out)
        EXPECT_TRUE (std::isfinite (v));

    ModelSampler none;
    EXPECT_FALSE (none.sample (0.0f, out));
    auto shortValues = linearTranslation();
    // Two keys of three components need six values; with four, the second key would be read past
    // the end.
    shortValues.values.resize (4);
    EXPECT_FALSE (shortValues.sample (1.0f, out));
    auto wide = linearTranslation();
    // Nine components would overrun the three floats of out, so the sampler has to refuse before
    // it writes.
    wide.components = 9;
    EXPECT_FALSE (wide.sample (1.0f, out));
}

float tipAngle (const model::Model& bar, double time)
{
    model::SkeletonPose pose;
    model::SkeletonPose::evaluate (bar, 0, time, pose);
    // Entries 0 and 1 are the x and y of the node's turned x axis, so their atan2 is its rotation
    // about z.
    const auto& m = pose.world[1];
    return std::atan2 (m[1], m[0]);
}

TEST (SkeletonPoseTest, ClipTimeWrapsByTheDuration)
{
    const auto bar = barModel();
    // The times 1.5, 5.5 and -0.5 differ by multiples of 2 s. The negative one matters because a
    // plain remainder keeps the sign and would sample before the clip's start.
    const float at = tipAngle (bar, 1.5);
    // Rules out a bar that never moves, for which the two comparisons below would hold as well.
    EXPECT_GT (at, 0.1f);
    EXPECT_NEAR (tipAngle (bar, 5.5), at, 1e-5f);
    EXPECT_NEAR (tipAngle (bar, -0.5), at, 1e-5f);
    EXPECT_NEAR (tipAngle (bar, 1.0), 60.0f * 3.14159265f / 180.0f, 1e-4f);
}

TEST (SkeletonPoseTest, NoAnimationGivesTheRestPoseWithJointsWorldTimesInverseBind)
{
    auto bar = barModel();
    // One index below the list and one beyond it; both have to fall back to the rest pose.
    for (const int animation : { -1, 7 })
    {
        model::SkeletonPose pose;
        model::SkeletonPose::evaluate (bar, animation, 1.0, pose);
        ASSERT_EQ (pose.world.size(), 2u);
        EXPECT_FLOAT_EQ (pose.world[1][13], 1.0f);
        ASSERT_EQ (pose.joints.size(), 1u);
        // exported in its bind pose: every joint matrix is the identity
        for (const auto& joint : pose.joints[0])
            for (size_t i = 0; i < 16; ++i)
                EXPECT_NEAR (joint[i], model::identityMatrix[i], 1e-6f);
    }

    // out of the bind pose the joints carry the difference
    bar.nodes[0].translation = { 3, 0, 0 };
    // Moving the root by 3 moves joint 1 by 3 in x, while its own height of 1 is cancelled by the
    // inverse bind matrix and leaves y at 0.
    model::SkeletonPose pose;
    model::SkeletonPose::evaluate (bar, -1, 0.0, pose);
    EXPECT_FLOAT_EQ (pose.joints[0][1][12], 3.0f);
    EXPECT_FLOAT_EQ (pose.joints[0][1][13], 0.0f);
}

TEST (SkeletonPoseTest, SelfParentsLoopsAndMissingParentsAreEachComputedOnce)
{
    model::Model m;
    for (int i = 0; i < 5; ++i)
    {
        model::ModelNode n;
        n.translation = { 1, 0, 0 };
        m.nodes.push_back (n);
    }
    // Each node is 1 along x from its parent, so a world x counts the nodes on the way up to the
    // root: node 4 under node 3 gives 2. In the loop one node gets 1 and the other 2, whichever is
    // taken as the root, hence the sum of 3.
    m.nodes[0].parent = 0;  // itself
    m.nodes[1].parent = 2;  // 1 and 2 form a loop
    m.nodes[2].parent = 1;
    m.nodes[3].parent = 99; // missing: a root
    m.nodes[4].parent = 3;
    model::SkeletonPose pose;
    model::SkeletonPose::evaluate (m, -1, 0.0, pose);
    ASSERT_EQ (pose.world.size(), 5u);
    EXPECT_FLOAT_EQ (pose.world[0][12], 1.0f);
    // one of the loop is a root, the other its child
    EXPECT_FLOAT_EQ (pose.world[1][12] + pose.world[2][12], 3.0f);
    EXPECT_FLOAT_EQ (pose.world[3][12], 1.0f);
    EXPECT_FLOAT_EQ (pose.world[4][12], 2.0f);
}

TEST (SkeletonPoseTest, ChannelsWithBadIndicesAreIgnoredAndListsFollowTheModel)
{
    auto bar = barModel();
    bar.animations[0].channels.push_back ({ 42, model::ModelChannel::translation, 0 });
    bar.animations[0].channels.push_back ({ 0, model::ModelChannel::translation, 9 });
    bar.animations[0].channels.push_back ({ 0, model::ModelChannel::translation, 0 }); // rotation sampler: skipped
    model::SkeletonPose pose;
    // The pose arrives with lists of the wrong length, as one last used for a larger model would,
    // and evaluate must size them anew.
    pose.world.resize (40);
    pose.joints.resize (3);
    model::SkeletonPose::evaluate (bar, 0, 1.0, pose);
    EXPECT_EQ (pose.world.size(), 2u);
    EXPECT_EQ (pose.joints.size(), 1u);
    EXPECT_FLOAT_EQ (pose.world[0][12], 0.0f);
}

} // namespace
} // namespace tavelin::test
