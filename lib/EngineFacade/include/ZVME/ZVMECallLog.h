#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ZVME/ZVMECallInfo.h"
#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// The endpoint's call history. A closed call log (none, or created disabled)
// answers 0, nullopt and the code-0 error.
class ZVMECallLog : public virtual ZVMEObject {
public:
    // Each count first queues the age clean-up, and does not wait for it.
    virtual std::int64_t entries() const = 0;
    virtual std::int64_t inboundCalls() const = 0;
    virtual std::int64_t outboundCalls() const = 0;
    // Incoming calls that ended without being answered.
    virtual std::int64_t missedCalls() const = 0;
    // The start of the earliest and the latest stored call; nullopt for an
    // empty call log.
    virtual std::optional<std::chrono::sys_seconds> oldestEntryDate() const = 0;
    virtual std::optional<std::chrono::sys_seconds> newestEntryDate() const = 0;
    // The limits; 0 or below: none.
    virtual std::int64_t maxEntries() const = 0;
    // In days.
    virtual std::int64_t maxAge() const = 0;
    // Stores the limits given (unchecked) and queues their clean-ups.
    virtual ZVMEErrorPtr set(std::optional<std::int64_t> maxEntries,
                             std::optional<std::int64_t> maxAge) = 0;
    // Queues the removal of every stored call.
    virtual ZVMEErrorPtr purge() = 0;
    // Stored calls picked by `filter` (1 missed, 2 incoming, 4 outgoing, 8
    // ended and waiting for synchronization, else all) in `sortOrder` (0/1
    // start ascending/descending, 2/3 remote display name ascending/
    // descending, else row order), at most maxEntries() of them: snapshots
    // attached to their stored rows.
    virtual std::vector<std::shared_ptr<ZVMECallInfo>> query(std::int32_t filter,
                                                             std::int32_t sortOrder,
                                                             ZVMEErrorPtr* error) const = 0;
};
