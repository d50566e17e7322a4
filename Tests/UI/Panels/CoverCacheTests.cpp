/*
 * Tests the cache of cover tiles, the cutting of a tile out of a picture, and the choice of a
 * picture for a track. tileFor answers at once with what is stored and queues a request if the
 * wanted size is missing; a background thread loads the picture and posts the result, which is
 * stored when the message loop runs. Tests that wait for a tile must therefore pump messages. They
 * look straight into the cache's fields: `requests` is shared with the thread and read under its
 * lock. Other tests call deliver() themselves and so need no loading at all.
 */
#include "Source/Core/Library/FileHooks.h"
#include "Source/UI/Panels/CoverCache.h"
#include "Tests/Support/MessagePump.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace
{
using namespace tavelin;

// One flat colour, so that a test can tell pictures apart by size alone.
juce::Image solidPicture (int w, int h, juce::Colour c = juce::Colours::seagreen)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    image.clear (image.getBounds(), c);
    return image;
}

// Writes PNG for a .png name in upper or lower case, JPEG for any other, and tells whether the
// writing worked.
bool writePicture (const juce::File& file, int w, int h)
{
    // A FileOutputStream goes on at the end of an existing file, so without this the old picture
    // would stay in front of the new one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    const auto image = solidPicture (w, h, juce::Colours::indianred);
    if (file.hasFileExtension ("png"))
        return juce::PNGImageFormat().writeImageToStream (image, out);
    return juce::JPEGImageFormat().writeImageToStream (image, out);
}

void pump (int ms = 20)
{
    test::pumpFor (ms);
}

/** A loader that blocks each call until it is let go, so that requests stay waiting behind it. */
struct GatedLoader
{
    // Open from the start, so a test that needs the thread held must call open.reset() before its
    // first request.
    GatedLoader() { open.signal(); }

    // Resets itself: one wait uses up one signal.
    juce::WaitableEvent entered;
    // Stays signalled until it is reset, so a single signal lets the blocked call and the later
    // ones through.
    juce::WaitableEvent open { true };
    // Atomic because the cache's thread counts while the test reads.
    std::atomic<int> calls { 0 };
    juce::Image picture = solidPicture (300, 200);

    // The returned function points back to this object, so the gate has to outlive the cache:
    // declare it first.
    CoverCache::Loader loader()
    {
        return [this] (const juce::File&) {
            ++calls;
            entered.signal();
            open.wait (-1);
            return picture;
        };
    }
};

/** Waits until the cache has delivered what it was asked, or gives up. */
bool waitUntil (const std::function<bool()>& done, int ms = 5000)
{
    return test::pumpUntil (done, ms);
}

// Copies the queue, front to back, while holding the lock, since the loading thread takes requests
// from the same list.
std::vector<std::pair<juce::String, int>> waiting (CoverCache& cache)
{
    std::lock_guard<std::mutex> lock (cache.queueLock);
    std::vector<std::pair<juce::String, int>> out;
    for (const auto& r : cache.requests)
        out.emplace_back (r.key, r.size);
    return out;
}

TEST (CoverCacheTest, SizesRoundUpToStepsOf32)
{
    // Sizes go up to the next multiple of 32 and stay within 32 and 512: 33 becomes 64, 144 (4.5
    // steps) becomes 160, and 0 or less gives 32.
    const std::pair<int, int> cases[] = { { 100, 128 }, { 10, 32 }, { 2000, 512 }, { 32, 32 }, { 33, 64 },
                                          { 144, 160 }, { 0, 32 }, { -7, 32 }, { 512, 512 } };
    for (const auto& [wanted, size] : cases)
        EXPECT_EQ (CoverCache::roundedTileSize (wanted), size) << wanted;
}

