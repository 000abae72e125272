#pragma once

// Hands the conference's queued participant operations over. With its flag
// set it announces that they may begin and moves on at once; with it clear
// it has the begun ones run and waits until the operation manager has no
// further add to run.

#include <memory>
#include <optional>

#include "conference/ConferenceStateEventHandler.h"
#include "conference/fsm/ConfProvisionStep.h"
#include "zor/base/SafetyFlag.h"

namespace conference::fsm {

class StateMachine;

class AddParticipantsStep : public ConfProvisionStep {
public:
    AddParticipantsStep(State* state, std::shared_ptr<StateContextBase> context, bool canStart);
    ~AddParticipantsStep() override;

    void Execute() override;
    void Release() override;

    virtual void OnParaticipantsOperationManagerFreedResources();

private:
    class Events : public conference::internal::events::ConferenceStateEventHandlerDefaultImpl {
    public:
        explicit Events(AddParticipantsStep& step) : m_step(step) {}
        void OnParaticipantsOperationManagerFreedResources() override {
            m_step.OnParaticipantsOperationManagerFreedResources();
        }

    private:
        AddParticipantsStep& m_step;
    };

    void Unregister();

    const bool m_canStart;
    Events m_events{*this};
    // The machine the handler went to, null once it is gone.
    std::optional<zor::base::SafePtr<StateMachine>> m_registeredOn;
};

}  // namespace conference::fsm
