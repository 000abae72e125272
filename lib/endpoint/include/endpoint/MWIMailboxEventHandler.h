#pragma once

// The message-waiting mailbox as the endpoint's handlers see it: its state
// and reason, the message types and their summaries, and the handler of the
// mailbox events (state changes, summary updates, a new mailbox server).

#include <cstdint>
#include <memory>
#include <string>

enum KDMailboxState : std::int32_t {
    KDMBS_Active = 0,
    KDMBS_Subscribing = 1,
    KDMBS_SubscriptionFailed = 2,
    KDMBS_Inactive = 3,
};

enum KDMailboxStateReason : std::int32_t {
    KDMBR_Undefined = 0,
    KDMBR_Deactivated = 1,
    KDMBR_Probation = 2,
    KDMBR_Rejected = 3,
    KDMBR_Timeout = 4,
    KDMBR_Giveup = 5,
    KDMBR_Noresource = 6,
};

enum KDMessageType : std::int32_t {
    KDMBT_Audio = 0,
    KDMBT_Video = 1,
    KDMBT_Message = 2,
    KDMBT_Fax = 3,
};

namespace MWI {

// The counts of one message type.
struct MessagesSummary {
    std::int64_t newMessages = 0;
    std::int64_t newUrgentMessages = 0;
    std::int64_t oldMessages = 0;
    std::int64_t oldUrgentMessages = 0;

    bool AnyWaiting() const {
        return newMessages != 0 || newUrgentMessages != 0 || oldMessages != 0 ||
               oldUrgentMessages != 0;
    }
    void Reset() { *this = MessagesSummary(); }
};

// The mailbox events; they reach the endpoint's handlers that implement
// this interface.
class IEndpointMWIMailboxEventHandler {
public:
    virtual void OnMailboxStateChanged(KDMailboxState state, KDMailboxStateReason reason) = 0;
    // `waiting`: any count of the summary is not 0. The summary is the
    // mailbox's own and shows later updates.
    virtual void OnMailboxUpdate(KDMessageType type, bool waiting,
                                 const std::shared_ptr<MessagesSummary>& summary) = 0;
    virtual void OnMailboxServerChanged(const std::string& mailboxUri) = 0;

protected:
    // Never deleted through this interface.
    ~IEndpointMWIMailboxEventHandler() = default;
};

}  // namespace MWI
