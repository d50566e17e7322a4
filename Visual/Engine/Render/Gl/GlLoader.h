#pragma once

namespace vek::visual::v1::render
{

/** Finds one OpenGL entry point by name for the context current on the calling thread; null when there is none.
    The user data is whatever the caller handed over with the loader. */
using GlProc = void* (*) (void* userData, const char* name);

/** The default loader: EGL's lookup, or GLX's when a GLX context (a framework view) is current. */
GlProc glLoader();

/** Ignores the user data. Safe to call from several threads at once. */
void* defaultGlProc (void* userData, const char* name);

} // namespace vek::visual::v1::render
