/*
 * Fetches the update list and its signature, turns them into a checked UpdateInfo and decides
 * whether to offer the release. fetchUpdateList returns both texts unverified; parseUpdateManifest
 * must accept them before any field is used. The version it yields goes to decideOffer, while
 * downloadUrl and matchesFile serve the download and the check after it. The functions share no
 * mutable state, and the addresses are fixed when the program is built.
 */
#include "Source/Core/Runtime/UpdateList.h"

#include "Source/Core/Packs/SignedText.h"
#include "Source/Core/Radio/ByteSource.h"
#include "Source/Core/Runtime/VersionText.h"

#ifndef TAVELIN_UPDATE_BASE_ADDRESS
#error "TAVELIN_UPDATE_BASE_ADDRESS is set by the build"
#endif
#ifndef TAVELIN_UPDATE_SITE_HOST
#error "TAVELIN_UPDATE_SITE_HOST is set by the build"
#endif
#ifndef TAVELIN_UPDATE_DOWNLOAD_PAGE
#error "TAVELIN_UPDATE_DOWNLOAD_PAGE is set by the build"
#endif

namespace tavelin::core
{
namespace
{
constexpr int maxDateLength = 32;
constexpr int maxNotesLength = 1200;
constexpr int maxFileNameLength = 100;
constexpr int64_t maxInstallerBytes = 1073741824; // 2^30
constexpr int maxListBytes = 262144;
constexpr int maxSignatureBytes = 4096;

juce::String textOf (const juce::var& object, const char* key)
{
    // Indexing a var that is not an object gives a void value, so a missing "notes" object simply
    // yields empty texts.
    const auto& value = object[key];
    return value.isVoid() ? juce::String() : value.toString();
}

bool isNumber (const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}
} // namespace

juce::String UpdateInfo::notesFor (const juce::String& languageCode) const
{
    if (languageCode == "ru" && notesRu.isNotEmpty())
        return notesRu;
    if (languageCode == "es" && notesEs.isNotEmpty())
        return notesEs;
    return notesEn;
}

juce::URL UpdateInfo::downloadUrl() const
{
    return juce::URL (updateBaseAddress() + file);
}

bool UpdateInfo::matchesFile (const juce::File& installer) const
{
    // The cheap tests come first: a file of the wrong length is refused without being read and
    // hashed.
    if (installer.getFullPathName().isEmpty() || ! installer.existsAsFile() || installer.getSize() != size)
        return false;
    const auto digest = sha256FileText (installer);
    // An empty digest must not count as a match, even against an sha256 field that was never
    // filled.
    return digest.isNotEmpty() && digest == sha256;
}

std::optional<UpdateInfo> parseUpdateManifest (const juce::String& listText, const juce::String& signatureText,
                                               const juce::String& keyText)
{
    // The signature is checked on the raw text before parsing, so no field of an unverified list
    // is ever read.
    if (! verifySignedText (updateListPrefix, listText, signatureText.trim(), keyText))
        return std::nullopt;
    const auto root = juce::JSON::parse (listText);
    if (root.getDynamicObject() == nullptr)
        return std::nullopt;
    const auto& format = root["format"];
    const auto& setup = root["setup"];
    // The number test comes first because a var converts other types too: 1 and 1.0 pass, while
    // true or the text "1" are refused.
    if (! isNumber (format) || (double) format != 1.0 || setup.getDynamicObject() == nullptr)
        return std::nullopt;

    UpdateInfo info;
    info.version = textOf (root, "version");
    // Date and notes are only shown texts, so an overlong one is cut here; the fields that steer
    // the download are refused below instead.
    info.date = textOf (root, "date").substring (0, maxDateLength);
    info.file = textOf (setup, "file");
    info.sha256 = textOf (setup, "sha256").toLowerCase();
    // A missing size converts to 0 and is then refused by the lower limit.
    info.size = (int64_t) (juce::int64) setup["size"];
    const auto& notes = root["notes"];
    info.notesEn = textOf (notes, "en").substring (0, maxNotesLength);
    info.notesRu = textOf (notes, "ru").substring (0, maxNotesLength);
    info.notesEs = textOf (notes, "es").substring (0, maxNotesLength);

    if (! isValidVersion (info.version) || ! isSetupFileName (info.file) || info.sha256.length() != 64
        || ! info.sha256.containsOnly ("0123456789abcdef") || info.size < 1 || info.size > maxInstallerBytes)
        return std::nullopt;
    return info;
}

bool isSetupFileName (const juce::String& name)
{
    // The name is appended to both the base address and a local folder, so the allowed characters
    // include no slash, backslash, colon or percent sign.
    return name.endsWith (".exe") && name.length() <= maxFileNameLength && ! name.startsWith (".")
        && ! name.contains ("..")
        && name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-");
}

// Equality is by value, not by spelling: running 1.5.2 and offered 1.6, a skipped "1.6.0" gives 1
// in an automatic check and 2 when the user asked. An invalid skipped text is ignored.
int decideOffer (const juce::String& offered, const juce::String& running, const juce::String& skipped, bool asked)
{
    if (! isNewerVersion (offered, running))
        return 0;
    if (! asked && skipped.isNotEmpty() && isValidVersion (skipped) && compareVersions (offered, skipped) == 0)
        return 1;
    return 2;
}

bool isDailyCheckDue (bool autoCheck, const juce::String& today, const juce::String& lastCheck, int installKind)
{
    // The dates are compared for difference, not order, so a clock set back also makes the check
    // due.
    return autoCheck && installKind != 0 && today != lastCheck;
}

juce::String checkDateText (int64_t millisecondsSince1970)
{
    return juce::Time ((juce::int64) millisecondsSince1970).formatted ("%Y-%m-%d");
}

// The status pointer is written while the stream is being created, so it must stay valid until
// then. Both callers start it at 0, which reads as a failure if no answer comes.
juce::URL::InputStreamOptions updateRequestOptions (int connectionTimeoutMs, int* status)
{
    // the framework would send libcurl's own user agent
    return juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
        .withExtraHeaders ("User-Agent: " + userAgent())
        .withConnectionTimeoutMs (connectionTimeoutMs)
        .withNumRedirectsToFollow (5)
        .withStatusCode (status);
}

juce::String fetchText (const juce::URL& url, int byteLimit)
{
    int status = 0;
    const auto stream = url.createInputStream (updateRequestOptions (10000, &status));
    // The limit must be above zero because JUCE takes a negative one as "read everything". A
    // longer answer is cut at the limit, not refused.
    if (stream == nullptr || status != 200 || byteLimit <= 0)
        return {};
    juce::MemoryBlock bytes;
    stream->readIntoMemoryBlock (bytes, byteLimit);
    return juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
}

std::pair<juce::String, juce::String> fetchUpdateList (const juce::String& base)
{
    auto list = fetchText (juce::URL (base + "update.json"), maxListBytes);
    if (list.isEmpty())
        return {};
    auto signature = fetchText (juce::URL (base + "update.json.sig"), maxSignatureBytes);
    // A list with an empty second text means the signature could not be fetched; an empty first
    // text means there is no list.
    return { list, signature };
}

std::pair<juce::String, juce::String> fetchUpdateList()
{
    return fetchUpdateList (updateBaseAddress());
}

juce::String updateBaseAddress()
{
    return TAVELIN_UPDATE_BASE_ADDRESS;
}

juce::String updateSiteHost()
{
    return TAVELIN_UPDATE_SITE_HOST;
}

juce::String updateDownloadPage()
{
    return TAVELIN_UPDATE_DOWNLOAD_PAGE;
}

} // namespace tavelin::core
