#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::core
{

/** What is playing now, as a station or another application reports it. The radio fills title, artist and the
    station name; the now-playing watcher title, artist, album and picture. Core draws nothing, so the picture is
    kept as its encoded bytes (PNG, JPEG or WebP) with the size its header declares; receivers decode it with
    decodeCoverPicture. Empty bytes: no picture. */
struct NowPlaying
{
    juce::String title;
    juce::String artist;
    juce::String album;
    juce::String stationName; // the fourth text
    juce::MemoryBlock picture;
    int pictureWidth = 0;
    int pictureHeight = 0;

    bool hasPicture() const { return picture.getSize() > 0; }

    bool operator== (const NowPlaying& other) const
    {
        return title == other.title && artist == other.artist && album == other.album
            && stationName == other.stationName && picture == other.picture
            && pictureWidth == other.pictureWidth && pictureHeight == other.pictureHeight;
    }
    bool operator!= (const NowPlaying& other) const { return ! operator== (other); }
};

} // namespace tavelin::core
