/*
 * Builds signed scene packs for the tests. A TestPack's fields become a JSON manifest, the packed
 * files are hashed into a listing, a TestSigner signs that listing, and the entries go into a zip.
 * The signer holds an RSA private key through OpenSSL, and its two shared instances are function
 * statics made on first call. The order of the listing, not that of the zip, decides what is
 * signed. A key that cannot be read leaves the signer invalid, and its texts and signatures then
 * come out empty.
 */
#include "Tests/Support/PackFixtures.h"

#include "Tests/Support/TestSupport.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tavelin::test
{
namespace
{
juce::MemoryBlock sha256 (const void* data, size_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest (data, size, digest, &length, EVP_sha256(), nullptr);
    return { digest, length };
}

juce::String hexOf (const juce::MemoryBlock& bytes)
{
    // Group size 0 keeps spaces out, so a SHA-256 gives 64 digits in one run.
    return juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 0);
}

juce::String bnHex (const EVP_PKEY* key, const char* name)
{
    // Starting from null makes OpenSSL allocate the number, which is therefore freed below.
    BIGNUM* value = nullptr;
    if (EVP_PKEY_get_bn_param (key, name, &value) != 1)
        return {};
    char* text = BN_bn2hex (value);
    juce::String result = juce::String (text).toLowerCase();
    OPENSSL_free (text);
    BN_free (value);
    // BN_bn2hex writes whole bytes, so exponent 65537 arrives as "010001" and leaves as "10001".
    // The length check keeps a lone "0".
    while (result.startsWith ("0") && result.length() > 1)
        result = result.substring (1);
    return result;
}
} // namespace

// Owns the OpenSSL key; EVP_PKEY_free accepts null, so a failed read needs no special case.
struct TestSigner::Key
{
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free (pkey); }
};

TestSigner::TestSigner (const juce::File& pem)
{
    if (FILE* f = std::fopen (pem.getFullPathName().toRawUTF8(), "r"))
    {
        auto made = std::make_unique<Key>();
        made->pkey = PEM_read_PrivateKey (f, nullptr, nullptr, nullptr);
        std::fclose (f);
        // Set only after a successful read, so a non-null `key` always holds a usable pkey.
        if (made->pkey != nullptr)
            key = std::move (made);
    }
    // A failed read leaves entries in the thread's OpenSSL error queue, where later calls could
    // mistake them for their own.
    ERR_clear_error();
}

// Defined here because unique_ptr needs the complete Key to delete it.
TestSigner::~TestSigner() = default;

TestSigner& TestSigner::build()
{
    static TestSigner signer { juce::File (TAVELIN_TEST_SIGNING_KEY_FILE) };
    return signer;
}

TestSigner& TestSigner::stranger()
{
    static TestSigner signer = [] {
        const auto pem = makeTempFolder ("stranger").getChildFile ("key.pem");
        // The -3 option picks public exponent 3, so keyText() begins with "3,". If no key file
        // results, the signer is invalid.
        runTool ({ "openssl", "genrsa", "-3", "-out", pem.getFullPathName(), "2048" });
        return TestSigner (pem);
    }();
    return signer;
}

juce::String TestSigner::keyText() const
{
    if (key == nullptr)
        return {};
    return bnHex (key->pkey, OSSL_PKEY_PARAM_RSA_E) + "," + bnHex (key->pkey, OSSL_PKEY_PARAM_RSA_N);
}

juce::MemoryBlock TestSigner::rawSignature (const juce::String& message) const
{
    if (key == nullptr)
        return {};
    const auto* utf8 = message.toRawUTF8();
    // The hash covers the UTF-8 bytes without the terminating zero.
    const auto digest = sha256 (utf8, std::strlen (utf8));
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new (key->pkey, nullptr);
    size_t length = 0;
    juce::MemoryBlock signature;
    // as `openssl pkeyutl -sign` without -digest: PKCS #1 type 1 padding around the bare hash
    if (context != nullptr && EVP_PKEY_sign_init (context) == 1
        && EVP_PKEY_CTX_set_rsa_padding (context, RSA_PKCS1_PADDING) == 1
        && EVP_PKEY_sign (context, nullptr, &length, static_cast<const unsigned char*> (digest.getData()), digest.getSize()) == 1)
    {
        // The first call, given no buffer, only reports the size needed, 256 bytes for a 2048-bit
        // key; the second signs and gives the length written.
        signature.setSize (length);
        if (EVP_PKEY_sign (context, static_cast<unsigned char*> (signature.getData()), &length,
                           static_cast<const unsigned char*> (digest.getData()), digest.getSize())
            == 1)
            signature.setSize (length);
        else
            signature.reset();
    }
    EVP_PKEY_CTX_free (context);
    ERR_clear_error();
    return signature;
}

// Prefix and text are joined with nothing between them, so a separator must be part of the prefix.
// A 256-byte signature becomes 342 characters.
juce::String TestSigner::sign (const juce::String& prefix, const juce::String& text) const
{
    return base64Of (reversed (rawSignature (prefix + text)), true, false);
}

