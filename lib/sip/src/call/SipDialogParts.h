#pragma once

// The elements a dialog owns or registers, each forwarding its hooks to the
// dialog. The acceptors hold the dialog through its safety flag, which the
// dialog marks dead when it goes (they are shared and may be held a little
// longer elsewhere); the services die with the dialog server before the
// dialog and keep a plain back pointer.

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
        : SipInviteResponseAcceptor(*dialog, client), m_dialog(dialog, dialog->m_safety) {}

protected:
    void OnCliContextInitialized() override {
        if (SipDialog* dialog = m_dialog.get())
            dialog->OnCliContextInitialized();
    }
    void OnCliInviteProvisional(const SipStatusCode& status) override {
        if (SipDialog* dialog = m_dialog.get())
            dialog->OnCliInviteProvisional(status);
    }
    void OnCliInviteSucceeded(bool remoteOffer) override {
        if (SipDialog* dialog = m_dialog.get())
            dialog->OnCliInviteSucceeded(remoteOffer);
    }
    void OnCliInviteFinished() override {
        if (SipDialog* dialog = m_dialog.get())
            dialog->OnCliInviteFinished();
    }
    void OnCliInviteTimeout() override {
        if (SipDialog* dialog = m_dialog.get())
            dialog->OnCliInviteTimeout();
    }
    void OnCliInviteFailed(const std::shared_ptr<SipResponse>& response) override {
        if (SipDialog* dialog = m_dialog.get())
            dialog->OnCliInviteFailed(response);
    }
    void OnActivate() override {
        if (SipDialog* dialog = m_dialog.get())
            dialog->OnActivate();
    }

private:
    zor::base::SafePtr<SipDialog> m_dialog;
};

class SipDialog::InviteRequestAcceptor : public SipInviteRequestAcceptor {
public:
    InviteRequestAcceptor(SipDialog* dialog, const SipInviteService& service)
        : SipInviteRequestAcceptor(*dialog, &service), m_dialog(dialog, dialog->m_safety) {}

    void OnSrvContextInitialized() override {
        if (SipDialog* dialog = m_dialog.get())
            dialog->OnSrvContextInitialized();
    }
    void OnSrvInvite() override {
        if (SipDialog* dialog = m_dialog.get())
            dialog->OnSrvInvite();
    }
    void OnSrvInviteCancelled() override {
        if (SipDialog* dialog = m_dialog.get())
            dialog->OnSrvInviteCancelled();
    }
    void OnSrvAck() override {
        if (SipDialog* dialog = m_dialog.get())
            dialog->OnSrvAck();
    }
    void OnSrvAckTimeout() override {
        if (SipDialog* dialog = m_dialog.get())
            dialog->OnSrvAckTimeout();
    }

private:
    zor::base::SafePtr<SipDialog> m_dialog;
};

class SipDialog::ReferAcceptor : public SipReferRequestAcceptor {
public:
    explicit ReferAcceptor(SipDialog* dialog)
        : SipReferRequestAcceptor(*dialog), m_dialog(dialog, dialog->m_safety) {}

    void OnReferContextInitialized() override {
        if (SipDialog* dialog = m_dialog.get())
            dialog->OnReferContextInitialized();
    }
    void OnRefer() override {
        if (SipDialog* dialog = m_dialog.get())
            dialog->OnRefer();
    }

private:
    zor::base::SafePtr<SipDialog> m_dialog;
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
