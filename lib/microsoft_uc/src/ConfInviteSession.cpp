/*
 * Carries a conference invitation over a SIP call, in either direction. An incoming one starts in
 * Receiving: Init reads its XML and checks the focus, onSrvInvite rings and tells the owner, and
 * Accept or Refuse answers. An outgoing one starts in Idle: Invite sends the body under a timer,
 * and the client callbacks lead to Established or Finished. State changes go through setState,
 * which notifies owner and handlers. Many callbacks compare their dialog with activeDialog,
 * because an INVITE can produce more than one. The session must be used on its sequence.
 */
#include "zor/msproto/ConfInviteSession.h"

#include <algorithm>
#include <cctype>

#include "zor/log/Category.h"
#include "zor/msproto/ConfSession.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipByeService.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipInfoService.h"
#include "zor/sip/SipInviteResponseAcceptor.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipNotifyService.h"
#include "zor/sip/SipOptionsService.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipReferService.h"
#include "zor/sip/SipReinviteService.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/webapi/XmlDocument.h"
#include "zor/webapi/XmlParser.h"
#include "zor/webapi/XmlWriter.h"

namespace zor::msproto {
namespace {

using zor::sip::CallDialogState;
using zor::webapi::XmlElement;
using zor::webapi::XmlNamespace;

// These dialogs have been answered, so ending one takes a BYE and not just its deletion;
// onCliInviteFinished relies on this.
bool Confirmed(CallDialogState state) {
    return state == CallDialogState::ESTABLISHED || state == CallDialogState::REINVITE_PENDING ||
           state == CallDialogState::REINVITE_ACCEPTED;
}

bool IsAppSubtype(const SipPayload& payload, int subtype) {
    const SipMediaType& type = payload.GetMediaType();
    return type.m_nType == SipMediaType::TYPE_APPLICATION && type.m_nSubType == subtype;
}

std::string Lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Looks at the first child only; if that is an element rather than text, the result is empty.
std::string FirstChildText(const XmlElement* element) {
    if (element->m_children.empty()) {
        return {};
    }
    const auto* text = element->m_children.front()->asText();
    return text != nullptr ? text->m_text : std::string();
}

}  // namespace

// Overwrites only what the text mentions and leaves the other fields as the caller set them. False
// means there is no usable root element; the root's name is not checked, and a document without
// focus-uri still returns true.
bool ReadInvitationDocument(const std::string& text, InvitationDocument& document) {
    zor::webapi::XmlParser parser;
    parser.m_keepUtf8 = true;
    parser.startParsing();
    parser.continueParsing(text.data(), text.size());
    parser.stopParsing();
    // The error flag is tested first, so a tree left half built by a parse error is not read.
    const XmlElement* root = !parser.m_error && parser.m_document && parser.m_document->m_rootElement
                                 ? parser.m_document->m_rootElement->asElement()
                                 : nullptr;
    if (root == nullptr) {
        return false;
    }
    for (const auto& node : root->m_children) {
        const XmlElement* element = node ? node->asElement() : nullptr;
        if (element == nullptr || !element->m_name) {
            continue;
        }
        const std::string& name = element->m_name->m_localName;
        const auto available = [&] {
            // Only the exact value "true" counts; "1", "TRUE" and a missing attribute all mean not
            // available.
            const auto* attribute =
                element->getAttribute(true, XmlNamespace::m_nullNamespace, "available");
            return attribute != nullptr && attribute->m_value == "true";
        };
        if (name == "focus-uri") {
            // An element without children keeps the value already in the document instead of
            // blanking it.
            if (!element->m_children.empty()) {
                document.focusUri = FirstChildText(element);
            }
        } else if (name == "conversation-id") {
            if (!element->m_children.empty()) {
                document.conversationId = FirstChildText(element);
            }
        } else if (name == "audio") {
            // The flag can only be raised: of two audio elements, one "false" and one "true", the
            // result is true in either order.
            document.audio = document.audio || available();
        } else if (name == "video") {
            document.video = document.video || available();
        } else if (name == "im") {
            document.im = document.im || available();
        }
    }
    return true;
}

// Needs a current dispatcher on the calling thread, because the pointer is dereferenced at once.
InvitationTimer::InvitationTimer(ConfInviteSession* session)
    : zor::base::Timer(*zor::net::IOChannelDispatcher::GetCurrentDispatcher()),
      m_session(session) {}

InvitationTimer::~InvitationTimer() {
    // Done here, while m_session and this class's OnExpired still exist; the base destructor would
    // be too late for that.
    Shutdown();
}

void InvitationTimer::OnExpired() {
    if (m_session != nullptr) {
        m_session->OnInvitationTimeout();
    }
}

// Builds the incoming side. Audio and video start false and are raised only by what the
// invitation's document offers.
ConfInviteSession::ConfInviteSession(const zor::sip::SipInviteService& service,
                                     AppInviteService* owner)
    // The call reads the endpoint information as it is built, so the one of
    // the INVITE's server is taken.
    : zor::sip::Call(service, service.GetContext()->endpointInfo, zor::sip::SIP_STANDARD),
      m_state(Receiving),
      m_audio(false),
      m_video(false),
      m_owner(owner) {
    m_log = &zor::log::Category::GetInstance("ms.invitesession");
    if (zor::net::IOChannelDispatcher::GetCurrentDispatcher() != nullptr) {
        m_timer = std::make_unique<InvitationTimer>(this);
    }
}

// Builds the outgoing side, where audio and video start true and ConstructXMLInvite therefore
// offers both. There is no owner, which is why each use of m_owner is checked.
ConfInviteSession::ConfInviteSession(const std::string& id,
                                     const zor::sip::IEndpointInfo* endpoint)
    : zor::sip::Call(id, endpoint, zor::sip::SIP_STANDARD),
      m_state(Idle),
      m_audio(true),
      m_video(true),
      m_owner(nullptr) {
    m_log = &zor::log::Category::GetInstance("ms.invitesession");
}

ConfInviteSession::~ConfInviteSession() = default;

bool ConfInviteSession::FocusInDomain(const std::string& uri, const std::string& domain) {
    if (domain.empty()) {
        return false;
    }
    const std::string text = Lower(uri);
    std::string rest;
    if (text.rfind("sip:", 0) == 0) {
        rest = text.substr(4);
    } else if (text.rfind("sips:", 0) == 0) {
        rest = text.substr(5);
    } else {
        return false;
    }
    rest = rest.substr(0, rest.find_first_of(";?>"));
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
        rest = rest.substr(at + 1);
    }
    rest = rest.substr(0, rest.find(':'));
    const std::string want = Lower(domain);
    return rest == want ||
           (rest.size() > want.size() && rest.compare(rest.size() - want.size(), want.size(), want) == 0 &&
            rest[rest.size() - want.size() - 1] == '.');
}

