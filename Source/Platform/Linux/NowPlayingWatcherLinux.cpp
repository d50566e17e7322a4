#include "Source/Platform/Linux/NowPlayingWatcherLinux.h"

#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Tags/PictureSize.h"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <map>

namespace tavelin::platform
{
namespace
{
const char* const playerPrefix = "org.mpris.MediaPlayer2.";
const char* const propertiesInterface = "org.freedesktop.DBus.Properties";
const char* const playerInterface = "org.mpris.MediaPlayer2.Player";
constexpr int64_t maxCoverBytes = 8388608;
constexpr size_t minCoverBytes = 5;

// Every call ends within a second, so that a player that never answers cannot hold the thread past its
// owner's wait of 3000 ms.
constexpr auto callTimeout = std::chrono::milliseconds (1000);

using Dictionary = std::map<std::string, sdbus::Variant>;

juce::String textOf (const Dictionary& map, const char* key)
{
    const auto found = map.find (key);
    if (found == map.end() || ! found->second.containsValueOfType<std::string>())
        return {};
    return juce::String::fromUTF8 (found->second.get<std::string>().c_str());
}

/** xesam:artist is a list; a player that sends one text is taken as well. */
juce::String artistsOf (const Dictionary& map)
{
    const auto found = map.find ("xesam:artist");
    if (found == map.end())
        return {};
    if (found->second.containsValueOfType<std::vector<std::string>>())
    {
        juce::StringArray names;
        for (const auto& name : found->second.get<std::vector<std::string>>())
            names.add (juce::String::fromUTF8 (name.c_str()));
        return names.joinIntoString (", ");
    }
    return textOf (map, "xesam:artist");
}

/** The cover of a "file://" art link: the file's bytes when they are 5 bytes to 8 MiB and a PNG, JPEG or WebP
    header of an acceptable size. */
bool readCover (const juce::String& artUrl, core::NowPlaying& record)
{
    if (! artUrl.startsWithIgnoreCase ("file://"))
        return false;
    const auto file = juce::URL (artUrl).getLocalFile();
    juce::MemoryBlock bytes;
    if (core::readRegularFile (file, maxCoverBytes, bytes) != core::RegularFileRead::ok
        || bytes.getSize() < minCoverBytes)
        return false;
    core::PictureDimensions size;
    if (! core::pictureSizeAcceptable (bytes.getData(), bytes.getSize())
        || ! core::readPictureDimensions (bytes.getData(), bytes.getSize(), size))
        return false;
    record.picture = std::move (bytes);
    record.pictureWidth = (int) size.width;
    record.pictureHeight = (int) size.height;
    return true;
}

class Watcher final : public NowPlayingWatcher, private juce::Thread
{
public:
    Watcher (std::function<void (const core::NowPlaying&)> callback, int pollMs)
        : juce::Thread ("TAVELIN now playing"), onChange (std::move (callback)), pollIntervalMs (pollMs)
    {
        startThread (juce::Thread::Priority::low);
    }

    ~Watcher() override
    {
        signalThreadShouldExit();
        notify();
        stopThread (3000);
    }

private:
    void run() override
    {
        std::unique_ptr<sdbus::IConnection> bus;
        try
        {
            bus = sdbus::createSessionBusConnection();
        }
        catch (const sdbus::Error&)
        {
            return; // no session bus: a watcher that never reports
        }
        bool first = true;
        while (! threadShouldExit())
        {
            core::NowPlaying record;
            juce::String key;
            bool polled = false;
            try
            {
                polled = poll (*bus, record, key);
            }
            catch (const sdbus::Error&)
            {
                polled = false; // the bus did not list its names: nothing this time
            }
            if (polled && (first || key != lastKey))
            {
                first = false;
                lastKey = key;
                if (! threadShouldExit() && onChange)
                    onChange (record);
            }
            wait (pollIntervalMs);
        }
    }

    sdbus::Variant property (sdbus::IProxy& proxy, const char* name)
    {
        sdbus::Variant value;
        proxy.callMethod ("Get")
            .onInterface (propertiesInterface)
            .withTimeout (callTimeout)
            .withArguments (std::string (playerInterface), std::string (name))
            .storeResultsTo (value);
        return value;
    }

    /** One look at the bus; false when it was cut short. */
    bool poll (sdbus::IConnection& bus, core::NowPlaying& record, juce::String& key)
    {
        std::vector<std::string> names;
        {
            auto daemon = sdbus::createProxy (bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
            daemon->callMethod ("ListNames")
                .onInterface ("org.freedesktop.DBus")
                .withTimeout (callTimeout)
                .storeResultsTo (names);
        }
        for (const auto& name : names)
        {
            const auto text = juce::String::fromUTF8 (name.c_str());
            if (! text.startsWith (playerPrefix) || text.containsIgnoreCase ("tavelin"))
                continue; // not a player, or this program itself
            if (threadShouldExit())
                return false;
            // a player that fails or does not answer in time (a frozen tab keeps its name) is passed over, so
            // that it cannot hide the players after it
            Dictionary map;
            try
            {
                auto player = sdbus::createProxy (bus, name, "/org/mpris/MediaPlayer2");
                const auto status = property (*player, "PlaybackStatus");
                if (! status.containsValueOfType<std::string>() || status.get<std::string>() != "Playing")
                    continue;
                const auto metadata = property (*player, "Metadata");
                if (metadata.containsValueOfType<Dictionary>())
                    map = metadata.get<Dictionary>();
            }
            catch (const sdbus::Error&)
            {
                continue;
            }
            record.title = textOf (map, "xesam:title");
            record.artist = artistsOf (map);
            record.album = textOf (map, "xesam:album");

            // an unchanged track does not read its cover again; one whose cover could not be read tries anew
            const auto textsKey = record.title + "|" + record.artist + "|" + record.album;
            if (textsKey != pictureKey || ! picture.hasPicture())
            {
                core::NowPlaying cover;
                readCover (textOf (map, "mpris:artUrl"), cover);
                pictureKey = textsKey;
                picture = std::move (cover);
            }
            record.picture = picture.picture;
            record.pictureWidth = picture.pictureWidth;
            record.pictureHeight = picture.pictureHeight;
            key = textsKey + "|" + juce::String (record.hasPicture() ? record.pictureWidth : 0);
            return true;
        }
        return true; // nothing plays: the empty record with the empty key
    }

    std::function<void (const core::NowPlaying&)> onChange;
    const int pollIntervalMs;
    juce::String lastKey;
    juce::String pictureKey;
    core::NowPlaying picture; ///< the cover read for pictureKey
};

} // namespace

std::unique_ptr<NowPlayingWatcher> createNowPlayingWatcher (std::function<void (const core::NowPlaying&)> onChange,
                                                            int pollIntervalMs)
{
    return std::make_unique<Watcher> (std::move (onChange), std::max (1, pollIntervalMs));
}

std::unique_ptr<NowPlayingWatcher> createNowPlayingWatcher (std::function<void (const core::NowPlaying&)> onChange)
{
    return createNowPlayingWatcher (std::move (onChange), 1000);
}

} // namespace tavelin::platform
