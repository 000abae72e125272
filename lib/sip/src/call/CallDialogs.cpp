// The call's dialogs: forks of the outgoing INVITE, the active dialog, the
// inactive ones kept until their transactions end, and the way each dialog
// event reaches the call.

#include <algorithm>

#include "zor/log/Category.h"
#include "zor/sip/Call.h"
#include "PointCallParts.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipInviteResponseAcceptor.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipReferService.h"
#include "zor/sip/SipSubscription.h"

namespace zor::sip {

// ---- Call::Dialog

Call::Dialog::Dialog(Call* call, SipInviteClient& client)
    : SipDialog(client), m_call(call), m_log(call->m_log) {
    m_log->Trace("Client dialog created");
    SetAcceptOptions();
}

Call::Dialog::Dialog(Call* call, const SipInviteService& service)
    : SipDialog(service), m_call(call), m_log(call->m_log) {
    m_log->Trace("Server dialog created");
    SetAcceptOptions();
}

Call::Dialog::~Dialog() {
    m_log->Trace("Dialog destroyed");
    serverSubscriptions.clear();
    clientSubscriptions.clear();
}

void Call::Dialog::SetAcceptOptions() {
    context->acceptSdp = m_call->AcceptsSdp();
    context->acceptMediaControl = m_call->AcceptsMediaControl();
    context->acceptCsta = m_call->IsCSTAEnabled();
    context->acceptPresentationTokenControl = m_call->IsTollanDualVideo();
}

void Call::Dialog::AcceptInvite(const PayloadPtr& payload) {
    if (SipInviteRequestAcceptor* acceptor = GetInviteRequestAcceptor()) {
        acceptor->InviteAccept(payload);
    }
}

void Call::Dialog::SetAuthentication(const std::shared_ptr<SipAuthentication>& authentication) {
    context->SetAuthentication(authentication);
}

void Call::Dialog::RemoveSubscription(const ClientSubscription* subscription) {
    auto it =
        std::find_if(clientSubscriptions.begin(), clientSubscriptions.end(),
                     [subscription](const auto& entry) { return entry.get() == subscription; });
    if (it != clientSubscriptions.end()) {
        clientSubscriptions.erase(it);
    }
}

void Call::Dialog::RemoveSubscription(const ServerSubscription* subscription) {
    auto it =
        std::find_if(serverSubscriptions.begin(), serverSubscriptions.end(),
                     [subscription](const auto& entry) { return entry.get() == subscription; });
    if (it != serverSubscriptions.end()) {
        serverSubscriptions.erase(it);
    }
}

std::shared_ptr<ServerSubscription> Call::Dialog::FindServerSubscription(
    const SipCallID& callId) const {
    for (const auto& subscription : serverSubscriptions) {
        if (subscription && subscription->GetCallID().m_sText == callId.m_sText) {
            return subscription;
        }
    }
    return nullptr;
}

std::shared_ptr<ClientSubscription> Call::Dialog::FindClientSubscription(
    const EventPackage& eventPackage) const {
    for (const auto& subscription : clientSubscriptions) {
        if (!subscription) {
            continue;
        }
        const EventPackage& package = subscription->GetEventPackage();
        if (package.m_sPackage == eventPackage.m_sPackage && package.m_sId == eventPackage.m_sId &&
            package.m_Params == eventPackage.m_Params) {
            return subscription;
        }
    }
    return nullptr;
}

// Every hook goes to the call while it lives.
#define ZOR_DIALOG_TO_CALL(expression) \
    do {                               \
        if (m_call != nullptr) {       \
            m_call->expression;        \
        }                              \
    } while (false)

void Call::Dialog::OnCliContextInitialized() {
    ZOR_DIALOG_TO_CALL(onContextInitialized(this));
}
void Call::Dialog::OnSrvContextInitialized() {
    ZOR_DIALOG_TO_CALL(onContextInitialized(this));
}
void Call::Dialog::OnReferContextInitialized() {
    ZOR_DIALOG_TO_CALL(onContextInitialized(this));
}
void Call::Dialog::OnActivate() {
    ZOR_DIALOG_TO_CALL(OnActivateDialog(this));
}
void Call::Dialog::OnCliInviteProvisional(const SipStatusCode& status) {
    ZOR_DIALOG_TO_CALL(onCliInviteProvisional(this, status));
}
void Call::Dialog::OnCliInviteSucceeded(bool remoteOffer) {
    ZOR_DIALOG_TO_CALL(onCliInviteSucceeded(this, remoteOffer));
}
void Call::Dialog::OnCliInviteFinished() {
    ZOR_DIALOG_TO_CALL(onCliInviteFinished(this));
}
void Call::Dialog::OnCliInviteTimeout() {
    ZOR_DIALOG_TO_CALL(onCliInviteTimeout(this));
}
void Call::Dialog::OnCliInviteFailed(const std::shared_ptr<SipResponse>& response) {
    ZOR_DIALOG_TO_CALL(onCliInviteFailed(this, response));
}
void Call::Dialog::OnSrvInvite() {
    ZOR_DIALOG_TO_CALL(onSrvInvite(this));
}
void Call::Dialog::OnSrvInviteCancelled() {
    ZOR_DIALOG_TO_CALL(onSrvInviteCancelled(this));
}
void Call::Dialog::OnSrvAck() {
    ZOR_DIALOG_TO_CALL(onSrvAck(this));
}
void Call::Dialog::OnSrvAckTimeout() {
    ZOR_DIALOG_TO_CALL(onSrvAckTimeout(this));
}
void Call::Dialog::OnSrvReinvite() {
    ZOR_DIALOG_TO_CALL(onSrvReinvite(this));
}
void Call::Dialog::OnSrvReinviteCancelled() {
    ZOR_DIALOG_TO_CALL(onSrvReinviteCancelled(this));
}
void Call::Dialog::OnSrvReinviteAck() {
    ZOR_DIALOG_TO_CALL(onSrvReinviteAck(this));
}
void Call::Dialog::OnSrvReinviteAckTimeout() {
    ZOR_DIALOG_TO_CALL(onSrvReinviteAckTimeout(this));
}
void Call::Dialog::OnBye(const std::shared_ptr<SipRequest>& request) {
    ZOR_DIALOG_TO_CALL(onBye(this, request));
}
void Call::Dialog::OnInfo() {
    ZOR_DIALOG_TO_CALL(onInfo(this));
}
void Call::Dialog::OnOptions() {
    ZOR_DIALOG_TO_CALL(onOptions(this));
}
void Call::Dialog::OnRefer() {
    ZOR_DIALOG_TO_CALL(onRefer(this));
}
void Call::Dialog::OnNotify() {
    ZOR_DIALOG_TO_CALL(onNotify(this));
}

#undef ZOR_DIALOG_TO_CALL

// ---- forks and the active dialog

SipInviteResponseAcceptor* Call::createInviteResponseAcceptor(InviteClient* inviteClient) {
    m_log->Trace("%s: [%s] INVITE client requests a dialog.", "createInviteResponseAcceptor",
                 callId.c_str());
    auto dialog = std::make_shared<Dialog>(this, *inviteClient);
    const SipClient* asClient = inviteClient;
    if (currentClient.get() == asClient && !activeDialog) {
        m_log->Trace("%s: [%s] This will be the main dialog.", "createInviteResponseAcceptor",
                     callId.c_str());
    } else {
        m_log->Trace("%s: [%s] This will be immediately retired.", "createInviteResponseAcceptor",
                     callId.c_str());
        if (!CanActivateDialog(dialog.get())) {
            // A fork heard once the call has settled on its dialog, or has
            // ended, must not displace that dialog nor become the active one
            // of an ended call (nothing would drop it then): it stays aside,
            // to be acknowledged and ended, and dropped with the others.
            inactiveDialogs.push_back(dialog);
            return dialog->GetInviteResponseAcceptor();
        }
        if (activeDialog) {
            inactiveDialogs.push_back(activeDialog);
        }
    }
    activeDialog = dialog;
    return dialog->GetInviteResponseAcceptor();
}

void Call::OnActivateDialog(Dialog* dialog) {
    if (dialog == nullptr || activeDialog.get() == dialog || !CanActivateDialog(dialog)) {
        return;
    }
    if (!isInactiveDialog(dialog)) {
        return;  // not one of ours: nothing to activate
    }
    if (activeDialog) {
        inactiveDialogs.push_back(activeDialog);
    }
    makeInactiveDialogActive(dialog);
}

void Call::makeInactiveDialogActive(Dialog* dialog) {
    auto it = std::find_if(inactiveDialogs.begin(), inactiveDialogs.end(),
                           [dialog](const auto& entry) { return entry.get() == dialog; });
    if (it == inactiveDialogs.end()) {
        return;
    }
    std::shared_ptr<Dialog> previous = std::move(activeDialog);
    activeDialog = *it;
    inactiveDialogs.erase(it);
    if (previous && !isInactiveDialog(previous.get())) {
        previous->DetachCall();
        releaseLater(std::move(previous));
    }
}

void Call::releaseActiveDialog() {
    if (activeDialog) {
        releaseLater(std::move(activeDialog));
        activeDialog.reset();
    }
}

bool Call::hangupClientAndDialog(zor::log::Category& log, zor::log::Priority priority,
                                 const std::function<bool()>& ended) {
    if (currentClient) {
        cancelAndRetireClient();
        if (ended && ended()) {
            return false;
        }
    }
    if (activeDialog) {
        if (pointcall::IsConfirmed(activeDialog->GetDialogState())) {
            sendBye(activeDialog.get(), 0, "");
        }
        if (activeDialog->GetDialogState() == CallDialogState::FINISHED) {
            releaseActiveDialog();
        } else {
            log.Log(priority, "Retiring dialog due to hanging up call");
            inactivateDialog();
        }
    }
    return true;
}

void Call::inactivateDialog() {
    if (activeDialog) {
        inactiveDialogs.push_back(std::move(activeDialog));
        activeDialog.reset();
    }
}

bool Call::isInactiveDialog(const Dialog* dialog) const {
    return std::any_of(inactiveDialogs.begin(), inactiveDialogs.end(),
                       [dialog](const auto& entry) { return entry.get() == dialog; });
}

void Call::deleteInactiveDialog(Dialog* dialog) {
    auto it = std::find_if(inactiveDialogs.begin(), inactiveDialogs.end(),
                           [dialog](const auto& entry) { return entry.get() == dialog; });
    if (it == inactiveDialogs.end()) {
        return;
    }
    if (auto* invite = dynamic_cast<InviteClient*>(currentClient.get())) {
        if (SipInviteResponseAcceptor* acceptor = dialog->GetInviteResponseAcceptor()) {
            invite->RemoveInviteResponseAcceptors(acceptor);
        }
    }
    (*it)->DetachCall();
    releaseLater(std::move(*it));
    inactiveDialogs.erase(it);
    m_log->Trace("Removed 1 dialog");
}

void Call::cleanupInactiveDialogs() {
    for (auto& dialog : inactiveDialogs) {
        dialog->DetachCall();
        releaseLater(std::move(dialog));
    }
    inactiveDialogs.clear();
    m_log->Trace("Removed all dialogs");
}

void Call::cleanupRetiredClientsAndDialogs() {
    for (auto& client : retiredClients) {
        if (auto* link = dynamic_cast<CallLink*>(client.get())) {
            link->DetachCall();
        }
        releaseLater(std::move(client));
    }
    retiredClients.clear();
    m_byeAwaitsReinvite = nullptr;
    if (m_ackWaitDialog != activeDialog.get()) {
        // Its dialog goes below; nothing waits on it any more.
        m_ackWaitDialog = nullptr;
        m_deferredBye.reset();
    }
    for (auto& dialog : inactiveDialogs) {
        dialog->DetachCall();
        releaseLater(std::move(dialog));
    }
    inactiveDialogs.clear();
    m_log->Trace("Removed all dialogs");
}

std::shared_ptr<SipReferRequestAcceptor> Call::getOrCreateReferAcceptor(
    ReferService* /*referService*/) {
    m_log->Trace("[%s] REFER dialog setup service requests a dialog.", callId.c_str());
    auto* invite = dynamic_cast<InviteClient*>(currentClient.get());
    if (invite != nullptr && !activeDialog) {
        m_log->Trace("[%s] This will be the main dialog.", callId.c_str());
        activeDialog = std::make_shared<Dialog>(this, *invite);
        return activeDialog->GetReferAcceptorPtr();
    }
    m_log->Trace("[%s] The main dialog already exists, referral will be rejected.", callId.c_str());
    return nullptr;
}

// ---- the call's own handling of two dialog events

void Call::onContextInitialized(Dialog* dialog) {
    if (dialog == nullptr || dialog != activeDialog.get()) {
        return;
    }
    const SipCallContext& source = *dialog->GetContext();
    if (callId.empty()) {
        callId = source.callId;
    }
    if (conversationId.empty()) {
        conversationId = source.conversationId;
    }
    if (focusUri.GetURL() == nullptr) {
        focusUri = source.focusUri;
    }
    userActionRequired = source.remote.userActionRequired;
    isConferenceServer = source.remote.isConferenceServer;
    isSfu = source.remote.isSfu;
    acceptsChat = source.remote.acceptsChat;
    sttLanguage = source.remote.sttLanguage;
    remoteAddress = source.remote.identity;
    remoteContact = source.remote.contact;
    if (!source.local.identities.empty()) {
        localAddress = source.local.identities.front();
    }
    onUpdatedContext();
}

void Call::onSrvReinviteAckTimeout(Dialog* dialog) {
    m_log->Trace("[%s] re-INVITE ACK timed out", callId.c_str());
    if (dialog != nullptr && dialog == activeDialog.get()) {
        onError(ERROR_ACK_TIMEOUT);
        doHangup(false, 0, "");
    }
}

}  // namespace zor::sip
