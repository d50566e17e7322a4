/*
 * Makes rounded cover tiles on a background thread and keeps them within a pixel budget. tileFor
 * answers from the stored tiles and queues what is lacking; run takes the newest request, loads
 * and scales the picture, and posts the result back to deliver, which stores it and evicts old
 * tiles. The free functions below do the picture work: finding a folder's picture and cutting a
 * tile from it.
 */
#include "CoverCache.h"

#include "Source/Core/Library/FileHooks.h"
#include "Source/Core/Library/NetworkShares.h"
#include "Source/Core/Library/TextFolding.h"
#include "Source/Core/Runtime/Runtime.h"
#include "Source/Core/Tags/TrackTags.h"
#include "Source/UI/Panels/CoverPicture.h"

#include <algorithm>

namespace tavelin
{
namespace
{

constexpr juce::int64 maxFolderPictureBytes = 41943040; // 40 MiB
constexpr int maxFolderPictureSide = 1024;
constexpr int maxFolderPicturesLooked = 400;

bool isCloudPlaceholder (const juce::File& file)
{
    // Without a hook no file counts as a placeholder, and the hook is not asked about paths of
    // kind 1.
    return core::cloudFileHook && core::pathKind (file.getFullPathName()) != 1
           && (core::cloudFileHook (file) & core::cloudOnlyAttributes) != 0;
}

} // namespace

CoverCache::CoverCache (Loader l) : juce::Thread ("TAVELIN cover tiles"), loader (std::move (l))
{
    if (! loader)
    {
        // std::function needs a copyable callable, so the folder memory is held by a shared_ptr.
        auto memory = std::make_shared<FolderPicture>();
        loader = [memory] (const juce::File& file) { return coverPictureFor (file, memory.get()); };
    }
    // Started last, since run uses the loader without a lock.
    startThread (juce::Thread::Priority::low);
}

CoverCache::~CoverCache()
{
    // The order matters: calls already posted must find the flag false, and the exit request must
    // stand before the wake-up, or the thread would find no work and sleep again until the wait
    // below ran out.
    alive->store (false);
    signalThreadShouldExit();
    wake.signal();
    // A load hanging on an unreachable share may hold the thread; after the wait the framework ends it by force,
    // as nothing of the cache may be destroyed under a running thread.
    stopThread (10000);
}

int CoverCache::roundedTileSize (int wantedSize)
{
    const int clamped = std::clamp (wantedSize, 1, 512);
    // Rounds up to the next multiple of 32: 100 gives 131 / 32 = 4, so 128, while 64 stays 64.
    // Nearby sizes thus share one tile.
    return std::clamp ((clamped + 31) / 32 * 32, 32, 512);
}

juce::Image CoverCache::tileFor (const juce::String& key, const juce::File& file, int wantedSize)
{
    const int size = roundedTileSize (wantedSize);
    ++useCounter;

    juce::Image answer;
    if (auto t = tiles.find (key); t != tiles.end())
    {
        t->second.lastUse = useCounter;
        if (t->second.size == size)
            return t->second.image;
        answer = t->second.image;
    }
    else if (missing.count (key) != 0)
    {
        // The mark belongs to the key, so a key without a picture is not queued again, even with
        // another file.
        return {};
    }

    auto p = pending.find (key);
    // This size is already waiting or loading; without the check each repaint would queue it
    // again.
    if (p != pending.end() && p->second == size)
        return answer;
    // a waiting request always has its key in `pending`, so only then can there be one to replace
    const bool mayWait = p != pending.end();
    pending[key] = size;

    std::vector<juce::String> dropped;
    {
        const std::lock_guard<std::mutex> lock (queueLock);
        if (mayWait)
            std::erase_if (requests, [&key] (const Request& r) { return r.key == key; });
        requests.push_front ({ key, file.getFullPathName(), size });
        while (requests.size() > (size_t) maxWaiting)
        {
            // Collected so that `pending` forgets these keys too; a key left there would count as
            // under way and its tile would not be requested again at that size.
            dropped.push_back (requests.back().key);
            requests.pop_back();
        }
    }
    for (const auto& k : dropped)
        pending.erase (k); // a later ask queues it again
    wake.signal();
    return answer;
}

void CoverCache::deliver (const Request& request, const juce::Image& tile)
{
    // Only the size last asked for ends the wait: when 128 arrives after 256 was requested, the
    // entry for 256 stays.
    if (auto p = pending.find (request.key); p != pending.end() && p->second == request.size)
        pending.erase (p);

    if (! tile.isValid())
    {
        // A failure marks the key only when it has no tile; an older tile of another size remains
        // in use.
        if (tiles.count (request.key) == 0)
            missing.insert (request.key);
        return;
    }

    auto& stored = tiles[request.key];
    // A replaced tile's pixels leave the sum first: going from 128 to 256 takes off 16384 and adds
    // 65536.
    if (stored.image.isValid())
        usedPixels -= (int64_t) stored.size * stored.size;
    ++useCounter;
    stored = { tile, request.size, useCounter };
    usedPixels += (int64_t) request.size * request.size;

    // The new tile has the highest use count, so older ones go first, and the last tile stays even
    // if it alone exceeds the budget. With the default budget 976 tiles of edge 128 fit.
    while (usedPixels > budgetPixels && tiles.size() > 1)
    {
        auto oldest = tiles.begin();
        for (auto t = tiles.begin(); t != tiles.end(); ++t)
            if (t->second.lastUse < oldest->second.lastUse)
                oldest = t;
        usedPixels -= (int64_t) oldest->second.size * oldest->second.size;
        tiles.erase (oldest);
    }
    if (onTileReady)
        onTileReady();
}

void CoverCache::run()
{
    core::nameCurrentThread (getThreadName());
    while (! threadShouldExit())
    {
        Request request;
        bool have = false;
        {
            const std::lock_guard<std::mutex> lock (queueLock);
            if (! requests.empty())
            {
                request = requests.front();
                requests.pop_front();
                have = true;
            }
        }
        if (! have)
        {
            // A signal sent between the empty check and this wait is not lost, because the event
            // stays set until a wait consumes it.
            wake.wait (-1);
            continue;
        }

        juce::Image tile;
        try
        {
            const auto picture = loader ? loader (juce::File (request.file)) : juce::Image();
            if (picture.isValid())
                tile = makeCoverTile (picture, request.size, 0.06f * (float) request.size);
        }
        catch (const std::exception&) // a failed allocation while decoding: no tile. Not (...): a thread ended
        {                             // by force unwinds with an exception that must travel on.
            tile = {};
        }

        std::weak_ptr<std::atomic<bool>> weakAlive = alive;
        // A null tile is posted as well, so that deliver can clear `pending` and mark the key as
        // missing.
        juce::MessageManager::callAsync ([this, weakAlive, request, tile] {
            const auto flag = weakAlive.lock();
            if (flag != nullptr && flag->load())
                deliver (request, tile);
        });
    }
}

//==============================================================================
int coverTileSquareSide (int side, int edge)
{
    // An edge of 0 would keep the loop below running forever, as 0 >= 0 stays true.
    if (edge < 1)
        return side;
    // For side 1000 and edge 128 one halving gives 500, which is below 512 and ends the loop.
    while (side >= 4 * edge)
        side /= 2;
    return side;
}

juce::Image makeCoverTile (const juce::Image& picture, int n, float radius)
{
    if (! picture.isValid() || picture.getWidth() <= 0 || picture.getHeight() <= 0 || n < 1)
        return {};
    const int w = picture.getWidth(), h = picture.getHeight();
    int d = std::min (w, h);
    // A 1200 x 800 picture gives the 800 square starting at x = 200, y = 0.
    auto square = picture.getClippedImage ({ (w - d) / 2, (h - d) / 2, d, d });
    // Halving in steps blends neighbouring pixels each time; d stays at least 2n, so the final
    // drawing still shrinks the picture.
    while (d >= 4 * n)
    {
        d /= 2;
        square = square.rescaled (d, d, juce::Graphics::mediumResamplingQuality);
    }

    juce::Image tile (juce::Image::ARGB, n, n, true);
    juce::Graphics g (tile);
    juce::Path clip;
    clip.addRoundedRectangle (0.0f, 0.0f, (float) n, (float) n, radius);
    g.reduceClipRegion (clip);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (square, 0, 0, n, n, 0, 0, square.getWidth(), square.getHeight());
    return tile;
}

juce::Image findFolderPicture (const juce::String& folderPath)
{
    static const char* const names[] = { "cover", "folder", "front", "album", "albumart",
                                         "\xd0\xbe\xd0\xb1\xd0\xbb\xd0\xbe\xd0\xb6\xd0\xba\xd0\xb0" };
    const juce::File folder (folderPath);
    if (! folder.isDirectory())
        return {};

    juce::File best;
    // Starts above 100, the rank of an unnamed picture, so that the first one found is kept in
    // case it is the only one.
    int bestRank = 1000, considered = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto extension = file.getFileExtension().toLowerCase();
        if (extension != ".jpg" && extension != ".jpeg" && extension != ".png")
            continue;
        ++considered;
        const auto folded = core::foldText (file.getFileNameWithoutExtension());
        // An exact name ranks 0 to 5, a contained one 6 to 11. "albumart" first gets 9 for
        // containing "album", then 4 for its exact match.
        int rank = 100;
        for (int i = 0; i < 6; ++i)
        {
            const auto name = juce::String::fromUTF8 (names[i]);
            if (folded == name)
                rank = std::min (rank, i);
            else if (folded.contains (name))
                rank = std::min (rank, i + 6);
        }
        if (rank < bestRank)
        {
            bestRank = rank;
            best = file;
        }
        if (considered >= maxFolderPicturesLooked)
            break;
    }

