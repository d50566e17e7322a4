#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::platform
{

/** The kinds installationKind tells apart. The maker's installer does not exist on this system, so `installed`
    never comes from installationKind; the update card still knows it. */
enum InstallKind
{
    packaged = 0,
    installed = 1,
    portable = 2
};

/** packaged when `packagedCopy`, else installed when the installer left its uninstaller beside the program or
    recorded the program's folder, else portable. */
int installKindFrom (bool packagedCopy, bool uninstallerPresent, bool folderMatches);

/** How this copy of the program was installed: 0 packaged (a Flatpak or Snap sandbox, or the distribution's
    package, whose files the package manager owns), 2 a copy built or unpacked by hand. The update check offers
    its installer only to the latter; launch at login is left to the package for the former. Any thread. */
int installationKind();

/** The rule behind installationKind: packaged when `root` holds ".flatpak-info", when `snapVariable` (the
    value of SNAP) is set, or when `executable` lies below /usr but not below /usr/local (where a copy installed
    by hand goes). */
int installationKindOf (const juce::File& root, const juce::String& snapVariable, const juce::File& executable);

/** Replaces the folder in which installationKind looks for the sandbox marker ("/" until then), for tests.
    Message thread, before the calls it should affect. */
void setInstallationMarkerRoot (const juce::File& root);

} // namespace tavelin::platform
