/*
 * Runs the DTLS handshakes of a session's streams and tells the call how they ended. DoHandshaking
 * takes addresses from completed ICE pairs, refuses streams that lack something, and gives the
 * others an event handler with a check list of packet paths. A client starts the first path at
 * once, while a server arms the timer and waits for OnHandshaked probes. Results return to the
 * event handler, which stores the keys and moves the list on; the call hears of success when no
 * stream is left RUNNING. One failure or a timeout ends the handshakes of all streams. The
 * manager's methods share the handler list, one timer and the state in each stream's DTLS record.
 */
#include "zor/dtls/DtlsManager.h"

#include <algorithm>

#include "zor/base/Timer.h"
#include "zor/dtls/DtlsCheckList.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/log/Category.h"
#include "zor/log/Context.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/TLSProfile.h"

namespace zor::dtls {

namespace {

const char* KindName(const endpoint::Stream& stream) {
    return endpoint::Stream::KindText(stream.GetKind());
}

// ICE pair state 5 is "completed".
bool IsPairCompleted(const zor::fwt::IceCandidatePair& pair) {
    return static_cast<int>(pair.state) == 5;
}

zor::net::ConnectionDesc PathDescription(const zor::net::inet_address& local,
                                         const zor::net::inet_address& remote) {
    return zor::net::ConnectionDesc{zor::net::ITT_UDP, local, remote, false, local, 0};
}

using HandshakingTimer =
    zor::base::MemberFunctionTimer<DtlsManager, &DtlsManager::OnHandshakingTimerExpired>;

}  // namespace

// --- event handler ---

DtlsManager::DtlsEventHandler::DtlsEventHandler(const std::shared_ptr<DtlsManager>& manager,
                                                const std::shared_ptr<DtlsMediaChannel>& channel,
                                                const std::shared_ptr<endpoint::Stream>& stream)
    : DtlsHandshakingHandlers(channel, stream, manager->client()),
      _manager(manager),
      _check_list(std::make_shared<DtlsCheckList>(manager->client())) {}

DtlsManager::DtlsEventHandler::~DtlsEventHandler() = default;

bool DtlsManager::DtlsEventHandler::IsOutgoingMultistream() const {
    return stream() && stream()->GetMediaType() == 6;
}

// Reports that a probe arrived on a path. If the check list does not accept the probe, nothing
// changes; otherwise the next path starts or the stream completes. On a server this leads to
// GetNextTriggeredPacketIO through DoNextPacketIOState.
void DtlsManager::DtlsEventHandler::OnHandshaked(const DtlsPacketIOState& probe) {
    auto manager = _manager.lock();
    if (!manager || !_check_list->PacketIOStateProbed(probe)) {
        return;
    }
    if (_check_list->state() == DtlsCheckList::RUNNING) {
        manager->DoNextPacketIOState(stream());
    } else if (_check_list->state() == DtlsCheckList::COMPLETED) {
        OnCompletedCheckList();
    }
}

void DtlsManager::DtlsEventHandler::OnHandshakeSucceded(std::shared_ptr<DtlsPacketIOState> state,
                                                        const std::string& profile,
                                                        const zor::sip::SRTPKey& our,
                                                        const zor::sip::SRTPKey& peer) {
    auto manager = _manager.lock();
    if (!manager || !state) {
        return;
    }
    // A path already marked failed gets no keys stored, but the list state below is still
    // examined, so the remaining paths are not held up.
    if (state->state == DTLS_STATE_FAILED) {
        manager->_log.Debug("Received successful DTLS response for %s, but it is no longer tracked",
                            state->toString().c_str());
    } else {
        auto ourKey = std::make_shared<zor::sip::SRTPKey>(our);
        auto peerKey = std::make_shared<zor::sip::SRTPKey>(peer);
        const auto& record = stream()->GetDtlsStream();
        // Fills the stream's own record in place, then appends copies of both profiles to the
        // stream and selects them for this component. Both sides share the negotiated suite but
        // have separate keys: ours for the local profile, the peer's for the remote one.
        const auto store = [&](zor::sip::SRTPProfile& local, zor::sip::SRTPProfile& remote) {
            local.suite = profile;
            local.key = ourKey;
            local.tag = 0;
            remote.suite = profile;
            remote.key = peerKey;
            remote.tag = 0;
            InsertAndSelectOurSecurityProfile(local, state->component);
            InsertAndSelectPeerSecurityProfile(remote, state->component);
        };
        if (state->component == DTLS_COMPONENT_RTP) {
            store(*record->localRtpProfile, *record->peerRtpProfile);
        } else if (state->component == DTLS_COMPONENT_RTCP) {
            store(*record->localRtcpProfile, *record->peerRtcpProfile);
        }
        manager->_log.Debug("Processing successful DTLS handshake %s", state->toString().c_str());
        // Comes after the profiles are stored: this call can complete the list, and the call
        // object may then be told of success, at which point the stream must already have its
        // keys.
        _check_list->PacketIOStateSucceeded(state);
    }
    if (_check_list->state() == DtlsCheckList::RUNNING) {
        manager->DoNextPacketIOState(stream());
    } else if (_check_list->state() == DtlsCheckList::COMPLETED) {
        OnCompletedCheckList();
    }
}

void DtlsManager::DtlsEventHandler::OnCompletedCheckList() {
    auto manager = _manager.lock();
    if (!manager) {
        return;
    }
    // Must precede OnHandshakeSucceeded, which searches for streams still RUNNING; otherwise this
    // stream would hold back its own completion.
    stream()->GetDtlsStream()->state = COMPLETED;
    manager->_log.Debug("DTLS handshake completed for the %s stream", KindName(*stream()));
    // Lowers the active flag, so a late result for this stream is no longer delivered.
    TerminateHandshaking();
    manager->OnHandshakeSucceeded(std::static_pointer_cast<DtlsEventHandler>(shared_from_this()));
}

void DtlsManager::DtlsEventHandler::OnHandshakingFailed(std::shared_ptr<DtlsPacketIOState> state,
                                                        DtlsError error) {
    // The strong reference keeps the manager alive through the calls below, which go on to notify
    // the call object.
    auto manager = _manager.lock();
    if (!manager || !state) {
        return;
    }
    {
        zor::log::Context context(std::string("dtlscl - ") + KindName(*stream()) + "/" +
                                  dtlsComponent2str(state->component));
        // A failure that arrives after the list has completed must not undo a finished handshake,
        // so it is ignored.
        if (_check_list->state() == DtlsCheckList::COMPLETED) {
            return;
        }
        manager->_log.Debug("DTLS handshaking for the %s failed with error %s",
                            state->toString().c_str(), dtlsError2str(error));
        _check_list->PacketIOStateFailed(state, error);
    }
    // One failed path is enough to fail the stream, and through the manager the whole set; the
    // remaining paths are not tried.
    manager->OnHandshakingFailure(stream(), error);
}

// --- manager ---

DtlsManager::DtlsManager(DtlsCall& call, bool client)
    : _call(call), _log(zor::log::Category::GetInstance("endpoint.DtlsManager")), _client(client) {}

DtlsManager::~DtlsManager() {
    // The timer holds a plain pointer to this manager, so it goes first and cannot fire into a
    // half-destroyed object.
    _handshaking_timer.reset();
    for (const auto& handler : _handlers) {
        // The RTP graph is handed shared references to handlers, so a handler can outlive the
        // manager; it is detached before the list lets go of it.
        handler->DetachManager();
    }
    _handlers.clear();
}

bool DtlsManager::timer_running() const {
    return _handshaking_timer && _handshaking_timer->is_started();
}

// Resets the four addresses of the DTLS record and fills in those whose ICE pair is completed. An
// address left unspecified marks a component without a usable path, which DoHandshaking tests
// later. The stream must have a DTLS record, as the pointer is dereferenced unchecked.
void DtlsManager::PrepareStream(const std::shared_ptr<endpoint::Stream>& stream) {
    auto& record = *stream->GetDtlsStream();
    for (auto* address : {&record.localRtpAddress, &record.localRtcpAddress,
                          &record.remoteRtpAddress, &record.remoteRtcpAddress}) {
        // Clears what an earlier run left while keeping the address family: AF_INET6 stays
        // AF_INET6, and any other value, including an unset family, becomes AF_INET.
        const int family = address->family();
        *address = zor::net::inet_address::any_from(family == AF_INET6 ? AF_INET6 : AF_INET, 0);
    }
    const auto& rtp = stream->GetIceRtpPair();
    if (IsPairCompleted(rtp)) {
        record.localRtpAddress = rtp.local.address;
        record.remoteRtpAddress = rtp.remote.address;
    }
    const auto& rtcp = stream->GetIceRtcpPair();
    if (IsPairCompleted(rtcp)) {
        record.localRtcpAddress = rtcp.local.address;
        record.remoteRtcpAddress = rtcp.remote.address;
    }
}

void DtlsManager::DoHandshaking(const std::shared_ptr<endpoint::Session>& session) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    _log.Info("Beginning DTLS Handshaking...");
    if (!_call.HasEndpoint()) {
        return;
    }
    // One timer serves all streams. Off any dispatcher none is created and the handshakes run
    // without a time limit, which is why later uses test the pointer first.
    if (!_handshaking_timer) {
        if (auto* current = zor::net::IOChannelDispatcher::GetCurrentDispatcher()) {
            _handshaking_timer = std::make_unique<HandshakingTimer>(*current, this);
        }
    }
    // Event handlers are built from this shared pointer, so the manager must itself be owned by
    // one. It also keeps the manager alive if a failure callback below drops other references.
    auto self = shared_from_this();
    if (!session) {
        return;
    }
    // Streams refused for lack of addresses, channels, credentials or a
    // media channel; when nothing else starts, the call hears of them.
    std::vector<std::shared_ptr<endpoint::Stream>> refused;
    bool started = false;
    for (const auto& stream : session->GetStreams()) {
        if (!stream || stream->IsDisabled()) {
            continue;
        }
        PrepareStream(stream);
        const char* kind = KindName(*stream);
        const auto& channels = stream->GetTransportChannels();
        if (!stream->GetRemoteRtpAddress().is_specified() || !channels || !channels->rtp_io()) {
            _log.Debug(
                "Refusing to DTLS handshaking for the %s stream since we don't have remote RTP "
                "address/port or transport channel assigned",
                kind);
            refused.push_back(stream);
            continue;
        }
        const bool mux = stream->IsRtcpMuxInUse();
        // With multiplexing RTCP travels on the RTP path, so a separate RTCP address and channel
        // are required only without it.
        if (!mux && (!stream->GetRemoteRtcpAddress().is_specified() || !channels->rtcp_io())) {
            _log.Debug(
                "Refusing to DTLS handshaking for the %s stream since we don't use multiplexing "
                "and don't have remote RTCP address/port or transport channel assigned",
                kind);
            refused.push_back(stream);
            continue;
        }
        if (!stream->GetLocalFingerprint() || !stream->GetRemoteFingerprint()) {
            _log.Debug(
                "Refusing to DTLS handshaking %s stream since we don't have selected security "
                "profiles for both sides",
                kind);
            refused.push_back(stream);
            continue;
        }
        auto channel =
            _call.GetMediaChannelHolder().GetMediaChannel(stream->GetKind(), stream->GetIndex());
        if (!channel) {
            _log.Debug("No media channel is available for the %s stream", kind);
            refused.push_back(stream);
            continue;
        }
        // Keeps one handler per stream. Lookups return the first match, so an old entry left in
        // place would hide the new one.
        if (auto old = FindEventHandlerByStream(stream)) {
            EraseHandler(old);
        }
        auto handler = std::make_shared<DtlsEventHandler>(self, channel, stream);
        _handlers.push_back(handler);

        auto& record = *stream->GetDtlsStream();
        // A handshake starts from IDLE only. A stream in another state counts neither as started
        // nor as refused, so it cannot by itself cause the failure at the end.
        if (record.state != IDLE) {
            _log.Debug("Will not DTLS handshaking for %s stream.  In the %s state, not %s", kind,
                       dtlsStreamState2str(record.state), "IDLE");
            continue;
        }
        const bool localOk = (mux && record.localRtpAddress.is_specified()) ||
                             record.localRtcpAddress.is_specified();
        const bool remoteOk = (mux && record.remoteRtpAddress.is_specified()) ||
                              record.remoteRtcpAddress.is_specified();
        if (!localOk || !remoteOk) {
            _log.Debug("Will not DTLS handshaking for %s stream, because no endpoints defined",
                       kind);
            refused.push_back(stream);
            continue;
        }
        auto& list = *handler->check_list();
        // The RTP path goes in first; RTCP gets its own only without multiplexing. A multiplexed
        // stream thus has one entry and any other has two.
        list.AddPacketIOState(std::make_shared<DtlsPacketIOState>(
            DTLS_COMPONENT_RTP, PathDescription(record.localRtpAddress, record.remoteRtpAddress)));
        if (!mux) {
            list.AddPacketIOState(std::make_shared<DtlsPacketIOState>(
                DTLS_COMPONENT_RTCP,
                PathDescription(record.localRtcpAddress, record.remoteRtcpAddress)));
        }
        list.print(kind, _log);
        if (list.empty()) {
            _log.Error("We did not wind up with any transport channels for the %s stream", kind);
            record.state = FAILED;
            // This stops and removes the handlers of all streams, including those started earlier
            // in the loop, so the method returns instead of going on to the next stream.
            OnHandshakingFailure(stream, DTLS_NO_CANDIDATE_PAIRS);
            return;
        }
        // Set before anything is sent, because OnHandshakeSucceeded waits for RUNNING streams:
        // another stream finishing first must find this one still pending.
        record.state = RUNNING;
        started = true;
        // The peer's fingerprint goes in first, since SetOurCredentials hands the object to the
        // graph and raises the active flag.
        handler->SetPeerCredentials(stream->GetRemoteFingerprint());
        handler->SetOurCredentials(stream->GetLocalFingerprint());
        if (_client) {
            DoNextPacketIOState(stream);
        } else if (_handshaking_timer) {
            // The server sends nothing yet and only limits how long it waits for the peer. The
            // timer is shared, so each stream started here restarts it and the limit counts from
            // the last one.
            _handshaking_timer->stop();
            _handshaking_timer->expires_from_now(
                static_cast<unsigned long long>(kHandshakingTimeoutMs));
        }
    }
    // Refused streams matter only when nothing started. With one stream refused and another
    // started, the handshake goes on and the refused stream keeps its state; with both refused,
    // both become FAILED and the call is told once, through the first of them.
    if (!started && !refused.empty()) {
        for (const auto& stream : refused) {
            stream->GetDtlsStream()->state = FAILED;
        }
        OnHandshakingFailure(refused.front(), DTLS_NO_CANDIDATE_PAIRS);
    }
}

