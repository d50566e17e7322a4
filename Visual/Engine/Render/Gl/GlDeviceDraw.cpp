/*
 * Takes over the host's GL context for a frame, runs passes and draws in it, and hands it back in
 * a plain state. saveHostState comes first, because it records the framebuffer and size that
 * beginPass uses for HostTarget and that restoreHostState returns to. beginPass picks the target,
 * and each draw then sets the program, textures, attributes, blend, depth and cull state it needs.
 * srgbOn mirrors the context's sRGB switch, so every change of that switch must update it as well.
 */
#include "GlDeviceImpl.h"

// Host state, passes and draws.
namespace vek::visual::v1::render::opengl
{

// Only the framebuffer binding and the given size are remembered. All other state is forced to
// known values, whatever the host had set.
void GlDevice::saveHostState (int width, int height)
{
    hostWidth = width;
    hostHeight = height;

    GLint framebuffer = 0;
    gl.glGetIntegerv (GL_FRAMEBUFFER_BINDING, &framebuffer);
    hostFramebuffer = static_cast<GLuint> (framebuffer);
    // The host may have changed the binding since the last frame, so the tracked value is taken
    // afresh from the context.
    trackedFramebuffer = hostFramebuffer;

    // Any of these left on by the host would alter the draws; rasteriser discard, for one, would
    // drop every primitive.
    for (const GLenum capability :
         { GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_CULL_FACE, GL_BLEND, GL_POLYGON_OFFSET_FILL,
           GL_SAMPLE_ALPHA_TO_COVERAGE, GL_RASTERIZER_DISCARD, GL_DITHER })
        gl.glDisable (capability);

    // These three switches do not exist in OpenGL ES 3.0, where naming them raises an error.
    if (! deviceCaps.isEs)
    {
        gl.glDisable (GL_FRAMEBUFFER_SRGB);
        srgbOn = false;
        // Desktop GL ignores the gl_PointSize a shader writes unless this is on; ES always honours
        // it.
        gl.glEnable (GL_PROGRAM_POINT_SIZE);
        gl.glDisable (GL_MULTISAMPLE);
    }

    gl.glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glDepthMask (GL_FALSE);
    gl.glStencilMask (0);

    // Alignment 1 means rows follow each other without padding. With GL's default of 4, a row of 5
    // bytes would take up 8.
    gl.glPixelStorei (GL_PACK_ALIGNMENT, 1);
    gl.glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    gl.glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
    gl.glPixelStorei (GL_UNPACK_SKIP_ROWS, 0);
    gl.glPixelStorei (GL_UNPACK_SKIP_PIXELS, 0);
    gl.glPixelStorei (GL_PACK_ROW_LENGTH, 0);
    // While a pixel buffer is bound, GL reads the pointer of a pixel transfer as an offset into
    // that buffer.
    gl.glBindBuffer (GL_PIXEL_PACK_BUFFER, 0);
    gl.glBindBuffer (GL_PIXEL_UNPACK_BUFFER, 0);

    for (int unit = 0; unit < textureUnits; ++unit)
    {
        gl.glActiveTexture (static_cast<GLenum> (GL_TEXTURE0 + unit));
        gl.glBindTexture (GL_TEXTURE_2D, 0);
        // A sampler object left on a unit would override the filter and wrap settings of the
        // textures bound there.
        if (gl.glBindSampler != nullptr)
            gl.glBindSampler (static_cast<GLuint> (unit), 0);
    }
    gl.glActiveTexture (GL_TEXTURE0);
    // With the device's own vertex array bound, attribute and index buffer changes do not touch
    // the host's.
    gl.glBindVertexArray (vertexArray);
    gl.glUseProgram (0);
}

// Leaves neutral bindings and switches, not the ones the host had before; only the framebuffer is
// put back as it was found.
void GlDevice::restoreHostState()
{
    gl.glBindVertexArray (0);
    gl.glUseProgram (0);
    gl.glBindBuffer (GL_ARRAY_BUFFER, 0);
    gl.glBindBuffer (GL_UNIFORM_BUFFER, 0);
    for (int unit = 0; unit < textureUnits; ++unit)
    {
        gl.glActiveTexture (static_cast<GLenum> (GL_TEXTURE0 + unit));
        gl.glBindTexture (GL_TEXTURE_2D, 0);
    }
    gl.glActiveTexture (GL_TEXTURE0);
    bindFramebuffer (hostFramebuffer);

    if (! deviceCaps.isEs && srgbOn)
    {
        gl.glDisable (GL_FRAMEBUFFER_SRGB);
        srgbOn = false;
    }
    gl.glDisable (GL_BLEND);
    gl.glDisable (GL_SCISSOR_TEST);
    gl.glDisable (GL_DEPTH_TEST);
    gl.glDisable (GL_CULL_FACE);
    gl.glDepthMask (GL_FALSE);
    if (! deviceCaps.isEs)
        gl.glDisable (GL_PROGRAM_POINT_SIZE);
    gl.glViewport (0, 0, hostWidth, hostHeight);
}

// A null clearColour keeps the target's picture, but a depth buffer is cleared in every pass.
void GlDevice::beginPass (std::uint32_t target, const float* clearColour)
{
    GLuint framebuffer = 0;
    int width = 0, height = 0;
    bool hasDepth = false, srgb = false;

    if (target == HostTarget)
    {
        framebuffer = hostFramebuffer;
        width = hostWidth;
        height = hostHeight;
    }
    else
    {
        const auto* slot = liveSlot (targets, target);
        // Returns before any state changes, so the previous target stays bound and later draws
        // land there.
        if (slot == nullptr)
            return;
        framebuffer = slot->framebuffer;
        width = slot->width;
        height = slot->height;
        hasDepth = slot->depth != 0;
        srgb = slot->format == TextureFormat::Srgba8;
    }

    // Desktop GL encodes to sRGB on store only while this switch is on, so it follows the target's
    // format. ES encodes for such targets by itself. The host target counts as not sRGB.
    if (! deviceCaps.isEs && srgb != srgbOn)
    {
        if (srgb)
            gl.glEnable (GL_FRAMEBUFFER_SRGB);
        else
            gl.glDisable (GL_FRAMEBUFFER_SRGB);
        srgbOn = srgb;
    }

    bindFramebuffer (framebuffer);
    gl.glViewport (0, 0, width, height);

    if (clearColour != nullptr)
    {
        // Scissor and colour mask also limit glClear, so both are opened to reach the whole
        // target.
        gl.glDisable (GL_SCISSOR_TEST);
        gl.glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.glClearColor (clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
        gl.glClear (GL_COLOR_BUFFER_BIT);
    }
    if (hasDepth)
    {
        gl.glDisable (GL_SCISSOR_TEST);
        clearDepth();
    }
}

void GlDevice::setViewport (int x, int y, int width, int height)
{
    gl.glViewport (x, y, width, height);
}

void GlDevice::uploadBlock (const void* bytes, std::uint32_t count)
{
    gl.glBindBuffer (GL_UNIFORM_BUFFER, frameBlock);
    // Gives the buffer new contents under the same name; draws already issued still see the old
    // ones.
    gl.glBufferData (GL_UNIFORM_BUFFER, static_cast<GLsizeiptr> (count), bytes, GL_STREAM_DRAW);
    gl.glBindBuffer (GL_UNIFORM_BUFFER, 0);
}

// Feeds four locations from one buffer, starting at firstLocation: with 4, the layout's second
// attribute goes to location 5. Divisor 0 advances per vertex, 1 per instance.
void GlDevice::setAttributes (std::uint32_t buffer, const VertexLayout& layout, GLuint firstLocation, GLuint divisor)
{
    const auto* slot = liveSlot (buffers, buffer);
    for (int k = 0; k < 4; ++k)
    {
        const auto location = firstLocation + static_cast<GLuint> (k);
        const auto& attribute = layout.attributes[k];
        if (slot != nullptr && layout.count > k && attribute.components > 0)
        {
            // Has to come before glVertexAttribPointer, which records the buffer bound at that
            // moment; that is also why unbinding it after the loop does no harm.
            gl.glBindBuffer (GL_ARRAY_BUFFER, slot->name);
            gl.glEnableVertexAttribArray (location);
            gl.glVertexAttribPointer (location, attribute.components, GL_FLOAT, GL_FALSE,
                                      static_cast<GLsizei> (layout.stride),
                                      reinterpret_cast<const void*> (static_cast<std::uintptr_t> (attribute.offset)));
            gl.glVertexAttribDivisor (location, divisor);
        }
        else
        {
            // Reached for a dead buffer, a place past the layout's count or no components.
            // Disabling it keeps an earlier draw's pointer from being read; the shader then gets a
            // constant value.
            gl.glDisableVertexAttribArray (location);
            gl.glVertexAttribDivisor (location, 0);
        }
    }
    gl.glBindBuffer (GL_ARRAY_BUFFER, 0);
}

void GlDevice::draw (const DrawCall& call)
{
    const auto* program = liveSlot (programs, call.program);
    // A dead program handle or an empty count skips the draw before any state is touched, and
    // drawCount does not rise.
    if (program == nullptr || call.count <= 0 || call.instances <= 0)
        return;

    gl.glBindVertexArray (vertexArray);
    gl.glUseProgram (program->name);
    gl.glBindBufferBase (GL_UNIFORM_BUFFER, frameBlockBinding, frameBlock);

    if (call.sceneBlock != nullptr && call.sceneBlockSize > 0)
    {
        gl.glBindBuffer (GL_UNIFORM_BUFFER, sceneBlock);
        gl.glBufferData (GL_UNIFORM_BUFFER, static_cast<GLsizeiptr> (call.sceneBlockSize), call.sceneBlock,
                         GL_STREAM_DRAW);
        gl.glBindBufferBase (GL_UNIFORM_BUFFER, sceneBlockBinding, sceneBlock);
    }

    // Every unit is set on each draw, so no texture stays bound from an earlier one. The loop
    // indexes call.textures, so textureUnits must not exceed DrawCall::maxTextures.
    for (int unit = 0; unit < textureUnits; ++unit)
    {
        gl.glActiveTexture (static_cast<GLenum> (GL_TEXTURE0 + unit));
        gl.glBindTexture (GL_TEXTURE_2D, textureName (call.textures[unit]));
    }
    gl.glActiveTexture (GL_TEXTURE0);

    setAttributes (call.vertexBuffer, call.vertexLayout, 0, 0);
    setAttributes (call.instanceBuffer, call.instanceLayout, 4, call.perVertexInstances != 0 ? 0 : 1);

    if (call.blend == BlendMode::off)
    {
        gl.glDisable (GL_BLEND);
    }
    else
    {
        gl.glEnable (GL_BLEND);
        // These factors are the additive mode, source plus destination; the cases below change
        // only what differs.
        GLenum equation = GL_FUNC_ADD, source = GL_ONE, destination = GL_ONE;
        GLenum alphaSource = GL_ONE, alphaDestination = GL_ONE;
        switch (call.blend)
        {
            // Colour 0.8 at alpha 0.25 over 0.4 gives 0.2 + 0.3 = 0.5. The alpha channel takes its
            // source at full weight, so 0.25 over 0.5 stores 0.625, not a value weighted by alpha
            // twice.
            case BlendMode::alpha:
                source = GL_SRC_ALPHA;
                destination = GL_ONE_MINUS_SRC_ALPHA;
                alphaDestination = GL_ONE_MINUS_SRC_ALPHA;
                break;
            case BlendMode::premultipliedAlpha: destination = alphaDestination = GL_ONE_MINUS_SRC_ALPHA; break;
            // Source plus destination times (1 - source): 0.5 over 0.5 gives 0.75, and values
            // within 0..1 never pass 1.
            case BlendMode::screen: destination = alphaDestination = GL_ONE_MINUS_SRC_COLOR; break;
            case BlendMode::multiply:
                source = alphaSource = GL_DST_COLOR;
                destination = alphaDestination = GL_ZERO;
                break;
            // GL_MAX ignores the blend factors, so they can stay as they are.
            case BlendMode::maximum: equation = GL_MAX; break;
            default: break;
        }
        gl.glBlendEquationSeparate (equation, equation);
        gl.glBlendFuncSeparate (source, destination, alphaSource, alphaDestination);
    }

    if (call.depthTest == DepthTest::off)
    {
        // GL writes no depth while the test is off. To write depth without rejecting anything, a
        // call uses DepthTest::always with depthWrite set.
        gl.glDisable (GL_DEPTH_TEST);
        gl.glDepthMask (GL_FALSE);
    }
    else
    {
        gl.glEnable (GL_DEPTH_TEST);
        gl.glDepthFunc (call.depthTest == DepthTest::lessOrEqual
                            ? GL_LEQUAL
                            : (call.depthTest == DepthTest::always ? GL_ALWAYS : GL_LESS));
        gl.glDepthMask (call.depthWrite != 0 ? GL_TRUE : GL_FALSE);
    }

    if (call.cull == CullMode::off)
    {
        gl.glDisable (GL_CULL_FACE);
    }
    else
    {
        gl.glEnable (GL_CULL_FACE);
        gl.glFrontFace (GL_CCW);
        gl.glCullFace (call.cull == CullMode::frontFaces ? GL_FRONT : GL_BACK);
    }

    GLenum mode = GL_TRIANGLES;
    switch (call.primitive)
    {
        case Primitive::triangleStrip: mode = GL_TRIANGLE_STRIP; break;
        case Primitive::points: mode = GL_POINTS; break;
        case Primitive::lines: mode = GL_LINES; break;
        default: break;
    }

    // An index handle that is 0 or dead falls through to the plain draw, where first counts
    // vertices.
    if (const auto* index = liveSlot (buffers, call.indexBuffer))
    {
        gl.glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, index->name);
        const bool wide = index->kind == 2;
        // GL wants a byte offset here: first 6 becomes 24 with 32-bit indices and 12 with 16-bit
        // ones.
        const auto offset = static_cast<std::uintptr_t> (call.first) * (wide ? 4u : 2u);
        gl.glDrawElementsInstanced (mode, call.count, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                    reinterpret_cast<const void*> (offset), call.instances);
    }
    else
    {
        gl.glDrawArraysInstanced (mode, static_cast<GLint> (call.first), call.count, call.instances);
    }
    ++drawCount;
    if (call.flushAfter != 0)
        gl.glFlush();
}

} // namespace vek::visual::v1::render::opengl
