/*
 * Turns the signed list of downloadable packs into checked entries and compares them with what is
 * installed. parsePackList verifies the signature before it parses the JSON, then readEntry copies
 * and checks each entry. An accepted entry builds its own download address, checks the downloaded
 * bytes against its size and hash, and tells whether it is new, an update or already there.
 */
#include "Source/Core/Packs/PackList.h"

#include "Source/Core/Packs/SignedText.h"

#ifndef TAVELIN_PACKS_BASE_ADDRESS
#error "TAVELIN_PACKS_BASE_ADDRESS is set by the build"
#endif
#ifndef TAVELIN_PACKS_SITE_HOST
#error "TAVELIN_PACKS_SITE_HOST is set by the build"
#endif

namespace tavelin::core
{
namespace
{
// 128 MiB, the same limit that openPackFile sets for a pack file, so a larger pack could not be
// installed.
constexpr int64_t maxListedBytes = 0x8000000;

juce::String textOf (const juce::var& object, const char* key)
{
    // A number is turned into text here, so a version written as 2 reads as "2".
    const auto& value = object[key];
    return value.isVoid() ? juce::String() : value.toString();
}

bool isListedFile (const juce::String& file)
{
    // The name is appended to the base address as it stands, so slashes and other URL characters
    // are kept out.
    return file.endsWith (".vekpack") && file.length() <= 100 && ! file.startsWith (".") && ! file.contains ("..")
           && file.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789_.-");
}

bool readEntry (const juce::var& object, AvailablePack& pack)
{
    if (object.getDynamicObject() == nullptr)
        return false;
    pack.id = textOf (object, "id");
    // Long display texts are cut to length, whereas a bad id, file name, hash or size drops the
    // entry.
    pack.name = textOf (object, "name").substring (0, 80);
    pack.version = textOf (object, "version");
    pack.engine = textOf (object, "engine");
    pack.file = textOf (object, "file");
    pack.sha256 = textOf (object, "sha256").toLowerCase();
    pack.scenes = (int32_t) (int) object["scenes"];
    pack.size = (int64_t) (juce::int64) object["size"];
    const auto& about = object["about"];
    pack.aboutEn = textOf (about, "en").substring (0, 600);
    pack.aboutRu = textOf (about, "ru").substring (0, 600);
    pack.aboutEs = textOf (about, "es").substring (0, 600);

    return isValidPackId (pack.id) && pack.name.isNotEmpty() && pack.version.isNotEmpty() && isListedFile (pack.file)
           && pack.sha256.length() == 64 && pack.sha256.containsOnly ("0123456789abcdef") && pack.size >= 1
           && pack.size <= maxListedBytes;
}
} // namespace

bool AvailablePack::matches (const juce::MemoryBlock& bytes) const
{
    // The cheap size comparison comes first, so bytes of the wrong length are not hashed.
    return (int64_t) bytes.getSize() == size && sha256Text (bytes.getData(), bytes.getSize()) == sha256;
}

juce::URL AvailablePack::downloadUrl() const
{
    return juce::URL (packsBaseAddress() + file);
}

int AvailablePack::installState (const std::vector<InstalledPack>& installed) const
{
    // Comes before the search, so a pack that needs a later engine gives 4 even when an older
    // version is installed.
    if (! packEngineSupported (engine))
        return 4;
    for (const auto& pack : installed)
        if (pack.id == id)
            return comparePackVersions (pack.version, version) < 0 ? 1 : 2;
    return 0;
}

PackList parsePackList (const juce::String& listText, const juce::String& signatureText, const juce::String& keyText,
                        int* status)
{
    const auto report = [status] (int value) {
        if (status != nullptr)
            *status = value;
    };
    PackList list;
    if (! verifySignedText (packListPrefix, listText, signatureText.trim(), keyText))
    {
        report (1);
        return list;
    }
    const auto root = juce::JSON::parse (listText);
    const auto& format = root["format"];
    const auto* packs = root["packs"].getArray();
    // The type test refuses a format written as text, such as "1", which would otherwise convert
    // to the number.
    if (root.getDynamicObject() == nullptr || ! (format.isInt() || format.isInt64() || format.isDouble())
        || (double) format != 1.0 || packs == nullptr)
    {
        report (2);
        return list;
    }
    list.updated = textOf (root, "updated");
    for (const auto& object : *packs)
    {
        AvailablePack pack;
        if (readEntry (object, pack))
            list.packs.push_back (std::move (pack));
    }
    list.ok = true;
    report (0);
    return list;
}

juce::String packsBaseAddress()
{
    return TAVELIN_PACKS_BASE_ADDRESS;
}

juce::String packsSiteHost()
{
    return TAVELIN_PACKS_SITE_HOST;
}

} // namespace tavelin::core
