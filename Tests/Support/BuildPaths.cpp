/*
 * Finds the build tree by walking up from the running executable, then reads the source tree's
 * location from the CMake cache found there. Both folders are worked out on first use and kept for
 * the life of the process; if either can't be found, the program prints why and aborts.
 */
#include "BuildPaths.h"

#include <cstdio>
#include <cstdlib>

namespace tavelin::test
{
namespace
{
const juce::File& buildRoot()
{
    static const juce::File root = [] {
        auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
        for (; ! folder.isRoot(); folder = folder.getParentDirectory())
            if (folder.getChildFile ("CMakeCache.txt").existsAsFile())
                return folder;
        std::fprintf (stderr, "no build tree (CMakeCache.txt) above the running program\n");
        std::abort();
    }();
    return root;
}

const juce::File& sourceRoot()
{
    static const juce::File root = [] {
        juce::StringArray lines;
        buildRoot().getChildFile ("CMakeCache.txt").readLines (lines);
        // Only the first equals sign splits the line, so a cache entry ending in "=/work/a=b"
        // gives the folder /work/a=b.
        for (const auto& line : lines)
            if (line.startsWith ("CMAKE_HOME_DIRECTORY:INTERNAL="))
                return juce::File (line.fromFirstOccurrenceOf ("=", false, false));
        std::fprintf (stderr, "the build tree names no source tree\n");
        std::abort();
    }();
    return root;
}

// An empty relative path answers the root itself.
juce::String below (const juce::File& root, const char* relative)
{
    return *relative == 0 ? root.getFullPathName() : root.getChildFile (relative).getFullPathName();
}
} // namespace

juce::String inBuild (const char* relative)
{
    return below (buildRoot(), relative);
}

juce::String inSource (const char* relative)
{
    return below (sourceRoot(), relative);
}

} // namespace tavelin::test