// Returning false makes the service hand back no acceptor for the INVITE. A missing payload,
// unreadable XML and a focus outside m_domain all lead there, so SetRegistrationDomain has to come
// first.
bool ConfInviteSession::Init(const zor::sip::Hop& hop, const std::shared_ptr<SipRequest>& request) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_remoteEndpoint.Init(hop, request, false);
    const auto& part = request->GetMainPart();
    if (!part || !part->m_pPayload) {
        return false;
    }
    InvitationDocument document;
    // The document starts from the current members, so elements missing from the XML keep their
    // values. Copying back only after a successful parse leaves the members untouched when it
    // fails.
    document.focusUri = m_focusUri;
    document.conversationId = m_conversationId;
    document.audio = m_audio;
    document.video = m_video;
    document.im = m_im;
    if (!ReadInvitationDocument(part->m_pPayload->GetData(), document)) {
        return false;
    }
    m_focusUri = document.focusUri;
    m_conversationId = document.conversationId;
    m_audio = document.audio;
    m_video = document.video;
    m_im = document.im;
    // A focus outside the registration's domain is not followed.
    if (!FocusInDomain(m_focusUri, m_domain)) {
        GetLog().Info("[%s] Invitation to a focus outside the domain refused", Id());
        return false;
    }
    return true;
}

std::string ConfInviteSession::ConstructXMLInvite(const std::string& focusUri,
                                                  const std::string& conversationId) const {
    auto document = std::make_shared<zor::webapi::XmlDocument>();
    const auto rootNode = document->createElement("Conferencing");
    XmlElement* root = rootNode->asElement();
    document->m_rootElement = rootNode;
    root->add(document->createAttribute("version", "2.0"));
    const auto child = [&](const char* name) {
        const auto node = document->createElement(name);
        root->add(node);
        return node->asElement();
    };
    child("focus-uri")->add(document->createText(focusUri));
    child("conversation-id")->add(document->createText(conversationId));
    child("subject");
    child("audio")->add(document->createAttribute("available", m_audio ? "true" : "false"));
    child("video")->add(document->createAttribute("available", m_video ? "true" : "false"));
    zor::webapi::XmlStringWriter writer;
    writer.write(document);
    // Drops the output up to and including its first '>'. This counts on the writer putting an XML
    // declaration first; with none, the start tag of Conferencing would be lost instead.
    const auto end = writer.m_string.find('>');
    return end == std::string::npos ? writer.m_string : writer.m_string.substr(end + 1);
}

