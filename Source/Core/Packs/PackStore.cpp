/*
 * Checks signed pack files, which are zip archives, and keeps the installed ones in a folder.
 * openPackFile is the core: it reads the manifest, hashes the entries the manifest names, and
 * verifies the signature over the resulting list of names and hashes. Both listInstalled and
 * install go through it, so a pack is verified again each time the folder is listed. Install
 * copies the file under a temporary name, checks the copy and renames it into place. Outcomes
 * travel as an InstallResult, whose code is 0 on success.
 */
#include "Source/Core/Packs/PackStore.h"

#include "Source/Core/Packs/SignedText.h"
#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Source/Core/Settings/AppSettings.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>

namespace tavelin::core
{
namespace
{
constexpr int64_t maxPackFileBytes = 0x8000000; // 128 MiB
constexpr int maxEntries = 400;
constexpr int64_t maxEntryBytes = 0x6000000; // 96 MiB
constexpr int64_t maxManifestBytes = 0x40000;
constexpr int64_t maxSignatureBytes = 4096;
// what all entries of one pack may inflate to together: 400 entries of 96 MiB each would be 37.5 GiB
constexpr int64_t maxInflatedBytes = int64_t (512) << 20;
constexpr const char* idCharacters = "abcdefghijklmnopqrstuvwxyz0123456789_";

using Result = PackStore::InstallResult;

// Refusals made after the manifest was read pass it along, so the caller can still tell which pack
// was meant.
Result refusal (int code, const juce::String& detail = {}, const PackManifest& manifest = {})
{
    return { code, detail, manifest };
}

// Lets a unique_ptr free the digest context on each early return of openPackFile.
struct DigestFree
{
    void operator() (EVP_MD_CTX* c) const { EVP_MD_CTX_free (c); }
};

enum class Read
{
    ok,
    unreadable,
    overBudget
};

// Inflates one entry in pieces into the digest and, when asked, into `keep`; `budget` is what all entries may
// still inflate to. Reads one byte past the declared size, so that an entry longer than it declares is caught.
Read streamEntry (juce::ZipFile& zip, int index, int64_t limit, int64_t& budget, EVP_MD_CTX* digest,
                  juce::MemoryBlock* keep)
{
    const auto* entry = zip.getEntry (index);
    if (entry == nullptr)
        return Read::unreadable;
    const int64_t declared = entry->uncompressedSize;
    // The declared size is tested before a stream is opened, so an entry that admits to being too
    // large costs no inflating.
    if (declared > limit)
        return Read::unreadable;
    if (declared > budget)
        return Read::overBudget;

    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
    if (in == nullptr)
        return Read::unreadable;

    juce::MemoryOutputStream out;
    if (keep != nullptr)
        out.preallocate ((size_t) declared);
    std::vector<char> buffer (65536);
    int64_t total = 0;
    // For a declared size of 10 the first read asks for 11 bytes. An honest entry gives 10 and
    // then nothing; a longer one brings the total to 11, which ends the loop and fails the
    // comparison below.
    while (total <= declared)
    {
        const int want = (int) std::min<int64_t> ((int64_t) buffer.size(), declared + 1 - total);
        const int got = in->read (buffer.data(), want);
        if (got <= 0)
            break;
        total += got;
        if (digest != nullptr)
            EVP_DigestUpdate (digest, buffer.data(), (size_t) got);
        if (keep != nullptr)
            out.write (buffer.data(), (size_t) got);
    }
    // Charged even when the entry is refused, since the bytes were inflated all the same.
    budget -= total;
    if (total != declared)
        return Read::unreadable;
    // Assigned only on success, so a failed read leaves the caller's block as it was.
    if (keep != nullptr)
        *keep = out.getMemoryBlock();
    return Read::ok;
}

juce::String hexOf (EVP_MD_CTX* digest)
{
    // Finishes the digest, so it can be called once per context. The group size 0 writes the hex
    // digits without spaces.
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex (digest, hash, &length) != 1)
        return {};
    return juce::String::toHexString (hash, (int) length, 0);
}

juce::String textOf (const juce::var& object, const char* key)
{
    const auto& value = object[key];
    // Stricter than the reader of the pack list: a value that is not a string counts as absent.
    // Required fields then fail their checks, while an optional one is taken as not given.
    return value.isString() ? value.toString() : juce::String();
}

bool isOne (const juce::var& value)
{
    // Text "1" and the value true are not accepted as the number one.
    return (value.isInt() || value.isInt64() || value.isDouble()) && (double) value == 1.0;
}

void setPrivate (const juce::File& file, mode_t mode)
{
    ::chmod (file.getFullPathName().toRawUTF8(), mode);
}
} // namespace

