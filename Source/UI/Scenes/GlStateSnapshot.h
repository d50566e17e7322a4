/*
 * Saves a fixed set of OpenGL bindings, the viewport, blend factors and switches, and puts them
 * back later. capture() must run before restore(), with the same context current for both, since
 * restore() would otherwise apply the defaults: object 0 for the bindings and an empty viewport.
 */
#pragma once

#include <juce_opengl/juce_opengl.h>

namespace tavelin
{
namespace glstate
{
using namespace juce::gl;

/** The OpenGL state that projectM may change and the preset view relies on: taken before projectM's frame and
    put back after it, so the context is as the framework left it. */
struct GlStateSnapshot
{
    // glGetIntegerv writes GLint, so object names are held signed and cast to GLuint on the way
    // back.
    GLint drawFramebuffer = 0, readFramebuffer = 0, program = 0, vertexArray = 0, arrayBuffer = 0;
    GLint activeTexture = GL_TEXTURE0, texture0 = 0, sampler0 = 0;
    GLint viewport[4] = {};
    GLint blendSrcRgb = GL_ONE, blendDstRgb = GL_ZERO, blendSrcAlpha = GL_ONE, blendDstAlpha = GL_ZERO;
    GLboolean blend = GL_FALSE, depth = GL_FALSE, scissor = GL_FALSE, cull = GL_FALSE, stencil = GL_FALSE;

    void capture()
    {
        glGetIntegerv (GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
        glGetIntegerv (GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
        glGetIntegerv (GL_CURRENT_PROGRAM, &program);
        glGetIntegerv (GL_VERTEX_ARRAY_BINDING, &vertexArray);
        glGetIntegerv (GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        glGetIntegerv (GL_ACTIVE_TEXTURE, &activeTexture);
        // The texture and sampler queries answer for the active unit, so unit 0 is selected for
        // them and the previous unit put back; capturing leaves the state as it found it.
        glActiveTexture (GL_TEXTURE0);
        glGetIntegerv (GL_TEXTURE_BINDING_2D, &texture0);
        glGetIntegerv (GL_SAMPLER_BINDING, &sampler0);
        glActiveTexture ((GLenum) activeTexture);
        glGetIntegerv (GL_VIEWPORT, viewport);
        glGetIntegerv (GL_BLEND_SRC_RGB, &blendSrcRgb);
        glGetIntegerv (GL_BLEND_DST_RGB, &blendDstRgb);
        glGetIntegerv (GL_BLEND_SRC_ALPHA, &blendSrcAlpha);
        glGetIntegerv (GL_BLEND_DST_ALPHA, &blendDstAlpha);
        blend = glIsEnabled (GL_BLEND);
        depth = glIsEnabled (GL_DEPTH_TEST);
        scissor = glIsEnabled (GL_SCISSOR_TEST);
        cull = glIsEnabled (GL_CULL_FACE);
        stencil = glIsEnabled (GL_STENCIL_TEST);
    }

    static void setEnabled (GLenum cap, GLboolean on)
    {
        if (on)
            glEnable (cap);
        else
            glDisable (cap);
    }

    void restore() const
    {
        // Draw and read targets are bound separately because they can differ; GL_FRAMEBUFFER would
        // set both to one object.
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, (GLuint) drawFramebuffer);
        glBindFramebuffer (GL_READ_FRAMEBUFFER, (GLuint) readFramebuffer);
        glUseProgram ((GLuint) program);
        glBindVertexArray ((GLuint) vertexArray);
        // The array buffer binding is not part of the vertex array object, so it needs its own
        // call.
        glBindBuffer (GL_ARRAY_BUFFER, (GLuint) arrayBuffer);
        // texture0 belongs to unit 0, so that unit is selected before the bind and the saved unit
        // only afterwards.
        glActiveTexture (GL_TEXTURE0);
        glBindTexture (GL_TEXTURE_2D, (GLuint) texture0);
        glBindSampler (0, (GLuint) sampler0);
        glActiveTexture ((GLenum) activeTexture);
        glViewport (viewport[0], viewport[1], viewport[2], viewport[3]);
        glBlendFuncSeparate ((GLenum) blendSrcRgb, (GLenum) blendDstRgb, (GLenum) blendSrcAlpha,
                             (GLenum) blendDstAlpha);
        setEnabled (GL_BLEND, blend);
        setEnabled (GL_DEPTH_TEST, depth);
        setEnabled (GL_SCISSOR_TEST, scissor);
        setEnabled (GL_CULL_FACE, cull);
        setEnabled (GL_STENCIL_TEST, stencil);
    }
};
} // namespace glstate

using glstate::GlStateSnapshot;

} // namespace tavelin
