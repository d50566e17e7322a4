#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tavelin::core
{

/** One track of a playlist file as the reader and the writer exchange it. */
struct M3uEntry
{
    juce::File path; ///< always absolute after reading
    juce::String title;
    juce::String artist;
    double seconds = -1.0; ///< -1 when unknown
};

/** The largest playlist file that is read (a file of exactly this size still is). */
constexpr juce::int64 m3uFileLimit = 16 * 1024 * 1024;

/** A "file://" link with every byte outside the unreserved set escaped: for paths no plain line can carry, and
    for whoever takes a file as a link. */
juce::String fileLink (const juce::String& path);

/** Writes an extended M3U file: UTF-8 without a byte-order mark, LF line ends, "#EXTM3U", then "#EXTINF:" with the
    rounded length and the label, and the path, relative when the track lies below the playlist's folder. Goes
    through a temporary file in the same folder (created when missing). False when it could not be written; the
    old file is then left as it was. Message thread. */
bool writeM3u (const juce::File& file, const std::vector<M3uEntry>& entries);

/** Reads an M3U or M3U8 file (UTF-16 with a byte-order mark, UTF-8, or Windows-1252 when the bytes are not valid
    UTF-8). Empty when the file is missing, a folder, larger than m3uFileLimit or holds no path lines. Web links and
    Windows drive or share paths name no file here and are skipped; nothing checks that the files exist. */
std::vector<M3uEntry> readM3u (const juce::File& file);

/** The paths of readM3u in file order. */
juce::Array<juce::File> readM3uFiles (const juce::File& file);

/** Name tests that decide everywhere what counts as an audio file (17 extensions, any case) and what as a
    playlist file (".m3u", ".m3u8"). They look at the name only. Any thread. */
bool isAudioFile (const juce::File& file);
bool isPlaylistFile (const juce::File& file);

/** The 17 audio extensions with their dots, in lower case; built once on first use. Any thread. */
const juce::StringArray& audioExtensions();

} // namespace tavelin::core
