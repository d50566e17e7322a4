#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavelin::test
{

/** An RSA key pair the tests sign with, as the maker's signing tool does: `openssl pkeyutl -sign` over the
    SHA-256 of prefix + text with no digest prefix, its bytes reversed and written as base64url. */
class TestSigner
{
public:
    /** Reads a private key in PEM form; invalid when it cannot. */
    explicit TestSigner (const juce::File& pem);
    ~TestSigner();

    /** The pair the test build checks against (made by openssl when the build was configured). */
    static TestSigner& build();
    /** A second pair, made by openssl on first use: signatures the build never accepts. */
    static TestSigner& stranger();

    bool isValid() const noexcept { return key != nullptr; }
    /** "e,n" in lower-case hexadecimal. */
    juce::String keyText() const;
    /** The signature bytes as openssl gives them: most significant first, k bytes. */
    juce::MemoryBlock rawSignature (const juce::String& message) const;
    /** The signature text: reversed bytes in base64url without padding. */
    juce::String sign (const juce::String& prefix, const juce::String& text) const;

private:
    struct Key;
    std::unique_ptr<Key> key;
};

/** Base64 of the bytes: the url alphabet or the standard one, with or without "=" padding. */
juce::String base64Of (const juce::MemoryBlock& bytes, bool url, bool padded);
/** The bytes in reverse order. */
juce::MemoryBlock reversed (const juce::MemoryBlock& bytes);

using ZipEntries = std::vector<std::pair<juce::String, juce::MemoryBlock>>;

/** Writes the entries, in order, as a zip (deflated, or stored when level is 0). */
bool writeZip (const juce::File& file, const ZipEntries& entries, int level = 6);

/** A pack the tests build: manifest fields, scene files and pictures, signed with a test pair. */
struct TestPack
{
    struct Scene
    {
        juce::String key;
        juce::String file;
        juce::String preview;
        std::string text;
    };

    juce::String id = "demo_pack";
    juce::String name = "Demo pack";
    juce::String version = "1.0";
    juce::String engine;
    juce::String cover;
    std::vector<Scene> scenes;
    ZipEntries pictures; // previews and cover by entry name

    /** A pack with `count` plain version 1 scenes "<id>_1" ... in "scenes/<key>.scene". */
    static TestPack plain (const juce::String& id, int count = 2);

    juce::String manifestText() const;
    /** manifest.json, the scene files, the pictures, then the signature over them. */
    ZipEntries entries (const TestSigner& signer) const;
    bool write (const juce::File& file, const TestSigner& signer) const { return writeZip (file, entries (signer)); }
};

/** A version 1 scene file that fills its area with one colour. */
std::string plainSceneText (const juce::String& key);

/** The bytes of a text. */
juce::MemoryBlock bytesOf (const juce::String& text);

} // namespace tavelin::test
