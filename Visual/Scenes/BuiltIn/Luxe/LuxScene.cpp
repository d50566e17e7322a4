/*
 * Builds the fragment program text of the luxe scenes and draws their rings on the processor
 * canvas. The LuxScene constructor calls luxFragment with the class's shader text, and drawRings
 * calls drawLuxRings when a canvas is painted. The parts are joined in order of use, since GLSL
 * needs a name declared before it is used.
 */
#include "LuxScene.h"

#include "Visual/Engine/SceneShaders/SceneKits.h"
#include "Visual/Scenes/BuiltIn/Luxe/LuxHead.glsl.h"
#include "Visual/Scenes/BuiltIn/Luxe/LuxMain.glsl.h"

namespace vek::visual::v1::scenes::lux
{

std::string luxFragment (std::string_view sceneText, std::string_view moreMembers)
{
    // the scene files' lux block, the same text, so the two families cannot drift apart
    const std::string_view luxBlock = sceneKitText (SceneKit::lux);
    const std::string_view head = glsl::LuxHead_glsl;
    std::string text;
    text.reserve (head.size() + moreMembers.size() + luxBlock.size() + sceneText.size()
                  + std::string_view (glsl::LuxMain_glsl).size());
    // the block's members end at the head's last "};"
    const auto close = moreMembers.empty() ? std::string_view::npos : head.rfind ("};");
    if (close == std::string_view::npos)
        text += head;
    else
    {
        text += head.substr (0, close);
        text += moreMembers;
        text += head.substr (close);
    }
    text += luxBlock;
    text += sceneText;
    text += glsl::LuxMain_glsl;
    return text;
}

void drawLuxRings (CpuCanvas& canvas, const DrawArea& area, float fit, float bass, Rgb colour, float opacity)
{
    const float w = area.width, h = area.height;
    float shrink = 1.0f;
    // At fit 1 a 540 x 960 area gives shrink 0.5625 and base 480 x 0.5625 = 270, half its width.
    // Testing h first keeps w / h from dividing by zero.
    if (h > 0.0f && w / h < 1.0f)
        shrink = 1.0f + (w / h - 1.0f) * std::clamp (fit, 0.0f, 1.0f);
    const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
    const float base = h / 2.0f * shrink;
    for (int i = 5; i >= 1; --i)
        canvas.circle (cx, cy, (float) i / 5.0f * base * (0.9f + 0.15f * bass), withAlpha (colour, opacity), false,
                       2.0f, true);
}

} // namespace vek::visual::v1::scenes::lux