juce::MemoryBlock reversed (const juce::MemoryBlock& bytes)
{
    juce::MemoryBlock out (bytes);
    auto* b = static_cast<char*> (out.getData());
    std::reverse (b, b + out.getSize());
    return out;
}

juce::String base64Of (const juce::MemoryBlock& bytes, bool url, bool padded)
{
    static const char* standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const char* safe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const char* alphabet = url ? safe : standard;
    const auto* b = static_cast<const unsigned char*> (bytes.getData());
    const size_t n = bytes.getSize();
    juce::String out;
    for (size_t i = 0; i < n; i += 3)
    {
        // Missing bytes count as zero. The single byte 0x4D gives indexes 19 and 16, so "TQ", or
        // "TQ==" when padded.
        const uint32_t v = (uint32_t) b[i] << 16 | (i + 1 < n ? (uint32_t) b[i + 1] << 8 : 0u) | (i + 2 < n ? b[i + 2] : 0u);
        out << alphabet[(v >> 18) & 63] << alphabet[(v >> 12) & 63];
        out << (i + 1 < n ? juce::String::charToString (alphabet[(v >> 6) & 63]) : juce::String (padded ? "=" : ""));
        out << (i + 2 < n ? juce::String::charToString (alphabet[v & 63]) : juce::String (padded ? "=" : ""));
    }
    return out;
}

bool writeZip (const juce::File& file, const ZipEntries& entries, int level)
{
    juce::ZipFile::Builder builder;
    // The builder owns the stream, which keeps its own copy of the bytes. The fixed time keeps
    // entry stamps the same from run to run.
    for (const auto& [name, bytes] : entries)
        builder.addEntry (new juce::MemoryInputStream (bytes, true), level, name, juce::Time (2026, 0, 1, 0, 0));
    // FileOutputStream appends to an existing file, so the old one must go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && builder.writeToStream (out, nullptr);
}

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

std::string plainSceneText (const juce::String& key)
{
    return "/*{\"INPUTS\":[],\"VEK\":{\"key\":\"" + key.toStdString() + "\",\"name\":\"Scene " + key.toStdString()
         + "\"}}*/\nvoid main() { gl_FragColor = vec4(0.2 + 0.6 * vUv.x, 0.3, 0.7, 1.0); }\n";
}

TestPack TestPack::plain (const juce::String& id, int count)
{
    TestPack pack;
    pack.id = id;
    pack.name = "Pack " + id;
    for (int i = 1; i <= count; ++i)
    {
        // Numbering starts at 1: id "demo" gives "demo_1" in "scenes/demo_1.scene".
        const auto key = id + "_" + juce::String (i);
        pack.scenes.push_back ({ key, "scenes/" + key + ".scene", {}, plainSceneText (key) });
    }
    return pack;
}

juce::String TestPack::manifestText() const
{
    // The var made from this pointer at the end takes shared ownership, so nothing is deleted by
    // hand.
    auto* root = new juce::DynamicObject();
    root->setProperty ("format", 1);
    root->setProperty ("id", id);
    root->setProperty ("name", name);
    root->setProperty ("version", version);
    root->setProperty ("product", "TAVELIN");
    root->setProperty ("engine", engine);
    juce::Array<juce::var> list;
    for (const auto& scene : scenes)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("key", scene.key);
        object->setProperty ("file", scene.file);
        if (scene.preview.isNotEmpty())
            object->setProperty ("preview", scene.preview);
        list.add (juce::var (object));
    }
    root->setProperty ("scenes", list);
    if (cover.isNotEmpty())
        root->setProperty ("cover", cover);
    return juce::JSON::toString (juce::var (root));
}

ZipEntries TestPack::entries (const TestSigner& signer) const
{
    ZipEntries out;
    out.emplace_back ("manifest.json", bytesOf (manifestText()));
    for (const auto& scene : scenes)
        out.emplace_back (scene.file, juce::MemoryBlock (scene.text.data(), scene.text.size()));
    for (const auto& picture : pictures)
        out.push_back (picture);

    // the covered order: manifest, each scene's file then its preview, the cover
    juce::StringArray order { "manifest.json" };
    for (const auto& scene : scenes)
    {
        order.add (scene.file);
        if (scene.preview.isNotEmpty())
            order.add (scene.preview);
    }
    if (cover.isNotEmpty())
        order.add (cover);
    juce::String listing;
    // A name without an entry adds no line, and the first of several entries with one name is
    // hashed. A picture that is neither a preview nor the cover is zipped but not covered by the
    // signature.
    for (const auto& name : order)
        for (const auto& [entryName, bytes] : out)
            if (entryName == name)
            {
                listing << name << "=" << hexOf (sha256 (bytes.getData(), bytes.getSize())) << "\n";
                break;
            }
    // Added after the listing is complete, since the signature cannot cover itself.
    out.emplace_back ("signature", bytesOf (signer.sign ("vekpack\n", listing)));
    return out;
}

} // namespace tavelin::test
