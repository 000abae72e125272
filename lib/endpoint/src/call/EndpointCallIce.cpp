// ICE in the call: the call's ICE manager and its role, the per-stream ICE
// states, what follows gathering (default candidates, the SIP exchange, the
// checks), the outcome of the checks, bandwidth-management decisions, and
// the ICE waits of re-INVITEs.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "FilterGraphs/MediaChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/RtpGraphChannelView.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/EndpointObject.h"
#include "endpoint/IceManager.h"
#include "endpoint/NetworkingImpl.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/Payload.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/fwt/IceConfiguration.h"
#include "zor/fwt/IceEndpoint.h"
#include "zor/fwt/IceFirewallTraversal.h"
#include "zor/log/Category.h"

namespace {

using zor::fwt::KDIceState;

// A stream without an ICE object reads as failed, so callers can compare states without a null
// check. SetIceState is the matching write and does nothing for such a stream.
KDIceState IceStateOf(const endpoint::Stream& stream) {
    const auto& ice = stream.GetIceStream();
    return ice != nullptr ? static_cast<KDIceState>(ice->state) : zor::fwt::KDIS_Failed;
}

void SetIceState(endpoint::Stream& stream, KDIceState state) {
    if (const auto& ice = stream.GetIceStream()) {
        ice->state = state;
    }
}

// Credentials count only when the user fragment, the password and at least one candidate are all
// present. An entry with a fragment and password but an empty candidate list is treated as if the
// peer had offered no ICE, since there would be nothing to check against.
bool Qualifies(const endpoint::IceStream::RemoteCredentials& user) {
    return !user.userFragment.empty() && !user.password.empty() && !user.candidates.empty();
}

bool HasQualifyingRemoteUser(const endpoint::Stream& stream) {
    const auto& ice = stream.GetIceStream();
    if (ice == nullptr) {
        return false;
    }
    // One complete entry is enough, and incomplete entries beside it do not spoil the result. An
    // empty map gives false.
    return std::any_of(ice->remoteCredentials.begin(), ice->remoteCredentials.end(),
                       [](const auto& entry) { return Qualifies(entry.second); });
}

// An address that is neither IPv4 nor IPv6 matches nothing, not even another of its kind.
bool SameFamily(const zor::net::inet_address& a, const zor::net::inet_address& b) {
    return (a.is_v4() && b.is_v4()) || (a.is_v6() && b.is_v6());
}

// The same IP address, whatever the ports.
bool SameHost(zor::net::inet_address a, zor::net::inet_address b) {
    // Both addresses are taken by value, so clearing the ports here leaves the caller's untouched.
    // One host with ports 5060 and 40000 compares equal, because both ports become 0 first.
    a.port(0);
    b.port(0);
    return a == b;
}

}  // namespace

// ---- the manager and the streams' states

