#pragma once

// One INVITE dialog: its own copy of the call context, the acceptor that
// completes the INVITE exchange that made it, and the dialog server with the
// in-dialog services. Every event of those parts becomes one virtual
// operation here; the call's dialog implements them.
//
// A SUBSCRIBE dialog (SipSubscribeDialog) is much smaller: a dialog server
// with a NOTIFY and a BENOTIFY service whose bodies it hands on.

#include <memory>

#include "zor/base/SafetyFlag.h"
#include "zor/sip/CallElement.h"
#include "zor/sip/SipCoreHandler.h"

class SipPayload;
class SipRequest;
class SipResponse;
class SipStatusCode;

namespace zor::sip {

class InviteAcceptor;
class SipByeService;
class SipDialogServer;
class SipInfoService;
class SipInviteClient;
class SipInviteRequestAcceptor;
class SipInviteResponseAcceptor;
class SipInviteService;
class SipNotifyService;
class SipBeNotifyService;
class SipOptionsService;
class SipReferRequestAcceptor;
class SipReinviteService;
class SipSessions;
class SipSubscribeClient;

class SipDialog : public CallElement, public sipcore::events::SipCoreEventHandler {
public:
    // The element classes that forward their hooks here. The acceptors reach
    // the dialog through its safety flag, which the dialog marks dead when it
    // goes, so that one kept alive elsewhere reports into nothing; the
    // services die with the dialog server, before the dialog.
    class InviteResponseAcceptor;
    class InviteRequestAcceptor;
    class ReferAcceptor;
    class ReinviteService;
    class ByeService;
    class InfoService;
    class OptionsService;
    class NotifyService;
    class ReferService;

    // The dialog of one fork of a sent INVITE.
    explicit SipDialog(SipInviteClient& client);
    // The dialog of a received INVITE.
    explicit SipDialog(const SipInviteService& service);
    ~SipDialog() override;

    SipDialog(const SipDialog&) = delete;
    SipDialog& operator=(const SipDialog&) = delete;

    // Null unless the acceptor is of that kind.
    SipInviteRequestAcceptor* GetInviteRequestAcceptor() const;
    SipInviteResponseAcceptor* GetInviteResponseAcceptor() const;
    // The acceptor as the INVITE client holds it (shared, so that a client
    // that keeps it weakly finds it gone once the dialog is destroyed).
    std::shared_ptr<SipInviteResponseAcceptor> GetInviteResponseAcceptorPtr() const;
    std::shared_ptr<SipInviteRequestAcceptor> GetInviteRequestAcceptorPtr() const;
    std::shared_ptr<SipReferRequestAcceptor> GetReferAcceptorPtr() const;

    // Null once the SIP core shut the dialog server down.
    SipReferRequestAcceptor* GetReferAcceptor() const;
    SipReinviteService* GetReinviteService() const;
    SipByeService* GetByeService() const;
    SipInfoService* GetInfoService() const;
    SipOptionsService* GetOptionsService() const;
    SipNotifyService* GetNotifyService() const;
    SipDialogServer* GetServer() const { return m_server; }

    std::shared_ptr<SipSessions>& GetCurrentSessions();
    std::shared_ptr<SipSessions>& GetNewSessions();
    // The new sessions become current; the new slot is emptied.
    void ApplyNewSessions();

    // The core is shutting the dialog server down; it deletes itself.
    void OnShutdown() override;

    virtual void OnCliContextInitialized() = 0;
    virtual void OnCliInviteProvisional(const SipStatusCode& status) = 0;
    virtual void OnCliInviteSucceeded(bool remoteOffer) = 0;
    virtual void OnCliInviteFinished() = 0;
    virtual void OnCliInviteTimeout() = 0;
    virtual void OnCliInviteFailed(const std::shared_ptr<SipResponse>& response) = 0;
    // The fork is about to become early or confirmed.
    virtual void OnActivate() {}
    virtual void OnSrvContextInitialized() = 0;
    virtual void OnSrvInvite() = 0;
    virtual void OnSrvInviteCancelled() = 0;
    virtual void OnSrvAck() = 0;
    virtual void OnSrvAckTimeout() = 0;
    virtual void OnSrvReinvite() = 0;
    virtual void OnSrvReinviteCancelled() = 0;
    virtual void OnSrvReinviteAck() = 0;
    virtual void OnSrvReinviteAckTimeout() = 0;
    virtual void OnReferContextInitialized() = 0;
    virtual void OnRefer() = 0;
    virtual void OnBye(const std::shared_ptr<SipRequest>& request) = 0;
    virtual void OnInfo() = 0;
    virtual void OnOptions() = 0;
    virtual void OnNotify() = 0;

private:
    void CreateServer();
    void DestroyServer();

    zor::base::SafetyFlag m_safety;
    std::shared_ptr<InviteAcceptor> m_acceptor;
    std::shared_ptr<ReferAcceptor> m_referAcceptor;
    // Owned, except that the core's shutdown deletes it (OnShutdown forgets it).
    SipDialogServer* m_server = nullptr;
    ReinviteService* m_reinviteService = nullptr;
    ByeService* m_byeService = nullptr;
    InfoService* m_infoService = nullptr;
    OptionsService* m_optionsService = nullptr;
    NotifyService* m_notifyService = nullptr;
};

class SipSubscribeDialog : public CallElement {
public:
    class NotifyService;
    class BeNotifyService;

    // Shares the client's context.
    explicit SipSubscribeDialog(const SipSubscribeClient& client);
    ~SipSubscribeDialog() override;

    SipSubscribeDialog(const SipSubscribeDialog&) = delete;
    SipSubscribeDialog& operator=(const SipSubscribeDialog&) = delete;

    // (Re)creates the dialog server and its two services.
    void CreateServer();

    // Null once the SIP core shut the server down.
    SipNotifyService* GetNotifyService() const;
    SipBeNotifyService* GetBeNotifyService() const;
    SipDialogServer* GetServer() const { return m_server; }

    // The body of the request, possibly empty.
    virtual void OnNotify(const std::shared_ptr<SipPayload>& payload) = 0;
    virtual void OnBeNotify(const std::shared_ptr<SipPayload>& payload) = 0;

private:
    // Tells the dialog that the core's shutdown deleted its server, so that it
    // never deletes it a second time.
    class ShutdownWatch;

    void DestroyServer();
    void OnServerShutdown();

    std::unique_ptr<ShutdownWatch> m_watch;
    SipDialogServer* m_server = nullptr;
    NotifyService* m_notifyService = nullptr;
    BeNotifyService* m_beNotifyService = nullptr;
};

}  // namespace zor::sip
