#pragma once

// The base of a setup step that is also an events handler. An events source
// calls its handler's reference Release() when it lets the handler go, which
// has the signature of the step's Release(): a step declaring Release()
// would be released (its context dropped) by every source it leaves. Here
// the step's Release is final and the step's own part is OnRelease, so the
// handler's reference Release stays the handler base's.

#include <memory>

#include "conference/fsm/ConfProvisionStep.h"

namespace conference::fsm {

class HandlerStep : public ConfProvisionStep {
public:
    using ConfProvisionStep::ConfProvisionStep;

    // Runs OnRelease, then drops the context.
    void Release() final;

protected:
    // What the step stops before its context goes.
    virtual void OnRelease() {}
};

}  // namespace conference::fsm
