/*
 * Holds the state of one SIP call: its addresses, its dialogs and the client transactions that
 * send its requests. One client is current at a time; a replaced client moves to retiredClients to
 * finish there, and a finished one is detached and released on a later turn of the call loop. When
 * the current client goes away, a timer leads to onReadyForNewClient. A BYE is held back while its
 * dialog waits for an acknowledgement and sent once EndAckWait runs.
 */
#include "zor/sip/Call.h"

#include <algorithm>

#include "CallLoop.h"
#include "zor/base/NtpTime.h"
#include "zor/log/Category.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipAddressParser.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrivateHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipURLParser.h"
#include "zor/sip/UaCore.h"

namespace zor::sip {

namespace {

// Cuts the client's way back to the call. A null client, or one that is not a CallLink, fails the
// cast and is left alone.
void DetachClient(const std::shared_ptr<SipClient>& client) {
    if (auto* link = dynamic_cast<CallLink*>(client.get())) {
        link->DetachCall();
    }
}

// Gives each named endpoint its own log category: "room" logs under "sip.call.#room". A missing
// endpoint or an empty name falls back to "sip.call".
zor::log::Category& CallCategory(const IEndpointInfo* endpointInfo) {
    std::string name = endpointInfo != nullptr ? endpointInfo->get_endpoint_name() : std::string();
    if (name.empty()) {
        return zor::log::Category::GetInstance("sip.call");
    }
    return zor::log::Category::GetInstance("sip.call.#" + name);
}

// The leading code of the response's Ms-client-diagnostics header, or -1.
int ClientDiagnosticsCode(const SipResponse& response) {
    for (const auto& header : response.m_Headers) {
        if (header && header->GetType() == SipHeader::HDR_MS_CLIENT_DIAGNOSTICS) {
            // The type tag alone is not enough; the cast confirms the class before m_nCode is
            // read, and a header that fails it is skipped.
            if (const auto* diagnostics = dynamic_cast<const SipHdr_MsDiagnostics*>(header.get())) {
                return diagnostics->m_nCode;
            }
        }
    }
    return -1;
}

}  // namespace

Call::Call(const std::string& givenCallId, const IEndpointInfo* info, SIPSubType kind)
    : endpointInfo(info), m_log(&CallCategory(info)), callId(givenCallId), subType(kind) {
    const SipLocalEndpoint* local = endpointInfo != nullptr ? endpointInfo->get_local_contact()
                                                            : nullptr;
    if (local != nullptr) {
        // The first identity is the preferred local address, with the contact as the substitute.
        // The contact itself is kept in both cases.
        if (!local->identities.empty()) {
            localAddress = local->identities.front();
        } else {
            localAddress = static_cast<const SipAddress&>(local->contact);
        }
        localContact = local->contact;
    }
    Construct();
    // An ID has to be in place before the log line below, which names the call by it.
    if (callId.empty()) {
        callId = UaCore::Get().GenerateCallID();
    }
    // Only calls in Lync mode get a generated conversation ID, and one that is already set is
    // kept.
    if (endpointInfo != nullptr &&
        endpointInfo->get_sip_compatibility_mode() == KDCM_LyncServer && conversationId.empty()) {
        conversationId = UaCore::Get().GenerateRandom();
    }
    m_log->Debug("[%s] constructed", callId.c_str());
    if (!conversationId.empty()) {
        m_log->Trace("ConversationId: [%s]", conversationId.c_str());
    }
}

// Builds the call from a received INVITE, so the local address comes from the service's context
// and not from the endpoint, which may be null. The dialog is created last because it receives
// this call's pointer and the address fields should be filled by then.
Call::Call(const SipInviteService& service, const IEndpointInfo* info, SIPSubType kind)
    : endpointInfo(info), m_log(&CallCategory(info)), subType(kind) {
    const SipLocalEndpoint& local = service.GetContext()->local;
    if (!local.identities.empty()) {
        localAddress = local.identities.front();
    } else {
        localAddress = static_cast<const SipAddress&>(local.contact);
    }
    localContact = local.contact;
    Construct();
    activeDialog = std::make_shared<Dialog>(this, service);
    m_log->Debug("New incoming call constructed");
}

void Call::Construct() {
    // Without endpoint information the call has no endpoint features.
    tollanDualVideo = endpointInfo != nullptr && endpointInfo->IsTollanDualVideoEnabled() &&
                      subType == SIP_STANDARD;
}

Call::~Call() {
    m_log->Debug("[%s] destroyed", callId.c_str());
    // Whatever outlives the call (a dialog someone else still holds) must not
    // reach it any more.
    if (activeDialog) {
        activeDialog->DetachCall();
    }
    for (const auto& dialog : inactiveDialogs) {
        dialog->DetachCall();
    }
    DetachClient(currentClient);
    for (const auto& client : retiredClients) {
        DetachClient(client);
    }
    // The timer goes before the list, since its callback works on m_graveyard through this call.
    m_graveyardTimer.reset();
    m_graveyard.clear();
    infoQueue.clear();
    readyTimer.reset();
    inactiveDialogs.clear();
    retiredClients.clear();
    activeDialog.reset();
    currentClient.reset();
    ringTimer.reset();
}

// A value outside the enumeration gives an empty string. Without a default case, compilers that
// warn about unhandled enumerators will point here when one is added.
std::string Call::to_string(SIPSubType kind) {
    switch (kind) {
        case SIP_STANDARD:
            return "SIP_STANDARD";
        case SIP_H323:
            return "SIP_H323";
        case SIP_RDP:
            return "SIP_RDP";
        case SIP_WEBRTC:
            return "SIP_WEBRTC";
        case SIP_WEBRTC_PRESENATION:
            return "SIP_WEBRTC_PRESENATION";
    }
    return {};
}

// Errors without a counterpart end in ERROR_UNKNOWN_CONNECTION_ERROR, so a new client error stays
// visible even before it is mapped here.
Call::Error Call::client_connection_error_to_error(SipFullClient::ConnectionError error) {
    switch (error) {
        case SipFullClient::ERR_NO_CONNECTION:
            return ERROR_CANNOT_CONNECT;
        case SipFullClient::ERR_DNS_LOOKUP_FAILED:
            return ERROR_DNS_LOOKUP_FAILED;
        case SipFullClient::ERR_DNS_UNREACHABLE:
            return ERROR_DNS_UNREACHABLE;
        case SipFullClient::ERR_CANCELLED:
            return ERROR_CANCELLED;
        case SipFullClient::ERR_NO_SECURE_CONNECTION:
            return ERROR_NO_SECURE_CONNECTION;
        case SipFullClient::ERR_PROXY_NOT_SECURE:
            return ERROR_PROXY_NOT_SECURE;
        case SipFullClient::ERR_NO_SIPS_SCHEME:
            return ERROR_NO_SIPS_SCHEME;
    }
    return ERROR_UNKNOWN_CONNECTION_ERROR;
}

// ---- options

bool Call::IsCSTAEnabled() const {
    // Without an endpoint the feature counts as disabled.
    return endpointInfo != nullptr && endpointInfo->IsCSTAEnabled();
}
bool Call::IsTollanDualVideo() const {
    return tollanDualVideo;
}
void Call::SetTollanDualVideo(bool enabled) {
    tollanDualVideo = enabled;
}
bool Call::AcceptsSdp() const {
    return true;
}
bool Call::AcceptsMediaControl() const {
    return true;
}
bool Call::IsLyncEmergencyCall() const {
    return false;
}
std::string Call::GetLyncLocationInfo() const {
    return {};
}

void Call::onSrvReinviteCancelled(Dialog* /*dialog*/) {
    m_log->Trace("[%s] re-INVITE cancelled", callId.c_str());
}

void Call::onQueuedInfoDropped(const PayloadPtr& /*payload*/) {}

std::shared_ptr<SipRequest> Call::DroppedInfoRequest(const PayloadPtr& payload) const {
    const SipURL none;
    // The empty URL stands in when no remote address has been set, so the request is built from a
    // valid pointer either way.
    const SipURLBase* uri = remoteAddress.GetURL() != nullptr ? remoteAddress.GetURL() : &none;
    auto request = std::make_shared<SipRequest>(SipMethod(SipMethod::INFO), uri);
    request->m_pPayload = payload;
    return request;
}

// ---- addresses

bool Call::setLocalAddress(const std::string& text) {
    // The address is assigned only after parsing has succeeded. Malformed text is reported through
    // onError and leaves the old address in place.
    try {
        SipAddressParser parser(text);
        localAddress = parser.GetAddress();
    } catch (const SipParsingException&) {
        onError(ERROR_INCORRECT_FORMAT);
        return false;
    }
    return true;
}

void Call::setLocalAddress(const SipAddress& address) {
    localAddress = address;
}

bool Call::setRemoteAddress(const std::string& uri, const std::string& displayName) {
    try {
        SipURLParser parser(uri);
        remoteAddress.SetURL(parser.GetURL());
    } catch (const SipParsingException&) {
        onError(ERROR_INCORRECT_FORMAT);
        return false;
    }
    // An empty name leaves an earlier display name as it was, even though the URL has changed.
    if (!displayName.empty()) {
        remoteAddress.SetDisplayName(displayName);
    }
    // Announced once both URL and name are set, so a listener sees them together; a failed parse
    // does not get this far.
    onUpdatedContext();
    return true;
}

bool Call::setRemoteContact(const std::string& uri) {
    try {
        SipURLParser parser(uri);
        remoteContact.SetURL(parser.GetURL());
    } catch (const SipParsingException&) {
        onError(ERROR_INCORRECT_FORMAT);
        return false;
    }
    onUpdatedContext();
    return true;
}

// Stores a copy, so the caller keeps ownership of its object. Null removes the proxy.
void Call::setOutboundProxy(const SipURL* proxy) {
    if (proxy != nullptr) {
        outboundProxy = std::make_unique<SipURL>(*proxy);
    } else {
        outboundProxy.reset();
    }
}

// The current active dialog is updated at once; inactive dialogs are not told and keep what they
// have.
void Call::setAuthentication(const std::shared_ptr<SipAuthentication>& newAuthentication) {
    authentication = newAuthentication;
    if (activeDialog) {
        activeDialog->SetAuthentication(newAuthentication);
    }
}

// Null without an active dialog. The raw pointer does not keep the acceptor alive; callers that
// hold it longer need the shared variant below.
SipInviteRequestAcceptor* Call::getInviteRequestAcceptor() const {
    return activeDialog ? activeDialog->GetInviteRequestAcceptor() : nullptr;
}

std::shared_ptr<SipInviteRequestAcceptor> Call::getInviteRequestAcceptorPtr() const {
    return activeDialog ? activeDialog->GetInviteRequestAcceptorPtr() : nullptr;
}

// ---- hang-up

bool Call::Hangup() {
    m_log->Debug("[%s] hangup()", callId.c_str());
    // ERROR_NONE is reported before the hang-up begins, which marks the ending as intended.
    onError(ERROR_NONE);
    doHangup(true, 0, "");
    return true;
}

void Call::hangupWithErrorCodeHeader(int code, const std::string& text) {
    doHangup(true, code, text);
}

// Translates a final response into the call's error, reports it and then hangs up. 603 gives
// ERROR_DECLINED, while an unlisted code such as 486 gives ERROR_NEGATIVE_RESPONSE. The response
// must not be null.
void Call::hangupBecause(const std::shared_ptr<SipResponse>& response) {
    Error error = ERROR_NEGATIVE_RESPONSE;
    switch (response->GetStatus().GetCode()) {
        case 408:
            error = ERROR_NO_RESPONSE;
            break;
        case 603:
            error = ERROR_DECLINED;
            break;
        case 488:
            // 488 alone does not prove a lack of bandwidth; only in Lync mode with diagnostics
            // code 5 is it read that way. Otherwise the general negative response stands.
            if (endpointInfo != nullptr &&
                endpointInfo->get_sip_compatibility_mode() == KDCM_LyncServer &&
                ClientDiagnosticsCode(*response) == 5) {
                m_log->Debug("Incoming SIP 488 error message indicates insufficient bandwidth.");
                error = ERROR_INSUFFICIENT_BANDWIDTH;
            }
            break;
        default:
            break;
    }
    onError(error);
    doHangup(true, 0, "");
}

// ---- one client at a time

void Call::retireClient() {
    if (!currentClient) {
        return;
    }
    m_log->Trace("A UAC transaction is retired.");
    // The client keeps running in the retired list so that its transaction can end properly;
    // deleteClient takes it out later.
    retiredClients.push_back(std::move(currentClient));
    currentClient.reset();
    SetReadyForNewClient();
}

void Call::cancelAndRetireClient() {
    if (!currentClient) {
        return;
    }
    // Cancelling may end the client through its hooks (deleteClient); keep it.
    std::shared_ptr<SipClient> client = currentClient;
    // Only INVITE and re-INVITE clients can be cancelled. Any other kind is simply retired and
    // runs to its end.
    if (auto* invite = dynamic_cast<InviteClient*>(client.get())) {
        invite->Cancel();
    } else if (auto* reinvite = dynamic_cast<ReinviteClient*>(client.get())) {
        reinvite->Cancel();
        // An existing wait is left untouched, because BeginAckWait would discard the BYE already
        // deferred for it.
        if (reinvite->HasHeldCancel() && activeDialog && m_ackWaitDialog == nullptr) {
            // Not cancellable yet: a BYE follows its final response.
            BeginAckWait(activeDialog.get());
            m_byeAwaitsReinvite = reinvite;
        }
    }
    // Checked again because Cancel may already have removed the client through deleteClient.
    if (currentClient) {
        retireClient();
    }
}

// Takes a client out of the call, whether it is current or retired. True means it was the current
// one, in which case a new client may follow; a retired or unknown client gives false. The pointer
// serves for comparison and is not dereferenced.
bool Call::deleteClient(const SipClient* client) {
    if (client != nullptr && currentClient.get() == client) {
        // The client is usually running the hook that got us here: it goes on
        // a later turn, not under that hook, and tells the call nothing more.
        DetachClient(currentClient);
        releaseLater(std::move(currentClient));
        currentClient.reset();
        SetReadyForNewClient();
        return true;
    }
    // Partitioning moves the matches intact to the end, where they can still be detached and
    // handed on. std::remove_if would leave unspecified values there. The remaining clients keep
    // their order.
    auto removed = std::stable_partition(
        retiredClients.begin(), retiredClients.end(),
        [client](const std::shared_ptr<SipClient>& entry) { return entry.get() != client; });
    for (auto it = removed; it != retiredClients.end(); ++it) {
        DetachClient(*it);
        releaseLater(std::move(*it));
    }
    retiredClients.erase(removed, retiredClients.end());
    return false;
}

bool Call::isRetiredClient(const SipClient* client) const {
    return std::any_of(
        retiredClients.begin(), retiredClients.end(),
        [client](const std::shared_ptr<SipClient>& entry) { return entry.get() == client; });
}

// One pending timer is enough: several clients that leave before it expires lead to a single
// onReadyForNewClient.
void Call::SetReadyForNewClient() {
    if (readyTimer) {
        return;
    }
    // The timer installs itself as readyTimer.
    new OnReadyForNewClientTimer(this);
}

void Call::OnReadyTimerExpired() {
    // Destroys the timer that is calling us; it touches nothing afterwards.
    readyTimer.reset();
    // A new client may have been installed since the timer was started, and then there is nothing
    // to announce.
    if (!currentClient) {
        onReadyForNewClient();
    }
}

void Call::onFinished(InviteClient* client) {
    m_log->Trace("[%s] INVITE client finished successfully.", callId.c_str());
    deleteClient(client);
}

void Call::onFinished(ReinviteClient* client) {
    m_log->Trace("[%s] re-INVITE client finished successfully.", callId.c_str());
    deleteClient(client);
}

// A missing response counts as negative, but that affects only the log; the BYE client is finished
// either way.
void Call::onByeResponse(ByeClient* client, const std::shared_ptr<SipResponse>& response) {
    m_log->Trace("[%s] BYE Response received", callId.c_str());
    if (response && response->GetStatus().IsSuccess()) {
        m_log->Trace("[%s] Positive BYE Response received", callId.c_str());
    } else {
        m_log->Trace("[%s] Negative BYE Response received", callId.c_str());
    }
    deleteClient(client);
}

void Call::onByeFailed(ByeClient* client) {
    m_log->Trace("[%s] BYE request failed.", callId.c_str());
    deleteClient(client);
}

// Sends a BYE beside the current client rather than in its place, so a running transaction does
// not block it. A null dialog is ignored.
void Call::sendBye(Dialog* dialog, int errorCode, const std::string& errorText) {
    if (dialog == nullptr) {
        return;
    }
    if (dialog == m_ackWaitDialog) {
        // RFC 3261 13.2.2.4: the 2xx is acknowledged first.
        if (!m_deferredBye) {
            m_deferredBye = DeferredBye{errorCode, errorText};
        }
        return;
    }
    auto client = std::make_shared<ByeClient>(this, *dialog);
    // Listed before it is sent, so that a failure reported from within Bye finds the client in the
    // list and can remove it.
    retiredClients.push_back(client);
    client->Bye(errorCode, errorText);
}

// Starts holding back BYEs for this dialog. A leftover from an earlier wait is discarded so that
// it cannot go out on the wrong dialog.
void Call::BeginAckWait(Dialog* dialog) {
    m_ackWaitDialog = dialog;
    m_deferredBye.reset();
}

void Call::EndAckWait() {
    Dialog* dialog = m_ackWaitDialog;
    // Must be cleared before sendBye is called below, which would otherwise take the dialog as
    // still waiting and defer the BYE again.
    m_ackWaitDialog = nullptr;
    if (dialog == nullptr || !m_deferredBye) {
        return;
    }
    const DeferredBye bye = *m_deferredBye;
    m_deferredBye.reset();
    sendBye(dialog, bye.errorCode, bye.errorText);
}

// Ends the wait that cancelAndRetireClient began for this re-INVITE. Other clients are ignored,
// and the pointer is cleared first so that the BYE is released once.
void Call::OnReinviteEnded(const SipClient* client) {
    if (client != nullptr && client == m_byeAwaitsReinvite) {
        m_byeAwaitsReinvite = nullptr;
        EndAckWait();
    }
}

// Keeps an object alive until a later turn of the call loop, so that code still running inside it
// can return. shared_ptr<void> remembers the original deleter, which lets objects of different
// types share one list.
void Call::releaseLater(std::shared_ptr<void> object) {
    if (!object) {
        return;
    }
    m_graveyard.push_back(std::move(object));
    if (!m_graveyardTimer) {
        auto release = [this] {
            // Swapped out first: a destructor may hand something new in.
            std::vector<std::shared_ptr<void>> dead;
            dead.swap(m_graveyard);
            dead.clear();
        };
        m_graveyardTimer = std::make_unique<zor::base::function_timer<decltype(release)>>(
            call::CallLoop(), release);
    }
    // Objects handed in before the timer fires share one expiry and are released together.
    if (!m_graveyardTimer->is_started()) {
        m_graveyardTimer->expires_now();
    }
}

// ---- state and lifecycle

bool Call::isDeletable(bool /*force*/) {
    // The call can go once no client and no dialog is left. Objects awaiting release in
    // m_graveyard do not hold it back, since the destructor clears them.
    return !currentClient && retiredClients.empty() && !activeDialog && inactiveDialogs.empty();
}

}  // namespace zor::sip
