#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace tavelin::platform
{

/** An OpenGL 3.3 core context away from any window, for rendering on a thread of its own (video export, live
    wallpaper). Owning the object is owning the context: it is current on the thread that made it from creation
    until destruction, and must be destroyed on that thread, which then has no current context. */
class OffscreenGl
{
public:
    virtual ~OffscreenGl() = default;
};

/** Makes the context current on the calling thread, or returns null with one of these texts in `error`:
    "no hidden window", "no pixel format", "no OpenGL context", "OpenGL 3.3 is not available",
    "the OpenGL context could not be made current". */
std::unique_ptr<OffscreenGl> createOffscreenGl (juce::String& error);

} // namespace tavelin::platform
