/*
 * Checks how a skinned figure is recognised and set moving. Bone names are normalised and
 * classified, a match over the model turns them into node indices and body measures, and the
 * motion step uses that rig with the music inputs to write a skeleton pose. The fixture figure
 * takes an arm angle in radians, a facing and whether it has a head, so expected values can be
 * derived from those arguments. Poses are judged by their world matrices, mostly against a second
 * pose.
 */
#include "ModelFixtures.h"

#include "Visual/Engine/Model/FigureRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavelin::test
{
namespace
{
using model::BoneKind;
constexpr float degree = 3.14159265f / 180.0f;

// Normalising lowers the case, drops exporter prefixes and side marks, and turns a dot into an
// underscore, as in "neck.001". End and roll bones must classify as none although their names
// contain a body part, and a name with nothing left gives an empty string and none.
TEST (FigureRigTest, BoneNamesOfCommonExportersNormaliseAndClassify)
{
    const struct
    {
        const char* name;
        const char* normalised;
        BoneKind kind;
    } cases[] = {
        { "Bip01 L Forearm", "forearm", BoneKind::forearm },
        { "Rig:LeftUpLeg", "upleg", BoneKind::thigh },
        { "CC_Base_R_Upperarm", "upperarm", BoneKind::upperArm },
        { "lShldrBend", "shldrbend", BoneKind::upperArm },
        { "spine_end", "spine_end", BoneKind::none },
        { "LeftForeArmRoll", "forearmroll", BoneKind::none },
        { "mixamorig:Hips", "hips", BoneKind::pelvis },
        { "DEF-thigh.L", "thigh", BoneKind::thigh },
        { "rShin", "shin", BoneKind::lowerLeg },
        { "Head_end", "head_end", BoneKind::none },
        { "HeadTop_End", "headtop_end", BoneKind::none },
        { "neck.001", "neck_001", BoneKind::neck },
        { "J_Bip_L_Foot", "bip_l_foot", BoneKind::foot },
        { "LeftToeBase", "toebase", BoneKind::toe },
        { "___", "", BoneKind::none },
    };
    for (const auto& c : cases)
    {
        const auto n = model::normalizeBoneName (c.name);
        EXPECT_EQ (n, c.normalised) << c.name;
        // Classifies the actual result, not the expected string, so a normalising error can show
        // up here as a second failure.
        EXPECT_EQ (model::classifyBone (n), c.kind) << c.name;
    }
}

TEST (FigureRigTest, MatchFindsTheBonesAndMeasuresTheFigure)
{
    const auto rig = model::FigureRig::match (figureModel (20.0f * degree));
    EXPECT_EQ (rig.pelvis, 0);
    EXPECT_EQ (rig.spine, 1);
    EXPECT_EQ (rig.chest, 2);
    EXPECT_EQ (rig.neck, 3);
    EXPECT_EQ (rig.head, 4);
    EXPECT_EQ (rig.upperArm[0], 5);
    EXPECT_EQ (rig.upperArm[1], 7);
    EXPECT_EQ (rig.forearm[1], 8);
    EXPECT_EQ (rig.thigh[0], 9);
    EXPECT_EQ (rig.lowerLeg[1], 14);
    // Five bones from pelvis to head plus four limb bones on each side make 13.
    EXPECT_EQ (rig.found, 13);
    EXPECT_NEAR (rig.height, 1.8f, 1e-5f);
    EXPECT_NEAR (rig.legLength, 0.45f, 1e-5f);
    EXPECT_EQ (rig.facing, 1.0f);
    // 1.3613569 radians is 78 degrees, the angle the arms are meant to hang at. An arm already 20
    // degrees down still has 58 degrees, about 1.012 radians, to drop.
    EXPECT_NEAR (rig.armDrop[0], 1.3613569f - 20.0f * degree, 1e-4f);
    EXPECT_NEAR (rig.armDrop[1], 1.3613569f - 20.0f * degree, 1e-4f);

    const model::Model empty;
    const auto none = model::FigureRig::match (empty);
    EXPECT_EQ (none.found, 0);
    // With nothing to measure, the height falls back to 1 instead of 0, while a bone that was not
    // found is marked by index -1.
    EXPECT_EQ (none.height, 1.0f);
    EXPECT_EQ (none.pelvis, -1);
}

TEST (FigureRigTest, WithoutHipsThePelvisIsTheSpineAndOneSpineBoneMakesNoChest)
{
    auto figure = figureModel (20.0f * degree);
    figure.nodes[0].name = "Root";    // no pelvis by name
    figure.nodes[2].name = "Clavicle"; // the only spine bone left is "Spine"
    const auto rig = model::FigureRig::match (figure);
    EXPECT_EQ (rig.spine, 1);
    EXPECT_EQ (rig.pelvis, 1);
    EXPECT_EQ (rig.chest, -1);
    // Only the chest is lost from the full 13, since the spine also fills the pelvis slot.
    EXPECT_EQ (rig.found, 12); // the spine counts again as the pelvis

    // nodes outside every skin take no part
    figure.skins[0].joints = { 1, 3, 4 };
    const auto few = model::FigureRig::match (figure);
    EXPECT_EQ (few.found, 4); // spine as pelvis and spine, neck, head
    EXPECT_EQ (few.upperArm[0], -1);
    // No leg bones are among the remaining joints, so there is nothing to measure and the length
    // stays 0.
    EXPECT_EQ (few.legLength, 0.0f);
}

TEST (FigureRigTest, HangingArmsGetNoDropAndToesBehindTurnTheFacing)
{
    // 78 degrees is exactly the hanging angle and 85 lies beyond it. The second would give -7
    // degrees without a floor at zero, lifting the arm.
    for (const float angle : { 78.0f, 85.0f })
    {
        const auto rig = model::FigureRig::match (figureModel (angle * degree));
        EXPECT_NEAR (rig.armDrop[0], 0.0f, 1e-5f) << angle;
        EXPECT_NEAR (rig.armDrop[1], 0.0f, 1e-5f) << angle;
    }
    EXPECT_EQ (model::FigureRig::match (figureModel (0.0f, -1.0f)).facing, -1.0f);
}

// The clock alone gives 0.85 on a whole beat, a quarter of that at 0.25 past it and 0 halfway
// between beats. Negative whole beats count like positive ones. Halfway between beats a pulse of
// 0.6 comes through unchanged.
TEST (FigureMotionTest, BounceFollowsTheBeatClockWithoutAPulse)
{
    const struct
    {
        double beat;
        float pulse;
        float bounce;
    } cases[] = { { 0.0, 0.0f, 0.85f }, { 3.0, 0.0f, 0.85f }, { 2.5, 0.0f, 0.0f }, { 2.5, 0.6f, 0.6f },
                  { -4.0, 0.0f, 0.85f }, { 1.25, 0.0f, 0.85f * 0.25f } };
    for (const auto& c : cases)
    {
        model::FigureMotionInputs in;
        in.beatClock = c.beat;
        in.pulse = c.pulse;
        EXPECT_NEAR (model::FigureMotion::musicTerms (in).bounce, c.bounce, 1e-5f) << c.beat;
    }
}

// Sums the absolute differences of the matrix elements, so 0 means the compared matrices are
// equal. The node count is taken from a, and b must have at least as many.
float worldDifference (const model::SkeletonPose& a, const model::SkeletonPose& b)
{
    float sum = 0.0f;
    for (size_t n = 0; n < a.world.size(); ++n)
        for (size_t i = 0; i < 16; ++i)
            sum += std::abs (a.world[n][i] - b.world[n][i]);
    return sum;
}

TEST (FigureMotionTest, AmountZeroOrNoHeadLeavesThePlainPose)
{
    const auto figure = figureModel (70.0f * degree);
    const auto rig = model::FigureRig::match (figure);
    model::SkeletonPose plain;
    // The motion calls below get the same -1 and 0.0, so any difference from this pose comes from
    // the motion itself.
    model::SkeletonPose::evaluate (figure, -1, 0.0, plain);

    model::FigureMotionInputs in;
    in.beatClock = 0.5;
    in.energy = 1.0f;
    model::SkeletonPose posed;
    in.amount = 0.0f;
    model::FigureMotion::apply (figure, -1, 0.0, rig, in, posed);
    EXPECT_EQ (worldDifference (posed, plain), 0.0f);

    const auto headless = figureModel (70.0f * degree, 1.0f, false);
    const auto headlessRig = model::FigureRig::match (headless);
    EXPECT_EQ (headlessRig.head, -1);
    in.amount = 1.0f;
    model::FigureMotion::apply (headless, -1, 0.0, headlessRig, in, posed);
    // The plain pose belongs to the figure with a head. The comparison relies on the headless
    // fixture keeping the same transforms at the same node indices.
    EXPECT_EQ (worldDifference (posed, plain), 0.0f);

    // The same inputs with a head and full amount must move the figure; otherwise the zero
    // differences above would prove nothing.
    model::FigureMotion::apply (figure, -1, 0.0, rig, in, posed);
    EXPECT_GT (worldDifference (posed, plain), 0.01f);
}

TEST (FigureMotionTest, MotionDipsTheHipsOnTheBeatAndFacingReversesTheXTurns)
{
    model::FigureMotionInputs in;
    in.amount = 1.0f;
    in.energy = 1.0f;
    in.beatClock = 0.5; // sway at its peak, no dip
    // without the body's turns about y the two facings are mirror pictures through z = 0
    in.body = 0.0f;
    in.steps = 0.0f;
    const auto forward = figureModel (70.0f * degree, 1.0f);
    const auto backward = figureModel (70.0f * degree, -1.0f);
    model::SkeletonPose a, b;
    model::FigureMotion::apply (forward, -1, 0.0, model::FigureRig::match (forward), in, a);
    model::FigureMotion::apply (backward, -1, 0.0, model::FigureRig::match (backward), in, b);
    // the forearm bends by the X turn of the elbow: its hand moves along +z for one facing and -z for the other
    const auto handOf = [] (const model::SkeletonPose& pose) {
        // Node 6 is the forearm below upper arm 5, and the hand lies 0.3 down its local y axis.
        return model::transformPoint (pose.world[6], { 0.0f, -0.3f, 0.0f });
    };
    // Without a clear offset the mirror check below would also pass for two hands that never left
    // z = 0.
    EXPECT_GT (std::abs (handOf (a)[2]), 0.05f);
    EXPECT_NEAR (handOf (a)[2], -handOf (b)[2], 1e-4f);

    // on the beat the hips sink; the joints follow the rebuilt world
    in.beatClock = 1.0;
    in.body = 1.0f;
    model::SkeletonPose dipped;
    model::FigureMotion::apply (forward, -1, 0.0, model::FigureRig::match (forward), in, dipped);
    // Element 13 is the y translation of a column-major matrix, and node 0 is the pelvis, which
    // rests at height 1.
    EXPECT_LT (dipped.world[0][13], 1.0f - 1e-4f);
    // Joint matrices computed before the dip would keep the old height, and the skin would not
    // follow the bones.
    EXPECT_EQ (dipped.joints[0][0], dipped.world[0]);
}

} // namespace
} // namespace tavelin::test
