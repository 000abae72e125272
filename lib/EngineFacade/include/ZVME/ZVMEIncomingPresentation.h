#pragma once

#include <cstdint>
#include <memory>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"
#include "zor/medialib/VideoView.h"

// KDPresentationState: 0 INACTIVE, 1 STOPPING, 2 STARTING, 3 ACTIVE.
// KDPresentationReasonCode: 0 Success, 1 ActivePresentationExists,
// 2 TokenRequestRejected, 3 TokenRequestFailed, 4 ReinviteFailed,
// 5 ReinviteTimedOut, 6 Timeout.

// The presentation the far end of one call sends. Its state changes reach
// the application as call events; objects are not cached.
class ZVMEIncomingPresentation : public virtual ZVMEObject {
public:
    // The view the received presentation is drawn into; null when none.
    virtual std::shared_ptr<zor::medialib::VideoView> videoWindowHandle() const = 0;
    // Null clears it.
    virtual void setVideoWindowHandle(std::shared_ptr<zor::medialib::VideoView> view) = 0;
    virtual std::int32_t reasonCode() const = 0;         // KDPresentationReasonCode
    virtual std::int32_t presentationState() const = 0;  // KDPresentationState
    // The far end's presentation is not ours to stop: always the code-0
    // error, and the call's own share goes on.
    virtual ZVMEErrorPtr stopPresentation() = 0;
};
