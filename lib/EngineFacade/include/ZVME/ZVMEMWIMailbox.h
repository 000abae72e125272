#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEMessagesSummary.h"
#include "ZVME/ZVMEObject.h"

// The message-waiting mailbox. Message types (KDMessageType): 0 audio, 1
// video, 2 message, 3 fax. States (KDMailboxState): 0 active, 1 subscribing,
// 2 subscription failed, 3 inactive; reasons (KDMailboxStateReason): 0
// undefined, 1 deactivated, 2 probation, 3 rejected, 4 timeout, 5 give-up, 6
// no resource.
class ZVMEMWIMailbox : public virtual ZVMEObject {
public:
    virtual bool enabled() const = 0;
    // The configured mailbox URI and the one in use.
    virtual std::string preferredMailboxURI() const = 0;
    virtual std::string mailboxURI() const = 0;
    // KDMailboxState and the KDMailboxStateReason of its last change.
    virtual std::int32_t state() const = 0;
    virtual std::int32_t stateReason() const = 0;
    // Stores the switch and the URI (not given is the empty text); the
    // code-0 error for a text that is no SIP URI (nothing changes) or a
    // failed store.
    virtual ZVMEErrorPtr setMailboxSettings(
        bool enabled, const std::optional<std::string>& preferredMailboxURI) = 0;
    // Whether any count of the type (KDMessageType) is not 0; false, with
    // no error, for another type. `error` (may be null) gets null or the
    // failure.
    virtual bool isMessageWaiting(std::int32_t messageType, ZVMEErrorPtr* error) const = 0;
    // A new object over the type's counts; null, with no error, for another
    // type.
    virtual std::shared_ptr<ZVMEMessagesSummary> getMessagesSummary(std::int32_t messageType,
                                                                    ZVMEErrorPtr* error) const = 0;
};
