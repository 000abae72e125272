#pragma once

#include <cstdint>

#include "ZVME/ZVMEObject.h"

// The message counts of one message type, read at each call (the mailbox
// updates them in place).
class ZVMEMessagesSummary : public virtual ZVMEObject {
public:
    virtual std::int64_t newRegular() const = 0;
    virtual std::int64_t newUrgent() const = 0;
    virtual std::int64_t oldRegular() const = 0;
    virtual std::int64_t oldUrgent() const = 0;
};
