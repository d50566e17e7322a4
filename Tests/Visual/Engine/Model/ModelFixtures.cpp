/*
 * Builds small models in memory, so that tests and benchmarks need no model files. Box meshes are
 * put together from six flat grids, and the cube and the bar wrap such a mesh in a material, an
 * instance and, for the bar, a skin and an animation. Their bounds are fitted last, since that
 * step reads the finished meshes and instances. The figure is a skeleton alone, with bounds
 * written by hand. Vertices are 12 interleaved floats: position, normal, uv, then a tangent with
 * its sign. Nodes refer to their parents by position in the list, so the order in which they are
 * added matters.
 */
#include "ModelFixtures.h"

#include <algorithm>
#include <cmath>

namespace tavelin::test
{
namespace
{
using model::Matrix4;
using model::Vector3;

// Adds a grid of nu x nv quads spanned by u and v from origin. The outside is the side u x v
// points to, so swapping u and v turns the face inside out. Both counts must be at least 1, and u
// and v must be neither zero nor parallel, or the divisions below have a zero divisor. Faces share
// no vertices, which keeps the normals flat at the box's edges.
void addFace (model::ModelMesh& mesh, Vector3 origin, Vector3 u, Vector3 v, int nu, int nv)
{
    // The cross product u x v. For the +x face of a unit box, u = (0, 0, -1) and v = (0, 1, 0)
    // give (1, 0, 0).
    const Vector3 n0 { u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0] };
    const float nl = std::sqrt (n0[0] * n0[0] + n0[1] * n0[1] + n0[2] * n0[2]);
    const float ul = std::sqrt (u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    // Indices count from the vertices already in the mesh: the second face of a 1 x 1 box starts
    // at 48 / 12 = 4.
    const auto first = static_cast<std::uint32_t> (mesh.vertices.size() / 12);
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i)
        {
            const float a = static_cast<float> (i) / static_cast<float> (nu);
            const float b = static_cast<float> (j) / static_cast<float> (nv);
            for (int k = 0; k < 3; ++k)
                mesh.vertices.push_back (origin[static_cast<size_t> (k)] + u[static_cast<size_t> (k)] * a
                                         + v[static_cast<size_t> (k)] * b);
            for (int k = 0; k < 3; ++k)
                mesh.vertices.push_back (n0[static_cast<size_t> (k)] / nl);
            mesh.vertices.push_back (a);
            mesh.vertices.push_back (b);
            for (int k = 0; k < 3; ++k)
                mesh.vertices.push_back (u[static_cast<size_t> (k)] / ul);
            // The tangent's sign: with n = u x v and u at right angles to v, n x u points along v,
            // the direction in which the second uv coordinate grows, so it is +1.
            mesh.vertices.push_back (1.0f);
        }
    const auto row = static_cast<std::uint32_t> (nu + 1);
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i)
        {
            // Corner a, its neighbour b along u, d along v and c diagonally opposite. On a 1 x 1
            // face they are 0, 1, 2 and 3 for a, b, d and c, giving the triangles 0 1 3 and 0 3 2,
            // both counter-clockwise from outside.
            const auto a = first + static_cast<std::uint32_t> (j) * row + static_cast<std::uint32_t> (i);
            const auto b = a + 1, c = a + row + 1, d = a + row;
            mesh.indices.insert (mesh.indices.end(), { a, b, c, a, c, d });
        }
}

model::ModelNode node (const std::string& name, int parent, Vector3 translation)
{
    model::ModelNode n;
    n.name = name;
    n.parent = parent;
    n.translation = translation;
    return n;
}

// Matrices are stored column by column, so the translation sits in elements 12 to 14.
Matrix4 translation (Vector3 t)
{
    auto m = model::identityMatrix;
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    return m;
}
} // namespace

