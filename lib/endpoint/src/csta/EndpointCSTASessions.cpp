/*
 * Keeps an endpoint's CSTA sessions and links them to SIP signalling. CallbacksCSTACall receives
 * the SIP callbacks of a CSTA-only call, answers the peer where needed and passes results to its
 * session. EndpointCSTASessions owns the list: a new session is appended before its creation is
 * announced, and a removed one leaves the list before its removal is announced. SessionView adapts
 * a session to the interface used by the recording code, relaying two of its events. Operations
 * that change the list or the setting check m_sequence and take no lock here.
 */
#include "endpoint/EndpointCSTASessions.h"

#include <algorithm>

#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "recording/EndpointView.h"
#include "zor/base/Exception.h"
#include "zor/log/Category.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipByeService.h"
#include "zor/sip/SipClient.h"
#include "zor/sip/SipInfoService.h"
#include "zor/sip/SipInviteResponseAcceptor.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipNotifyService.h"
#include "zor/sip/SipOptionsService.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipReferService.h"
#include "zor/sip/SipReinviteService.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipURLParser.h"

namespace {

// Read once when the collection is constructed, with false as the default, and written by
// SetCSTASettings.
constexpr const char* kEnableCstaKey = "EnableCSTA";

// The re-INVITE states count too, because a dialog being renegotiated has already been
// established. onCliInviteFinished uses this to decide whether a surplus dialog needs a BYE.
bool IsConfirmed(zor::sip::CallDialogState state) {
    using zor::sip::CallDialogState;
    return state == CallDialogState::ESTABLISHED || state == CallDialogState::REINVITE_PENDING ||
           state == CallDialogState::REINVITE_ACCEPTED;
}

// The request a client sent.
std::shared_ptr<SipRequest> RequestOf(const zor::sip::SipClient* client) {
    // Returns a shared pointer, so the request outlives the client when the caller deletes the
    // client afterwards. A null client gives a null request.
    return client != nullptr ? client->m_request : nullptr;
}

// A session as the recording notices see it.
class SessionView : public recording::CstaSessionView {
public:
    explicit SessionView(std::shared_ptr<EndpointCSTASession> session)
        : m_session(std::move(session)) {}

