#pragma once

// The setup step that subscribes to the focus's conference state: a new
// subscriber of the context sends the SUBSCRIBE, and each conference-info
// document it raises is read into the context's conference information.
// The first readable document moves the state on; later ones are merged
// into that record (old versions ignored) for as long as the step stays
// registered. Any failure is reported once, after the step let go of the
// subscriber; a released step reports nothing more. Used on the engine's
// default dispatcher.

#include <memory>
#include <string>

#include "conference/fsm/ConfProvisionStep.h"
#include "zor/msproto/ProtoEventHandler.h"

namespace conference::fsm::lync {

class ConfInfoSubscriptionStep : public ConfProvisionStep,
                                 public zor::msproto::ProtoEventHandlerDefaultImpl {
public:
    // `context` is a Lync context.
    ConfInfoSubscriptionStep(State* state, const std::shared_ptr<StateContextBase>& context);
    ~ConfInfoSubscriptionStep() override;

    void Execute() override;
    void Release() override;
    void OnError(long code) override;
    void OnError(const SipStatusCode& status) override;
    void OnResponse(const std::shared_ptr<SipResponse>& response) override;
    void OnResponse(const std::string& document) override;
    void OnStateChanged() override;

private:
    // Lets go of the subscriber, then reports `code` to the state.
    void Fail(long code);

    bool m_movedOn = false;
};

}  // namespace conference::fsm::lync