// Null streams and streams without a DTLS record do not match, so a session with no streams gives
// false.
bool DtlsManager::IsAnyState(const endpoint::Session& session, DtlsStreamState state) {
    const auto& streams = session.GetStreams();
    return std::any_of(streams.begin(), streams.end(), [state](const auto& stream) {
        return stream && stream->GetDtlsStream() && stream->GetDtlsStream()->state == state;
    });
}

// Starts the next path of one stream's check list. It does nothing when the stream has no handler,
// for instance after TerminateAll, or when the list has no path to offer.
void DtlsManager::DoNextPacketIOState(const std::shared_ptr<endpoint::Stream>& stream) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    auto handler = FindEventHandlerByStream(stream);
    if (!handler) {
        return;
    }
    auto& list = *handler->check_list();
    // A client works through its list in its own order; a server takes paths from the triggered
    // side of the list, which follows the peer's probes.
    auto next = _client ? list.GetNextOrdinaryPacketIO() : list.GetNextTriggeredPacketIO();
    if (!next) {
        return;
    }
    // Each new path gets the full timeout again, so the limit applies to a single step and not to
    // the whole handshake. The timer is left alone when there was no next path.
    if (_handshaking_timer) {
        _handshaking_timer->stop();
        _handshaking_timer->expires_from_now(
            static_cast<unsigned long long>(kHandshakingTimeoutMs));
    }
    handler->DoHandshaking(std::move(next));
}

