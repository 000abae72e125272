#pragma once

// The elements a dialog owns or registers, each forwarding its hooks to the
// dialog through a plain back pointer. The dialog clears the pointers of the
// acceptors when it goes (they are shared and may be held a little longer
// elsewhere); the services die with the dialog server before the dialog.

#include "zor/sip/SipByeService.h"
#include "zor/sip/SipDialog.h"
#include "zor/sip/SipInfoService.h"
#include "zor/sip/SipInviteResponseAcceptor.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipNotifyService.h"
#include "zor/sip/SipOptionsService.h"
#include "zor/sip/SipReferService.h"
#include "zor/sip/SipReinviteService.h"

namespace zor::sip {

class SipDialog::InviteResponseAcceptor : public SipInviteResponseAcceptor {
public:
    InviteResponseAcceptor(SipDialog* dialog, SipInviteClient& client)
        : SipInviteResponseAcceptor(*dialog, client), m_dialog(dialog) {}
    void Detach() { m_dialog = nullptr; }

protected:
    void OnCliContextInitialized() override {
        if (m_dialog != nullptr)
            m_dialog->OnCliContextInitialized();
    }
    void OnCliInviteProvisional(const SipStatusCode& status) override {
        if (m_dialog != nullptr)
            m_dialog->OnCliInviteProvisional(status);
    }
    void OnCliInviteSucceeded(bool remoteOffer) override {
        if (m_dialog != nullptr)
            m_dialog->OnCliInviteSucceeded(remoteOffer);
    }
    void OnCliInviteFinished() override {
        if (m_dialog != nullptr)
            m_dialog->OnCliInviteFinished();
    }
    void OnCliInviteTimeout() override {
        if (m_dialog != nullptr)
            m_dialog->OnCliInviteTimeout();
    }
    void OnCliInviteFailed(const std::shared_ptr<SipResponse>& response) override {
        if (m_dialog != nullptr)
            m_dialog->OnCliInviteFailed(response);
    }
    void OnActivate() override {
        if (m_dialog != nullptr)
            m_dialog->OnActivate();
    }

private:
    SipDialog* m_dialog;
};

class SipDialog::InviteRequestAcceptor : public SipInviteRequestAcceptor {
public:
    InviteRequestAcceptor(SipDialog* dialog, const SipInviteService& service)
        : SipInviteRequestAcceptor(*dialog, &service), m_dialog(dialog) {}
    void Detach() { m_dialog = nullptr; }

    void OnSrvContextInitialized() override {
        if (m_dialog != nullptr)
            m_dialog->OnSrvContextInitialized();
    }
    void OnSrvInvite() override {
        if (m_dialog != nullptr)
            m_dialog->OnSrvInvite();
    }
    void OnSrvInviteCancelled() override {
        if (m_dialog != nullptr)
            m_dialog->OnSrvInviteCancelled();
    }
    void OnSrvAck() override {
        if (m_dialog != nullptr)
            m_dialog->OnSrvAck();
    }
    void OnSrvAckTimeout() override {
        if (m_dialog != nullptr)
            m_dialog->OnSrvAckTimeout();
    }

private:
    SipDialog* m_dialog;
};

class SipDialog::ReferAcceptor : public SipReferRequestAcceptor {
public:
    explicit ReferAcceptor(SipDialog* dialog)
        : SipReferRequestAcceptor(*dialog), m_dialog(dialog) {}
    void Detach() { m_dialog = nullptr; }

    void OnReferContextInitialized() override {
        if (m_dialog != nullptr)
            m_dialog->OnReferContextInitialized();
    }
    void OnRefer() override {
        if (m_dialog != nullptr)
            m_dialog->OnRefer();
    }

private:
    SipDialog* m_dialog;
};

class SipDialog::ReinviteService : public SipReinviteService {
public:
    ReinviteService(SipDialog* dialog, SipServer& server)
        : SipReinviteService(server), m_dialog(dialog) {}
    void OnSrvReinvite() override { m_dialog->OnSrvReinvite(); }
    void OnSrvReinviteCancelled() override { m_dialog->OnSrvReinviteCancelled(); }
    void OnSrvReinviteAck() override { m_dialog->OnSrvReinviteAck(); }
    void OnSrvReinviteAckTimeout() override { m_dialog->OnSrvReinviteAckTimeout(); }

private:
    SipDialog* m_dialog;
};

class SipDialog::ByeService : public SipByeService {
public:
    ByeService(SipDialog* dialog, SipServer& server) : SipByeService(server), m_dialog(dialog) {}
    void OnBye(const std::shared_ptr<SipRequest>& request) override { m_dialog->OnBye(request); }

private:
    SipDialog* m_dialog;
};

class SipDialog::InfoService : public SipInfoService {
public:
    InfoService(SipDialog* dialog, SipServer& server) : SipInfoService(server), m_dialog(dialog) {}
    void OnInfo() override { m_dialog->OnInfo(); }

private:
    SipDialog* m_dialog;
};

class SipDialog::OptionsService : public SipOptionsService {
public:
    OptionsService(SipDialog* dialog, SipServer& server)
        : SipOptionsService(server), m_dialog(dialog) {}
    void OnOptions() override { m_dialog->OnOptions(); }

private:
    SipDialog* m_dialog;
};

class SipDialog::NotifyService : public SipNotifyService {
public:
    NotifyService(SipDialog* dialog, SipServer& server)
        : SipNotifyService(server), m_dialog(dialog) {}
    void OnNotify() override { m_dialog->OnNotify(); }

private:
    SipDialog* m_dialog;
};

class SipDialog::ReferService : public SipReferService {
public:
    ReferService(SipDialog* dialog, SipServer& server)
        : SipReferService(server), m_dialog(dialog) {}
    std::shared_ptr<SipReferRequestAcceptor> GetOrCreateReferAcceptor() override {
        return m_dialog->GetReferAcceptorPtr();
    }

private:
    SipDialog* m_dialog;
};

class SipSubscribeDialog::NotifyService : public SipNotifyService {
public:
    NotifyService(SipSubscribeDialog* dialog, SipServer& server)
        : SipNotifyService(server), m_dialog(dialog) {}
    void OnNotify() override { m_dialog->OnNotify(GetPayload()); }

private:
    SipSubscribeDialog* m_dialog;
};

class SipSubscribeDialog::BeNotifyService : public SipBeNotifyService {
public:
    BeNotifyService(SipSubscribeDialog* dialog, SipServer& server)
        : SipBeNotifyService(server), m_dialog(dialog) {}
    void OnBeNotify() override { m_dialog->OnBeNotify(GetPayload()); }

private:
    SipSubscribeDialog* m_dialog;
};

}  // namespace zor::sip
