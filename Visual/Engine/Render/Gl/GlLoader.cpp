#include "GlLoader.h"

#include <EGL/egl.h>

#include <dlfcn.h>

#include <cstdint>
#include <mutex>

namespace vek::visual::v1::render
{
namespace
{
using GlxProc = void (*(*) (const unsigned char*) )();

// A framework view draws on a GLX context, the off-screen contexts are EGL ones. GLX is not linked: when the
// process has it loaded its lookup is found here, once.
GlxProc glxLookup()
{
    static std::once_flag once;
    static GlxProc lookup = nullptr;
    std::call_once (once, [] { lookup = reinterpret_cast<GlxProc> (dlsym (RTLD_DEFAULT, "glXGetProcAddressARB")); });
    return lookup;
}

bool isUnusableAddress (void* address)
{
    // Some drivers answer small integers or all bits set instead of null for names they do not know.
    const auto value = reinterpret_cast<std::uintptr_t> (address);
    return value <= 3 || value == ~std::uintptr_t { 0 };
}
} // namespace

GlProc glLoader()
{
    return &defaultGlProc;
}

void* defaultGlProc (void*, const char* name)
{
    if (name == nullptr)
        return nullptr;

    void* address = nullptr;

    if (eglGetCurrentContext() != EGL_NO_CONTEXT)
        address = reinterpret_cast<void*> (eglGetProcAddress (name));
    else if (auto* glx = glxLookup())
        address = reinterpret_cast<void*> (glx (reinterpret_cast<const unsigned char*> (name)));
    else
        address = reinterpret_cast<void*> (eglGetProcAddress (name));

    return isUnusableAddress (address) ? nullptr : address;
}

} // namespace vek::visual::v1::render