    std::shared_ptr<recording::CallView> GetEndpointCall() const override {
        // The session holds the call itself, but the caller wants the view of it, so the
        // endpoint's calls are searched for the one with the same id. The result is null for a
        // session without a call, or when the endpoint no longer lists the call.
        const std::shared_ptr<EndpointCall>& call = m_session->GetEndpointCall();
        if (!call) {
            return nullptr;
        }
        EndpointBase& endpoint = m_session->GetEndpoint();
        for (unsigned i = 0; i < endpoint.GetCallCount(); ++i) {
            std::shared_ptr<recording::CallView> view;
            // An index that yields no item or an empty view is skipped, and the search goes on.
            if (endpoint.GetCallItem(i, view) && view && view->GetCallId() == call->GetCallId()) {
                return view;
            }
        }
        return nullptr;
    }
    zor::sip::Call* GetCall() const override { return m_session->GetCall(); }
    void SendRequest(const std::string& xml) override { m_session->SendRequest(xml); }
    void SendResponse(long id, const std::string& xml) override {
        m_session->SendResponse(id, xml);
    }
    int GetNextIncomingResponseSIPResultCode() override {
        return m_session->GetNextIncomingResponseSIPResultCode();
    }
    std::string GetReasonPhrase(int code) const override { return SipStatusCode(code).GetReason(); }
    // A call has one session, which a conference may share: one that other
    // handlers still listen to stays (false), the view only lets go of it.
    bool Remove() override {
        // Each relay of this view is registered as one handler of the session. With one relay here
        // and a count of 2, somebody else is listening and the session stays; with a count of 1 it
        // is removed.
        if (m_session->HandlerCount() > m_relays.size()) {
            return false;
        }
        return m_session->Remove();
    }
    void AddSessionHandler(recording::CstaSessionViewEventHandler* handler) override;
    void RemoveSessionHandler(recording::CstaSessionViewEventHandler* handler) override;

private:
    // Passes the two events the notices take on, with this view as the session.
    class Relay : public EndpointCSTASessionEventHandlerDefaultImpl {
    public:
        // Keeps a plain reference to the view, which is sound because the view owns its relays and
        // they end with it.
        Relay(SessionView& view, recording::CstaSessionViewEventHandler* handler)
            : view(view), handler(handler) {}
        void OnIncomingRequest(const EndpointCSTASessionPtr&, long id,
                               const std::string& request) override {
            // The session argument is ignored and the view passed instead, since the recording
            // handler knows only the view type.
            handler->OnIncomingRequest(view.Self(), id, request);
        }
        void OnIncomingResponse(const EndpointCSTASessionPtr&, long id, const std::string& request,
                                const std::string& response) override {
            handler->OnIncomingResponse(view.Self(), id, request, response);
        }
        SessionView& view;
        recording::CstaSessionViewEventHandler* handler;
    };

public:
    // Must be set right after construction, as CreateSessionForCall does, or Self() yields null
    // and handlers get a null session. It is weak so that the view does not keep itself alive.
    std::weak_ptr<SessionView> self;
    std::shared_ptr<recording::CstaSessionView> Self() const { return self.lock(); }
    // The session is shared and may outlive this view, so its pointers to the relays have to be
    // withdrawn before the relays are destroyed.
    ~SessionView() override {
        for (auto& relay : m_relays) {
            m_session->RemoveHandler(relay.get());
        }
    }

private:
    // Shared ownership keeps the session valid for as long as the view exists, including the
    // destructor's calls on it.
    std::shared_ptr<EndpointCSTASession> m_session;
    std::vector<std::unique_ptr<Relay>> m_relays;
};

void SessionView::AddSessionHandler(recording::CstaSessionViewEventHandler* handler) {
    if (handler == nullptr) {
        return;
    }
    // A handler is registered once at most. A second relay for it would deliver each event twice,
    // and RemoveSessionHandler, which stops at the first match, would leave one behind.
    for (const auto& relay : m_relays) {
        if (relay->handler == handler) {
            return;
        }
    }
    // Relays are held through unique_ptr so their addresses stay the same when the vector grows;
    // the session keeps those addresses.
    m_relays.push_back(std::make_unique<Relay>(*this, handler));
    m_session->AddHandler(m_relays.back().get());
}

void SessionView::RemoveSessionHandler(recording::CstaSessionViewEventHandler* handler) {
    for (auto it = m_relays.begin(); it != m_relays.end(); ++it) {
        if ((*it)->handler == handler) {
            // Unregister first, then erase: erasing destroys the relay, and the session must not
            // still point to it. A handler that was never added changes nothing.
            m_session->RemoveHandler(it->get());
            m_relays.erase(it);
            return;
        }
    }
}

}  // namespace

// ---- the CSTA-only call

CallbacksCSTACall::CallbacksCSTACall(EndpointCSTASession& session, EndpointBase& endpoint,
                                     const std::string& remote)
    : CSTACall(remote, &endpoint),
      m_session(&session),
      m_log(zor::log::Category::GetInstance("endpoint.csta")) {
    // Both constructors make this setting. In the other direction, onRefer turns down REFER
    // requests from the peer.
    setUseREFER(false);
}

CallbacksCSTACall::CallbacksCSTACall(EndpointCSTASession& session, EndpointBase& endpoint,
                                     const zor::sip::SipInviteService& service)
    : CSTACall(service, &endpoint),
      m_session(&session),
      m_log(zor::log::Category::GetInstance("endpoint.csta")) {
    setUseREFER(false);
}

CallbacksCSTACall::~CallbacksCSTACall() = default;

// The flag in known is needed because OK is returned both for code 0 and for codes without a
// mapping. Code 7, for example, falls to the default and gives OK with known set to false, so a
// caller must look at the flag before using the result.
KDTError CallbacksCSTACall::ToKDTError(Error error, bool& known) {
    known = true;
    switch (static_cast<int>(error)) {
        case 0:
            return KDTError::OK;
        case 1:
            return KDTError::IncorrectFormat;
        case 2:
            return KDTError::WrongState;
        case 3:
            return KDTError::FailConnect;
        case 4:
            return KDTError::FailNoResponse;
        case 5:
            return KDTError::FailDecline;
        case 6:
        // Two different codes end in the same result, so the original one cannot be recovered from
        // it.
        case 8:
            return KDTError::FailNegativeReply;
        case 9:
            return KDTError::FailCancelled;
        case 10:
            return KDTError::AckTimeout;
        case 11:
            return KDTError(20016);
        case 24:
            return KDTError::DspOtherFailure;
        case 26:
            return KDTError::MediaEngineShutdown;
        case 27:
            return KDTError::ParticipantTimedOut;
        case 28:
            return KDTError::ParticipantRemovedByHost;
        case 29:
            return KDTError::ConferenceTerminatedByHost;
        case 30:
            return KDTError::HostNotArrived;
        case 31:
            return KDTError::HostLeft;
        case 32:
            return KDTError::HostNotArrivedOrLeft;
        default:
            known = false;
            return KDTError::OK;
    }
}

