#pragma once

// Takes the endpoint's conference invitations: one incoming session per
// invitation, the latest kept as the current one. Derived services override
// OnSessionCreated to present the ringing session.

#include <functional>
#include <memory>
#include <string>

#include "zor/msproto/AppInviteService.h"

namespace zor::msproto {

class ConfInviteSession;

class ConfInviteService : public AppInviteService {
public:
    // `domain` gives the registration's domain at each invitation.
    explicit ConfInviteService(std::function<std::string()> domain);
    ~ConfInviteService() override;

    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> OnInvite(
        const zor::sip::Hop& hop, zor::sip::SipInviteService& inviteService,
        const std::shared_ptr<SipRequest>& request) override;
    void OnInvite() override;
    void onResponse(std::shared_ptr<SipRequest>, std::shared_ptr<SipResponse>) override {}
    void onResponseFailed(std::shared_ptr<SipRequest>, const SipStatusCode&) override {}
    void onInviteFailed(const SipStatusCode&) override {}
    void onNewState() override {}

    virtual void OnSessionCreated(std::shared_ptr<ConfInviteSession> /*session*/) {}

    const std::shared_ptr<ConfInviteSession>& CurrentSession() const { return m_session; }

private:
    std::shared_ptr<ConfInviteSession> m_session;
    std::function<std::string()> m_domain;
};

}  // namespace zor::msproto
