/*
 * Checks in a real OpenGL context that GlStateSnapshot brings back the state it captured. State is
 * a plain copy of the items under test; apply writes one into the context and read fetches one
 * back. The test sets one state, captures it, switches to a second that differs in each item,
 * restores and compares. It then does the same with the two states swapped, so a value that
 * happens to match a default cannot hide a missing item.
 */
#include "Source/UI/Scenes/GlStateSnapshot.h"
#include "Tests/Support/GlTestContext.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
using namespace juce::gl;
using tavelin::GlStateSnapshot;
using tavelin::test::GlTestContext;

// The order is tied to State::enabled: entry i there belongs to capability i here.
constexpr GLenum capabilities[] = { GL_BLEND, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_CULL_FACE, GL_STENCIL_TEST };

// Bindings are GLint because glGetIntegerv writes that type; apply casts them back. texture0 and
// sampler0 belong to texture unit 0, whatever unit is active.
struct State
{
    GLint drawFramebuffer = 0, readFramebuffer = 0, program = 0, vertexArray = 0, arrayBuffer = 0;
    GLint activeUnit = 0, texture0 = 0, sampler0 = 0;
    std::array<GLint, 4> viewport {};
    std::array<GLint, 4> blend {};
    std::array<bool, 5> enabled {};

    bool operator== (const State&) const = default;
};

void apply (const State& s)
{
    glBindFramebuffer (GL_DRAW_FRAMEBUFFER, (GLuint) s.drawFramebuffer);
    glBindFramebuffer (GL_READ_FRAMEBUFFER, (GLuint) s.readFramebuffer);
    glUseProgram ((GLuint) s.program);
    glBindVertexArray ((GLuint) s.vertexArray);
    glBindBuffer (GL_ARRAY_BUFFER, (GLuint) s.arrayBuffer);
    // glBindTexture works on the active unit, so unit 0 is chosen first and the wanted unit set
    // after it. The other way round, the texture would land on the wrong unit.
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, (GLuint) s.texture0);
    glBindSampler (0, (GLuint) s.sampler0);
    glActiveTexture ((GLenum) (GL_TEXTURE0 + s.activeUnit));
    glViewport (s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    glBlendFuncSeparate ((GLenum) s.blend[0], (GLenum) s.blend[1], (GLenum) s.blend[2], (GLenum) s.blend[3]);
    for (size_t i = 0; i < 5; ++i)
        s.enabled[i] ? glEnable (capabilities[i]) : glDisable (capabilities[i]);
}