void CallbacksCSTACall::onError(Error error) {
    bool known = false;
    const KDTError mapped = ToKDTError(error, known);
    // Errors without a mapping are dropped here and do not reach the session.
    if (known && m_session != nullptr) {
        m_session->onError(mapped);
    }
}

void CallbacksCSTACall::onGenericFailure(zor::sip::SipInviteClient* client,
                                         const std::shared_ptr<SipResponse>& response) {
    m_log.Info("[%s] INVITE has failed, negative status %d \"%s\"", callId.c_str(),
               response->GetStatus().GetCode(), response->GetStatus().GetReason().c_str());
    if (m_session != nullptr) {
        // Has to run before deleteClient below, because the request is read from the client.
        m_session->onResponseFailed(RequestOf(client), response->GetStatus());
    }
    // The state is read after the session has been told and the client deleted, so a call that
    // reached Finished in the meantime is not hung up again.
    if (deleteClient(client) && state != Finished) {
        hangupBecause(response);
    }
}

// An INVITE that is forked on its way can create several dialogs. The active one is kept, and any
// other is ended here once the INVITE is over.
void CallbacksCSTACall::onCliInviteFinished(Dialog* dialog) {
    m_log.Trace("[%s] Client INVITE finished", callId.c_str());
    if (dialog == nullptr || dialog == activeDialog.get()) {
        return;
    }
    // A confirmed dialog exists at the peer as well, so it is closed with a BYE before the local
    // object goes. One that was never confirmed is just deleted.
    if (IsConfirmed(dialog->GetDialogState())) {
        sendBye(dialog, 0, "");
    }
    m_log.Trace("Removing dialog because client invite finished");
    deleteInactiveDialog(dialog);
}

void CallbacksCSTACall::onCliInviteTimeout(Dialog* dialog) {
    m_log.Notice("[%s] Client INVITE timed out", callId.c_str());
    // A timeout on another dialog removes that dialog alone and leaves the call running. Only a
    // timeout on the active dialog goes on to the error and the hang-up.
    if (dialog != activeDialog.get()) {
        m_log.Debug("Removing dialog because the client invite timed out");
        deleteInactiveDialog(dialog);
        return;
    }
    // The error is reported before the hang-up, so the session learns the reason ahead of the
    // state change.
    onError(ERROR_NO_RESPONSE);
    doHangup(false, 0, "");
}

void CallbacksCSTACall::onCliInviteFailed(Dialog* dialog,
                                          const std::shared_ptr<SipResponse>& response) {
    m_log.Trace("[%s] Client INVITE failed with negative status %d \"%s\"", callId.c_str(),
                response->GetStatus().GetCode(), response->GetStatus().GetReason().c_str());
    if (m_session != nullptr) {
        // The session is told whichever dialog failed; the test below decides only whether the
        // whole call ends or just that dialog.
        m_session->onInviteFailed(response->GetStatus());
    }
    if (dialog != nullptr && dialog == activeDialog.get()) {
        hangupBecause(response);
    } else {
        deleteInactiveDialog(dialog);
    }
}

void CallbacksCSTACall::onSrvInvite(Dialog* /*dialog*/) {
    m_log.Trace("[%s] INVITE received", callId.c_str());
    if (m_session != nullptr) {
        m_session->onInvite();
    }
}

