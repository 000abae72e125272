#pragma once

// The conference service of the Lync flavour, so far as the invitation
// service and the new-conference steps reach it: its URI (the provisioned
// focus factory's), the invitations handed to it, and the provisioning data
// fetched for each new conference, whose outcome reaches the handlers on its
// event source.

#include <memory>
#include <string>

#include "conference/ConferenceServiceEventHandler.h"
#include "zor/msproto/ProvisioningData.h"

namespace conference {

class InviteSession;

class LyncConferenceService {
public:
    // `uri`: the focus factory URI of the provisioning data.
    explicit LyncConferenceService(std::string uri);
    virtual ~LyncConferenceService();
    LyncConferenceService(const LyncConferenceService&) = delete;
    LyncConferenceService& operator=(const LyncConferenceService&) = delete;

    const std::string& GetURI() const { return m_uri; }

    // Every received conferencing invitation; kept or let go.
    virtual void OnInviteSessionCreated(const std::shared_ptr<InviteSession>& session);

    // Starts fetching fresh provisioning data; its outcome is raised to the
    // handlers. False when no request could be made (none here).
    virtual bool ObtainConferenceServiceData() { return false; }
    // The record received last; the defaults before one.
    const zor::msproto::ProvisioningData& GetProvisioningData() const { return m_provisioning; }

    void AddHandler(ConferenceServiceEventHandler* handler) { m_handlers.AddHandler(handler); }
    void RemoveHandler(ConferenceServiceEventHandler* handler) {
        m_handlers.RemoveHandler(handler);
    }
    bool HasHandler(ConferenceServiceEventHandler* handler) const {
        return m_handlers.HasHandler(handler);
    }

protected:
    void SetProvisioningData(const zor::msproto::ProvisioningData& data) { m_provisioning = data; }
    ConferenceServiceEventSource& ServiceHandlers() { return m_handlers; }

private:
    std::string m_uri;
    zor::msproto::ProvisioningData m_provisioning;
    ConferenceServiceEventSource m_handlers;
};

}  // namespace conference
