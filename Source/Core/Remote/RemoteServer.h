#pragma once

#include "RemoteAddresses.h"
#include "RemoteApi.h"
#include "RemoteHttp.h"
#include "RemoteState.h"
#include "RemoteToken.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>

namespace tavelin::core::remote
{

/** Which peer addresses may talk to the server. The product uses isPrivatePeer. */
using PeerRule = std::function<bool (const juce::String& peer)>;

/** Milliseconds of a monotonic clock. One clock feeds lastRequestMs, the head time limit and the send deadline. */
using MillisecondClock = std::function<double()>;

/** The monotonic millisecond clock of the product; the main component compares lastRequestMs with it. */
double monotonicMilliseconds();

/** The refusal for a request whose peer fails the rule or whose token does not match: 403 with the refusal page,
    or "Forbidden". Nothing when the request passes both. Server thread. */
std::optional<Response> refusal (const Request& request, const juce::String& peer, SharedState& shared,
                                 const PeerRule& admitsPeer = PeerRule (isPrivatePeer));

/** The answer to a complete request from `peer`: a refusal, or the API's answer. Server thread. */
Response route (const Request& request, const juce::String& peer, SharedState& shared,
                const PeerRule& admitsPeer = PeerRule (isPrivatePeer));

/** The phone remote's HTTP server: one IPv4 listener per given address on the first free port from 8765 to 8775,
    served by one thread that answers one request per connection. start, stop and the getters belong to the
    message thread. */
class Server
{
public:
    static constexpr int firstPort = 8765;
    static constexpr int lastPort = 8775;

    /** No worker, port 0, no addresses. The rule and the clock are used on the server thread. */
    explicit Server (SharedState& shared, PeerRule admitsPeer = isPrivatePeer,
                     MillisecondClock clock = monotonicMilliseconds);
    ~Server();

    /** Stops a running worker, then listens on the first port where at least one of the IPv4 addresses binds.
        Returns that port, or 0 (no thread) when the list is empty or no port binds anywhere. */
    int start (const juce::StringArray& ipv4Addresses);

    /** Ends the worker (it exits well within the 4000 ms it is given) and forgets port and addresses. */
    void stop();

    bool isRunning() const;
    int port() const { return listenPort; }
    /** The addresses actually listened on, in the order given. */
    juce::StringArray addresses() const { return boundAddresses; }

    class Worker;

private:
    SharedState& shared;
    PeerRule admitsPeer;
    MillisecondClock clock;
    std::unique_ptr<Worker> worker;
    int listenPort = 0;
    juce::StringArray boundAddresses;

    JUCE_DECLARE_NON_COPYABLE (Server)
};

} // namespace tavelin::core::remote
