/*
 * Finds a human figure's main bones by name and adds dance moves to its animated pose.
 * FigureRig::match cleans and classifies the name of each skin joint, picks one node per kind and
 * side, and measures the figure at rest. FigureMotion::apply takes that rig each frame, evaluates
 * the animation, turns the music values into angles per node and rebuilds the world matrices from
 * the parents down. Neither step keeps state, so the same inputs give the same pose.
 */
#include "FigureRig.h"

#include "ModelMatrix.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace vek::visual::v1
{
namespace
{
constexpr float pi = 3.14159265358979f;
constexpr float degree = pi / 180.0f;

bool startsWith (const std::string& s, const char* prefix)
{
    return s.rfind (prefix, 0) == 0;
}

bool endsWith (const std::string& s, const char* suffix)
{
    const std::string tail (suffix);
    return s.size() >= tail.size() && s.compare (s.size() - tail.size(), tail.size(), tail) == 0;
}

bool contains (const std::string& s, const char* part)
{
    return s.find (part) != std::string::npos;
}

void removeFirst (std::string& s, const char* part)
{
    const auto at = s.find (part);
    if (at != std::string::npos)
        s.erase (at, std::string (part).size());
}

bool validNode (const Model& model, std::int32_t node)
{
    return node >= 0 && static_cast<size_t> (node) < model.nodes.size();
}

Vector3 positionOf (const std::vector<Matrix4>& world, std::int32_t node)
{
    const auto& m = world[static_cast<size_t> (node)];
    // Elements 12 to 14 hold the translation. The index is not checked here, so callers pass only
    // nodes they have found.
    return { m[12], m[13], m[14] };
}
} // namespace

// Strips a name in fixed steps, each relying on the one before: "Bip01 L Forearm" becomes
// "bip01_l_forearm", loses its prefix to give "l_forearm", then its side letter to give "forearm".
// Sides are dropped because match takes them from the rest position.
std::string normalizeBoneName (const std::string& name)
{
    std::string s = name;
    if (const auto colon = s.rfind (':'); colon != std::string::npos)
        s = s.substr (colon + 1);

    for (auto& c : s)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
        if (c == ' ' || c == '-' || c == '.')
            c = '_';
    }

    // Each prefix is tried once in this order, so "rig_b_spine" loses both "rig_" and "b_".
    for (const char* prefix :
         { "bip001_", "bip01_", "bip_", "cc_base_", "def_", "org_", "rig_", "b_", "j_", "bone_" })
        if (startsWith (s, prefix))
            s.erase (0, std::string (prefix).size());

    removeFirst (s, "left");
    removeFirst (s, "right");

    if (startsWith (s, "l_") || startsWith (s, "r_"))
        s.erase (0, 2);
    if (endsWith (s, "_l") || endsWith (s, "_r"))
        s.erase (s.size() - 2);

    // Handles side letters joined straight to the word, as in "lshldrbend". The letter goes only
    // beside these known words, so that "lowerleg" keeps its first letter.
    if ((s.size() > 3 && (s[0] == 'l' || s[0] == 'r')
         && (contains (s, "shldr") || contains (s, "forearm") || contains (s, "thigh")))
        || s == "lshin" || s == "rshin")
        s.erase (0, 1);

    const auto first = s.find_first_not_of ('_');
    // Nothing is left of a name such as "Left"; the empty result classifies as none.
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of ('_');
    return s.substr (first, last - first + 1);
}

