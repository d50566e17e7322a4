// Pack files and the pack store over zips the tests write and sign with the test build's key pair.
#include "Source/Core/Packs/PackStore.h"
#include "Source/Core/Packs/SignedText.h"
#include "Tests/Support/PackFixtures.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sys/stat.h>

namespace tavelin::core
{
namespace
{
using test::TestPack;
using test::TestSigner;
using test::ZipEntries;

// Writes packs as zip files, signs them with a test key and checks what openPackFile and PackStore
// make of them. A TestPack describes the content, entries(signer) turns it into signed zip
// entries, and a test may change the pack before that step or the entries after it; that order
// decides whether a pack rule or the signature has to catch the change. A refusal is a numeric
// code plus a detail, often the entry or field at fault. The Store fixture adds a PackStore over a
// Packs folder, while manifest, version, path and row rules are checked without any file.
juce::MemoryBlock pictureBytes (int seed)
{
    juce::MemoryBlock bytes (64);
    for (int i = 0; i < 64; ++i)
        bytes[i] = (char) (seed * 31 + i);
    return bytes;
}

// two scenes, the first with a preview, and a cover
TestPack basePack()
{
    auto pack = TestPack::plain ("demo_pack", 2);
    pack.scenes[0].preview = "previews/demo_pack_1.png";
    pack.cover = "previews/cover.png";
    pack.pictures = { { "previews/demo_pack_1.png", pictureBytes (1) }, { "previews/cover.png", pictureBytes (2) } };
    return pack;
}

void removeEntry (ZipEntries& entries, const juce::String& name)
{
    entries.erase (std::remove_if (entries.begin(), entries.end(), [&] (const auto& e) { return e.first == name; }),
                   entries.end());
}

// Returns a reference so that callers can resize, replace or flip bytes in place; adding or
// removing entries afterwards can invalidate it. A missing name records a failure and yields a
// shared empty block.
juce::MemoryBlock& entryOf (ZipEntries& entries, const juce::String& name)
{
    for (auto& e : entries)
        if (e.first == name)
            return e.second;
    ADD_FAILURE() << "no entry " << name;
    static juce::MemoryBlock none;
    return none;
}

// Sets the declared uncompressed size of one entry in the central directory and its local header.
void declareSize (const juce::File& zip, const juce::String& name, uint32_t size)
{
    auto bytes = test::readBytes (zip);
    auto* b = static_cast<uint8_t*> (bytes.getData());
    // Zip numbers are little endian: 0x6000001 is written as the bytes 01 00 00 06.
    const auto put = [] (uint8_t* at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            at[i] = (uint8_t) (v >> (8 * i));
    };
    const std::string wanted = name.toStdString();
    // Finds headers by their PK mark at any offset. The bound is written as a sum because
    // subtracting 46 from the unsigned size would wrap for a shorter file.
    for (size_t i = 0; i + 46 < bytes.getSize(); ++i)
    {
        if (b[i] != 'P' || b[i + 1] != 'K')
            continue;
        // A central directory header has 46 fixed bytes, with the uncompressed size at 24 and the
        // name length at 28, and then the name. Comparing length and bytes keeps a longer name
        // with the same beginning from matching.
        if (b[i + 2] == 1 && b[i + 3] == 2 && i + 46 + wanted.size() <= bytes.getSize()
            && (size_t) (b[i + 28] | b[i + 29] << 8) == wanted.size()
            && std::memcmp (b + i + 46, wanted.data(), wanted.size()) == 0)
            put (b + i + 24, size);
        // The local header is laid out differently: 30 fixed bytes, the size at 22, the name
        // length at 26. Both headers are set so that they agree with each other.
        if (b[i + 2] == 3 && b[i + 3] == 4 && i + 30 + wanted.size() <= bytes.getSize()
            && (size_t) (b[i + 26] | b[i + 27] << 8) == wanted.size()
            && std::memcmp (b + i + 30, wanted.data(), wanted.size()) == 0)
            put (b + i + 22, size);
    }
    ASSERT_TRUE (test::writeBytes (zip, bytes.getData(), bytes.getSize()));
}

// googletest makes a new fixture object for each test, so each asks for its own folder. key is
// taken from signer, so signer has to be declared first.
class PackFiles : public ::testing::Test
{
protected:
    juce::File folder = test::makeTempFolder ("packs");
    const TestSigner& signer = TestSigner::build();
    juce::String key = signer.keyText();

