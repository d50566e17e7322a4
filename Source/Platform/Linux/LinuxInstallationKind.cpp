#include "Source/Platform/InstallationKind.h"

#include <cstdlib>

namespace tavelin::platform
{
namespace
{
juce::File markerRoot { "/" };

bool isBelow (const juce::File& file, const char* folder)
{
    return file.isAChildOf (juce::File (folder));
}
} // namespace

int installKindFrom (bool packagedCopy, bool uninstallerPresent, bool folderMatches)
{
    if (packagedCopy)
        return packaged;
    return uninstallerPresent || folderMatches ? installed : portable;
}

int installationKindOf (const juce::File& root, const juce::String& snapVariable, const juce::File& executable)
{
    // the package manager owns /usr; a copy installed by hand goes to /usr/local
    const auto real = executable.getLinkedTarget();
    const bool packagedCopy = root.getChildFile (".flatpak-info").exists() || snapVariable.isNotEmpty()
                              || (isBelow (real, "/usr") && ! isBelow (real, "/usr/local"));
    // no installer of the maker's runs here: nothing leaves an uninstaller or records a folder
    return installKindFrom (packagedCopy, false, false);
}

int installationKind()
{
    const char* snap = std::getenv ("SNAP");
    return installationKindOf (markerRoot, juce::String::fromUTF8 (snap != nullptr ? snap : ""),
                               juce::File::getSpecialLocation (juce::File::currentExecutableFile));
}

void setInstallationMarkerRoot (const juce::File& root)
{
    markerRoot = root;
}

} // namespace tavelin::platform