void DtlsManager::OnHandshakeSucceeded(const std::shared_ptr<DtlsEventHandler>& handler) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    _log.Info("Dtls handshake succeeded for the %s stream.", KindName(*handler->stream()));
    // With two streams RUNNING, the first to finish returns here and the second goes on to notify
    // the call. Disabled streams are skipped by the search and cannot delay completion.
    if (FindEventHandlerByState(RUNNING)) {
        return;
    }
    // Removed before the call is notified, so a timeout cannot follow a reported success.
    _handshaking_timer.reset();
    _call.OnDtlsHandshakeCompleted();
}

void DtlsManager::TerminateAll() {
    while (!_handlers.empty()) {
        // The handler leaves the vector before it is stopped, and the local reference keeps it
        // alive meanwhile. No iterator is held across the call out, and the loop ends because the
        // vector shrinks on each pass.
        auto handler = std::move(_handlers.back());
        _handlers.pop_back();
        handler->TerminateHandshaking();
    }
}

// Ends the handshakes of all streams because one has failed. The stream may be null, in which case
// the log gets an empty name and no record is marked.
void DtlsManager::OnHandshakingFailure(const std::shared_ptr<endpoint::Stream>& stream,
                                       DtlsError error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    _log.Info("The %s stream was declared dead due to DTLS handshaking failure.",
              stream ? KindName(*stream) : "");
    if (stream) {
        stream->GetDtlsStream()->state = FAILED;
    }
    // The order matters: without the timer no timeout can report a second failure, and with the
    // handlers stopped no late result is delivered. The call is told last, when the manager has
    // nothing left in progress.
    _handshaking_timer.reset();
    TerminateAll();
    _call.OnDtlsHandshakingFailure(error);
}

