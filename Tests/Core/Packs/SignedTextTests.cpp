// The signed-text check against signatures made with a test key pair as the maker's tool makes them.
#include "Source/Core/Packs/SignedText.h"
#include "Tests/Support/PackFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavelin::core
{
namespace
{
using test::TestSigner;

// Appends zero bytes up to `total`. In a number stored least significant byte first these are
// leading zeros, so the value stays the same. `total` must not be below the current size, or
// setSize would cut the number short.
juce::MemoryBlock withZeros (const juce::MemoryBlock& bytes, size_t total)
{
    juce::MemoryBlock out (bytes);
    out.setSize (total, true);
    return out;
}

TEST (SignedText, SignatureTable)
{
    auto& signer = TestSigner::build();
    ASSERT_TRUE (signer.isValid());
    const auto key = signer.keyText();
    ASSERT_EQ (key, signingKeyText()) << "the test build checks against its own pair";
    // A 256-byte modulus takes 512 hex digits; the comma and a one-digit exponent make 514.
    ASSERT_EQ (key.length(), 514);

    const juce::String text = "{\"format\":1,\"packs\":[]}\n";
    // The signature covers the prefix and the text together, which ties it to one kind of
    // document.
    const auto raw = signer.rawSignature (packListPrefix + text);
    ASSERT_EQ (raw.getSize(), 256u);
    // The raw signature has its most significant byte first, while the check reads numbers least
    // significant byte first. The table also passes the unreversed form and expects a refusal.
    const auto lsbFirst = test::reversed (raw);
    const auto good = test::base64Of (lsbFirst, true, false);

    juce::String broken;
    // Seven is no multiple of four, so the breaks also fall inside base64 groups. As i goes 0, 7,
    // 14 it alternates between even and odd, so line breaks and blanks take turns.
    for (int i = 0; i < good.length(); i += 7)
        broken << good.substring (i, i + 7) << (i % 2 == 0 ? "\r\n" : " \t ");

    // the modulus itself, least significant byte first: not below n
    const auto modulus = parseKeyModulus (key).toMemoryBlock();

    struct Case
    {
        const char* name;
        const char* prefix;
        juce::String text;
        juce::String signature;
        juce::String key;
        bool valid;
    };
    // The accepted rows change only how the same number is written; each refused row spoils one
    // thing. Zero padding separates value from size: 1024 decoded bytes pass and 1025 fail,
    // although both hold the same number. "AAAA" decodes to three zero bytes, a signature of value
    // zero.
    const Case cases[] = {
        { "base64url, unpadded", packListPrefix, text, good, key, true },
        { "line breaks and blanks", packListPrefix, text, broken, key, true },
        { "base64, padded", packListPrefix, text, test::base64Of (lsbFirst, false, true), key, true },
        { "base64url, padded", packListPrefix, text, test::base64Of (lsbFirst, true, true), key, true },
        { "pack list read as update list", updateListPrefix, text, good, key, false },
        { "pack list read as pack file", packFilePrefix, text, good, key, false },
        { "one byte changed", packListPrefix, text.replace ("1", "2"), good, key, false },
        { "final line feed added", packListPrefix, text + "\n", good, key, false },
        { "final line feed removed", packListPrefix, text.trimEnd(), good, key, false },
        { "most significant byte first", packListPrefix, text, test::base64Of (raw, true, false), key, false },
        { "zero bytes up to 1024", packListPrefix, text, test::base64Of (withZeros (lsbFirst, 1024), true, false), key, true },
        { "1025 bytes", packListPrefix, text, test::base64Of (withZeros (lsbFirst, 1025), true, false), key, false },
        { "the modulus", packListPrefix, text, test::base64Of (modulus, true, false), key, false },
        { "zero", packListPrefix, text, "AAAA", key, false },
        { "empty", packListPrefix, text, "", key, false },
        { "not base64", packListPrefix, text, good.replaceSection (5, 1, "*"), key, false },
        { "key without a comma", packListPrefix, text, good, key.removeCharacters (","), false },
        { "another pair's key", packListPrefix, text, good, TestSigner::stranger().keyText(), false },
        { "another pair's signature", packListPrefix, text, TestSigner::stranger().sign (packListPrefix, text), key, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (verifySignedText (c.prefix, c.text, c.signature, c.key), c.valid);
    }

    // and the other way: an update list's signature is no pack list's
    const auto update = signer.sign (updateListPrefix, text);
    // This must pass first: it shows the signature is good, so the refusal below can only come
    // from the prefix.
    EXPECT_TRUE (verifySignedText (updateListPrefix, text, update, key));
    EXPECT_FALSE (verifySignedText (packListPrefix, text, update, key));
}

TEST (SignedText, DecoderTable)
{
    struct Case
    {
        const char* text;
        bool ok;
        // Compared only when `ok` is true; refused rows leave it empty.
        std::vector<uint8_t> bytes;
    };
    // Both alphabets are read: "_-8" and "/+8=" carry the values 63, 62, 60, whose first 16 bits
    // are ff ef. Bits left over are dropped without a check: "AB" is 0 and 1, giving the byte 00
    // and four spare bits 0001. A single letter holds six bits, too few for a byte, so "A==="
    // fails. Blanks are refused here, though verifySignedText accepts them in a signature.
    const Case cases[] = {
        { "", true, {} },
        { "AB=C", true, { 0x00 } }, // the letter after "=" is not looked at
        { "AB=!", true, { 0x00 } },
        { "A===", false, {} },
        { "=AAA", false, {} },
        { "A=AA", false, {} },
        { "AQ", true, { 0x01 } },
        { "AQ==", true, { 0x01 } },
        { "AQI", true, { 0x01, 0x02 } },
        { "AQI=", true, { 0x01, 0x02 } },
        { "_-8", true, { 0xff, 0xef } },
        { "/+8=", true, { 0xff, 0xef } },
        { "AQ==AQ==", true, { 0x01, 0x01 } }, // a group after a padded one is read like any other
        { "AB C", false, {} },
        { "AB\xc3\xa9", false, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::MemoryBlock bytes;
        // fromUTF8 is needed for the last row, whose two bytes c3 a9 form one non-ASCII character.
        ASSERT_EQ (decodeBase64Url (juce::String::fromUTF8 (c.text), bytes), c.ok);
        if (c.ok)
            EXPECT_EQ (bytes, juce::MemoryBlock (c.bytes.data(), c.bytes.size()));
    }
}

TEST (SignedText, PaddedBlockAndModulus)
{
    const auto block = paddedDigestBlock ("abc", 256).toMemoryBlock();
    // From the top the 256 bytes are 00, 01, 221 times ff, 00 and the 32-byte digest. Stored in
    // reverse, the digest fills 0 to 31, the separator is at 32, the ff run covers 33 to 253 and
    // 01 is at 254.
    ASSERT_EQ (block.getSize(), 255u); // the leading 0x00 of the k-byte form is not stored
    const auto* b = static_cast<const uint8_t*> (block.getData());
    EXPECT_EQ (b[254], 0x01);
    EXPECT_EQ (b[32], 0x00);
    for (int i = 33; i < 254; ++i)
        ASSERT_EQ (b[i], 0xff) << i;
    // SHA-256 ("abc"), least significant byte first
    EXPECT_EQ (b[0], 0xad);
    EXPECT_EQ (b[31], 0xba);
    // The digest and the three fixed bytes already need 35 bytes, so 34 cannot hold them, and zero
    // is returned as the sign of failure.
    EXPECT_TRUE (paddedDigestBlock ("abc", 34).isZero()) << "a key too short for the layout";

    // The modulus is the hex number after the comma: 1f is 31. Without a comma the result is zero.
    EXPECT_EQ (parseKeyModulus ("3,1f").toInteger(), 31);
    EXPECT_TRUE (parseKeyModulus ("31f").isZero());
    // A zero modulus, then a zero exponent: both keys must give a plain false.
    EXPECT_FALSE (verifySignedText (packListPrefix, "x", "AQ", "3,0"));
    EXPECT_FALSE (verifySignedText (packListPrefix, "x", "AQ", "0,ff"));
}

} // namespace
} // namespace tavelin::core
