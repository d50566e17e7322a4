// Loading a pack: which files become scenes, what each failing file reports, and what the registered entries and
// factories carry. Scene texts are written here; pictures are made with python3 at test time.

#include "Tests/Support/TestSupport.h"

#include "Visual/Scenes/Files/FileScene.h"
#include "Visual/Scenes/Files/PackLoader.h"
#include "Visual/Scenes/Files/SceneFileParser.h"
#include "Visual/Scenes/Shapes/PngDecoder.h"

#include <gtest/gtest.h>

namespace tavelin::test
{
namespace
{
using namespace vek::visual::v1;

// Writes an 8-bit RGBA PNG: "logo" is a transparent 32x32 square with an opaque disc, "flat" a single opaque colour.
constexpr const char* pngScript = R"(import struct, sys, zlib
kind, out = sys.argv[1], sys.argv[2]
w = h = 32
rows = b""
for y in range(h):
    rows += b"\x00"
    for x in range(w):
        inside = (x - 15.5) ** 2 + (y - 15.5) ** 2 < 100
        if kind == "flat":
            rows += bytes((40, 90, 200, 255))
        else:
            rows += bytes((255, 220, 80, 255 if inside else 0))
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
open(out, "wb").write(png)
)";

// Runs the script above with the kind as its first argument and the output path as its second. The
// kind is also part of the fixture's file name, so "logo" and "flat" never share a file.
std::string pngBytes (const char* kind)
{
    const auto file = fixture (juce::String ("pack_") + kind + ".png", { "python3", "-c", pngScript, kind, "{out}" });
    const auto block = readBytes (file);
    // The length is passed along with the pointer because PNG data holds zero bytes, at which a
    // plain C string would end.
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

// Builds the smallest scene text these tests need. The inputs text lands inside the INPUTS array
// as it is. The vek text follows directly after the name, so when it isn't empty it must begin
// with its own comma.
std::string scene (const std::string& key, const std::string& inputs = "", const std::string& vek = "")
{
    return "/*{\"INPUTS\":[" + inputs + "],\"VEK\":{\"key\":\"" + key + "\",\"name\":\"Scene " + key + "\"" + vek
        + "}}*/\nvoid main() { gl_FragColor = vec4(1.0); }\n";
}

// The input is named "mark", which is why the logo errors expected below begin with "logo input
// 'mark'". The picture argument becomes the input's DEFAULT, the name the loader looks up among
// the pack's files.
std::string logoScene (const std::string& key, const std::string& picture)
{
    return scene (key, R"({"NAME":"mark","TYPE":"logo","DEFAULT":")" + picture + R"("})");
}

// Takes the hash from the parser, so the tests compare the loader with the parser and not with a
// fixed digest. A failed parse is reported but doesn't stop the calling test.
std::string sha256Of (const std::string& text)
{
    ParsedSceneFile parsed;
    SceneParseError error;
    EXPECT_TRUE (parseSceneFile (text, parsed, error)) << error.message;
    return parsed.sha256;
}

struct Expected
{
    std::string file;
    std::string key;
    int code;
    std::string message; // empty: none expected
    // Defaults to false so that only the row for a blocked scene has to give it.
    bool disabled = false;
};

void expectResults (const std::vector<SceneLoadResult>& results, const std::vector<Expected>& expected)
{
    // Guards the indexing below. A fatal failure leaves only this helper, and the calling test
    // carries on after it.
    ASSERT_EQ (results.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (expected[i].file);
        EXPECT_EQ (results[i].file, expected[i].file);
        EXPECT_EQ (results[i].key, expected[i].key);
        EXPECT_EQ (results[i].code, expected[i].code) << results[i].message;
        EXPECT_EQ (results[i].message, expected[i].message);
        EXPECT_EQ (results[i].disabled, expected[i].disabled);
    }
}

// The first value is the pack id, which comes back as each descriptor's collection. The second is
// the display name, which comes back as collectionName.
const PackInfo pack { "deep_space", "Deep Space" };

TEST (PackLoading, ResultsPerFileInSceneFileOrder)
{
    const std::string logo = pngBytes ("logo");
    const std::string flat = pngBytes ("flat");
    const std::string v1 = scene ("good_one");
    const std::string blocked = scene ("blocked_one");
    PackLoadOptions options;
    // Blocking goes by the hash of the scene text, not by key or file name. A blocked scene still
    // loads with code 0 and gets an entry, but is marked disabled.
    options.blockedHashes = { sha256Of (blocked) };

    // The order matters, since later checks use positions in this list. Pictures yield no result
    // of their own: broken.scene is files[11], three pictures come before it, so its result is
    // results[8]. "Mark.PNG" shows that the extension matches in any case while the lookup of the
    // name is exact, and that its folder is dropped. "ab" is shorter than ".png" and must still be
    // taken as a scene.
    const std::vector<std::pair<std::string, std::string>> files = {
        { "one.scene", v1 },
        { "two.vek", scene ("good_two", "", R"(,"version":2,"buffers":[{"name":"a"}],"passes":[{"name":"q","target":"a"},{"name":"out"}])") },
        { "again.scene", scene ("good_one") },
        { "pictures/Mark.PNG", logo },
        { "flat.png", flat },
        { "notpng.png", "this is not a picture" },
        { "folder_logo.scene", logoScene ("folder_logo", "Mark.PNG") },
        { "lower_logo.scene", logoScene ("lower_logo", "mark.png") },
        { "flat_logo.scene", logoScene ("flat_logo", "flat.png") },
        { "text_logo.scene", logoScene ("text_logo", "notpng.png") },
        { "blocked.scene", blocked },
        { "broken.scene", "/*{\"VEK\":{\"key\":\"half_read\",\"name\":3}}*/\nvoid main() {}\n" },
        { "ab", scene ("short_name") },
    };

    SceneRegistry registry;
    const auto results = loadPackScenes (registry, pack, files, options);

    // the parser's own verdict on the broken file, whatever it is
    ParsedSceneFile partial;
    SceneParseError parseError;
    ASSERT_FALSE (parseSceneFile (files[11].second, partial, parseError));
    // results[8] is read before expectResults checks the size, so the length has to be asserted
    // here.
    ASSERT_GT (results.size(), 8u);
    EXPECT_EQ (results[8].line, parseError.line);
    EXPECT_EQ (results[8].column, parseError.column);
    // Rules out that the line comparison above passes merely because both sides are zero.
    EXPECT_GT (parseError.line, 0);

    // The decoder's own wording is captured here, so the text_logo row checks only that the loader
    // puts the input and file name in front of it.
    DecodedPicture unused;
    std::string decoderMessage;
    ASSERT_FALSE (decodePng (std::span<const uint8_t> (reinterpret_cast<const uint8_t*> (files[5].second.data()),
                                                      files[5].second.size()),
                             unused, decoderMessage));

    expectResults (results,
                   {
                       { "one.scene", "good_one", 0, "" },
                       { "two.vek", "good_two", 0, "" },
                       { "again.scene", "good_one", 5, "a scene with the key 'good_one' is already registered" },
                       { "folder_logo.scene", "folder_logo", 0, "" },
                       { "lower_logo.scene", "lower_logo", 4,
                         "logo input 'mark': the picture 'mark.png' is not among the pack's files (the host passes the "
                         "pack's .png files with its scenes)" },
                       { "flat_logo.scene", "flat_logo", 4,
                         "logo input 'mark': flat.png: nothing is lit in the picture (no opaque pixels, nothing apart "
                         "from its border colour)" },
                       { "text_logo.scene", "text_logo", 4, "logo input 'mark': notpng.png: " + decoderMessage },
                       { "blocked.scene", "blocked_one", 0, "", true },
                       { "broken.scene", partial.key, parseError.code, parseError.message },
                       { "ab", "short_name", 0, "" },
                   });

    // Entries keep file order. The second good_one is refused and adds nothing, and the scenes
    // with a failed logo or parse are absent, while the blocked one is present.
    const std::vector<std::string> registered = { "good_one", "good_two", "folder_logo", "blocked_one", "short_name" };
    ASSERT_EQ (registry.allEntries().size(), registered.size());
    for (size_t i = 0; i < registered.size(); ++i)
    {
        const auto& d = registry.allEntries()[i].descriptor;
        SCOPED_TRACE (registered[i]);
        EXPECT_EQ (d.key, registered[i]);
        EXPECT_EQ (d.collection, "deep_space");
        EXPECT_EQ (d.collectionName, "Deep Space");
        EXPECT_EQ (d.disabled, registered[i] == "blocked_one");
        // These scenes give no origin in their header, and the loader then reports them as "own".
        EXPECT_TRUE (d.origin.starts_with ("file (own, sha256 ")) << d.origin;
    }
    EXPECT_EQ (registry.find ("good_one")->descriptor.origin, "file (own, sha256 " + sha256Of (v1) + ")");
    EXPECT_EQ (registry.find ("good_one")->descriptor.name, "Scene good_one");

    // the folder's picture reached the scene's logo input
    auto made = registry.find ("folder_logo")->factory();
    ASSERT_NE (made, nullptr);
    ASSERT_TRUE (fileSceneState (*made).has_value());
}

TEST (PackLoading, LaterPictureOfTheSameBaseNameReplacesTheEarlier)
{
    // Both paths reduce to "mark.png", so a backslash must count as a folder separator too. The
    // flat picture comes second and can't serve as a logo: code 4 with "nothing is lit" proves it
    // replaced the first, which would have loaded with code 0.
    const std::vector<std::pair<std::string, std::string>> files = {
        { "a/mark.png", pngBytes ("logo") },
        { "b\\mark.png", pngBytes ("flat") },
        { "logo.scene", logoScene ("replaced", "mark.png") },
    };
    SceneRegistry registry;
    const auto results = loadPackScenes (registry, pack, files, {});
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].code, 4);
    EXPECT_NE (results[0].message.find ("nothing is lit"), std::string::npos) << results[0].message;
}