TEST (CoverCacheTest, TilesFromTheCentredSquare)
{
    // 1000 x 600: the 600 square is halved once for a 128 tile (600 >= 512), not for 512
    EXPECT_EQ (coverTileSquareSide (600, 128), 300);
    EXPECT_EQ (coverTileSquareSide (600, 512), 600);
    // The side is halved as long as it is at least four times the tile: 3000, 1500, 750, 375. At
    // 375 it is below 4 * 128 = 512 and stays.
    EXPECT_EQ (coverTileSquareSide (3000, 128), 375);

    // red bands left and right of a green middle: none of the red may reach the tile
    juce::Image picture (juce::Image::RGB, 1000, 600, true);
    picture.clear ({ 0, 0, 1000, 600 }, juce::Colours::red);
    // The centred 600 square spans x from 200 to 799, exactly this green part, so a crop that is
    // off to either side would bring in red.
    picture.clear ({ 200, 0, 600, 600 }, juce::Colour (0xFF20C040));
    for (const int n : { 128, 512 })
    {
        const auto tile = makeCoverTile (picture, n, 0.06f * (float) n);
        ASSERT_EQ (tile.getBounds(), juce::Rectangle<int> (0, 0, n, n));
        EXPECT_EQ (tile.getPixelAt (0, 0).getAlpha(), 0); // rounded corner
        const auto middle = tile.getPixelAt (n / 2, n / 2);
        EXPECT_EQ (middle, juce::Colour (0xFF20C040));
        // Two pixels in from the left and, below, from the right, at half height and so away from
        // the rounded corners. Red from the bands would show here first.
        EXPECT_EQ (tile.getPixelAt (2, n / 2).getGreen(), 0xC0);
        EXPECT_EQ (tile.getPixelAt (n - 3, n / 2).getRed(), 0x20);
    }
    // No picture, or a tile size of 0, gives an invalid image.
    EXPECT_FALSE (makeCoverTile ({}, 64, 4.0f).isValid());
    EXPECT_FALSE (makeCoverTile (picture, 0, 0.0f).isValid());
}

TEST (CoverCacheTest, WaitingRequests)
{
    GatedLoader gate;
    // Closed before the first request, so that the thread gets stuck in it and the queue behind it
    // can be inspected.
    gate.open.reset();
    CoverCache cache (gate.loader());
    const juce::File file ("/music/a.flac");

    EXPECT_FALSE (cache.tileFor ("busy", file, 64).isValid());
    // Without this wait "busy" might still be in the queue and spoil the lists compared below.
    ASSERT_TRUE (gate.entered.wait (5000)); // the thread now holds "busy"; what follows waits

    cache.tileFor ("b", file, 100);
    cache.tileFor ("b", file, 110); // the same rounded size: no second request
    EXPECT_EQ (waiting (cache), (std::vector<std::pair<juce::String, int>> { { "b", 128 } }));
    // 200 is 6.25 steps of 32 and rounds up to 224.
    cache.tileFor ("b", file, 200); // another size replaces it
    EXPECT_EQ (waiting (cache), (std::vector<std::pair<juce::String, int>> { { "b", 224 } }));
    // `pending` holds, per key, the size last asked for.
    EXPECT_EQ (cache.pending["b"], 224);

    for (int i = 0; i < 160; ++i) // the 161st waiting request pushes out the oldest, "b"
        cache.tileFor ("k" + juce::String (i), file, 64);
    auto w = waiting (cache);
    ASSERT_EQ (w.size(), 160u);
    EXPECT_EQ (w.front().first, "k159"); // newest first
    EXPECT_EQ (w.back().first, "k0");
    // A request that is pushed out must leave `pending` too, or the key would count as asked for
    // and never be loaded.
    EXPECT_EQ (cache.pending.count ("b"), 0u);

    // The queue is full again, so this one pushes out "k0" and leaves "k1" as the oldest.
    cache.tileFor ("b", file, 200); // asked again at once
    w = waiting (cache);
    EXPECT_EQ (w.front(), std::make_pair (juce::String ("b"), 224));
    EXPECT_EQ (w.back().first, "k1");
    // The loader waits without a time limit, so the gate has to open before the cache is destroyed
    // at the end of the test.
    gate.open.signal();
}

// Follows one key from no tile, to a tile of 96, to one of 160 that replaces it.
TEST (CoverCacheTest, AnOlderSizeStandsInUntilTheNewOneArrives)
{
    GatedLoader gate;
    CoverCache cache (gate.loader());
    int ready = 0;
    cache.onTileReady = [&] { ++ready; };
    const juce::File file ("/music/a.flac");

    EXPECT_FALSE (cache.tileFor ("x", file, 96).isValid());
    ASSERT_TRUE (waitUntil ([&] { return ready == 1; }));
    const auto small = cache.tileFor ("x", file, 96);
    EXPECT_EQ (small.getWidth(), 96);

    const auto meanwhile = cache.tileFor ("x", file, 150); // 160 after rounding
    // juce::Image compares the pixel data it refers to by identity, so this is the very same
    // stored tile, not a similar one.
    EXPECT_EQ (meanwhile, small);
    EXPECT_EQ (cache.pending["x"], 160);
    ASSERT_TRUE (waitUntil ([&] { return ready == 2; }));
    EXPECT_EQ (cache.tileFor ("x", file, 160).getWidth(), 160);
    EXPECT_EQ (cache.tiles.size(), 1u);
    // The 96 * 96 = 9216 pixels of the old tile were given back; 160 * 160 = 25600 are left.
    EXPECT_EQ (cache.usedPixels, 160 * 160);
    EXPECT_TRUE (cache.pending.empty());
    // One load per size; asking again for a stored size costs none.
    EXPECT_EQ (gate.calls.load(), 2);
}

