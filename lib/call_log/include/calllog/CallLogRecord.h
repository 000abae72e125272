#pragma once

#include <cstdint>
#include <memory>

#include "endpoint/EndpointObject.h"

namespace calllog {

// One stored call: its CallInfo row id (0 until first stored) and its
// information record, shared with the call and with every event receiver.
struct CallLogRecord {
    std::int64_t id = 0;
    std::shared_ptr<EndpointObject::CallInfo> info;
};

}  // namespace calllog
