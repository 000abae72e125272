#pragma once

#include <cstdint>
#include <memory>
#include <string>

class ZVMECall;
class ZVMECallInfo;

// The events of one call, delivered on the main executor in the order the
// engine raised them. Every method is optional; each call argument is a new
// facade object over the event's call.
class ZVMECallEvents {
public:
    virtual ~ZVMECallEvents() = default;

    // reasonCode: KDCallReasonCode, the values listed at ZVMECall::reasonCode.
    virtual void OnCallState(const std::shared_ptr<ZVMECall>& /*call*/, std::int32_t /*nState*/,
                             std::int32_t /*nMode*/, std::int32_t /*nNextMode*/,
                             std::int32_t /*reasonCode*/, std::int64_t /*sipResultCode*/) {}
    virtual void OnUpdatedInfo(const std::shared_ptr<ZVMECall>& /*call*/,
                               const std::shared_ptr<ZVMECallInfo>& /*callInfo*/) {}
    virtual void OnTransferOffered(const std::shared_ptr<ZVMECall>& /*call*/,
                                   const std::string& /*targetURL*/,
                                   const std::string& /*targetDisplayName*/) {}
    virtual void OnIncomingPresentationState(const std::shared_ptr<ZVMECall>& /*call*/,
                                             std::int32_t /*presentationState*/,
                                             std::int32_t /*reasonCode*/) {}
    virtual void OnOutgoingPresentationState(const std::shared_ptr<ZVMECall>& /*call*/,
                                             std::int32_t /*presentationState*/,
                                             std::int32_t /*reasonCode*/) {}
    virtual void OnUpdatedFECCState(const std::shared_ptr<ZVMECall>& /*call*/) {}
    // The peer refused a transfer this call asked for.
    virtual void OnTransferNegativeResponse(const std::shared_ptr<ZVMECall>& /*call*/) {}
};