void CallbacksCSTACall::onSrvReinvite(Dialog* dialog) {
    m_log.Trace("%s: [%s] re-INVITE received. Rejected, because unsupported here", "onSrvReinvite",
                callId.c_str());
    if (dialog != nullptr) {
        if (zor::sip::SipReinviteService* service = dialog->GetReinviteService()) {
            // 488 is "Not Acceptable Here". In SIP a refused re-INVITE leaves the existing session
            // as it was, so the call continues.
            service->ReinviteReject(SipStatusCode(488), nullptr);
        }
    }
}

void CallbacksCSTACall::onSrvReinviteAck(Dialog* /*dialog*/) {
    m_log.Trace("%s: [%s] re-INVITE ACK received", "onSrvReinviteAck", callId.c_str());
}

void CallbacksCSTACall::onBye(Dialog* dialog, const std::shared_ptr<SipRequest>& /*request*/) {
    m_log.Trace("[%s] BYE received", callId.c_str());
    if (dialog == nullptr) {
        return;
    }
    // The BYE is answered whether or not the dialog is the active one, and before Hangup() changes
    // the state of the call.
    if (zor::sip::SipByeService* service = dialog->GetByeService()) {
        service->ReplyResponse(SipStatusCode(200));
    }
    // Only a BYE on the active dialog ends the call; on another dialog the answer above is all
    // that happens.
    if (dialog == activeDialog.get()) {
        Hangup();
    } else {
        m_log.Info("BYE while disconnecting - let it time out");
    }
}

// Incoming CSTA requests arrive here as INFO bodies. The checks run from the dialog to the body,
// its type and the endpoint's setting; the first that applies sends a final answer and returns, so
// the session sees only requests that passed them all.
void CallbacksCSTACall::onInfo(Dialog* dialog) {
    m_log.Trace("[%s] Info Request received", callId.c_str());
    zor::sip::SipInfoService* service = dialog != nullptr ? dialog->GetInfoService() : nullptr;
    if (service == nullptr) {
        return;
    }
    if (dialog != activeDialog.get()) {
        // Not the session's dialog (RFC 3261 section 12.2.2).
        service->ReplyResponse(SipStatusCode(481));
        return;
    }
    const std::shared_ptr<SipPayload> payload = service->GetPayload();
    // An INFO without a body is valid but carries nothing for the session, so it is accepted with
    // 200 and not passed on.
    if (!payload) {
        service->ReplyResponse(SipStatusCode(200));
        return;
    }
    const SipMediaType& type = payload->GetMediaType();
    // 415 is "Unsupported Media Type". A body of type application must also have the CSTA XML
    // subtype to get through.
    if (type.m_nType != SipMediaType::TYPE_APPLICATION ||
        type.m_nSubType != SipMediaType::SUBTYPE_CSTA_XML) {
        service->ReplyResponse(SipStatusCode(415));
        return;
    }
    // With CSTA switched off, or no endpoint info at all, the peer gets the same 415 as for a
    // foreign body type.
    if (endpointInfo == nullptr || !endpointInfo->IsCSTAEnabled()) {
        service->ReplyResponse(SipStatusCode(415));
        return;
    }
    // Only a provisional answer is sent at this point, before the session starts on the request.
    // The final answer is not given in this method.
    service->ReplyProvisionalResponse(SipStatusCode(100));
    if (m_session != nullptr) {
        m_session->onRequest(service->GetRequest());
    }
}

void CallbacksCSTACall::onOptions(Dialog* dialog) {
    m_log.Trace("[%s] OPTIONS Request received", callId.c_str());
    if (dialog != nullptr) {
        if (zor::sip::SipOptionsService* service = dialog->GetOptionsService()) {
            // Refusing with a final status ends the peer's request at once; without any answer it
            // would have to run into its timeout.
            service->ReplyResponse(SipStatusCode(488));
        }
    }
}

void CallbacksCSTACall::onRefer(Dialog* dialog) {
    m_log.Debug("Refer Request received, but not supported here");
    if (dialog != nullptr) {
        if (zor::sip::SipReferRequestAcceptor* acceptor = dialog->GetReferAcceptor()) {
            acceptor->ReferReject(SipStatusCode(488));
        }
    }
}

void CallbacksCSTACall::onNotify(Dialog* dialog) {
    m_log.Debug("Notify Request received, but not supported here");
    if (dialog != nullptr) {
        if (zor::sip::SipNotifyService* service = dialog->GetNotifyService()) {
            // Like OPTIONS and REFER above, NOTIFY is refused with 488 and the session is not
            // told.
            service->ReplyResponse(SipStatusCode(488));
        }
    }
}