// The first matching test wins, so the order of the tests is part of the result. Short words such
// as "arm", "leg" and "ball" must match the whole name, which keeps "armor" from becoming an arm.
BoneKind classifyBone (const std::string& n)
{
    const auto any = [&n] (std::initializer_list<const char*> parts) {
        return std::any_of (parts.begin(), parts.end(), [&n] (const char* p) { return contains (n, p); });
    };

    // Auxiliary bones are ruled out first, or "thigh_twist" would count as a thigh. The check for
    // "bend" lets "shldrbend" through while "headend" is dropped.
    if (any ({ "twist", "roll", "_end" }) || (endsWith (n, "end") && ! endsWith (n, "bend"))
        || any ({ "nub", "ik", "pole", "target", "helper", "top", "share", "corrective" }))
        return BoneKind::none;
    if (n == "hips" || n == "hip" || contains (n, "pelvis"))
        return BoneKind::pelvis;
    if (contains (n, "neck"))
        return BoneKind::neck;
    if (contains (n, "head"))
        return BoneKind::head;
    if (any ({ "spine", "chest" }) || n == "torso" || n == "abdomen" || contains (n, "abdomenupper"))
        return BoneKind::spine;
    if (any ({ "forearm", "lowerarm", "lower_arm", "elbow" }))
        return BoneKind::forearm;
    if (n == "arm" || any ({ "upperarm", "upper_arm" }) || n == "uparm" || contains (n, "shldrbend"))
        return BoneKind::upperArm;
    if (any ({ "upleg", "upperleg", "upper_leg", "thigh" }))
        return BoneKind::thigh;
    if (n == "leg" || any ({ "lowerleg", "lower_leg", "calf", "shin" }) || n == "knee")
        return BoneKind::lowerLeg;
    if (contains (n, "toe") || n == "ball")
        return BoneKind::toe;
    if (contains (n, "foot") || n == "ankle")
        return BoneKind::foot;
    return BoneKind::none;
}

