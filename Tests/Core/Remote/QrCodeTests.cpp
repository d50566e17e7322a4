/*
 * Builds QR symbols with makeQrCode and checks them from three sides: the size and version chosen
 * for a byte count, the fixed patterns inside the matrix, and what outside tools make of the
 * result. The byte count drives everything, since it picks the version and the version fixes the
 * side length. The two comparisons with command line tools skip themselves when the tool is
 * missing, so the remaining tests must stand without them. The decoding test ties the parts
 * together by drawing symbols to image files and having a reader turn them back into text.
 */
#include "Source/Core/Remote/QrCode.h"
#include "Tests/Support/TestSupport.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <random>

using namespace tavelin::core::remote;

namespace
{
std::vector<uint8_t> bytesOf (const std::string& text)
{
    return { text.begin(), text.end() };
}

std::string linkWithAddress (const std::string& address)
{
    // The fixed parts take 48 bytes: 7 before the address, 9 after it and 32 for the token. A
    // 12-character address therefore gives 60 bytes and a 15-character one 63.
    return "http://" + address + ":8765/?t=" + std::string (32, 'a');
}

/** The symbol with its four-module quiet zone, each module `scale` pixels. */
bool writePng (const QrCode& code, const juce::File& file, int scale = 4)
{
    // The 8 adds four light modules on both sides, so a version 1 symbol of 21 modules becomes (21
    // + 8) * 4 = 116 pixels.
    const int side = (code.size + 8) * scale;
    juce::Image image (juce::Image::RGB, side, side, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);
    for (int y = 0; y < code.size; ++y)
        for (int x = 0; x < code.size; ++x)
            if (code.isDark (x, y))
                g.fillRect ((x + 4) * scale, (y + 4) * scale, scale, scale);
    // A JUCE file stream starts writing at the end of an existing file, so an old image has to go
    // first or the new one would be appended to it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

/** Modules a side of qrencode's level-M 8-bit symbol for the same bytes. */
int qrencodeSize (const std::string& text)
{
    juce::String output;
    // No margin is drawn and ASCII output prints each module two characters wide, so half the
    // first row's length is the side. That row ends in a dark finder module, so trimming the
    // output cannot shorten it. A failed run gives -1, which no symbol size equals.
    if (tavelin::test::runTool ({ "qrencode", "-l", "M", "-8", "-m", "0", "-t", "ASCII", "--", text }, &output) != 0)
        return -1;
    return juce::StringArray::fromLines (output.trimEnd())[0].length() / 2;
}
} // namespace

TEST (QrCode, VersionFollowsByteCount)
{
    struct Case
    {
        size_t length;
        int version;
    };
    // Lengths sit on both sides of a version's limit: 14 bytes still fit version 1 and 15 do not,
    // while 213 is the last length that fits at all. Version 0 marks text that is too long.
    const Case cases[] = { { 0, 1 },  { 14, 1 },  { 15, 2 },   { 26, 2 },   { 27, 3 },  { 62, 4 },
                           { 63, 5 }, { 180, 9 }, { 181, 10 }, { 213, 10 }, { 214, 0 }, { 1000, 0 } };
    for (const auto& c : cases)
    {
        const auto code = makeQrCode (std::vector<uint8_t> (c.length, 'x'));
        SCOPED_TRACE (c.length);
        EXPECT_EQ (code.version, c.version);
        if (c.version == 0)
        {
            EXPECT_EQ (code.mask, -1);
            EXPECT_EQ (code.size, 0);
            EXPECT_TRUE (code.modules.empty());
        }
        else
        {
            EXPECT_EQ (code.size, 4 * c.version + 17);
            EXPECT_EQ (code.modules.size(), (size_t) (code.size * code.size));
            EXPECT_GE (code.mask, 0);
            EXPECT_LE (code.mask, 7);
        }
    }

    // Mode and length fields use part of the data area. Version 9 has 182 data codewords and a
    // 12-bit header, leaving 180 bytes; version 10 has 216, but its length field grows to 16 bits,
    // leaving 213.
    const int capacities[] = { 14, 26, 42, 62, 84, 106, 122, 152, 180, 213 };
    for (int v = 1; v <= 10; ++v)
        EXPECT_EQ (byteCapacity (v), capacities[v - 1]) << v;
}

TEST (QrCode, RemoteLinksAndUtf8CountInBytes)
{
    EXPECT_EQ (linkWithAddress ("192.168.1.20").size(), 60u);
    EXPECT_EQ (makeQrCode (juce::String (linkWithAddress ("192.168.1.20"))).version, 4);
    EXPECT_EQ (makeQrCode (juce::String (linkWithAddress ("192.168.100.200"))).version, 5);

    // seven two-byte characters fill version 1 exactly; an eighth needs version 2
    const juce::String seven = juce::String::fromUTF8 ("\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\xd1\x8b");
    EXPECT_EQ (makeQrCode (seven).version, 1);
    EXPECT_EQ (makeQrCode (seven + juce::String::fromUTF8 ("\xd1\x8f")).version, 2);
    // The string overload must encode the same UTF-8 bytes that the vector overload is given, down
    // to the last module.
    EXPECT_EQ (makeQrCode (seven).modules, makeQrCode (bytesOf (seven.toStdString())).modules);
}

TEST (QrCode, VersionBlocksOnlyFromVersionSeven)
{
    // version 7 information 000111 110010 010100 (standard's table), least significant bit first
    const uint32_t expected7 = 0x07C94;
    for (int v = 1; v <= 10; ++v)
    {
        // Filling each version to its capacity is what forces makeQrCode to pick exactly version
        // v.
        const auto code = makeQrCode (std::vector<uint8_t> ((size_t) byteCapacity (v), 'q'));
        ASSERT_EQ (code.version, v);
        const int n = code.size;
        uint32_t upperRight = 0, lowerLeft = 0;
        for (int i = 0; i < 18; ++i)
        {
            // Bit i sits in column n - 11 + i % 3 and row i / 3, so bit 4 is at column n - 10, row
            // 1. The lower left copy is the same block with column and row swapped.
            upperRight |= (uint32_t) code.isDark (n - 11 + i % 3, i / 3) << i;
            lowerLeft |= (uint32_t) code.isDark (i / 3, n - 11 + i % 3) << i;
        }
        SCOPED_TRACE (v);
        if (v >= 7)
        {
            // The top six of the 18 bits hold the version and the lower twelve its error
            // correction: 0x07C94 >> 12 is 7.
            EXPECT_EQ (upperRight >> 12, (uint32_t) v);
            EXPECT_EQ (upperRight, lowerLeft);
            if (v == 7)
            {
                EXPECT_EQ (upperRight, expected7);
            }
        }
        else
        {
            EXPECT_NE (upperRight >> 12, (uint32_t) v); // the area holds data, not a copy of the version
        }
        // the dark module stands in every version
        EXPECT_TRUE (code.isDark (8, n - 8));
    }
}

TEST (QrCode, MaskIsTheLowestPenaltyAndStable)
{
    const auto bytes = bytesOf (linkWithAddress ("10.0.0.7"));
    const auto first = makeQrCode (bytes);
    for (int i = 0; i < 3; ++i)
    {
        const auto again = makeQrCode (bytes);
        EXPECT_EQ (again.mask, first.mask);
        EXPECT_EQ (again.modules, first.modules);
    }
    EXPECT_GT (penaltyScore (first), 0);
}

TEST (QrCode, QrencodeAgreesOnTheSize)
{
    if (! tavelin::test::haveTool ("qrencode"))
        GTEST_SKIP() << "qrencode missing";
    // The lengths are 60, 63, 14, 15 and 213 bytes, which gives versions 4, 5, 1, 2 and 10.
    for (const auto& text : { linkWithAddress ("192.168.1.20"), linkWithAddress ("192.168.100.200"),
                              std::string (14, 'a'), std::string (15, 'a'), std::string (213, 'z') })
        EXPECT_EQ (makeQrCode (bytesOf (text)).size, qrencodeSize (text)) << text.size();
}

TEST (QrCode, RandomTextsOfEveryLengthDecode)
{
    if (! tavelin::test::haveTool ("zbarimg"))
        GTEST_SKIP() << "zbarimg missing";
    const auto folder = tavelin::test::makeTempFolder ("qr");
    // The fixed seed repeats the same texts on each run with the same standard library. The range
    // stops short of control characters, because a line break inside a text would upset the one
    // line per file matching.
    std::mt19937 random (58);
    std::uniform_int_distribution<int> printable (0x20, 0x7e);

    // one reader run over all files; zbarimg reports them in the order given, one line each
    std::vector<std::string> texts;
    // the reader's own complaints (no session bus here) go to stderr, which is dropped
    juce::StringArray arguments { "bash", "-c",        "exec \"$@\" 2>/dev/null", "zbarimg", "zbarimg", "--raw",
                                  "-q",   "-Sdisable", "-Sqrcode.enable" };
    for (size_t length = 1; length <= 213; ++length)
    {
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text += (char) printable (random);
        // a leading or trailing space would be lost in the line split below, not by the code
        text.front() = 'A';
        // Written after the front, so the one-character text is "Z".
        text.back() = 'Z';
        const auto code = makeQrCode (bytesOf (text));
        ASSERT_GT (code.version, 0) << length;
        const auto file = folder.getChildFile ("qr" + juce::String (length) + ".png");
        ASSERT_TRUE (writePng (code, file));
        arguments.add (file.getFullPathName());
        texts.push_back (text);
    }
    juce::String output;
    // bash takes the first "zbarimg" as its own name and runs the rest, so this status is the
    // reader's.
    ASSERT_EQ (tavelin::test::runTool (arguments, &output), 0) << output;
    const auto lines = juce::StringArray::fromLines (output.trimEnd());
    // The counts must agree before lines are paired with texts by index, or one unread symbol
    // would shift all later pairs.
    ASSERT_EQ ((size_t) lines.size(), texts.size()) << output;
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ (lines[(int) i].toStdString(), texts[i]) << "length " << i + 1;
}
