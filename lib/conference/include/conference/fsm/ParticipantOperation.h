#pragma once

// An operation on behalf of one participant: it reports to the handlers
// registered with it, its manager among them.

#include <memory>

#include "conference/fsm/AsyncOperation.h"
#include "conference/fsm/ParticipantOperationEventHandler.h"
#include "zor/base/EventSource.h"

namespace conference::fsm {

class ParticipantOperation
    : public AsyncOperation,
      public ::events::EventSource<events::ParticipantOperationEventHandler*> {
public:
    using AsyncOperation::AsyncOperation;
};

}  // namespace conference::fsm