// The new state is stored before anyone is told, so the owner and the handlers already read it.
// Setting the same state again notifies again: a 2xx that follows a provisional reply reports
// Established a second time.
void ConfInviteSession::setState(State state) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_previousState = m_state;
    m_state = state;
    if (state == Established || state == Finished) {
        ringTimer.reset();
    }
    if (m_owner != nullptr) {
        m_owner->onNewState();
    }
    RaiseEvent(StateChangedEvent());
}

void ConfInviteSession::StopTimer() {
    if (m_timer) {
        m_timer->stop();
    }
}

void ConfInviteSession::onError(Error error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    long code = 0;
    // An error without a mapped code ends here: no event is raised and the invitation timer is
    // left as it was.
    if (!MapCallError(static_cast<int>(error), code)) {
        return;
    }
    StopTimer();
    RaiseEvent(ErrorEvent(), code);
}

bool ConfInviteSession::Invite(const std::string& body) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Trace("%s: %s", "Invite", Id());
    // Only an Idle session can invite, so a second call, or a call on an incoming session, reports
    // ERROR_WRONG_STATE and sends nothing.
    if (m_state != Idle) {
        onError(ERROR_WRONG_STATE);
        return false;
    }
    setState(Connecting);
    auto client = std::make_shared<InviteClient>(this);
    client->m_bAutodiscoverProxy = autodiscoverProxy;
    // Client and body are set before Start, since the client obtains its payload through
    // OnInvitePayloadRequested, which reads m_inviteBody.
    currentClient = client;
    m_inviteBody = body;
    client->Start();
    // An existing timer is stopped and armed afresh. It runs until a final reply, an error or the
    // timeout stops it.
    if (m_timer) {
        m_timer->stop();
    } else {
        m_timer = std::make_unique<InvitationTimer>(this);
    }
    m_timer->expires_from_now(kInvitationTimeoutMs);
    return true;
}

void ConfInviteSession::OnInvitationTimeout() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The hangup comes first, so handlers see Finished before the error. The timer is then stopped
    // and not destroyed, because this call comes from its own OnExpired.
    doHangup(true, 0, "");
    StopTimer();
    RaiseEvent(ErrorEvent(), 20001L);
}

void ConfInviteSession::Accept() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Trace("[%s] Accept", Id());
    if (m_state != Receiving) {
        onError(ERROR_WRONG_STATE);
        return;
    }
    // With nothing to answer on, the call returns quietly and the session stays in Receiving.
    if (!activeDialog || activeDialog->GetInviteRequestAcceptor() == nullptr) {
        return;
    }
    activeDialog->GetInviteRequestAcceptor()->InviteAccept(
        std::make_shared<SipConfInvitePayload>(std::string()));
    // Accepting leads only to Connecting; Established follows in onSrvAck, once the caller's ACK
    // has arrived.
    setState(Connecting);
}

bool ConfInviteSession::Refuse(const SipStatusCode& status) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("[%s] refuse(%d)", Id(), status.GetCode());
    if (m_state != Receiving) {
        onError(ERROR_WRONG_STATE);
        return false;
    }
    if (!activeDialog || activeDialog->GetInviteRequestAcceptor() == nullptr) {
        GetLog().Error("%s: Dialog is empty", "refuse");
        return false;
    }
    // The rejection has to go out before the dialog is released, because the acceptor is reached
    // through that dialog.
    activeDialog->GetInviteRequestAcceptor()->InviteReject(status, nullptr);
    releaseActiveDialog();
    setState(Finished);
    return true;
}

void ConfInviteSession::Bye() {
    doHangup(true, 0, "");
}

// The arguments are ignored and the state decides. Finished does nothing, which makes a repeated
// hangup harmless; Receiving becomes a 603 through Refuse; other states end the client and the
// dialog.
void ConfInviteSession::doHangup(bool /*local*/, int /*errorCode*/, const std::string& /*text*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_state == Finished) {
        return;
    }
    if (m_state == Receiving) {
        // An unanswered invitation hung up is declined.
        Refuse(SipStatusCode(603));
        return;
    }
    hangupClientAndDialog(GetLog(), zor::log::Priority::Trace);
    setState(Finished);
}

bool ConfInviteSession::CanActivateDialog(Dialog* /*dialog*/) {
    // Keeps an answer that arrives after the end from bringing the session back to life.
    return m_state != Finished;
}

