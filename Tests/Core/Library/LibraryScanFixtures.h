#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::test
{

/** A 70-character MusicBrainz album id. */
juce::String longAlbumId();

/** A short FLAC file (made with sox) copied into the folder under the name, tagged with metaflac. */
juce::File flacWithTags (const juce::File& folder, const juce::String& name, const juce::StringArray& tags);

/** A small music folder: a tagged FLAC ("Anna/Album/01 First.flac", with a 70-character lower-case
    "musicbrainz album id") beside a text file and pictures, an MP3 tagged by lame ("Mp3/tagged.mp3") and an
    untagged one ("Mp3/My_Track_name.mp3"), one FLAC in each of "Box/CD1" and "Box/CD2", a hidden FLAC and a
    symbolic link back to the folder itself. Five audio files count. */
void makeScanTree (const juce::File& root);

} // namespace tavelin::test
