/*
 * Names each OpenGL function the renderer uses once, in three lists, and turns the lists into a
 * table of pointers. Each list is a macro that applies another macro, X, to pairs of pointer type
 * and function name, so the table's members and the lookups in loadGlEntryPoints come from the
 * same text and can't drift apart. The lists differ in what a null means: a missing required
 * function makes loading fail, a missing optional one is left null, and the last group is looked
 * up one by one after the version and extensions are known.
 */
#pragma once

// The device's table of OpenGL entry points. Only the types and constants of the Khronos header are used: no
// function is bound at link time, every one comes through the loader.
#include <GL/glcorearb.h>

namespace vek::visual::v1::render
{

// Constants of OpenGL ES extensions that the desktop header does not carry.
constexpr GLenum glGpuDisjointExt = 0x8FBB;

// Looked up in this order; the first missing one names the failure.
#define VEK_GL_REQUIRED(X)                                                                                             \
    X (PFNGLGETSTRINGPROC, glGetString)                                                                                \
    X (PFNGLGETSTRINGIPROC, glGetStringi)                                                                              \
    X (PFNGLGETINTEGERVPROC, glGetIntegerv)                                                                            \
    X (PFNGLGETERRORPROC, glGetError)                                                                                  \
    X (PFNGLENABLEPROC, glEnable)                                                                                      \
    X (PFNGLDISABLEPROC, glDisable)                                                                                    \
    X (PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                                                \
    X (PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)                                                        \
    X (PFNGLVIEWPORTPROC, glViewport)                                                                                  \
    X (PFNGLCLEARCOLORPROC, glClearColor)                                                                              \
    X (PFNGLCLEARPROC, glClear)                                                                                        \
    X (PFNGLCOLORMASKPROC, glColorMask)                                                                                \
    X (PFNGLDEPTHMASKPROC, glDepthMask)                                                                                \
    X (PFNGLDEPTHFUNCPROC, glDepthFunc)                                                                                \
    X (PFNGLCULLFACEPROC, glCullFace)                                                                                  \
    X (PFNGLFRONTFACEPROC, glFrontFace)                                                                                \
    X (PFNGLSTENCILMASKPROC, glStencilMask)                                                                            \
    X (PFNGLFINISHPROC, glFinish)                                                                                      \
    X (PFNGLFLUSHPROC, glFlush)                                                                                        \
    X (PFNGLPIXELSTOREIPROC, glPixelStorei)                                                                            \
    X (PFNGLREADPIXELSPROC, glReadPixels)                                                                              \
    X (PFNGLGENTEXTURESPROC, glGenTextures)                                                                            \
    X (PFNGLDELETETEXTURESPROC, glDeleteTextures)                                                                      \
    X (PFNGLBINDTEXTUREPROC, glBindTexture)                                                                            \
    X (PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                                        \
    X (PFNGLTEXIMAGE2DPROC, glTexImage2D)                                                                              \
    X (PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                                                                        \
    X (PFNGLTEXPARAMETERIPROC, glTexParameteri)                                                                        \
    X (PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                                                                      \
    X (PFNGLDRAWARRAYSPROC, glDrawArrays)                                                                              \
    X (PFNGLDRAWARRAYSINSTANCEDPROC, glDrawArraysInstanced)                                                            \
    X (PFNGLDRAWELEMENTSINSTANCEDPROC, glDrawElementsInstanced)                                                        \
    X (PFNGLCREATESHADERPROC, glCreateShader)                                                                          \
    X (PFNGLSHADERSOURCEPROC, glShaderSource)                                                                          \
    X (PFNGLCOMPILESHADERPROC, glCompileShader)                                                                        \
    X (PFNGLGETSHADERIVPROC, glGetShaderiv)                                                                            \
    X (PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                                                  \
    X (PFNGLDELETESHADERPROC, glDeleteShader)                                                                          \
    X (PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                                        \
    X (PFNGLATTACHSHADERPROC, glAttachShader)                                                                          \
    X (PFNGLDETACHSHADERPROC, glDetachShader)                                                                          \
    X (PFNGLLINKPROGRAMPROC, glLinkProgram)                                                                            \
    X (PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                                          \
    X (PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                                                \
    X (PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                                        \
    X (PFNGLUSEPROGRAMPROC, glUseProgram)                                                                              \
    X (PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                                              \
    X (PFNGLUNIFORM1IPROC, glUniform1i)                                                                                \
    X (PFNGLGETUNIFORMBLOCKINDEXPROC, glGetUniformBlockIndex)                                                          \
    X (PFNGLUNIFORMBLOCKBINDINGPROC, glUniformBlockBinding)                                                            \
    X (PFNGLBINDBUFFERBASEPROC, glBindBufferBase)                                                                      \
    X (PFNGLGENBUFFERSPROC, glGenBuffers)                                                                              \
    X (PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                                        \
    X (PFNGLBINDBUFFERPROC, glBindBuffer)                                                                              \
    X (PFNGLBUFFERDATAPROC, glBufferData)                                                                              \
    X (PFNGLBUFFERSUBDATAPROC, glBufferSubData)                                                                        \
    X (PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                                                    \
    X (PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                                              \
    X (PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                                    \
    X (PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                                    \
    X (PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray)                                                  \
    X (PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                                            \
    X (PFNGLVERTEXATTRIBDIVISORPROC, glVertexAttribDivisor)                                                            \
    X (PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                                                    \
    X (PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                                              \
    X (PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                                    \
    X (PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                                          \
    X (PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                                                      \
    X (PFNGLGENQUERIESPROC, glGenQueries)                                                                              \
    X (PFNGLDELETEQUERIESPROC, glDeleteQueries)                                                                        \
    X (PFNGLBEGINQUERYPROC, glBeginQuery)                                                                              \
    X (PFNGLENDQUERYPROC, glEndQuery)                                                                                  \
    X (PFNGLGETQUERYOBJECTUIVPROC, glGetQueryObjectuiv)

// Looked up only when every required one was found; a missing one only switches a feature off.
#define VEK_GL_OPTIONAL(X)                                                                                             \
    X (PFNGLGETQUERYOBJECTUI64VPROC, glGetQueryObjectui64v)                                                            \
    X (PFNGLBINDSAMPLERPROC, glBindSampler)                                                                            \
    X (PFNGLMAPBUFFERRANGEPROC, glMapBufferRange)                                                                      \
    X (PFNGLUNMAPBUFFERPROC, glUnmapBuffer)                                                                            \
    X (PFNGLCLEARDEPTHPROC, glClearDepth)                                                                              \
    X (PFNGLCLEARDEPTHFPROC, glClearDepthf)

// Found later, by the capability tests.
#define VEK_GL_LATER(X)                                                                                                \
    X (PFNGLGETGRAPHICSRESETSTATUSPROC, glGetGraphicsResetStatus)                                                      \
    X (PFNGLGETPROGRAMBINARYPROC, glGetProgramBinary)                                                                  \
    X (PFNGLPROGRAMBINARYPROC, glProgramBinary)                                                                        \
    X (PFNGLPROGRAMPARAMETERIPROC, glProgramParameteri)

// Each pointer starts null, and null is also how a function's absence is reported:
// ProgramBinaryCache, for one, does nothing while its pointers are null. A load that fails halfway
// keeps whatever it had found, so a non-null member doesn't prove that loading succeeded. The
// table owns nothing, and copying it copies plain addresses. The addresses come from a loader that
// answers for the context current at that moment, so the table belongs with that context. Required
// functions are called without a null test, which is valid only after a successful load.
struct GlFunctions
{
// Turns a pair such as PFNGLFLUSHPROC and glFlush into the member "PFNGLFLUSHPROC glFlush =
// nullptr;". The semicolon is part of this macro, which is why the list uses below have none. The
// second item must be the exact OpenGL name, because the lookup macros turn the same word into the
// string they pass to the loader.
#define VEK_GL_MEMBER(type, name) type name = nullptr;
    // To add a function, put it in the list that fits its absence. In the required list it becomes
    // a condition for every context, ES 3.0 as well as desktop 3.3, so a function that only one of
    // them has belongs elsewhere: glClearDepth and glClearDepthf are both optional because ES
    // lacks the first and desktop 3.3 needn't have the second. An entry in the last list yields
    // only a member, which stays null until code of its own looks it up. A name in two lists would
    // declare the member twice and not compile.
    VEK_GL_REQUIRED (VEK_GL_MEMBER)
    VEK_GL_OPTIONAL (VEK_GL_MEMBER)
    VEK_GL_LATER (VEK_GL_MEMBER)
#undef VEK_GL_MEMBER
};

} // namespace vek::visual::v1::render
