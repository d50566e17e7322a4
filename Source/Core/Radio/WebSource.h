#pragma once

#include "ByteSource.h"
#include "WebLink.h"

#include <memory>

namespace tavelin::core
{

/** An https source on libcurl, certificates always verified: the framework's web stream cannot be given other
    certificate authorities, and its time-outs are whole seconds. Up to five redirects are followed here already. */
class WebSource final : public ByteSource
{
public:
    /** Connects to the link's host at one of `addresses` (numeric, looked up already; the certificate is still
        checked against the name) and waits up to `timeoutMs` for the answer's header; empty with "Cannot connect to
        the station" in `error` when it fails. */
    static std::unique_ptr<WebSource> open (const WebLink& link, const juce::StringArray& addresses,
                                            juce::String& error, int timeoutMs, const OpenOptions& options);

    ~WebSource() override;

    /** Waits until bytes come, the answer ends, or no byte has come for the open's time limit (then -1); the
        read's own wait is not used, as with the framework's stream. */
    int read (void* buffer, int maxBytes, int timeoutMs) override;
    bool cancel() override;

    /** The link after libcurl's own redirects; empty when it followed none. */
    juce::String redirectedLink() const;

private:
    struct Transfer;
    explicit WebSource (std::unique_ptr<Transfer>);
    std::unique_ptr<Transfer> transfer;
};

} // namespace tavelin::core
