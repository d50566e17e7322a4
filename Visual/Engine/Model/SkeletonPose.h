#pragma once

#include "ModelRecord.h"

#include <cstdint>
#include <vector>

namespace vek::visual::v1
{

/** Node world matrices and skin joint matrices of a model at one moment. Kept by its caller and overwritten by
    every evaluation; its lists follow the model's node and skin counts. */
struct SkeletonPose
{
    /** One per node. */
    std::vector<Matrix4> world;
    /** One list per skin, one matrix per joint: world(joint) x inverse bind. */
    std::vector<std::vector<Matrix4>> joints;

    /** Fills the pose for an animation at a time in seconds; an index of -1 or out of range gives the rest pose.
        The clip time is the time modulo the duration (made non-negative) when the duration is above 0. */
    static void evaluate (const Model& model, int animation, double time, SkeletonPose& pose);

    /** World matrices from local matrices, each node once, parents first; a parent index outside the list makes
        a root, and a cycle is cut where it closes. */
    static void worldFromLocal (const Model& model, const std::vector<Matrix4>& local, std::vector<Matrix4>& world);

    /** Joint matrices of every skin from the world matrices. */
    static void jointsFromWorld (const Model& model, const std::vector<Matrix4>& world,
                                 std::vector<std::vector<Matrix4>>& joints);
};

/** Calls visit (node) for every node once, parents before children where the parent chain allows it: for each
    node the chain of not yet visited ancestors is walked (at most as many steps as there are nodes, stopping
    where the chain meets itself) and visited from the top. */
template <typename Visit>
void forEachNodeParentsFirst (const Model& model, std::vector<std::uint8_t>& done, Visit&& visit)
{
    const auto count = model.nodes.size();
    done.assign (count, 0);
    std::vector<std::uint32_t> chain;
    std::vector<std::uint32_t> stamp (count, 0);
    for (size_t i = 0; i < count; ++i)
    {
        if (done[i] != 0)
            continue;
        chain.clear();
        const auto mark = static_cast<std::uint32_t> (i + 1);
        auto node = static_cast<std::int64_t> (i);
        for (size_t steps = 0; steps <= count; ++steps)
        {
            if (node < 0 || node >= static_cast<std::int64_t> (count))
                break;
            const auto n = static_cast<size_t> (node);
            if (done[n] != 0 || stamp[n] == mark)
                break;
            stamp[n] = mark;
            chain.push_back (static_cast<std::uint32_t> (n));
            node = model.nodes[n].parent;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        {
            visit (static_cast<size_t> (*it));
            done[*it] = 1;
        }
    }
}

} // namespace vek::visual::v1
