// ICE, candidate gathering and DTLS operations of RTPGraph on the media
// ports: what the graph asks of its STUN, TURN and DTLS filters.

#include <set>
#include <sstream>

#include "FilterGraphs/RTPGraph.h"
#include "zor/dtls/DTLSFilter.h"
#include "zor/fwt/IceCandidate.h"
#include "zor/fwt/IceCandidateHandlers.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/fwt/IceCandidateQueryHandler.h"
#include "zor/medialib/transport/StunFilter.h"
#include "zor/medialib/transport/TurnFilter.h"
#include "zor/net/IOChannelDispatcher.h"

namespace FilterGraphs {

void RTPGraph::EnableIceConnChecks(std::shared_ptr<zor::fwt::IceCandidateHandlers> handlers) {
    _stun_rtp_rx->enable(handlers);
    _stun_rtcp_rx->enable(handlers);
}

void RTPGraph::EnableIceLegacyMode(bool legacy) {
    const auto mode = legacy ? zor::fwt::STUN_COMPAT_LEGACY_ICE : zor::fwt::STUN_COMPAT_RFC5389;
    for (zor::medialib::STUNFilterRx* rx : {_stun_rtp_rx.get(), _stun_rtcp_rx.get()}) {
        if (!rx->isEnabled()) {
            rx->setCompatibility(mode);
        }
    }
}

void RTPGraph::updateICERemoteUsers(const std::unordered_set<std::string>& users) {
    const std::unordered_set<std::string> copy = users;
    const auto update = [this, &copy]() {
        _stun_rtp_rx->updateICERemoteUsers(copy);
        _stun_rtcp_rx->updateICERemoteUsers(copy);
    };
    if (_stun_rtp_rx->isEnabled() || _stun_rtcp_rx->isEnabled()) {
        RunOnDispatcher(update);
    } else {
        update();
    }
}

bool RTPGraph::is_ice_user_exists(const std::string& user) const {
    if (_stun_rtp_rx->isEnabled() || _stun_rtcp_rx->isEnabled()) {
        bool exists = false;
        RunOnDispatcher([this, &user, &exists]() { exists = _stun_rtp_rx->isICEUserExists(user); });
        return exists;
    }
    return _stun_rtp_rx->isICEUserExists(user);
}

void RTPGraph::StopIceProbes(const std::string& user) {
    if (_dispatcher) {
        RunOnDispatcher([this, &user]() {
            _stun_rtp_rx->disable(user);
            _stun_rtcp_rx->disable(user);
        });
    }
}

void RTPGraph::start_ice_probe(std::unique_ptr<zor::fwt::IceConnectivityProbeHandler> probe) {
    if (!probe) {
        return;
    }
    const int component = probe->pair ? probe->pair->local.component : 0;
    if (component == zor::fwt::ICE_RTCP) {
        _stun_rtcp_rx->probe(std::move(probe));
    } else if (component == zor::fwt::ICE_RTP) {
        _stun_rtp_rx->probe(std::move(probe));
    } else {
        probe->result = zor::fwt::ICE_BAD_CANDIDATE_TYPE;
        zor::fwt::IceConnectivityProbeHandler::Complete(std::move(probe));
    }
}

void RTPGraph::SubmitIceKeepAlive(std::shared_ptr<zor::fwt::IceKeepAlive> keepAlive) {
    if (!keepAlive) {
        return;
    }
    if (keepAlive->pair.local.component == zor::fwt::ICE_RTP) {
        _stun_rtp_rx->submitKeepAlive(keepAlive);
    } else if (keepAlive->pair.local.component == zor::fwt::ICE_RTCP) {
        _stun_rtcp_rx->submitKeepAlive(keepAlive);
    }
}

void RTPGraph::ObtainStunTurnCandidates(std::unique_ptr<zor::fwt::IceCandidateQueryHandler> query) {
    // Gathering through the STUN and TURN receivers is not wired yet: the
    // query keeps its host candidates only.
    _category.Warn("server-reflexive and relayed candidates are not gathered by this graph");
    query.reset();
}

void RTPGraph::apply_ice_remote_candidates(
    const std::vector<std::shared_ptr<zor::fwt::IceCandidate>>& candidates) {
    std::set<zor::net::inet_address> rtp;
    std::set<zor::net::inet_address> rtcp;
    for (const auto& candidate : candidates) {
        if (!candidate) {
            continue;
        }
        if (candidate->component == zor::fwt::ICE_RTP) {
            rtp.insert(candidate->address);
        } else if (candidate->component == zor::fwt::ICE_RTCP) {
            rtcp.insert(candidate->address);
        } else {
            _category.Error("bad ICE pair component ID, ignore");
        }
    }
    const auto join = [](const std::set<zor::net::inet_address>& addresses) {
        std::string text;
        for (const auto& address : addresses) {
            if (!text.empty()) {
                text += ", ";
            }
            text += address.to_string();
        }
        return text;
    };
    if (!rtp.empty()) {
        _category.Debug("Apply ICE remote addresses for UDP RTP: %s", join(rtp).c_str());
        _turn_rtp_rx->apply_ice_remote_addresses(rtp);
    }
    if (!rtcp.empty()) {
        _category.Debug("Apply ICE remote addresses for UDP RTCP: %s", join(rtcp).c_str());
        _turn_rtcp_rx->apply_ice_remote_addresses(rtcp);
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
    const int component = handler->io_state ? handler->io_state->component : 0;
    if (component == zor::dtls::DTLS_COMPONENT_RTP) {
        _dtls_rtp_rx->handshake(std::move(handler));
    } else if (component == zor::dtls::DTLS_COMPONENT_RTCP) {
        // A separate RTCP component shakes hands on its own path; its keys
        // become the RTCP profiles of both directions.
        _dtls_rtcp_rx->handshake(std::move(handler));
    } else {
        handler->result = zor::dtls::DTLS_BAD_HANDSHAKING_TYPE;
        zor::dtls::DtlsHandshakingHandlers::PostDelivery(std::move(handler));
    }
}

void RTPGraph::StopDtlsHandshaking() {
    if (_dispatcher) {
        RunOnDispatcher([this]() {
            _dtls_rtp_rx->disable();
            _dtls_rtcp_rx->disable();
        });
    }
}

}  // namespace FilterGraphs
