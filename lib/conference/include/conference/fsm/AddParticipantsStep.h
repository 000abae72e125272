#pragma once

// The setup step that hands the conference's queued add operations to the
// operation manager: with can-start set it has them begun and moves on;
// without, it has the begun ones executed and waits until the manager has
// freed its resources. On the engine's dispatcher.

#include <memory>

#include "conference/ConferenceStateEventHandler.h"
#include "conference/fsm/HandlerStep.h"

namespace conference::fsm {

class AddParticipantsStep : public HandlerStep,
                            public internal::events::ConferenceStateEventHandlerDefaultImpl {
public:
    AddParticipantsStep(State* state, std::shared_ptr<StateContextBase> context, bool canStart);
    ~AddParticipantsStep() override;

    // The step's Release (the handler's is the source's reference release).
    using HandlerStep::Release;

    void Execute() override;
    void OnParaticipantsOperationManagerFreedResources() override;

protected:
    void OnRelease() override { Unregister(); }

private:
    void Unregister();

    const bool m_canStart;
};

}  // namespace conference::fsm
