/*
 * Exercises the on-disk store of linked program binaries, from its names and hashes to whole runs
 * of a device. The name tests need no GL context. The others open a device on a temporary folder,
 * create programs and let go of them so that their binaries are stored, then judge a later device
 * by its counts of compiled, loaded, rejected and saved programs. Each such test runs on a desktop
 * and an ES context.
 */
#include "RenderTestSupport.h"

#include "Tests/Support/TestSupport.h"
#include "Visual/Engine/Render/Gl/ProgramBinaryCache.h"

#include <thread>

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using render::ProgramBinaryCache;

// The 64-bit hash takes 16 digits and the 32-bit one 8, both lowercase and padded with zeros: 1
// and 0xABC give 0000000000000001 followed by 00000abc.
TEST (ProgramBinaryCacheNames, FileNameIsHexOfBothHashes)
{
    EXPECT_EQ (ProgramBinaryCache::fileName (1, 0xABC), "000000000000000100000abc.vekprog");
    EXPECT_EQ (ProgramBinaryCache::fileName (0xFEDCBA9876543210ull, 0xFFFFFFFFu), "fedcba9876543210ffffffff.vekprog");
}

TEST (ProgramBinaryCacheNames, DriverHashMatchesItsThirtyTwoBitForm)
{
    // The same hash computed the other way: 32-bit start value and multiplier.
    const auto narrow = [] (std::string_view text) {
        // Unsigned arithmetic wraps at 32 bits. The low half of a product depends on the low
        // halves of its factors alone, so a wider calculation cut to 32 bits must agree. The cast
        // to unsigned char matters for bytes such as 0xff, which a signed char would extend with
        // ones.
        std::uint32_t h = 0x739D0383u;
        for (const char c : text)
            h = (h ^ static_cast<unsigned char> (c)) * 435u;
        return h;
    };
    for (const char* text :
         { "", "Mesa / llvmpipe (LLVM 15.0.6, 256 bits) / 4.5 (Core Profile) Mesa 22.3.6", "\xff\x80 / x / y" })
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (ProgramBinaryCache::driverHash (text), narrow (text));
    }
}

TEST (ProgramBinaryCacheNames, ProgramHashCoversTextsAndTheFirstSixteenSamplers)
{
    render::ProgramDesc desc;
    const char* names[17] = { "s0", "s1",  "s2",  "s3",  "s4",  "s5",  "s6",  "s7", "s8",
                              "s9", "s10", "s11", "s12", "s13", "s14", "s15", "s16" };
    for (int i = 0; i < 16; ++i)
        desc.samplers[i] = names[i];
    desc.samplerCount = 16;
    const auto sixteen = ProgramBinaryCache::programHash ("v", "f", desc);
    desc.samplerCount = 17;
    EXPECT_EQ (ProgramBinaryCache::programHash ("v", "f", desc), sixteen) << "the 17th name counted";

    // Dropping s15 has to change the hash, which shows that the sixteenth name does count.
    desc.samplerCount = 15;
    EXPECT_NE (ProgramBinaryCache::programHash ("v", "f", desc), sixteen);

    render::ProgramDesc plain;
    // The separator between the stages keeps "ab" + "c" apart from "a" + "bc".
    EXPECT_NE (ProgramBinaryCache::programHash ("ab", "c", plain), ProgramBinaryCache::programHash ("a", "bc", plain));
    EXPECT_EQ (ProgramBinaryCache::programHash ("ab", "c", plain), ProgramBinaryCache::programHash ("ab", "c", plain));
}

// A run of a device with the cache in one folder: a few programs created and destroyed.
class ProgramBinaryCacheTest : public ::testing::TestWithParam<Api>
{
protected:
    // Mesa's own shader cache gets a separate folder, so its files are not counted among the
    // program binaries and do not mix with them.
    void SetUp() override
    {
        GlTestContext::useFreshMesaShaderCache (makeTempFolder ("mesa"));
        folder = makeTempFolder ("vekprog");
    }

    // Takes 0 to 2. Index 0 is null, which makes the device use its default fragment, the opaque
    // magenta that run() looks for when it draws.
    static const char* fragment (int i)
    {
        static const char* texts[] = { nullptr, "void main() { vek_FragColor = vec4(0.25); }\n",
                                       "void main() { vek_FragColor = vec4(vek_hash12(gl_FragCoord.xy)); }\n" };
        return texts[i];
    }