// The timer belongs to no single stream, so its expiry stops them all and the call gets one
// timeout error.
void DtlsManager::OnHandshakingTimerExpired() {
    _log.Info("The streams was declared dead due to DTLS handshaking timeout.");
    _handshaking_timer.reset();
    TerminateAll();
    _call.OnDtlsHandshakingFailure(DTLS_HANDSHAKING_TIMEOUT);
}

// Compares streams by pointer, not by content, and gives an empty pointer when none matches.
std::shared_ptr<DtlsManager::DtlsEventHandler> DtlsManager::FindEventHandlerByStream(
    const std::shared_ptr<endpoint::Stream>& stream) const {
    for (const auto& handler : _handlers) {
        if (handler->stream() == stream) {
            return handler;
        }
    }
    return {};
}

// Gives the first handler whose enabled stream is in the wanted state. A handler in the list must
// have a stream with a DTLS record, unless the stream is null or disabled.
std::shared_ptr<DtlsManager::DtlsEventHandler> DtlsManager::FindEventHandlerByState(
    DtlsStreamState state) const {
    for (const auto& handler : _handlers) {
        const auto& stream = handler->stream();
        if (stream && !stream->IsDisabled() && stream->GetDtlsStream()->state == state) {
            return handler;
        }
    }
    return {};
}

// A handler that is not in the list is ignored. One that is found is detached before removal,
// since others may still hold a reference to it.
void DtlsManager::EraseHandler(const std::shared_ptr<DtlsEventHandler>& handler) {
    auto it = std::find(_handlers.begin(), _handlers.end(), handler);
    if (it != _handlers.end()) {
        (*it)->DetachManager();
        _handlers.erase(it);
    }
}

}  // namespace zor::dtls
