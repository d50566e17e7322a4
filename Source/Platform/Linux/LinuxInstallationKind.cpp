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

int installationKindOf (const juce::File& root, const juce::String& snapVariable, const juce::File& executable)
{
    if (root.getChildFile (".flatpak-info").exists() || snapVariable.isNotEmpty())
        return 0;
    // the package manager owns /usr; a copy installed by hand goes to /usr/local
    const auto real = executable.getLinkedTarget();
    if (isBelow (real, "/usr") && ! isBelow (real, "/usr/local"))
        return 0;
    return 2;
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
