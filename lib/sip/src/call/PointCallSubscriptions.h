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
    // Pending until the first NOTIFY says otherwise. `dialog` keeps it.
    ReferSubscriptionInitiator(const EventPackage& package, std::uint32_t expires, PointCall* call,
                               Dialog* dialog);
    ~ReferSubscriptionInitiator() override;

    void OnNotify(const std::shared_ptr<SipRequest>& request) override;
    void OnWatchdogExpired() override;

    std::weak_ptr<ReferSubscriptionInitiator> self;

private:
    // The call while it lives: a dialog someone else still holds after the
    // call went reports to nobody.
    PointCall* Owner() const { return m_dialog->GetCall() != nullptr ? m_call : nullptr; }

    PointCall* m_call;
    Dialog* m_dialog;
};

class PointCall::ReferSubscriptionResponder : public ServerSubscription {
public:
    // `dialog` keeps it.
    ReferSubscriptionResponder(const EventPackage& package, Dialog& dialog,
                               const SipCallID& newCallId, std::uint32_t expires, PointCall* call);
    ~ReferSubscriptionResponder() override;

    void OnNotifyResponse(const std::shared_ptr<SipResponse>& response) override;
    void OnNotifyFailed() override;
    void OnExpired() override;

    std::weak_ptr<ReferSubscriptionResponder> self;

private:
    // The call while it lives: a dialog someone else still holds after the
    // call went reports to nobody.
    PointCall* Owner() const { return m_dialog->GetCall() != nullptr ? m_call : nullptr; }

    PointCall* m_call;
    Dialog* m_dialog;
};

}  // namespace zor::sip
