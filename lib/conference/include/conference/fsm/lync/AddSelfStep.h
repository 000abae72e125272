#pragma once

// The setup step that adds the local user to the focus: a new user session
// carries the addUser request as its INVITE's body. The step hears only the
// first answer or error of that session, lets go of it, then reports to its
// state. It listens through a relay, so the session letting go of it is not
// its release. Used on the engine's default dispatcher.

#include <memory>
#include <string>

#include "conference/fsm/ConfProvisionStep.h"
#include "conference/fsm/lync/ProtoEventRelay.h"
#include "zor/msproto/ProtoEventHandler.h"

namespace conference::lync {
class UserSession;
}

namespace conference::fsm::lync {

class AddSelfStep : public ConfProvisionStep, public zor::msproto::ProtoEventHandlerDefaultImpl {
public:
    // `context` is a Lync context; `role` the role the user is added with.
    AddSelfStep(State* state, const std::shared_ptr<StateContextBase>& context,
                const std::string& role);
    ~AddSelfStep() override;

    void Execute() override;
    void Release() override;
    void OnError(long code) override;
    void OnError(const SipStatusCode& status) override;
    void OnResponse(const std::shared_ptr<SipResponse>& response) override;
    using ProtoEventHandlerDefaultImpl::OnResponse;

    // What the step registers on its user session.
    zor::msproto::ProtoEventHandler* SessionHandler() { return &m_relay; }

private:
    // Off the session it registered on, even when the context has let it go.
    void LeaveSession();

    std::string m_role;
    std::weak_ptr<conference::lync::UserSession> m_session;
    ProtoEventRelay m_relay{*this};
};

}  // namespace conference::fsm::lync
