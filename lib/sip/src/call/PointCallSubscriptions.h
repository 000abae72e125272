#pragma once

// The two ends of the implicit "refer" subscription of a transfer (RFC 3515):
// the transferor's, which follows the transferee's NOTIFYs, and the
// transferee's, which reports the new call's progress.

#include <cstdint>
#include <memory>

#include "zor/sip/PointCall.h"
#include "zor/sip/SipSubscription.h"

namespace zor::sip {

class PointCall::ReferSubscriptionInitiator : public ClientSubscription {
public:
    // Pending until the first NOTIFY says otherwise.
    ReferSubscriptionInitiator(const EventPackage& package, std::uint32_t expires, PointCall* call);
    ~ReferSubscriptionInitiator() override;

    void OnNotify(const std::shared_ptr<SipRequest>& request) override;
    void OnWatchdogExpired() override;

    std::weak_ptr<ReferSubscriptionInitiator> self;

private:
    PointCall* m_call;
};

class PointCall::ReferSubscriptionResponder : public ServerSubscription {
public:
    ReferSubscriptionResponder(const EventPackage& package, const CallElement& element,
                               const SipCallID& newCallId, std::uint32_t expires, PointCall* call);
    ~ReferSubscriptionResponder() override;

    void OnNotifyResponse(const std::shared_ptr<SipResponse>& response) override;
    void OnNotifyFailed() override;
    void OnExpired() override;

    std::weak_ptr<ReferSubscriptionResponder> self;

private:
    PointCall* m_call;
};

}  // namespace zor::sip