State read()
{
    State s;
    glGetIntegerv (GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFramebuffer);
    glGetIntegerv (GL_READ_FRAMEBUFFER_BINDING, &s.readFramebuffer);
    glGetIntegerv (GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv (GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
    glGetIntegerv (GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
    GLint active = 0;
    glGetIntegerv (GL_ACTIVE_TEXTURE, &active);
    // OpenGL reports the active unit as an enum counted from GL_TEXTURE0, so unit 3 comes back as
    // GL_TEXTURE0 + 3.
    s.activeUnit = active - (GLint) GL_TEXTURE0;
    // The texture and sampler queries answer for the active unit. Unit 0 is made active for them
    // and the former one put back, so reading leaves the state as it was.
    glActiveTexture (GL_TEXTURE0);
    glGetIntegerv (GL_TEXTURE_BINDING_2D, &s.texture0);
    glGetIntegerv (GL_SAMPLER_BINDING, &s.sampler0);
    glActiveTexture ((GLenum) active);
    glGetIntegerv (GL_VIEWPORT, s.viewport.data());
    glGetIntegerv (GL_BLEND_SRC_RGB, &s.blend[0]);
    glGetIntegerv (GL_BLEND_DST_RGB, &s.blend[1]);
    glGetIntegerv (GL_BLEND_SRC_ALPHA, &s.blend[2]);
    glGetIntegerv (GL_BLEND_DST_ALPHA, &s.blend[3]);
    for (size_t i = 0; i < 5; ++i)
        s.enabled[i] = glIsEnabled (capabilities[i]) == GL_TRUE;
    return s;
}

// Gives a program object for glUseProgram to bind; nothing is drawn with it.
GLuint makeProgram()
{
    const char* vertex = "#version 330 core\nvoid main() { gl_Position = vec4 (0.0); }\n";
    const char* fragment = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4 (1.0); }\n";
    const GLuint program = glCreateProgram();
    for (auto [type, text] : { std::pair { GL_VERTEX_SHADER, vertex }, std::pair { GL_FRAGMENT_SHADER, fragment } })
    {
        const GLuint shader = glCreateShader (type);
        glShaderSource (shader, 1, &text, nullptr);
        glCompileShader (shader);
        glAttachShader (program, shader);
        // An attached shader is just marked for deletion, and goes when the program is deleted.
        glDeleteShader (shader);
    }
    glLinkProgram (program);
    return program;
}

// Every item the snapshot holds comes back after everything was changed, whichever way each one went.
TEST (GlStateSnapshot, PutsBackEveryItemItTook)
{
    std::string error;
    auto context = GlTestContext::create (GlTestContext::Api::desktop33, error);
    ASSERT_NE (context, nullptr) << error;
    // Needs the context from the line before; the gl calls below go through the pointers loaded
    // here.
    juce::gl::loadFunctions();

    GLuint framebuffers[2], vertexArrays[2], buffers[2], textures[2], samplers[2];
    glGenFramebuffers (2, framebuffers);
    glGenVertexArrays (2, vertexArrays);
    glGenBuffers (2, buffers);
    glGenTextures (2, textures);
    glGenSamplers (2, samplers);
    // Names from glGen become real objects at their first bind. The samplers get theirs in apply.
    for (int i = 0; i < 2; ++i)
    {
        glBindFramebuffer (GL_FRAMEBUFFER, framebuffers[i]);
        glBindVertexArray (vertexArrays[i]);
        glBindBuffer (GL_ARRAY_BUFFER, buffers[i]);
        glBindTexture (GL_TEXTURE_2D, textures[i]);
    }
    const GLuint programs[2] = { makeProgram(), makeProgram() };

    State one;
    // Draw and read use different framebuffers, so restoring both with a single bind would be
    // noticed.
    one.drawFramebuffer = (GLint) framebuffers[0];
    one.readFramebuffer = (GLint) framebuffers[1];
    one.program = (GLint) programs[0];
    one.vertexArray = (GLint) vertexArrays[0];
    one.arrayBuffer = (GLint) buffers[0];
    // Neither state has unit 0 active, so a snapshot that switches to unit 0 for the texture and
    // does not switch back fails.
    one.activeUnit = 3;
    one.texture0 = (GLint) textures[0];
    one.sampler0 = (GLint) samplers[0];
    one.viewport = { 3, 4, 50, 60 };
    // Four different factors, so a mix-up between colour and alpha or source and destination
    // shows.
    one.blend = { GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO };
    one.enabled = { true, false, true, false, true };

    State other;
    other.drawFramebuffer = (GLint) framebuffers[1];
    other.readFramebuffer = 0;
    other.program = (GLint) programs[1];
    other.vertexArray = (GLint) vertexArrays[1];
    other.arrayBuffer = (GLint) buffers[1];
    other.activeUnit = 1;
    other.texture0 = (GLint) textures[1];
    other.sampler0 = (GLint) samplers[1];
    other.viewport = { 0, 0, 7, 9 };
    other.blend = { GL_ONE, GL_ONE, GL_DST_COLOR, GL_SRC_ALPHA };
    // The exact opposite of the first state, so over the two cases each capability is put back
    // once to on and once to off.
    other.enabled = { false, true, false, true, false };

    struct Case
    {
        const char* name;
        const State& before;
        const State& during;
    } cases[] = { { "one, then the other", one, other }, { "the other, then one", other, one } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        apply (c.before);
        // Confirms that the state really arrived; without it a failed apply could look like a good
        // restore.
        ASSERT_EQ (read(), c.before);
        GlStateSnapshot saved;
        saved.capture();
        EXPECT_EQ (read(), c.before); // taking it changes nothing
        apply (c.during);
        ASSERT_EQ (read(), c.during);
        saved.restore();
        const auto after = read();
        // Compared item by item, so a failure names the one that was not restored.
        EXPECT_EQ (after.drawFramebuffer, c.before.drawFramebuffer);
        EXPECT_EQ (after.readFramebuffer, c.before.readFramebuffer);
        EXPECT_EQ (after.program, c.before.program);
        EXPECT_EQ (after.vertexArray, c.before.vertexArray);
        EXPECT_EQ (after.arrayBuffer, c.before.arrayBuffer);
        EXPECT_EQ (after.activeUnit, c.before.activeUnit);
        EXPECT_EQ (after.texture0, c.before.texture0);
        EXPECT_EQ (after.sampler0, c.before.sampler0);
        EXPECT_EQ (after.viewport, c.before.viewport);
        EXPECT_EQ (after.blend, c.before.blend);
        EXPECT_EQ (after.enabled, c.before.enabled);
        // OpenGL keeps an error until it is asked for, so this also covers the calls before the
        // restore.
        EXPECT_EQ (glGetError(), (GLenum) GL_NO_ERROR);
    }

    // A default State binds 0 everywhere, so none of the objects is in use when it is deleted. A
    // program that is still current would otherwise outlive its delete call.
    apply (State {});
    glDeleteProgram (programs[0]);
    glDeleteProgram (programs[1]);
    glDeleteSamplers (2, samplers);
    glDeleteTextures (2, textures);
    glDeleteBuffers (2, buffers);
    glDeleteVertexArrays (2, vertexArrays);
    glDeleteFramebuffers (2, framebuffers);
}

} // namespace
