/*
 * Keeps an ordered list of steps and a position in it, which derived states use to run the steps
 * one after another.
 */
#include "conference/fsm/MultiStepState.h"

#include <utility>

#include "conference/fsm/ConfProvisionStep.h"

namespace conference::fsm {

MultiStepState::~MultiStepState() = default;

std::shared_ptr<ConfProvisionStep> MultiStepState::MoveToNextStep() {
    // The position stops at the list's size. With two steps it goes 0, 1, 2; at 2 there is no
    // current step and further calls keep returning null.
    if (m_position < m_steps.size()) {
        ++m_position;
    }
    return GetCurrentStep();
}

std::shared_ptr<ConfProvisionStep> MultiStepState::GetFirstStep() {
    return m_steps.empty() ? nullptr : m_steps.front();
}

std::shared_ptr<ConfProvisionStep> MultiStepState::GetCurrentStep() {
    return m_position < m_steps.size() ? m_steps[m_position] : nullptr;
}

void MultiStepState::AddStep(std::shared_ptr<ConfProvisionStep> step) {
    m_steps.push_back(std::move(step));
}

void MultiStepState::ReleaseSteps() {
    // Moved out first: a step's Release may report to this state.
    std::vector<std::shared_ptr<ConfProvisionStep>> steps = std::move(m_steps);
    m_steps.clear();
    m_position = 0;
    for (const std::shared_ptr<ConfProvisionStep>& step : steps) {
        step->Release();
    }
    // Released steps are kept alive here, since one of them may still be on the call stack when
    // its own report led to this release.
    m_retired.insert(m_retired.end(), steps.begin(), steps.end());
}

}  // namespace conference::fsm
