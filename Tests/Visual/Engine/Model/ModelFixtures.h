#pragma once

#include "Visual/Engine/Model/ModelMatrix.h"
#include "Visual/Engine/Model/ModelRecord.h"

#include <string>
#include <vector>

namespace tavelin::test
{

namespace model = vek::visual::v1;

/** A box from lo to hi, every face a grid of across x along quads (along follows y on the side faces), faces
    wound counter-clockwise from outside, with normals, uv and tangents. */
model::ModelMesh boxMesh (model::Vector3 lo, model::Vector3 hi, int across = 1, int along = 1);

/** A unit cube standing on y = 0 with one red dielectric material. */
model::Model cubeModel();

/** A 0.3 x 2 x 0.3 bar standing on y = 0, skinned to two joints: "root" at the origin and "tip" at y = 1, which an
    animation of 2 s turns about z by up to 60 degrees (at 1 s). With extra joints the skin lists more joints
    (plain nodes under the root), which no vertex uses. With across and along the side faces are finer grids. */
model::Model barModel (int extraJoints = 0, int across = 1, int along = 8);

/** A figure's skeleton as joints of one skin, no mesh: hips, spine, chest, neck, head, arms, legs, feet and toes.
    The arms reach out from the shoulders at the given angle below the horizontal; the toes lie along +z of the
    feet times toeSide. Names follow a common exporter's scheme ("mixamorig:LeftArm"). */
model::Model figureModel (float armAngleBelowHorizontal, float toeSide = 1.0f, bool withHead = true);

/** Bounds of all positions of the meshes, through their instances' rest matrices. */
void fitBounds (model::Model& m);

} // namespace tavelin::test