ConfInviteSession::PayloadPtr ConfInviteSession::OnInvitePayloadRequested(InviteClient*) {
    // An empty body means no payload at all, rather than a payload of zero length.
    if (m_inviteBody.empty()) {
        return nullptr;
    }
    return std::make_shared<SipConfInvitePayload>(m_inviteBody);
}

void ConfInviteSession::onConnectionError(zor::sip::SipInviteClient* client,
                                          zor::sip::SipFullClient::ConnectionError error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Errors the switch does not list keep this value.
    Error mapped = ERROR_CANNOT_CONNECT;
    switch (error) {
        case zor::sip::SipFullClient::ERR_DNS_LOOKUP_FAILED:
            GetLog().Notice("[%s] Remote side DNS lookup failed.", Id());
            mapped = ERROR_DNS_LOOKUP_FAILED;
            break;
        case zor::sip::SipFullClient::ERR_CANCELLED:
            GetLog().Notice("[%s] INVITE has been cancelled.", Id());
            mapped = ERROR_CANCELLED;
            break;
        case zor::sip::SipFullClient::ERR_NO_SECURE_CONNECTION:
            GetLog().Notice("[%s] No secure connection.", Id());
            mapped = ERROR_NO_SECURE_CONNECTION;
            break;
        case zor::sip::SipFullClient::ERR_PROXY_NOT_SECURE:
            GetLog().Notice("[%s] Proxy is not secure.", Id());
            mapped = ERROR_PROXY_NOT_SECURE;
            break;
        default:
            GetLog().Notice("[%s] INVITE client failed to contact the remote side.", Id());
            break;
    }
    // When deleteClient returns false, the failure is not reported and the session is not hung up.
    if (!deleteClient(client)) {
        return;
    }
    if (m_state != Finished) {
        // The error is raised before the hangup, so handlers get the reason before the change to
        // Finished. The timeout path does it the other way round.
        onError(mapped);
        doHangup(true, 0, "");
        return;
    }
    // Already ended: the handlers still learn of it, with the mapped code.
    StopTimer();
    long code = 0;
    if (MapCallError(mapped, code)) {
        RaiseEvent(ErrorEvent(), code);
    }
}

void ConfInviteSession::onGenericFailure(zor::sip::SipInviteClient* client,
                                         const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const SipStatusCode status(response->GetStatus().GetCode());
    GetLog().Trace("[%s] INVITE has failed, negative status %d \"%s\"", Id(), status.GetCode(),
                   response->GetStatus().GetReason().c_str());
    if (m_owner != nullptr) {
        // Must come before deleteClient, since the request is read from the client.
        m_owner->onResponseFailed(client->m_request, status);
    }
    if (!deleteClient(client)) {
        return;
    }
    // A session that has already finished is not hung up again, but its handlers still receive the
    // status below.
    if (m_state != Finished) {
        hangupBecause(response);
    }
    StopTimer();
    RaiseEvent(ErrorEvent(), status);
}

void ConfInviteSession::onCliInviteProvisional(Dialog* dialog, const SipStatusCode& status) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Trace("[%s] Received provisional reply to INVITE: %d \"%s\"", Id(), status.GetCode(),
                   status.GetReason().c_str());
    // A provisional reply such as 180 already counts as Established here. The state check keeps
    // further ones, say a 183 after the 180, from notifying again.
    if (dialog == activeDialog.get() && m_state != Established) {
        setState(Established);
    }
}

