/*
 * Lists scene packs, installs them from a chosen file or a download, and removes them. A chosen
 * file and a download both go through installFile() to the store, and refresh() then reads the
 * store again and rebuilds the list. Fetching runs on a background thread; its result comes back
 * to the message thread, where a weak token tells whether the card still exists. The busy flag
 * allows one fetch at a time. List::arrange() places the buttons and List::paint() the text in the
 * same rows, so their heights must be changed together.
 */
#include "PacksCard.h"

#include "Source/Core/Radio/ByteSource.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelin
{
namespace
{
const juce::Colour textColour { 0xFFEEF2F8 };
const juce::Colour mutedColour { 0xFFB4C0D6 };
const juce::Colour dimColour { 0xFF8497B8 };
const juce::Colour warningColour { 0xFFF2C14E };
const juce::Colour hairlineColour { 0xFF24304D };
const juce::Colour faceColour { 0xFF121B31 };

// arrange() and paint() both advance by these heights; a number changed in only one of them would
// put buttons beside the wrong rows.
constexpr int rowHeight = 50;
constexpr int titleHeight = 30;
constexpr int emptyHeight = 100;
constexpr int packReserve = 84;
constexpr int maxDownloadBytes = 134217729; // 128 MiB and one byte: a longer file fails the size check

juce::String siteTitle()
{
    return translate ("AVAILABLE ON ") + core::packsSiteHost().toUpperCase();
}

// Writes the bytes into a new file that only this user may read; false when any step fails.
bool writePrivateFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // An old file must go first, as O_EXCL refuses to open a name that exists; together they make
    // sure that the bytes go into a file created here with mode 0600.
    file.deleteFile();
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const auto* data = static_cast<const char*> (bytes.getData());
    size_t done = 0;
    // write() may take fewer bytes than asked: if 4096 of 10000 go out, the next turn starts at
    // offset 4096 with 5904 left. An error or a zero ends the loop with done too small, which
    // gives false.
    while (done < bytes.getSize())
    {
        const auto n = ::write (fd, data + done, bytes.getSize() - done);
        if (n <= 0)
            break;
        done += (size_t) n;
    }
    // Closed even after a failed write, and a failing close counts as a failed save. A partial
    // file stays behind for the caller to delete.
    const bool closed = ::close (fd) == 0;
    return closed && done == bytes.getSize();
}

juce::URL::InputStreamOptions fetchOptions (int timeoutMs, int* status)
{
    // the framework would send libcurl's own user agent
    return juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
        .withExtraHeaders ("User-Agent: " + core::userAgent())
        .withConnectionTimeoutMs (timeoutMs)
        .withNumRedirectsToFollow (5)
        .withStatusCode (status);
}
} // namespace

//==============================================================================
juce::String sceneCountText (int count)
{
    return count == 1 ? translate ("1 scene") : translateWith ("{n} scenes", { { "n", juce::String (count) } });
}

juce::String packRefusalText (const core::PackStore::InstallResult& result)
{
    // installFile() asks only for codes other than 0, which stands for success; a code without a
    // case gives an empty text. For 12 the store's detail carries the version named in the
    // sentence.
    switch (result.code)
    {
        case 1: return translate ("This is not a TAVELIN scene pack file.");
        case 2: return translate ("This file is too large to be a scene pack.");
        case 3:
        case 4: return translate ("This pack's description is missing or damaged, so it was refused.");
        case 5: return translate ("This TAVELIN cannot check scene packs yet, so it does not install them.");
        case 6: return translate ("This pack is not signed, so it was refused.");
        case 7:
            return translate ("This pack's signature does not match its contents: it was changed after it was signed, "
                              "or it was not made by HOLLOWMERESTANE. Refused.");
        case 8: return translate ("This pack holds files its signature does not cover, so it was refused.");
        case 9: return translate ("This pack is incomplete: a file it names is missing.");
        case 10: return translate ("This pack needs a newer TAVELIN.");
        case 11: return translate ("This pack has the name of one of TAVELIN's own collections, so it was refused.");
        case 12:
            return translateWith ("This pack is installed already, in this version or a newer one ({version}).",
                                  { { "version", result.detail } });
        case 14: return translate ("The pack could not be saved in TAVELIN's data folder.");
        default: return {};
    }
}

