#include "zor/sip/SipDialog.h"

#include "SipDialogParts.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipInviteClient.h"
#include "zor/sip/SipServer.h"
#include "zor/sip/SipSubscribeClient.h"

namespace zor::sip {

namespace {

// The dialog's own copy of the creating element's context: INITIAL, no
// sessions (the copy constructor's doing) and no Accept options; the dialog
// that derives from SipDialog sets those.
std::shared_ptr<SipCallContext> DialogContext(const CallElement& source, bool copyTarget) {
    auto copy = std::make_shared<SipCallContext>(*source.GetContext(), copyTarget);
    copy->acceptSdp = false;
    copy->acceptMediaControl = false;
    copy->acceptCsta = false;
    copy->acceptPresentationTokenControl = false;
    return copy;
}

}  // namespace

SipDialog::SipDialog(SipInviteClient& client) : CallElement(DialogContext(client, true)) {
    m_acceptor = std::make_shared<InviteResponseAcceptor>(this, client);
    CreateServer();
}

SipDialog::SipDialog(const SipInviteService& service) : CallElement(DialogContext(service, false)) {
    m_acceptor = std::make_shared<InviteRequestAcceptor>(this, service);
    CreateServer();
}

SipDialog::~SipDialog() {
    DestroyServer();
    m_safety.SetNotAlive();
    m_referAcceptor.reset();
    m_acceptor.reset();
}

void SipDialog::CreateServer() {
    m_referAcceptor = std::make_shared<ReferAcceptor>(this);
    m_server = new SipDialogServer(*this);
    m_server->m_coreEvents.AddHandler(this);
    // The server owns its services from their construction on.
    m_reinviteService = new ReinviteService(this, *m_server);
    m_byeService = new ByeService(this, *m_server);
    m_infoService = new InfoService(this, *m_server);
    m_optionsService = new OptionsService(this, *m_server);
    new ReferService(this, *m_server);
    m_notifyService = new NotifyService(this, *m_server);
}

void SipDialog::DestroyServer() {
    if (m_server == nullptr) {
        return;
    }
    SipDialogServer* server = m_server;
    m_server = nullptr;
    m_reinviteService = nullptr;
    m_byeService = nullptr;
    m_infoService = nullptr;
    m_optionsService = nullptr;
    m_notifyService = nullptr;
    server->m_coreEvents.RemoveHandler(this);
    delete server;
}

void SipDialog::OnShutdown() {
    if (m_server == nullptr) {
        return;
    }
    // The server deletes itself (and its services) after telling us.
    m_server->m_coreEvents.RemoveHandler(this);
    m_server = nullptr;
    m_reinviteService = nullptr;
    m_byeService = nullptr;
    m_infoService = nullptr;
    m_optionsService = nullptr;
    m_notifyService = nullptr;
}

SipInviteRequestAcceptor* SipDialog::GetInviteRequestAcceptor() const {
    if (!m_acceptor || !m_acceptor->IsRequestAcceptor()) {
        return nullptr;
    }
    return static_cast<InviteRequestAcceptor*>(m_acceptor.get());
}

SipInviteResponseAcceptor* SipDialog::GetInviteResponseAcceptor() const {
    if (!m_acceptor || m_acceptor->IsRequestAcceptor()) {
        return nullptr;
    }
    return static_cast<InviteResponseAcceptor*>(m_acceptor.get());
}

std::shared_ptr<SipInviteResponseAcceptor> SipDialog::GetInviteResponseAcceptorPtr() const {
    if (!m_acceptor || m_acceptor->IsRequestAcceptor()) {
        return nullptr;
    }
    return std::static_pointer_cast<InviteResponseAcceptor>(m_acceptor);
}

std::shared_ptr<SipInviteRequestAcceptor> SipDialog::GetInviteRequestAcceptorPtr() const {
    if (!m_acceptor || !m_acceptor->IsRequestAcceptor()) {
        return nullptr;
    }
    return std::static_pointer_cast<InviteRequestAcceptor>(m_acceptor);
}

std::shared_ptr<SipReferRequestAcceptor> SipDialog::GetReferAcceptorPtr() const {
    return m_referAcceptor;
}

SipReferRequestAcceptor* SipDialog::GetReferAcceptor() const {
    return m_referAcceptor.get();
}
SipReinviteService* SipDialog::GetReinviteService() const {
    return m_reinviteService;
}
SipByeService* SipDialog::GetByeService() const {
    return m_byeService;
}
SipInfoService* SipDialog::GetInfoService() const {
    return m_infoService;
}
SipOptionsService* SipDialog::GetOptionsService() const {
    return m_optionsService;
}
SipNotifyService* SipDialog::GetNotifyService() const {
    return m_notifyService;
}

std::shared_ptr<SipSessions>& SipDialog::GetCurrentSessions() {
    return context->currentSessions;
}

std::shared_ptr<SipSessions>& SipDialog::GetNewSessions() {
    return context->newSessions;
}

void SipDialog::ApplyNewSessions() {
    context->currentSessions = std::move(context->newSessions);
    context->newSessions.reset();
}

// ---- subscription dialog

class SipSubscribeDialog::ShutdownWatch : public sipcore::events::SipCoreEventHandler {
public:
    explicit ShutdownWatch(SipSubscribeDialog* dialog) : m_dialog(dialog) {}
    void OnShutdown() override { m_dialog->OnServerShutdown(); }

private:
    SipSubscribeDialog* m_dialog;
};

SipSubscribeDialog::SipSubscribeDialog(const SipSubscribeClient& client)
    : CallElement(client), m_watch(std::make_unique<ShutdownWatch>(this)) {
    CreateServer();
}

SipSubscribeDialog::~SipSubscribeDialog() {
    DestroyServer();
}

void SipSubscribeDialog::CreateServer() {
    DestroyServer();
    m_server = new SipDialogServer(*this);
    m_server->m_coreEvents.AddHandler(m_watch.get());
    m_notifyService = new NotifyService(this, *m_server);
    m_beNotifyService = new BeNotifyService(this, *m_server);
}

void SipSubscribeDialog::DestroyServer() {
    if (m_server == nullptr) {
        return;
    }
    SipDialogServer* server = m_server;
    m_server = nullptr;
    m_notifyService = nullptr;
    m_beNotifyService = nullptr;
    server->m_coreEvents.RemoveHandler(m_watch.get());
    delete server;
}

void SipSubscribeDialog::OnServerShutdown() {
    if (m_server == nullptr) {
        return;
    }
    m_server->m_coreEvents.RemoveHandler(m_watch.get());
    m_server = nullptr;
    m_notifyService = nullptr;
    m_beNotifyService = nullptr;
}

SipNotifyService* SipSubscribeDialog::GetNotifyService() const {
    return m_notifyService;
}

SipBeNotifyService* SipSubscribeDialog::GetBeNotifyService() const {
    return m_beNotifyService;
}

}  // namespace zor::sip
