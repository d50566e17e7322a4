/*
 * Obtains a linked program by the cheapest route that works and retires it in a way that makes the
 * next request cheap. createProgram hashes the final shader text, then tries a live program, the
 * pool, the disk cache and at last a compile. destroyProgram runs the other way: it hands shared
 * programs on, stores unsaved binaries and moves the program into the pool. The hash links all of
 * these stages, and needsSave travels with a program until its binary has been offered to the
 * cache.
 */
#include "GlDeviceImpl.h"

#include "Visual/Engine/ProgramText.h"

// Programs: compiling, the binary cache and the pool of retired programs.
namespace vek::visual::v1::render::opengl
{

// Leaves a shader for the caller to delete on success. On failure it deletes the shader itself,
// sets the output to zero and fills error with the program name, the stage and the driver's log.
bool GlDevice::compileStage (GLenum type, const std::string& text, const char* stageName, const ProgramDesc& desc,
                             GLuint& shader, std::string& error)
{
    shader = gl.glCreateShader (type);
    const GLchar* source = text.c_str();
    const auto length = static_cast<GLint> (text.size());
    gl.glShaderSource (shader, 1, &source, &length);
    gl.glCompileShader (shader);

    GLint compiled = GL_FALSE;
    gl.glGetShaderiv (shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE)
        return true;

    GLint logLength = 0;
    gl.glGetShaderiv (shader, GL_INFO_LOG_LENGTH, &logLength);
    // The reported length includes the closing null and may be zero, so at least one byte is
    // reserved to keep the buffer valid.
    std::string log (static_cast<std::size_t> (std::max (logLength, 1)), '\0');
    GLsizei written = 0;
    gl.glGetShaderInfoLog (shader, static_cast<GLsizei> (log.size()), &written, log.data());
    // The written count leaves out the closing null, so this cuts it off: a log of "bad" reports
    // length 4 and writes 3. The clamp guards against a count outside the buffer.
    log.resize (static_cast<std::size_t> (std::clamp<GLsizei> (written, 0, static_cast<GLsizei> (log.size()))));

    error = std::string (desc.name != nullptr ? desc.name : "") + ": " + stageName + ": " + log;
    gl.glDeleteShader (shader);
    shader = 0;
    return false;
}

void GlDevice::bindProgramInterface (GLuint name, const ProgramDesc& desc)
{
    // A block that the shaders do not use is reported as GL_INVALID_INDEX and skipped, which is
    // normal and not an error.
    const auto frameIndex = gl.glGetUniformBlockIndex (name, "VekFrame");
    if (frameIndex != GL_INVALID_INDEX)
        gl.glUniformBlockBinding (name, frameIndex, frameBlockBinding);
    const auto sceneIndex = gl.glGetUniformBlockIndex (name, "VekScene");
    if (sceneIndex != GL_INVALID_INDEX)
        gl.glUniformBlockBinding (name, sceneIndex, sceneBlockBinding);

    // glUniform1i writes to the current program, so this one must be in use while its samplers are
    // set. Afterwards no program is current, and drawing code has to select one again.
    gl.glUseProgram (name);
    const int samplers = std::clamp (desc.samplerCount, 0, ProgramDesc::maxSamplers);
    for (int i = 0; i < samplers; ++i)
    {
        // A missing name keeps its place in the numbering. With samplers a, null, b, a reads unit
        // 0 and b reads unit 2.
        if (desc.samplers[i] == nullptr)
            continue;
        // The location is -1 when the linker has dropped an unused sampler.
        const auto location = gl.glGetUniformLocation (name, desc.samplers[i]);
        if (location >= 0)
            gl.glUniform1i (location, i);
    }
    gl.glUseProgram (0);
}

// On failure returns false with error filled, and program is left as the caller had it.
bool GlDevice::createProgram (const ProgramDesc& desc, std::uint32_t& program, std::string& error)
{
    const auto vertexText = buildProgramText (desc, 0, deviceCaps.isEs);
    const auto fragmentText = buildProgramText (desc, 1, deviceCaps.isEs);
    const auto hash = ProgramBinaryCache::programHash (vertexText, fragmentText, desc);

    GLuint name = 0;
    bool needsSave = false;

    // An equal hash means the same program is already in use, so the new slot shares its OpenGL
    // name. It also copies needsSave, so that the binary is still saved whichever slot goes last.
    for (const auto& slot : programs)
    {
        if (slot.live && slot.hash == hash && slot.name != 0)
        {
            name = slot.name;
            needsSave = slot.needsSave;
            ++counters.reused;
            break;
        }
    }

    if (name == 0)
    {
        const auto pooled = std::find_if (pool.begin(), pool.end(), [hash] (const auto& p) { return p.hash == hash; });
        if (pooled != pool.end())
        {
            name = pooled->name;
            // Must leave the pool now, or a later trim would delete a program that is in use
            // again. needsSave stays false because destroyProgram dealt with saving before the
            // program was pooled.
            pool.erase (pooled);
            ++counters.reused;
        }
    }

    if (name == 0 && cacheActive())
    {
        // A binary that is absent or refused is no failure: as long as name is still zero, the
        // source is compiled below.
        switch (cache.load (gl, hash, driverHash, name))
        {
            case ProgramBinaryCache::LoadResult::loaded: ++counters.loaded; break;
            case ProgramBinaryCache::LoadResult::rejected: ++counters.rejected; break;
            case ProgramBinaryCache::LoadResult::missing: break;
        }
    }

    if (name == 0)
    {
        GLuint vertexShader = 0, fragmentShader = 0;
        if (! compileStage (GL_VERTEX_SHADER, vertexText, "vertex", desc, vertexShader, error))
            return false;
        if (! compileStage (GL_FRAGMENT_SHADER, fragmentText, "fragment", desc, fragmentShader, error))
        {
            // The vertex stage has already succeeded, so its shader has to be freed here.
            gl.glDeleteShader (vertexShader);
            return false;
        }

        name = gl.glCreateProgram();
        if (cacheActive())
        {
            // The hint takes effect at link time, so it must come before glLinkProgram.
            gl.glProgramParameteri (name, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
            needsSave = true;
        }
        gl.glAttachShader (name, vertexShader);
        gl.glAttachShader (name, fragmentShader);
        gl.glLinkProgram (name);
        // The linked program keeps its own code. Detaching first lets the deletes free the shaders
        // at once instead of when the program dies.
        gl.glDetachShader (name, vertexShader);
        gl.glDetachShader (name, fragmentShader);
        gl.glDeleteShader (vertexShader);
        gl.glDeleteShader (fragmentShader);

        GLint linked = GL_FALSE;
        gl.glGetProgramiv (name, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE)
        {
            GLint logLength = 0;
            gl.glGetProgramiv (name, GL_INFO_LOG_LENGTH, &logLength);
            std::string log (static_cast<std::size_t> (std::max (logLength, 1)), '\0');
            GLsizei written = 0;
            gl.glGetProgramInfoLog (name, static_cast<GLsizei> (log.size()), &written, log.data());
            log.resize (static_cast<std::size_t> (std::clamp<GLsizei> (written, 0, static_cast<GLsizei> (log.size()))));
            error = std::string (desc.name != nullptr ? desc.name : "") + ": link failed: " + log;
            gl.glDeleteProgram (name);
            return false;
        }
        ++counters.compiled;
    }

    // Done for every route, not just after a link, because a program loaded from a binary starts
    // with its uniforms at their initial values.
    bindProgramInterface (name, desc);

    // Taken only after everything that can fail, so a failed program leaves no live slot behind.
    const auto handle = takeSlot (programs);
    auto& slot = programs[handle - 1];
    slot.name = name;
    slot.hash = hash;
    slot.needsSave = needsSave;
    program = handle;
    return true;
}

void GlDevice::destroyProgram (std::uint32_t handle)
{
    auto* slot = liveSlot (programs, handle);
    if (slot == nullptr)
        return;

    // Looks for another live slot with the same name. If slots 1 and 3 share name 7, destroying
    // handle 1 clears slot 1 and passes on its unsaved mark, while program 7 lives until handle 3
    // is destroyed.
    for (std::uint32_t i = 0; i < programs.size(); ++i)
    {
        auto& other = programs[i];
        if (i + 1 != handle && other.live && other.name == slot->name && slot->name != 0)
        {
            other.needsSave = other.needsSave || slot->needsSave;
            *slot = ProgramSlot {};
            return;
        }
    }

    if (! abandoned)
    {
        // The binary is read from the OpenGL program, so it must be stored before the pool trim
        // below can delete that program.
        if (slot->needsSave && cacheActive() && cache.store (gl, slot->hash, driverHash, slot->name))
            ++counters.saved;

        if (slot->name != 0)
        {
            if (slot->hash != 0 && poolCapacity > 0)
            {
                // Newest at the back. With a capacity of 2 and A and B in the pool, retiring C
                // deletes A and leaves B and C.
                pool.push_back ({ slot->hash, slot->name, ++lastSequence });
                while (pool.size() > poolCapacity)
                {
                    gl.glDeleteProgram (pool.front().name);
                    pool.erase (pool.begin());
                }
            }
            else
            {
                // With no pool or no hash to find it by, the program could not be revived, so it
                // is deleted at once.
                gl.glDeleteProgram (slot->name);
            }
        }
    }

    *slot = ProgramSlot {};
}

} // namespace vek::visual::v1::render::opengl
