#pragma once

#include "OverlayCard.h"
#include "Source/Core/Packs/PackList.h"
#include "Source/Core/Packs/PackStore.h"
#include "Source/UI/Scenes/VisualEngine.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tavelin
{

/** The scene packs: the built-in collections and the installed packs, installing a pack file, removing one after
    a confirmation, the maker's signed list with its downloads, and switching pack scenes on again that the trial
    log switched off. Everything runs on the message thread except the two network reads, which run on short-lived
    threads and post their results back; a result that arrives after the card is gone is dropped. */
class PacksCard : public OverlayCard
{
public:
    explicit PacksCard (core::PackStore& store);
    ~PacksCard() override;

    /** After an install that succeeded and after every removal attempt. */
    std::function<void()> onPacksChanged;
    /** Try again. */
    std::function<void()> onRetrySwitchedOff;
    /** The list text and its signature text; fetchPackList unless replaced. Runs on a job thread. */
    std::function<std::pair<juce::String, juce::String>()> listFetcher;
    /** The bytes at a link; fetchPackFile unless replaced. Runs on a job thread. */
    std::function<juce::MemoryBlock (const juce::URL&)> fileFetcher;

    /** Clears the notice and the pending removal, then shows the card. */
    void open();
    void installFile (const juce::File& file);
    void setSwitchedOffScenes (std::vector<VisualEngine::PackLoad> loads);
    void showAvailablePacks();
    void download (const core::AvailablePack& pack);
    void remove (const juce::String& id);
    void refresh();
    void setNotice (const juce::String& text, bool isError);
    void installDownloaded (const core::AvailablePack& pack, const juce::MemoryBlock& bytes);
    void listArrived (const juce::String& listText, const juce::String& signatureText);
    juce::String switchedOffText() const;
    /** The notice line at the card's foot, and whether it reports a failure. */
    const juce::String& noticeText() const noexcept { return notice; }
    bool isNoticeError() const noexcept { return noticeIsError; }

    juce::Rectangle<int> preferredSize() const override { return { 0, 0, 420, 560 }; }
    void paintContent (juce::Graphics& g, juce::Rectangle<int> card) override;
    void layoutContent (juce::Rectangle<int> card) override;
    void refreshTexts() override;

    /** The rows inside the viewport; its buttons take the clicks. */
    class List : public juce::Component
    {
    public:
        ~List() override;
        void paint (juce::Graphics& g) override;

        /** Rebuilds the row buttons and sets the list's height. */
        void arrange();
        void paintRow (juce::Graphics& g, int top, const core::PackRow& row, int reserved);
        void paintSectionTitle (juce::Graphics& g, int top, const juce::String& text);

        PacksCard* card = nullptr;
        juce::OwnedArray<juce::TextButton> removeButtons;
        juce::OwnedArray<juce::TextButton> packButtons;
    };

protected:
    core::PackStore& store;
    std::vector<core::InstalledPack> installed;
    std::vector<core::PackRow> rows;
    std::vector<VisualEngine::PackLoad> switchedOff;
    juce::String notice;
    juce::String pendingRemoveId;
    bool noticeIsError = false;
    juce::Viewport viewport;
    List list;
    juce::TextButton installButton, retryButton, availableButton;
    std::vector<core::AvailablePack> available;
    bool listShown = false;
    bool busy = false;
    juce::String listNotice;
    std::shared_ptr<bool> alive;
    std::unique_ptr<juce::FileChooser> chooser;

private:
    void chooseFile();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PacksCard)
};

/** "1 scene", else "{n} scenes". */
juce::String sceneCountText (int count);
/** The sentence for a refused install; empty for code 0 and unknown codes. */
juce::String packRefusalText (const core::PackStore::InstallResult& result);
/** "packs.json" and "packs.json.sig" from the maker's pack folder (or `base`); an empty text for one that cannot be
    read or does not answer 200, so that a missing list reads as a failed fetch, not as a list that fails its check. */
std::pair<juce::String, juce::String> fetchPackList();
std::pair<juce::String, juce::String> fetchPackList (const juce::String& base);
/** At most 134,217,729 bytes from the link; empty when it cannot be opened or does not answer 200. */
juce::MemoryBlock fetchPackFile (const juce::URL& url);

} // namespace tavelin
