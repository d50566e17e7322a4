#pragma once

#include "Source/Core/Tags/TrackTags.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace tavelin::test
{

using Bytes = std::vector<uint8_t>;

/** Small byte-run builders for crafting tag structures in tests. */
Bytes bytesOf (const std::string& text);
Bytes concat (std::initializer_list<Bytes> parts);
Bytes be32 (uint32_t v);
Bytes le32 (uint32_t v);
Bytes le64 (uint64_t v);
Bytes syncsafe (uint32_t v);

/** An ID3v2 tag: header (version, flags) and body. */
Bytes id3Tag (int version, uint8_t flags, const Bytes& body);
/** A 2.3 or 2.4 frame; `plainSize` writes a 2.4 size as a plain 32-bit number, as some encoders do. */
Bytes id3Frame (int version, const char* id, const Bytes& payload, uint8_t formatFlags = 0, bool plainSize = false);
/** A 2.2 frame. */
Bytes id3Frame22 (const char* id, const Bytes& payload);
/** Encoding byte 0 or 3 and the text. */
Bytes id3Text (const std::string& text, uint8_t encoding = 3);

/** A 2.4 tag with a footer, as appended at the end of a file. */
Bytes appendedId3 (const Bytes& body);
/** Unsynchronised bytes: a zero after every 0xFF that precedes a zero, a byte of 0xE0 or more, or the end. */
Bytes withUnsync (const Bytes& in);
/** ID3v1 (track >= 0 makes it 1.1). */
Bytes id3v1 (const std::string& title, const std::string& comment, int track, int genre, const std::string& year = "");

/** An APEv2 item and a tag of items with its footer; the overrides write a wrong count or size. */
Bytes apeItem (const std::string& key, const Bytes& value, uint32_t flags = 0);
Bytes apeTag (const std::vector<Bytes>& items, uint32_t countOverride = 0, int sizeAdjust = 0);

/** zlib-compressed bytes. */
Bytes zlibCompress (const Bytes& data);

/** A 1 x 1 PNG. */
Bytes tinyPng();

/** A FLAC picture block body. */
Bytes flacPicture (uint32_t type, const std::string& mime, const Bytes& data);
/** A Vorbis comment block body. */
Bytes vorbisComments (std::initializer_list<std::string> comments);

/** A FLAC metadata block, a STREAMINFO block, and a FLAC file of STREAMINFO, the blocks and some frame bytes. */
Bytes flacBlock (int type, const Bytes& data, bool last = false);
Bytes streamInfo();
Bytes flacFile (std::initializer_list<Bytes> blocks);

/** Ogg header packets: Opus head and tags, the Ogg FLAC first packet, an Ogg FLAC metadata block packet. */
Bytes opusHead();
Bytes opusTags (std::initializer_list<std::string> comments);
Bytes oggFlacHead (uint16_t headers);
Bytes metadataPacket (uint8_t type, const Bytes& data);

/** Ogg pages of one stream carrying the given packets, each page holding at most `maxSegments` lacing values. */
Bytes oggPages (uint32_t serial, const std::vector<Bytes>& packets, int maxSegments = 255);
/** The pages of an Ogg byte run, each whole. */
std::vector<Bytes> splitOggPages (const Bytes& ogg);

/** A RIFF/AIFF style chunk with its pad byte. */
Bytes chunkLE (const char* id, const Bytes& data);
Bytes chunkBE (const char* id, const Bytes& data);

/** readTagsFromMemory over a byte run, which must succeed. */
core::TrackTags readMemory (const Bytes& bytes);

/** Writes crafted bytes once into the fixture folder (atomically, so parallel tests share it). */
juce::File craftedFile (const juce::String& name, const Bytes& bytes);

/** A tagged audio file made by Tests/Core/Tags/make_tag_fixture.py. */
juce::File toolFixture (const juce::String& kind, const juce::String& extension);

/** One field of a record as text: "title" ... "composer", "trackNumber" ... "discTotal", the gains ("" when
    absent, else two decimals), "coverMime", "coverSize", and "extra:KEY". */
juce::String fieldOf (const core::TrackTags& tags, const juce::String& name);

/** Every field of a record, for comparing two records with a readable difference. */
juce::String describe (const core::TrackTags& tags);

using Expected = std::vector<std::pair<std::string, std::string>>;

/** Checks the listed fields (field name, expected text). */
void expectFields (const core::TrackTags& tags, const Expected& expected);

} // namespace tavelin::test
