/*
 * Converts call states to names and back through one table indexed by state value.
 */
#include "zor/base/KDTCallState.h"

#include "KDTNames.h"

namespace {

const char* const kNames[] = {
    "Invalid",       "Inactive", "Initializing",  "Ready",         "Testing",
    "TestFinished",  "Calling",  "CallRinging",   "CallAnswering", "RecvRinging",
    "OfferPending",  "Offering", "RecvAnswering", "InCall",        "OnHold",
    "Disconnecting", "Created",
};
// Unknown must come right after the last named state. The check catches a missing name, but not
// two names in swapped order.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == KDTCallState::Unknown);

}  // namespace

const char* KDTCallState::GetString() const {
    return zor::base::detail::NameOf(kNames, m_state, "Unknown state");
}

// Overwrites this object's state; null or unmatched text gives Unknown, not Invalid.
KDTCallState& KDTCallState::GetState(const char* name) {
    const std::int32_t found = zor::base::detail::FindName(kNames, name);
    m_state = found < 0 ? Unknown : static_cast<_State>(found);
    return *this;
}
