/*
 * Tells the far end of a call when the local side records, and reports the far end's recording to
 * this side. activate registers with the endpoint and picks up the calls already there; later
 * calls arrive through the endpoint callbacks. An ordinary call that becomes established gets a
 * CSTA session as its channel, kept in m_channels until the call ends. notify sends local changes
 * over the current call's channel, while OnIncomingRequest turns received documents into
 * state_changed. Most entry points check that they run on m_sequence, since the maps have no lock.
 */
#include "recording/RemoteEndpointRecordingNotificationAgent.h"

#include <stdexcept>
#include <vector>

#include "recording/RecordEventCodec.h"
#include "recording/Session.h"
#include "zor/log/Category.h"
#include "zor/sip/SipHeader.h"

namespace recording::details {

namespace {

// Calls with a non-zero conference marker get no notification channel.
bool IsOrdinary(const CallView& call) {
    return call.GetConferenceMarker() == 0;
}

}  // namespace

RemoteEndpointRecordingNotificationAgent::RemoteEndpointRecordingNotificationAgent(
    const std::weak_ptr<EndpointView>& endpoint)
    : NotificationAgentBase(endpoint) {
    m_log.Trace("%s(): enter", "RemoteEndpointRecordingNotificationAgent");
}

RemoteEndpointRecordingNotificationAgent::~RemoteEndpointRecordingNotificationAgent() {
    m_log.Trace("%s(): enter", "~RemoteEndpointRecordingNotificationAgent");
    std::map<const CallView*, Channel> channels;
    // Emptying the member first means that a callback arriving during this teardown finds no
    // channel to release a second time.
    channels.swap(m_channels);
    for (auto& [key, channel] : channels) {
        if (const std::shared_ptr<CallView> call = channel.call.lock()) {
            call->RemoveCallHandler(this);
        }
        channel.session->RemoveSessionHandler(this);
        channel.session->Remove();
    }
    // A call can turn up in the channels, in m_followed and in the endpoint's list, so
    // RemoveCallHandler may run several times for one call and has to tolerate that.
    for (const std::weak_ptr<CallView>& followed : m_followed) {
        if (const std::shared_ptr<CallView> call = followed.lock()) {
            call->RemoveCallHandler(this);
        }
    }
    // The endpoint is held weakly and may be gone already; the calls known from the two lists
    // above have been handled by then.
    if (const std::shared_ptr<EndpointView> endpoint = get_endpoint()) {
        endpoint->RemoveEndpointHandler(this);
        std::vector<std::shared_ptr<CallView>> calls;
        query_not_finished_calls(endpoint, calls);
        for (const auto& call : calls) {
            call->RemoveCallHandler(this);
        }
    }
}

// The list holds weak references, so following a call does not keep it alive. Expired entries and
// an older entry for the same call are dropped before the new one is added, which keeps one entry
// per live call.
void RemoteEndpointRecordingNotificationAgent::follow(const std::shared_ptr<CallView>& call) {
    call->AddCallHandler(this);
    std::erase_if(m_followed, [&](const std::weak_ptr<CallView>& followed) {
        const std::shared_ptr<CallView> alive = followed.lock();
        return !alive || alive == call;
    });
    m_followed.push_back(call);
}

// Expired entries are swept out along with the given call, so the list does not grow with calls
// that vanished without a final state.
void RemoteEndpointRecordingNotificationAgent::unfollow(CallView& call) {
    call.RemoveCallHandler(this);
    std::erase_if(m_followed, [&](const std::weak_ptr<CallView>& followed) {
        const std::shared_ptr<CallView> alive = followed.lock();
        return !alive || alive.get() == &call;
    });
}

// Appends to out without clearing it. Items the endpoint can't deliver are skipped, as are calls
// in the invalid or finished state.
void RemoteEndpointRecordingNotificationAgent::query_not_finished_calls(
    const std::shared_ptr<EndpointView>& endpoint, std::vector<std::shared_ptr<CallView>>& out) {
    const std::size_t count = endpoint->GetCallCount();
    for (std::size_t index = 0; index < count; ++index) {
        std::shared_ptr<CallView> call;
        if (!endpoint->GetCallItem(static_cast<unsigned>(index), call) || !call) {
            continue;
        }
        const int state = call->GetState();
        if (state != call_state::kInvalid && state != call_state::kFinished) {
            out.push_back(std::move(call));
        }
    }
}

// Creates the session, sets up networking for its call, stores it and only then listens to it.
// Returns null and leaves m_channels untouched if the endpoint creates no session.
std::shared_ptr<CstaSessionView>
RemoteEndpointRecordingNotificationAgent::make_notification_channel_for_call(
    const std::shared_ptr<EndpointView>& endpoint, const std::shared_ptr<CallView>& call) {
    m_log.Trace("%s(): enter", "make_notification_channel_for_call");
    std::shared_ptr<CstaSessionView> session = endpoint->CreateCSTASessionForCall(call);
    if (!session) {
        return nullptr;
    }
    endpoint->SetupCallNetworking(session->GetCall());
    // The subscript adds an empty entry for a new call. If the entry already holds a different
    // session, that one is detached and removed, or it would go on reporting to this agent with
    // nothing left to release it.
    Channel& channel = m_channels[call.get()];
    if (channel.session && channel.session != session) {
        channel.session->RemoveSessionHandler(this);
        channel.session->Remove();
    }
    channel.call = call;
    channel.session = session;
    session->AddSessionHandler(this);
    // A far end whose call comes up while we record learns it now, not only
    // at the next change of the local state.
    if (const std::shared_ptr<Session> active = find_active_session()) {
        send_state(endpoint, *session, call->GetCallId(), active->GetState());
    }
    return session;
}

// Does nothing for a call without a channel, so callers need not check first.
void RemoteEndpointRecordingNotificationAgent::release_notification_channel_for_call(
    CallView* call) {
    m_log.Trace("%s(): enter", "release_notification_channel_for_call");
    auto it = m_channels.find(call);
    if (it == m_channels.end()) {
        return;
    }
    // The session is moved out and its entry erased before Remove is called, so a callback that
    // leads back here finds no entry and returns.
    const std::shared_ptr<CstaSessionView> session = std::move(it->second.session);
    m_channels.erase(it);
    session->RemoveSessionHandler(this);
    session->Remove();
}

// The pointer serves purely as a lookup key and is not dereferenced.
std::shared_ptr<CstaSessionView> RemoteEndpointRecordingNotificationAgent::channel_for(
    const CallView* call) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    auto it = m_channels.find(call);
    return it == m_channels.end() ? nullptr : it->second.session;
}

