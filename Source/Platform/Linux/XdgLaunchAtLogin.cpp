#include "Source/Platform/LaunchAtLogin.h"

#include "Source/Core/Files/DataFile.h"
#include "Source/Platform/InstallationKind.h"

#include <cstdlib>

namespace tavelin::platform
{
namespace
{
bool isPackaged()
{
    return installationKind() == 0;
}

juce::File configFolder()
{
    // a relative XDG_CONFIG_HOME is to be ignored, as the XDG base directories say
    const char* value = std::getenv ("XDG_CONFIG_HOME");
    if (value != nullptr && value[0] == '/')
        return juce::File (juce::String::fromUTF8 (value));
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
}

// what the Exec key's quoting rules reserve: an argument with any of them goes in double quotes
bool needsQuotes (const juce::String& argument)
{
    return argument.isEmpty() || argument.containsAnyOf (" \t\n\"'\\><~|&;$*?#()`");
}

juce::String quoted (const juce::String& argument)
{
    juce::String out = "\"";
    for (auto c : argument)
    {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out << '\\';
        out << juce::String::charToString (c);
    }
    return out + "\"";
}

// the escapes of every string value, applied after the quoting
juce::String escapedValue (const juce::String& value)
{
    juce::String out;
    for (auto c : value)
    {
        switch (c)
        {
            case '\\': out << "\\\\"; break;
            case '\n': out << "\\n"; break;
            case '\t': out << "\\t"; break;
            case '\r': out << "\\r"; break;
            default: out << juce::String::charToString (c); break;
        }
    }
    return out;
}
} // namespace

juce::File launchAtLoginEntry()
{
    return configFolder().getChildFile ("autostart").getChildFile ("tavelin.desktop");
}

bool canLaunchAtLogin()
{
    return ! isPackaged();
}

bool isLaunchAtLoginOn()
{
    return ! isPackaged() && launchAtLoginEntry().existsAsFile();
}

bool setLaunchAtLogin (bool on, const juce::String& command)
{
    if (isPackaged())
        return false;
    const auto entry = launchAtLoginEntry();
    if (! on)
        return ! entry.exists() || entry.deleteFile();

    // a line break would end the Exec line and start keys of its own
    if (command.trim().isEmpty() || command.containsAnyOf ("\r\n"))
        return false;
    const juce::String text = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=TAVELIN\n"
                              "Exec="
                              + command + "\n";
    return core::ensurePrivateFolder (entry.getParentDirectory()) && core::writeDataFileAtomically (entry, text);
}

juce::String desktopExecLine (const juce::StringArray& arguments)
{
    juce::StringArray parts;
    for (const auto& argument : arguments)
        parts.add ((needsQuotes (argument) ? quoted (argument) : argument).replace ("%", "%%"));
    return escapedValue (parts.joinIntoString (" "));
}

} // namespace tavelin::platform
