#pragma once

// One received Lync conferencing invitation, wrapped for the conference
// code. Used on the engine's default dispatcher, like the session it holds.

#include <memory>
#include <string>

#include "conference/InviteSession.h"

namespace zor::msproto {
class ConfInviteSession;
}

namespace conference {

class LyncInviteSession : public InviteSession {
public:
    explicit LyncInviteSession(std::shared_ptr<zor::msproto::ConfInviteSession> session);
    ~LyncInviteSession() override;

    bool IsAudioAvailable() const override;
    bool IsVideoAvailable() const override;
    bool IsInstantMessagingAvailable() const override;
    std::string GetFocusURI() const override;
    std::string GetConversationID() const override;
    void Accept() override;
    // 603 while the invitation is still offered; nothing after.
    void Reject() override;
    void Refuse(const SipStatusCode& status) override;
    void Bye() override;

    // Who sent the invitation.
    std::string GetFromURI() const;
    std::string GetFromDisplayName() const;

    const std::shared_ptr<zor::msproto::ConfInviteSession>& GetSession() const {
        return m_session;
    }

private:
    std::shared_ptr<zor::msproto::ConfInviteSession> m_session;
};

}  // namespace conference
