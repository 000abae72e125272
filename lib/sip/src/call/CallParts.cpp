// The call's clients, its REFER service during dialog setup and its timers:
// each turns the events of its library base into the call's hooks.

#include "CallLoop.h"
#include "zor/base/NtpTime.h"
#include "zor/log/Category.h"
#include "zor/sip/Call.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipServer.h"

namespace zor::sip {

namespace {

const CallElement& DialogOf(Call* call, const Call::Dialog* dialog) {
    if (dialog != nullptr) {
        return *dialog;
    }
    return *call->activeDialog;
}

}  // namespace

// ---- INVITE client

Call::InviteClient::InviteClient(Call* call)
    : SipInviteClient(call->endpointInfo, call->callId, call->localAddress, call->localContact,
                      call->remoteAddress, call->remoteContact, call->useRefer,
                      call->preferredIdentity, call->outboundProxy.get(), call->authentication,
                      call->conversationId, call->IsLyncEmergencyCall(),
                      call->GetLyncLocationInfo()),
      CallLink(call),
      m_log(call->m_log) {
    m_log->Trace("INVITE client created");
    context->SetAuthentication(call->authentication);
    context->acceptSdp = call->AcceptsSdp();
    context->acceptMediaControl = call->AcceptsMediaControl();
    context->acceptCsta = call->IsCSTAEnabled();
    context->acceptPresentationTokenControl = call->IsTollanDualVideo();
    m_setupServer = new SipDialogSetupServer(*this);
    m_setupServer->m_coreEvents.AddHandler(this);
    // Owned by the server from here on.
    new ReferService(this, *m_setupServer);
}

Call::InviteClient::~InviteClient() {
    m_log->Trace("INVITE client destroyed");
    DestroyServer();
}

void Call::InviteClient::DestroyServer() {
    if (m_setupServer != nullptr) {
        SipDialogSetupServer* server = m_setupServer;
        m_setupServer = nullptr;
        server->m_coreEvents.RemoveHandler(this);
        delete server;
    }
}

void Call::InviteClient::OnShutdown() {
    if (m_setupServer != nullptr) {
        // The server is deleting itself.
        m_setupServer->m_coreEvents.RemoveHandler(this);
        m_setupServer = nullptr;
    }
}

std::shared_ptr<SipPayload> Call::InviteClient::OnInvitePayloadRequested() {
    return m_call != nullptr ? m_call->OnInvitePayloadRequested(this) : nullptr;
}

SipInviteResponseAcceptor* Call::InviteClient::CreateInviteResponseAcceptor() {
    return m_call != nullptr ? m_call->createInviteResponseAcceptor(this) : nullptr;
}

void Call::InviteClient::OnFinished() {
    if (m_call != nullptr) {
        m_call->onFinished(this);
    }
}

void Call::InviteClient::onConnectionError(ConnectionError error) {
    if (m_call != nullptr) {
        m_call->onConnectionError(this, error);
    }
}

void Call::InviteClient::OnGenericFailure(const std::shared_ptr<SipResponse>& response) {
    if (m_call != nullptr) {
        m_call->onGenericFailure(this, response);
    }
}

bool Call::InviteClient::RetryOnIncompatibleTransportProtocol() const {
    return m_call != nullptr && m_call->retryOnIncompatibleTransportProtocol();
}

void Call::InviteClient::OnSipTransportSelected(const Hop& hop,
                                                const std::shared_ptr<SipRequest>& /*request*/) {
    if (m_call != nullptr) {
        m_call->onSipTransportSelected(this, hop);
    }
}

void Call::InviteClient::OnSipLocalAddressSelected(const Hop& hop) {
    if (m_call != nullptr) {
        m_call->onSipLocalAddressSelected(this, hop);
    }
}

// ---- re-INVITE client

Call::ReinviteClient::ReinviteClient(Call* call)
    : SipReinviteClient(*call->activeDialog), CallLink(call) {}

void Call::ReinviteClient::OnProvisionalStatus(const SipStatusCode& status) {
    if (m_call != nullptr) {
        m_call->onProvisionalStatus(this, status);
    }
}

void Call::ReinviteClient::OnReinviteSucceeded(bool remoteOffer) {
    if (m_call != nullptr) {
        m_call->onReinviteSucceeded(this, remoteOffer);  // acknowledges
    }
    if (m_call != nullptr) {
        m_call->OnReinviteEnded(this);
    }
}

void Call::ReinviteClient::OnReinviteFinished() {
    if (m_call != nullptr) {
        m_call->onFinished(this);
    }
}

void Call::ReinviteClient::OnReinviteTimeout() {
    if (m_call != nullptr) {
        m_call->OnReinviteEnded(this);
    }
    if (m_call != nullptr) {
        m_call->onReinviteTimeout(this);
    }
}

void Call::ReinviteClient::OnReinviteFailed(const SipStatusCode& status) {
    if (m_call != nullptr) {
        m_call->OnReinviteEnded(this);
    }
    if (m_call != nullptr) {
        m_call->onReinviteFailed(this, status);
    }
}

// ---- BYE client

Call::ByeClient::ByeClient(Call* call, const Dialog& dialog)
    : SipByeClient(dialog), CallLink(call) {
    call->m_log->Trace("ByeClient Created");
}

void Call::ByeClient::OnByeResponse(const std::shared_ptr<SipResponse>& response) {
    if (m_call != nullptr) {
        m_call->onByeResponse(this, response);
    }
}

void Call::ByeClient::OnByeFailed() {
    if (m_call != nullptr) {
        m_call->onByeFailed(this);
    }
}

// ---- in-dialog method clients

Call::InfoClient::InfoClient(Call* call, const Dialog* dialog)
    : SipInfoClient(DialogOf(call, dialog)), CallLink(call) {
    call->m_log->Trace("InfoClient Created");
}

void Call::InfoClient::OnInfoResponse(const std::shared_ptr<SipResponse>& response) {
    if (m_call != nullptr) {
        m_call->onInfoResponse(this, response);
    }
}

void Call::InfoClient::OnInfoFailed() {
    if (m_call != nullptr) {
        m_call->onInfoFailed(this);
    }
}

Call::OptionsClient::OptionsClient(Call* call, const Dialog* dialog)
    : SipOptionsClient(DialogOf(call, dialog)), CallLink(call) {
    call->m_log->Trace("OptionsClient Created");
}

void Call::OptionsClient::OnOptionsResponse(const std::shared_ptr<SipResponse>& response) {
    if (m_call != nullptr) {
        m_call->onOptionsResponse(this, response);
    }
}

void Call::OptionsClient::OnOptionsFailed() {
    if (m_call != nullptr) {
        m_call->onOptionsFailed(this);
    }
}

Call::ReferClient::ReferClient(Call* call, const Dialog* dialog)
    : SipReferClient(DialogOf(call, dialog)), CallLink(call) {
    call->m_log->Trace("ReferClient Created");
}

void Call::ReferClient::OnReferResponse(const std::shared_ptr<SipResponse>& response) {
    if (m_call != nullptr) {
        m_call->onReferResponse(this, response);
    }
}

void Call::ReferClient::OnReferFailed() {
    if (m_call != nullptr) {
        m_call->onReferFailed(this);
    }
}

// ---- REFER service of the dialog-setup server

Call::ReferService::ReferService(CallLink* owner, SipServer& server)
    : SipReferService(server), m_owner(owner) {}

std::shared_ptr<SipReferRequestAcceptor> Call::ReferService::GetOrCreateReferAcceptor() {
    Call* call = m_owner->GetCall();
    return call != nullptr ? call->getOrCreateReferAcceptor(this) : nullptr;
}

// ---- timers

Call::RingTimer::RingTimer(Call* call, const zor::base::NtpTime& delay)
    : Timer(call::CallLoop()), m_call(call) {
    Start(delay);
}

Call::RingTimer::~RingTimer() {
    Shutdown();
}

void Call::RingTimer::OnExpired() {
    m_call->onRingTimerExpired(this);
}

Call::OnReadyForNewClientTimer::OnReadyForNewClientTimer(Call* call)
    : Timer(call::CallLoop()), m_call(call) {
    call->readyTimer.reset(this);
    expires_now();
}

Call::OnReadyForNewClientTimer::~OnReadyForNewClientTimer() {
    Shutdown();
}

void Call::OnReadyForNewClientTimer::OnExpired() {
    // Destroys this timer; nothing of it is touched afterwards.
    m_call->OnReadyTimerExpired();
}

}  // namespace zor::sip
