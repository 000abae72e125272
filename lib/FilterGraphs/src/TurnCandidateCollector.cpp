#include "FilterGraphs/TurnCandidateCollector.h"

#include <utility>

#include "zor/fwt/IceCandidate.h"
#include "zor/fwt/IceCandidateHandlers.h"
#include "zor/fwt/IceCandidateQueryHandler.h"

namespace FilterGraphs {

namespace {

using zor::fwt::IceCandidate;
using zor::fwt::IceComponentType;
using zor::fwt::IceInetAddress;
using zor::net::inet_address;
using zor::net::InetTransportType;

// A result whose transport is 0 holds no addresses, whatever they read.
bool Has(const zor::fwt::FWT_Addresses& result, const inet_address& address) {
    return result.filled() && address.is_specified();
}

IceCandidate Make(IceComponentType component, InetTransportType transport,
                  zor::fwt::IceCandidateType type, const inet_address& address,
                  const inet_address& base, const inet_address& related,
                  InetTransportType carrier) {
    IceCandidate c;
    c.component = component;
    c.transportType = transport;
    c.type = type;
    c.address = IceInetAddress(address, false);
    c.baseAddress = IceInetAddress(base, false);
    c.relatedAddress = related;
    c.carrierTransport = carrier;
    return c;
}

InetTransportType RelayTransport(const zor::fwt::FWT_Addresses& result) {
    return static_cast<InetTransportType>(result.transport);
}

}  // namespace

TurnCandidateCollector::TurnCandidateCollector(
    std::unique_ptr<zor::fwt::IceCandidateQueryHandler> query, unsigned pending, bool muxed)
    : m_query(std::move(query)), m_pending(pending), m_muxed(muxed) {}

TurnCandidateCollector::~TurnCandidateCollector() = default;

void TurnCandidateCollector::onAllocDone(std::int32_t reported, const zor::fwt::FWT_Addresses& udp,
                                         const zor::fwt::FWT_Addresses& tcp) {
    const auto component = static_cast<IceComponentType>(reported);
    std::unique_ptr<zor::fwt::IceCandidateQueryHandler> done;
    {
        std::lock_guard lock(m_mutex);
        zor::fwt::IceCandidateQueryHandler& query = *m_query;
        if (Has(udp, udp.reflexive)) {
            query.AddCandidate(Make(component, zor::net::ITT_UDP, zor::fwt::ICE_SRFLX_CANDIDATE,
                                    udp.reflexive, udp.base, udp.related, zor::net::ITT_UDP));
        }
        for (const inet_address* relayed : {&udp.relayed, &udp.relayed6}) {
            if (Has(udp, *relayed)) {
                query.AddCandidate(Make(component, zor::net::ITT_UDP, zor::fwt::ICE_RELAY_CANDIDATE,
                                        *relayed, *relayed, udp.related, RelayTransport(udp)));
            }
        }
        if (Has(tcp, tcp.reflexive)) {
            IceCandidate c =
                Make(component, zor::net::ITT_TCP_ACTIVE, zor::fwt::ICE_SRFLX_CANDIDATE,
                     tcp.reflexive, tcp.base, tcp.related, zor::net::ITT_TCP_ACTIVE);
            query.AddCandidate(c);
            if (!m_muxed) {
                c.component = zor::fwt::ICE_RTCP;
                query.AddCandidate(c);
            }
        }
        for (const inet_address* relayed : {&tcp.relayed, &tcp.relayed6}) {
            if (!Has(tcp, *relayed)) {
                continue;
            }
            IceCandidate c =
                Make(component, zor::net::ITT_TCP_ACTIVE, zor::fwt::ICE_RELAY_CANDIDATE, *relayed,
                     *relayed, tcp.related, RelayTransport(tcp));
            query.AddCandidate(c);
            c.transportType = zor::net::ITT_TCP_PASSIVE;
            query.AddCandidate(c);
            if (!m_muxed) {
                c.component = zor::fwt::ICE_RTCP;
                query.AddCandidate(c);
                c.transportType = zor::net::ITT_TCP_ACTIVE;
                query.AddCandidate(c);
            }
        }
        if (udp.bandwidthResponse) {
            query.bandwidthResponse = udp.bandwidthResponse;
        } else if (tcp.bandwidthResponse) {
            query.bandwidthResponse = tcp.bandwidthResponse;
        }
        if (m_pending > 0) {
            --m_pending;
        }
        if (m_pending == 0) {
            done = std::move(m_query);
        }
    }
    if (done) {
        zor::fwt::IceCandidateHandlers::CompleteCandidateQuery(std::move(done));
        delete this;
    }
}

}  // namespace FilterGraphs