std::pair<juce::String, juce::String> fetchPackList (const juce::String& base)
{
    // an error page is no list: it is as if nothing came
    const auto read = [&base] (const char* name) -> juce::String {
        int status = 0;
        if (auto stream = juce::URL (base + name).createInputStream (fetchOptions (10000, &status)))
            if (status == 200)
                return stream->readEntireStreamAsString();
        return {};
    };
    // The two files are read one after the other and the call blocks meanwhile, so it belongs on a
    // background thread. A missing signature comes back empty and is left to parsePackList() to
    // judge.
    auto list = read ("packs.json");
    auto signature = read ("packs.json.sig");
    return { list, signature };
}

std::pair<juce::String, juce::String> fetchPackList()
{
    return fetchPackList (core::packsBaseAddress());
}

juce::MemoryBlock fetchPackFile (const juce::URL& url)
{
    juce::MemoryBlock bytes;
    int status = 0;
    // A fetch that gets no answer, or a status other than 200, leaves the block empty. The cap
    // bounds the memory that an endless answer can take; installDownloaded() checks the bytes
    // against the chosen pack later.
    if (auto stream = url.createInputStream (fetchOptions (15000, &status)))
        if (status == 200)
            stream->readIntoMemoryBlock (bytes, maxDownloadBytes);
    return bytes;
}

//==============================================================================
PacksCard::PacksCard (core::PackStore& packStore) : store (packStore), alive (std::make_shared<bool> (true))
{
    list.card = this;
    installButton.onClick = [this] { chooseFile(); };
    addAndMakeVisible (installButton);
    retryButton.onClick = [this] {
        if (onRetrySwitchedOff)
            onRetrySwitchedOff();
    };
    addChildComponent (retryButton);
    availableButton.onClick = [this] { showAvailablePacks(); };
    addAndMakeVisible (availableButton);
    // Both fetchers can be replaced. The lambda is needed here because fetchPackList has two
    // overloads, and this picks the one without an argument.
    listFetcher = [] { return fetchPackList(); };
    fileFetcher = &fetchPackFile;

    // false leaves the ownership with the card, whose member the list is; the destructor detaches
    // it so that the viewport does not keep a pointer to it.
    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setScrollBarThickness (8);
    addAndMakeVisible (viewport);
}

PacksCard::~PacksCard()
{
    viewport.setViewedComponent (nullptr, false);
}

void PacksCard::open()
{
    // A message or an unanswered "Sure?" from the last showing must not greet the user, least of
    // all a removal that one press would complete.
    notice.clear();
    noticeIsError = false;
    repaint();
    pendingRemoveId.clear();
    show();
}

void PacksCard::refreshTexts()
{
    installButton.setButtonText (translate ("Install a pack..."));
    installButton.setTooltip (translate ("Choose a .vekpack file. You can also drop one on the window."));
    retryButton.setButtonText (translate ("Try again"));
    retryButton.setTooltip (translate ("Switch the scenes on again and try them once more"));
    availableButton.setButtonText (translate ("Available packs"));
    availableButton.setTooltip (translate ("Show the scene packs on ") + core::packsSiteHost()
                                + translate (". Nothing is downloaded until you choose a pack."));
    setTitle (translate ("Scene packs"));
    refresh();
}

void PacksCard::refresh()
{
    installed = store.listInstalled();
    rows = core::makePackRows (installed);
    // A question about a pack that has gone is dropped; otherwise a later install of the same id
    // would come up already asking "Sure?".
    if (pendingRemoveId.isNotEmpty()
        && std::none_of (installed.begin(), installed.end(), [this] (const auto& p) { return p.id == pendingRemoveId; }))
        pendingRemoveId.clear();
    list.arrange();
    repaint();
}

void PacksCard::setNotice (const juce::String& text, bool isError)
{
    notice = text;
    noticeIsError = isError;
    repaint();
}