// Both preconditions are tested before anything is registered, so a throw leaves the agent
// unattached.
void RemoteEndpointRecordingNotificationAgent::activate() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "activate");
    const std::shared_ptr<EndpointView> endpoint = get_endpoint();
    if (!endpoint) {
        throw std::runtime_error(RUNTIME_ERROR_CANT_ACTIVATE_ENDPOINT_IS_NULL);
    }
    if (!endpoint->IsCSTAEnabled()) {
        throw std::runtime_error(RUNTIME_ERROR_CANT_ACTIVATE_CSTA_SUPPORT_DISABLED);
    }
    endpoint->AddEndpointHandler(this);
    std::vector<std::shared_ptr<CallView>> calls;
    query_not_finished_calls(endpoint, calls);
    for (const auto& call : calls) {
        // Every unfinished call is followed, but a channel is made just for those already
        // established. For the others OnCallState makes it once they get there.
        follow(call);
        if (call->GetState() == call_state::kEstablished && IsOrdinary(*call)) {
            make_notification_channel_for_call(endpoint, call);
        }
    }
}

// Two causes stand for all states: Recording is sent as activation, and anything else as early
// stop. A paused recording therefore looks to the far end like a stopped one.
void RemoteEndpointRecordingNotificationAgent::send_state(
    const std::shared_ptr<EndpointView>& endpoint, CstaSessionView& channel,
    const std::string& call_id, KDRecordingSessionState state) {
    const int cause = state == KDRSS_Recording ? RecordEventCodec::kCauseActivation
                                               : RecordEventCodec::kCauseEarlyStop;
    const std::string document = endpoint->GetRecordEventCodec().make_document(call_id, cause);
    if (document.empty()) {
        return;  // the codec has logged why
    }
    channel.SendRequest(document);
}