model::ModelMesh boxMesh (Vector3 lo, Vector3 hi, int across, int along)
{
    model::ModelMesh mesh;
    const Vector3 s { hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2] };
    addFace (mesh, { hi[0], lo[1], hi[2] }, { 0, 0, -s[2] }, { 0, s[1], 0 }, across, along); // +x
    addFace (mesh, { lo[0], lo[1], lo[2] }, { 0, 0, s[2] }, { 0, s[1], 0 }, across, along);  // -x
    // The caps take across in both directions, so a finer along adds triangles to the four sides
    // alone.
    addFace (mesh, { lo[0], hi[1], hi[2] }, { s[0], 0, 0 }, { 0, 0, -s[2] }, across, across); // +y
    addFace (mesh, { lo[0], lo[1], lo[2] }, { s[0], 0, 0 }, { 0, 0, s[2] }, across, across); // -y
    addFace (mesh, { lo[0], lo[1], hi[2] }, { s[0], 0, 0 }, { 0, s[1], 0 }, across, along);  // +z
    addFace (mesh, { hi[0], lo[1], lo[2] }, { -s[0], 0, 0 }, { 0, s[1], 0 }, across, along); // -z
    mesh.bounds = { lo[0], lo[1], lo[2], hi[0], hi[1], hi[2] };
    return mesh;
}

void fitBounds (model::Model& m)
{
    // The box starts inside out, so the first point sets both ends. A model without instances
    // keeps these values.
    std::array<float, 6> b { 1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f };
    for (const auto& instance : m.instances)
    {
        const auto& mesh = m.meshes[static_cast<size_t> (instance.mesh)];
        for (size_t v = 0; v + 12 <= mesh.vertices.size(); v += 12)
        {
            // Skinning is not applied: an animated model gets the bounds of its rest shape.
            const auto p = model::transformPoint (instance.rest, { mesh.vertices[v], mesh.vertices[v + 1],
                                                                   mesh.vertices[v + 2] });
            for (size_t k = 0; k < 3; ++k)
            {
                b[k] = std::min (b[k], p[k]);
                b[k + 3] = std::max (b[k + 3], p[k]);
            }
        }
    }
    m.bounds = b;
}

model::Model cubeModel()
{
    model::Model m;
    m.meshes.push_back (boxMesh ({ -0.5f, 0.0f, -0.5f }, { 0.5f, 1.0f, 0.5f }));
    m.meshes[0].material = 0;
    model::ModelMaterial red;
    red.name = "red";
    red.baseColour = { 0.8f, 0.15f, 0.1f, 1.0f };
    red.metallic = 0.0f;
    red.roughness = 0.5f;
    m.materials.push_back (red);
    m.instances.push_back ({});
    fitBounds (m);
    return m;
}

model::Model barModel (int extraJoints, int across, int along)
{
    model::Model m;
    auto mesh = boxMesh ({ -0.15f, 0.0f, -0.15f }, { 0.15f, 2.0f, 0.15f }, across, along);
    const auto vertexCount = mesh.vertices.size() / 12;
    for (size_t v = 0; v < vertexCount; ++v)
    {
        const float y = mesh.vertices[v * 12 + 1];
        // A smooth step from the root to the tip between y = 0.7 and y = 1.3. At y = 1, t = 0.5
        // and w = 0.5; at y = 0.75, t = 0.083 and w = 0.02.
        const float t = std::clamp ((y - 0.7f) / 0.6f, 0.0f, 1.0f);
        const float w = t * t * (3.0f - 2.0f * t);
        // Eight floats per vertex, in vertex order: four joint numbers, then four weights, which
        // sum to 1.
        mesh.skin.insert (mesh.skin.end(), { 0.0f, 1.0f, 0.0f, 0.0f, 1.0f - w, w, 0.0f, 0.0f });
    }
    mesh.material = 0;
    m.meshes.push_back (std::move (mesh));
    model::ModelMaterial blue;
    blue.baseColour = { 0.2f, 0.35f, 0.8f, 1.0f };
    blue.metallic = 0.0f;
    blue.roughness = 0.4f;
    m.materials.push_back (blue);

    m.nodes.push_back (node ("root", -1, { 0, 0, 0 }));
    m.nodes.push_back (node ("tip", 0, { 0, 1, 0 }));
    model::ModelSkin skin;
    skin.joints = { 0, 1 };
    // Each inverse bind undoes its joint's rest position, so the rest pose leaves the vertices
    // where they are.
    skin.inverseBind = { model::identityMatrix, translation ({ 0, -1, 0 }) };
    for (int j = 0; j < extraJoints; ++j)
    {
        m.nodes.push_back (node ("extra" + std::to_string (j), 0, { 0, 0.01f * static_cast<float> (j), 0 }));
        // The skin lists nodes by index. The first extra joint is node 2, after root and tip.
        skin.joints.push_back (static_cast<std::int32_t> (m.nodes.size() - 1));
        skin.inverseBind.push_back (translation ({ 0, -0.01f * static_cast<float> (j), 0 }));
    }
    m.skins.push_back (skin);

    model::ModelInstance instance;
    instance.node = 0;
    instance.skin = 0;
    m.instances.push_back (instance);

    model::ModelAnimation bend;
    bend.name = "bend";
    bend.duration = 2.0f;
    model::ModelSampler sampler;
    sampler.components = 4;
    // A quaternion holds the half angle: 60 degrees gives 30, so the middle key is (0, 0, 0.5,
    // 0.866). The keys at 0 s and 2 s are the identity.
    const float half = 0.5f * 60.0f * 3.14159265f / 180.0f;
    sampler.times = { 0.0f, 1.0f, 2.0f };
    sampler.values = { 0, 0, 0, 1, 0, 0, std::sin (half), std::cos (half), 0, 0, 0, 1 };
    bend.samplers.push_back (sampler);
    // Turns node 1, the tip, with sampler 0.
    bend.channels.push_back ({ 1, model::ModelChannel::rotation, 0 });
    m.animations.push_back (bend);
    fitBounds (m);
    return m;
}