TEST (CoverCacheTest, FilesWithoutAPictureAreNotAskedAgain)
{
    std::atomic<int> calls { 0 };
    CoverCache cache ([&] (const juce::File&) {
        ++calls;
        return juce::Image();
    });
    int ready = 0;
    cache.onTileReady = [&] { ++ready; };
    cache.tileFor ("none", juce::File ("/music/a.flac"), 64);
    // The lack of a picture is remembered per key, so the next call, at another size, must not
    // load again.
    ASSERT_TRUE (waitUntil ([&] { return cache.missing.count ("none") == 1; }));
    EXPECT_FALSE (cache.tileFor ("none", juce::File ("/music/a.flac"), 128).isValid());
    // Gives a wrongly queued second load time to show up in `calls`.
    pump (50);
    EXPECT_EQ (calls.load(), 1);
    EXPECT_EQ (ready, 0);
    EXPECT_TRUE (cache.pending.empty());
}

TEST (CoverCacheTest, LeastRecentlyUsedTilesLeaveOverTheBudget)
{
    // The loader hardly matters here: deliver() puts the tiles in directly, on this thread, which
    // makes the order of use exact.
    CoverCache cache ([] (const juce::File&) { return juce::Image(); });
    // Room for exactly three tiles of 64 * 64 = 4096 pixels, 12288 in all.
    cache.budgetPixels = 3 * 64 * 64;
    const auto tile = solidPicture (64, 64);
    for (const char* key : { "a", "b", "c" })
        cache.deliver ({ key, "/f", 64 }, tile);
    cache.tileFor ("a", juce::File ("/f"), 64); // touched: "b" is now the oldest
    // The fourth tile makes 16384 pixels, 4096 too many, so one has to go.
    cache.deliver ({ "d", "/f", 64 }, tile);
    EXPECT_EQ (cache.tiles.count ("b"), 0u);
    EXPECT_EQ (cache.tiles.count ("a"), 1u);
    EXPECT_EQ (cache.usedPixels, 3 * 64 * 64);

    // a replaced tile gives its pixels back; one tile over the budget alone still stays
    cache.deliver ({ "a", "/f", 128 }, solidPicture (128, 128));
    // The new "a" has 16384 pixels, more than the whole budget, so "c" and "d" go as well. The
    // newest tile itself is kept, or a large one could never be shown.
    EXPECT_EQ (cache.tiles.size(), 1u);
    EXPECT_EQ (cache.usedPixels, 128 * 128);

    // a tile of a size no longer wanted leaves the newer request pending
    cache.pending["e"] = 256;
    cache.deliver ({ "e", "/f", 64 }, tile);
    // The result was for 64 while 256 is wanted, so it must not pass for the answer to that
    // request.
    EXPECT_EQ (cache.pending["e"], 256);
}

TEST (CoverCacheTest, AResultAfterDestructionIsDropped)
{
    // Declared outside the inner block because the loader and the opener still use it while the
    // cache is destroyed.
    GatedLoader gate;
    gate.open.reset();
    bool called = false;
    {
        CoverCache cache (gate.loader());
        cache.onTileReady = [&] { called = true; };
        cache.tileFor ("late", juce::File ("/music/a.flac"), 64);
        ASSERT_TRUE (gate.entered.wait (5000));
        std::thread opener ([&] {
            // The delay lets the destructor begin while the load is still blocked, which is the
            // case under test.
            juce::Thread::sleep (100);
            gate.open.signal();
        });
        opener.detach(); // the destructor below waits while the load finishes and posts its result
    }
    // Runs whatever the thread posted. The message arrives after the cache is gone and must not
    // reach its callback.
    pump (100);
    EXPECT_FALSE (called);
    EXPECT_EQ (gate.calls.load(), 1);
}

