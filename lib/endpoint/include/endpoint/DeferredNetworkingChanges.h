#pragma once

// Settings changes that wait until every registered endpoint has
// un-registered: the pending values and the listener of each kind.

#include <cstdint>

#include "zor/sip/SIPRegistration.h"

namespace endpoint {

class NetworkingImpl;

// The kinds of deferred change, in the order of their completions.
enum class DeferredChange : std::int32_t {
    SipSettings = 0,
    SecureSipSettings = 1,
    SipProxy = 2,
    PreferredInterface = 3,
    PreferredAddressFamily = 4,
    SipDefaults = 5,
    SecureSipDefaults = 6,
    CompatibilityMode = 7,
};

// Counts the un-registrations of one pass and completes the change of its
// kind after the last.
class UnRegistrationEventListener : public zor::sip::IUnRegistrationEventSubscriber {
public:
    UnRegistrationEventListener(NetworkingImpl& networking, DeferredChange kind)
        : m_pNetworking(&networking), m_kind(kind) {}

    void OnUnRegistrationFinished() override;
    void reset() { m_pendingCount = 0; }

    NetworkingImpl* const m_pNetworking;
    const DeferredChange m_kind;
    std::int32_t m_pendingCount = 0;
};

}  // namespace endpoint
