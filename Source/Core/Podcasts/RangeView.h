#pragma once

#include "Source/Core/Audio/RemoteStream.h"
#include "Source/Core/Podcasts/RangeSource.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tavelin::core
{

/** A seekable input stream over a RangeSource, so that the framework's formats read a remote file as if it were
    local. Holds a share of the source; the last view going away stops its download. One thread at a time. */
class RangeView final : public juce::InputStream, public RemoteStream
{
public:
    explicit RangeView (std::shared_ptr<RangeSource> source);
    ~RangeView() override;

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    /** Fills `dest` as far as the file goes: what the window lacks is waited for, as the framework's readers take
        a short read for the end of the stream. A failed source reads as the end. */
    int read (void* dest, int count) override;
    juce::int64 getPosition() override { return position; }
    /** Clamped to the file; always true. */
    bool setPosition (juce::int64 newPosition) override;

private:
    std::shared_ptr<RangeSource> source;
    int64_t position = 0;

    JUCE_DECLARE_NON_COPYABLE (RangeView)
};

} // namespace tavelin::core
