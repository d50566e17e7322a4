/*
 * Creates, updates and destroys the OpenGL objects behind buffer, texture and target handles.
 * Textures and targets both go through makeTexture, which settles size, format and filter before
 * recording them; a target then adds a framebuffer around textures it owns. Each creation adds to
 * memoryEstimate and each destruction takes the same amount off again. Temporary framebuffer
 * bindings are undone by returning to trackedFramebuffer. Unknown handles are ignored or answered
 * with zero or false.
 */
#include "GlDeviceImpl.h"

// Buffers, textures and render targets.
namespace vek::visual::v1::render::opengl
{

void GlDevice::createBuffer (std::uint32_t& buffer, std::uint8_t kind, std::uint64_t size, const void* data,
                             bool dynamic)
{
    memoryEstimate += size;
    const auto handle = takeSlot (buffers);
    auto& slot = buffers[handle - 1];
    slot.kind = kind;
    slot.size = size;
    slot.dynamic = dynamic;
    // Kinds 1 and 2 are bound as index buffers, the others as vertex data.
    slot.target = kind == 1 || kind == 2 ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;

    gl.glGenBuffers (1, &slot.name);
    // The index buffer binding belongs to the bound vertex array, so without this step the binds
    // below would change whichever array was current.
    gl.glBindVertexArray (0);
    gl.glBindBuffer (slot.target, slot.name);
    gl.glBufferData (slot.target, static_cast<GLsizeiptr> (size), data, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    gl.glBindBuffer (slot.target, 0);
    buffer = handle;
}

// The range must lie inside the buffer. For size 100 and offset 40, a count of 60 is accepted and
// 61 is ignored.
void GlDevice::updateBuffer (std::uint32_t handle, std::uint64_t offset, std::uint64_t count, const void* data)
{
    auto* slot = liveSlot (buffers, handle);
    // Written so that a huge offset cannot wrap around the size check.
    if (slot == nullptr || data == nullptr || offset > slot->size || count > slot->size - offset)
        return;

    gl.glBindVertexArray (0);
    gl.glBindBuffer (slot->target, slot->name);
    // Replacing the whole content gives the buffer new storage, so the driver need not wait for
    // draws that still read the old data. A partial update has to keep the rest and writes in
    // place.
    if (offset == 0 && count == slot->size)
        gl.glBufferData (slot->target, static_cast<GLsizeiptr> (count), data, GL_DYNAMIC_DRAW);
    else
        gl.glBufferSubData (slot->target, static_cast<GLintptr> (offset), static_cast<GLsizeiptr> (count), data);
    gl.glBindBuffer (slot->target, 0);
}

void GlDevice::destroyBuffer (std::uint32_t handle)
{
    auto* slot = liveSlot (buffers, handle);
    if (slot == nullptr)
        return;
    if (! abandoned)
        gl.glDeleteBuffers (1, &slot->name);
    // Uses the slot's size, so it must come before the slot is reset.
    lowerEstimate (slot->size);
    *slot = BufferSlot {};
}

//==============================================================================
std::uint64_t GlDevice::countedSize (const TextureSlot& slot) const
{
    const auto texels = static_cast<std::uint64_t> (slot.width) * static_cast<std::uint64_t> (slot.height);
    // A 24-bit depth texel is counted as 4 bytes, since the slot's format does not describe depth
    // textures.
    if (slot.depth)
        return texels * 4;
    const auto bytes = texels * glFormatOf (slot.format).bytesPerTexel;
    // Each mip level has a quarter of the texels of the one before, so the full chain adds about a
    // third: 256 by 256 in Rgba8 is 262144 + 87381 = 349525 bytes.
    return slot.mipmapped ? bytes + bytes / 3 : bytes;
}

// Returns a texture handle after clamping the size to between 1 and the device limit. Filter 0 is
// nearest, 1 linear and 2 linear with mipmaps. The table may grow here, so references to other
// texture slots do not survive the call.
std::uint32_t GlDevice::makeTexture (int width, int height, TextureFormat format, std::uint8_t filter,
                                     std::uint8_t wrap, const void* pixels, bool depth)
{
    format = normalised (format);
    const int limit = std::max (deviceCaps.maxTextureSize, 1);
    width = std::max (std::min (width, limit), 1);
    height = std::max (std::min (height, limit), 1);

    // Without linear filtering for 32-bit floats, such a texture falls back to nearest. This must
    // precede the mipmap decision, so that filter 2 loses its mip chain as well.
    if (! depth && (format == TextureFormat::Rgba32f || format == TextureFormat::R32f) && ! deviceCaps.floatLinear)
        filter = 0;
    const bool mipmapped = ! depth && filter == 2;

    const auto handle = takeSlot (textures);
    auto& slot = textures[handle - 1];
    slot.width = width;
    slot.height = height;
    slot.format = format;
    slot.depth = depth;
    slot.mipmapped = mipmapped;
    // Needs the size, format, depth and mipmap fields filled in first.
    memoryEstimate += countedSize (slot);

    gl.glGenTextures (1, &slot.name);
    gl.glActiveTexture (GL_TEXTURE0);
    gl.glBindTexture (GL_TEXTURE_2D, slot.name);

    const GLint minFilter = mipmapped ? GL_LINEAR_MIPMAP_LINEAR : (filter == 1 ? GL_LINEAR : GL_NEAREST);
    const GLint magFilter = filter != 0 ? GL_LINEAR : GL_NEAREST;
    const GLint wrapMode = wrap == 1 ? GL_REPEAT : (wrap == 2 ? GL_MIRRORED_REPEAT : GL_CLAMP_TO_EDGE);
    gl.glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    gl.glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    gl.glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapMode);
    gl.glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapMode);
    gl.glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // A texture without mipmaps is limited to level 0 so that OpenGL regards it as complete.
    gl.glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, mipmapped ? 1000 : 0);

    // Rows are taken as tightly packed. An R8 image 5 texels wide has 5 bytes a row, which the
    // default alignment of 4 would read as 8.
    gl.glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    if (depth)
    {
        gl.glTexImage2D (GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                         nullptr);
    }
    else
    {
        const auto mapping = glFormatOf (format);
        gl.glTexImage2D (GL_TEXTURE_2D, 0, static_cast<GLint> (mapping.internalFormat), width, height, 0,
                         mapping.pixelFormat, mapping.pixelType, pixels);
        if (mipmapped)
            gl.glGenerateMipmap (GL_TEXTURE_2D);
    }
    gl.glBindTexture (GL_TEXTURE_2D, 0);
    return handle;
}