void PacksCard::chooseFile()
{
    // The chooser is a member because it must outlive this call: destroying it would end the
    // dialog.
    chooser = std::make_unique<juce::FileChooser> (translate ("Install a scene pack"), juce::File(), "*.vekpack");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, weak = std::weak_ptr<bool> (alive)] (const juce::FileChooser& chosen) {
                              // The answer can come after the card has gone, so the token is
                              // tested before a member is touched. An empty path means that the
                              // user cancelled.
                              if (weak.expired())
                                  return;
                              const auto file = chosen.getResult();
                              if (file.getFullPathName().isNotEmpty())
                                  installFile (file);
                          });
}

void PacksCard::installFile (const juce::File& file)
{
    const auto result = store.install (file);
    if (result.code != 0)
        setNotice (packRefusalText (result), true);
    else
        setNotice (translateWith ("Installed {name}: {scenes}.",
                                  { { "name", result.manifest.name },
                                    { "scenes", sceneCountText ((int) result.manifest.scenes.size()) } }),
                   false);
    // The list is refreshed after a refusal as well, but the owner hears of a change only after a
    // success.
    refresh();
    if (result.code == 0 && onPacksChanged)
        onPacksChanged();
}

void PacksCard::remove (const juce::String& id)
{
    // Removal takes two presses. The first press on pack a sets pendingRemoveId to a and turns its
    // button to "Sure?"; a second one on a removes it. Pressing b in between moves the question to
    // b, and nothing is removed.
    if (id != pendingRemoveId)
    {
        pendingRemoveId = id;
        list.arrange();
        return;
    }
    pendingRemoveId.clear();
    // The name is looked up before the store removes the pack, since refresh() replaces the
    // installed list; the id stands in if no entry matches.
    juce::String name = id;
    for (const auto& pack : installed)
        if (pack.id == id)
        {
            name = pack.name;
            break;
        }
    if (store.remove (id))
        setNotice (translateWith ("Removed {name}.", { { "name", name } }), false);
    else
        setNotice (translate ("The pack could not be removed."), true);
    refresh();
    if (onPacksChanged)
        onPacksChanged();
}

void PacksCard::setSwitchedOffScenes (std::vector<VisualEngine::PackLoad> loads)
{
    switchedOff = std::move (loads);
    retryButton.setVisible (switchedOffText().isNotEmpty());
    repaint();
}

juce::String PacksCard::switchedOffText() const
{
    int n = 0;
    // Each load holds its own list of switched-off scenes: loads with 1, 0 and 2 give 3. A sum of
    // 0 gives an empty text, which hides the retry button and the warning.
    for (const auto& load : switchedOff)
        n += load.switchedOff.size();
    if (n == 0)
        return {};
    if (n == 1)
        return translate ("1 pack scene is switched off: last time it stopped the picture or TAVELIN. Try it again?");
    return translateWith ("{n} pack scenes are switched off: last time they stopped the picture or TAVELIN. Try them again?",
                          { { "n", juce::String (n) } });
}

//==============================================================================
void PacksCard::showAvailablePacks()
{
    // One flag covers the list and the downloads, so a press during either is ignored.
    if (busy || ! listFetcher)
        return;
    listShown = true;
    busy = true;
    listNotice = translate ("Reading the list on ") + core::packsSiteHost() + "...";
    list.arrange();
    repaint();

    // The thread gets copies of the fetcher and the token and does not touch the card; the raw
    // pointer is followed only on the message thread, after the token has been tested.
    juce::Thread::launch ([fetcher = listFetcher, weak = std::weak_ptr<bool> (alive), card = this] {
        auto texts = fetcher();
        juce::MessageManager::callAsync ([card, weak, texts = std::move (texts)] {
            if (weak.expired())
                return;
            // Cleared before listArrived(), whose arrange() enables the new buttons only while
            // nothing is busy.
            card->busy = false;
            card->listArrived (texts.first, texts.second);
        });
    });
}