void EndpointCall::init_ice_streams(bool remoteOffer) {
    // Sets up ICE once per manager: while a manager exists, a further call leaves it, its
    // connections and the stream states alone. Signals are connected before loadKnowledge and
    // before any query, so no completion can be missed.
    if (m_mediaSession == nullptr) {
        return;
    }
    const auto& streams = m_mediaSession->GetStreams();
    if (m_iceInUse && m_iceManager == nullptr) {
        const bool remoteCandidates =
            std::any_of(streams.begin(), streams.end(), [](const auto& stream) {
                return stream != nullptr && HasQualifyingRemoteUser(*stream);
            });
        // When this side offers, the manager is created at once, as the peer's candidates cannot
        // be known yet. For a remote offer it is created only if some stream brought complete
        // credentials. The last constructor argument follows the same split: true when we made the
        // offer, false when we answer one.
        if (!remoteOffer || remoteCandidates) {
            m_iceManager = std::make_shared<endpoint::IceManager>(
                callId, m_endpoint.GetIceFirewallTraversal(), !remoteOffer);
            // The handlers below capture this without owning the call, so their connections must
            // not outlive it. They are kept in one list that disconnectIce can clear in a single
            // step.
            m_iceConnections.clear();
            m_iceConnections.emplace_back(m_iceManager->candidate_queries_finished.connect(
                [this] { OnIceCandidateQueryCompleted(); }));
            m_iceConnections.emplace_back(m_iceManager->probing_completed.connect(
                [this](zor::fwt::ICEError error) { OnIceProbingCompleted(error); }));
            m_iceConnections.emplace_back(m_iceManager->bandwidth_allocation_failed.connect(
                [this](const std::shared_ptr<endpoint::Stream>& stream) {
                    OnIceBandwidthManagementAllocationFailure(stream);
                }));
            m_iceConnections.emplace_back(m_iceManager->bandwidth_decision.connect(
                [this](const std::shared_ptr<endpoint::Stream>& stream,
                       zor::fwt::MaxBandwidth limits) {
                    OnIceBandwidthManagementDecision(stream, limits);
                }));
            m_iceConnections.emplace_back(m_iceManager->provisional_candidates_ready.connect(
                [this](const std::shared_ptr<endpoint::Stream>& stream) {
                    on_provisional_ice_candidates(stream);
                }));
            if (m_endpoint.GetSIPCompatibilityMode() == KDCM_LyncServer) {
                m_iceManager->SetMicrosoftMode(true);
            }
            m_iceManager->loadKnowledge(m_endpoint.GetSettingsIO(zor::fwt::ICE_SETTINGS_KEY));
        }
        // This runs even when no manager was created. With a manager, enabled streams start idle
        // and disabled ones failed; without one every stream is marked failed, so later steps do
        // not wait for checks that will not come.
        for (const auto& stream : streams) {
            if (stream != nullptr) {
                SetIceState(*stream, m_iceManager != nullptr && !stream->IsDisabled()
                                         ? zor::fwt::KDIS_Idle
                                         : zor::fwt::KDIS_Failed);
            }
        }
    }
    // Reached with work to do only when ICE is not in use: had it been, a qualifying stream would
    // have led to a manager above. Dropping the peer's credentials keeps later
    // HasQualifyingRemoteUser tests from announcing checks that nobody can run.
    if (m_iceManager == nullptr && remoteOffer) {
        for (const auto& stream : streams) {
            if (stream != nullptr && !stream->IsDisabled() && HasQualifyingRemoteUser(*stream)) {
                // No null check is needed, since HasQualifyingRemoteUser is true only for a stream
                // that has an ICE object.
                stream->GetIceStream()->remoteCredentials.clear();
                SetIceState(*stream, zor::fwt::KDIS_Failed);
            }
        }
    }
}

void EndpointCall::disconnectIce() {
    // Besides the signal connections, the record of graphs connected here is forgotten, so
    // applyNominatedPairsToOwnGraphs has nothing left to act on afterwards.
    m_iceConnections.clear();
    m_ownIceGraphs.clear();
}

EndpointCall::IceMediaChannelLookup EndpointCall::iceMediaChannels() const {
    // The lookup holds its own shared reference to the channel holder instead of capturing the
    // call, so it stays usable after the call lets go of it. It keeps using the holder that was
    // current when it was made, and yields null for an unknown channel or when there was no
    // holder.
    std::shared_ptr<FilterGraphs::MediaChannelHolder> holder = m_channelHolder;
    return [holder](zor::medialib::MediaStreamType kind,
                    int index) -> std::shared_ptr<zor::fwt::IceMediaChannel> {
        std::shared_ptr<FilterGraphs::MediaChannel> channel =
            holder != nullptr ? holder->GetMediaChannel(kind, index) : nullptr;
        return channel != nullptr ? FilterGraphs::RtpGraphChannelView::Of(channel) : nullptr;
    };
}

