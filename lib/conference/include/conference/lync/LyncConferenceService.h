#pragma once

// The conference service of the Lync flavour, so far as the invitation
// service reaches it: its URI (the provisioned focus factory's) and the
// invitations handed to it.

#include <memory>
#include <string>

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

private:
    std::string m_uri;
};

}  // namespace conference
