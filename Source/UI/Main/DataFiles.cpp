/*
 * Joins one fixed name to the data folder for each saved file, so a different folder moves them
 * all together. The folder is asked for again on each call and no path is cached. getChildFile
 * neither creates nor checks anything on disk, so a caller must be ready for a file that does not
 * exist yet.
 */
#include "DataFiles.h"

#include "Source/Core/Settings/AppSettings.h"

namespace tavelin
{

juce::File DataFiles::folder() { return core::dataFolder(); }
juce::File DataFiles::eqPresets() { return folder().getChildFile ("EqPresets.json"); }
juce::File DataFiles::favourites() { return folder().getChildFile ("Favourites.json"); }
juce::File DataFiles::library() { return folder().getChildFile ("Library.json"); }
juce::File DataFiles::loudness() { return folder().getChildFile ("Loudness.json"); }
juce::File DataFiles::audioDevice() { return folder().getChildFile ("AudioDevice.xml"); }
juce::File DataFiles::session() { return folder().getChildFile ("Session.json"); }
juce::File DataFiles::queue() { return folder().getChildFile ("Queue.m3u8"); }
juce::File DataFiles::settings() { return folder().getChildFile ("TAVELIN.settings.json"); }
juce::File DataFiles::smartPlaylists() { return folder().getChildFile ("SmartPlaylists.json"); }
juce::File DataFiles::podcasts() { return folder().getChildFile ("Podcasts.json"); }
juce::File DataFiles::playlists() { return folder().getChildFile ("Playlists"); }

} // namespace tavelin
