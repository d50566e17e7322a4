/*
 * Fills a local registry with the built-in scenes and returns its snapshot through a shared
 * pointer.
 */
#include "BuiltInSnapshot.h"

#include "BuiltInScenes.h"
#include "Visual/Contract/SceneRegistry.h"

namespace vek::visual::v1
{

std::shared_ptr<const RegistrySnapshot> builtInSceneSnapshot()
{
    SceneRegistry registry;
    registerBuiltInScenes (registry);
    return registry.snapshot();
}

} // namespace vek::visual::v1