void PacksCard::listArrived (const juce::String& listText, const juce::String& signatureText)
{
    listShown = true;
    core::PackList parsed;
    const bool fetched = listText.isNotEmpty();
    if (fetched)
        parsed = core::parsePackList (listText, signatureText, store.keyText);
    // An empty text means that the fetch failed, and a text that does not parse as ok is reported
    // as not verified. In both cases the packs of an earlier list are dropped, so no button is
    // left for them.
    available = parsed.ok ? parsed.packs : std::vector<core::AvailablePack> {};
    if (! fetched)
        listNotice = translate ("The list could not be read. Check the internet connection and try again.");
    else if (! parsed.ok)
        listNotice = translate ("The list on the website could not be verified, so it is not shown.");
    else if (available.empty())
        listNotice = translate ("No packs are listed yet.");
    else
        listNotice.clear();
    list.arrange();
    repaint();
}

void PacksCard::download (const core::AvailablePack& pack)
{
    if (busy || ! fileFetcher)
        return;
    busy = true;
    setNotice (translateWith ("Downloading {name}...", { { "name", pack.name } }), false);
    list.arrange();

    // The pack is copied into both callbacks, because the caller's copy, on the stack of the
    // button's handler, is gone before the bytes arrive.
    juce::Thread::launch ([fetcher = fileFetcher, weak = std::weak_ptr<bool> (alive), pack, card = this] {
        auto bytes = fetcher (pack.downloadUrl());
        juce::MessageManager::callAsync ([card, weak, pack, bytes = std::move (bytes)] {
            if (weak.expired())
                return;
            card->busy = false;
            card->installDownloaded (pack, bytes);
            // installDownloaded() can return without a refresh, and the buttons were made
            // disabled, so they are made again here.
            card->list.arrange();
        });
    });
}

void PacksCard::installDownloaded (const core::AvailablePack& pack, const juce::MemoryBlock& bytes)
{
    if (! pack.matches (bytes))
    {
        setNotice (translateWith ("The download of {name} was incomplete or changed on the way. Nothing was installed.",
                                  { { "name", pack.name } }),
                   true);
        return;
    }
    // beside the installed packs, not in the shared temporary folder; the id is a checked one of [a-z0-9_]
    const auto& folder = store.folder;
    // Only a folder made here gets mode 0700; one that exists keeps its permissions.
    if (! folder.isDirectory() && folder.createDirectory())
        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    const auto file = folder.getChildFile (pack.id + ".download");
    if (! core::isValidPackId (pack.id) || ! writePrivateFile (file, bytes))
    {
        file.deleteFile();
        setNotice (translate ("The pack could not be saved in TAVELIN's data folder."), true);
        return;
    }
    // From here a download is treated like a chosen file, with the same store checks and messages.
    // The downloaded file is deleted whatever the result.
    installFile (file);
    file.deleteFile();
}

//==============================================================================
void PacksCard::layoutContent (juce::Rectangle<int> card)
{
    const int x = card.getX(), y = card.getY(), w = card.getWidth(), h = card.getHeight();
    const auto nonNegative = [] (int v) { return std::max (0, v); };
    // 110 is the 18 px bottom margin plus the 92 px that paintContent() counts for messages and
    // buttons. On a card 500 high the list runs from 44 to 390, the messages from 390 to 446 and
    // the two lower buttons from 450 to 482.
    viewport.setBounds (x + 12, y + 44, nonNegative (w - 24), nonNegative (h - 44 - 110));
    // The 8 px scroll bar and a 2 px gap are taken off even when no bar shows, so the width does
    // not jump when it appears.
    list.setSize (nonNegative (viewport.getWidth() - 8 - 2), list.getHeight());

    const int a = nonNegative (h - 18);
    const int b = std::min (a, 32);
    installButton.setBounds (x + 20, y + a - b, nonNegative (std::min (w - 40, 170)), b);
    availableButton.setBounds (x + 200, y + a - b, nonNegative (std::min (w - 220, 170)), b);

    const int c = nonNegative (h - 54);
    const int d = std::min (c, 56);
    const int retryWidth = nonNegative (std::min (w - 40, 100));
    retryButton.setBounds (x + w - 20 - retryWidth, y + c - d, retryWidth, std::min (d, 28));
    list.arrange();
}