// Gives each enabled stream's RTP graph its sockets before gathering starts, and records the
// graphs connected here. Streams without transport channels, an RTP socket or a dispatcher are
// passed over.
void EndpointCall::connectIceGraphs() {
    if (m_channelHolder == nullptr || m_mediaSession == nullptr) {
        return;
    }
    for (const auto& stream : m_mediaSession->GetStreams()) {
        if (stream == nullptr || stream->IsDisabled()) {
            continue;
        }
        const auto& transport = stream->GetTransportChannels();
        if (transport == nullptr || transport->rtp_io() == nullptr ||
            transport->dispatcher() == nullptr) {
            continue;
        }
        const std::shared_ptr<FilterGraphs::MediaChannel> channel =
            m_channelHolder->GetMediaChannel(stream->GetKind(), stream->GetIndex());
        FilterGraphs::RTPGraph* graph = channel != nullptr ? channel->GetRTPGraph() : nullptr;
        // A connected graph is left as it is and not added to m_ownIceGraphs. That makes it
        // possible to call this before every query, and keeps the set limited to graphs this call
        // connected itself.
        if (graph == nullptr || graph->IsConnected()) {
            continue;
        }
        // The media engine connects only its current call's graphs; the
        // checks and the handshake of any other call run on its own sockets.
        if (graph->ConnectChannels(transport->rtp_io(), transport->rtcp_io(),
                                   transport->dispatcher()) == zor::medialib::Error::Success) {
            m_ownIceGraphs.emplace(stream->GetKind(), stream->GetIndex());
        } else {
            m_category.Warn("the %s stream's graph could not take its sockets",
                            endpoint::Stream::KindText(stream->GetKind()));
        }
    }
}

// For a call that does not own the hardware, hands the candidate pairs to the handlers of the
// graphs that connectIceGraphs connected. A call that owns the hardware returns early and relies
// on OnUpdatedMediaSession instead.
void EndpointCall::applyNominatedPairsToOwnGraphs() {
    if (m_iceManager == nullptr || m_ownIceGraphs.empty() || ownsHardware()) {
        return;
    }
    for (const auto& handler : m_iceManager->GetHandlers()) {
        const std::shared_ptr<endpoint::Stream>& stream =
            handler != nullptr ? handler->GetStream() : nullptr;
        if (stream == nullptr || stream->GetIceStream() == nullptr ||
            m_ownIceGraphs.count({stream->GetKind(), stream->GetIndex()}) == 0) {
            continue;
        }
        for (const auto& pair : stream->GetIceStream()->candidatePairs) {
            handler->SetTransport(pair);
        }
    }
}

void EndpointCall::startIceQuery() {
    // The graphs must have their sockets first, because the query reaches the media channels
    // through the lookup passed to it. The caller must have checked that the manager and the media
    // session exist.
    connectIceGraphs();
    // Gathering may finish inside the query and drop the manager with the
    // call's end: hold it for the call.
    const std::shared_ptr<endpoint::IceManager> manager = m_iceManager;
    manager->query_candidates(iceMediaChannels(), m_mediaSession);
}

// Returns false when there is no manager or session, in which case no completion signal will
// follow. True means only that the query was started; it may even have finished before this
// returns.
bool EndpointCall::queryIceCandidates() {
    if (m_iceManager == nullptr || m_mediaSession == nullptr) {
        return false;
    }
    startIceQuery();
    return true;
}

// ---- gathering finished

void EndpointCall::OnIceCandidateQueryCompleted() {
    m_category.Info("Querying ICE candidates completed");
    if (m_iceManager == nullptr || m_mediaSession == nullptr) {
        return;
    }
    // This has to precede update_stream_on_ice_quering_complete, which finds the RTCP candidate
    // belonging to an RTP one by comparing foundations.
    m_iceManager->assign_foundations(m_mediaSession);
    bool remoteCandidatesKnown = false;
    for (const auto& stream : m_mediaSession->GetStreams()) {
        if (stream == nullptr) {
            continue;
        }
        const KDIceState state = IceStateOf(*stream);
        // Streams that already completed or failed have no checks left to run, so their remote
        // credentials do not count. The answer is taken before the SIP exchange below, which may
        // change the session.
        if (state != zor::fwt::KDIS_Completed && state != zor::fwt::KDIS_Failed &&
            HasQualifyingRemoteUser(*stream)) {
            remoteCandidatesKnown = true;
        }
    }
    update_stream_on_ice_quering_complete();

    // The SIP exchange may end the call and drop the manager.
    const std::shared_ptr<EndpointCall> self = FindSelf();
    // Gathering serves three situations. In an established call the controlling side was preparing
    // its own re-INVITE and goes on with it. A reply to a re-INVITE, recognised by the previous
    // state being established, can now be accepted. Anything else is treated as call setup.
    if (state == zor::sip::ESTABLISHED) {
        if (m_iceManager->IsControlling()) {
            onPrepareForReinviteSuccess();
        } else {
            onActiveStateSuccess();
        }
    } else if (state == zor::sip::MODE_REPLYING && previousState == zor::sip::ESTABLISHED) {
        retireClient();
        if (CanAcceptReinvite() && m_endpointPtr != nullptr) {
            m_endpointPtr->DispatchReinviteAccept(this);
        }
    } else {
        onActiveStateSuccess();
    }

    // The manager was checked at the top, but the exchange above may have ended the call, so it is
    // tested again before use.
    if (m_iceManager == nullptr) {
        return;
    }
    // With usable remote candidates the checks are requested through the endpoint. Without them
    // there is nothing to probe, and the manager is told that ICE is complete.
    if (remoteCandidatesKnown) {
        if (m_endpointPtr != nullptr) {
            m_endpointPtr->OnReadyForIceProbing(this);
        }
    } else {
        m_iceManager->OnIceStateChanged(zor::fwt::KDIS_Completed);
    }
}

