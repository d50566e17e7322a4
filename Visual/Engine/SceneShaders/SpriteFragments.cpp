#include "SceneShaderAssembly.h"

#include "Visual/Engine/SceneShaders/Shape.frag.h"
#include "Visual/Engine/SceneShaders/Sprite.frag.h"
#include "Visual/Engine/SceneShaders/SpriteHead.glsl.h"

#include <string>

namespace vek::visual::v1
{
namespace
{
// Both programs begin with the sprite head: the scene block, the vertex stage's outputs, the red rule and the
// soft disc. Shape.frag holds, in order: the figures (signed distances in figure units, about -1 .. 1, y up along
// the particle's motion); the cut stones (the outline distance, a facet number and the distance to the nearest
// facet edge, from a one-lookup facet model: gem, a diamond from the side; emerald, a long octagon with steps
// toward the table; princess, a square with an X of facets and two rings; brilliant from above, with the normal
// of each facet; the studio, a white dome with the viewer's dark head at its top, black below, five small
// lamps); the traced brilliant that replaces the model for stones large on screen (a 73-plane hull, entered with
// Fresnel reflection, refracted, bounced inside by total reflection and left at the first face that lets the ray
// out; the ray turned into the stone's frame by Rodrigues' formula); and main.
std::string withHead (const char* body)
{
    return std::string (shaders::SpriteHead_glsl) + body;
}
} // namespace

// Made once on first use from any thread (static initialisation is), never changed afterwards.
std::string_view spriteFragmentText()
{
    static const std::string text = withHead (shaders::Sprite_frag);
    return text;
}

std::string_view shapeFragmentText()
{
    static const std::string text = withHead (shaders::Shape_frag);
    return text;
}

} // namespace vek::visual::v1
