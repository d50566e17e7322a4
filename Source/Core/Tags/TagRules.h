#pragma once

#include "Source/Core/Audio/ByteOrder.h"
#include "Source/Core/Tags/TrackTags.h"

#include <cstdint>
#include <optional>

namespace tavelin::core
{

/** The rules every tag reader shares: which key fills which field, first value wins, how gains, numbers and
    covers are taken, how texts are decoded. Pure functions over the record being filled; any thread. */

/** No loop over frames, items, chunks, blocks or pages runs more often than this; it stops and keeps what it read. */
constexpr int tagItemLimit = 100000;

/** The common key map of tags made of named values (Vorbis comments, APE items). `key` is already upper case. */
void applyKey (TrackTags& tags, const juce::String& key, const juce::String& value);

/** The six ReplayGain and R128 keys: true when `key` is one of them, whether or not the value parsed. The first
    valid value of each wins. */
bool applyGainKey (TrackTags& tags, const juce::String& key, const juce::String& value);

/** Puts a key (trimmed, upper case) into `extra` unless it is empty, already there, or its value is longer than
    4096 characters. */
void addExtra (TrackTags& tags, const juce::String& key, const juce::String& value);

/** Stores the trimmed value only when the field is empty. */
void setIfEmpty (juce::String& field, const juce::String& value);

/** Stores the trimmed value when the field is empty, else appends it after "; "; an empty value does nothing. */
void appendValue (juce::String& field, const juce::String& value);

/** "3/12" into number and total, "7" into number; each only while it is 0. */
void parseNumberPair (const juce::String& text, int& number, int& total);

/** The decimal digits at the start of the trimmed text (at most nine); 0 when it does not begin with one. */
int parseLeadingNumber (const juce::String& text);

/** A ReplayGain value such as "-6.50 dB" or "+3.5", when it lies in [low, high]. */
std::optional<float> parseGain (const juce::String& text, double low, double high);

/** An R128 value: a signed integer of 1 to 6 digits in -32768..32767, scaled by 1/256. */
std::optional<float> parseR128Gain (const juce::String& text);

/** The MIME type of a JPEG, PNG, GIF, BMP or WebP picture by its first bytes; empty for anything else. */
juce::String sniffImageMime (const uint8_t* bytes, size_t size);

/** Offers a picture from the tag structure whose front-cover flag is `coverIsFront`. It is taken when the record
    has no cover yet, or when it is the structure's first front cover; a picture of no known type is taken only
    when its MIME text begins with "image/". */
void acceptCover (TrackTags& tags, bool& coverIsFront, const uint8_t* bytes, size_t size, const juce::String& mime,
                  bool isFront);

/** Fills the empty fields, gains, cover and missing keys of `into` from `from`. */
void mergeMissing (TrackTags& into, const TrackTags& from);

/** The ID3v1 genre list with its extensions (0..147); empty for any other index. */
juce::String genreName (int index);

/** UTF-16 up to the first zero unit. A byte-order mark decides the order and is written back into `bigEndian`,
    so a later string of the same field follows it. Lone surrogates become U+FFFD. */
juce::String decodeUtf16 (const uint8_t* bytes, size_t size, bool& bigEndian);

/** The bytes up to the first zero: UTF-8 when well-formed, otherwise ISO-8859-1. */
juce::String decodeUtf8OrLatin1 (const uint8_t* bytes, size_t size);

/** ISO-8859-1 up to the first zero byte. */
juce::String decodeLatin1 (const uint8_t* bytes, size_t size);

/** White space trimmed at both ends. */
juce::String cleanText (const juce::String& text);

} // namespace tavelin::core