void EndpointCall::update_stream_on_ice_quering_complete() {
    if (m_mediaSession == nullptr) {
        return;
    }
    zor::net::inet_address wanted;
    if (const auto core = endpoint::NetworkingImpl::getInstancePtr()) {
        wanted = core->GetIPAddress();
    }
    for (const auto& stream : m_mediaSession->GetStreams()) {
        const auto& ice = stream != nullptr ? stream->GetIceStream() : nullptr;
        // Streams that already have default candidates or candidate pairs keep them, so gathering
        // again does not replace a choice already made.
        if (ice == nullptr || !ice->defaultCandidates.empty() || !ice->candidatePairs.empty()) {
            continue;
        }
        // The candidate on the address the networking chose (the one its
        // route to the network leaves by, as SIP uses) is the one a peer
        // without ICE can reach; on a host with more interfaces the first
        // of the family may lie on another. Else the first of the family.
        std::shared_ptr<zor::fwt::IceCandidate> rtp;
        // Example: the first RTP candidate of the right family lies on another interface and is
        // kept provisionally. When a later one matches the chosen host, it replaces the first and
        // ends the search. If none matches, the first stays.
        for (const auto& candidate : ice->localCandidates) {
            if (candidate->component != zor::fwt::ICE_RTP ||
                !SameFamily(candidate->address, wanted)) {
                continue;
            }
            if (SameHost(candidate->address, wanted)) {
                rtp = candidate;
                break;
            }
            if (rtp == nullptr) {
                rtp = candidate;
            }
        }
        if (rtp == nullptr) {
            continue;
        }
        ice->defaultCandidates.push_back(rtp);
        // The RTP candidate goes in first, followed by at most one RTCP candidate of the same
        // foundation. If no RTCP candidate matches, the RTP one stands alone.
        for (const auto& candidate : ice->localCandidates) {
            if (candidate->component == zor::fwt::ICE_RTCP &&
                candidate->foundation == rtp->foundation) {
                ice->defaultCandidates.push_back(candidate);
                break;
            }
        }
    }
}

void EndpointCall::ProbeIceCandidates() {
    if (m_iceManager != nullptr && m_mediaSession != nullptr) {
        // The local reference keeps the manager alive should probing finish inside the call and
        // the call drop its own.
        const std::shared_ptr<endpoint::IceManager> manager = m_iceManager;
        manager->probeCandidates(m_mediaSession);
    }
}

void EndpointCall::on_provisional_ice_candidates(const std::shared_ptr<endpoint::Stream>& stream) {
    m_category.Debug("provisional candidates applied for %s stream",
                     stream != nullptr ? MediaStreamTypeName(stream->GetKind()) : "");
    HardwareHandler* handler = GetCallHardwareHandler();
    // The media session is refreshed only when this call owns the hardware and its media is
    // already running.
    if (m_endpointPtr != nullptr && ownsHardware() && handler != nullptr &&
        handler->GetState() == HardwareHandler::State::MediaActive) {
        handler->OnUpdatedMediaSession();
    }
}

// ---- the outcome of the checks