void ConfInviteSession::onCliInviteSucceeded(Dialog* dialog, bool /*remoteOffer*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Trace("[%s] Received positive reply to INVITE", Id());
    zor::sip::SipInviteResponseAcceptor* acceptor = dialog->GetInviteResponseAcceptor();
    if (acceptor != nullptr) {
        // The ACK goes out whether or not the dialog is the active one, because SIP requires every
        // 2xx to an INVITE to be acknowledged.
        acceptor->TransmitAck(nullptr);
    }
    if (dialog == activeDialog.get()) {
        setState(Established);
        if (acceptor != nullptr) {
            onCliInviteResponse(acceptor->GetFinalResponse());
        }
        // Comes last because onCliInviteResponse still takes the request from currentClient.
        retireClient();
    }
}

void ConfInviteSession::onCliInviteResponse(const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Trace("[%s] INVITE Response received", Id());
    if (response && response->GetStatus().GetClass() == 2) {
        GetLog().Trace("[%s] Positive INVITE Response received", Id());
        if (m_owner != nullptr && currentClient) {
            m_owner->onResponse(currentClient->m_request, response);
        }
    }
    // The timer stops even when there is no response to pass on; the event needs one.
    StopTimer();
    if (response) {
        RaiseEvent(ResponseEvent(), response);
    }
}

void ConfInviteSession::onCliInviteFinished(Dialog* dialog) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Trace("[%s] Client INVITE finished", Id());
    // The active dialog lives on. Any other one was opened by the same INVITE and is closed: with
    // a BYE if it was answered, otherwise by deletion alone.
    if (dialog == activeDialog.get()) {
        return;
    }
    if (Confirmed(dialog->GetDialogState())) {
        sendBye(dialog, 0, "");
    }
    deleteInactiveDialog(dialog);
}

void ConfInviteSession::onCliInviteTimeout(Dialog* dialog) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Notice("[%s] Client INVITE timed out", Id());
    // A timeout on another dialog only removes that dialog; the session goes on.
    if (dialog != activeDialog.get()) {
        deleteInactiveDialog(dialog);
        return;
    }
    onError(ERROR_NO_RESPONSE);
    doHangup(true, 0, "");
}

void ConfInviteSession::onCliInviteFailed(Dialog* dialog,
                                          const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const SipStatusCode status(response->GetStatus().GetCode());
    GetLog().Debug("[%s] Client INVITE failed with negative status %d \"%s\"", Id(),
                   status.GetCode(), response->GetStatus().GetReason().c_str());
    if (m_owner != nullptr) {
        m_owner->onInviteFailed(status);
    }
    // Only a failure of the active dialog ends the session, but the status is raised as ErrorEvent
    // in both cases.
    if (dialog == activeDialog.get()) {
        hangupBecause(response);
    } else {
        deleteInactiveDialog(dialog);
    }
    StopTimer();
    RaiseEvent(ErrorEvent(), status);
}

void ConfInviteSession::onSrvInvite(Dialog* /*dialog*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Trace("[%s] INVITE received", Id());
    if (activeDialog && activeDialog->GetInviteRequestAcceptor() != nullptr) {
        // Ringing is sent before the owner hears of the call, so an owner that answers at once
        // does not have a 180 following its final answer.
        activeDialog->GetInviteRequestAcceptor()->InviteNotify(SipStatusCode(180), true, nullptr);
    }
    if (m_owner != nullptr) {
        m_owner->OnInvite();
    }
}

void ConfInviteSession::onSrvInviteCancelled(Dialog* /*dialog*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Info("[%s] Server INVITE cancelled", Id());
    if (activeDialog && activeDialog->GetInviteRequestAcceptor() != nullptr) {
        // 487 is SIP's final answer to an INVITE that was cancelled. It needs the acceptor, so it
        // precedes the release of the dialog.
        activeDialog->GetInviteRequestAcceptor()->InviteReject(SipStatusCode(487), nullptr);
    }
    releaseActiveDialog();
    // Finished is set before the error is raised, so a handler of the error already finds the
    // session ended.
    setState(Finished);
    onError(ERROR_CANCELLED);
}

void ConfInviteSession::onSrvAck(Dialog* dialog) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // An ACK on an inactive dialog confirms a call that is no longer wanted. The BYE is sent now
    // because in SIP the called side has to wait for the ACK before it may send one.
    if (isInactiveDialog(dialog)) {
        sendBye(dialog, 0, "");
        deleteInactiveDialog(dialog);
        return;
    }
    setState(Established);
}

void ConfInviteSession::onSrvAckTimeout(Dialog* /*dialog*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Info("[%s] ACK timed out", Id());
    releaseActiveDialog();
    // As with a cancelled INVITE, the state changes before the error is reported.
    setState(Finished);
    onError(ERROR_ACK_TIMEOUT);
}

void ConfInviteSession::onSrvReinvite(Dialog* dialog) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("%s: [%s] re-INVITE received. Rejected, because unsupported here",
                   "onSrvReinvite", Id());
    if (zor::sip::SipReinviteService* service = dialog->GetReinviteService()) {
        // In SIP a rejected re-INVITE leaves the session as it was, so the call continues after
        // the 488.
        service->ReinviteReject(SipStatusCode(488), nullptr);
    }
}

void ConfInviteSession::onSrvReinviteAck(Dialog* /*dialog*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Trace("%s: [%s] re-INVITE ACK received", "onSrvReinviteAck", Id());
}

void ConfInviteSession::onBye(Dialog* dialog, const std::shared_ptr<SipRequest>& /*request*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Trace("[%s] BYE received", Id());
    // The BYE is answered on whichever dialog it came in, and before Hangup, which may release the
    // dialog that provides the service. Only a BYE on the active dialog ends the session.
    if (zor::sip::SipByeService* service = dialog->GetByeService()) {
        service->ReplyResponse(SipStatusCode(200));
    }
    if (dialog == activeDialog.get()) {
        Hangup();
    }
}

// An INFO on another dialog is left unanswered here. On the active one an INFO without a payload
// gets 200 and one with a payload ends in 415; a CSTA body, if the endpoint has CSTA enabled, gets
// a 100 before that.
void ConfInviteSession::onInfo(Dialog* dialog) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Trace("[%s] Info Request received", Id());
    if (dialog != activeDialog.get()) {
        return;
    }
    zor::sip::SipInfoService* service = dialog->GetInfoService();
    if (service == nullptr) {
        return;
    }
    const std::shared_ptr<SipPayload> payload = service->GetPayload();
    if (!payload) {
        service->ReplyResponse(SipStatusCode(200));
    } else if (IsAppSubtype(*payload, SipMediaType::SUBTYPE_CSTA_XML) && endpointInfo != nullptr &&
               endpointInfo->IsCSTAEnabled()) {
        service->ReplyProvisionalResponse(SipStatusCode(100));
        // Nothing in an invitation's dialog takes CSTA requests: without a
        // final answer the transaction would never end.
        service->ReplyResponse(SipStatusCode(415), service->GetRequest());
    } else {
        service->ReplyResponse(SipStatusCode(415));
    }
}

void ConfInviteSession::onOptions(Dialog* dialog) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Trace("[%s] OPTIONS Request received", Id());
    // Answers 488 on any dialog and leaves the session's state alone.
    if (zor::sip::SipOptionsService* service = dialog->GetOptionsService()) {
        service->ReplyResponse(SipStatusCode(488));
    }
}

void ConfInviteSession::onRefer(Dialog* dialog) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("%s: Refer Request received, but not supported here", "onRefer");
    if (zor::sip::SipReferRequestAcceptor* acceptor = dialog->GetReferAcceptor()) {
        acceptor->ReferReject(SipStatusCode(488));
    }
}

void ConfInviteSession::onNotify(Dialog* dialog) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("%s: Notify Request received, but not supported here", "onNotify");
    if (zor::sip::SipNotifyService* service = dialog->GetNotifyService()) {
        service->ReplyResponse(SipStatusCode(488));
    }
}

// Common end of answered INFO and OPTIONS requests. The owner hears of success only for a 2xx,
// while the handlers get ResponseEvent for any status and must check it. The request argument
// refers to a member of the client, so it must not be used once deleteClient has run.
void ConfInviteSession::ClientResponse(zor::sip::SipClient* client,
                                       const std::shared_ptr<SipRequest>& request,
                                       const std::shared_ptr<SipResponse>& response) {
    if (m_owner != nullptr) {
        if (response->GetStatus().GetClass() == 2) {
            m_owner->onResponse(request, response);
        } else {
            m_owner->onResponseFailed(request, response->GetStatus());
        }
    }
    deleteClient(client);
    StopTimer();
    RaiseEvent(ResponseEvent(), response);
}

void ConfInviteSession::onInfoResponse(InfoClient* client,
                                       const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    ClientResponse(client, client->m_request, response);
}

void ConfInviteSession::onInfoFailed(InfoClient* client) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_owner != nullptr) {
        // No response arrived, so the owner is given 408, SIP's request timeout. Unlike
        // ClientResponse, this path raises no event and does not touch the timer.
        m_owner->onResponseFailed(client->m_request, SipStatusCode(408));
    }
    deleteClient(client);
}

void ConfInviteSession::onOptionsResponse(OptionsClient* client,
                                          const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    ClientResponse(client, client->m_request, response);
}

void ConfInviteSession::onOptionsFailed(OptionsClient* client) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_owner != nullptr) {
        // Same treatment as an unanswered INFO: the request is read from the client before the
        // client is deleted.
        m_owner->onResponseFailed(client->m_request, SipStatusCode(408));
    }
    deleteClient(client);
}

}  // namespace zor::msproto