void PacksCard::paintContent (juce::Graphics& g, juce::Rectangle<int> card)
{
    const int x = card.getX(), y = card.getY(), w = card.getWidth(), h = card.getHeight();
    g.setColour (dimColour);
    g.setFont (themeCapsFont (11.0f));
    g.drawText (translate ("SCENE PACKS"), juce::Rectangle<int> (x + 20, y, std::max (0, w - 80), std::min (h, 44)),
                juce::Justification::centredLeft, true);

    const int a = std::max (0, h - 18);
    const int f = std::min (a, 92);
    int top = y + a - f;
    int area = f - std::min (f, 36);
    const auto offText = switchedOffText();
    if (notice.isNotEmpty())
    {
        // Of the 56 px the notice gets 26 when the switched-off warning follows, which leaves that
        // 30; alone it may use them all.
        const int height = std::min (area, offText.isNotEmpty() ? 26 : 56);
        g.setFont (themeFont (12.0f, 1));
        g.setColour (noticeIsError ? warningColour : mutedColour);
        g.drawFittedText (notice, x + 20, top, std::max (0, w - 40), height, juce::Justification::topLeft, 3);
        top += height;
        area -= height;
    }
    if (offText.isNotEmpty())
    {
        g.setFont (themeFont (11.0f, 1));
        g.setColour (warningColour);
        g.drawFittedText (offText, x + 20, top, std::max (0, w - 40 - 110), area, juce::Justification::topLeft, 3);
    }
}

//==============================================================================
PacksCard::List::~List()
{
    removeButtons.clear();
    packButtons.clear();
}

void PacksCard::List::arrange()
{
    removeButtons.clear();
    packButtons.clear();
    if (card == nullptr)
        return;
    const int width = getWidth();
    int collections = 0;
    for (const auto& row : card->rows)
        collections += row.collection ? 1 : 0;
    // Two section titles and the collection rows come first: with 3 collections 2 * 30 + 3 * 50 =
    // 210, where paint() draws the first pack row.
    int y = titleHeight * 2 + rowHeight * collections;

    bool anyPack = false;
    for (const auto& row : card->rows)
    {
        if (row.collection)
            continue;
        anyPack = true;
        const bool asking = row.id == card->pendingRemoveId;
        auto* button = removeButtons.add (new juce::TextButton (asking ? translate ("Sure?") : translate ("Remove")));
        const auto title = translateWith ("Remove the pack {name}", { { "name", row.name } });
        button->setTooltip (title);
        button->setTitle (title);
        button->setColour (juce::TextButton::buttonColourId, asking ? warningColour.withAlpha ((juce::uint8) 0x59) : faceColour);
        // the call rebuilds the buttons, this one and its handler with it: only copies on the stack stay
        button->onClick = [c = card, id = row.id] {
            auto* owner = c;
            const auto chosen = id;
            owner->remove (chosen);
        };
        button->setBounds (width - 80, y + 11, 76, 28);
        addAndMakeVisible (button);
        y += rowHeight;
    }
    if (! anyPack)
        y += emptyHeight;

    if (card->listShown)
    {
        // 80 is the section title's 30 plus the 50 that paint() gives the notice.
        y += card->listNotice.isNotEmpty() ? 80 : titleHeight;
        for (const auto& pack : card->available)
        {
            const int state = pack.installState (card->installed);
            // States 0 and 1 get a button; paint() writes a label in the same place for 2 and 4,
            // and any other state shows neither.
            if (state == 0 || state == 1)
            {
                const auto text = state == 0 ? translate ("Get") : translate ("Update");
                auto* button = packButtons.add (new juce::TextButton (text));
                button->setColour (juce::TextButton::buttonColourId, faceColour);
                button->setTitle (text + " " + pack.name);
                button->setEnabled (! card->busy);
                button->onClick = [c = card, pack] {
                    auto* owner = c;
                    const auto chosen = pack;
                    owner->download (chosen);
                };
                button->setBounds (width - 80, y + 11, 76, 28);
                addAndMakeVisible (button);
            }
            y += rowHeight;
        }
    }
    // The height is the sum just counted, so the viewport can scroll to the last row: 3
    // collections and 2 packs, with no website list, give 210 + 100 + 6 = 316.
    setSize (width, y + 6);
    repaint();
}

