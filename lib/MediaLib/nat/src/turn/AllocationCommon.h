#pragma once

// Relay-list and connection bookkeeping the IETF and MS-TURN allocations
// share. Internal to src/turn.

#include <chrono>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "zor/fwt/MediaRelayInfo.h"
#include "zor/log/Category.h"
#include "zor/medialib/turn/TCP.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/ProxyInfo.h"
#include "zor/net/inet_address.h"

namespace zor::medialib::turn::common {

// The receive time of the datagram an allocation's OnData handles, for the
// relayed data it finds in a Data indication: held in `slot` for the call.
class DatagramReceiveTime {
public:
    using time_point = std::chrono::steady_clock::time_point;
    DatagramReceiveTime(time_point& slot, time_point received) : m_slot(slot) { m_slot = received; }
    ~DatagramReceiveTime() { m_slot = time_point{}; }
    DatagramReceiveTime(const DatagramReceiveTime&) = delete;
    DatagramReceiveTime& operator=(const DatagramReceiveTime&) = delete;

    // The datagram's receive time, else (none known, or data from a TCP
    // stream, which has no time per datagram) now.
    static time_point Or(time_point received, time_point now) {
        return received != time_point{} ? received : now;
    }

private:
    time_point& m_slot;
};

using RelayListPtr = std::shared_ptr<const zor::fwt::MediaRelayInfoList>;

// The first relay `usable` accepts with an address of `from`'s IP, or null.
template <class Usable>
const zor::fwt::MediaRelayInfo* RelayWithIp(const RelayListPtr& relays,
                                            const zor::net::inet_address& from, Usable usable) {
    if (!relays) {
        return nullptr;
    }
    for (const zor::fwt::MediaRelayInfo& relay : *relays) {
        if (!usable(relay)) {
            continue;
        }
        for (const zor::net::inet_address& address : relay.addresses) {
            if (address.ip_address() == from.ip_address()) {
                return &relay;
            }
        }
    }
    return nullptr;
}

// The relay `from` belongs to, else the first usable one (logged at
// `priority`); null when there is none.
template <class Usable>
const zor::fwt::MediaRelayInfo* RelayForAddress(zor::log::Category& log,
                                                zor::log::Priority priority,
                                                const RelayListPtr& relays,
                                                const zor::net::inet_address& from, Usable usable) {
    if (const zor::fwt::MediaRelayInfo* match = RelayWithIp(relays, from, usable)) {
        log.Log(priority, "matched media relay %s", match->hostName.c_str());
        return match;
    }
    const zor::fwt::MediaRelayInfo* first = nullptr;
    if (relays) {
        for (const zor::fwt::MediaRelayInfo& relay : *relays) {
            if (usable(relay)) {
                first = &relay;
                break;
            }
        }
    }
    if (first != nullptr) {
        log.Log(priority, "no match for media relay address.. using relay %s",
                first->hostName.c_str());
    }
    return first;
}

// A list of `relay` alone at the alternate server's IP (port 0), or null when
// `relays` is that already.
RelayListPtr AlternateOnlyList(const RelayListPtr& relays, const zor::fwt::MediaRelayInfo& relay,
                               const zor::net::inet_address& alternate);

// A list of `match` alone at `alternate`, whose port (when given) replaces
// the relay's port of the transport; `port` is the port then in use.
RelayListPtr RedirectedList(const zor::fwt::MediaRelayInfo& match,
                            const zor::net::inet_address& alternate, bool tcp, unsigned& port);

// The proxies to reach `relay` through by HTTP CONNECT; empty when its host
// name cannot be carried in a CONNECT request (warned) or no proxy serves it.
zor::net::ProxyInfo::ListPtr ProxiesForRelay(zor::log::Category& log,
                                             const zor::fwt::MediaRelayInfo& relay);

// Calls `callback` once: it is emptied before it runs.
template <class Callback, class... Args>
void CallOnce(Callback& callback, const Args&... args) {
    if (callback) {
        Callback once = std::move(callback);
        callback = nullptr;
        once(args...);
    }
}

// Adds a connection to try, its TURN reader a `Depacketizer` for `allocation`.
template <class Depacketizer, class Owner>
void AddCandidate(std::vector<std::unique_ptr<TCP>>& candidates, std::unique_ptr<TCP> connection,
                  Owner* allocation) {
    connection->set_depacketizer(std::make_shared<Depacketizer>(connection.get(), allocation));
    candidates.push_back(std::move(connection));
}

// Takes `connection` out of the connections being tried; null when it is
// not one of them.
std::unique_ptr<TCP> TakeCandidate(std::vector<std::unique_ptr<TCP>>& candidates,
                                   const TCP* connection);

// Drops `connection` from the connections being tried; true when none is
// left.
bool DropCandidate(std::vector<std::unique_ptr<TCP>>& candidates, const TCP* connection);

// The trace line of a media packet forwarded through the relay; `how` names
// the TURN message it went in.
void TraceForwarded(zor::log::Category& log, const char* how, const zor::net::ConnectionDesc& desc,
                    bool tcp, const zor::net::inet_address& server, std::size_t length,
                    std::size_t composed);

}  // namespace zor::medialib::turn::common