void GlDevice::createTexture (std::uint32_t& texture, int width, int height, TextureFormat format, std::uint8_t filter,
                              std::uint8_t wrap, const void* pixels)
{
    texture = makeTexture (width, height, format, filter, wrap, pixels, false);
}

void GlDevice::updateTexture (std::uint32_t handle, int x, int y, int width, int height, const void* pixels)
{
    auto* slot = liveSlot (textures, handle);
    // Depth textures are refused, as their slot format does not match their storage.
    if (slot == nullptr || pixels == nullptr || slot->depth)
        return;

    const auto mapping = glFormatOf (slot->format);
    gl.glActiveTexture (GL_TEXTURE0);
    gl.glBindTexture (GL_TEXTURE_2D, slot->name);
    gl.glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    gl.glTexSubImage2D (GL_TEXTURE_2D, 0, x, y, width, height, mapping.pixelFormat, mapping.pixelType, pixels);
    // The smaller levels are built from level 0 and would still show the old picture without this.
    if (slot->mipmapped)
        gl.glGenerateMipmap (GL_TEXTURE_2D);
    gl.glBindTexture (GL_TEXTURE_2D, 0);
}

void GlDevice::destroyTexture (std::uint32_t handle)
{
    auto* slot = liveSlot (textures, handle);
    if (slot == nullptr)
        return;
    if (! abandoned)
        gl.glDeleteTextures (1, &slot->name);
    // Needs the slot's fields, so it comes before the reset. Handle 0 never gets this far, which
    // lets destroyTarget pass an absent depth texture.
    lowerEstimate (countedSize (*slot));
    *slot = TextureSlot {};
}

//==============================================================================
void GlDevice::clearDepth()
{
    // OpenGL ES offers the float form of this call and desktop OpenGL traditionally the double
    // form, so the preferred one is chosen by platform, with the float form as a last resort.
    if (deviceCaps.isEs && gl.glClearDepthf != nullptr)
        gl.glClearDepthf (1.0f);
    else if (gl.glClearDepth != nullptr)
        gl.glClearDepth (1.0);
    else if (gl.glClearDepthf != nullptr)
        gl.glClearDepthf (1.0f);
    // glClear obeys the depth mask, so writing is switched on for the clear. It is left off
    // afterwards, and code that wants depth writes must enable them.
    gl.glDepthMask (GL_TRUE);
    gl.glClear (GL_DEPTH_BUFFER_BIT);
    gl.glDepthMask (GL_FALSE);
}

// For changes of framebuffer that should last. Brief switches bind directly and then return to
// trackedFramebuffer, which this method updates.
void GlDevice::bindFramebuffer (GLuint framebuffer)
{
    gl.glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    trackedFramebuffer = framebuffer;
}

