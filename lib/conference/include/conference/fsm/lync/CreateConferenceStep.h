#pragma once

// The step that creates a new conference: an addConference request goes to
// the focus factory in a SERVICE request, and the factory's answer gives
// the new conference's focus URI, or the reason it was not made. Needs an
// outgoing Lync context. Used on the engine's default dispatcher.

#include <memory>

#include "conference/fsm/ConfProvisionStep.h"
#include "zor/msproto/ProtoEventHandler.h"

namespace conference::fsm::lync {

class CreateConferenceStep : public ConfProvisionStep,
                             public zor::msproto::ProtoEventHandlerDefaultImpl {
public:
    CreateConferenceStep(State* state, const std::shared_ptr<StateContextBase>& context);
    ~CreateConferenceStep() override;

    void Execute() override;
    void Release() override;
    void OnError(long code) override;
    void OnError(const SipStatusCode& status) override;
    void OnResponse(const std::shared_ptr<SipResponse>& response) override;
    using ProtoEventHandlerDefaultImpl::OnResponse;

private:
    // Off the C3P client's events.
    void Unregister();
};

}  // namespace conference::fsm::lync