FigureRig FigureRig::match (const Model& model)
{
    FigureRig rig;
    // Without nodes or skins the default rig is returned, with every index at -1, and apply then
    // adds no motion.
    if (model.nodes.empty() || model.skins.empty())
        return rig;

    SkeletonPose rest;
    SkeletonPose::evaluate (model, -1, 0.0, rest);

    // Only nodes that a skin uses can become bones, so a mesh node that happens to be called
    // "head" is ignored.
    const auto count = model.nodes.size();
    std::vector<std::uint8_t> isJoint (count, 0);
    for (const auto& skin : model.skins)
        for (const auto joint : skin.joints)
            if (validNode (model, joint))
                isJoint[static_cast<size_t> (joint)] = 1;

    // per kind (0 .. 10) and side: the shallowest node and its depth
    std::int32_t best[11][2];
    int bestDepth[11][2];
    for (int k = 0; k < 11; ++k)
        for (int side = 0; side < 2; ++side)
        {
            best[k][side] = -1;
            bestDepth[k][side] = 0;
        }
    std::int32_t deepestSpine = -1;
    int deepestSpineDepth = -1;

    for (size_t i = 0; i < count; ++i)
    {
        if (isJoint[i] == 0)
            continue;
        const auto kind = static_cast<int> (classifyBone (normalizeBoneName (model.nodes[i].name)));
        if (kind == 0)
            continue;
        int depth = 0;
        // The limit of 512 ends the walk even if the parent links form a loop.
        for (auto p = model.nodes[i].parent; validNode (model, p) && depth < 512; p = model.nodes[static_cast<size_t> (p)].parent)
            ++depth;
        // Kinds from upperArm (5) upwards come in pairs and are sorted by rest x: an upper arm at
        // x = -0.2 goes to side 1. The central kinds always use slot 0.
        const int side = kind >= 5 && rest.world[i][12] < 0.0f ? 1 : 0;
        // The strict comparison keeps the lower node index when two candidates are equally deep.
        if (best[kind][side] < 0 || depth < bestDepth[kind][side])
        {
            best[kind][side] = static_cast<std::int32_t> (i);
            bestDepth[kind][side] = depth;
        }
        // The deepest spine bone is tracked as well, to serve as the chest. In a chain spine,
        // spine1, spine2 the first becomes the spine and spine2 the chest; with a single spine
        // bone the chest stays -1.
        if (kind == static_cast<int> (BoneKind::spine) && depth > deepestSpineDepth)
        {
            deepestSpine = static_cast<std::int32_t> (i);
            deepestSpineDepth = depth;
        }
    }

    const auto node = [&best] (BoneKind kind, int side) { return best[static_cast<int> (kind)][side]; };
    rig.spine = node (BoneKind::spine, 0);
    rig.pelvis = node (BoneKind::pelvis, 0) >= 0 ? node (BoneKind::pelvis, 0) : rig.spine;
    rig.chest = deepestSpine != rig.spine ? deepestSpine : -1;
    rig.neck = node (BoneKind::neck, 0);
    rig.head = node (BoneKind::head, 0);
    for (int side = 0; side < 2; ++side)
    {
        const auto s = static_cast<size_t> (side);
        rig.upperArm[s] = node (BoneKind::upperArm, side);
        rig.forearm[s] = node (BoneKind::forearm, side);
        rig.thigh[s] = node (BoneKind::thigh, side);
        rig.lowerLeg[s] = node (BoneKind::lowerLeg, side);
    }

    rig.found = 0;
    // A pelvis borrowed from the spine is counted in both places.
    for (const auto index : { rig.pelvis, rig.spine, rig.chest, rig.neck, rig.head, rig.upperArm[0], rig.upperArm[1],
                              rig.forearm[0], rig.forearm[1], rig.thigh[0], rig.thigh[1], rig.lowerLeg[0],
                              rig.lowerLeg[1] })
        if (index >= 0)
            ++rig.found;
    rig.height = std::max (model.bounds[4] - model.bounds[1], 1.0e-4f);
    // std::max passes a NaN first argument through, so bounds that are not finite are caught here.
    if (! std::isfinite (rig.height))
        rig.height = 1.0f;

    if (rig.thigh[0] >= 0 && rig.thigh[1] >= 0 && rig.lowerLeg[0] >= 0 && rig.lowerLeg[1] >= 0)
    {
        const auto a = positionOf (rest.world, rig.thigh[0]);
        const auto b = positionOf (rest.world, rig.lowerLeg[0]);
        rig.legLength = std::sqrt ((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1])
                                   + (a[2] - b[2]) * (a[2] - b[2]));
    }

    for (size_t s = 0; s < 2; ++s)
    {
        if (rig.upperArm[s] < 0 || rig.forearm[s] < 0)
            continue;
        const auto upper = positionOf (rest.world, rig.upperArm[s]);
        const auto fore = positionOf (rest.world, rig.forearm[s]);
        // The angle of the arm below the horizontal; the absolute x distance makes both sides
        // measure alike. A level arm gives 0 and a drop of 1.361 radians (78 degrees), an arm at
        // 45 degrees a drop of about 0.576, and one hanging lower than 78 degrees a drop of 0.
        const float below = std::atan2 (upper[1] - fore[1], std::max (std::abs (fore[0] - upper[0]), 1.0e-6f));
        rig.armDrop[s] = std::max (0.0f, 1.3613569f - below);
    }

    float w = 0.0f;
    for (int side = 0; side < 2; ++side)
    {
        const auto toe = node (BoneKind::toe, side), foot = node (BoneKind::foot, side);
        if (toe >= 0 && foot >= 0)
            w += positionOf (rest.world, toe)[2] - positionOf (rest.world, foot)[2];
    }
    // Without a toe and foot pair w stays 0 and the figure counts as facing +z.
    rig.facing = w < 0.0f ? -1.0f : 1.0f;
    return rig;
}

