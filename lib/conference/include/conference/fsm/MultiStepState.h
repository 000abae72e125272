#pragma once

// A state that runs an ordered list of provisioning steps, one at a time.

#include <cstddef>
#include <memory>
#include <vector>

#include "conference/fsm/State.h"

namespace conference::fsm {

class ConfProvisionStep;

class MultiStepState : public State {
public:
    using State::State;
    ~MultiStepState() override;

    // Advances unless at the end; the step now current, or empty at the end.
    virtual std::shared_ptr<ConfProvisionStep> MoveToNextStep();
    // Empty when the list is.
    virtual std::shared_ptr<ConfProvisionStep> GetFirstStep();
    // Empty at the end.
    virtual std::shared_ptr<ConfProvisionStep> GetCurrentStep();
    // Builds the steps in order of execution (AddStep) and positions at the
    // first (ResetSteps).
    virtual void OnStepCollectionCreating() = 0;

protected:
    void AddStep(std::shared_ptr<ConfProvisionStep> step);
    void ResetSteps() { m_position = 0; }
    // Releases every step in order and empties the list. The steps live on
    // with the state: one of them may be reporting from inside its own call.
    void ReleaseSteps();

    std::vector<std::shared_ptr<ConfProvisionStep>> m_steps;
    // An index into m_steps; m_steps.size() is the end.
    std::size_t m_position = 0;

private:
    std::vector<std::shared_ptr<ConfProvisionStep>> m_retired;
};

}  // namespace conference::fsm
