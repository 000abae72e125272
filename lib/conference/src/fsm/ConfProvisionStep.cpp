/*
 * Base of a provisioning step: Execute registers the step as the context's current one, and
 * Release withdraws it and drops the context. After Release both methods do nothing, as they check
 * m_context first.
 */
#include "conference/fsm/ConfProvisionStep.h"

#include <utility>

#include "conference/fsm/StateContextBase.h"
#include "zor/log/Category.h"

namespace conference::fsm {

ConfProvisionStep::ConfProvisionStep(State* state, std::shared_ptr<StateContextBase> context)
    : m_category(zor::log::Category::GetInstance("conference.provisionStep")),
      m_state(state),
      m_context(std::move(context)) {}

ConfProvisionStep::~ConfProvisionStep() = default;

void ConfProvisionStep::Execute() {
    if (m_context) {
        m_context->SetCurrentStep(this);
    }
}

void ConfProvisionStep::Release() {
    // Another step may have become current meanwhile; its registration must stay.
    if (m_context && m_context->GetCurrentStep() == this) {
        m_context->SetCurrentStep(nullptr);
    }
    m_context.reset();
}

}  // namespace conference::fsm