TEST (PackLoading, RefusedPackKeyFailsEveryFile)
{
    SceneRegistry registry;
    // Here the id has capitals and a space, unlike "deep_space". The files themselves parse, so
    // their keys are still reported, and code 5 is shared with the duplicate key case; only the
    // message tells them apart.
    const auto results = loadPackScenes (registry, { "Deep Space", "Deep Space" },
                                         { { "a.scene", scene ("first") }, { "b.scene", scene ("second") } }, {});
    expectResults (results, { { "a.scene", "first", 5, "the registry refused the scene (pack id?)" },
                              { "b.scene", "second", 5, "the registry refused the scene (pack id?)" } });
    EXPECT_TRUE (registry.allEntries().empty());
}

TEST (PackLoading, ImportedOriginAndDescriptorValuesComeFromTheFile)
{
    // Header words turn into descriptor values: cost "L" becomes costHeavy, tone "agx" becomes 3
    // and dome "no" becomes 2, while palette and domeTilt pass through unchanged.
    const std::string text = scene ("imported_one", "",
                                    R"(,"origin":"imported","cost":"L","mood":"calm","palette":"ice","tone":"agx","dome":"no","domeTilt":30)");
    SceneRegistry registry;
    const auto results = loadPackScenes (registry, pack, { { "i.scene", text } }, {});
    ASSERT_EQ (results.size(), 1u);
    // Must hold before the lookup below, which dereferences the found entry directly.
    ASSERT_EQ (results[0].code, 0) << results[0].message;
    const auto& d = registry.find ("imported_one")->descriptor;
    EXPECT_EQ (d.origin, "file (imported, sha256 " + sha256Of (text) + ")");
    EXPECT_EQ (d.cost, SceneDescriptor::costHeavy);
    EXPECT_EQ (d.mood, SceneDescriptor::moodCalm);
    EXPECT_EQ (d.palette, "ice");
    EXPECT_EQ (d.tone, 3);
    EXPECT_EQ (d.dome, 2);
    EXPECT_FLOAT_EQ (d.domeTilt, 30.0f);
}

} // namespace
} // namespace tavelin::test
