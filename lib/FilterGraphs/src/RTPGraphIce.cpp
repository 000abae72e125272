// The RTP graph's work for NAT traversal and DTLS on the media ports of its
// stream: candidate gathering through the STUN and TURN receive filters,
// remote candidates, ICE checks, probes and keep-alives, DTLS handshakes.

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/TurnCandidateCollector.h"
#include "zor/base/SettingsIO.h"
#include "zor/dtls/DTLSFilter.h"
#include "zor/endpoint/Stream.h"
#include "zor/fwt/IceCandidateHandlers.h"
#include "zor/fwt/IceCandidateQueryHandler.h"
#include "zor/fwt/IceConfiguration.h"
#include "zor/fwt/MSBandwidthConfiguration.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/medialib/transport/StunFilter.h"
#include "zor/medialib/transport/TurnFilter.h"

namespace FilterGraphs {

namespace {

using zor::net::inet_address;

// Transport flags of allocations: bit 0 UDP, bits 1 and 2 TCP.
constexpr std::uint8_t kUdpFlag = 1;
// Both TCP bits at once, 2 | 4 = 6. Together with kUdpFlag a request for every transport is 1 | 6
// = 7.
constexpr std::uint8_t kTcpFlags = 6;
// What the RTCP allocation asks of the relay that RTP settled on.
constexpr std::uint32_t kRtcpAllocationBandwidth = 55;
constexpr zor::fwt::MsStreamType kRtcpAllocationStreamType = zor::fwt::MS_STREAM_AUDIO;

// The set yields its addresses in sorted order and without duplicates, so equal sets give equal
// text. The separator goes in only once the text is not empty: two addresses give "a, b", an empty
// set gives "".
std::string Join(const std::set<inet_address>& addresses) {
    std::string text;
    for (const inet_address& a : addresses) {
        if (!text.empty()) {
            text += ", ";
        }
        text += a.to_string();
    }
    return text;
}

// Passes the RTP allocation's report on, then RTCP's empty one when RTCP
// was never asked to allocate. Deletes itself after the report.
class RtpReport : public zor::fwt::STUN_TURN_AllocDone {
public:
    // The flag is shared with the callback that starts the RTCP allocation. Whichever side sets it
    // first decides who reports for RTCP, so the collector gets exactly one RTCP report from the
    // pair.
    RtpReport(TurnCandidateCollector* collector, std::shared_ptr<std::atomic<bool>> rtcpAsked)
        : m_collector(collector), m_rtcpAsked(std::move(rtcpAsked)) {}
    void onAllocDone(std::int32_t component, const zor::fwt::FWT_Addresses& first,
                     const zor::fwt::FWT_Addresses& second) override {
        // exchange returns the former value. False means the RTCP request has not been made, and
        // setting the flag here also turns a later run of the callback into a no-op.
        const bool rtcpNeverAsked = !m_rtcpAsked->exchange(true);
        // The member can't be read after the delete, so the pointer is copied first. From here on
        // only locals and arguments may be used.
        TurnCandidateCollector* collector = m_collector;
        delete this;
        // If RTCP was asked and has already reported, this is the last report and the collector
        // may be gone afterwards. If RTCP was never asked, the collector still waits for one more
        // report, so the second call finds it alive.
        collector->onAllocDone(component, first, second);
        if (rtcpNeverAsked) {
            collector->onAllocDone(zor::fwt::ICE_RTCP, {}, {});
        }
    }

private:
    TurnCandidateCollector* const m_collector;
    const std::shared_ptr<std::atomic<bool>> m_rtcpAsked;
};

// A query without an owner, or an owner without a stream, counts as not muxed and gets separate
// RTP and RTCP reports.
bool IsMuxed(const zor::fwt::IceCandidateQueryHandler& query) {
    const auto& owner = query.owner;
    return owner && owner->GetStream() && owner->GetStream()->IsRtcpMuxInUse();
}

}  // namespace

// Chooses one of four requests: STUN or TURN, each for one muxed component or for two. The
// collector receives the query and counts the reports, one when muxed and two otherwise, so every
// path below has to bring about exactly that many.
void RTPGraph::ObtainStunTurnCandidates(std::unique_ptr<zor::fwt::IceCandidateQueryHandler> query) {
    if (!query) {
        return;
    }
    // The mux state, the relay list and the owner's values are read now because the query is moved
    // into the collector further down and is null after that.
    const bool muxed = IsMuxed(*query);
    const std::shared_ptr<const zor::fwt::MediaRelayInfoList> relays = query->relays;
    // The flags are the union over all relays, not a property of one. A relay with only a UDP port
    // and another with only a TCP port give 1 | 6 = 7; a list without ports gives 0.
    std::uint8_t flags = 0;
    bool turn = false;
    if (relays) {
        for (const zor::fwt::MediaRelayInfo& relay : *relays) {
            if (relay.udpPort != 0) {
                flags |= kUdpFlag;
            }
            if (relay.tcpPort != 0) {
                flags |= kTcpFlags;
            }
            // One relay of either type is enough, and later relays of another type don't reset it.
            turn = turn || relay.type == zor::fwt::MEDIA_RELAY_TURN ||
                   relay.type == zor::fwt::MEDIA_RELAY_MS_EDGE;
        }
    }
    // These values stand when the query has no owner: bandwidth 0, an audio stream and no
    // bandwidth configuration.
    std::uint32_t bandwidth = 0;
    zor::fwt::MsStreamType streamType = zor::fwt::MS_STREAM_AUDIO;
    std::shared_ptr<zor::fwt::MSBandwidthConfiguration> configuration;
    if (query->owner) {
        bandwidth = query->owner->GetBandwidth();
        streamType = static_cast<zor::fwt::MsStreamType>(query->owner->GetMsStreamType());
        configuration = query->owner->GetBandwidthConfiguration();
    }
    query->result = zor::fwt::ICE_SUCCEEDED;
    // Deletes itself after the last report, possibly inside the calls below:
    // nothing touches it after the last allocation request.
    auto* collector = new TurnCandidateCollector(std::move(query), muxed ? 1 : 2, muxed);

    // A missing or empty relay list leaves flags at 0 and ends up here, as does a list with no
    // TURN or edge relay. STUN is asked over UDP only, whatever TCP ports were listed.
    if (flags == 0 || !turn) {
        _category.Debug("Candidate gathering through STUN%s", muxed ? " (rtcp-mux)" : "");
        if (muxed) {
            _stun_rtp_rx->allocateChannel(collector, relays, kUdpFlag);
        } else {
            // The RTCP filter is fetched before the RTP request, so that between the two requests
            // only locals are used. The collector survives an immediate RTP report because it
            // still waits for RTCP.
            zor::medialib::STUNFilterRx& rtcp = *_stun_rtcp_rx;
            _stun_rtp_rx->allocateChannel(collector, relays, kUdpFlag);
            rtcp.allocateChannel(collector, relays, kUdpFlag);
        }
        return;
    }

    // Shared, because the RTCP request may be made after this method has returned. The callback's
    // copy keeps the subkey object alive until then; without graph settings the pointer stays
    // null.
    std::shared_ptr<const zor::base::SettingsIO> settings;
    if (_settings != nullptr) {
        settings = std::make_shared<const zor::base::SettingsIO>(
            _settings->CreateSubkeySettingsIO(zor::fwt::ICE_SETTINGS_KEY));
    }
    _category.Debug("Candidate gathering through TURN%s", muxed ? " (rtcp-mux)" : "");
    // With rtcp-mux a single allocation serves both components, so the collector takes the report
    // directly and no follow-up callback is given.
    if (muxed) {
        _turn_rtp_rx->allocateChannel(collector, {}, bandwidth, streamType,
                                      std::move(configuration), flags, relays, settings.get(),
                                      nullptr);
        return;
    }
    // RTCP allocates on the relay that RTP settles on. An RTP allocation
    // that reports without settling on one (it could not start) leaves
    // RTCP nothing to allocate on: RTCP then reports nothing, so the query
    // still completes.
    auto rtcpAsked = std::make_shared<std::atomic<bool>>(false);
    // The callback captures a plain pointer, which doesn't keep the RTCP filter alive. The filter
    // has to outlast the RTP allocation.
    zor::medialib::TURNFilterRx* rtcp = _turn_rtcp_rx;
    auto rtcpAfterRtp = [rtcp, collector, flags, settings,
                         rtcpAsked](const zor::medialib::TURNFilterRx::RelayListPtr& chosen) {
        // Only the first call makes the request. A second call, or one after RtpReport has already
        // reported for RTCP, must do nothing, as the collector may be deleted by then.
        if (!rtcpAsked->exchange(true)) {
            rtcp->allocateChannel(collector, {}, kRtcpAllocationBandwidth,
                                  kRtcpAllocationStreamType, nullptr, flags, chosen, settings.get(),
                                  nullptr);
        }
    };
    // The callback above already holds its own copy of the flag, which is why the local one can be
    // moved here. Moving it before the lambda is built would leave the callback with a null
    // pointer.
    auto* rtpReport = new RtpReport(collector, std::move(rtcpAsked));
    _turn_rtp_rx->allocateChannel(rtpReport, std::move(rtcpAfterRtp), bandwidth, streamType,
                                  std::move(configuration), flags, relays, settings.get(), nullptr);
}

// Sorts the addresses by component into sets, so duplicates reach a filter once. Null entries are
// skipped and an unknown component is only logged. A component without addresses doesn't call its
// filter at all, rather than handing it an empty set.
void RTPGraph::apply_ice_remote_candidates(
    const std::vector<std::shared_ptr<zor::fwt::IceCandidate>>& candidates) {
    std::set<inet_address> rtp;
    std::set<inet_address> rtcp;
    for (const auto& candidate : candidates) {
        if (!candidate) {
            continue;
        }
        const inet_address& address = candidate->address;
        if (candidate->component == zor::fwt::ICE_RTP) {
            rtp.insert(address);
        } else if (candidate->component == zor::fwt::ICE_RTCP) {
            rtcp.insert(address);
        } else {
            _category.Error("bad ICE pair component ID, ignore");
        }
    }
    if (!rtp.empty()) {
        // The level is tested first so that the text isn't built when nobody logs it.
        if (_category.IsEnabledFor(zor::log::Priority::Debug)) {
            _category.Debug("Apply ICE remote addresses for UDP RTP: %s", Join(rtp).c_str());
        }
        _turn_rtp_rx->apply_ice_remote_addresses(rtp);
    }
    if (!rtcp.empty()) {
        if (_category.IsEnabledFor(zor::log::Priority::Debug)) {
            _category.Debug("Apply ICE remote addresses for UDP RTCP: %s", Join(rtcp).c_str());
        }
        _turn_rtcp_rx->apply_ice_remote_addresses(rtcp);
    }
}

// Both receivers share one handlers object. The copy has to come first, since the second call
// moves the pointer away.
void RTPGraph::EnableIceConnChecks(std::shared_ptr<zor::fwt::IceCandidateHandlers> handlers) {
    _stun_rtp_rx->enable(handlers);
    _stun_rtcp_rx->enable(std::move(handlers));
}

// Each receiver is judged by itself: if only the RTP one is enabled, it keeps its dialect while
// the RTCP one is switched.
void RTPGraph::EnableIceLegacyMode(bool legacy) {
    const auto compatibility =
        legacy ? zor::fwt::STUN_COMPAT_LEGACY_ICE : zor::fwt::STUN_COMPAT_RFC5389;
    // A receiver whose checks run keeps the dialect it answers in.
    for (zor::medialib::STUNFilterRx* rx : {_stun_rtp_rx.get(), _stun_rtcp_rx.get()}) {
        if (!rx->isEnabled()) {
            rx->setCompatibility(compatibility);
        }
    }
}

void RTPGraph::updateICERemoteUsers(const std::unordered_set<std::string>& users) {
    const std::unordered_set<std::string> copy = users;
    // The set is captured by reference, which holds only because RunOnDispatcher finishes the
    // function before it returns.
    auto update = [this, &copy] {
        _stun_rtp_rx->updateICERemoteUsers(copy);
        _stun_rtcp_rx->updateICERemoteUsers(copy);
    };
    // One enabled receiver is enough to move the update of both to the dispatcher. With neither
    // enabled, the update runs directly on the caller's thread.
    if (_stun_rtp_rx->isEnabled() || _stun_rtcp_rx->isEnabled()) {
        RunOnDispatcher(std::function<void()>(update));
    } else {
        update();
    }
}

// Asking the RTP receiver is enough for the users set through updateICERemoteUsers, which gives
// both receivers the same set. The choice of thread follows the same rule as there.
bool RTPGraph::is_ice_user_exists(const std::string& user) const {
    if (!_stun_rtp_rx->isEnabled() && !_stun_rtcp_rx->isEnabled()) {
        return _stun_rtp_rx->isICEUserExists(user);
    }
    // Written by the function on the dispatcher and read after the call, so the call has to be
    // synchronous.
    bool exists = false;
    RunOnDispatcher(std::function<void()>(
        [this, &user, &exists] { exists = _stun_rtp_rx->isICEUserExists(user); }));
    return exists;
}

void RTPGraph::StopIceProbes(const std::string& user) {
    if (!_dispatcher) {
        return;
    }
    RunOnDispatcher(std::function<void()>([this, &user] {
        _stun_rtp_rx->disable(user);
        _stun_rtcp_rx->disable(user);
    }));
}

void RTPGraph::start_ice_probe(std::unique_ptr<zor::fwt::IceConnectivityProbeHandler> probe) {
    if (!probe) {
        return;
    }
    // A probe without a pair counts as component 0, which is neither RTP nor RTCP and takes the
    // error branch. The component is read before the probe is moved.
    const int component = probe->pair ? probe->pair->local.component : 0;
    if (component == zor::fwt::ICE_RTCP) {
        _stun_rtcp_rx->probe(std::move(probe));
    } else if (component == zor::fwt::ICE_RTP) {
        _stun_rtp_rx->probe(std::move(probe));
    } else {
        _category.Error("start_ice_probe: bad ICE pair component ID %d", component);
        // The probe is completed with an error instead of being dropped, so its sender still gets
        // an answer. The result must be set before ownership passes on.
        probe->result = zor::fwt::ICE_BAD_CANDIDATE_TYPE;
        zor::fwt::IceConnectivityProbeHandler::Complete(std::move(probe));
    }
}

void RTPGraph::SubmitIceKeepAlive(std::shared_ptr<zor::fwt::IceKeepAlive> keepAlive) {
    if (!keepAlive) {
        return;
    }
    switch (keepAlive->pair.local.component) {
        case zor::fwt::ICE_RTP:
            _stun_rtp_rx->submitKeepAlive(keepAlive);
            break;
        case zor::fwt::ICE_RTCP:
            _stun_rtcp_rx->submitKeepAlive(keepAlive);
            break;
        // Unlike a probe, a keep-alive for another component is dropped without a log entry or an
        // answer.
        default:
            break;
    }
}

void RTPGraph::EnableDtlsHandshakes(
    const std::shared_ptr<zor::dtls::DtlsHandshakingHandlers>& handlers) {
    _dtls_rtp_rx->enable(handlers);
    _dtls_rtcp_rx->enable(handlers);
}

void RTPGraph::StartDtlsHandshaking(std::unique_ptr<zor::dtls::DtlsHandshakingHandler> handler) {
    if (!handler) {
        return;
    }
    // Missing I/O state gives component 0 and so the error branch, where the handler is posted
    // back with its result set.
    const int component = handler->io_state ? handler->io_state->component : 0;
    // Each component is keyed over its own path: a separate RTCP port runs
    // its handshake through the RTCP-side filter.
    if (component == zor::dtls::DTLS_COMPONENT_RTP) {
        _dtls_rtp_rx->handshake(std::move(handler));
    } else if (component == zor::dtls::DTLS_COMPONENT_RTCP) {
        _dtls_rtcp_rx->handshake(std::move(handler));
    } else {
        _category.Error("StartDtlsHandshaking: bad component %d", component);
        handler->result = zor::dtls::DTLS_BAD_HANDSHAKING_TYPE;
        zor::dtls::DtlsHandshakingHandlers::PostDelivery(std::move(handler));
    }
}

void RTPGraph::StopDtlsHandshaking() {
    if (!_dispatcher) {
        return;
    }
    // Both filters are disabled in one function on the dispatcher, whether or not RTCP has a
    // handshake of its own. Without a dispatcher the method returns early and leaves them as they
    // are.
    RunOnDispatcher(std::function<void()>([this] {
        _dtls_rtp_rx->disable();
        _dtls_rtcp_rx->disable();
    }));
}

}  // namespace FilterGraphs