void CallbacksCSTACall::onInfoResponse(InfoClient* client,
                                       const std::shared_ptr<SipResponse>& response) {
    // Taken before deleteClient, after which the client must not be used. The shared pointer keeps
    // the request alive for the session calls below.
    const std::shared_ptr<SipRequest> request = RequestOf(client);
    deleteClient(client);
    const bool positive = response->GetStatus().IsSuccess();
    m_log.Trace("[%s] %s Info Response received", callId.c_str(),
                positive ? "Positive" : "Negative");
    if (m_session == nullptr) {
        return;
    }
    // The session gets the whole response on success but only the status on failure. A 200 goes to
    // onResponse, a 415 to onResponseFailed.
    if (positive) {
        m_session->onResponse(request, response);
    } else {
        m_session->onResponseFailed(request, response->GetStatus());
    }
}

void CallbacksCSTACall::onInfoFailed(InfoClient* client) {
    const std::shared_ptr<SipRequest> request = RequestOf(client);
    if (m_session != nullptr) {
        // This callback brings no response, so the failure is reported with 408, "Request
        // Timeout", made up locally.
        m_session->onResponseFailed(request, SipStatusCode(408));
    }
    deleteClient(client);
}

void CallbacksCSTACall::onQueuedInfoDropped(const PayloadPtr& payload) {
    if (m_session == nullptr || !payload) {
        return;
    }
    m_log.Trace("[%s] Queued CSTA request dropped", callId.c_str());
    // A queued request has no client to read it from, so it is built from the payload. The session
    // then sees the same kind of failure, with 408, as for an INFO that was sent and not answered.
    m_session->onResponseFailed(DroppedInfoRequest(payload), SipStatusCode(408));
}

void CallbacksCSTACall::onOptionsResponse(OptionsClient* client,
                                          const std::shared_ptr<SipResponse>& response) {
    // OPTIONS results go to the same two session methods as INFO results, so the session handles
    // them alike. Here the client is deleted last, after either branch.
    const std::shared_ptr<SipRequest> request = RequestOf(client);
    if (response->GetStatus().IsSuccess()) {
        m_log.Trace("[%s] Positive Options Response received", callId.c_str());
        if (m_session != nullptr) {
            m_session->onResponse(request, response);
        }
    } else {
        m_log.Debug("[%s] Negative Options Response received", callId.c_str());
        if (m_session != nullptr) {
            m_session->onResponseFailed(request, response->GetStatus());
        }
    }
    deleteClient(client);
}

void CallbacksCSTACall::onOptionsFailed(OptionsClient* client) {
    if (m_session != nullptr) {
        // The client is still needed for its request, so it is deleted only after this call.
        m_session->onResponseFailed(RequestOf(client), SipStatusCode(408));
    }
    deleteClient(client);
}

void CallbacksCSTACall::onNewState() {
    if (m_session != nullptr) {
        // No state is passed along; the session is only told that something changed.
        m_session->onNewState();
    }
}

void CallbacksCSTACall::onCliInviteResponse(const std::shared_ptr<SipResponse>& response) {
    // Only 2xx responses go on from here. Failures of the INVITE are reported through
    // onCliInviteFailed and onGenericFailure.
    if (m_session == nullptr || !response || !response->GetStatus().IsSuccess()) {
        return;
    }
    m_session->onResponse(RequestOf(currentClient.get()), response);
}

// ---- the collection

EndpointCSTASessions::EndpointCSTASessions(EndpointBase* endpoint,
                                           const zor::base::SettingsIO& settings)
    : SessionsEvents(m_events),
      m_endpoint(endpoint),
      m_settings(settings),
      m_enabled(settings.ReadBoolean(kEnableCstaKey, false)),
      m_log(zor::log::Category::GetInstance("endpoint.cstasessions")) {}

EndpointCSTASessions::~EndpointCSTASessions() = default;

// Gives null if the endpoint has no collection or one of another type, so callers need to test the
// result.
std::shared_ptr<EndpointCSTASessions> EndpointCSTASessions::Of(const EndpointBase& endpoint) {
    return std::dynamic_pointer_cast<EndpointCSTASessions>(endpoint.GetCSTASessions());
}