    // Opens a new device each time, so the counts belong to this run alone and what carries over
    // between runs is the folder. A context or device that cannot be made has already failed the
    // test in open(), and empty counts come back.
    render::ProgramStats run (bool draw = false)
    {
        GlDeviceFixture gl;
        if (! gl.open (GetParam()))
            return {};
        EXPECT_TRUE (gl.device->caps().programBinary);
        gl.device->setCacheFolder (folder.getFullPathName().toStdString());
        std::vector<std::uint32_t> handles;
        for (int i = 0; i < 3; ++i)
            handles.push_back (gl.program (fragment (i)));
        // Drawing with the default program shows that a binary loaded from disk really works, not
        // just that the driver accepted it.
        if (draw)
        {
            const auto target = gl.target (64, 32);
            gl.drawInto (target, handles[0]);
            EXPECT_TRUE (allPixels (readTarget (*gl.device, target), (Rgba { 255, 0, 255, 255 })));
        }
        // Binaries are written when the last user lets go.
        for (const auto handle : handles)
            gl.device->destroyProgram (handle);
        // Read after the programs are destroyed, because the saved count includes the files
        // written at that point.
        render::ProgramStats stats;
        gl.device->stats (stats);
        return stats;
    }

    // Directories are listed too, so anything left over in the folder changes the count.
    juce::Array<juce::File> cacheFiles() const
    {
        return folder.findChildFiles (juce::File::findFilesAndDirectories, false);
    }

    juce::File folder;
};

TEST_P (ProgramBinaryCacheTest, SecondRunLoadsEveryProgramWithoutCompiling)
{
    const auto first = run();
    EXPECT_EQ (first.compiled, 3u);
    EXPECT_EQ (first.loaded, 0u);
    EXPECT_EQ (first.saved, 3u);

    const auto files = cacheFiles();
    ASSERT_EQ (files.size(), 3);
    // ^[0-9a-f]{24}\.vekprog$
    const auto isCacheName = [] (const juce::String& name) {
        // 24 hex digits and the 8 characters of ".vekprog" make 32. Uppercase digits are refused.
        return name.length() == 32 && name.endsWith (".vekprog")
            && name.substring (0, 24).containsOnly ("0123456789abcdef");
    };
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        EXPECT_TRUE (isCacheName (file.getFileName()));
        const auto bytes = readBytes (file);
        // The header is 12 bytes long. Anything shorter would make the reads of bytes 8 to 11
        // below run past the end, and exactly 12 would mean that no binary follows.
        ASSERT_GT (bytes.getSize(), 12u);
        EXPECT_EQ (std::memcmp (bytes.getData(), "VEKB", 4), 0);
        const auto* p = static_cast<const std::uint8_t*> (bytes.getData());
        // The length is stored low byte first and counts the bytes after the header. A file of
        // 5000 bytes holds 4988, or 0x137c, stored as 7c 13 00 00.
        const auto length = std::uint32_t (p[8]) | std::uint32_t (p[9]) << 8 | std::uint32_t (p[10]) << 16
            | std::uint32_t (p[11]) << 24;
        EXPECT_EQ (length + 12u, bytes.getSize());
    }

    // A new device on the same folder finds all three files, so it compiles nothing and has
    // nothing to write back.
    const auto second = run (true);
    EXPECT_EQ (second.compiled, 0u);
    EXPECT_EQ (second.loaded, 3u);
    EXPECT_EQ (second.rejected, 0u);
    EXPECT_EQ (second.saved, 0u);
}

