#pragma once

#include <cstdint>
#include <memory>

#include "ZVME/ZVMECall.h"
#include "ZVME/ZVMEConference.h"
#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"
#include "ZVME/ZVMEParticipant.h"
#include "ZVME/ZVMERecordingSession.h"

// Who records: this endpoint, a remote endpoint, a conference or one of its
// participants; delivered on the main executor in the order the engine raised
// them, each object a new facade object (null when the engine gave none).
// States and reasons as in ZVMERecordingSessionEvents.
class ZVMERecordingNotificationServiceEvents {
public:
    virtual ~ZVMERecordingNotificationServiceEvents() = default;
    virtual void OnLocalRecordingStateChanged(
        const std::shared_ptr<ZVMERecordingSession>& /*session*/, std::int32_t /*state*/,
        std::int32_t /*reasonCode*/) {}
    virtual void OnRemoteEndpointRecordingStateChanged(const std::shared_ptr<ZVMECall>& /*call*/,
                                                       std::int32_t /*state*/,
                                                       std::int32_t /*reasonCode*/) {}
    virtual void OnConferenceRecordingStateChanged(
        const std::shared_ptr<ZVMEConference>& /*conference*/, std::int32_t /*state*/,
        std::int32_t /*reasonCode*/) {}
    virtual void OnParticipantRecordingStateChanged(
        const std::shared_ptr<ZVMEParticipant>& /*participant*/, std::int32_t /*state*/,
        std::int32_t /*reasonCode*/) {}
};

// The recording notifications of the endpoint's calls: tells peers and
// conferences of this endpoint's recording and reports theirs.
class ZVMERecordingNotificationService : public virtual ZVMEObject {
public:
    // Also when already running; refused once the endpoint is gone.
    virtual ZVMEErrorPtr start() = 0;
    virtual ZVMEErrorPtr stop() = 0;
    virtual bool isStarted() const = 0;
    virtual void addEventHandler(
        std::shared_ptr<ZVMERecordingNotificationServiceEvents> handler) const = 0;
    virtual void removeEventHandler(
        const std::shared_ptr<ZVMERecordingNotificationServiceEvents>& handler) const = 0;
};
