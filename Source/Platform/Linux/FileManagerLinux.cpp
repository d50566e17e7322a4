/*
 * Asks the desktop's file manager over the D-Bus session bus to show a file selected in its
 * folder. The file travels as the link that fileUri builds, and a D-Bus error becomes a false
 * result.
 */
#include "Source/Platform/FileManager.h"

#include "Source/Core/Library/M3uFile.h"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <vector>

namespace tavelin::platform
{

juce::String fileUri (const juce::File& file)
{
    return core::fileLink (file.getFullPathName());
}

bool showInFileManager (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return false;
    try
    {
        auto bus = sdbus::createSessionBusConnection();
        auto manager = sdbus::createProxy (*bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1");
        const std::vector<std::string> items { fileUri (file).toStdString() };
        // The call is made synchronously when this statement ends, so a refusal or a timeout lands
        // in the catch below.
        manager->callMethod ("ShowItems")
            .onInterface ("org.freedesktop.FileManager1")
            .withTimeout (std::chrono::milliseconds (2000))
            .withArguments (items, std::string());
        return true;
    }
    catch (const sdbus::Error&)
    {
        return false;
    }
}

} // namespace tavelin::platform
