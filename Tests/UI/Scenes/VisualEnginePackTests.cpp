// Loading scene packs into the shared registry and the catalogue, with the pack store and the trial journal played
// by small doubles over pack contents made here: manifests, scene texts and PNG previews drawn by code.
#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Visual/Scenes/Files/SceneFileParser.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace tavelin
{
namespace
{
using core::InstalledPack;

// What opening one pack file gives: the result and the bytes of its entries.
struct PackContents
{
    // A pack opens well unless a test changes this; the failing signature case does so by setting
    // the code to 7.
    core::PackStore::InstallResult result { 0, {}, {} };
    std::map<juce::String, juce::MemoryBlock> entries;
};

// The same key always gives the same text, so a hash taken from a second call matches the file on
// the shelf. The name "Scene " plus the key is what the catalogue rows are compared with.
std::string sceneText (const std::string& key)
{
    return "/*{\"INPUTS\":[],\"VEK\":{\"key\":\"" + key + "\",\"name\":\"Scene " + key
        + "\"}}*/\nvoid main() { gl_FragColor = vec4(1.0); }\n";
}

// Takes the hash from the real parser, so that journal entries carry the same value as a parsed
// scene file. A text that does not parse fails the test but still returns, with whatever the
// parser left in the hash.
std::string sha256Of (const std::string& text)
{
    vek::visual::v1::ParsedSceneFile parsed;
    vek::visual::v1::SceneParseError error;
    EXPECT_TRUE (vek::visual::v1::parseSceneFile (text, parsed, error)) << error.message;
    return parsed.sha256;
}

// Encodes the picture in memory, so no image file is needed. The size is the caller's choice and
// serves to recognise the picture after loading.
juce::MemoryBlock pngPreview (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// Copies the characters without a closing zero, so the entry has exactly the length of the text.
juce::MemoryBlock bytes (const std::string& text)
{
    return { text.data(), text.size() };
}

// The pack store's double: pack files by path; any other path does not open.
struct PackShelf
{
    std::map<juce::String, PackContents> files;

    // The returned function holds a pointer to this shelf and looks files up at the time of the
    // call. The shelf must therefore outlive it, and changes made to files after this call are
    // still seen.
    VisualEngine::PackOpener opener()
    {
        return [this] (const juce::File& file, const juce::String&, std::map<juce::String, juce::MemoryBlock>* entries) {
            ++opens;
            const auto found = files.find (file.getFullPathName());
            if (found == files.end())
                return core::PackStore::InstallResult {};
            // The caller may pass null when it wants the result without the entries.
            if (entries != nullptr)
                *entries = found->second.entries;
            return found->second.result;
        };
    }

    // a verified pack with one scene file per key; keys listed in previews get a PNG preview of their own
    InstalledPack add (const juce::String& key, const std::vector<std::string>& scenes,
                       const std::vector<std::string>& previews = {})
    {
        PackContents pack;
        // A reference into pack, so the scenes added below land in the result that the opener
        // later returns.
        auto& manifest = pack.result.manifest;
        manifest.id = key;
        manifest.name = "Pack " + key;
        for (const auto& scene : scenes)
        {
            const juce::String file = juce::String (scene) + ".scene";
            juce::String preview;
            if (std::find (previews.begin(), previews.end(), scene) != previews.end())
            {
                // The capital extension makes the preview test cover a name that is not all lower
                // case.
                preview = "previews/" + juce::String (scene) + ".PNG";
                pack.entries[preview] = pngPreview (24, 16);
            }
            manifest.scenes.push_back ({ scene, file, preview });
            pack.entries[file] = bytes (sceneText (scene));
        }
        InstalledPack installed;
        // Copies the manifest through the base class. The installed record and the pack on the
        // shelf are separate from here on, which lets a test change one and leave the other as it
        // was.
        static_cast<core::PackManifest&> (installed) = manifest;
        // No such file is written to the disk; the path is only the key under which the opener
        // finds the pack, so both sides must spell it alike.
        installed.file = "/packs/" + key + ".vekpack";
        files[installed.file] = pack;
        return installed;
    }

    int opens = 0;
};

// A trial log in a folder of its own, with entries given by the test.
struct Journal
{
    core::SceneTrialLog log { test::makeTempFolder ("trials").getChildFile ("trials.txt") };
    std::vector<core::SceneTrialLog::Entry> entries;

    // Hands the log the whole list each time, not just the new entry, so earlier entries stay.
    // With ok false the entry stands for a trial that began and did not finish.
    void add (const std::string& hash, const juce::String& key, bool ok)
    {
        entries.push_back ({ juce::String (hash), key, ok });
        log.write (entries);
    }
};

// Having the juce::String on the left compares the text; two plain character pointers would
// compare addresses.
int catalogueRowsOf (const juce::String& collection)
{
    int rows = 0;
    for (const auto& row : core::SceneCatalogue::current())
        rows += collection == row.collectionKey ? 1 : 0;
    return rows;
}

// Asks the registry only, so a scene that is switched off, or missing from the catalogue, still
// counts as registered.
bool registered (const char* key)
{
    return currentSceneRegistry()->find (key) != nullptr;
}

// Runs each test against the shared registry and catalogue, which outlive the test. What one test
// loads would show up in the counts of the next if it were not removed.
class PackLoading : public ::testing::Test
{
protected:
    // Loading an empty list removes the packs' scenes. It runs while the shelf still exists, as
    // the fixture's members are destroyed only after TearDown.
    void TearDown() override { VisualEngine::setPacks ({}, {}, nullptr, false, shelf.opener()); }

    // Replaces the packs of the previous call rather than adding to them. Without a journal no
    // scene is switched off for an unfinished trial.
    std::vector<VisualEngine::PackLoad> load (const std::vector<InstalledPack>& packs, core::SceneTrialLog* journal = nullptr)
    {
        return VisualEngine::setPacks (packs, "3,abc", journal, false, shelf.opener());
    }

    PackShelf shelf;
};

// Follows two packs from the load records through the registry, the catalogue and the pictures,
// then unloads them and checks each place again.
TEST_F (PackLoading, RegistersCataloguesAndKeepsPreviews)
{
    // Holding the old snapshot proves that loading publishes a new one and leaves the old one
    // unchanged for those who still use it.
    const auto before = currentSceneRegistry();
    const auto alpha = shelf.add ("alpha", { "alpha_one", "alpha_two" }, { "alpha_two" });
    const auto beta = shelf.add ("beta", { "beta_one" });
    const auto records = load ({ alpha, beta });

    ASSERT_EQ (records.size(), 2u);
    EXPECT_EQ (records[0].packKey, "alpha");
    EXPECT_EQ (records[0].packName, "Pack alpha");
    EXPECT_EQ (records[0].scenesLoaded, 2);
    EXPECT_TRUE (records[0].messages.isEmpty()) << records[0].messages.joinIntoString ("\n");
    EXPECT_TRUE (records[0].switchedOff.isEmpty());
    EXPECT_EQ (records[1].packKey, "beta");
    EXPECT_EQ (records[1].scenesLoaded, 1);

    // a new snapshot with the scenes in their packs' collections
    const auto snapshot = currentSceneRegistry();
    EXPECT_NE (snapshot, before);
    ASSERT_NE (snapshot->find ("alpha_two"), nullptr);
    EXPECT_EQ (snapshot->find ("alpha_two")->descriptor.collection, "alpha");
    EXPECT_EQ (before->find ("alpha_two"), nullptr);

    // catalogue rows after the built-in ones, named by the scene's own descriptor
    const auto& list = core::SceneCatalogue::current();
    // 93 built-in rows plus two from alpha and one from beta make 96, so the pack rows sit at 93,
    // 94 and 95 in load order. A new built-in scene shifts all these numbers.
    ASSERT_EQ (list.size(), 96u);
    EXPECT_STREQ (list[93].key, "alpha_one");
    EXPECT_STREQ (list[93].name, "Scene alpha_one");
    EXPECT_STREQ (list[93].collectionKey, "alpha");
    EXPECT_STREQ (list[93].collectionName, "Pack alpha");
    EXPECT_STREQ (list[95].key, "beta_one");
    EXPECT_TRUE (sceneAvailable ("beta_one"));

    // Only alpha_two was given a preview, and 24 by 16 is the size the shelf draws, so the picture
    // must come from the pack.
    const auto picture = packScenePicture ("alpha_two");
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 24);
    EXPECT_EQ (picture.getHeight(), 16);
    EXPECT_TRUE (packScenePicture ("alpha_one").isNull());

    // no packs: everything of the last run goes
    load ({});
    EXPECT_EQ (core::SceneCatalogue::current().size(), 93u);
    EXPECT_FALSE (registered ("alpha_one"));
    EXPECT_TRUE (packScenePicture ("alpha_two").isNull());
    EXPECT_TRUE (registered ("galaxy"));
}

// Each case alters the shelf after the installed record was made, so that the two disagree in one
// way. The record must still be returned, with no scenes and one message, and must not stop the
// pack after it.
TEST_F (PackLoading, PackThatNoLongerVerifiesIsSkippedWithOneMessage)
{
    struct Case
    {
        const char* name;
        std::function<void (PackContents&)> change;
    };
    // The last case has no function, and the loop takes that as the order to erase the file.
    const Case cases[] = {
        { "manifest id edited", [] (PackContents& p) { p.result.manifest.id = "gamma_edited"; } },
        { "signature fails", [] (PackContents& p) { p.result.code = 7; } },
        { "file gone", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PackShelf local;
        const auto gamma = local.add ("gamma", { "gamma_one" });
        const auto delta = local.add ("delta", { "delta_one" });
        if (c.change)
            c.change (local.files[gamma.file]);
        else
            local.files.erase (gamma.file);

        // Calls the engine directly because load() would use the fixture's shelf, which holds
        // neither of these packs.
        const auto records = VisualEngine::setPacks ({ gamma, delta }, "3,abc", nullptr, false, local.opener());
        ASSERT_EQ (records.size(), 2u);
        EXPECT_EQ (records[0].packKey, "gamma");
        EXPECT_EQ (records[0].scenesLoaded, 0);
        EXPECT_EQ (records[0].messages, juce::StringArray ("gamma.vekpack: the pack file changed on the disk and is not used"));
        EXPECT_FALSE (registered ("gamma_one"));
        EXPECT_EQ (catalogueRowsOf ("gamma"), 0);
        // the other pack still loads
        EXPECT_EQ (records[1].scenesLoaded, 1);
        EXPECT_TRUE (registered ("delta_one"));
        // Unloads while the local shelf still exists, so that delta_one from this case cannot
        // satisfy the check in the next.
        VisualEngine::setPacks ({}, {}, nullptr, false, local.opener());
    }
}

// Covers the three states a scene can have in the journal: begun but not finished, passed, and not
// listed. Only the first is switched off, and the journal calls that follow change which scene
// that is at the next load.
TEST_F (PackLoading, JournalSwitchesOffScenesWhoseTrialNeverFinished)
{
    // The preview goes to the scene that will be switched off, so a null picture shows that it was
    // held back and not that it was absent.
    const auto pack = shelf.add ("trial", { "trial_begun", "trial_passed", "trial_new" }, { "trial_begun" });
    Journal journal;
    // Hashes the same text that the shelf stores, so the journal entry belongs to the file being
    // loaded.
    const auto begunHash = sha256Of (sceneText ("trial_begun"));
    const auto passedHash = sha256Of (sceneText ("trial_passed"));
    journal.add (begunHash, "trial_begun", false);
    journal.add (passedHash, "trial_passed", true);

    const auto records = load ({ pack }, &journal.log);
    ASSERT_EQ (records.size(), 1u);
    EXPECT_EQ (records[0].scenesLoaded, 3); // the switched-off one counts
    EXPECT_EQ (records[0].switchedOff, juce::StringArray ("trial_begun"));
    EXPECT_TRUE (records[0].messages.isEmpty());

    // registered, but switched off and never offered
    ASSERT_TRUE (registered ("trial_begun"));
    EXPECT_TRUE (currentSceneRegistry()->find ("trial_begun")->descriptor.disabled);
    EXPECT_EQ (core::SceneCatalogue::find ("trial_begun"), nullptr);
    EXPECT_TRUE (packScenePicture ("trial_begun").isNull());
    EXPECT_NE (core::SceneCatalogue::find ("trial_passed"), nullptr);
    EXPECT_NE (core::SceneCatalogue::find ("trial_new"), nullptr);
    // One fewer than scenesLoaded, because the switched-off scene is in the registry but gets no
    // row.
    EXPECT_EQ (catalogueRowsOf ("trial"), 2);

    // the file that once passed is never marked begun again; a new one is
    journal.log.markBegun ("trial_passed", passedHash);
    EXPECT_EQ (journal.log.failedKeys(), juce::StringArray ("trial_begun"));
    const auto newHash = sha256Of (sceneText ("trial_new"));
    journal.log.markBegun ("trial_new", newHash);
    EXPECT_EQ (journal.log.failedKeys(), juce::StringArray ("trial_begun", "trial_new"));

    // after "Try again" forgets the failure, the scene loads normally
    journal.log.forgetFailures ("trial_begun");
    // The shelf is unchanged, so the different outcome comes from the journal alone.
    const auto again = load ({ pack }, &journal.log);
    EXPECT_NE (core::SceneCatalogue::find ("trial_begun"), nullptr);
    EXPECT_TRUE (packScenePicture ("trial_begun").isValid());
    // trial_new was begun and never finished: now it is the one switched off
    EXPECT_EQ (again[0].switchedOff, juce::StringArray ("trial_new"));
}

// The second load has to remove the scenes of the first before it registers them. Otherwise their
// keys would be taken and each would give an "already registered" message.
TEST_F (PackLoading, LoadingTwiceKeepsOneCopyOfEachScene)
{
    const auto alpha = shelf.add ("alpha", { "alpha_one", "alpha_two" });
    const auto beta = shelf.add ("beta", { "beta_one" });
    load ({ alpha, beta });
    const auto records = load ({ alpha, beta });
    ASSERT_EQ (records.size(), 2u);
    for (const auto& r : records)
        EXPECT_TRUE (r.messages.isEmpty()) << r.messages.joinIntoString ("\n");
    EXPECT_EQ (records[0].scenesLoaded, 2);
    // Counts in the registry itself, while catalogueRowsOf counts rows; a copy left in either
    // place would show.
    EXPECT_EQ (sharedSceneRegistry().registry.entriesOfCollection ("alpha").size(), 2u);
    EXPECT_EQ (sharedSceneRegistry().registry.entriesOfCollection ("beta").size(), 1u);
    EXPECT_EQ (catalogueRowsOf ("alpha"), 2);
    EXPECT_EQ (core::SceneCatalogue::current().size(), 96u);

    // a later run without one of the packs drops its scenes
    load ({ beta });
    EXPECT_FALSE (registered ("alpha_one"));
    EXPECT_EQ (catalogueRowsOf ("alpha"), 0);
    EXPECT_TRUE (registered ("beta_one"));
}

// The built-in scenes use 8 collections and each pack adds one, which makes 17. The profile has
// room for 16, so packs 1 to 8 fit and the ninth is left out.
TEST_F (PackLoading, NinthPackIsBeyondTheSixteenCollections)
{
    std::vector<InstalledPack> packs;
    for (int p = 1; p <= 9; ++p)
    {
        const auto key = "pack" + juce::String (p);
        packs.push_back (shelf.add (key, { (key + "_a").toStdString(), (key + "_b").toStdString() }));
    }
    const auto records = load (packs);
    ASSERT_EQ (records.size(), 9u);
    EXPECT_EQ (core::SceneCatalogue::collections().size(), 17);
    for (int p = 1; p <= 9; ++p)
    {
        SCOPED_TRACE (p);
        // The limit does not touch loading: the ninth pack reports its two scenes as well, and
        // only their availability differs.
        EXPECT_EQ (records[(size_t) p - 1].scenesLoaded, 2);
        for (const char* suffix : { "_a", "_b" })
            EXPECT_EQ (sceneAvailable ("pack" + juce::String (p) + suffix), p <= 8);
    }
    const auto profile = makeCapabilityProfile (144);
    EXPECT_EQ (profile.collectionCount, 16);
    EXPECT_FALSE (profile.allowsCollection ("pack9"));
    EXPECT_TRUE (profile.allowsCollection ("pack8"));
}

// Puts three bad scenes among two good ones: a text that does not parse, a file that is missing
// and a key used twice. Each must cost only itself and leave one message.
TEST_F (PackLoading, FailedSceneFileAddsItsMessageAndTheOthersStillLoad)
{
    auto pack = shelf.add ("mixed", { "mixed_good", "mixed_later" });
    // Edits the shelf's manifest, not the installed record returned above. The messages expected
    // for the added scenes show that the list is read from the opened pack.
    auto& contents = shelf.files[pack.file];
    // The name is a number instead of a text, which the parser refuses, as checked below.
    const std::string brokenText = "/*{\"VEK\":{\"key\":\"mixed_broken\",\"name\":3}}*/\nvoid main() {}\n";
    auto& scenes = contents.result.manifest.scenes;
    // Inserted between the two good scenes, so that mixed_later loads only if the loader goes on
    // after a failure.
    scenes.insert (scenes.begin() + 1, { "mixed_broken", "broken.scene", {} });
    contents.entries["broken.scene"] = bytes (brokenText);
    // the manifest names a file that the pack lacks, and a second file repeats a registered key
    scenes.push_back ({ "mixed_missing", "missing.scene", {} });
    scenes.push_back ({ "mixed_good", "copy.scene", {} });
    contents.entries["copy.scene"] = bytes (sceneText ("mixed_good"));

    // Takes the expected wording from the parser, so a reworded error does not break this test. A
    // file missing from the pack is reported like an empty text, hence the second call.
    vek::visual::v1::ParsedSceneFile parsed;
    vek::visual::v1::SceneParseError brokenError, missingError;
    ASSERT_FALSE (vek::visual::v1::parseSceneFile (brokenText, parsed, brokenError));
    ASSERT_FALSE (vek::visual::v1::parseSceneFile ("", parsed, missingError));

    const auto records = load ({ pack });
    ASSERT_EQ (records.size(), 1u);
    EXPECT_EQ (records[0].scenesLoaded, 2);
    // The messages follow the manifest's order; the two scenes that load add none.
    const juce::StringArray expected {
        "broken.scene: " + juce::String (brokenError.message),
        "missing.scene: " + juce::String (missingError.message),
        "copy.scene: a scene with the key 'mixed_good' is already registered",
    };
    EXPECT_EQ (records[0].messages, expected) << records[0].messages.joinIntoString ("\n");
    EXPECT_TRUE (registered ("mixed_good"));
    EXPECT_TRUE (registered ("mixed_later"));
    EXPECT_FALSE (registered ("mixed_broken"));
    EXPECT_EQ (catalogueRowsOf ("mixed"), 2);
}

} // namespace
} // namespace tavelin
