/*
 * Checks RSA signatures of texts with OpenSSL's big numbers and computes SHA-256 digests of memory
 * and files. verifySignedText decodes the signature, splits the key text into exponent and
 * modulus, and compares the signature raised to the exponent with the block that paddedDigestBlock
 * builds from the message. Failures come back as false, a zero number or an empty string, so
 * callers have to test for these.
 */
#include "Source/Core/Packs/SignedText.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

#ifndef TAVELIN_SIGNING_KEY_TEXT
#error "TAVELIN_SIGNING_KEY_TEXT is set by the build"
#endif

namespace tavelin::core
{
namespace
{
constexpr size_t maxSignatureBytes = 1024;
constexpr int digestBytes = 32;

struct BnFree
{
    void operator() (BIGNUM* n) const { BN_free (n); }
};
struct CtxFree
{
    void operator() (BN_CTX* c) const { BN_CTX_free (c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// juce::BigInteger and the signature bytes are both least significant byte first
Bn toBn (const juce::BigInteger& value)
{
    const auto bytes = value.toMemoryBlock();
    return Bn (BN_lebin2bn (static_cast<const unsigned char*> (bytes.getData()), (int) bytes.getSize(), nullptr));
}

Bn toBn (const juce::MemoryBlock& bytes)
{
    return Bn (BN_lebin2bn (static_cast<const unsigned char*> (bytes.getData()), (int) bytes.getSize(), nullptr));
}

int base64Value (juce::juce_wchar c)
{
    if (c >= 'A' && c <= 'Z')
        return (int) (c - 'A');
    if (c >= 'a' && c <= 'z')
        return (int) (c - 'a') + 26;
    if (c >= '0' && c <= '9')
        return (int) (c - '0') + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Clearing OpenSSL's error queue keeps a failure here from showing up in a later OpenSSL call on
// the same thread.
bool sha256 (const void* data, size_t size, unsigned char (&out)[digestBytes])
{
    unsigned int length = 0;
    const bool done = EVP_Digest (data, size, out, &length, EVP_sha256(), nullptr) == 1 && length == digestBytes;
    ERR_clear_error();
    return done;
}
} // namespace

// On false, the block may already hold the groups before the bad one, so its content counts only
// after true.
bool decodeBase64Url (const juce::String& input, juce::MemoryBlock& bytes)
{
    bytes.reset();
    auto text = input.replaceCharacter ('-', '+').replaceCharacter ('_', '/');
    // "QQ" becomes "QQ==". A length of 4n + 1 gets three signs, and the first of them lands in the
    // second place of its group, where it is refused.
    while (text.length() % 4 != 0)
        text << "=";

    juce::MemoryOutputStream out (bytes, false);
    const auto* chars = text.toUTF32().getAddress();
    const int length = text.length();
    for (int group = 0; group < length; group += 4)
    {
        int v[4] = {};
        bool padded[4] = {};
        for (int i = 0; i < 4; ++i)
        {
            const auto c = chars[group + i];
            if (c == '=' && i >= 2)
            {
                padded[i] = true;
                if (i == 2)
                    break; // the group ends here: its fourth place is not looked at
                continue;
            }
            v[i] = base64Value (c);
            if (v[i] < 0)
                return false;
        }
        // Four values of six bits make three bytes. "QUI=" gives 16, 20 and 8: 16 * 4 + 20 / 16 is
        // 65, then (20 * 16 + 8 / 4) % 256 is 66, the bytes of "AB".
        out.writeByte ((char) ((v[0] * 4 + v[1] / 16) % 256));
        if (padded[2])
            continue; // the fourth place is not looked at
        out.writeByte ((char) ((v[1] * 16 + v[2] / 4) % 256));
        if (padded[3])
            continue;
        out.writeByte ((char) ((v[2] * 64 + v[3]) % 256));
    }
    out.flush();
    return true;
}

juce::BigInteger parseKeyModulus (const juce::String& keyText)
{
    juce::BigInteger n;
    n.parseString (keyText.contains (",") ? keyText.fromFirstOccurrenceOf (",", false, false) : juce::String(), 16);
    return n;
}

// k is the modulus length in bytes; one byte less keeps the block below the modulus. With k = 256
// the 255 bytes are 0x01 at 0, 0xFF from 1 to 221, 0x00 at 222 and the digest from 223 to 254.
juce::BigInteger paddedDigestBlock (const juce::String& message, int k)
{
    juce::BigInteger block;
    if (k < digestBytes + 3)
        return block; // the layout does not fit: zero, which no signature reaches
    const auto utf8 = message.toRawUTF8();
    unsigned char digest[digestBytes];
    if (! sha256 (utf8, std::strlen (utf8), digest))
        return block;

    juce::MemoryBlock bytes ((size_t) k - 1, false);
    auto* b = static_cast<unsigned char*> (bytes.getData());
    std::fill (b, b + k - 1, (unsigned char) 0xFF);
    b[0] = 0x01;
    b[k - 1 - digestBytes - 1] = 0x00;
    std::copy (digest, digest + digestBytes, b + k - 1 - digestBytes);
    // loadFromMemoryBlock takes the first byte as least significant, so the order is turned round
    // to make 0x01 the top byte.
    std::reverse (b, b + k - 1);
    block.loadFromMemoryBlock (bytes);
    return block;
}

juce::String sha256Text (const void* data, size_t size)
{
    unsigned char digest[digestBytes];
    if (! sha256 (data, size, digest))
        return {};
    return juce::String::toHexString (digest, digestBytes, 0);
}

juce::String sha256FileText (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    const std::unique_ptr<EVP_MD_CTX, void (*) (EVP_MD_CTX*)> digest (EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (digest == nullptr || EVP_DigestInit_ex (digest.get(), EVP_sha256(), nullptr) != 1)
        return {};
    juce::HeapBlock<char> buffer (65536);
    for (;;)
    {
        const int got = in.read (buffer.get(), 65536);
        if (got < 0)
            return {};
        if (got == 0)
            break;
        EVP_DigestUpdate (digest.get(), buffer.get(), (size_t) got);
    }
    // A read can return 0 after an error as well as at the end, so the status decides whether the
    // digest covers the whole file.
    if (in.getStatus().failed())
        return {};
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done = EVP_DigestFinal_ex (digest.get(), hash, &length) == 1 && length == digestBytes;
    ERR_clear_error();
    return done ? juce::String::toHexString (hash, (int) length, 0) : juce::String();
}

bool verifySignedText (const juce::String& prefix, const juce::String& text, const juce::String& signatureText,
                       const juce::String& keyText)
{
    if (! keyText.contains (","))
        return false;

    juce::MemoryBlock signature;
    if (! decodeBase64Url (signatureText.removeCharacters (" \t\r\n"), signature) || signature.getSize() < 1
        || signature.getSize() > maxSignatureBytes)
        return false;

    const auto modulus = parseKeyModulus (keyText);
    // getHighestBit is the index of the top set bit, so this rounds the bit count up to bytes:
    // index 2047 gives 256, index 2048 gives 257.
    const int k = (modulus.getHighestBit() + 8) / 8;
    juce::BigInteger exponent;
    exponent.parseString (keyText.upToFirstOccurrenceOf (",", false, false), 16);

    const auto n = toBn (modulus);
    const auto e = toBn (exponent);
    const auto s = toBn (signature);
    const auto b = toBn (paddedDigestBlock (prefix + text, k));
    const std::unique_ptr<BN_CTX, CtxFree> context (BN_CTX_new());
    const Bn m (BN_new());

    // The null tests come first because the BN calls after them read the numbers. The signature
    // must lie below the modulus, since adding n to it would give the same power.
    bool valid = n != nullptr && e != nullptr && s != nullptr && b != nullptr && context != nullptr && m != nullptr
                 && ! BN_is_zero (n.get()) && ! BN_is_zero (s.get()) && BN_cmp (s.get(), n.get()) < 0
                 && ! BN_is_zero (b.get());
    if (valid)
        valid = BN_mod_exp (m.get(), s.get(), e.get(), n.get(), context.get()) == 1 && BN_cmp (m.get(), b.get()) == 0;
    ERR_clear_error();
    return valid;
}

const juce::String& signingKeyText()
{
    static const juce::String key (TAVELIN_SIGNING_KEY_TEXT);
    return key;
}

} // namespace tavelin::core
