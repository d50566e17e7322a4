#include "Source/Platform/FileManager.h"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <vector>

namespace tavelin::platform
{

juce::String fileUri (const juce::File& file)
{
    const auto path = file.getFullPathName();
    juce::String uri ("file://");
    const char* hex = "0123456789ABCDEF";
    for (const auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 0x80)
            uri << (char) c;
        else if (c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
            uri << (char) c;
        else
            uri << '%' << hex[c >> 4] << hex[c & 15];
    }
    return uri;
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
