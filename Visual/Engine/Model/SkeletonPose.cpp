/*
 * Builds the world matrix of every node and the joint matrices of every skin for one moment of a
 * clip. Rest values come first, the clip's channels overwrite some of them, and the composed local
 * matrices then go through worldFromLocal and jointsFromWorld, in that order because joints read
 * finished world matrices. Nothing is kept between calls except in the caller's pose.
 */
#include "SkeletonPose.h"

#include "ModelMatrix.h"

#include <cmath>

namespace vek::visual::v1
{

void SkeletonPose::evaluate (const Model& model, int animation, double time, SkeletonPose& pose)
{
    const auto count = model.nodes.size();
    std::vector<Vector3> translation (count), scale (count);
    std::vector<Quaternion> rotation (count);
    for (size_t i = 0; i < count; ++i)
    {
        translation[i] = model.nodes[i].translation;
        rotation[i] = model.nodes[i].rotation;
        scale[i] = model.nodes[i].scale;
    }

    if (animation >= 0 && static_cast<size_t> (animation) < model.animations.size())
    {
        const auto& clip = model.animations[static_cast<size_t> (animation)];
        // fmod of an infinite or NaN time is NaN, so such a time is replaced by the clip's start.
        double t = std::isfinite (time) ? time : 0.0;
        if (clip.duration > 0.0f)
        {
            // fmod keeps the sign of the time: in a 2 s clip, -0.5 stays -0.5 and becomes 1.5
            // below, while 2.0 wraps to 0.
            t = std::fmod (t, static_cast<double> (clip.duration));
            if (t < 0.0)
                t += clip.duration;
        }
        for (const auto& channel : clip.channels)
        {
            if (channel.node < 0 || static_cast<size_t> (channel.node) >= count || channel.sampler < 0
                || static_cast<size_t> (channel.sampler) >= clip.samplers.size())
                continue;
            const auto& sampler = clip.samplers[static_cast<size_t> (channel.sampler)];
            const auto n = static_cast<size_t> (channel.node);
            float value[4] {};
            const bool isRotation = channel.path == ModelChannel::rotation;
            // a channel whose sampler gives the wrong number of components would write past the value
            if (sampler.components != (isRotation ? 4 : 3) || ! sampler.sample (static_cast<float> (t), value))
                continue;
            // A skipped channel leaves the rest value in place, and a path that is neither
            // translation nor rotation is written as scale.
            if (channel.path == ModelChannel::translation)
                translation[n] = { value[0], value[1], value[2] };
            else if (isRotation)
                rotation[n] = { value[0], value[1], value[2], value[3] };
            else
                scale[n] = { value[0], value[1], value[2] };
        }
    }

    std::vector<Matrix4> local (count);
    // A node with its own matrix ignores the three lists, so channels aimed at it have no effect.
    for (size_t i = 0; i < count; ++i)
        local[i] = model.nodes[i].hasMatrix ? model.nodes[i].matrix : composeTrs (translation[i], rotation[i], scale[i]);
    worldFromLocal (model, local, pose.world);
    jointsFromWorld (model, pose.world, pose.joints);
}

void SkeletonPose::worldFromLocal (const Model& model, const std::vector<Matrix4>& local, std::vector<Matrix4>& world)
{
    const auto count = model.nodes.size();
    world.assign (count, identityMatrix);
    std::vector<std::uint8_t> done;
    // done is set after the visit, so a nonzero flag means the parent's world matrix is final. If
    // nodes 0 and 1 are each other's parent, 1 is visited first and becomes a root, then 0 is
    // placed under it.
    forEachNodeParentsFirst (model, done, [&] (size_t n) {
        const auto parent = model.nodes[n].parent;
        if (parent >= 0 && static_cast<size_t> (parent) < count && done[static_cast<size_t> (parent)] != 0)
            world[n] = multiplyMatrices (world[static_cast<size_t> (parent)], local[n]);
        else
            world[n] = local[n];
    });
}

void SkeletonPose::jointsFromWorld (const Model& model, const std::vector<Matrix4>& world,
                                    std::vector<std::vector<Matrix4>>& joints)
{
    joints.resize (model.skins.size());
    for (size_t s = 0; s < model.skins.size(); ++s)
    {
        const auto& skin = model.skins[s];
        auto& list = joints[s];
        list.resize (skin.joints.size(), identityMatrix);
        for (size_t j = 0; j < skin.joints.size(); ++j)
        {
            const auto node = skin.joints[j];
            const auto& w = node >= 0 && static_cast<size_t> (node) < world.size() ? world[static_cast<size_t> (node)]
                                                                                  : identityMatrix;
            // A joint without an inverse bind matrix uses the node's world matrix alone, as if the
            // bind were identity.
            list[j] = j < skin.inverseBind.size() ? multiplyMatrices (w, skin.inverseBind[j]) : w;
        }
    }
}

} // namespace vek::visual::v1
