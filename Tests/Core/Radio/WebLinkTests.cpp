#include "Source/Core/Radio/WebLink.h"

#include <gtest/gtest.h>

using namespace tavelin::core;

TEST (WebLink, TakesLinksApart)
{
    struct Case
    {
        const char* text;
        bool valid;
        bool https;
        const char* host;
        int port;
        const char* path;
    };
    const Case cases[] = {
        { "http://radio.example", true, false, "radio.example", 80, "/" },
        { "  HTTPS://radio.example  ", true, true, "radio.example", 443, "/" },
        { "http://radio.example?q=1", true, false, "radio.example", 80, "/?q=1" },
        { "http://radio.example/live#part", true, false, "radio.example", 80, "/live" },
        { "http://radio.example#part", true, false, "radio.example", 80, "/" },
        { "http://radio.example/my station/live now?q=a b", true, false, "radio.example", 80,
          "/my%20station/live%20now?q=a%20b" },
        { "http://user:secret@radio.example:8000/a", true, false, "radio.example", 8000, "/a" },
        { "http://a@b@radio.example/a", true, false, "radio.example", 80, "/a" },
        { "http://[::1]:8443/x", true, false, "::1", 8443, "/x" },
        { "https://[2001:db8::5]/x", true, true, "2001:db8::5", 443, "/x" },
        { "http://radio.example:/a", true, false, "radio.example", 80, "/a" },
        { "http://radio.example:0080/a", true, false, "radio.example", 80, "/a" },
        { "http://radio.example:65535/", true, false, "radio.example", 65535, "/" },
        { "http://radio.example:0/", false },
        { "http://radio.example:65536/", false },
        { "http://radio.example:8a/", false },
        { "http://radio.example:99999999999999999999/", false },
        { "http://[::1/x", false },
        { "http:///path", false },
        { "http://radio example/", false },
        { "http://radio<example/", false },
        { "http://radio\"example/", false },
        { "http://radio\\example/", false },
        { "http://radio.example/a\r\nX-Injected: 1", false },
        { "http://radio.example/a\tb", false },
        { "http://radio.example/a\x7f", false },
        { "ftp://radio.example/", false },
        { "radio.example/live", false },
        { "", false },
    };
    for (const auto& c : cases)
    {
        const auto link = parseWebLink (c.text);
        EXPECT_EQ (link.valid, c.valid) << c.text;
        if (! c.valid || ! link.valid)
            continue;
        EXPECT_EQ (link.https, c.https) << c.text;
        EXPECT_EQ (link.host, c.host) << c.text;
        EXPECT_EQ (link.port, c.port) << c.text;
        EXPECT_EQ (link.path, c.path) << c.text;
    }
}

TEST (WebLink, HostPartNamesOnlyPortsOtherThanTheSchemes)
{
    EXPECT_EQ (parseWebLink ("http://radio.example:80/").hostPart(), "radio.example");
    EXPECT_EQ (parseWebLink ("https://radio.example:443/").hostPart(), "radio.example");
    EXPECT_EQ (parseWebLink ("http://radio.example:443/").hostPart(), "radio.example:443");
    EXPECT_EQ (parseWebLink ("https://radio.example:80/").hostPart(), "radio.example:80");
    EXPECT_EQ (parseWebLink ("http://[::1]:8000/").hostPart(), "[::1]:8000");
    EXPECT_EQ (parseWebLink ("http://[::1]/").hostPart(), "[::1]");
}
