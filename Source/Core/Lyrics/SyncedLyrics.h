#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavelin::core
{

/** One time-stamped line of a lyrics file. An empty text clears the display from its time on. */
struct LyricLine
{
    double seconds = 0.0; // never negative
    juce::String text;
};

/** The time-synced lyrics of one track, read from the ".lrc" file beside it. No lines means no lyrics.
    Read-only once loaded, so the interface thread may ask it as often as it likes. */
struct SyncedLyrics
{
    std::vector<LyricLine> lines; // sorted by time, the offset already applied
    int32_t offsetMs = 0; // as the file gives it

    /** The index of the last line that has started at `seconds`; -1 before the first line. */
    int indexAt (double seconds) const;

    /** The current line's text and the text of the next line that has any; each empty when there is none. */
    std::pair<juce::String, juce::String> linesAt (double seconds) const;
};

/** The largest lyrics file that is read. */
constexpr int64_t lyricsFileLimit = 1024 * 1024;

/** Finds, reads and parses the lyrics of an audio file; empty when there is no file, it is too big or it does not
    read. Any thread. */
SyncedLyrics loadSyncedLyrics (const juce::File& audioFile);

/** The audio file's path with ".lrc", else ".LRC", when that file exists; otherwise the ".lrc" path. An empty
    path gives no file. */
juce::File lrcFileFor (const juce::File& audioFile);

/** UTF-8 or UTF-16 with a byte-order mark, else UTF-8 when well-formed, else the 8-bit code page of the
    interface language (Windows-1251 for Russian, Windows-1252 otherwise). */
juce::String decodeLyricsText (const juce::MemoryBlock& bytes);

/** The same with the fallback code page chosen by `languageCode` rather than by the current language. */
juce::String decodeLyricsText (const void* data, size_t size, const juce::String& languageCode);

/** Parses LRC text: time tags (several per line), metadata tags, the offset tag and word tags. */
SyncedLyrics parseLrc (const juce::String& text);

/** The body of a time tag ("01:02.50", "1:02:03.5", "01:02:50"); true with the time in `seconds`. */
bool parseLrcTime (const juce::String& text, double& seconds);

/** A line's text with its word-timing tags ("<00:12.50>") taken out, trimmed. */
juce::String lyricText (const juce::String& text);

} // namespace tavelin::core