// Only the current call's far end is informed. Having no current call, or one without a channel,
// is normal and returns quietly, whereas a lost endpoint throws, so callers must be ready for
// that.
void RemoteEndpointRecordingNotificationAgent::notify(KDRecordingSessionState state,
                                                      KDRSSReasonCode /*reason*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "notify");
    const std::shared_ptr<EndpointView> endpoint = get_endpoint();
    if (!endpoint) {
        throw std::runtime_error(RUNTIME_ERROR_CANT_NOTIFY_ENDPOINT_IS_NULL);
    }
    const std::shared_ptr<CallView> call = endpoint->GetCurrentCall();
    if (!call) {
        return;
    }
    const std::shared_ptr<CstaSessionView> channel = channel_for(call.get());
    if (!channel) {
        return;
    }
    send_state(endpoint, *channel, call->GetCallId(), state);
}

void RemoteEndpointRecordingNotificationAgent::OnIncomingCall(
    const std::shared_ptr<CallView>& call) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "OnIncomingCall");
    // Calls with a conference marker are dropped here already. OnOutgoingCall follows any call and
    // leaves that test to OnCallState.
    if (call && IsOrdinary(*call)) {
        follow(call);
    }
}

void RemoteEndpointRecordingNotificationAgent::OnOutgoingCall(
    const std::shared_ptr<CallView>& call) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "OnOutgoingCall");
    if (call) {
        follow(call);
    }
}

// An accepted transfer changes neither the channels nor the followed calls.
void RemoteEndpointRecordingNotificationAgent::OnCallTransferAccepted(
    const std::shared_ptr<CallView>& /*call*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "OnCallTransferAccepted");
}

void RemoteEndpointRecordingNotificationAgent::OnCallState(const std::shared_ptr<CallView>& call,
                                                           int state, int mode,
                                                           int /*previous_mode*/, int /*reason*/,
                                                           long /*extra*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "OnCallState");
    const std::shared_ptr<EndpointView> endpoint = get_endpoint();
    if (!endpoint || !call) {
        return;
    }
    // The call is over: its channel goes first, then the handler registration and the list entry.
    // The shared pointer in call keeps the object alive throughout.
    if (state == call_state::kInvalid || state == call_state::kFinished) {
        release_notification_channel_for_call(call.get());
        unfollow(*call);
    } else if (state == call_state::kEstablished && mode == call_mode::kActive) {
        // The count test stops repeated reports of the established state from creating a second
        // channel. While a presentation reinvite is pending no channel is made; a later state
        // report has to bring it.
        if (IsOrdinary(*call) && !call->IsPresentationReinvitePending() &&
            m_channels.count(call.get()) == 0) {
            make_notification_channel_for_call(endpoint, call);
        }
    }
}

void RemoteEndpointRecordingNotificationAgent::OnIncomingRequest(
    const std::shared_ptr<CstaSessionView>& session, long id, const std::string& xml) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_log.IsEnabledFor(zor::log::Priority::Trace)) {
        const std::string text = "Incoming request:\n" + xml;
        m_log.Trace("%s(): enter - %s", "OnIncomingRequest", text.c_str());
    }
    if (!session) {
        return;
    }
    // Every request on a channel is acknowledged, whatever it holds.
    session->SendResponse(id, "");
    const std::shared_ptr<EndpointView> endpoint = get_endpoint();
    const std::shared_ptr<CallView> call = session->GetEndpointCall();
    std::shared_ptr<RecordEventData> event;
    if (endpoint) {
        // Without an endpoint there is no codec, so event stays null and the request ends in the
        // warning below, as does an event whose call id differs.
        event = endpoint->GetRecordEventCodec().new_instance(xml);
    }
    // Only an event about this very call tells of the far end's recording.
    if (event && call && event->call_id == call->GetCallId()) {
        // Mirrors send_state: activation means Recording and every other cause means Stopped, so a
        // pause at the far end can't be told from a stop.
        const KDRecordingSessionState state =
            event->cause == RecordEventCodec::kCauseActivation ? KDRSS_Recording : KDRSS_Stopped;
        // Index 1 selects the call alternative of the subject, marking the state as the far end's
        // and not that of a local session.
        state_changed(this, NotificationSubject(std::in_place_index<1>, call), state, KDRSSRC_None);
        return;
    }
    // An engine's events may carry a focus URI with its PIN as password.
    m_log.Warn("%s: Unexpected request -> \n %s", "OnIncomingRequest",
               ::SipHeader::MaskMessageForTrace(xml).c_str());
}

void RemoteEndpointRecordingNotificationAgent::OnIncomingResponse(
    const std::shared_ptr<CstaSessionView>& session, long /*id*/, const std::string& /*request*/,
    const std::string& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "OnIncomingResponse");
    // A response with a body needs no further look; the SIP status is examined just for empty
    // ones.
    if (!session || !response.empty()) {
        return;
    }
    const int code = session->GetNextIncomingResponseSIPResultCode();
    // Provisional and success codes pass: 100 and 202 are silent, while 302 and 404 are logged.
    // The error is not passed on and the channel stays in place.
    if (code < 100 || code >= 300) {
        const std::string phrase = session->GetReasonPhrase(code);
        m_log.Error("%s: Sip status code [%d] - %s", "OnIncomingResponse", code, phrase.c_str());
    }
}

}  // namespace recording::details
