#pragma once

// One setup task of a multi-step state. A step reports to its state: Update
// when it has finished, an OnStepError overload when it failed.

#include <memory>

#include "conference/UniErrorInfo.h"
#include "zor/base/NonCopyable.h"

namespace zor::log {
class Category;
}

namespace conference::fsm {

class State;
class StateContextBase;

class ConfProvisionStep : private zor::base::NonCopyable {
public:
    // The state owns the step and outlives it.
    ConfProvisionStep(State* state, std::shared_ptr<StateContextBase> context);
    virtual ~ConfProvisionStep();

    // Records the step as the context's current step; concrete steps call it
    // first and then start their work.
    virtual void Execute();
    // Stops what the step listens to; the base drops the context.
    virtual void Release();

    State* GetState() const { return m_state; }
    const std::shared_ptr<StateContextBase>& GetContext() const { return m_context; }
    const UniErrorInfo& GetErrorInfo() const { return m_errorInfo; }

protected:
    zor::log::Category& m_category;
    UniErrorInfo m_errorInfo;

private:
    State* m_state;
    std::shared_ptr<StateContextBase> m_context;
};

}  // namespace conference::fsm
