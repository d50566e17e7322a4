#include "Scene.h"

namespace vek::visual::v1
{

// Defined out of line so the vtable lives in one object file.
Scene::~Scene() = default;

FeedbackHint Scene::feedback (const FrameContext&)
{
    return {};
}

void Scene::simulate (render::RenderDevice&, const FrameContext&) {}

bool Scene::reduceDetail (render::RenderDevice&)
{
    return false;
}

void Scene::onRhythmEvent (const RhythmEvent&) {}

void Scene::setValue (std::string_view, float) {}

bool Scene::steadyBloom() const
{
    return false;
}

std::uint32_t Scene::depthTexture (render::RenderDevice&)
{
    return 0;
}

} // namespace vek::visual::v1
