#include "AllocationCommon.h"

#include <algorithm>
#include <string>
#include <utility>

#include "zor/medialib/turn/HTTPProxy.h"

namespace zor::medialib::turn::common {

RelayListPtr AlternateOnlyList(const RelayListPtr& relays, const zor::fwt::MediaRelayInfo& relay,
                               const zor::net::inet_address& alternate) {
    if (relays->size() == 1 && relays->front().addresses.size() == 1 &&
        relays->front().addresses.front().ip_address() == alternate.ip_address()) {
        return nullptr;
    }
    auto list = std::make_shared<zor::fwt::MediaRelayInfoList>();
    zor::fwt::MediaRelayInfo copy = relay;
    zor::net::inet_address only = alternate;
    only.port(0);
    copy.addresses.assign(1, only);
    list->push_back(std::move(copy));
    return list;
}

RelayListPtr RedirectedList(const zor::fwt::MediaRelayInfo& match,
                            const zor::net::inet_address& alternate, bool tcp, unsigned& port) {
    auto list = std::make_shared<zor::fwt::MediaRelayInfoList>();
    zor::fwt::MediaRelayInfo copy = match;
    copy.addresses.assign(1, alternate);
    if (alternate.is_port_specified()) {
        if (tcp) {
            copy.tcpPort = alternate.port();
        } else {
            copy.udpPort = alternate.port();
        }
    }
    port = tcp ? copy.tcpPort : copy.udpPort;
    list->push_back(std::move(copy));
    return list;
}

zor::net::ProxyInfo::ListPtr ProxiesForRelay(zor::log::Category& log,
                                             const zor::fwt::MediaRelayInfo& relay) {
    if (HTTPProxy::connect_request(relay.hostName, relay.tcpPort).empty()) {
        log.Warn("relay host name not fit for an HTTP CONNECT request -- skipped");
        return nullptr;
    }
    zor::net::ProxyInfo::ListPtr proxies = zor::net::ProxyInfo::get_system_proxies_for_url(
        zor::net::ProxyInfo::HTTPS, relay.hostName, relay.tcpPort);
    if (!proxies || proxies->empty()) {
        return nullptr;
    }
    if (log.IsEnabledFor(zor::log::Priority::Trace)) {
        std::string text;
        for (const zor::net::ProxyInfo& proxy : *proxies) {
            if (!text.empty()) {
                text += ", ";
            }
            text += proxy.host + ":" + std::to_string(proxy.port);
        }
        log.Trace("detected proxy list for media relay %s:%d: %s", relay.hostName.c_str(),
                  static_cast<int>(relay.tcpPort), text.c_str());
    }
    return proxies;
}

std::unique_ptr<TCP> TakeCandidate(std::vector<std::unique_ptr<TCP>>& candidates,
                                   const TCP* connection) {
    for (std::unique_ptr<TCP>& candidate : candidates) {
        if (candidate != nullptr && candidate.get() == connection) {
            return std::move(candidate);
        }
    }
    return nullptr;
}

bool DropCandidate(std::vector<std::unique_ptr<TCP>>& candidates, const TCP* connection) {
    for (std::unique_ptr<TCP>& candidate : candidates) {
        if (candidate.get() == connection) {
            candidate.reset();
        }
    }
    return std::all_of(candidates.begin(), candidates.end(),
                       [](const std::unique_ptr<TCP>& c) { return c == nullptr; });
}

void TraceForwarded(zor::log::Category& log, const char* how, const zor::net::ConnectionDesc& desc,
                    bool tcp, const zor::net::inet_address& server, std::size_t length,
                    std::size_t composed) {
    if (!log.IsEnabledFor(zor::log::Priority::Trace)) {
        return;
    }
    log.Trace(
        "Message %s %s -> %s Forwarded as TURN%s %s via %s (%u bytes payload, "
        "%u TURN-encapsulated)",
        zor::net::ToString(desc.transport), desc.local.to_string().c_str(),
        desc.remote.to_string().c_str(), tcp ? "-TCP" : "-UDP", how, server.to_string().c_str(),
        static_cast<unsigned>(length), static_cast<unsigned>(composed));
}

}  // namespace zor::medialib::turn::common
