/*
 * Implements the render device on OpenGL or OpenGL ES through entry points fetched with a caller's
 * loader. Programs, buffers, textures and targets sit in slot tables, and callers hold one-based
 * slot numbers that are checked on use. Loading probes the context once and fills the capabilities
 * that later calls branch on. A frame runs saveHostState, then beginPass, uploadBlock and draw,
 * then restoreHostState; the framebuffer and size noted at the start serve the rest of it. A
 * program is looked for among live slots, released programs and the binary cache before text is
 * compiled.
 */
#include "GlDevice.h"

#include "../ProgramText.h"
#include "GlFunctions.h"
#include "ProgramBinaryCache.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace vek::visual::v1::render
{
namespace
{
// Units 0 to 15 are cleared at both ends of a frame and bound again by each draw. The draw call's
// texture array is read at every index below this value, so it must hold at least 16 entries.
constexpr int textureUnits = 16;
constexpr int readbackSlots = 4;
// Size of the query ring. At most four finished measurements can wait unread; a frame whose query
// is still busy goes unmeasured.
constexpr int timerQueryCount = 4;
// Uniform buffer binding points. bindProgramInterface ties the shader blocks to these numbers and
// draw binds the buffers to them, so both must keep using the same constants.
constexpr std::uint32_t frameBlockBinding = 0;
constexpr std::uint32_t sceneBlockBinding = 1;

// The pixel format and type describe the data a caller hands over, while bytesPerTexel is what the
// stored texture is counted as. The two can differ: an Rgba16f upload takes four 32-bit floats, 16
// bytes a texel, but counts as 8.
struct FormatGl
{
    GLenum internalFormat;
    GLenum pixelFormat;
    GLenum pixelType;
    std::uint64_t bytesPerTexel;
};

// Rgba8 and values outside the enumeration leave the switch and share the last return, so there is
// a mapping for every input.
FormatGl glFormatOf (TextureFormat format)
{
    switch (format)
    {
        case TextureFormat::Rgba16f: return { GL_RGBA16F, GL_RGBA, GL_FLOAT, 8 };
        case TextureFormat::R8: return { GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1 };
        case TextureFormat::R16f: return { GL_R16F, GL_RED, GL_FLOAT, 2 };
        case TextureFormat::Rg16f: return { GL_RG16F, GL_RG, GL_FLOAT, 4 };
        case TextureFormat::Rgba32f: return { GL_RGBA32F, GL_RGBA, GL_FLOAT, 16 };
        case TextureFormat::R32f: return { GL_R32F, GL_RED, GL_FLOAT, 4 };
        case TextureFormat::Srgba8: return { GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4 };
        case TextureFormat::Rgba8: break;
    }
    return { GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4 };
}

// Turns any value numbered above Srgba8 into Rgba8, so a bad number from a caller is never stored
// in a slot. A format added after Srgba8 would be swallowed here until the comparison is moved on.
TextureFormat normalised (TextureFormat format)
{
    return static_cast<std::uint8_t> (format) <= static_cast<std::uint8_t> (TextureFormat::Srgba8) ? format
                                                                                                  : TextureFormat::Rgba8;
}

// One pixel transfer. allocated is the storage the buffer has now, bytes is the length of the last
// transfer started, and pending tells finishReadback that there is something to collect.
struct ReadbackSlot
{
    GLuint buffer = 0;
    std::uint64_t allocated = 0;
    std::uint64_t bytes = 0;
    bool pending = false;
};

// Several live slots may carry the same GL program name when their text hashes match, so a name
// may be released only when the last of them goes. needsSave marks a program that was linked from
// text and whose binary has not been written yet.
struct ProgramSlot
{
    GLuint name = 0;
    bool live = false;
    std::uint64_t hash = 0;
    bool needsSave = false;
};

// Kinds 1 and 2 are index buffers, with 16-bit and 32-bit indices; other kinds bind as vertex
// data. size is both the bound for updates and the amount taken off the memory estimate on
// destruction.
struct BufferSlot
{
    GLuint name = 0;
    GLenum target = GL_ARRAY_BUFFER;
    std::uint64_t size = 0;
    bool dynamic = false;
    bool live = false;
    std::uint8_t kind = 0;
};

// countedSize works from these fields at creation and again at destruction, so size, format, depth
// and mipmapped must not change while the slot is live, or the memory estimate drifts.
struct TextureSlot
{
    GLuint name = 0;
    int width = 0;
    int height = 0;
    TextureFormat format = TextureFormat::Rgba8;
    bool live = false;
    bool depth = false;
    bool mipmapped = false;
};

// colour and depth are handles into the texture table, not GL names, and the target owns both
// textures. A depth of 0 means there is no depth attachment.
struct TargetSlot
{
    GLuint framebuffer = 0;
    std::uint32_t colour = 0;
    std::uint32_t depth = 0;
    int width = 0;
    int height = 0;
    TextureFormat format = TextureFormat::Rgba8;
    bool live = false;
};

// A linked program without any live slot, kept so that the same text can be used again without
// linking.
struct PooledProgram
{
    std::uint64_t hash = 0;
    GLuint name = 0;
    std::uint64_t sequence = 0;
};

// Turns a handle into its slot, or null for 0, a number past the table, or a freed slot. Handle 1
// is element 0. The pointer is good only until the table grows, so it must not be held across
// takeSlot on the same table.
template <typename Slot>
Slot* liveSlot (std::vector<Slot>& table, std::uint32_t handle)
{
    if (handle == 0 || handle > table.size() || ! table[handle - 1].live)
        return nullptr;
    return &table[handle - 1];
}

template <typename Slot>
const Slot* liveSlot (const std::vector<Slot>& table, std::uint32_t handle)
{
    if (handle == 0 || handle > table.size() || ! table[handle - 1].live)
        return nullptr;
    return &table[handle - 1];
}

// The first free slot is reused so that handle numbers stay small and a freed number comes back.
template <typename Slot>
std::uint32_t takeSlot (std::vector<Slot>& table)
{
    // With handles 1 and 3 live and 2 free, this returns 2. With no free slot the table grows by
    // one, which may move its elements and invalidate pointers and references into it.
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        if (! table[i].live)
        {
            // The old contents are wiped first, because abandonAll only clears the live flag and
            // leaves stale GL names behind.
            table[i] = Slot {};
            table[i].live = true;
            return static_cast<std::uint32_t> (i + 1);
        }
    }
    table.emplace_back();
    table.back().live = true;
    return static_cast<std::uint32_t> (table.size());
}

// Gives an empty string for null, since building a std::string from a null pointer is undefined.
std::string textOf (const GLubyte* text)
{
    return text != nullptr ? std::string (reinterpret_cast<const char*> (text)) : std::string();
}

class GlDevice final : public RenderDevice
{
public:
    GlDevice() = default;
    // Copying is ruled out because two devices would delete the same GL names.
    GlDevice (const GlDevice&) = delete;
    GlDevice& operator= (const GlDevice&) = delete;
    ~GlDevice() override;

    bool load (GlProc loader, void* userData, std::string& error);
    // Sets only the flag that keeps the destructor and the destroy methods from calling GL.
    // abandonAll also empties the tables.
    void markAbandoned() { abandoned = true; }

    const DeviceCaps& caps() const override { return deviceCaps; }

    bool createProgram (const ProgramDesc& desc, std::uint32_t& program, std::string& error) override;
    void destroyProgram (std::uint32_t program) override;

    void createBuffer (std::uint32_t& buffer, std::uint8_t kind, std::uint64_t size, const void* data,
                       bool dynamic) override;
    void updateBuffer (std::uint32_t buffer, std::uint64_t offset, std::uint64_t count, const void* data) override;
    void destroyBuffer (std::uint32_t buffer) override;

    void createTexture (std::uint32_t& texture, int width, int height, TextureFormat format, std::uint8_t filter,
                        std::uint8_t wrap, const void* pixels) override;
    void updateTexture (std::uint32_t texture, int x, int y, int width, int height, const void* pixels) override;
    void destroyTexture (std::uint32_t texture) override;

    void createTarget (std::uint32_t& target, int width, int height, TextureFormat format, std::uint8_t filter,
                       std::uint8_t wrap) override
    {
        makeTarget (target, width, height, format, filter, wrap, false);
    }
    void targetTexture (std::uint32_t& texture, std::uint32_t target) override;
    // Gives the GL name behind a handle, or 0 for a handle that is not live. draw relies on that 0
    // to unbind a unit.
    std::uint32_t textureName (std::uint32_t texture) const override;
    bool targetSize (std::uint32_t target, int& width, int& height) const override;
    void createDepthTarget (std::uint32_t& target, int width, int height, TextureFormat format, std::uint8_t filter,
                            std::uint8_t wrap) override
    {
        makeTarget (target, width, height, format, filter, wrap, true);
    }
    void targetDepthTexture (std::uint32_t& texture, std::uint32_t target) override;
    void destroyTarget (std::uint32_t target) override;

    void saveHostState (int hostWidth, int hostHeight) override;
    void restoreHostState() override;
    void beginPass (std::uint32_t target, const float* clearColour) override;
    void setViewport (int x, int y, int width, int height) override;
    void uploadBlock (const void* bytes, std::uint32_t count) override;
    void draw (const DrawCall& call) override;
    void reserved23() override {}

    bool readPixels (std::uint32_t target, int x, int y, int width, int height, std::uint8_t* out) override;
    bool startReadback (int slot, std::uint32_t target) override;
    bool finishReadback (int slot, std::uint8_t* out, std::uint64_t capacity) override;
    void releaseReadback() override;

    void beginTiming() override;
    void endTiming() override;
    bool timingResult (float& milliseconds) override;
    void finish() override { gl.glFinish(); }
    bool checkReset() override;
    void abandonAll() override;

    std::uint32_t liveObjectCount() const override;
    std::uint32_t hadErrors() override;
    std::uint64_t memoryInUse() const override { return memoryEstimate; }
    void setCacheFolder (const std::string& folder) override { cache.setFolder (folder); }
    void stats (ProgramStats& out) const override;
    void flushDeferredDeletes() override;

private:
    friend bool loadGlEntryPoints (GlDevice& device, GlProc loader, void* userData, std::string& error);

    bool hasExtension (const char* name) const;
    void findResetStatus (GlProc loader, void* userData);
    bool canRender (GLenum internalFormat);
    std::uint32_t drainErrors (int limit) const;

    // Needs both driver support and a folder. createProgram and destroyProgram each ask again, so
    // changing the folder between them changes whether a binary is written.
    bool cacheActive() const { return deviceCaps.programBinary && ! cache.folder().empty(); }
    bool compileStage (GLenum type, const std::string& text, const char* stageName, const ProgramDesc& desc,
                       GLuint& shader, std::string& error);
    void bindProgramInterface (GLuint name, const ProgramDesc& desc);

    void makeTarget (std::uint32_t& target, int width, int height, TextureFormat format, std::uint8_t filter,
                     std::uint8_t wrap, bool withDepth);
    std::uint32_t makeTexture (int width, int height, TextureFormat format, std::uint8_t filter, std::uint8_t wrap,
                               const void* pixels, bool depth);
    std::uint64_t countedSize (const TextureSlot& slot) const;
    void clearDepth();
    void bindFramebuffer (GLuint framebuffer);
    void setAttributes (std::uint32_t buffer, const VertexLayout& layout, GLuint firstLocation, GLuint divisor);
    // Stops at zero instead of wrapping the unsigned value: taking 150 from an estimate of 100
    // leaves 0.
    void lowerEstimate (std::uint64_t bytes) { memoryEstimate -= std::min (memoryEstimate, bytes); }

    std::vector<ReadbackSlot> readbacks = std::vector<ReadbackSlot> (readbackSlots);
    GlFunctions gl;
    DeviceCaps deviceCaps;
    std::vector<ProgramSlot> programs;
    std::vector<BufferSlot> buffers;
    std::vector<TextureSlot> textures;
    std::vector<TargetSlot> targets;
    // Holds the bottom-up rows that readPixels turns over. It grows to the largest request and is
    // then reused.
    std::vector<std::uint8_t> scratch;

    // The single vertex array for all draws. Attribute state stays in it from one draw to the
    // next, which is why setAttributes also switches off the locations it does not use.
    GLuint vertexArray = 0;
    GLuint frameBlock = 0;
    GLuint sceneBlock = 0;

    GLuint hostFramebuffer = 0;
    // The framebuffer the current pass draws to. Code that binds another one for a moment goes
    // back to this, so pass changes must go through bindFramebuffer to keep it true.
    GLuint trackedFramebuffer = 0;
    // Mirrors GL_FRAMEBUFFER_SRGB on desktop GL, so that beginPass switches it only on a change.
    bool srgbOn = false;
    int hostWidth = 1;
    int hostHeight = 1;

    // The queries form a ring: timingsStarted modulo 4 is the next one to use and oldestUnread the
    // next one to read. A busy entry has been ended but its result has not been fetched.
    GLuint queries[timerQueryCount] {};
    bool queryBusy[timerQueryCount] {};
    // Goes up when a measurement ends, not when it begins, so beginTiming and endTiming work out
    // the same ring index.
    std::uint32_t timingsStarted = 0;
    std::uint32_t oldestUnread = 0;
    bool measuring = false;
    // Processor timing measures one frame in fifteen; the counter starts so that the first call measures.
    int cpuFrameCounter = 14;
    bool cpuRunning = false;
    bool cpuReady = false;
    float cpuResult = 0.0f;
    std::chrono::steady_clock::time_point cpuStart;

    // Once set it stays set. From then on GL names are forgotten rather than deleted.
    bool abandoned = false;
    std::uint64_t drawCount = 0;
    std::uint64_t memoryEstimate = 0;

    // Released programs with the oldest at the front, the end that is dropped when the pool is
    // over its capacity.
    std::vector<PooledProgram> pool;
    std::size_t poolCapacity = 0;
    std::uint64_t lastSequence = 0;

    ProgramBinaryCache cache;
    std::uint32_t driverHash = 0;
    ProgramStats counters;
};

//==============================================================================
bool loadGlEntryPoints (GlDevice& device, GlProc loader, void* userData, std::string& error)
{
    // Probes the context in a fixed order: entry points, version, capabilities that depend on the
    // version, then the objects the device owns. Any false return leaves the device half filled,
    // and the caller must mark it abandoned before it is destroyed.
    auto& gl = device.gl;
    auto& caps = device.deviceCaps;

    bool allFound = true;
    std::string firstMissing;
#define VEK_GL_LOOKUP_REQUIRED(type, name)                                     \
    gl.name = reinterpret_cast<type> (loader (userData, #name));               \
    if (gl.name == nullptr)                                                    \
    {                                                                          \
        if (allFound)                                                          \
            firstMissing = "missing " #name;                                   \
        allFound = false;                                                      \
    }
    // All required names are looked up even after a miss, but the error text names only the first
    // one missing.
    VEK_GL_REQUIRED (VEK_GL_LOOKUP_REQUIRED)
#undef VEK_GL_LOOKUP_REQUIRED

    if (! allFound)
    {
        error = "contextUnavailable: " + firstMissing;
        return false;
    }

#define VEK_GL_LOOKUP_OPTIONAL(type, name) gl.name = reinterpret_cast<type> (loader (userData, #name));
    // An optional entry point that is not found stays null and does not fail the load, so code
    // that uses one must test it or a capability derived from it.
    VEK_GL_OPTIONAL (VEK_GL_LOOKUP_OPTIONAL)
#undef VEK_GL_LOOKUP_OPTIONAL

    device.drainErrors (64);

    const auto* versionText = gl.glGetString (GL_VERSION);
    if (versionText == nullptr)
    {
        error = "contextUnavailable: no GL_VERSION (no current context?)";
        return false;
    }
    const auto version = textOf (versionText);
    const auto renderer = textOf (gl.glGetString (GL_RENDERER));
    const auto vendor = textOf (gl.glGetString (GL_VENDOR));

    // OpenGL ES version strings begin with these nine characters by specification, and desktop
    // ones begin with the version number.
    caps.isEs = version.compare (0, 9, "OpenGL ES") == 0;

    // Contexts older than 3.0 do not know these two queries. The values then stay 0, the error is
    // thrown away, and the version check below refuses the context.
    GLint major = 0, minor = 0;
    gl.glGetIntegerv (GL_MAJOR_VERSION, &major);
    gl.glGetIntegerv (GL_MINOR_VERSION, &minor);
    gl.glGetError();
    caps.versionMajor = major;
    caps.versionMinor = minor;

    // The floor is OpenGL ES 3.0 or desktop OpenGL 3.3. Desktop 3.2 fails on the minor number,
    // while ES 3.0 passes.
    const bool tooOld = caps.isEs ? major < 3 : (major < 3 || (major == 3 && minor < 3));
    if (tooOld)
    {
        error = "contextUnavailable: " + version;
        return false;
    }

    // Must come after the version fields are set, because it chooses the function name from them.
    device.findResetStatus (loader, userData);

    caps.description = vendor + " / " + renderer + " / " + version;
    // The description contains the driver's version text, so a driver whose text changes gets
    // other cache file names and does not pick up binaries made under the old text.
    device.driverHash = ProgramBinaryCache::driverHash (caps.description);

    GLint maxTexture = 0;
    gl.glGetIntegerv (GL_MAX_TEXTURE_SIZE, &maxTexture);
    caps.maxTextureSize = maxTexture;

    // On ES exactly one of timerQueries and cpuTiming ends up true, depending on whether the
    // 64-bit result function was kept. Desktop GL has no processor fallback, so without that
    // function it reports no timings.
    if (caps.isEs)
    {
        // Mali drivers report the disjoint timer extension but their results cannot be trusted.
        if (renderer.find ("Mali") != std::string::npos)
            gl.glGetQueryObjectui64v = nullptr;
        else if (device.hasExtension ("GL_EXT_disjoint_timer_query"))
            gl.glGetQueryObjectui64v =
                reinterpret_cast<PFNGLGETQUERYOBJECTUI64VPROC> (loader (userData, "glGetQueryObjectui64vEXT"));
        else
            gl.glGetQueryObjectui64v = nullptr;

        caps.timerQueries = gl.glGetQueryObjectui64v != nullptr;
        caps.cpuTiming = ! caps.timerQueries;
        if (caps.timerQueries)
        {
            // Reading the disjoint flag also resets it, so an interruption from before this point
            // does not spoil the first results.
            GLint disjoint = 0;
            gl.glGetIntegerv (glGpuDisjointExt, &disjoint);
        }
        gl.glGetError();
    }
    else
    {
        caps.timerQueries = gl.glGetQueryObjectui64v != nullptr;
        caps.cpuTiming = false;
    }

    gl.glGenVertexArrays (1, &device.vertexArray);
    gl.glGenBuffers (1, &device.frameBlock);
    gl.glGenBuffers (1, &device.sceneBlock);
    if (caps.timerQueries)
        gl.glGenQueries (timerQueryCount, device.queries);

    // Rendering support is found by trying it on a small framebuffer rather than by trusting
    // version numbers. makeTarget picks its fallback formats from these three answers.
    caps.halfFloatTargets = device.canRender (GL_RGBA16F);
    caps.srgbTargets = device.canRender (GL_SRGB8_ALPHA8);
    caps.floatTargets = device.canRender (GL_RGBA32F);
    caps.floatLinear = caps.isEs ? device.hasExtension ("GL_OES_texture_float_linear") : true;
    // Blending into 32-bit float targets is an extra on ES, so being able to render to them is not
    // enough there.
    caps.floatBlend = caps.floatTargets && (! caps.isEs || device.hasExtension ("GL_EXT_float_blend"));

    GLint drawBuffers = 1;
    gl.glGetIntegerv (GL_MAX_DRAW_BUFFERS, &drawBuffers);
    caps.maxDrawBuffers = std::max (drawBuffers, 1);

    // True from desktop 4.3 or ES 3.1 on, despite the name mentioning only the desktop version.
    caps.atLeastGl43 = caps.isEs ? (major > 3 || (major == 3 && minor >= 1)) : (major > 4 || (major == 4 && minor >= 3));

    // Program binaries are core in ES 3.0 and desktop 4.1; an older desktop context needs the
    // extension.
    const bool binariesPossible = caps.isEs || major > 4 || (major == 4 && minor >= 1)
                                  || device.hasExtension ("GL_ARB_get_program_binary");
    caps.programBinary = false;
    if (binariesPossible)
    {
        gl.glGetProgramBinary = reinterpret_cast<PFNGLGETPROGRAMBINARYPROC> (loader (userData, "glGetProgramBinary"));
        gl.glProgramBinary = reinterpret_cast<PFNGLPROGRAMBINARYPROC> (loader (userData, "glProgramBinary"));
        gl.glProgramParameteri =
            reinterpret_cast<PFNGLPROGRAMPARAMETERIPROC> (loader (userData, "glProgramParameteri"));
        // A driver may offer the functions and still support no binary format, in which case there
        // is nothing to store or load. The format count is therefore tested together with the
        // pointers.
        GLint formats = 0;
        gl.glGetIntegerv (GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
        caps.programBinary = formats > 0 && gl.glGetProgramBinary != nullptr && gl.glProgramBinary != nullptr
                             && gl.glProgramParameteri != nullptr;
    }
    // Leaves the three pointers either all set or all null, in step with the capability flag.
    if (! caps.programBinary)
    {
        gl.glGetProgramBinary = nullptr;
        gl.glProgramBinary = nullptr;
        gl.glProgramParameteri = nullptr;
    }

    // Limits how many released programs are kept for reuse: 16 on ES and 48 on desktop. With 0,
    // destroyProgram would delete at once.
    device.poolCapacity = caps.isEs ? 16 : 48;
    device.drainErrors (32);
    return true;
}

//==============================================================================
GlDevice::~GlDevice()
{
    // An abandoned device leaves its names to the context that is gone or was never usable.
    if (abandoned)
        return;

    // Targets go first because each one also destroys its colour and depth textures, so the
    // texture loop then meets only those created on their own.
    for (std::uint32_t i = 0; i < targets.size(); ++i)
        if (targets[i].live)
            destroyTarget (i + 1);
    for (std::uint32_t i = 0; i < textures.size(); ++i)
        if (textures[i].live)
            destroyTexture (i + 1);
    for (std::uint32_t i = 0; i < buffers.size(); ++i)
        if (buffers[i].live)
            destroyBuffer (i + 1);
    // Through destroyProgram, so binaries still owed to the cache are written before the names go.
    for (std::uint32_t i = 0; i < programs.size(); ++i)
        if (programs[i].live)
            destroyProgram (i + 1);
    // The loop above has only moved programs into the pool, up to its capacity; this deletes them.
    flushDeferredDeletes();
    releaseReadback();

    if (vertexArray != 0)
        gl.glDeleteVertexArrays (1, &vertexArray);
    if (frameBlock != 0)
        gl.glDeleteBuffers (1, &frameBlock);
    if (sceneBlock != 0)
        gl.glDeleteBuffers (1, &sceneBlock);
    if (deviceCaps.timerQueries)
        gl.glDeleteQueries (timerQueryCount, queries);
}

bool GlDevice::load (GlProc loader, void* userData, std::string& error)
{
    return loadGlEntryPoints (*this, loader, userData, error);
}

// Reads and clears queued GL errors and returns how many there were. The limit keeps a context
// that reports an error on every call from holding the loop forever.
std::uint32_t GlDevice::drainErrors (int limit) const
{
    std::uint32_t taken = 0;
    for (int i = 0; i < limit; ++i)
    {
        if (gl.glGetError() == GL_NO_ERROR)
            break;
        ++taken;
    }
    return taken;
}

// Asks for extensions one by one, since the single combined string is not available in core
// profiles. Length and bytes must both match, so a name that is only the beginning of a longer one
// does not count.
bool GlDevice::hasExtension (const char* name) const
{
    const auto length = std::strlen (name);
    GLint count = 0;
    gl.glGetIntegerv (GL_NUM_EXTENSIONS, &count);

    bool found = false;
    for (GLint i = 0; i < count && ! found; ++i)
    {
        const auto* extension = reinterpret_cast<const char*> (gl.glGetStringi (GL_EXTENSIONS, static_cast<GLuint> (i)));
        found = extension != nullptr && std::strlen (extension) == length && std::memcmp (extension, name, length) == 0;
    }
    gl.glGetError();
    return found;
}

void GlDevice::findResetStatus (GlProc loader, void* userData)
{
    const int major = deviceCaps.versionMajor, minor = deviceCaps.versionMinor;
    // The reset query is core from ES 3.2 and desktop 4.5. Below that an extension must provide
    // it, and the name to load depends on which one.
    const bool core = deviceCaps.isEs ? (major > 3 || (major == 3 && minor >= 2)) : (major > 4 || (major == 4 && minor >= 5));

    const char* function = nullptr;
    if (core)
    {
        function = "glGetGraphicsResetStatus";
    }
    else
    {
        GLint count = 0;
        gl.glGetIntegerv (GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count && function == nullptr; ++i)
        {
            const auto* raw = reinterpret_cast<const char*> (gl.glGetStringi (GL_EXTENSIONS, static_cast<GLuint> (i)));
            if (raw == nullptr)
                continue;
            const std::string_view extension (raw);
            // The same extension carries the KHR suffix on its functions in ES but not on desktop.
            // The loop stops at the first extension that yields a name.
            if (extension == "GL_KHR_robustness")
                function = deviceCaps.isEs ? "glGetGraphicsResetStatusKHR" : "glGetGraphicsResetStatus";
            else if (deviceCaps.isEs && extension == "GL_EXT_robustness")
                function = "glGetGraphicsResetStatusEXT";
            else if (! deviceCaps.isEs && extension == "GL_ARB_robustness")
                function = "glGetGraphicsResetStatusARB";
        }
    }
    gl.glGetError();

    // Without a known name the pointer is null, and checkReset then reports no reset.
    gl.glGetGraphicsResetStatus =
        function != nullptr ? reinterpret_cast<PFNGLGETGRAPHICSRESETSTATUSPROC> (loader (userData, function)) : nullptr;
}

// Builds a 4 by 4 texture of the format, attaches it to a temporary framebuffer and asks whether
// that is complete. The earlier framebuffer binding is put back, while unit state is left with no
// 2D texture bound.
bool GlDevice::canRender (GLenum internalFormat)
{
    GLuint texture = 0;
    gl.glGenTextures (1, &texture);
    gl.glBindTexture (GL_TEXTURE_2D, texture);
    const GLint filter = internalFormat == GL_RGBA32F ? GL_NEAREST : GL_LINEAR;
    gl.glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    const GLenum type = internalFormat == GL_SRGB8_ALPHA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
    gl.glTexImage2D (GL_TEXTURE_2D, 0, static_cast<GLint> (internalFormat), 4, 4, 0, GL_RGBA, type, nullptr);
    gl.glBindTexture (GL_TEXTURE_2D, 0);

    GLint previous = 0;
    gl.glGetIntegerv (GL_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    gl.glGenFramebuffers (1, &framebuffer);
    gl.glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = gl.glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // An error means the driver refused some step even if the status looks complete. An error
    // still queued from before the call would also make the answer false.
    const bool clean = gl.glGetError() == GL_NO_ERROR;

    gl.glBindFramebuffer (GL_FRAMEBUFFER, static_cast<GLuint> (previous));
    gl.glDeleteFramebuffers (1, &framebuffer);
    gl.glDeleteTextures (1, &texture);
    drainErrors (32);
    return complete && clean;
}

//==============================================================================
bool GlDevice::compileStage (GLenum type, const std::string& text, const char* stageName, const ProgramDesc& desc,
                             GLuint& shader, std::string& error)
{
    // On success the caller owns the shader and must delete it. On failure the shader is already
    // deleted, its name is 0, and the error holds program name, stage and driver log.
    shader = gl.glCreateShader (type);
    const GLchar* source = text.c_str();
    // The length is passed explicitly, so the source is not read up to a terminating zero.
    const auto length = static_cast<GLint> (text.size());
    gl.glShaderSource (shader, 1, &source, &length);
    gl.glCompileShader (shader);

    GLint compiled = GL_FALSE;
    gl.glGetShaderiv (shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE)
        return true;

    GLint logLength = 0;
    gl.glGetShaderiv (shader, GL_INFO_LOG_LENGTH, &logLength);
    // At least one byte is allocated even if the driver reports no log. The written count leaves
    // out the terminator, so the resize afterwards cuts the text to its real length, and the clamp
    // guards against a count outside the buffer.
    std::string log (static_cast<std::size_t> (std::max (logLength, 1)), '\0');
    GLsizei written = 0;
    gl.glGetShaderInfoLog (shader, static_cast<GLsizei> (log.size()), &written, log.data());
    log.resize (static_cast<std::size_t> (std::clamp<GLsizei> (written, 0, static_cast<GLsizei> (log.size()))));

    error = std::string (desc.name != nullptr ? desc.name : "") + ": " + stageName + ": " + log;
    gl.glDeleteShader (shader);
    shader = 0;
    return false;
}

// Runs for programs from all sources, because a program loaded from a binary starts with default
// uniform values. It leaves no program in use; draw selects its own again.
void GlDevice::bindProgramInterface (GLuint name, const ProgramDesc& desc)
{
    // The linker drops a block the shader does not use, and its index is then invalid. Such a
    // block is skipped and is not an error.
    const auto frameIndex = gl.glGetUniformBlockIndex (name, "VekFrame");
    if (frameIndex != GL_INVALID_INDEX)
        gl.glUniformBlockBinding (name, frameIndex, frameBlockBinding);
    const auto sceneIndex = gl.glGetUniformBlockIndex (name, "VekScene");
    if (sceneIndex != GL_INVALID_INDEX)
        gl.glUniformBlockBinding (name, sceneIndex, sceneBlockBinding);

    gl.glUseProgram (name);
    // The position in the sampler list is the texture unit: the name at index 3 reads unit 3,
    // which draw fills from entry 3 of its textures. A null entry leaves its unit number unused
    // without shifting the later ones.
    const int samplers = std::clamp (desc.samplerCount, 0, ProgramDesc::maxSamplers);
    for (int i = 0; i < samplers; ++i)
    {
        if (desc.samplers[i] == nullptr)
            continue;
        const auto location = gl.glGetUniformLocation (name, desc.samplers[i]);
        if (location >= 0)
            gl.glUniform1i (location, i);
    }
    gl.glUseProgram (0);
}

bool GlDevice::createProgram (const ProgramDesc& desc, std::uint32_t& program, std::string& error)
{
    // The final stage texts are built first because the hash is taken over them. The same
    // description therefore hashes differently when the generated text differs.
    const auto vertexText = buildProgramText (desc, 0, deviceCaps.isEs);
    const auto fragmentText = buildProgramText (desc, 1, deviceCaps.isEs);
    const auto hash = ProgramBinaryCache::programHash (vertexText, fragmentText, desc);

    GLuint name = 0;
    bool needsSave = false;

    // Another live slot with the same hash lends its GL program, and both slots then share one
    // name. The copied needsSave keeps the debt to the cache alive whichever slot is destroyed
    // first.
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
        // Taking a program out of the pool hands it back to a live slot. It must leave the pool
        // here, or trimming the pool could delete a name that is in use.
        const auto pooled = std::find_if (pool.begin(), pool.end(), [hash] (const auto& p) { return p.hash == hash; });
        if (pooled != pool.end())
        {
            name = pooled->name;
            pool.erase (pooled);
            ++counters.reused;
        }
    }

    if (name == 0 && cacheActive())
    {
        // The name stays 0 unless the binary was loaded, so a missing or rejected file leads
        // straight on to compiling from text.
        switch (cache.load (gl, hash, driverHash, name))
        {
            case ProgramBinaryCache::LoadResult::loaded: ++counters.loaded; break;
            case ProgramBinaryCache::LoadResult::rejected: ++counters.rejected; break;
            case ProgramBinaryCache::LoadResult::missing: break;
        }
    }

    if (name == 0)
    {
        // Either both stages compile or nothing is kept: if the fragment stage fails, the finished
        // vertex shader is deleted as well. The caller's program handle is not written on any
        // failure.
        GLuint vertexShader = 0, fragmentShader = 0;
        if (! compileStage (GL_VERTEX_SHADER, vertexText, "vertex", desc, vertexShader, error))
            return false;
        if (! compileStage (GL_FRAGMENT_SHADER, fragmentText, "fragment", desc, fragmentShader, error))
        {
            gl.glDeleteShader (vertexShader);
            return false;
        }

        name = gl.glCreateProgram();
        if (cacheActive())
        {
            // The hint only takes effect at linking, so it has to be set before glLinkProgram. The
            // binary itself is fetched later, in destroyProgram.
            gl.glProgramParameteri (name, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
            needsSave = true;
        }
        gl.glAttachShader (name, vertexShader);
        gl.glAttachShader (name, fragmentShader);
        gl.glLinkProgram (name);
        // A linked program no longer needs its shaders. An attached shader would live on after
        // glDeleteShader until the program went, so they are detached first.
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

    bindProgramInterface (name, desc);

    const auto handle = takeSlot (programs);
    auto& slot = programs[handle - 1];
    slot.name = name;
    slot.hash = hash;
    slot.needsSave = needsSave;
    program = handle;
    return true;
}

// Releases one handle. The GL program itself is kept while another slot shares it, and otherwise
// moves to the pool so that a later createProgram with the same text can pick it up.
void GlDevice::destroyProgram (std::uint32_t handle)
{
    auto* slot = liveSlot (programs, handle);
    if (slot == nullptr)
        return;

    // If another live slot has the same name, only this slot is cleared. Its unsaved mark passes
    // to the other one, so the binary is still written when the last user goes.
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
        // The binary has to be fetched while the name is still valid, so this comes before
        // pooling, which may delete programs.
        if (slot->needsSave && cacheActive() && cache.store (gl, slot->hash, driverHash, slot->name))
            ++counters.saved;

        if (slot->name != 0)
        {
            if (slot->hash != 0 && poolCapacity > 0)
            {
                // New entries go to the back and the front is the oldest. With a capacity of 48,
                // the 49th entry causes the first to be deleted.
                pool.push_back ({ slot->hash, slot->name, ++lastSequence });
                while (pool.size() > poolCapacity)
                {
                    gl.glDeleteProgram (pool.front().name);
                    pool.erase (pool.begin());
                }
            }
            else
            {
                gl.glDeleteProgram (slot->name);
            }
        }
    }

    *slot = ProgramSlot {};
}

//==============================================================================
void GlDevice::createBuffer (std::uint32_t& buffer, std::uint8_t kind, std::uint64_t size, const void* data,
                             bool dynamic)
{
    // The size is added to the estimate without asking whether the driver could allocate it;
    // destroyBuffer takes the same number off again.
    memoryEstimate += size;
    const auto handle = takeSlot (buffers);
    auto& slot = buffers[handle - 1];
    slot.kind = kind;
    slot.size = size;
    slot.dynamic = dynamic;
    slot.target = kind == 1 || kind == 2 ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;

    gl.glGenBuffers (1, &slot.name);
    // The index buffer binding belongs to the bound vertex array. Unbinding the array first keeps
    // this temporary binding out of the one used for drawing.
    gl.glBindVertexArray (0);
    gl.glBindBuffer (slot.target, slot.name);
    gl.glBufferData (slot.target, static_cast<GLsizeiptr> (size), data, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    gl.glBindBuffer (slot.target, 0);
    buffer = handle;
}

void GlDevice::updateBuffer (std::uint32_t handle, std::uint64_t offset, std::uint64_t count, const void* data)
{
    auto* slot = liveSlot (buffers, handle);
    // Written so that a huge offset cannot wrap around the size check.
    if (slot == nullptr || data == nullptr || offset > slot->size || count > slot->size - offset)
        return;

    gl.glBindVertexArray (0);
    gl.glBindBuffer (slot->target, slot->name);
    // A full replacement gives the buffer new storage, so the driver need not wait for draws that
    // still read the old contents. Partial updates write in place. Updates outside the buffer,
    // from null data or to a dead handle have already been ignored.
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
    lowerEstimate (slot->size);
    *slot = BufferSlot {};
}

//==============================================================================
std::uint64_t GlDevice::countedSize (const TextureSlot& slot) const
{
    // Gives an estimate, not a driver figure. Depth counts 4 bytes a texel, and a mip chain adds a
    // third: a 256 by 256 Rgba8 texture is 262144 bytes, or 349525 with mipmaps.
    const auto texels = static_cast<std::uint64_t> (slot.width) * static_cast<std::uint64_t> (slot.height);
    if (slot.depth)
        return texels * 4;
    const auto bytes = texels * glFormatOf (slot.format).bytesPerTexel;
    return slot.mipmapped ? bytes + bytes / 3 : bytes;
}

std::uint32_t GlDevice::makeTexture (int width, int height, TextureFormat format, std::uint8_t filter,
                                     std::uint8_t wrap, const void* pixels, bool depth)
{
    // Clamps the size to the range from 1 to the driver's limit instead of failing, so callers
    // that need the real size must read it from the slot, as makeTarget does.
    format = normalised (format);
    const int limit = std::max (deviceCaps.maxTextureSize, 1);
    width = std::max (std::min (width, limit), 1);
    height = std::max (std::min (height, limit), 1);

    // Without linear filtering for 32-bit floats a texture set to filter that way is incomplete
    // and samples as black, so nearest is used instead. This also turns mipmaps off.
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
    memoryEstimate += countedSize (slot);

    gl.glGenTextures (1, &slot.name);
    gl.glActiveTexture (GL_TEXTURE0);
    gl.glBindTexture (GL_TEXTURE_2D, slot.name);

    // Filter 0 is nearest, 1 linear and 2 linear with mipmaps. Wrap 1 repeats, 2 repeats mirrored,
    // and other values clamp to the edge.
    const GLint minFilter = mipmapped ? GL_LINEAR_MIPMAP_LINEAR : (filter == 1 ? GL_LINEAR : GL_NEAREST);
    const GLint magFilter = filter != 0 ? GL_LINEAR : GL_NEAREST;
    const GLint wrapMode = wrap == 1 ? GL_REPEAT : (wrap == 2 ? GL_MIRRORED_REPEAT : GL_CLAMP_TO_EDGE);
    gl.glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    gl.glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    gl.glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapMode);
    gl.glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapMode);
    gl.glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // A maximum level of 0 makes a texture with a single image complete; 1000 is the GL default
    // and leaves the whole chain open.
    gl.glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, mipmapped ? 1000 : 0);

    // Rows are tightly packed. With the default alignment of 4, a one-byte format 5 texels wide
    // would be read as 8 bytes a row.
    gl.glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    if (depth)
    {
        gl.glTexImage2D (GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT,
                         GL_UNSIGNED_INT, nullptr);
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

void GlDevice::createTexture (std::uint32_t& texture, int width, int height, TextureFormat format,
                              std::uint8_t filter, std::uint8_t wrap, const void* pixels)
{
    texture = makeTexture (width, height, format, filter, wrap, pixels, false);
}

// Writes a rectangle in the layout given by the texture's stored format, which may not be the one
// asked for if the format was replaced at creation. Depth textures, null pixels and dead handles
// are ignored.
void GlDevice::updateTexture (std::uint32_t handle, int x, int y, int width, int height, const void* pixels)
{
    auto* slot = liveSlot (textures, handle);
    if (slot == nullptr || pixels == nullptr || slot->depth)
        return;

    const auto mapping = glFormatOf (slot->format);
    gl.glActiveTexture (GL_TEXTURE0);
    gl.glBindTexture (GL_TEXTURE_2D, slot->name);
    gl.glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    gl.glTexSubImage2D (GL_TEXTURE_2D, 0, x, y, width, height, mapping.pixelFormat, mapping.pixelType, pixels);
    // The smaller levels still show the old image until they are built again from level 0.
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
    // Must come before the slot is wiped, since the size is worked out from its fields.
    lowerEstimate (countedSize (*slot));
    *slot = TextureSlot {};
}

//==============================================================================
void GlDevice::clearDepth()
{
    // ES has only the float version of this call and older desktop versions only the double one,
    // so whichever pointer exists is used.
    if (deviceCaps.isEs && gl.glClearDepthf != nullptr)
        gl.glClearDepthf (1.0f);
    else if (gl.glClearDepth != nullptr)
        gl.glClearDepth (1.0);
    else if (gl.glClearDepthf != nullptr)
        gl.glClearDepthf (1.0f);
    // glClear leaves depth alone while depth writes are off, so they are switched on just for the
    // clear. They are off afterwards until a draw asks for them.
    gl.glDepthMask (GL_TRUE);
    gl.glClear (GL_DEPTH_BUFFER_BIT);
    gl.glDepthMask (GL_FALSE);
}

// The one place that changes the tracked framebuffer together with the binding. Temporary binds
// call GL directly and leave the tracked value alone.
void GlDevice::bindFramebuffer (GLuint framebuffer)
{
    gl.glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    trackedFramebuffer = framebuffer;
}

void GlDevice::makeTarget (std::uint32_t& target, int width, int height, TextureFormat format,
                           std::uint8_t filter, std::uint8_t wrap, bool withDepth)
{
    format = normalised (format);
    // Picks a format the context can render to, keeping the channel count where it can. Without
    // float targets, R32f becomes R16f if half floats work and R8 if not. The slot stores the
    // result, which is what readPixels and beginPass later test.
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
    // Mip levels are built only when pixels are uploaded, so a rendered texture would have stale
    // ones; linear filtering is used instead.
    if (filter == 2)
        filter = 1;

    // The name and the clamped size are copied out at once, because creating the depth texture may
    // move the table.
    const auto colour = makeTexture (width, height, format, filter, wrap, nullptr, false);
    const auto colourName = textures[colour - 1].name;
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

    // Both attachments have to be in place before the check. A new target is then cleared to
    // transparent black, since its texture was created without pixels.
    const bool complete = gl.glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.glViewport (0, 0, actualWidth, actualHeight);
    gl.glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
    gl.glClear (GL_COLOR_BUFFER_BIT);
    if (complete && withDepth)
        clearDepth();
    // Goes back to the pass that was active, so a target can be created in the middle of a frame.
    gl.glBindFramebuffer (GL_FRAMEBUFFER, trackedFramebuffer);

    if (! complete)
    {
        // Frees the framebuffer and both textures together, and the caller sees handle 0.
        destroyTarget (handle);
        target = 0;
        return;
    }
    target = handle;
}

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

std::uint32_t GlDevice::textureName (std::uint32_t texture) const
{
    const auto* slot = liveSlot (textures, texture);
    return slot != nullptr ? slot->name : 0;
}

bool GlDevice::targetSize (std::uint32_t target, int& width, int& height) const
{
    // The host target has no slot; its size is the one passed to saveHostState, or 1 by 1 before
    // the first frame.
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
        // Deleting the bound framebuffer would make GL fall back to framebuffer 0, which need not
        // be the host's. Binding the host's first keeps the tracked value and the real binding
        // equal.
        if (slot->framebuffer == trackedFramebuffer)
            bindFramebuffer (hostFramebuffer);
        gl.glDeleteFramebuffers (1, &slot->framebuffer);
    }
    // Both handles are copied out because the slot is wiped before its textures are destroyed. A
    // target without depth passes 0, which destroyTexture ignores.
    const auto colour = slot->colour;
    const auto depth = slot->depth;
    *slot = TargetSlot {};
    destroyTexture (colour);
    destroyTexture (depth);
}

//==============================================================================
void GlDevice::saveHostState (int width, int height)
{
    // Records the host's framebuffer and size and sets the other state to fixed values that the
    // draw code counts on. It must run before the first beginPass of a frame, which may use the
    // recorded values.
    hostWidth = width;
    hostHeight = height;

    GLint framebuffer = 0;
    gl.glGetIntegerv (GL_FRAMEBUFFER_BINDING, &framebuffer);
    hostFramebuffer = static_cast<GLuint> (framebuffer);
    trackedFramebuffer = hostFramebuffer;

    for (const GLenum capability : { GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_CULL_FACE, GL_BLEND,
                                     GL_POLYGON_OFFSET_FILL, GL_SAMPLE_ALPHA_TO_COVERAGE, GL_RASTERIZER_DISCARD,
                                     GL_DITHER })
        gl.glDisable (capability);

    // These switches are not part of core ES, where using them would raise an error.
    if (! deviceCaps.isEs)
    {
        gl.glDisable (GL_FRAMEBUFFER_SRGB);
        srgbOn = false;
        gl.glEnable (GL_PROGRAM_POINT_SIZE);
        gl.glDisable (GL_MULTISAMPLE);
    }

    gl.glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glDepthMask (GL_FALSE);
    gl.glStencilMask (0);

    // Row lengths and skips left by the host would shift every upload and read. A pixel buffer
    // left bound would make GL take client pointers as offsets into it.
    gl.glPixelStorei (GL_PACK_ALIGNMENT, 1);
    gl.glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    gl.glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
    gl.glPixelStorei (GL_UNPACK_SKIP_ROWS, 0);
    gl.glPixelStorei (GL_UNPACK_SKIP_PIXELS, 0);
    gl.glPixelStorei (GL_PACK_ROW_LENGTH, 0);
    gl.glBindBuffer (GL_PIXEL_PACK_BUFFER, 0);
    gl.glBindBuffer (GL_PIXEL_UNPACK_BUFFER, 0);

    for (int unit = 0; unit < textureUnits; ++unit)
    {
        gl.glActiveTexture (static_cast<GLenum> (GL_TEXTURE0 + unit));
        gl.glBindTexture (GL_TEXTURE_2D, 0);
        // A sampler object on a unit overrides the filter and wrap settings of the texture there,
        // so leftovers from the host are removed.
        if (gl.glBindSampler != nullptr)
            gl.glBindSampler (static_cast<GLuint> (unit), 0);
    }
    gl.glActiveTexture (GL_TEXTURE0);
    gl.glBindVertexArray (vertexArray);
    gl.glUseProgram (0);
}

void GlDevice::restoreHostState()
{
    // Unbinds the device's objects, returns to the recorded framebuffer and sets a full viewport.
    // The other switches get fixed values, not the ones the host had before.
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

// Makes a target current with a viewport over all of it. A null colour keeps the existing picture,
// but a depth attachment is cleared on every call. With a dead handle nothing changes, so later
// draws go to the previous target.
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
        if (slot == nullptr)
            return;
        framebuffer = slot->framebuffer;
        width = slot->width;
        height = slot->height;
        hasDepth = slot->depth != 0;
        srgb = slot->format == TextureFormat::Srgba8;
    }

    // Desktop GL converts to sRGB on writing only while this switch is on; ES does it by itself
    // for sRGB targets.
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
        // Clears obey the scissor box and the colour mask, so both are opened first to reach the
        // whole target.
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
    // Each upload replaces the storage, so draws already issued keep the data they were given. The
    // buffer is attached to its binding point in draw.
    gl.glBindBuffer (GL_UNIFORM_BUFFER, frameBlock);
    gl.glBufferData (GL_UNIFORM_BUFFER, static_cast<GLsizeiptr> (count), bytes, GL_STREAM_DRAW);
    gl.glBindBuffer (GL_UNIFORM_BUFFER, 0);
}

// Describes up to four float attributes at consecutive locations. With a dead buffer handle all
// four are switched off. The divisor is 0 to step per vertex and 1 to step per instance.
void GlDevice::setAttributes (std::uint32_t buffer, const VertexLayout& layout, GLuint firstLocation, GLuint divisor)
{
    const auto* slot = liveSlot (buffers, buffer);
    for (int k = 0; k < 4; ++k)
    {
        const auto location = firstLocation + static_cast<GLuint> (k);
        const auto& attribute = layout.attributes[k];
        if (slot != nullptr && layout.count > k && attribute.components > 0)
        {
            // glVertexAttribPointer remembers the buffer bound at this moment, so the bind must
            // come first. Its pointer argument is then a byte offset into that buffer.
            gl.glBindBuffer (GL_ARRAY_BUFFER, slot->name);
            gl.glEnableVertexAttribArray (location);
            gl.glVertexAttribPointer (location, attribute.components, GL_FLOAT, GL_FALSE,
                                      static_cast<GLsizei> (layout.stride),
                                      reinterpret_cast<const void*> (static_cast<std::uintptr_t> (attribute.offset)));
            gl.glVertexAttribDivisor (location, divisor);
        }
        else
        {
            // A location left enabled by an earlier draw could still read from a buffer that has
            // since been destroyed.
            gl.glDisableVertexAttribArray (location);
            gl.glVertexAttribDivisor (location, 0);
        }
    }
    gl.glBindBuffer (GL_ARRAY_BUFFER, 0);
}

// Sets all the state it depends on for every call, so draws do not rely on each other's blend,
// depth or cull settings. A dead program or an empty count draws nothing.
void GlDevice::draw (const DrawCall& call)
{
    const auto* program = liveSlot (programs, call.program);
    if (program == nullptr || call.count <= 0 || call.instances <= 0)
        return;

    gl.glBindVertexArray (vertexArray);
    gl.glUseProgram (program->name);
    gl.glBindBufferBase (GL_UNIFORM_BUFFER, frameBlockBinding, frameBlock);

    // A call without scene data skips the upload, and the block filled by an earlier draw stays
    // bound.
    if (call.sceneBlock != nullptr && call.sceneBlockSize > 0)
    {
        gl.glBindBuffer (GL_UNIFORM_BUFFER, sceneBlock);
        gl.glBufferData (GL_UNIFORM_BUFFER, static_cast<GLsizeiptr> (call.sceneBlockSize), call.sceneBlock,
                         GL_STREAM_DRAW);
        gl.glBindBufferBase (GL_UNIFORM_BUFFER, sceneBlockBinding, sceneBlock);
    }

    for (int unit = 0; unit < textureUnits; ++unit)
    {
        gl.glActiveTexture (static_cast<GLenum> (GL_TEXTURE0 + unit));
        // A handle of 0, or one that is not live, gives name 0 and unbinds the unit, so no texture
        // from the last draw shows through.
        gl.glBindTexture (GL_TEXTURE_2D, textureName (call.textures[unit]));
    }
    gl.glActiveTexture (GL_TEXTURE0);

    setAttributes (call.vertexBuffer, call.vertexLayout, 0, 0);
    // Vertex attributes take locations 0 to 3 and instance attributes 4 to 7, which the shaders
    // must match.
    setAttributes (call.instanceBuffer, call.instanceLayout, 4, call.perVertexInstances != 0 ? 0 : 1);

    if (call.blend == 0)
    {
        gl.glDisable (GL_BLEND);
    }
    else
    {
        gl.glEnable (GL_BLEND);
        // The defaults are plain addition, which blend 1 and unknown values use. Mode 2 weights
        // colour by source alpha but keeps alpha's source factor at one, so alpha 0.5 over 0.5
        // gives 0.75.
        GLenum equation = GL_FUNC_ADD, source = GL_ONE, destination = GL_ONE;
        GLenum alphaSource = GL_ONE, alphaDestination = GL_ONE;
        switch (call.blend)
        {
            case 2:
                source = GL_SRC_ALPHA;
                destination = GL_ONE_MINUS_SRC_ALPHA;
                alphaDestination = GL_ONE_MINUS_SRC_ALPHA;
                break;
            case 3:
                // Expects colour already multiplied by its alpha, so the source is added
                // unweighted.
                destination = alphaDestination = GL_ONE_MINUS_SRC_ALPHA;
                break;
            case 4:
                // Brightens without passing one: 0.5 over 0.5 gives 0.5 + 0.5 * (1 - 0.5) = 0.75.
                destination = alphaDestination = GL_ONE_MINUS_SRC_COLOR;
                break;
            case 5:
                // Multiplies source and destination: 0.5 over 0.5 gives 0.25.
                source = alphaSource = GL_DST_COLOR;
                destination = alphaDestination = GL_ZERO;
                break;
            case 6:
                // GL ignores the blend factors for the maximum, so they can stay at their
                // defaults.
                equation = GL_MAX;
                break;
            default:
                break;
        }
        gl.glBlendEquationSeparate (equation, equation);
        gl.glBlendFuncSeparate (source, destination, alphaSource, alphaDestination);
    }

    if (call.depthTest == 0)
    {
        gl.glDisable (GL_DEPTH_TEST);
        gl.glDepthMask (GL_FALSE);
    }
    else
    {
        gl.glEnable (GL_DEPTH_TEST);
        // Mode 2 also passes equal depth, 3 passes everything and can still write depth, and other
        // non-zero values need a strictly smaller depth.
        gl.glDepthFunc (call.depthTest == 2 ? GL_LEQUAL : (call.depthTest == 3 ? GL_ALWAYS : GL_LESS));
        gl.glDepthMask (call.depthWrite != 0 ? GL_TRUE : GL_FALSE);
    }

    if (call.cull == 0)
    {
        gl.glDisable (GL_CULL_FACE);
    }
    else
    {
        gl.glEnable (GL_CULL_FACE);
        gl.glFrontFace (GL_CCW);
        gl.glCullFace (call.cull == 2 ? GL_FRONT : GL_BACK);
    }

    GLenum mode = GL_TRIANGLES;
    switch (call.primitive)
    {
        case 1: mode = GL_TRIANGLE_STRIP; break;
        case 2: mode = GL_POINTS; break;
        case 3: mode = GL_LINES; break;
        default: break;
    }

    // A live index buffer selects an indexed draw; with any other handle the vertices are taken in
    // order. The binding is stored in the vertex array, so that must already be bound.
    if (const auto* index = liveSlot (buffers, call.indexBuffer))
    {
        gl.glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, index->name);
        const bool wide = index->kind == 2;
        // first counts indices, but GL wants bytes: first 6 is offset 24 with 32-bit indices and
        // 12 with 16-bit ones.
        const auto offset = static_cast<std::uintptr_t> (call.first) * (wide ? 4u : 2u);
        gl.glDrawElementsInstanced (mode, call.count, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                    reinterpret_cast<const void*> (offset), call.instances);
    }
    else
    {
        gl.glDrawArraysInstanced (mode, static_cast<GLint> (call.first), call.count, call.instances);
    }
    ++drawCount;
}

//==============================================================================
bool GlDevice::readPixels (std::uint32_t target, int x, int y, int width, int height, std::uint8_t* out)
{
    // Reads at once and waits for the GPU to finish drawing. The output must have room for width
    // times height times 4 bytes; its size cannot be checked here. Device targets must be Rgba8,
    // and on a false return nothing has been written.
    if (out == nullptr || width <= 0 || height <= 0)
        return false;

    GLuint framebuffer = hostFramebuffer;
    if (target != HostTarget)
    {
        const auto* slot = liveSlot (targets, target);
        if (slot == nullptr || slot->format != TextureFormat::Rgba8)
            return false;
        framebuffer = slot->framebuffer;
    }

    const auto rowBytes = static_cast<std::size_t> (width) * 4;
    const auto total = rowBytes * static_cast<std::size_t> (height);
    if (scratch.size() < total)
        scratch.resize (total);

    gl.glBindFramebuffer (GL_READ_FRAMEBUFFER, framebuffer);
    gl.glPixelStorei (GL_PACK_ALIGNMENT, 1);
    gl.glReadPixels (x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, scratch.data());
    gl.glBindFramebuffer (GL_READ_FRAMEBUFFER, trackedFramebuffer);

    // OpenGL reads bottom-up; callers get the top row first.
    for (int row = 0; row < height; ++row)
        std::memcpy (out + static_cast<std::size_t> (row) * rowBytes,
                     scratch.data() + static_cast<std::size_t> (height - 1 - row) * rowBytes, rowBytes);
    return true;
}

bool GlDevice::startReadback (int slotIndex, std::uint32_t target)
{
    // Starts a copy of a whole Rgba8 target into a pixel buffer, to be collected with
    // finishReadback on the same slot. Starting again on a slot that was not collected replaces
    // the waiting pixels.
    if (slotIndex < 0 || slotIndex >= readbackSlots || gl.glMapBufferRange == nullptr || gl.glUnmapBuffer == nullptr
        || abandoned)
        return false;
    const auto* source = liveSlot (targets, target);
    if (source == nullptr || source->format != TextureFormat::Rgba8)
        return false;

    auto& slot = readbacks[static_cast<std::size_t> (slotIndex)];
    const auto bytes = static_cast<std::uint64_t> (source->width) * static_cast<std::uint64_t> (source->height) * 4;
    if (slot.buffer == 0)
        gl.glGenBuffers (1, &slot.buffer);

    gl.glBindBuffer (GL_PIXEL_PACK_BUFFER, slot.buffer);
    // The storage is made anew only when the size changes; a 1920 by 1080 target needs 8294400
    // bytes.
    if (slot.allocated != bytes)
    {
        gl.glBufferData (GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr> (bytes), nullptr, GL_STREAM_READ);
        slot.allocated = bytes;
    }
    gl.glBindFramebuffer (GL_READ_FRAMEBUFFER, source->framebuffer);
    gl.glPixelStorei (GL_PACK_ALIGNMENT, 1);
    gl.glPixelStorei (GL_PACK_ROW_LENGTH, 0);
    // With a pixel pack buffer bound, the null pointer means offset 0 in that buffer, so the call
    // need not wait for the pixels.
    gl.glReadPixels (0, 0, source->width, source->height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.glBindBuffer (GL_PIXEL_PACK_BUFFER, 0);
    gl.glBindFramebuffer (GL_READ_FRAMEBUFFER, trackedFramebuffer);

    slot.bytes = bytes;
    slot.pending = true;
    return true;
}

// Copies the pixels in GL order with the bottom row first, unlike readPixels. Mapping waits if the
// transfer has not finished. Too small a capacity leaves the slot pending, so the caller may try
// again with more room.
bool GlDevice::finishReadback (int slotIndex, std::uint8_t* out, std::uint64_t capacity)
{
    if (slotIndex < 0 || slotIndex >= readbackSlots || abandoned)
        return false;
    auto& slot = readbacks[static_cast<std::size_t> (slotIndex)];
    if (! slot.pending || slot.buffer == 0 || out == nullptr || capacity < slot.bytes)
        return false;

    // Cleared before mapping, so a failed map or unmap uses up the transfer and a new one must be
    // started.
    slot.pending = false;
    gl.glBindBuffer (GL_PIXEL_PACK_BUFFER, slot.buffer);
    const auto* mapped = gl.glMapBufferRange (GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr> (slot.bytes),
                                              GL_MAP_READ_BIT);
    if (mapped == nullptr)
    {
        gl.glBindBuffer (GL_PIXEL_PACK_BUFFER, 0);
        return false;
    }
    std::memcpy (out, mapped, static_cast<std::size_t> (slot.bytes));
    // GL returns false here if the buffer's contents were lost while it was mapped, so the copied
    // bytes must not be used then.
    const bool unmapped = gl.glUnmapBuffer (GL_PIXEL_PACK_BUFFER) == GL_TRUE;
    gl.glBindBuffer (GL_PIXEL_PACK_BUFFER, 0);
    return unmapped;
}

void GlDevice::releaseReadback()
{
    // Transfers still pending are dropped. The slots stay usable, and the next startReadback makes
    // a new buffer.
    for (auto& slot : readbacks)
    {
        if (slot.buffer != 0 && ! abandoned)
            gl.glDeleteBuffers (1, &slot.buffer);
        slot = ReadbackSlot {};
    }
}

//==============================================================================
void GlDevice::beginTiming()
{
    // GPU queries are used when there are any. After five finished measurements the index is 5
    // modulo 4, so 1. If that query is still unread, the frame is skipped instead of losing its
    // result.
    if (deviceCaps.timerQueries)
    {
        const auto index = timingsStarted % timerQueryCount;
        if (measuring || queryBusy[index])
            return;
        gl.glBeginQuery (GL_TIME_ELAPSED, queries[index]);
        measuring = true;
    }
    else if (deviceCaps.cpuTiming)
    {
        // The counter starts at 14, so calls 1, 16, 31 and so on are measured. Both ends of a
        // measurement wait for the GPU, and doing that on every frame would slow all of them.
        if (++cpuFrameCounter < 15)
            return;
        cpuFrameCounter = 0;
        gl.glFinish();
        cpuStart = std::chrono::steady_clock::now();
        cpuRunning = true;
    }
}

void GlDevice::endTiming()
{
    if (deviceCaps.timerQueries)
    {
        // Covers frames that beginTiming skipped; ending a query that was never begun is a GL
        // error.
        if (! measuring)
            return;
        gl.glEndQuery (GL_TIME_ELAPSED);
        queryBusy[timingsStarted % timerQueryCount] = true;
        ++timingsStarted;
        measuring = false;
    }
    else if (deviceCaps.cpuTiming && cpuRunning)
    {
        gl.glFinish();
        const auto elapsed = std::chrono::steady_clock::now() - cpuStart;
        cpuResult = static_cast<float> (
            static_cast<double> (std::chrono::duration_cast<std::chrono::nanoseconds> (elapsed).count()) / 1e6);
        cpuRunning = false;
        cpuReady = true;
    }
}

// Does not wait. It reads finished queries from the oldest on and stops at the first that is not
// ready, so with several ready the caller gets only the newest time.
bool GlDevice::timingResult (float& milliseconds)
{
    if (deviceCaps.timerQueries)
    {
        bool found = false;
        for (int n = 0; n < timerQueryCount; ++n)
        {
            const auto index = oldestUnread % timerQueryCount;
            if (! queryBusy[index])
                break;
            GLuint available = 0;
            gl.glGetQueryObjectuiv (queries[index], GL_QUERY_RESULT_AVAILABLE, &available);
            if (available == 0)
                break;
            GLuint64 nanoseconds = 0;
            gl.glGetQueryObjectui64v (queries[index], GL_QUERY_RESULT, &nanoseconds);
            queryBusy[index] = false;
            oldestUnread = (index + 1) % timerQueryCount;
            milliseconds = static_cast<float> (static_cast<double> (nanoseconds) * 1e-6);
            found = true;
        }

        if (deviceCaps.isEs)
        {
            GLint disjoint = 0;
            gl.glGetIntegerv (glGpuDisjointExt, &disjoint);
            // After a disjoint event the measured times mean nothing, so all waiting results are
            // dropped and reading resumes at the next query to be used. The value already written
            // to the output does not count when false is returned.
            if (disjoint != 0)
            {
                for (auto& busy : queryBusy)
                    busy = false;
                oldestUnread = timingsStarted % timerQueryCount;
                return false;
            }
        }
        return found;
    }

    if (deviceCaps.cpuTiming && cpuReady)
    {
        // Each processor measurement is handed out once.
        cpuReady = false;
        milliseconds = cpuResult;
        return true;
    }
    return false;
}

bool GlDevice::checkReset()
{
    return gl.glGetGraphicsResetStatus != nullptr && gl.glGetGraphicsResetStatus() != GL_NO_ERROR;
}

void GlDevice::abandonAll()
{
    // For a context that is lost: makes no GL calls and forgets every name. Old handles fail the
    // live check afterwards, and timing is switched off because its queries are gone too.
    abandoned = true;
    for (auto& slot : programs)
        slot.live = false;
    for (auto& slot : buffers)
        slot.live = false;
    for (auto& slot : textures)
        slot.live = false;
    for (auto& slot : targets)
        slot.live = false;
    pool.clear();
    memoryEstimate = 0;
    vertexArray = 0;
    frameBlock = 0;
    sceneBlock = 0;
    for (auto& slot : readbacks)
        slot = ReadbackSlot {};
    deviceCaps.timerQueries = false;
    deviceCaps.cpuTiming = false;
}

std::uint32_t GlDevice::liveObjectCount() const
{
    // Counts handles, so two slots sharing one program count as two. Pooled programs and the
    // device's own vertex array and uniform buffers are left out.
    std::uint32_t count = 0;
    const auto countLive = [&count] (const auto& table)
    {
        for (const auto& slot : table)
            count += slot.live ? 1u : 0u;
    };
    countLive (programs);
    countLive (buffers);
    countLive (textures);
    countLive (targets);
    for (const auto& slot : readbacks)
        count += slot.buffer != 0 ? 1u : 0u;
    return count;
}

std::uint32_t GlDevice::hadErrors()
{
    // Returns the number of errors, up to 32, and clears them, so a second call reports only new
    // ones.
    return drainErrors (32);
}

void GlDevice::stats (ProgramStats& out) const
{
    out = counters;
    // The pool size is taken at the moment of asking; the other figures are running totals.
    out.pooled = static_cast<std::uint32_t> (pool.size());
}

void GlDevice::flushDeferredDeletes()
{
    // Pooled names have no live slot, so deleting them cannot affect a program in use. The same
    // text has to be loaded or compiled again afterwards.
    if (! abandoned)
        for (const auto& entry : pool)
            gl.glDeleteProgram (entry.name);
    pool.clear();
}
} // namespace

//==============================================================================
std::unique_ptr<RenderDevice> createGlDevice (GlProc loader, void* userData, std::string& error)
{
    // Needs the GL context to be current on the calling thread. The caller owns the returned
    // device; on failure it gets null and a reason in the error text.
    if (loader == nullptr)
    {
        error = "contextUnavailable: no loader";
        return nullptr;
    }

    auto device = std::make_unique<GlDevice>();
    if (! device->load (loader, userData, error))
    {
        // Half made: its destruction must not call into a context that may lack the entry points.
        device->markAbandoned();
        return nullptr;
    }
    return device;
}

} // namespace vek::visual::v1::render