    juce::File write (const juce::String& name, const ZipEntries& entries)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (test::writeZip (file, entries));
        return file;
    }
};

TEST_F (PackFiles, PackTable)
{
    // pack changes the description, so the signature covers the change and the pack rules have to
    // catch it; zip changes entries that are already signed. Either may be empty, and code 0 means
    // the file opens.
    struct Case
    {
        const char* name;
        std::function<void (TestPack&)> pack; // before signing
        std::function<void (ZipEntries&)> zip; // after signing
        int code;
        juce::String detail;
    };
    // 199 scenes and 199 previews with the manifest and the signature make 398 + 2 = 400 entries.
    // The 401 case adds a directory entry, which is accepted in a small pack but still counts
    // towards the limit behind code 2.
    const auto manyScenes = [] (int withPreviews) {
        return [withPreviews] (TestPack& p) {
            p = TestPack::plain ("many", withPreviews);
            for (auto& scene : p.scenes)
            {
                scene.preview = "previews/" + scene.key + ".png";
                p.pictures.emplace_back (scene.preview, test::bytesOf (scene.key));
            }
        };
    };
    const auto addEntry = [] (const char* name) {
        return [name] (ZipEntries& z) { z.emplace_back (name, test::bytesOf ("x")); };
    };
    // Code 3 is a missing manifest, 4 a bad name or manifest, 6 a missing signature, 8 an entry
    // the manifest does not name, 9 a named entry that is missing, 10 an engine not supported.
    // Code 7 has no detail when changed bytes break the signature, as one signature over the
    // content cannot tell which entry changed. The sizes 0x40001 and 4097 are one byte past 256
    // KiB and 4 KiB.
    const Case cases[] = {
        { "valid", {}, {}, 0, "" },
        { "400 entries", manyScenes (199), {}, 0, "" },
        { "401 entries", manyScenes (199), addEntry ("scenes/"), 2, "" },
        { "a directory entry", {}, addEntry ("scenes/"), 0, "" },
        { "dot dot", {}, addEntry ("scenes/../x"), 4, "scenes/../x" },
        { "leading slash", {}, addEntry ("/etc/x"), 4, "/etc/x" },
        { "colon", {}, addEntry ("c:x"), 4, "c:x" },
        { "backslash", {}, addEntry ("scenes\\x"), 4, "scenes\\x" },
        { "a name twice", {}, addEntry ("scenes/demo_pack_2.scene"), 4, "scenes/demo_pack_2.scene" },
        { "no manifest", {}, [] (ZipEntries& z) { removeEntry (z, "manifest.json"); }, 3, "" },
        { "manifest too large", {}, [] (ZipEntries& z) { entryOf (z, "manifest.json").setSize (0x40001, true); }, 4,
          "manifest.json" },
        { "manifest not an object", {}, [] (ZipEntries& z) { entryOf (z, "manifest.json") = test::bytesOf ("[1]"); }, 4,
          "manifest.json" },
        { "two scenes, one key", [] (TestPack& p) { p.scenes[1].key = p.scenes[0].key; }, {}, 4, "scenes/demo_pack_1" },
        { "cover is a preview", [] (TestPack& p) { p.cover = p.scenes[0].preview; }, {}, 4, "previews/demo_pack_1.png" },
        { "no signature", {}, [] (ZipEntries& z) { removeEntry (z, "signature"); }, 6, "" },
        { "signature too large", {}, [] (ZipEntries& z) { entryOf (z, "signature").setSize (4097, true); }, 7, "signature" },
        { "a scene file missing", {}, [] (ZipEntries& z) { removeEntry (z, "scenes/demo_pack_2.scene"); }, 9,
          "scenes/demo_pack_2.scene" },
        { "the cover missing", {}, [] (ZipEntries& z) { removeEntry (z, "previews/cover.png"); }, 9, "previews/cover.png" },
        { "an entry not covered", {}, addEntry ("previews/extra.png"), 8, "previews/extra.png" },
        { "byte 7 of a scene changed", {}, [] (ZipEntries& z) { static_cast<char*> (entryOf (z, "scenes/demo_pack_1.scene").getData())[7] ^= 1; }, 7, "" },
        { "a preview changed", {}, [] (ZipEntries& z) { static_cast<char*> (entryOf (z, "previews/demo_pack_1.png").getData())[0] ^= 1; }, 7, "" },
        { "signed by another pair", {}, [] (ZipEntries& z) {
              entryOf (z, "signature") = test::bytesOf (TestSigner::stranger().sign ("vekpack\n", "x")); }, 7, "" },
        { "engine >= 2.3", [] (TestPack& p) { p.engine = ">= 2.3"; }, {}, 0, "" },
        { "engine 2.20", [] (TestPack& p) { p.engine = "2.20"; }, {}, 10, "2.20" },
        { "engine 1.29", [] (TestPack& p) { p.engine = "1.29"; }, {}, 10, "1.29" },
        { "engine 0.9", [] (TestPack& p) { p.engine = "0.9"; }, {}, 0, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto pack = basePack();
        if (c.pack)
            c.pack (pack);
        auto entries = pack.entries (signer);
        if (c.zip)
            c.zip (entries);
        std::map<juce::String, juce::MemoryBlock> bytes;
        const auto result = openPackFile (write ("case.vekpack", entries), key, &bytes);
        EXPECT_EQ (result.code, c.code);
        EXPECT_EQ (result.detail, c.detail);
        if (c.code == 0)
        {
            EXPECT_EQ (result.manifest.id, pack.id);
            // On success the map holds as many entries as the manifest asks for: directory entries
            // and the signature are left out.
            EXPECT_EQ (bytes.size(), (size_t) requiredPackEntries (result.manifest).size());
            EXPECT_EQ (bytes.count ("signature"), 0u);
        }
    }
}

TEST_F (PackFiles, WhatIsNoPackOrTooLarge)
{
    // An unset path, a folder, a missing file, plain text and a zip without entries are all no
    // pack, code 1. The empty zip does not get code 3, although it has no manifest either.
    EXPECT_EQ (openPackFile ({}, key).code, 1);
    EXPECT_EQ (openPackFile (folder, key).code, 1);
    EXPECT_EQ (openPackFile (folder.getChildFile ("missing.vekpack"), key).code, 1);
    const auto text = folder.getChildFile ("text.vekpack");
    ASSERT_TRUE (text.replaceWithText ("not a zip"));
    EXPECT_EQ (openPackFile (text, key).code, 1);
    EXPECT_EQ (openPackFile (write ("empty.vekpack", {}), key).code, 1);

    // one byte over the file limit, sparse
    const auto large = folder.getChildFile ("large.vekpack");
    // 134217729 is 128 MiB plus one byte, and truncate makes it without writing data. The file is
    // no zip either, so code 2 instead of 1 shows that the size is checked first.
    ASSERT_EQ (test::runTool ({ "truncate", "-s", "134217729", large.getFullPathName() }), 0);
    EXPECT_EQ (openPackFile (large, key).code, 2);

    const auto valid = write ("valid.vekpack", basePack().entries (signer));
    EXPECT_EQ (openPackFile (valid, key.removeCharacters (",")).code, 5);
}

TEST_F (PackFiles, EntriesThatLieAboutTheirSize)
{
    // declared smaller than what inflates: read one byte past it and refused
    const auto shorter = write ("shorter.vekpack", basePack().entries (signer));
    declareSize (shorter, "scenes/demo_pack_2.scene", 10);
    // Unlike a changed byte, which gives 7 without a detail, this fault is found while reading one
    // entry, so that entry is named.
    EXPECT_EQ (openPackFile (shorter, key).code, 7);
    EXPECT_EQ (openPackFile (shorter, key).detail, "scenes/demo_pack_2.scene");

    // one entry may declare at most 96 MiB
    const auto huge = write ("huge.vekpack", basePack().entries (signer));
    declareSize (huge, "scenes/demo_pack_1.scene", 0x6000001);
    EXPECT_EQ (openPackFile (huge, key).detail, "scenes/demo_pack_1.scene");

    // six scenes of 96 MiB each pass 512 MiB together: refused with the size code before any is inflated
    auto many = TestPack::plain ("many", 6);
    const auto bomb = write ("bomb.vekpack", many.entries (signer));
    // 0x6000000 is exactly the 96 MiB one entry may declare, so no scene fails by itself; 6 x 96 =
    // 576 MiB passes 512, while five scenes would make 480. No single entry is at fault, so the
    // detail is empty.
    for (const auto& scene : many.scenes)
        declareSize (bomb, scene.file, 0x6000000);
    const auto result = openPackFile (bomb, key);
    EXPECT_EQ (result.code, 2);
    EXPECT_EQ (result.detail, "");
}

TEST_F (PackFiles, APackWrittenByPythonsZipfileOpens)
{
    if (! test::haveTool ("python3"))
        GTEST_SKIP() << "python3 is not installed";
    const auto source = folder.getChildFile ("python");
    const auto entries = basePack().entries (signer);
    // With -c, argv[0] is "-c", argv[1] is the zip to write, and from index 2 on entry names and
    // source files alternate. The bytes are copied unchanged, so the signature made here still
    // fits after another writer has deflated them and added a directory entry.
    juce::StringArray arguments { "python3", "-c",
                                  "import sys, zipfile\n"
                                  "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                                  "z.writestr('previews/', b'')\n"
                                  "for i in range(2, len(sys.argv), 2):\n"
                                  "    z.writestr(sys.argv[i], open(sys.argv[i + 1], 'rb').read())\n"
                                  "z.close()\n",
                                  folder.getChildFile ("python.vekpack").getFullPathName() };
    int index = 0;
    for (const auto& [name, bytes] : entries)
    {
        const auto file = source.getChildFile (juce::String (index++));
        source.createDirectory();
        ASSERT_TRUE (test::writeBytes (file, bytes.getData(), bytes.getSize()));
        arguments.add (name);
        arguments.add (file.getFullPathName());
    }
    ASSERT_EQ (test::runTool (arguments), 0);
    const auto result = openPackFile (folder.getChildFile ("python.vekpack"), key);
    EXPECT_EQ (result.code, 0) << result.detail;
    EXPECT_EQ (result.manifest.scenes.size(), 2u);
}

TEST (PackManifest, RuleTable)
{
    // Parsed anew for each case, because copies of a juce::var share one object and a change would
    // otherwise carry over to the next case.
    const auto base = [] {
        auto pack = basePack();
        return juce::JSON::parse (pack.manifestText());
    };
    struct Case
    {
        const char* name;
        std::function<void (juce::DynamicObject&)> change;
        juce::String detail;
    };
    const auto set = [] (const char* key, juce::var value) {
        return [key, value] (juce::DynamicObject& o) { o.setProperty (key, value); };
    };
    // Reaches the scene through temporary values yet changes the manifest itself, since they share
    // the same DynamicObject. Index 1 is the second scene, demo_pack_2.
    const auto scene = [] (int index, const char* key, juce::var value) {
        return [index, key, value] (juce::DynamicObject& o) {
            o.getProperty ("scenes")[index].getDynamicObject()->setProperty (key, value);
        };
    };
    // The detail names the field, or for a scene "scenes/" and its key; two scenes with one file
    // are reported by that file's path. Blanks around a cover are accepted, so the last case has
    // no detail, while a name of blanks alone is refused.
    const Case cases[] = {
        { "valid", {}, "" },
        { "format 2", set ("format", 2), "format" },
        { "format as text", set ("format", "1"), "format" },
        { "id with a capital", set ("id", "Demo"), "id" },
        { "id of 33", set ("id", juce::String::repeatedString ("a", 33)), "id" },
        { "name blank", set ("name", "   "), "name" },
        { "name of 65", set ("name", juce::String::repeatedString ("n", 65)), "name" },
        { "version with a letter", set ("version", "1.0a"), "version" },
        { "product of 129", set ("product", juce::String::repeatedString ("p", 129)), "product" },
        { "engine of 33", set ("engine", juce::String::repeatedString ("1", 33)), "engine" },
        { "no scenes", set ("scenes", juce::Array<juce::var>()), "scenes" },
        { "scenes an object", set ("scenes", juce::var (new juce::DynamicObject())), "scenes" },
        { "a scene key with a capital", scene (1, "key", "Bad"), "scenes/Bad" },
        { "a scene file outside scenes/", scene (1, "file", "other/x.scene"), "scenes/demo_pack_2" },
        { "a scene file of scenes/ alone", scene (1, "file", "scenes/"), "scenes/demo_pack_2" },
        { "a preview outside previews/", scene (1, "preview", "x.png"), "scenes/demo_pack_2" },
        { "two scenes, one file", scene (1, "file", "scenes/demo_pack_1.scene"), "scenes/demo_pack_1.scene" },
        { "a cover outside previews/", set ("cover", "cover.png"), "cover" },
        { "a cover with blanks", set ("cover", "  previews/cover.png "), "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto root = base();
        if (c.change)
            c.change (*root.getDynamicObject());
        PackManifest manifest;
        juce::String detail;
        EXPECT_EQ (readPackManifest (juce::JSON::toString (root), manifest, detail), c.detail.isEmpty() ? 0 : 4);
        EXPECT_EQ (detail, c.detail);
    }

    // 201 scenes
    auto root = base();
    juce::Array<juce::var> scenes;
    // Keys and files are all different and well formed, so the number of scenes is what remains to
    // be refused; the detail is therefore the list and not one scene.
    for (int i = 0; i < 201; ++i)
    {
        auto* s = new juce::DynamicObject();
        s->setProperty ("key", "s" + juce::String (i));
        s->setProperty ("file", "scenes/s" + juce::String (i));
        scenes.add (juce::var (s));
    }
    root.getDynamicObject()->setProperty ("scenes", scenes);
    PackManifest manifest;
    juce::String detail;
    EXPECT_EQ (readPackManifest (juce::JSON::toString (root), manifest, detail), 4);
    EXPECT_EQ (detail, "scenes");
}

TEST (PackRules, VersionsEnginesAndNames)
{
    struct Versions
    {
        const char* a;
        const char* b;
        int order;
    };
    // Parts are compared as numbers, so 1.2 is below 1.10. Missing parts and parts that are not
    // numbers count as 0, which makes 2.0 equal to 2, an empty version equal to 0 and 1.x equal to
    // 1.0.
    for (const auto& v : { Versions { "1.2", "1.10", -1 }, Versions { "2.0", "2", 0 }, Versions { "1.2.0", "1.2", 0 },
                           Versions { "1.10", "1.9", 1 }, Versions { "", "0", 0 }, Versions { "1.x", "1.0", 0 },
                           Versions { "3", "2.99", 1 } })
        EXPECT_EQ (comparePackVersions (v.a, v.b), v.order) << v.a << " " << v.b;

    // The limit belongs to the major version: 1.28 and 2.19 pass, 1.29 and 2.20 do not. A single
    // upper bound of 2.19 would let 1.29 through. An empty engine or one without a number passes.
    for (const char* yes : { "", " ", "0.9", ">= 2.3", "=1.28", "2.19", "2", "1", "-3", "abc" })
        EXPECT_TRUE (packEngineSupported (yes)) << yes;
    for (const char* no : { "2.20", "1.29", "3.0", ">=3", "2.20.1" })
        EXPECT_FALSE (packEngineSupported (no)) << no;

    for (const char* safe : { "a", "scenes/a.scene", "previews/x-y_z.png" })
        EXPECT_TRUE (isSafeEntryPath (safe)) << safe;
    // A closing slash is refused here although an archive may hold the entry scenes/, so this rule
    // cannot be applied to directory entries as they stand.
    for (const char* unsafe : { "", "/a", "a/", "a/../b", "a\\b", "c:b", "a\rb", "a\nb" })
        EXPECT_FALSE (isSafeEntryPath (unsafe)) << unsafe;
    EXPECT_TRUE (isSafeEntryPath (juce::String::repeatedString ("a", 200)));
    EXPECT_FALSE (isSafeEntryPath (juce::String::repeatedString ("a", 201)));
    EXPECT_TRUE (isValidSceneKey (juce::String::repeatedString ("k", 48)));
    EXPECT_FALSE (isValidSceneKey (juce::String::repeatedString ("k", 49)));
    EXPECT_TRUE (isBuiltInCollection ("core"));
    EXPECT_FALSE (isBuiltInCollection ("demo_pack"));
}

// store is built from packs, so it must stay declared after it; folder and key belong to the base
// class and are ready before both.
class Store : public PackFiles
{
protected:
    juce::File packs = folder.getChildFile ("Packs");
    PackStore store { packs, key };

    // Written beside Packs and not into it, so filesInFolder() shows what the store did. Calls
    // without a name share one path, so install each source before making the next.
    juce::File source (TestPack pack, const juce::String& name = "source.vekpack")
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (pack.write (file, signer));
        return file;
    }
    TestPack versioned (const juce::String& id, const juce::String& version)
    {
        auto pack = TestPack::plain (id, 2);
        pack.version = version;
        return pack;
    }
    // Hidden files and folders are included, so a temporary file left in the folder would show up;
    // sorting makes the result independent of the file system's order.
    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        for (const auto& f : packs.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }
};

TEST_F (Store, InstallListAndRemove)
{
    EXPECT_TRUE (store.listInstalled().empty());
    const auto first = store.install (source (versioned ("zeta", "1.9")));
    ASSERT_EQ (first.code, 0) << first.detail;
    EXPECT_EQ (first.manifest.version, "1.9");
    ASSERT_EQ (store.install (source (versioned ("alpha", "1.0"))).code, 0);
    struct stat info {};
    ASSERT_EQ (::stat (packs.getFullPathName().toRawUTF8(), &info), 0);
    // The mask keeps the permission bits: only the owner may read, write or enter the folder.
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // sorted by id, the full path kept
    auto installed = store.listInstalled();
    ASSERT_EQ (installed.size(), 2u);
    EXPECT_EQ (installed[0].id, "alpha");
    EXPECT_EQ (installed[1].file, packs.getChildFile ("zeta.vekpack").getFullPathName());
    EXPECT_EQ (filesInFolder(), juce::StringArray ("alpha.vekpack", "zeta.vekpack"));

    struct Step
    {
        const char* name;
        TestPack pack;
        int code;
        juce::String detail;
    };
    auto core = TestPack::plain ("core", 1);
    // The steps build on each other. Once 1.2 is installed, 1.2.0 is equal and 0.9 older, so both
    // give code 12 with the installed version as detail. 1.10 replaces 1.9 because 10 is greater
    // than 9. Code 11 keeps the ids of built-in collections from being taken.
    const Step steps[] = {
        { "1.2 over 1.0", versioned ("alpha", "1.2"), 0, "" },
        { "then 1.2.0", versioned ("alpha", "1.2.0"), 12, "1.2" },
        { "an older one", versioned ("alpha", "0.9"), 12, "1.2" },
        { "1.10 over 1.9", versioned ("zeta", "1.10"), 0, "" },
        { "a built-in collection's id", core, 11, "core" },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        const auto result = store.install (source (s.pack));
        EXPECT_EQ (result.code, s.code);
        EXPECT_EQ (result.detail, s.detail);
        EXPECT_EQ (filesInFolder(), juce::StringArray ("alpha.vekpack", "zeta.vekpack")) << "no temporary file left";
    }
    installed = store.listInstalled();
    ASSERT_EQ (installed.size(), 2u);
    EXPECT_EQ (installed[0].version, "1.2");
    EXPECT_EQ (installed[1].version, "1.10");

    // a built-in id or a file named otherwise is never listed, and remove finds nothing under that id
    ASSERT_TRUE (core.write (packs.getChildFile ("core.vekpack"), signer));
    ASSERT_TRUE (TestPack::plain ("gamma", 1).write (packs.getChildFile ("other.vekpack"), signer));
    ASSERT_TRUE (packs.getChildFile ("broken.vekpack").replaceWithText ("broken"));
    EXPECT_EQ (store.listInstalled().size(), 2u);
    EXPECT_FALSE (store.remove ("gamma"));
    EXPECT_TRUE (packs.getChildFile ("other.vekpack").existsAsFile()) << "failed files stay where they are";

    // Joined to the folder, ../Packs/alpha would lead to the installed file, so the text has to be
    // refused as an id. The removal of alpha that follows succeeds, which shows the file was still
    // there.
    EXPECT_FALSE (store.remove ("Alpha"));
    EXPECT_FALSE (store.remove ("../Packs/alpha"));
    EXPECT_TRUE (store.remove ("alpha"));
    EXPECT_FALSE (packs.getChildFile ("alpha.vekpack").exists());
    EXPECT_FALSE (store.remove ("alpha"));
    ASSERT_EQ (store.listInstalled().size(), 1u);

    // a refused source is returned as it is
    EXPECT_EQ (store.install (folder.getChildFile ("nothing.vekpack")).code, 1);
}

TEST_F (Store, ACopyChangedBetweenTheChecksInstallsNothing)
{
    ASSERT_EQ (store.install (source (versioned ("alpha", "1.0"))).code, 0);
    const auto before = test::readBytes (packs.getChildFile ("alpha.vekpack"));

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> change;
        int code;
    };
    // install() checks the source, copies it, calls afterCopy and checks the copy. Changed content
    // gives 7, and so does version 3.0 although it is correctly signed: the copy must be the same
    // pack that was checked first.
    const Case cases[] = {
        { "a byte of a scene", [this] (const juce::File& copy) {
              auto entries = versioned ("alpha", "2.0").entries (signer);
              static_cast<char*> (entryOf (entries, "scenes/alpha_1.scene").getData())[7] ^= 1;
              test::writeZip (copy, entries); }, 7 },
        { "another version", [this] (const juce::File& copy) { versioned ("alpha", "3.0").write (copy, signer); }, 7 },
        { "not a zip", [] (const juce::File& copy) { copy.replaceWithText ("gone"); }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        store.afterCopy = c.change;
        // 2.0 is newer than the installed 1.0, so the version rule does not refuse it and the code
        // comes from the check of the copy.
        const auto result = store.install (source (versioned ("alpha", "2.0")));
        EXPECT_EQ (result.code, c.code);
        EXPECT_EQ (filesInFolder(), juce::StringArray ("alpha.vekpack"));
        EXPECT_EQ (test::readBytes (packs.getChildFile ("alpha.vekpack")), before);
    }

    // the final rename fails (a folder holds the name): nothing is lost and no temporary file stays
    store.afterCopy = nullptr;
    // Installing and removing beta first shows that the pack itself is accepted, so the code 14
    // below comes from the folder that holds its name. The file keep makes that folder non-empty,
    // so it cannot be replaced or deleted like an empty one.
    ASSERT_TRUE (store.install (source (versioned ("beta", "1.0"))).code == 0);
    ASSERT_TRUE (store.remove ("beta"));
    ASSERT_TRUE (packs.getChildFile ("beta.vekpack").createDirectory());
    ASSERT_TRUE (packs.getChildFile ("beta.vekpack").getChildFile ("keep").replaceWithText ("x"));
    EXPECT_EQ (store.install (source (versioned ("beta", "1.0"))).code, 14);
    EXPECT_EQ (filesInFolder(), juce::StringArray ("alpha.vekpack", "beta.vekpack"));
}

TEST (PackRows, CollectionsFirstThenThePacks)
{
    InstalledPack pack;
    pack.id = "demo";
    pack.name = "Demo";
    pack.version = "1.2";
    pack.scenes.resize (3);
    const auto rows = makePackRows ({ pack });
    ASSERT_EQ (rows.size(), 9u);
    EXPECT_EQ (rows[0].id, "core");
    EXPECT_TRUE (rows[0].collection);
    EXPECT_EQ (rows[0].version, "");
    int scenes = 0;
    for (size_t i = 0; i < 8; ++i)
        scenes += rows[i].scenes;
    // 93 is the sum over the eight built-in collections in rows 0 to 7, so this number has to
    // follow when a collection gains or loses a scene.
    EXPECT_EQ (scenes, 93);
    EXPECT_EQ (rows[7].id, "luxe");
    EXPECT_EQ (rows[8].id, "demo");
    EXPECT_FALSE (rows[8].collection);
    EXPECT_EQ (rows[8].scenes, 3);
    EXPECT_EQ (rows[8].version, "1.2");
}

} // namespace
} // namespace tavelin::core
