/*
 * Checks the address rules that decide which peers count as private, which of the machine's own
 * addresses are offered and in what order, and how an address becomes a link. The functions are
 * called directly with text, so no network is needed.
 */
#include "Source/Core/Remote/RemoteAddresses.h"

#include <gtest/gtest.h>

using namespace tavelin::core::remote;

TEST (RemoteAddresses, PrivatePeers)
{
    struct Case
    {
        const char* peer;
        bool isPrivate;
    };
    // Cases sit at the range edges: second octets 16 and 31 pass after 172 while 15 and 32 fail,
    // and febf passes where fec0 does not. Leading zeros are decimal, since 010 read as octal
    // would be 8, a public address. A mapped IPv4 address is judged by its embedded part, so
    // mapped loopback is refused.
    const Case cases[] = {
        { "192.168.0.9", true },
        { "10.0.0.1", true },
        { "172.16.0.1", true },
        { "172.31.255.255", true },
        { "172.15.0.1", false },
        { "172.32.0.1", false },
        { "169.254.10.1", true },
        { "127.0.0.1", false },
        { "127.1.2.3", false },
        { "8.8.8.8", false },
        { "0.0.0.0", false },
        { " 10.1.2.3 ", true },
        { "010.001.002.003", true },
        { "192.168.0.256", false },
        { "192.168.0", false },
        { "192.168.0.1.5", false },
        { "::ffff:192.168.0.9", true },
        { "::FFFF:127.0.0.1", false },
        { "[fe80::1%eth0]", true },
        { "fe80::1", true },
        { "febf::1", true },
        { "fec0::1", false },
        { "fd12::1", true },
        { "fc00::1", true },
        { "FD12::1", true },
        { "2001:db8::1", false },
        { "::1", false },
        { "fd123::1", false },
        { "fd12:zz::1", false },
        { "", false },
        { "localhost", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.peer);
        EXPECT_EQ (isPrivatePeer (c.peer), c.isPrivate);
    }
}

TEST (RemoteAddresses, ParseIPv4)
{
    const auto parsed = parseIPv4 ("192.168.001.020");
    ASSERT_TRUE (parsed.has_value());
    EXPECT_EQ ((*parsed)[0], 192);
    EXPECT_EQ ((*parsed)[2], 1);
    EXPECT_EQ ((*parsed)[3], 20);
    // Surrounding spaces are refused here although isPrivatePeer accepts them, so parseIPv4 needs
    // trimmed text.
    for (const char* bad : { "", "1.2.3", "1.2.3.4.", ".1.2.3", "1..2.3", "1.2.3.1000", "1.2.3.256", "a.b.c.d",
                             "1.2.3.-4", " 1.2.3.4" })
    {
        SCOPED_TRACE (bad);
        EXPECT_FALSE (parseIPv4 (bad).has_value());
    }
}

TEST (RemoteAddresses, OrderPrivateAddresses)
{
    const juce::StringArray input { "10.0.0.5",   "192.168.1.20", "8.8.8.8",     "172.20.1.1",
                                    "169.254.3.4", "192.168.1.20", "172.32.0.1" };
    // Groups come out as 192.168, 10, 172.16 to 172.31, then 169.254, with public addresses and
    // the repeat dropped.
    EXPECT_EQ (orderPrivateAddresses (input),
               (juce::StringArray { "192.168.1.20", "10.0.0.5", "172.20.1.1", "169.254.3.4" }));

    EXPECT_EQ (orderPrivateAddresses ({ " 10.0.0.2", "garbage", "10.0.0.1", "127.0.0.1", "10.0.0.2", "192.168.7.7" }),
               (juce::StringArray { "192.168.7.7", "10.0.0.2", "10.0.0.1" }));
    EXPECT_TRUE (orderPrivateAddresses ({}).isEmpty());
}

TEST (RemoteAddresses, LinkText)
{
    EXPECT_EQ (remoteLinkText ("192.168.1.20", 8766, "0123456789abcdef0123456789abcdef"),
               "http://192.168.1.20:8766/?t=0123456789abcdef0123456789abcdef");
}
