#pragma once

#include "ModelRecord.h"
#include "SkeletonPose.h"

#include <array>
#include <cstdint>
#include <string>

namespace vek::visual::v1
{

/** What a bone name says it is. */
enum class BoneKind : int
{
    none = 0,
    pelvis = 1,
    spine = 2,
    neck = 3,
    head = 4,
    upperArm = 5,
    forearm = 6,
    thigh = 7,
    lowerLeg = 8,
    foot = 9,
    toe = 10
};

/** A bone name without its exporter's prefixes, side words and separators, in lower case. */
std::string normalizeBoneName (const std::string& name);

/** The kind of a normalised bone name; auxiliary and end bones are none. */
BoneKind classifyBone (const std::string& normalised);

/** The main bones of a human figure, found by name once per model, and its measures at rest. Node indices are
    -1 when not found; side 0 is the bone at rest x >= 0, side 1 the one at x < 0. */
struct FigureRig
{
    std::int32_t pelvis = -1;
    std::int32_t spine = -1;
    std::int32_t chest = -1;
    std::int32_t neck = -1;
    std::int32_t head = -1;
    std::array<std::int32_t, 2> upperArm { -1, -1 };
    std::array<std::int32_t, 2> forearm { -1, -1 };
    std::array<std::int32_t, 2> thigh { -1, -1 };
    std::array<std::int32_t, 2> lowerLeg { -1, -1 };
    /** The model bounds' height, at least 1e-4. */
    float height = 1.0f;
    /** Rest distance from the side-0 thigh to the side-0 lower leg; 0 without all four leg bones. */
    float legLength = 0.0f;
    /** +1 or -1: the direction of the toes along z. */
    float facing = 1.0f;
    /** Radians each arm turns down from rest to hang 78 degrees below the horizontal. */
    std::array<float, 2> armDrop { 0.0f, 0.0f };
    /** How many of the 13 bone indices were found. */
    std::int32_t found = 0;

    static FigureRig match (const Model& model);
};

/** What the model layer gives the figure motion each frame. The five amounts are limited to 0 .. 2 on use. */
struct FigureMotionInputs
{
    float amount = 0.0f;
    float arms = 1.0f;
    float nod = 1.0f;
    float body = 1.0f;
    float steps = 1.0f;
    /** In beats. */
    double beatClock = 0.0;
    /** The kick pulse of the frame's features, 0 .. 1. */
    float pulse = 0.0f;
    /** The frame's loudness, 0 .. 1. */
    float energy = 0.0f;
};

/** Dance moves added to a figure's own animation: hip sway, a knee dip on the beat, arm swing, elbow bend, head
    nod and alternating steps. Keeps no state. */
struct FigureMotion
{
    /** The music terms of one frame: energy scale u, the dip on every beat and a sway that changes side every
        beat. */
    struct Terms
    {
        float energyScale = 0.0f;
        float bounce = 0.0f;
        float sway = 0.0f;
    };
    static Terms musicTerms (const FigureMotionInputs& inputs);

    /** Fills the pose as SkeletonPose::evaluate does, with the motion added when the rig has pelvis, head and
        both upper arms and the amount is above 0. */
    static void apply (const Model& model, int animation, double time, const FigureRig& rig,
                       const FigureMotionInputs& inputs, SkeletonPose& pose);
};

} // namespace vek::visual::v1
