#pragma once

// The first step of accepting a received conference invitation: answers the
// invitation's INVITE and reports once its session is established, or once
// it failed. Needs an incoming Lync context. Used on the engine's default
// dispatcher.

#include <memory>

#include "conference/fsm/ConfProvisionStep.h"
#include "zor/msproto/ProtoEventHandler.h"

namespace conference::fsm::lync {

class ConferenceInviteAcceptStep : public ConfProvisionStep,
                                   public zor::msproto::ProtoEventHandlerDefaultImpl {
public:
    ConferenceInviteAcceptStep(State* state, const std::shared_ptr<StateContextBase>& context);
    ~ConferenceInviteAcceptStep() override;

    void Execute() override;
    void Release() override;
    void OnError(long code) override;
    void OnError(const SipStatusCode& status) override;
    void OnStateChanged() override;

private:
    // Off the invitation session's events.
    void Unregister();
};

}  // namespace conference::fsm::lync
