/*
 * Turns the mailbox state, reason and message type enumerations into their enumerator names as
 * static string literals, so a caller may keep the returned pointer and must not free it.
 */
#include "MWI/MailboxTypes.h"

namespace MWI {

const char* MailboxState::ToString(KDMailboxState state) {
    switch (state) {
        case KDMBS_Active:
            return "KDMBS_Active";
        case KDMBS_Subscribing:
            return "KDMBS_Subscribing";
        case KDMBS_SubscriptionFailed:
            return "KDMBS_SubscriptionFailed";
        case KDMBS_Inactive:
            return "KDMBS_Inactive";
    }
    // Reached when the value equals none of the cases above, for example an integer cast to
    // KDMailboxState. With no default label, a compiler that checks switches over enumerations can
    // still report an enumerator that has no case here.
    return "Unknown";
}

const char* MailboxStateReason::ToString(KDMailboxStateReason reason) {
    switch (reason) {
        case KDMBR_Undefined:
            return "KDMBR_Undefined";
        case KDMBR_Deactivated:
            return "KDMBR_Deactivated";
        case KDMBR_Probation:
            return "KDMBR_Probation";
        case KDMBR_Rejected:
            return "KDMBR_Rejected";
        case KDMBR_Timeout:
            return "KDMBR_Timeout";
        case KDMBR_Giveup:
            return "KDMBR_Giveup";
        case KDMBR_Noresource:
            return "KDMBR_Noresource";
    }
    return "Unknown";
}

const char* MessageType::ToString(KDMessageType type) {
    switch (type) {
        case KDMBT_Audio:
            return "KDMBT_Audio";
        case KDMBT_Video:
            return "KDMBT_Video";
        case KDMBT_Message:
            return "KDMBT_Message";
        case KDMBT_Fax:
            return "KDMBT_Fax";
    }
    return "Unknown";
}

}  // namespace MWI
