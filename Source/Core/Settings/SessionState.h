#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tavelin::core
{

/** The last session, kept in "Session.json" in the data folder: where playback stood in the queue, enough about
    the queue to tell whether it is still the same one, the shuffle order, the open panel, the mini player and
    full-screen state, the folders opened lately and the library page's view state.

    A plain value copied as a whole; message thread only. Reading is forgiving key by key, like the settings. */
struct SessionState
{
    static constexpr int64_t maxFileBytes = 1 << 24; ///< larger files are not read (exactly 16 MiB still is)
    static constexpr int maxFolders = 32;
    static constexpr int maxPathLength = 4096;

    int index = -1; ///< current queue entry, -1 for none
    juce::String path; ///< the current entry's path or link
    double position = 0.0; ///< seconds into the current entry
    int queueSize = 0;
    uint64_t queueHash = 0; ///< content hash of the queue when saved
    std::vector<int> shuffleOrder; ///< play order when saved with shuffle on
    juce::String panel { "queue" }; ///< "queue", "library", "eq" or "none"
    bool miniPlayer = false;
    bool fullScreen = false;
    juce::StringArray folders; ///< newest first, at most 32, unique ignoring case

    // the library page's view state
    juce::String view { "artists" };
    juce::String artist;
    juce::String album;
    bool artistOpen = false;
    bool albumOpen = false;
    double scroll = 0.0; ///< fraction 0..1
    juce::String albumView { "small" }; ///< "list", "small" or "large"
    juce::String artistView { "list" }; ///< "list", "small" or "large"

    /** "Session.json" in the data folder. */
    static juce::File defaultFile();

    /** Reads a session file; a missing, oversized or malformed file gives the defaults silently. A file that exists
        but cannot be used is first kept as "<name>.bad" beside it. */
    static SessionState load (const juce::File& file);
    static SessionState fromVar (const juce::var& json);

    /** The session object, "version" first; "queueHash" is the decimal text of the hash read as a signed 64-bit
        value. */
    juce::var toVar() const;

    /** The single-line JSON text as the file holds it. */
    juce::String toFileText() const;

    /** Writes the file through a temporary file that then replaces it; false on failure, the old file stays. */
    bool save (const juce::File& file) const;

    /** Puts a folder first in `folders`, dropping an entry equal to it ignoring case and the oldest beyond 32.
        An empty text is ignored. */
    void addFolder (const juce::String& folder);

    bool operator== (const SessionState& other) const;
    bool operator!= (const SessionState& other) const { return ! operator== (other); }
};

} // namespace tavelin::core
