#pragma once

// Texts of the mailbox enumerations; any other value gives "Unknown".

#include "endpoint/MWIMailboxEventHandler.h"

namespace MWI {

struct MailboxState {
    static const char* ToString(KDMailboxState state);
};

struct MailboxStateReason {
    static const char* ToString(KDMailboxStateReason reason);
};

struct MessageType {
    static const char* ToString(KDMessageType type);
};

}  // namespace MWI