TEST (CoverCacheTest, ThreadName)
{
    CoverCache cache ([] (const juce::File&) { return juce::Image(); });
    EXPECT_EQ (cache.getThreadName(), "TAVELIN cover tiles");
    cache.tileFor ("k", juce::File ("/x"), 32); // let the thread run once and name itself
    juce::String shown;
    // Linux keeps 15 characters of a thread's name, so the full name is cut to "TAVELIN cover t".
    // The names are read from /proc, one folder per thread, until it turns up.
    waitUntil ([&] {
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().trim() == "TAVELIN cover t")
                shown = "TAVELIN cover t";
        return shown.isNotEmpty();
    });
    EXPECT_EQ (shown, "TAVELIN cover t");
}

//==============================================================================
class FolderPictureTest : public ::testing::Test
{
protected:
    // The hook is global, and one test sets a lambda that refers to its local variables, so it
    // must not outlast the test.
    void TearDown() override { core::cloudFileHook = nullptr; }

    /** A fresh folder with picture files of the given names, each of its own width so that it can be told. */
    juce::File folderWith (std::initializer_list<const char*> names)
    {
        const auto folder = test::makeTempFolder ("covers");
        // Only picture files use up a width: for "scan.jpg" and a second picture they are 10 and
        // 11, while a .gif or .txt gets text and leaves the number alone.
        int width = 10;
        for (const char* name : names)
        {
            const auto file = folder.getChildFile (juce::String::fromUTF8 (name));
            if (file.hasFileExtension ("jpg;jpeg;png"))
                EXPECT_TRUE (writePicture (file, width++, 8));
            else
                file.replaceWithText ("not a picture");
        }
        return folder;
    }
};

TEST_F (FolderPictureTest, ChoosesByName)
{
    // The width tells which file won: front, cover and album are written 10, 11 and 12 wide, so 11
    // stands for the cover. The first two rows swap the order of writing to show that the name
    // decides. A single picture with an unknown name is taken, but with two of them there is no
    // telling, so none is.
    struct Case
    {
        std::initializer_list<const char*> files;
        int width; // the chosen picture's width, 0 for none
    } cases[] = {
        { { "Folder.JPG", "cover_back.png" }, 10 }, // rank 1 against 6
        { { "cover_back.png", "Folder.JPG" }, 11 },
        { { "scan01.jpg" }, 10 }, // a lone unnamed picture
        { { "scan01.jpg", "scan02.jpg" }, 0 },
        { { "front.jpeg", "cover.png", "album.png" }, 11 },
        { { "scan.jpg", "Обложка.PNG" }, 11 },
        { { "my albumart.jpg", "booklet.png" }, 10 },
        { { "cover.bmp", "notes.txt" }, 0 },
        { { "cover.gif", "scan.png" }, 10 }, // only jpg, jpeg and png count (the gif here is text)
        { {}, 0 },
    };
    for (const auto& c : cases)
    {
        const auto folder = folderWith (c.files);
        SCOPED_TRACE (folder.getFileName());
        EXPECT_EQ (findFolderPicture (folder.getFullPathName()).getWidth(), c.width);
    }
    EXPECT_FALSE (findFolderPicture ("/no/such/folder").isValid());
}

TEST_F (FolderPictureTest, LargePicturesAndFiles)
{
    const auto folder = test::makeTempFolder ("bigcover");
    const auto picture = folder.getChildFile ("cover.jpg");
    ASSERT_TRUE (writePicture (picture, 3000, 2000));
    // The longer side is brought down to 1024: 2000 * 1024 / 3000 = 682.67, cut to 682.
    EXPECT_EQ (findFolderPicture (folder.getFullPathName()).getBounds(), juce::Rectangle<int> (0, 0, 1024, 682));

    ASSERT_TRUE (writePicture (picture, 20, 2000));
    // Here the height is the longer side: 20 * 1024 / 2000 = 10.24 gives 10.
    EXPECT_EQ (findFolderPicture (folder.getFullPathName()).getBounds(), juce::Rectangle<int> (0, 0, 10, 1024));

    // padded after its end: at 40 MiB still used, one byte more not
    ASSERT_TRUE (writePicture (picture, 16, 16));
    // truncate() also lengthens a file, filling it with zero bytes. They lie behind the end of the
    // JPEG data, so the picture can still be read and only the file's size is put to the test. 40
    // * 1024 * 1024 = 41943040.
    ASSERT_EQ (::truncate (picture.getFullPathName().toRawUTF8(), 41943040), 0);
    EXPECT_EQ (findFolderPicture (folder.getFullPathName()).getWidth(), 16);
    ASSERT_EQ (::truncate (picture.getFullPathName().toRawUTF8(), 41943041), 0);
    EXPECT_FALSE (findFolderPicture (folder.getFullPathName()).isValid());
}