void EndpointCall::OnIceProbingCompleted(zor::fwt::ICEError error) {
    // Any failure ends the attempt here. The last error is set before onActiveStateFailure so that
    // it is in place when the failure is handled; disabled candidates get the bandwidth-management
    // code instead of the general one.
    if (error != zor::fwt::ICE_SUCCEEDED) {
        m_category.Error("Ice Probing failed.  Ending the call");
        std::int32_t code = kIceProbingFailed;
        if (error == zor::fwt::ICE_BWM_CANDIDATES_DISABLED) {
            m_category.Debug(
                "Ice probing failed -- it is likely, though not conclusive, that bandwidth "
                "management policy may be the culprit as network routes were restricted.");
            code = kBandwidthManagementFailed;
        }
        setLastError(KDTError(code));
        onActiveStateFailure();
        return;
    }
    m_category.Debug("Ice probing completed");
    if (m_mediaSession == nullptr) {
        m_category.Warn("The session was destroyed after ICE probing phase");
        return;
    }
    // The call's RTP records are refreshed from the streams before any of the follow-up steps,
    // several of which return early.
    for (const auto& stream : m_mediaSession->GetStreams()) {
        if (stream == nullptr) {
            continue;
        }
        if (const auto record = m_callInfo->rtpInfo->find(stream->GetKind(), stream->GetIndex())) {
            EndpointObject::InitFromStream(*record, *stream);
        }
    }
    applyNominatedPairsToOwnGraphs();
    // A pending DTLS handshake takes over from here: the media update, the re-INVITEs and the
    // deferred presentation below are not reached in this pass.
    if (hasWaitingForDtlsHandshaking()) {
        m_endpoint.OnReadyForDtlsHandshaking(this);
        return;
    }
    HardwareHandler* handler = GetCallHardwareHandler();
    if (m_endpointPtr != nullptr && ownsHardware() && handler != nullptr &&
        handler->GetState() == HardwareHandler::State::MediaActive) {
        handler->OnUpdatedMediaSession();
    }
    // In Lync mode the controlling side sends its re-INVITE first. The return leaves
    // m_presentationDeferredForIce set, so a deferred presentation remains due at a later
    // completion.
    if (m_iceManager != nullptr && m_endpoint.GetSIPCompatibilityMode() == KDCM_LyncServer &&
        m_iceManager->IsControlling()) {
        ICEReinvite();
        return;
    }
    if (m_presentationDeferredForIce) {
        // Cleared before the conditions are tested, so the deferral is used up by one attempt. If
        // no presentation re-INVITE results, control falls through to any pending re-INVITE.
        m_presentationDeferredForIce = false;
        if (m_offerPresentation && reinvitePresentationAfterIce()) {
            m_category.Debug("ICE re-INVITE will be sent to enable presentation stream");
            zor::sip::PointCall::Reinvite();
            return;
        }
    }
    if (state == zor::sip::ESTABLISHED && m_endpointPtr != nullptr) {
        start_pending_reinvite();
    }
}

// ---- bandwidth management

void EndpointCall::OnIceBandwidthManagementAllocationFailure(
    const std::shared_ptr<endpoint::Stream>& /*stream*/) {
    m_category.Debug("Candidate querying failed.  Bandwidth management is a likely culprit");
    setLastError(KDTError(kBandwidthManagementFailed));
    // An incoming call still being prepared can be refused with a SIP status, here 488 (Not
    // Acceptable Here). In any other state the call is hung up.
    if (state == zor::sip::RECV_PREPARING) {
        Refuse(SipStatusCode(488));
    } else {
        doHangup(false, 0, "");
    }
}