bool EndpointCSTASessions::SetCSTASettings(bool enabled) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    long error = 0;
    // The setting is stored first. If that fails, m_enabled keeps its old value and no event is
    // raised, so memory and settings stay in step.
    if (!m_settings.WriteBoolean(kEnableCstaKey, enabled, error)) {
        m_log.Error("%s failed: error %ld", "SetCSTASettings", error);
        return false;
    }
    m_enabled = enabled;
    // Raised after each successful write, even when the value is the same as before.
    RaiseEvent(cstasessions::events::CSTASettingsChangedEvent(), enabled);
    return true;
}

void EndpointCSTASessions::CreateNewCSTASession_Validate(const std::string& remoteURL) {
    try {
        // The parser is built only to see whether it throws; its result is not used. A parse error
        // is turned into a parameter exception that names the argument and carries the column
        // where parsing stopped.
        zor::sip::SipURLParser parser(remoteURL);
    } catch (const SipParsingException& e) {
        throw zor::base::InvalidStringParameterException(
            2, 1, "remoteURL", remoteURL, nullptr,
            zor::base::InvalidStringParameterException::NoMaximumLength,
            static_cast<std::uint64_t>(e.GetColumn()));
    }
}

// Does not look for duplicates; CreateCSTASessionForCall does that search itself before it
// appends.
void EndpointCSTASessions::Append(const SessionPtr& session) {
    m_sessions.push_back(session);
}

EndpointCSTASessions::SessionPtr EndpointCSTASessions::CreateNewCSTASession(
    const std::string& remoteURL) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Comes first, so a malformed address throws before the hardware is started or a session is
    // made.
    CreateNewCSTASession_Validate(remoteURL);
    if (HardwareHandler* hardware = m_endpoint->GetHardwareHandler()) {
        // Initialisation is requested only from the Inactive state, so hardware in another state
        // is left alone.
        if (hardware->GetState() == HardwareHandler::State::Inactive) {
            hardware->HardwareInit(false);
        }
    }
    auto session = std::make_shared<EndpointCSTASession>(*m_endpoint, std::string());
    // An address can pass the parser and still be refused here. The caller then gets null, and
    // since nothing has been appended or announced, the new session simply goes away.
    if (!session->GetCSTACall()->setRemoteAddress(remoteURL, "")) {
        return nullptr;
    }
    // Appended before the two notices below, so code that reacts to them can already find the
    // session in the list.
    Append(session);
    m_endpoint->OnCreateCSTASession(session);
    OnSessionCreated(session);
    return session;
}

EndpointCSTASessions::SessionPtr EndpointCSTASessions::CreateCSTASessionForCall(
    const std::shared_ptr<EndpointCall>& call) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!call) {
        return nullptr;
    }
    // An existing session is returned as it is, with no second creation event, so a caller cannot
    // tell from the result whether it is new.
    for (const auto& session : m_sessions) {
        if (session->GetEndpointCall() == call) {
            // One session per call: lookups by Call-ID would only find this one.
            return session;
        }
    }
    // Unlike the two other ways to create a session, this one does not call OnCreateCSTASession on
    // the endpoint.
    auto session = std::make_shared<EndpointCSTASession>(*m_endpoint, call, nullptr);
    Append(session);
    OnSessionCreated(session);
    return session;
}

EndpointCSTASessions::SessionPtr EndpointCSTASessions::CreateCSTASessionForCall(
    const std::string& callId) {
    std::shared_ptr<EndpointCall> call = m_endpoint->GetCallById(callId);
    // An unknown id gives null, the same result as a null call in the overload above.
    return call ? CreateCSTASessionForCall(call) : nullptr;
}

EndpointCSTASessions::SessionPtr EndpointCSTASessions::CreateCSTASessionForInvite(
    const zor::sip::SipInviteService& service, const std::shared_ptr<SipRequest>& request) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    auto session = std::make_shared<EndpointCSTASession>(*m_endpoint, service, request);
    Append(session);
    // The order is the same as in CreateNewCSTASession: list, endpoint, then the event to the
    // collection's handlers.
    m_endpoint->OnCreateCSTASession(session);
    OnSessionCreated(session);
    return session;
}