    // Several pictures without a known name give no hint which is the cover, so none is taken.
    if (considered == 0 || (bestRank == 100 && considered != 1))
        return {};
    if (isCloudPlaceholder (best))
        return {};
    if (best.getSize() > maxFolderPictureBytes)
        return {};

    auto picture = loadCoverPictureFile (best, maxFolderPictureBytes);
    if (! picture.isValid())
        return {};
    const int w = picture.getWidth(), h = picture.getHeight();
    if (std::max (w, h) > maxFolderPictureSide)
    {
        // The product is made in 64 bits and the short side kept at 1 or more: 3000 x 2000 becomes
        // 1024 x 682.
        const int nw = w >= h ? maxFolderPictureSide : std::max (1, (int) ((juce::int64) w * maxFolderPictureSide / h));
        const int nh = w >= h ? std::max (1, (int) ((juce::int64) h * maxFolderPictureSide / w)) : maxFolderPictureSide;
        picture = picture.rescaled (nw, nh, juce::Graphics::mediumResamplingQuality);
    }
    return picture;
}

juce::Image CoverCache::coverPictureFor (const juce::File& file, FolderPicture* memory)
{
    // A placeholder's tags are skipped, but its folder may still hold a usable picture.
    if (! isCloudPlaceholder (file))
    {
        core::TrackTags tags;
        if (core::readTags (file, tags) && tags.cover.getSize() >= 5)
        {
            auto picture = decodeCoverPicture (tags.cover.getData(), tags.cover.getSize());
            if (picture.isValid())
                return picture;
        }
    }

    const auto folder = file.getParentDirectory().getFullPathName();
    if (memory != nullptr && memory->valid && memory->folder == folder) // paths are exact on Linux
        return memory->picture;
    auto picture = findFolderPicture (folder);
    // A null picture is remembered too, so a folder without one is not searched again for the next
    // track.
    if (memory != nullptr)
    {
        memory->folder = folder;
        memory->picture = picture;
        memory->valid = true;
    }
    return picture;
}

} // namespace tavelin
