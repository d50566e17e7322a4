#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>

namespace tavelin::core
{

/** The maker's verified update list: the newest release, its installer and its notes. Copyable. */
struct UpdateInfo
{
    juce::String version;
    juce::String date; // kept as written (at most 32 characters), never read
    juce::String file;
    juce::String sha256; // 64 lower-case hexadecimal digits
    int64_t size = 0;
    juce::String notesEn;
    juce::String notesRu;
    juce::String notesEs;

    /** The Russian or Spanish notes for "ru" and "es" when there are any, else the English ones. */
    juce::String notesFor (const juce::String& languageCode) const;
    /** The update base address followed by file. */
    juce::URL downloadUrl() const;
    /** The file exists, has exactly `size` bytes and their SHA-256 is `sha256`. Reads the whole file. */
    bool matchesFile (const juce::File& installer) const;
};

/** Verifies the list as signed after "vekupdate\n" (the signature trimmed first) and reads it: format 1, a
    "setup" object, then in this order a valid version, an installer name, 64 hexadecimal digits of sha256 (any
    case) and a size of 1 to 2^30 bytes; the first rule that fails gives nothing. Pure, any thread. */
std::optional<UpdateInfo> parseUpdateManifest (const juce::String& listText, const juce::String& signatureText,
                                               const juce::String& keyText);

/** At most 100 characters of [A-Za-z0-9_.-] ending in ".exe", not starting with "." and without "..": a name
    that stays inside the download folder. */
bool isSetupFileName (const juce::String& name);

/** 0 not newer than the running version, 1 the version the user skipped (automatic checks only), 2 offer. */
int decideOffer (const juce::String& offered, const juce::String& running, const juce::String& skipped, bool asked);

/** The start-up check runs when it is switched on, the copy is not a packaged one (kind 0) and the last verified
    list was not fetched today. */
bool isDailyCheckDue (bool autoCheck, const juce::String& today, const juce::String& lastCheck, int installKind);

/** The local calendar date of a time in milliseconds since 1970, "%Y-%m-%d". */
juce::String checkDateText (int64_t millisecondsSince1970);

/** A GET of the link (10 s to connect, at most 5 redirects): at most `byteLimit` bytes of an answer with status
    200, decoded as the framework decodes unknown text (a UTF-8 mark dropped, UTF-16 with a mark converted, other
    bytes that are not UTF-8 read as Windows-1252). Empty on any failure. Blocks; never on the message thread. */
juce::String fetchText (const juce::URL& url, int byteLimit);

/** The options of the update's GET requests: parameters in the address, the connection time-out, at most 5
    redirects, the status code captured. */
juce::URL::InputStreamOptions updateRequestOptions (int connectionTimeoutMs, int* status);

/** "update.json" (at most 262,144 bytes) and, only when that arrived, "update.json.sig" (at most 4096) from the
    update base address, or from `base`. */
std::pair<juce::String, juce::String> fetchUpdateList();
std::pair<juce::String, juce::String> fetchUpdateList (const juce::String& base);

/** Build settings: the update base address (ending in "/tavelin/"), the host name of the maker's site, and the
    product's download page that a copy which does not install itself opens. */
juce::String updateBaseAddress();
juce::String updateSiteHost();
juce::String updateDownloadPage();

} // namespace tavelin::core
