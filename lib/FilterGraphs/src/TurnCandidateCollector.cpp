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

// FWT_Addresses::transport of a result obtained over TCP (1: over UDP).
constexpr std::uint32_t kObtainedOverTcp = 3;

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

void TurnCandidateCollector::AddResult(zor::fwt::IceComponentType component,
                                       const zor::fwt::FWT_Addresses& result) {
    zor::fwt::IceCandidateQueryHandler& query = *m_query;
    if (!result.filled()) {
        return;
    }
    if (result.transport != kObtainedOverTcp) {
        if (result.reflexive.is_specified()) {
            query.AddCandidate(Make(component, zor::net::ITT_UDP, zor::fwt::ICE_SRFLX_CANDIDATE,
                                    result.reflexive, result.base, result.related,
                                    zor::net::ITT_UDP));
        }
        for (const inet_address* relayed : {&result.relayed, &result.relayed6}) {
            if (relayed->is_specified()) {
                query.AddCandidate(Make(component, zor::net::ITT_UDP, zor::fwt::ICE_RELAY_CANDIDATE,
                                        *relayed, *relayed, result.related,
                                        RelayTransport(result)));
            }
        }
        return;
    }
    if (result.reflexive.is_specified()) {
        IceCandidate c =
            Make(component, zor::net::ITT_TCP_ACTIVE, zor::fwt::ICE_SRFLX_CANDIDATE,
                 result.reflexive, result.base, result.related, zor::net::ITT_TCP_ACTIVE);
        query.AddCandidate(c);
        if (!m_muxed) {
            c.component = zor::fwt::ICE_RTCP;
            query.AddCandidate(c);
        }
    }
    for (const inet_address* relayed : {&result.relayed, &result.relayed6}) {
        if (!relayed->is_specified()) {
            continue;
        }
        IceCandidate c = Make(component, zor::net::ITT_TCP_ACTIVE, zor::fwt::ICE_RELAY_CANDIDATE,
                              *relayed, *relayed, result.related, RelayTransport(result));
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
}

void TurnCandidateCollector::onAllocDone(std::int32_t reported,
                                         const zor::fwt::FWT_Addresses& first,
                                         const zor::fwt::FWT_Addresses& second) {
    const auto component = static_cast<IceComponentType>(reported);
    std::unique_ptr<zor::fwt::IceCandidateQueryHandler> done;
    {
        std::lock_guard lock(m_mutex);
        // STUN discovery reports (UDP, TCP); a TURN receiver puts whichever
        // allocation obtained something first. Each result says over which
        // transport it was obtained.
        AddResult(component, first);
        AddResult(component, second);
        if (first.bandwidthResponse) {
            m_query->bandwidthResponse = first.bandwidthResponse;
        } else if (second.bandwidthResponse) {
            m_query->bandwidthResponse = second.bandwidthResponse;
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
