/*
 * Holds both ends of a SIP event subscription. The client end runs a watchdog for the next NOTIFY;
 * the server end runs an expiry timer and sends each NOTIFY through a new client object. Both
 * timers are made on first use, run on the transaction loop and belong to their subscription.
 * Notify clients are shared and point back to the subscription, so the server end detaches the
 * current one before replacing it or going away.
 */
#include "zor/sip/SipSubscription.h"

#include <cstdio>
#include <functional>

#include "ServerSupport.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/sip/SipResponse.h"

namespace zor::sip {

namespace {

// A one-shot timer on the SIP core's dispatcher calling one function.
class SubscriptionTimer : public zor::base::Timer {
public:
    SubscriptionTimer(boost::asio::io_context& loop, std::function<void()> function)
        : Timer(loop), m_function(std::move(function)) {}
    // Shutdown is called here and not left to the base class, because m_function is already gone
    // by the time the base destructor runs.
    ~SubscriptionTimer() override { Shutdown(); }

protected:
    // The function may destroy the subscription and so this timer.
    void OnExpired() override { m_function(); }

private:
    std::function<void()> m_function;
};

void Arm(std::unique_ptr<zor::base::Timer>& timer, std::uint32_t seconds,
         std::function<void()> function) {
    // The function is stored only when the timer is first made. Later calls just set a new
    // deadline and ignore their function argument, so one timer must be armed with the same
    // function each time, as both callers do.
    if (!timer) {
        timer =
            std::make_unique<SubscriptionTimer>(servers::TransactionLoop(), std::move(function));
    }
    // Widened before multiplying, since 32-bit milliseconds would overflow from 4294968 seconds
    // upwards. An expiry of 3600 becomes 3600000.
    timer->expires_from_now(static_cast<unsigned long long>(seconds) * 1000ULL);
}

}  // namespace

std::string ToString(SubscriptionState state) {
    switch (state) {
        case SUBSCRIPTION_STATE_ACTIVE:
            return "active";
        case SUBSCRIPTION_STATE_PENDING:
            return "pending";
        case SUBSCRIPTION_STATE_TERMINATED:
            return "terminated";
    }
    // Reached only by a value outside the enumeration, which gives empty text.
    return {};
}

std::string ToString(SubscriptionReasonCode reason) {
    switch (reason) {
        case SUBSCRIPTION_REASON_DEACTIVATED:
            return "deactivated";
        case SUBSCRIPTION_REASON_PROBATION:
            return "probation";
        case SUBSCRIPTION_REASON_REJECTED:
            return "rejected";
        case SUBSCRIPTION_REASON_TIMEOUT:
            return "timeout";
        case SUBSCRIPTION_REASON_GIVEUP:
            return "giveup";
        case SUBSCRIPTION_REASON_NORESOURCE:
            return "noresource";
        default:
            // Codes without a text give an empty string, and SendNotify passes that on as the
            // reason.
            return {};
    }
}

SubscriptionState ToSubscriptionState(const std::string& text) {
    if (text == "active") {
        return SUBSCRIPTION_STATE_ACTIVE;
    }
    if (text == "pending") {
        return SUBSCRIPTION_STATE_PENDING;
    }
    // Anything but the two texts above counts as terminated, empty text included, so an unknown
    // state ends the subscription rather than keeping it alive.
    return SUBSCRIPTION_STATE_TERMINATED;
}

// ---------------------------------------------------------------- client end

ClientSubscription::ClientSubscription(const EventPackage& package, std::uint32_t expires)
    : m_Package(package),
      m_nExpires(expires),
      m_pLog(&zor::log::Category::GetInstance("sip.SipSubscription")) {}

ClientSubscription::~ClientSubscription() = default;

void ClientSubscription::StartNotifyWatchdog(std::uint32_t seconds) {
    // Capturing this is sound because the timer is a member and goes with the subscription.
    // Calling again while the watchdog runs restarts the wait.
    Arm(m_pWatchdog, seconds, [this] {
        if (m_pLog->IsEnabledFor(zor::log::Priority::Debug)) {
            m_pLog->Debug("No NOTIFY of the \"%s\" subscription in time",
                          m_Package.GetPackage().c_str());
        }
        // Nothing may follow this call, since the handler may destroy the subscription.
        OnWatchdogExpired();
    });
}

bool ClientSubscription::IsWatchdogRunning() const {
    return m_pWatchdog && m_pWatchdog->is_started();
}

// ---------------------------------------------------------------- server end

ServerSubscription::NotifyClient::NotifyClient(const EventPackage& package,
                                               const CallElement& element,
                                               ServerSubscription* subscription)
    : SipNotifyClient(package, element), m_pSubscription(subscription) {}

ServerSubscription::NotifyClient::~NotifyClient() = default;

void ServerSubscription::NotifyClient::OnNotifyResponse(
    const std::shared_ptr<SipResponse>& response) {
    // Null once the subscription has let go of this client, so a late response to a replaced
    // NOTIFY goes nowhere.
    if (m_pSubscription != nullptr) {
        m_pSubscription->OnNotifyResponse(response);
    }
}

void ServerSubscription::NotifyClient::OnNotifyFailed() {
    if (m_pSubscription != nullptr) {
        m_pSubscription->OnNotifyFailed();
    }
}

// The element is kept by address, so it must outlive the subscription: SendNotify builds every
// notify client from it.
ServerSubscription::ServerSubscription(const EventPackage& package, const CallElement& element,
                                       const SipCallID& callId, std::uint32_t expires)
    : m_Package(package),
      m_pElement(&element),
      m_CallId(callId),
      m_nExpires(expires),
      m_pLog(&zor::log::Category::GetInstance("sip.SipSubscription")) {
    Start(expires);
}

ServerSubscription::~ServerSubscription() {
    if (m_pNotifyClient) {
        // The client is shared and may live on while its NOTIFY is under way, so its back pointer
        // must not be left dangling.
        m_pNotifyClient->Detach();
    }
}

void ServerSubscription::Start(std::uint32_t seconds) {
    // Also serves to extend a subscription: it moves the deadline but leaves m_nExpires, the value
    // sent in a NOTIFY, as it was.
    Arm(m_pExpiryTimer, seconds, [this] { OnExpired(); });
}

bool ServerSubscription::IsExpiryRunning() const {
    return m_pExpiryTimer && m_pExpiryTimer->is_started();
}

void ServerSubscription::SendNotify(const SipStatusCode& status, SubscriptionState state,
                                    SubscriptionReasonCode reason, std::int32_t retryAfter,
                                    bool withAccept) {
    if (m_pNotifyClient) {
        // The outcome of the previous NOTIFY no longer matters.
        m_pNotifyClient->Detach();
        m_pNotifyClient.reset();
    }
    m_pNotifyClient = std::make_shared<NotifyClient>(m_Package, *m_pElement, this);
    m_State = state;
    if (state == SUBSCRIPTION_STATE_TERMINATED) {
        // The zero is stored, not just sent, so any later NOTIFY reports it too.
        m_nExpires = 0;
    }
    // RFC 3515 §2.4.5: the body is the status line of the progress made.
    char body[1024];
    // 200 OK gives "SIP/2.0 200 OK " with the trailing space. A very long reason phrase is cut at
    // 1023 characters, and the terminator always fits.
    std::snprintf(body, sizeof body, "SIP/2.0 %d %s ", status.GetCode(),
                  status.GetReason().c_str());
    m_pNotifyClient->Notify(ToString(state), body, static_cast<int>(m_nExpires), ToString(reason),
                            retryAfter, withAccept);
}

}  // namespace zor::sip
