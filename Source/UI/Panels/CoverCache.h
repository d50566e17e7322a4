#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace tavelin
{

/** The cover tiles of the library's grid: small square pictures with rounded corners, made on one low-priority
    background thread from a music file's own picture or a picture file in its folder, and kept under a pixel
    budget with least-recently-used eviction. The painter asks on the message thread and never waits: it gets the
    tile, an older tile of another size meanwhile, or nothing; a new tile calls onTileReady.

    tileFor, deliver, onTileReady and the maps belong to the message thread; only `requests` is shared, under
    queueLock, and the lock is never held while a picture loads. */
class CoverCache : public juce::Thread
{
public:
    /** One picture the thread is to make: key names what the tile stands for (an album, an artist), file is the
        full path of the music file whose picture to use, size the tile edge in physical pixels, already rounded. */
    struct Request
    {
        juce::String key;
        juce::String file;
        int size = 0;
    };

    struct Tile
    {
        juce::Image image;
        int size = 0;
        int64_t lastUse = 0;
    };

    /** The last folder whose picture was looked up, so that the tracks of one album read their folder once.
        Used only on the thread that owns it. */
    struct FolderPicture
    {
        juce::String folder;
        juce::Image picture;
        bool valid = false;
    };

    using Loader = std::function<juce::Image (const juce::File&)>;

    /** An empty loader installs the default one: coverPictureFor with a folder memory of its own. Starts the
        thread at low priority. */
    explicit CoverCache (Loader loader = {});
    /** Stops the thread, waiting up to 10 s for a picture load in progress; results still under way are dropped. */
    ~CoverCache() override;

    /** The tile for the key at the wanted edge (physical pixels; rounded up to a multiple of 32 within 32..512),
        another size of it while that one is made, or a null image. Queues a request when needed: newest first,
        at most maxWaiting of them. Message thread. */
    juce::Image tileFor (const juce::String& key, const juce::File& file, int wantedSize);

    /** Stores a finished tile (null: the key's file gave no picture). Message thread; the cache's thread reaches
        it through a posted call that is dropped once destruction has begun. */
    void deliver (const Request& request, const juce::Image& tile);

    /** The music file's cover at full size: the tags' picture, else the folder's picture (remembered per folder
        in `memory` when one is given), else a null image. Cloud placeholders are never opened. Any thread. */
    static juce::Image coverPictureFor (const juce::File& file, FolderPicture* memory);

    /** The size rounding of tileFor. */
    static int roundedTileSize (int wantedSize);

    static constexpr int maxWaiting = 160;

    std::function<void()> onTileReady;
    Loader loader;
    std::mutex queueLock;
    std::deque<Request> requests; ///< newest at the front
    juce::WaitableEvent wake;
    std::map<juce::String, Tile> tiles;
    std::set<juce::String> missing;
    std::map<juce::String, int> pending; ///< key to the size last requested and not yet delivered
    int64_t useCounter = 0;
    int64_t usedPixels = 0;
    int64_t budgetPixels = 16000000;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

private:
    void run() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CoverCache)
};

/** The side of the centred square after halving it while it is at least four times the tile edge. */
int coverTileSquareSide (int side, int edge);

/** A tile of edge n from the picture's centred square, with rounded corners of the radius; null for a null or
    empty picture or an edge below 1. */
juce::Image makeCoverTile (const juce::Image& picture, int edge, float radius);

/** The picture file of a folder: the best-named jpg/jpeg/png (cover, folder, front, album, albumart, обложка;
    an exact name beats a name containing one), or a lone unnamed one; at most 400 pictures are looked at, a file
    over 40 MiB or a cloud placeholder is not used, and the result fits 1024 pixels on its longer side. */
juce::Image findFolderPicture (const juce::String& folder);

} // namespace tavelin
