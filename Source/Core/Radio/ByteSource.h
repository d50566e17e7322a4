#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace tavelin::core
{

/** What a caller adds to a web request. */
struct OpenOptions
{
    bool icyMetadata = false; ///< ask for in-band titles ("Icy-MetaData: 1")
    juce::String extraHeaders; ///< complete header lines, each ending in CR LF
};

/** One network byte feed: a forward read that waits at most a given time, a cancel for any thread, and the
    answer's status, headers and link after redirects. A source is read by the thread that opened it. */
class ByteSource
{
public:
    virtual ~ByteSource() = default;

    /** Bytes written (> 0), 0 when nothing arrived within the time, -1 at the end, on an error or once cancelled. */
    virtual int read (void* buffer, int maxBytes, int timeoutMs) = 0;

    /** Marks the source cancelled; a read waiting on another thread returns -1 within one wait. Any thread. */
    virtual bool cancel() = 0;

    int status() const { return answerStatus; }

    /** The answer's headers, names in lower case; looked up without regard to case, a later one replacing an earlier. */
    const juce::StringPairArray& headers() const { return answerHeaders; }
    juce::String header (const juce::String& name) const { return answerHeaders[name]; }

    /** The link after every redirect. */
    const juce::String& finalLink() const { return link; }

protected:
    int answerStatus = 0;
    juce::StringPairArray answerHeaders;
    juce::String link;

    friend std::unique_ptr<ByteSource> openByteSource (const juce::String&, const std::atomic<bool>&, juce::String&,
                                                       int, const OpenOptions&);
};

/** "TAVELIN/" and the program's version. */
juce::String userAgent();

// True when `extraHeaders` holds an Accept line of its own, which then stands in for the default one that takes
// any type: a request carries one Accept line.
bool hasOwnAcceptLine (const OpenOptions& options);

/** Opens an http link through the program's own HTTP/1.0 client and an https link through libcurl, follows five
    redirects, and turns every failure into a sentence for the user in `error` (the result is then empty). `stop`
    ends the wait for an http header ("Stopped"). */
std::unique_ptr<ByteSource> openByteSource (const juce::String& link, const std::atomic<bool>& stop,
                                            juce::String& error, int timeoutMs, const OpenOptions& options);

/** Reads a whole answer in 2048-byte reads until `maxBytes` are held (it may pass them by less than one read),
    the source ends, `stop` is set or `timeoutMs` has passed; the bytes as station text. */
juce::String readBody (ByteSource& source, int maxBytes, int timeoutMs, const std::atomic<bool>& stop);

/** The certificate authorities https links are checked against, as a PEM file, in place of the system's; empty
    (the default) for the system's. Only tests set it, for a server whose certificate they made themselves. */
void setWebCertificateFile (const juce::String& pemFile);

} // namespace tavelin::core
