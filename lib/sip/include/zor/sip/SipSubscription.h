#pragma once

// The two ends of an in-dialog event subscription (RFC 6665), as used by the
// implicit "refer" subscription of RFC 3515.

#include <cstdint>
#include <memory>
#include <string>

#include "zor/base/NonCopyable.h"
#include "zor/sip/EventPackage.h"
#include "zor/sip/SipNotifyClient.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipValues.h"

class SipRequest;
class SipResponse;

namespace zor::base {
class Timer;
}
namespace zor::log {
class Category;
}

namespace zor::sip {

class CallElement;

enum SubscriptionState : std::int32_t {
    SUBSCRIPTION_STATE_ACTIVE = 0,
    SUBSCRIPTION_STATE_PENDING = 1,
    SUBSCRIPTION_STATE_TERMINATED = 2,
};

enum SubscriptionReasonCode : std::int32_t {
    SUBSCRIPTION_REASON_NONE = 0,
    SUBSCRIPTION_REASON_DEACTIVATED = 1,
    SUBSCRIPTION_REASON_PROBATION = 2,
    SUBSCRIPTION_REASON_REJECTED = 3,
    SUBSCRIPTION_REASON_TIMEOUT = 4,
    SUBSCRIPTION_REASON_GIVEUP = 5,
    SUBSCRIPTION_REASON_NORESOURCE = 6,
};

// "active", "pending", "terminated"; empty for any other value.
std::string ToString(SubscriptionState state);
// The RFC 6665 reason texts; empty for none and out-of-range values.
std::string ToString(SubscriptionReasonCode reason);
// Exact: "active" and "pending", everything else terminated.
SubscriptionState ToSubscriptionState(const std::string& text);

// The subscriber's end: the state the notifier last reported and a watchdog
// for the next NOTIFY.
class ClientSubscription : private zor::base::NonCopyable {
public:
    ClientSubscription(const EventPackage& package, std::uint32_t expires);
    virtual ~ClientSubscription();

    virtual void OnNotify(const std::shared_ptr<SipRequest>& request) = 0;
    virtual void OnWatchdogExpired() = 0;

    // Replaces a running watchdog; fires once after that many seconds.
    void StartNotifyWatchdog(std::uint32_t seconds);
    bool IsWatchdogRunning() const;

    const EventPackage& GetEventPackage() const { return m_Package; }

    EventPackage m_Package;
    std::unique_ptr<zor::base::Timer> m_pWatchdog;
    SubscriptionState m_State = SUBSCRIPTION_STATE_PENDING;
    std::uint32_t m_nExpires;
    std::int32_t m_nRetryAfter = 0;
    zor::log::Category* m_pLog;
};

// The notifier's end: sends each NOTIFY of the subscription in the dialog of
// its call element, and runs the expiry timer.
class ServerSubscription : private zor::base::NonCopyable {
public:
    class NotifyClient : public SipNotifyClient {
    public:
        NotifyClient(const EventPackage& package, const CallElement& element,
                     ServerSubscription* subscription);
        ~NotifyClient() override;
        // After this the client reports to nobody.
        void Detach() { m_pSubscription = nullptr; }

    protected:
        void OnNotifyResponse(const std::shared_ptr<SipResponse>& response) override;
        void OnNotifyFailed() override;

    private:
        ServerSubscription* m_pSubscription;
    };

    // Active, with the expiry timer running for `expires` seconds.
    ServerSubscription(const EventPackage& package, const CallElement& element,
                       const SipCallID& callId, std::uint32_t expires);
    virtual ~ServerSubscription();

    virtual void OnNotifyResponse(const std::shared_ptr<SipResponse>& response) = 0;
    virtual void OnNotifyFailed() = 0;
    virtual void OnExpired() = 0;

    // Replaces a running expiry timer; fires once after that many seconds.
    void Start(std::uint32_t seconds);
    bool IsExpiryRunning() const;
    // A NOTIFY with a message/sipfrag status line; the previous NOTIFY's
    // outcome is no longer reported.
    void SendNotify(const SipStatusCode& status, SubscriptionState state,
                    SubscriptionReasonCode reason, std::int32_t retryAfter, bool withAccept);

    const EventPackage& GetEventPackage() const { return m_Package; }
    const SipCallID& GetCallID() const { return m_CallId; }
    SubscriptionState GetState() const { return m_State; }
    std::uint32_t GetExpires() const { return m_nExpires; }

    EventPackage m_Package;
    std::shared_ptr<NotifyClient> m_pNotifyClient;
    std::unique_ptr<zor::base::Timer> m_pExpiryTimer;
    const CallElement* m_pElement;
    SipCallID m_CallId;
    std::uint32_t m_nExpires;
    SubscriptionState m_State = SUBSCRIPTION_STATE_ACTIVE;
    zor::log::Category* m_pLog;
};

}  // namespace zor::sip