model::Model figureModel (float armAngle, float toeSide, bool withHead)
{
    model::Model m;
    // parents first; positions are offsets from the parent
    const float armReach = 0.3f;
    // The angle is in radians: 0 gives (0.3, 0), a level arm, and a quarter of pi gives (0.212,
    // -0.212). The right arm uses -ax.
    const float ax = armReach * std::cos (armAngle), ay = -armReach * std::sin (armAngle);
    m.nodes.push_back (node ("mixamorig:Hips", -1, { 0, 1.0f, 0 }));                  // 0
    m.nodes.push_back (node ("mixamorig:Spine", 0, { 0, 0.1f, 0 }));                  // 1
    m.nodes.push_back (node ("mixamorig:Spine2", 1, { 0, 0.2f, 0 }));                 // 2
    m.nodes.push_back (node ("mixamorig:Neck", 2, { 0, 0.25f, 0 }));                  // 3
    // Without a head the node is renamed, not dropped, so the indices of the later nodes hold.
    m.nodes.push_back (node (withHead ? "mixamorig:Head" : "mixamorig:Hat", 3, { 0, 0.1f, 0 })); // 4
    m.nodes.push_back (node ("mixamorig:LeftArm", 2, { 0.2f, 0.2f, 0 }));             // 5
    m.nodes.push_back (node ("mixamorig:LeftForeArm", 5, { ax, ay, 0 }));             // 6
    m.nodes.push_back (node ("mixamorig:RightArm", 2, { -0.2f, 0.2f, 0 }));           // 7
    m.nodes.push_back (node ("mixamorig:RightForeArm", 7, { -ax, ay, 0 }));           // 8
    m.nodes.push_back (node ("mixamorig:LeftUpLeg", 0, { 0.1f, -0.05f, 0 }));         // 9
    m.nodes.push_back (node ("mixamorig:LeftLeg", 9, { 0, -0.45f, 0 }));              // 10
    m.nodes.push_back (node ("mixamorig:LeftFoot", 10, { 0, -0.45f, 0 }));            // 11
    m.nodes.push_back (node ("mixamorig:LeftToeBase", 11, { 0, -0.05f, 0.12f * toeSide })); // 12
    m.nodes.push_back (node ("mixamorig:RightUpLeg", 0, { -0.1f, -0.05f, 0 }));       // 13
    m.nodes.push_back (node ("mixamorig:RightLeg", 13, { 0, -0.45f, 0 }));            // 14
    m.nodes.push_back (node ("mixamorig:RightFoot", 14, { 0, -0.45f, 0 }));           // 15
    m.nodes.push_back (node ("mixamorig:RightToeBase", 15, { 0, -0.05f, 0.12f * toeSide })); // 16

    model::ModelSkin skin;
    for (std::int32_t i = 0; i < static_cast<std::int32_t> (m.nodes.size()); ++i)
        skin.joints.push_back (i);
    skin.inverseBind.assign (m.nodes.size(), model::identityMatrix);
    m.skins.push_back (skin);
    // With no instances fitBounds would find no points. The 0.5 in x is the shoulder at 0.2 plus
    // the reach of 0.3.
    m.bounds = { -0.5f, 0.0f, -0.2f, 0.5f, 1.8f, 0.2f };
    return m;
}

} // namespace tavelin::test
