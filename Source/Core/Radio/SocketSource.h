#pragma once

#include "ByteSource.h"
#include "WebLink.h"

#include <atomic>
#include <memory>
#include <vector>

namespace tavelin::core
{

/** The program's own HTTP/1.0 client for http links, over the framework's stream socket. */
class SocketSource final : public ByteSource
{
public:
    /** Connects to the first of the link's host `addresses` (numeric, looked up already) that answers, sends the
        request and collects the answer's header; empty with a sentence in `error` on failure. */
    static std::unique_ptr<SocketSource> open (const WebLink& link, const juce::StringArray& addresses,
                                               const std::atomic<bool>& stop, juce::String& error, int timeoutMs,
                                               const OpenOptions& options);

    /** The request as one block of text. */
    static juce::String requestText (const WebLink& link, const OpenOptions& options);

    /** Takes the status and headers from a header block; false when its first line is neither HTTP nor ICY. */
    static bool parseHeader (const juce::String& header, int& status, juce::StringPairArray& headers);

    ~SocketSource() override;

    int read (void* buffer, int maxBytes, int timeoutMs) override;
    bool cancel() override;

private:
    SocketSource();

    std::unique_ptr<juce::StreamingSocket> socket;
    std::vector<uint8_t> leftover; // bytes that came after the header, handed out first
    std::atomic<bool> cancelled { false };
};

} // namespace tavelin::core