TEST_F (FolderPictureTest, TagPictureFolderMemoryAndCloudPlaceholders)
{
    if (! test::haveTool ("sox") || ! test::haveTool ("metaflac"))
        GTEST_SKIP() << "needs sox and metaflac";
    const auto source = test::fixture ("covers/short.flac", { "sox", "-n", "-r", "44100", "-c", "1", "-b", "16",
                                                              "{out}", "synth", "0.1", "sine", "440" });
    const auto folder = folderWith ({ "cover.png" }); // 10 px wide
    const auto tagged = folder.getChildFile ("tagged.flac"), plain = folder.getChildFile ("plain.flac");
    ASSERT_TRUE (source.copyFileTo (tagged));
    ASSERT_TRUE (source.copyFileTo (plain));
    // Ends in .tmp so that it isn't taken for one of the folder's pictures; only the tag may lead
    // to its 33 px.
    const auto art = folder.getChildFile ("art.jpeg.tmp");
    {
        // The inner block closes the stream, so the file is complete before metaflac reads it.
        juce::FileOutputStream out (art);
        juce::JPEGImageFormat().writeImageToStream (solidPicture (33, 22), out);
    }
    ASSERT_EQ (test::runTool ({ "metaflac", "--import-picture-from=" + art.getFullPathName(),
                                tagged.getFullPathName() }),
               0);

    EXPECT_EQ (CoverCache::coverPictureFor (tagged, nullptr).getWidth(), 33); // the tag's own picture first
    // Filled by the first search in a folder and handed back in for the next track, which saves
    // looking through the same folder again.
    CoverCache::FolderPicture memory;
    EXPECT_EQ (CoverCache::coverPictureFor (plain, &memory).getWidth(), 10); // else the folder's
    EXPECT_TRUE (memory.valid);
    EXPECT_EQ (memory.folder, folder.getFullPathName());
    folder.getChildFile ("cover.png").deleteFile();
    EXPECT_EQ (CoverCache::coverPictureFor (plain, &memory).getWidth(), 10); // remembered for the folder
    // Without the memory the folder is searched anew, and its picture is gone.
    EXPECT_FALSE (CoverCache::coverPictureFor (plain, nullptr).isValid());

    // a cloud placeholder's tags are not read, and a placeholder picture is not used
    ASSERT_TRUE (writePicture (folder.getChildFile ("cover.png"), 12, 8));
    // The hook answers 0 for an ordinary file. Only the tagged track is marked here, so its 33 px
    // picture is passed over for the folder's 12 px one.
    core::cloudFileHook = [&] (const juce::File& f) { return f == tagged ? 0x1000u : 0u; };
    EXPECT_EQ (CoverCache::coverPictureFor (tagged, nullptr).getWidth(), 12);
    core::cloudFileHook = [] (const juce::File& f) { return f.hasFileExtension ("png") ? 0x400000u : 0u; };
    EXPECT_FALSE (CoverCache::coverPictureFor (plain, nullptr).isValid());
    // The mark is on the .png, not on the track, so the track's own picture is still read.
    EXPECT_EQ (CoverCache::coverPictureFor (tagged, nullptr).getWidth(), 33);
}

TEST_F (FolderPictureTest, TheDefaultLoaderMakesTiles)
{
    const auto folder = folderWith ({ "folder.jpg" });
    // With no loader given, the cache finds the picture itself. The track doesn't exist on disk;
    // its folder is enough to find folder.jpg, and the 10 x 8 picture is enlarged to the full
    // tile.
    CoverCache cache;
    int ready = 0;
    cache.onTileReady = [&] { ++ready; };
    cache.tileFor ("album", folder.getChildFile ("song.mp3"), 64);
    ASSERT_TRUE (waitUntil ([&] { return ready == 1; }));
    EXPECT_EQ (cache.tileFor ("album", folder.getChildFile ("song.mp3"), 64).getWidth(), 64);
}

} // namespace