EndpointCSTASessions::SessionPtr EndpointCSTASessions::GetCSTASessionByID(
    const std::string& id) const {
    // A linear search that returns the first match, or null if no session has the id.
    for (const auto& session : m_sessions) {
        if (session->getCallID() == id) {
            return session;
        }
    }
    return nullptr;
}

std::size_t EndpointCSTASessions::GetItem_Validate(unsigned index) const {
    if (index >= m_sessions.size()) {
        // Guards the subtraction, since size() is unsigned and 0 - 1 would wrap to a huge value.
        // With three sessions, index 3 is refused with the range 0 to 2; with none, index 0 is
        // refused as well, and the range reads 0 to 0.
        const std::uint64_t maximum = m_sessions.empty() ? 0 : m_sessions.size() - 1;
        throw zor::base::InvalidIntegerParameterException(6, 1, "INDEX", index, 0, maximum);
    }
    return m_sessions.size();
}

void EndpointCSTASessions::GetItem(unsigned index, SessionPtr& out) const {
    // Throws on a bad index, in which case out is left untouched.
    GetItem_Validate(index);
    out = m_sessions[index];
}

bool EndpointCSTASessions::RemoveCSTASession(const EndpointCSTASession* session) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Compares addresses, not ids, and does not dereference the argument. A pointer that is not in
    // the list, such as a session already removed, gives false and raises no event.
    auto it = std::find_if(m_sessions.begin(), m_sessions.end(),
                           [session](const SessionPtr& entry) { return entry.get() == session; });
    if (it == m_sessions.end()) {
        return false;
    }
    // This copy keeps the session alive after the erase, which may drop the last other reference,
    // until the event has been delivered.
    const SessionPtr removed = *it;
    m_sessions.erase(it);
    OnSessionRemoved(removed);
    return true;
}

bool EndpointCSTASessions::RemoveTerminatedCSTASessions() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::vector<SessionPtr> removed;
    std::vector<SessionPtr> kept;
    // Splits the list in two and keeps the order in both. For Finished, active, Finished, the
    // first and third go to removed and the second stays.
    for (const auto& session : m_sessions) {
        (session->GetState() == CSTASessionState_Finished ? removed : kept).push_back(session);
    }
    // The list takes its final form before the first event, so handlers do not see finished
    // sessions in it, and the loop below runs over a local vector they cannot change.
    m_sessions.swap(kept);
    for (const auto& session : removed) {
        OnSessionRemoved(session);
    }
    return true;
}

void EndpointCSTASessions::TerminateCSTASessions(const KDTError& error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // A snapshot: the hang-ups' events may change the list.
    const std::vector<SessionPtr> sessions = m_sessions;
    // For these two errors the calls also have their retired clients and dialogs cleared at once,
    // including calls of sessions that had already finished.
    const bool cleanup = error.GetCode() == KDTError::MediaEngineShutdown ||
                         error.GetCode() == KDTError::FailConnect;
    for (const auto& session : sessions) {
        if (session->GetState() != CSTASessionState_Finished) {
            // Ends the session but does not take it off the list; that is done by the two removal
            // methods.
            session->reset(error);
        }
        if (cleanup) {
            if (zor::sip::Call* call = session->GetCall()) {
                call->cleanupRetiredClientsAndDialogs();
            }
        }
    }
}

void EndpointCSTASessions::OnSessionCreated(const SessionPtr& session) {
    RaiseEvent(cstasessions::events::SessionCreatedEvent(), session);
}

void EndpointCSTASessions::OnSessionRemoved(const SessionPtr& session) {
    // The session's own handlers are let go before the removal is announced. The event below goes
    // to the handlers of the collection, which are separate.
    session->ReleaseHandlers();
    RaiseEvent(cstasessions::events::SessionRemovedEvent(), session);
}

std::shared_ptr<recording::CstaSessionView> EndpointCSTASessions::CreateSessionForCall(
    const std::shared_ptr<EndpointCall>& call) {
    SessionPtr session = CreateCSTASessionForCall(call);
    if (!session) {
        return nullptr;
    }
    // Makes a new view on each call, even if the session already existed, so several views can
    // share one session and each manages only its own relays.
    auto view = std::make_shared<SessionView>(std::move(session));
    // Can be set only now, once a shared pointer to the view exists, and must be set before anyone
    // adds a handler.
    view->self = view;
    return view;
}
