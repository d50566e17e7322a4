#pragma once

namespace tavelin::core
{

/** Marks an input stream whose bytes come over the network as they are read (a remote file's window), so that a
    format reads no more of it at open than it must: the MP3 format then indexes its frames as reads and seeks need
    them instead of walking the whole file first. Local files and memory never carry it. */
class RemoteStream
{
public:
    virtual ~RemoteStream() = default;
};

} // namespace tavelin::core