//==============================================================================
bool isValidPackId (const juce::String& id)
{
    // The id becomes the file name in the pack folder, so the character set leaves out dots and
    // slashes.
    return id.length() >= 1 && id.length() <= 32 && id.containsOnly (idCharacters);
}

bool isValidSceneKey (const juce::String& key)
{
    return key.length() >= 1 && key.length() <= 48 && key.containsOnly (idCharacters);
}

bool isSafeEntryPath (const juce::String& path)
{
    // Accepts relative paths with forward slashes. Two dots are refused wherever they stand, so
    // "a..b" fails too. Line breaks are refused because signedPackText writes one entry per line,
    // and a break inside a name would look like a second entry.
    return path.length() >= 1 && path.length() <= 200 && ! path.startsWith ("/") && ! path.endsWith ("/")
           && ! path.contains ("..") && ! path.containsAnyOf ("\\:\r\n");
}

bool isBuiltInCollection (const juce::String& id)
{
    for (const auto& entry : SceneCatalogue::instance())
        if (id == entry.collectionKey)
            return true;
    return false;
}

int comparePackVersions (const juce::String& a, const juce::String& b)
{
    // Compares part by part as numbers, a missing part counting as 0: "1.10" is above "1.9", and
    // "1.2" equals "1.2.0".
    const auto left = juce::StringArray::fromTokens (a, ".", "");
    const auto right = juce::StringArray::fromTokens (b, ".", "");
    const auto partValue = [] (const juce::StringArray& parts, int i) -> int64_t {
        if (i >= parts.size())
            return 0;
        int64_t value = 0;
        for (auto c : parts[i])
        {
            if (c < '0' || c > '9')
                break;
            // As the value is at most 2^53 before each step, the product stays near 9e16 and fits.
            // Two parts that both reach the cap compare as equal.
            value = std::min<int64_t> (value * 10 + (c - '0'), int64_t (1) << 53); // no overflow on long digits
        }
        return value;
    };
    for (int i = 0; i < std::max (left.size(), right.size()); ++i)
    {
        const auto x = partValue (left, i);
        const auto y = partValue (right, i);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool packEngineSupported (const juce::String& engine)
{
    // An empty requirement is met by definition. Leading '>', '=' and spaces are skipped and parts
    // after the minor number are ignored, so ">=1.28.5" is read as 1.28.
    auto text = engine.trim();
    if (text.isEmpty())
        return true;
    while (text.isNotEmpty() && juce::String (">= ").containsChar (text[0]))
        text = text.substring (1);
    const int major = text.upToFirstOccurrenceOf (".", false, false).getIntValue();
    const int minor = text.contains (".") ? text.fromFirstOccurrenceOf (".", false, false)
                                                .upToFirstOccurrenceOf (".", false, false)
                                                .getIntValue()
                                          : 0;
    // The highest minor number depends on the major one: "2.19" passes, while "2.20", "1.29" and
    // "3.0" do not. Text without a leading number has major 0 and passes.
    return major <= 0 || (major == 1 && minor <= 28) || (major == 2 && minor <= 19);
}

juce::StringArray requiredPackEntries (const PackManifest& manifest)
{
    // The order is part of the signed text: manifest first, then each scene file followed by its
    // preview, the cover last. Changing it would make the signatures of existing packs fail.
    juce::StringArray names { "manifest.json" };
    for (const auto& scene : manifest.scenes)
    {
        names.add (scene.file);
        if (scene.preview.isNotEmpty())
            names.add (scene.preview);
    }
    if (manifest.cover.isNotEmpty())
        names.add (manifest.cover);
    return names;
}

juce::String signedPackText (const juce::StringArray& names, const juce::StringArray& hashes)
{
    juce::String text;
    // One "name=hash" line per entry, the two arrays matched by position, so hashes must be in the
    // order of names.
    for (int i = 0; i < names.size(); ++i)
        text << names[i] << "=" << hashes[i] << "\n";
    return text;
}

int readPackManifest (const juce::String& text, PackManifest& manifest, juce::String& detail)
{
    // The result is 0 or 4, with detail naming the field at fault. The manifest is filled along
    // the way, so after a failure it holds what was read so far. Scenes are appended, so the
    // caller must pass an empty manifest.
    const auto fail = [&detail] (const juce::String& what) {
        detail = what;
        return 4;
    };
    const auto root = juce::JSON::parse (text);
    if (root.getDynamicObject() == nullptr)
        return fail ("manifest.json");
    if (! isOne (root["format"]))
        return fail ("format");

    manifest.id = textOf (root, "id");
    if (! isValidPackId (manifest.id))
        return fail ("id");
    manifest.name = textOf (root, "name").trim();
    if (manifest.name.isEmpty() || manifest.name.length() > 64)
        return fail ("name");
    manifest.version = textOf (root, "version").trim();
    // With digits and dots only, comparePackVersions reads each part in full and does not stop at
    // a letter.
    if (manifest.version.isEmpty() || manifest.version.length() > 32 || ! manifest.version.containsOnly ("0123456789."))
        return fail ("version");
    manifest.product = textOf (root, "product").trim();
    if (manifest.product.length() > 128)
        return fail ("product");
    manifest.engine = textOf (root, "engine").trim();
    if (manifest.engine.length() > 32)
        return fail ("engine");

    const auto* scenes = root["scenes"].getArray();
    if (scenes == nullptr || scenes->isEmpty() || scenes->size() > 200)
        return fail ("scenes");
    // A separate pass, so that an element which is not an object is reported as "scenes" before
    // the fields of its neighbours are judged.
    for (const auto& scene : *scenes)
        if (scene.getDynamicObject() == nullptr)
            return fail ("scenes");

    std::set<juce::String> keys;
    for (const auto& scene : *scenes)
    {
        PackScene entry { textOf (scene, "key"), textOf (scene, "file"), textOf (scene, "preview") };
        const auto where = "scenes/" + entry.key;
        // The insert reports false for a key already seen, so two scenes cannot share one.
        if (! isValidSceneKey (entry.key) || ! keys.insert (entry.key).second)
            return fail (where);
        // The prefix has 7 characters; a path no longer than that would name the folder and no
        // file.
        if (! isSafeEntryPath (entry.file) || ! entry.file.startsWith ("scenes/") || entry.file.length() <= 7)
            return fail (where);
        if (entry.preview.isNotEmpty() && (! isSafeEntryPath (entry.preview) || ! entry.preview.startsWith ("previews/")))
            return fail (where);
        manifest.scenes.push_back (std::move (entry));
    }

    manifest.cover = textOf (root, "cover").trim();
    if (manifest.cover.isNotEmpty() && (! isSafeEntryPath (manifest.cover) || ! manifest.cover.startsWith ("previews/")))
        return fail ("cover");

    // Refuses a path used twice across scenes, previews and cover, so two scenes cannot share one
    // preview picture. Each line of the signed text thus stands for a different entry.
    std::set<juce::String> names;
    for (const auto& name : requiredPackEntries (manifest))
        if (! names.insert (name).second)
            return fail (name);
    return 0;
}

bool readZipEntry (juce::ZipFile& zip, int index, juce::MemoryBlock& bytes)
{
    // The budget equals the entry limit, so for a single entry the limit alone decides.
    int64_t budget = maxEntryBytes;
    return streamEntry (zip, index, maxEntryBytes, budget, nullptr, &bytes) == Read::ok;
}

//==============================================================================
Result openPackFile (const juce::File& file, const juce::String& keyText, std::map<juce::String, juce::MemoryBlock>* entries)
{
    // The checks run from cheap to costly, and the first that fails decides the code. The entries
    // map is filled while reading, before the signature is verified, so a caller may use its
    // content only when the code is 0.
    if (file.getFullPathName().isEmpty() || file.isDirectory())
        return refusal (1);
    if (file.getSize() > maxPackFileBytes)
        return refusal (2);

    juce::ZipFile zip (file);
    const int count = zip.getNumEntries();
    // A file that is not a zip archive shows up as one without entries.
    if (count == 0)
        return refusal (1);
    if (count > maxEntries)
        return refusal (2);

    std::set<juce::String> seen;
    for (int i = 0; i < count; ++i)
    {
        const auto& name = zip.getEntry (i)->filename;
        // Folder entries carry no data and are passed over here and in the check for extra entries
        // below.
        if (name.endsWith ("/"))
            continue;
        // A repeated name is refused because entries are later looked up by name, which would
        // leave the second one unchecked.
        if (! isSafeEntryPath (name) || ! seen.insert (name).second)
            return refusal (4, name);
    }

    const int manifestIndex = zip.getIndexOfFileName ("manifest.json");
    if (manifestIndex < 0)
        return refusal (3);
    // Passed by reference through each read below, so the manifest and the signature draw on it as
    // well.
    int64_t budget = maxInflatedBytes;
    juce::MemoryBlock manifestBytes;
    if (streamEntry (zip, manifestIndex, maxManifestBytes, budget, nullptr, &manifestBytes) != Read::ok)
        return refusal (4, "manifest.json");

    Result result { 0, {}, {} };
    // The parser's own detail goes into the refusal, along with as much of the manifest as was
    // read.
    if (readPackManifest (manifestBytes.toString(), result.manifest, result.detail) != 0)
        return refusal (4, result.detail, result.manifest);
    const auto& manifest = result.manifest;

    // Tested after the manifest, so this refusal can still name the pack.
    if (! keyText.contains (","))
        return refusal (5, {}, manifest);
    const int signatureIndex = zip.getIndexOfFileName ("signature");
    if (signatureIndex < 0)
        return refusal (6, {}, manifest);
    juce::MemoryBlock signature;
    if (streamEntry (zip, signatureIndex, maxSignatureBytes, budget, nullptr, &signature) != Read::ok)
        return refusal (7, "signature", manifest);

    const auto required = requiredPackEntries (manifest);
    // the declared sizes bound what is inflated: refused before any is read when they pass the limit together
    int64_t declared = 0;
    for (const auto& name : required)
        if (const auto* entry = zip.getEntry (name); entry != nullptr && name != "manifest.json")
            declared += entry->uncompressedSize;
    if (declared > budget)
        return refusal (2, {}, manifest);
    // Gains one hash per required name, in the same order, as signedPackText needs.
    juce::StringArray hashes;
    for (const auto& name : required)
    {
        const int index = zip.getIndexOfFileName (name);
        if (index < 0)
            return refusal (9, name, manifest);
        if (name == "manifest.json")
        {
            // Hashes the bytes that were parsed above instead of reading the entry again, so the
            // signature covers exactly the manifest in use and the budget is charged once.
            hashes.add (sha256Text (manifestBytes.getData(), manifestBytes.getSize()));
            if (entries != nullptr)
                (*entries)[name] = manifestBytes;
            continue;
        }
        const std::unique_ptr<EVP_MD_CTX, DigestFree> digest (EVP_MD_CTX_new());
        if (digest == nullptr || EVP_DigestInit_ex (digest.get(), EVP_sha256(), nullptr) != 1)
        {
            ERR_clear_error();
            return refusal (7, name, manifest);
        }
        juce::MemoryBlock bytes;
        // Without an entries map the content is hashed piece by piece and dropped, so listing
        // packs does not hold their scenes in memory.
        const auto read = streamEntry (zip, index, maxEntryBytes, budget, digest.get(), entries != nullptr ? &bytes : nullptr);
        if (read == Read::overBudget)
            return refusal (2, {}, manifest);
        if (read != Read::ok)
            return refusal (7, name, manifest);
        hashes.add (hexOf (digest.get()));
        // OpenSSL keeps errors in a queue per thread; clearing it stops a failure here from
        // surfacing in a later, unrelated call.
        ERR_clear_error();
        if (entries != nullptr)
            (*entries)[name] = std::move (bytes);
    }

    // Sorted so that, with several extra entries, the one reported does not depend on their order
    // in the archive.
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back (zip.getEntry (i)->filename.toStdString());
    std::sort (names.begin(), names.end()); // byte order of the UTF-8 names
    for (const auto& raw : names)
    {
        const auto name = juce::String::fromUTF8 (raw.c_str(), (int) raw.size());
        // The signature covers the required names alone, so a further file would be unsigned
        // content and is refused. The signature entry cannot be part of the text it signs.
        if (! name.endsWith ("/") && name != "signature" && ! required.contains (name))
            return refusal (8, name, manifest);
    }

    // Needs the hash of each required entry, so it can only come after the loop. An altered byte
    // in one of them changes its line and the check fails.
    if (! verifySignedText (packFilePrefix, signedPackText (required, hashes), signature.toString(), keyText))
        return refusal (7, {}, manifest);
    // Comes after the signature, so code 10 is given only for a pack that is otherwise in order.
    if (! packEngineSupported (manifest.engine))
        return refusal (10, manifest.engine, manifest);
    return result;
}

//==============================================================================
PackStore::PackStore (const juce::File& packs, const juce::String& key) : folder (packs), keyText (key) {}

std::vector<InstalledPack> PackStore::listInstalled() const
{
    std::vector<InstalledPack> packs;
    if (! folder.isDirectory())
        return packs;
    // Costly for large packs, as each file is read and hashed in full.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.vekpack"))
    {
        if (! file.getFileName().endsWith (".vekpack"))
            continue; // the wildcard may ignore case
        const auto opened = openPackFile (file, keyText);
        // The file name must match the id inside, so a renamed copy is left out and one id is not
        // listed twice. An id of a built-in collection is left out as well.
        if (opened.code != 0 || file.getFileNameWithoutExtension() != opened.manifest.id
            || isBuiltInCollection (opened.manifest.id))
            continue;
        InstalledPack pack;
        // Copies the manifest into the base part of the entry and leaves the file path to be set
        // separately.
        static_cast<PackManifest&> (pack) = opened.manifest;
        pack.file = file.getFullPathName();
        packs.push_back (std::move (pack));
    }
    std::sort (packs.begin(), packs.end(),
               [] (const InstalledPack& a, const InstalledPack& b) { return a.id.toStdString() < b.id.toStdString(); });
    return packs;
}

PackStore::InstallResult PackStore::install (const juce::File& source) const
{
    // Nothing is written to the pack folder until the source has passed this check and the two
    // below.
    auto result = openPackFile (source, keyText);
    if (result.code != 0)
        return result;
    const auto& manifest = result.manifest;
    if (isBuiltInCollection (manifest.id))
        return refusal (11, manifest.id, manifest);
    // An equal version is refused too: with 1.2.0 installed, a source of 1.2 compares as 0 and
    // gives code 12.
    for (const auto& pack : listInstalled())
        if (pack.id == manifest.id && comparePackVersions (pack.version, manifest.version) >= 0)
            return refusal (12, pack.version, manifest);

    if (! folder.isDirectory())
    {
        if (! folder.createDirectory())
            return refusal (14, {}, manifest);
        // Applied only to a folder created here; one that exists keeps its permissions.
        setPrivate (folder, 0700);
    }

    // Lies in the pack folder so that the rename below stays within one file system. The ending
    // ".tmp" keeps it out of listInstalled.
    const auto copy = folder.getChildFile (manifest.id + ".vekpack.tmp");
    // Clears what an interrupted install may have left under this name.
    copy.deleteFile();
    if (! source.copyFileTo (copy))
    {
        copy.deleteFile();
        return refusal (14, {}, manifest);
    }
    setPrivate (copy, 0600);
    if (afterCopy)
        afterCopy (copy);

    // The source may have changed since the first check, so the copy is verified in full. Its id
    // and version must also be unchanged, as the comparison with the installed packs and the
    // target name rest on them.
    const auto again = openPackFile (copy, keyText);
    if (again.code != 0 || again.manifest.id != manifest.id || again.manifest.version != manifest.version)
    {
        copy.deleteFile();
        return again.code != 0 ? again : refusal (7, {}, manifest);
    }
    // one rename within the folder replaces the installed file at once; a failed one leaves it as it was
    const auto target = folder.getChildFile (manifest.id + ".vekpack");
    if (std::rename (copy.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        copy.deleteFile();
        return refusal (14, {}, manifest);
    }
    return result;
}

bool PackStore::remove (const juce::String& id) const
{
    // Checked before the id goes into a path, so a text with dots or slashes cannot lead out of
    // the folder.
    if (! isValidPackId (id))
        return false;
    const auto file = folder.getChildFile (id + ".vekpack");
    return file.existsAsFile() && file.deleteFile();
}

//==============================================================================
std::vector<PackRow> makePackRows (const std::vector<InstalledPack>& installed)
{
    std::vector<PackRow> rows;
    for (const auto& entry : SceneCatalogue::instance())
    {
        // The catalogue has one entry per scene: the first entry of a collection opens its row
        // with a count of 1 and later ones raise it. Built-in rows thus keep catalogue order and
        // come before the installed packs.
        auto found = std::find_if (rows.begin(), rows.end(), [&] (const PackRow& r) { return r.id == entry.collectionKey; });
        if (found == rows.end())
            rows.push_back ({ entry.collectionKey, entry.collectionName, {}, true, 1 });
        else
            ++found->scenes;
    }
    for (const auto& pack : installed)
        rows.push_back ({ pack.id, pack.name, pack.version, false, (int32_t) pack.scenes.size() });
    return rows;
}

juce::File packsFolder()
{
    return dataFolder().getChildFile ("Packs");
}

juce::String packSigningKey()
{
    return signingKeyText();
}

} // namespace tavelin::core