FigureMotion::Terms FigureMotion::musicTerms (const FigureMotionInputs& inputs)
{
    const auto finite01 = [] (float v) { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; };
    Terms terms;
    // Silence still leaves 35 percent of the movement.
    terms.energyScale = 0.35f + 0.65f * finite01 (inputs.energy);
    const double e = std::isfinite (inputs.beatClock) ? std::max (inputs.beatClock, 0.0) : 0.0;
    const auto fraction = static_cast<float> (e - std::floor (e));
    const float dip = 0.5f + 0.5f * std::cos (2.0f * pi * fraction);
    // The dip is 1 on the beat and 0 halfway between beats, and squaring narrows it. At clock 2.25
    // dip is 0.5, giving 0.2125 unless the pulse is stronger.
    terms.bounce = std::max (finite01 (inputs.pulse), 0.85f * dip * dip);
    // One sway cycle lasts two beats: clock 2.5 gives 1, clock 3.5 gives -1, and each whole beat
    // passes through 0.
    terms.sway = static_cast<float> (std::sin (static_cast<double> (pi) * std::fmod (e, 2.0)));
    return terms;
}

void FigureMotion::apply (const Model& model, int animation, double time, const FigureRig& rig,
                          const FigureMotionInputs& inputs, SkeletonPose& pose)
{
    // The pose is filled before any check, so an early return leaves the plain animation in it.
    SkeletonPose::evaluate (model, animation, time, pose);

    const auto limit = [] (float v) { return std::isfinite (v) ? std::clamp (v, 0.0f, 2.0f) : 0.0f; };
    const float A = limit (inputs.amount), arms = limit (inputs.arms), nod = limit (inputs.nod),
                body = limit (inputs.body), steps = limit (inputs.steps);
    // a rig made for another model may name nodes this one lacks
    const auto valid = [&model] (std::int32_t n) { return validNode (model, n) ? n : -1; };
    const auto pelvis = valid (rig.pelvis), head = valid (rig.head);
    const std::array<std::int32_t, 2> upperArm { valid (rig.upperArm[0]), valid (rig.upperArm[1]) };
    const auto count = model.nodes.size();
    if (pelvis < 0 || head < 0 || upperArm[0] < 0 || upperArm[1] < 0 || ! (A > 0.0f) || pose.world.size() != count)
        return;

    // Expresses each node relative to its parent, so that a turn added to a parent later carries
    // its children along.
    std::vector<Matrix4> local (count);
    for (size_t n = 0; n < count; ++n)
    {
        const auto parent = model.nodes[n].parent;
        Matrix4 inverse {};
        if (validNode (model, parent) && invertMatrix (pose.world[static_cast<size_t> (parent)], inverse))
            local[n] = multiplyMatrices (inverse, pose.world[n]);
        else
            local[n] = pose.world[n];
    }

    const auto terms = musicTerms (inputs);
    const float u = terms.energyScale, bounce = terms.bounce, g = terms.sway;
    // Multiplies the turns about x, so that forward stays forward for a figure facing -z.
    const float v = rig.facing < 0.0f ? -1.0f : 1.0f;
    const float legLength = std::isfinite (rig.legLength) ? rig.legLength : 0.0f;
    const bool legs = legLength > 1.0e-5f;

    float t = 0.0f, hipDrop = 0.0f;
    if (legs)
    {
        // Treats the leg as two equal parts of legLength. With height 1.8, legLength 0.45 and all
        // factors 1, the hips should sink 0.063, so c is 0.93 and t about 0.376 radians.
        const float c = 1.0f - rig.height * 0.035f * A * body * u * bounce / (2.0f * legLength);
        t = std::acos (std::clamp (c, 0.5f, 1.0f));
        // Worked out again from the clamped angle, so that hips and knees agree when the dip is
        // cut off at 60 degrees.
        hipDrop = (1.0f - std::cos (t)) * 2.0f * legLength;
    }

    const float swing = arms * A * u * 24.0f * degree * g;
    // The constant 22 degrees keeps the elbows slightly bent even when the arm amount is 0.
    const float elbow = (A * 26.0f * arms * u * bounce + 22.0f) * degree;
    const float roll = A * 3.0f * degree * body * u * g;
    const float twist = A * 7.0f * degree * body * u * g;
    const float raise = arms * A * u * 7.0f * degree * bounce;
    const float nodding = A * 11.0f * degree * nod * u * bounce;

    // Angles are summed per node, because one node can receive several: a thigh gets the knee dip
    // and the step lift. The add helper skips invalid nodes, so missing bones need no test at the
    // calls.
    std::vector<Vector3> turn (count, Vector3 { 0.0f, 0.0f, 0.0f });
    const auto add = [&] (std::int32_t node, int axis, float angle) {
        if (validNode (model, node))
            turn[static_cast<size_t> (node)][static_cast<size_t> (axis)] += angle;
    };
    const auto chest = valid (rig.chest) >= 0 ? valid (rig.chest) : valid (rig.spine);
    const auto neck = valid (rig.neck);
    add (pelvis, 1, -0.6f * twist);
    add (pelvis, 2, roll);
    add (chest, 1, twist);
    // The chest inherits the pelvis roll, and this opposite roll cancels it to keep the upper body
    // upright.
    add (chest, 2, -roll);
    add (neck, 0, 0.35f * nodding * v);
    // The head inherits the neck's 0.35 share, so 0.65 completes the nod; without a neck the head
    // takes all of it.
    add (head, 0, (neck >= 0 ? 0.65f : 1.0f) * nodding * v);
    add (upperArm[0], 0, -swing * v);
    // The arms point to opposite sides, so lowering them needs opposite signs about z, and raise
    // works against armDrop on both.
    add (upperArm[0], 2, raise - rig.armDrop[0]);
    add (upperArm[1], 0, swing * v);
    add (upperArm[1], 2, rig.armDrop[1] - raise);
    for (size_t side = 0; side < 2; ++side)
    {
        add (rig.forearm[side], 0, -elbow * v);
        add (rig.thigh[side], 0, -t * v);
        // The lower leg inherits -t from the thigh, so turning it back by 2t leaves it at +t and
        // brings the foot under the hip again.
        add (rig.lowerLeg[side], 0, 2.0f * t * v);
    }
    if (legs)
    {
        const float lift = A * 32.0f * degree * steps * u;
        // The sign of the sway picks the leg: a positive g lifts side 0 only, a negative one side
        // 1 only.
        const float lift0 = std::max (g, 0.0f) * lift, lift1 = std::max (-g, 0.0f) * lift;
        add (rig.thigh[0], 0, -lift0 * v);
        add (rig.lowerLeg[0], 0, 1.6f * lift0 * v);
        add (rig.thigh[1], 0, -lift1 * v);
        add (rig.lowerLeg[1], 0, 1.6f * lift1 * v);
    }

    std::vector<Matrix4> rebuilt (count, identityMatrix);
    std::vector<std::uint8_t> done;
    // Parents have to be rebuilt first, since a child multiplies its local matrix onto the
    // parent's new one. A node without a finished parent starts from its animated world matrix.
    forEachNodeParentsFirst (model, done, [&] (size_t n) {
        const auto parent = model.nodes[n].parent;
        auto w = validNode (model, parent) && done[static_cast<size_t> (parent)] != 0
                     ? multiplyMatrices (rebuilt[static_cast<size_t> (parent)], local[n])
                     : pose.world[n];
        // Lowering the pelvis before its children are rebuilt takes everything below it down too.
        if (static_cast<std::int32_t> (n) == pelvis && hipDrop > 0.0f)
            w[13] -= hipDrop;
        // Turns about different axes do not commute, so changing this order would alter the upper
        // arms, which turn about both x and z.
        rotateAboutPosition (w, 1, turn[n][1]);
        rotateAboutPosition (w, 2, turn[n][2]);
        rotateAboutPosition (w, 0, turn[n][0]);
        rebuilt[n] = w;
    });
    pose.world = std::move (rebuilt);
    // The joint matrices still hold the plain animation and must be derived again from the new
    // world matrices.
    SkeletonPose::jointsFromWorld (model, pose.world, pose.joints);
}

} // namespace vek::visual::v1