void PacksCard::List::paintSectionTitle (juce::Graphics& g, int top, const juce::String& text)
{
    const int w = getWidth() - 4;
    g.setFont (themeCapsFont (10.0f));
    g.setColour (mutedColour);
    g.drawText (text, juce::Rectangle<int> (2, top, w, 24), juce::Justification::bottomLeft, false);
    g.setColour (hairlineColour);
    g.fillRect (2, top + 25, w, 1);
}

void PacksCard::List::paintRow (juce::Graphics& g, int top, const core::PackRow& row, int reserved)
{
    const int w = getWidth() - 4;
    // In a list 300 wide w is 296, so a pack's text gets 296 - 84 - 56 = 156 px and ends well
    // before the button at 220.
    const int t = std::max (0, w - reserved - 56);
    g.setFont (themeFont (13.0f, 2));
    g.setColour (textColour);
    g.drawText (row.name, juce::Rectangle<int> (2, top + 6, t, 20), juce::Justification::bottomLeft, true);
    auto detail = sceneCountText (row.scenes);
    if (! row.collection)
        detail << "   v" << row.version;
    g.setFont (themeFont (11.0f, 1));
    g.setColour (dimColour);
    g.drawText (detail, juce::Rectangle<int> (2, top + 26, t, 24), juce::Justification::topLeft, true);
    g.setColour (hairlineColour.withAlpha ((juce::uint8) 0x80));
    g.fillRect (2, top + 49, w, 1);
}

void PacksCard::List::paint (juce::Graphics& g)
{
    if (card == nullptr)
        return;
    const int w = getWidth() - 4;
    paintSectionTitle (g, 0, translate ("TAVELIN COLLECTIONS"));
    int y = titleHeight;
    for (const auto& row : card->rows)
        if (row.collection)
        {
            paintRow (g, y, row, 0);
            y += rowHeight;
        }
    paintSectionTitle (g, y, translate ("INSTALLED PACKS"));
    y += titleHeight;
    bool anyPack = false;
    for (const auto& row : card->rows)
        if (! row.collection)
        {
            anyPack = true;
            paintRow (g, y, row, packReserve);
            y += rowHeight;
        }
    if (! anyPack)
    {
        g.setFont (themeFont (12.0f, 1));
        g.setColour (dimColour);
        g.drawFittedText (translate ("No packs installed. Drop a .vekpack file on the window, or use the button below."),
                          2, y + 4, w, 92, juce::Justification::topLeft, 3);
        y += emptyHeight;
    }
    if (! card->listShown)
        return;
    paintSectionTitle (g, y, siteTitle());
    y += titleHeight;
    if (card->listNotice.isNotEmpty())
    {
        g.setFont (themeFont (12.0f, 1));
        g.setColour (dimColour);
        g.drawFittedText (card->listNotice, 2, y + 4, w, 42, juce::Justification::topLeft, 2);
        y += 50;
    }
    for (const auto& pack : card->available)
    {
        // Offered packs are drawn as ordinary pack rows; false marks them as no collection, which
        // makes paintRow() add the version.
        paintRow (g, y, { pack.id, pack.name, pack.version, false, pack.scenes }, packReserve);
        const int state = pack.installState (card->installed);
        if (state == 2 || state == 4)
        {
            g.setFont (themeFont (11.0f, 1));
            g.setColour (dimColour);
            g.drawFittedText (state == 2 ? translate ("Installed") : translate ("Needs a newer TAVELIN"), getWidth() - 80,
                              y, 76, 50, juce::Justification::centred, 2);
        }
        y += rowHeight;
    }
}

} // namespace tavelin
