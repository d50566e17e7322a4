#pragma once

#include <memory>

namespace vek::visual::v1
{
struct RegistrySnapshot;

/** A snapshot of a fresh registry holding only the built-in catalogue; the registry itself is dropped. What an
    offline render uses when its host hands it no registry. */
std::shared_ptr<const RegistrySnapshot> builtInSceneSnapshot();

} // namespace vek::visual::v1