// Limits the audio codecs to the allowed bandwidth and ends the call if none is left. Decisions
// for other kinds of stream are ignored.
void EndpointCall::OnIceBandwidthManagementDecision(const std::shared_ptr<endpoint::Stream>& stream,
                                                    zor::fwt::MaxBandwidth limits) {
    if (stream == nullptr || stream->GetKind() != zor::medialib::MEDIA_STREAM_AUDIO) {
        return;
    }
    const std::shared_ptr<endpoint::Payload> before =
        stream->GetHighestPrioritySendableCodecPayload();
    // The stricter direction sets the cap, and the factor 1000 turns the limits into bits per
    // second. With send 64, receive 48 and a current transmit value of 384, cap is 48000, transmit
    // 384000 and rate 48000. The 64-bit arithmetic matters for large limits: 5000000 becomes
    // 5000000000, which would wrap in 32 bits and is clamped to UINT32_MAX further down.
    const std::uint64_t cap =
        static_cast<std::uint64_t>(std::min(limits.send, limits.receive)) * 1000u;
    const std::uint64_t transmit =
        static_cast<std::uint64_t>(GetBandwidthInfo().m_CurrentTransmit) * 1000u;
    const std::uint64_t rate = std::min(cap, transmit);
    endpoint::PayloadList& sendable = stream->GetSendablePayloads();
    // Everything is reactivated before filtering, so each decision starts from the full list.
    // Otherwise codecs removed by an earlier, lower cap would stay off after the limit was raised.
    endpoint::ActivateAllPayloads(sendable);
    endpoint::DeactivatePayloadsByBandwidth(
        sendable, static_cast<unsigned int>(std::min<std::uint64_t>(rate, UINT32_MAX)));
    const std::shared_ptr<endpoint::Payload> chosen =
        stream->GetHighestPrioritySendableCodecPayload();
    if (chosen == nullptr) {
        m_category.Error("Bandwidth policies left us without a usable audio codec.");
        doHangup(false, 0, "");
        return;
    }
    // Telephone-event and comfort noise stay active, so DTMF survives.
    if (chosen != before) {
        m_category.Debug(
            "Due to audio bitrate capping at %u bps, the new audio codec is %s (%u bps)",
            static_cast<unsigned>(std::min<std::uint64_t>(cap, UINT32_MAX)),
            chosen->get_encoding_name().c_str(), chosen->GetBitrate());
    }
}

// ---- re-INVITEs

void EndpointCall::prepareForReinvite() {
    HardwareHandler* handler = GetCallHardwareHandler();
    // Gathering again is considered only when the call has a session and a manager and owns the
    // hardware. In all other cases the re-INVITE goes ahead at once through the last line.
    if (m_mediaSession != nullptr && m_iceManager != nullptr && m_endpointPtr != nullptr &&
        ownsHardware()) {
        // The role must be set before the query starts: OnIceCandidateQueryCompleted uses
        // IsControlling to choose onPrepareForReinviteSuccess for an established call.
        m_iceManager->SetControlling(true);
        bool needsQuery = false;
        for (const auto& stream : m_mediaSession->GetStreams()) {
            if (stream == nullptr || stream->IsDisabled()) {
                continue;
            }
            const KDIceState ice = IceStateOf(*stream);
            // A failed stream is put back to idle to give it another chance. Streams in other
            // states, such as completed ones, do not ask for a query by themselves.
            if (ice == zor::fwt::KDIS_Failed) {
                SetIceState(*stream, zor::fwt::KDIS_Idle);
                needsQuery = true;
            } else if (ice == zor::fwt::KDIS_Idle) {
                needsQuery = true;
            }
        }
        if (needsQuery && handler != nullptr &&
            handler->GetState() == HardwareHandler::State::MediaActive) {
            handler->OnUpdatedMediaSession();
            startIceQuery();
            // Success is not reported here, because the completed query does that. Falling through
            // would continue the re-INVITE before the new candidates were known.
            return;
        }
    }
    onPrepareForReinviteSuccess();
}

// Decides when the answer to a re-INVITE may go out: after the running checks, after fresh
// gathering, or immediately when there is no manager or session.
void EndpointCall::onReinviteAccept() {
    if (m_iceManager != nullptr && m_mediaSession != nullptr) {
        const endpoint::Session& session = *m_mediaSession;
        const bool running =
            endpoint::IceManager::IsAnyState(session, zor::fwt::KDIS_ProvisionalRunning) ||
            endpoint::IceManager::IsAnyState(session, zor::fwt::KDIS_FinalRunning);
        // Waiting applies only in the controlled role, with checks running and no stream still
        // idle. The acceptance is then queued behind successful completion; the callback captures
        // this and runs later, so it is wrapped by m_safety.
        if (m_endpointPtr != nullptr && ownsHardware() && !m_iceManager->IsControlling() &&
            !endpoint::IceManager::IsAnyState(session, zor::fwt::KDIS_Idle) && running) {
            m_iceManager->AddAdditionalSuccessfulProbeCompletionFunction(
                m_safety.Guard([this] { DispatchReinviteAccept(); }));
            return;
        }
        // Acceptance is not dispatched here. When gathering ends, the replying branch of
        // OnIceCandidateQueryCompleted takes it up.
        startIceQuery();
        return;
    }
    DispatchReinviteAccept();
}
