#pragma once

// The conferencing-invitation service the Lync conference service installs:
// every new invitation, its focus on the provisioned focus factory's host,
// reaches the service wrapped as a conference invite session.

#include <memory>

#include "zor/msproto/ConfInviteService.h"

namespace conference {

class LyncConferenceService;

class LyncConfInviteService : public zor::msproto::ConfInviteService {
public:
    // `service` (not owned) outlives this.
    explicit LyncConfInviteService(LyncConferenceService* service);
    ~LyncConfInviteService() override;

    void OnSessionCreated(std::shared_ptr<zor::msproto::ConfInviteSession> session) override;

private:
    LyncConferenceService* m_service;
};

}  // namespace conference
