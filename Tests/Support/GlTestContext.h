#pragma once

#include "Visual/Engine/Render/RenderDevice.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavelin::test
{

/** An EGL context without any display or window (Mesa's surfaceless platform), current on the calling thread
    for its lifetime: desktop OpenGL 3.3 core or OpenGL ES 3.0. Render into the device's targets; there is no
    default framebuffer. Destroy it on the thread that made it. */
class GlTestContext
{
public:
    enum class Api
    {
        desktop33,
        es30
    };

    /** Null with a reason when EGL or the requested API is not available. */
    static std::unique_ptr<GlTestContext> create (Api api, std::string& error);
    ~GlTestContext();

    Api api() const { return contextApi; }
    static const char* nameOf (Api api) { return api == Api::es30 ? "es30" : "desktop33"; }

    /** Mesa reads its shader-cache settings when the display is first set up in a process. Call one of these
        before the first context: compile counts must not depend on Mesa's own cache, but program binaries need
        it switched on, so those tests point it at a fresh folder instead. */
    static void disableMesaShaderCache();
    static void useFreshMesaShaderCache (const juce::File& folder);

private:
    GlTestContext() = default;

    JUCE_DECLARE_NON_COPYABLE (GlTestContext)

    Api contextApi = Api::desktop33;
    void* display = nullptr;
    void* context = nullptr;
};

/** Reads an Rgba8 target (or HostTarget) whole, top row first; empty when it cannot be read. */
std::vector<std::uint8_t> readTarget (vek::visual::v1::render::RenderDevice& device, std::uint32_t target);

/** Reads an Rgba32f target whole as four floats a pixel, bottom row first as OpenGL counts; empty when it
    cannot be read. Leaves the read framebuffer binding as it found it. */
std::vector<float> readTargetFloats (vek::visual::v1::render::RenderDevice& device, std::uint32_t target);

/** Writes a picture of RGBA bytes, top row first, as a PNG file. */
bool writePng (const juce::File& file, int width, int height, const std::uint8_t* rgba);

/** Reads a target back and writes it as a PNG file, for looking at what a test drew. */
bool saveTargetPng (vek::visual::v1::render::RenderDevice& device, std::uint32_t target, const juce::File& file);

} // namespace tavelin::test
