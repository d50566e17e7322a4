#pragma once

#include "GlLoader.h"
#include "Visual/Engine/Render/RenderDevice.h"

#include <memory>
#include <string>

namespace vek::visual::v1::render
{

/** Makes the OpenGL device on the context current on the calling thread (desktop 3.3 core or later, or
    OpenGL ES 3.0 or later). Every entry point comes through the loader. Returns null with an error text that
    begins "contextUnavailable: " when the loader is missing, an entry point is missing or the version is too
    old. The device must be used and destroyed on this thread while the context is current. */
std::unique_ptr<RenderDevice> createGlDevice (GlProc loader, void* userData, std::string& error);

} // namespace vek::visual::v1::render