// Builds the textures and framebuffer, clears them and returns a handle, or sets target to zero if
// the driver calls the framebuffer incomplete.
void GlDevice::makeTarget (std::uint32_t& target, int width, int height, TextureFormat format, std::uint8_t filter,
                           std::uint8_t wrap, bool withDepth)
{
    format = normalised (format);
    // Formats the device cannot render to step down to one it can, keeping single-channel formats
    // single-channel: R32f becomes R16f with half-float support and R8 without. The slot records
    // the result, which decides whether readPixels accepts the target.
    switch (format)
    {
        case TextureFormat::Rgba32f:
            if (! deviceCaps.floatTargets)
                format = deviceCaps.halfFloatTargets ? TextureFormat::Rgba16f : TextureFormat::Rgba8;
            break;
        case TextureFormat::R32f:
            if (! deviceCaps.floatTargets)
                format = deviceCaps.halfFloatTargets ? TextureFormat::R16f : TextureFormat::R8;
            break;
        case TextureFormat::Rgba16f:
        case TextureFormat::Rg16f:
            if (! deviceCaps.halfFloatTargets)
                format = TextureFormat::Rgba8;
            break;
        case TextureFormat::R16f:
            if (! deviceCaps.halfFloatTargets)
                format = TextureFormat::R8;
            break;
        case TextureFormat::Srgba8:
            if (! deviceCaps.srgbTargets)
                format = TextureFormat::Rgba8;
            break;
        case TextureFormat::Rgba8:
        case TextureFormat::R8: break;
    }
    // Mipmaps would be built once at creation and not follow later drawing, so targets use plain
    // linear filtering.
    if (filter == 2)
        filter = 1;

    const auto colour = makeTexture (width, height, format, filter, wrap, nullptr, false);
    const auto colourName = textures[colour - 1].name;
    // makeTexture may have clamped the size, so the real one is read back for the slot and the
    // depth texture, keeping both attachments equal in size.
    const int actualWidth = textures[colour - 1].width;
    const int actualHeight = textures[colour - 1].height;

    const auto handle = takeSlot (targets);
    {
        auto& slot = targets[handle - 1];
        slot.colour = colour;
        slot.width = actualWidth;
        slot.height = actualHeight;
        slot.format = format;
        gl.glGenFramebuffers (1, &slot.framebuffer);
        gl.glBindFramebuffer (GL_FRAMEBUFFER, slot.framebuffer);
        gl.glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colourName, 0);
    }

    if (withDepth)
    {
        // makeTexture may grow the texture table, so the target slot is looked up again afterwards.
        const auto depth = makeTexture (actualWidth, actualHeight, TextureFormat::Rgba8, 0, 0, nullptr, true);
        targets[handle - 1].depth = depth;
        gl.glFramebufferTexture2D (GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, textures[depth - 1].name, 0);
    }

    const bool complete = gl.glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.glViewport (0, 0, actualWidth, actualHeight);
    // The clear obeys the colour mask, so all channels are opened first. New texture storage has
    // undefined contents until this clear. These settings stay in force; only the framebuffer
    // binding is put back below.
    gl.glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
    gl.glClear (GL_COLOR_BUFFER_BIT);
    if (complete && withDepth)
        clearDepth();
    gl.glBindFramebuffer (GL_FRAMEBUFFER, trackedFramebuffer);

    if (! complete)
    {
        // Frees the framebuffer and both textures through the usual path, so the estimate drops
        // back too.
        destroyTarget (handle);
        target = 0;
        return;
    }
    target = handle;
}

// The texture still belongs to the target: it must not be destroyed separately, and its handle
// ends with the target.
void GlDevice::targetTexture (std::uint32_t& texture, std::uint32_t target)
{
    const auto* slot = liveSlot (targets, target);
    texture = slot != nullptr ? slot->colour : 0;
}

void GlDevice::targetDepthTexture (std::uint32_t& texture, std::uint32_t target)
{
    const auto* slot = liveSlot (targets, target);
    texture = slot != nullptr ? slot->depth : 0;
}

// Gives the OpenGL name behind a handle, or zero if the handle is not live.
std::uint32_t GlDevice::textureName (std::uint32_t texture) const
{
    const auto* slot = liveSlot (textures, texture);
    return slot != nullptr ? slot->name : 0;
}

bool GlDevice::targetSize (std::uint32_t target, int& width, int& height) const
{
    // The host's surface has no slot in the table, so it is answered first from the recorded host
    // size.
    if (target == HostTarget)
    {
        width = hostWidth;
        height = hostHeight;
        return true;
    }
    const auto* slot = liveSlot (targets, target);
    if (slot == nullptr)
        return false;
    width = slot->width;
    height = slot->height;
    return true;
}

void GlDevice::destroyTarget (std::uint32_t handle)
{
    auto* slot = liveSlot (targets, handle);
    if (slot == nullptr)
        return;

    if (! abandoned)
    {
        // Deleting a bound framebuffer makes OpenGL fall back to framebuffer 0, which may not be
        // the host's. Moving to the host's first keeps trackedFramebuffer true.
        if (slot->framebuffer == trackedFramebuffer)
            bindFramebuffer (hostFramebuffer);
        gl.glDeleteFramebuffers (1, &slot->framebuffer);
    }
    // Copied out because the slot is cleared before the textures are destroyed.
    const auto colour = slot->colour;
    const auto depth = slot->depth;
    *slot = TargetSlot {};
    destroyTexture (colour);
    destroyTexture (depth);
}

} // namespace vek::visual::v1::render::opengl