TEST_P (ProgramBinaryCacheTest, DamagedFilesAreRejectedDeletedAndWrittenAgain)
{
    run();
    const auto files = cacheFiles();
    ASSERT_EQ (files.size(), 3);

    struct Damage
    {
        const char* name;
        std::function<void (juce::MemoryBlock&)> apply;
    };
    // Each entry breaks one thing. The XOR starts at byte 12 and leaves the header intact, so the
    // refusal has to come from the driver. Byte 11 is the top byte of the length, so setting it to
    // 0x04 claims at least 0x04000000 bytes, which is 64 MiB.
    const Damage damages[] = {
        { "cut to 12 bytes", [] (juce::MemoryBlock& b) { b.setSize (12); } },
        { "length 0", [] (juce::MemoryBlock& b) { std::memset (static_cast<char*> (b.getData()) + 8, 0, 4); } },
        { "foreign magic", [] (juce::MemoryBlock& b) { static_cast<char*> (b.getData())[0] = 'X'; } },
        { "driver refuses the bytes",
          [] (juce::MemoryBlock& b) {
              for (size_t i = 12; i < b.getSize(); ++i)
                  static_cast<std::uint8_t*> (b.getData())[i] ^= 0x5a;
          } },
        { "length beyond the limit",
          [] (juce::MemoryBlock& b) { static_cast<std::uint8_t*> (b.getData())[11] = 0x04; } },
    };

    for (const auto& damage : damages)
    {
        SCOPED_TRACE (damage.name);
        // Every round starts from a whole file, because the run of the round before replaced the
        // damaged one. Without that rewrite the damages would pile up.
        auto bytes = readBytes (files[0]);
        damage.apply (bytes);
        ASSERT_TRUE (writeBytes (files[0], bytes.getData(), bytes.getSize()));

        const auto stats = run();
        // One of the three files is damaged: it is rejected, its program is compiled and saved
        // again, and the other two load as before.
        EXPECT_EQ (stats.rejected, 1u);
        EXPECT_EQ (stats.compiled, 1u);
        EXPECT_EQ (stats.loaded, 2u);
        EXPECT_EQ (stats.saved, 1u) << "not written again";
        EXPECT_GT (files[0].getSize(), 12) << "the rewritten file is whole";
    }
    EXPECT_EQ (cacheFiles().size(), 3);
}

TEST_P (ProgramBinaryCacheTest, MissingFileCountsNeitherLoadedNorRejected)
{
    run();
    ASSERT_TRUE (cacheFiles()[0].deleteFile());
    // With no file there is nothing to reject, so the program is simply compiled while the other
    // two load.
    const auto stats = run();
    EXPECT_EQ (stats.rejected, 0u);
    EXPECT_EQ (stats.loaded, 2u);
    EXPECT_EQ (stats.compiled, 1u);
}

TEST_P (ProgramBinaryCacheTest, TwoDevicesWritingOneFolderLeaveWholeFiles)
{
    // Both threads store the same programs at about the same time; every file must still load.
    constexpr int programs = 12;
    const auto api = GetParam();
    const auto folderText = folder.getFullPathName().toStdString();
    // The parameter and the folder text are fetched before the threads start, and each thread
    // makes its own context and device.
    const auto writer = [&] {
        GlDeviceFixture gl;
        if (! gl.open (api))
            return;
        gl.device->setCacheFolder (folderText);
        std::vector<std::string> texts;
        for (int i = 0; i < programs; ++i)
            texts.push_back ("void main() { vek_FragColor = vec4(" + std::to_string (i) + ".0 / 16.0); }\n");
        for (const auto& text : texts)
            gl.program (text.c_str());
        // The programs are not destroyed one by one here, so the end of the device is what has to
        // store them, while its context still exists.
        gl.device.reset();
    };
    std::thread a (writer), b (writer);
    a.join();
    b.join();

    // Both devices derive the same 12 names from the same texts, so the files coincide instead of
    // adding up to 24.
    EXPECT_EQ (cacheFiles().size(), programs) << "temporary files left behind, or files missing";

    GlDeviceFixture gl;
    ASSERT_TRUE (gl.open (api));
    gl.device->setCacheFolder (folderText);
    // The texts must match the writers' exactly, since the file name depends on a hash of them.
    for (int i = 0; i < programs; ++i)
        gl.program (("void main() { vek_FragColor = vec4(" + std::to_string (i) + ".0 / 16.0); }\n").c_str());
    render::ProgramStats stats;
    gl.device->stats (stats);
    EXPECT_EQ (stats.loaded, static_cast<std::uint32_t> (programs));
    EXPECT_EQ (stats.rejected, 0u);
}

TEST_P (ProgramBinaryCacheTest, CacheFolderIsCreatedAndEmptyTurnsItOff)
{
    const auto nested = folder.getChildFile ("a").getChildFile ("b");
    {
        GlDeviceFixture gl;
        ASSERT_TRUE (gl.open (GetParam()));
        gl.device->setCacheFolder (nested.getFullPathName().toStdString());
        EXPECT_TRUE (nested.isDirectory());
        // Order matters: the folder is set first, which creates both missing levels, then turned
        // off before a program is made and released. The count below is taken after the device is
        // gone, so a late write would show up too.
        gl.device->setCacheFolder ("");
        gl.device->destroyProgram (gl.program (nullptr));
    }
    EXPECT_EQ (nested.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

INSTANTIATE_TEST_SUITE_P (Contexts, ProgramBinaryCacheTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

} // namespace
} // namespace tavelin::test
