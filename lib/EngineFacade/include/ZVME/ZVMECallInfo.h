#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ZVME/ZVMECallMediaInfo.h"
#include "ZVME/ZVMECallRTPInfo.h"
#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// The signalling outcome of one call. Texts of several values hold one per
// line, lines separated by CR LF.
class ZVMECallSignalingInfo : public virtual ZVMEObject {
public:
    // Status, reason phrase and Warning header (code, host, text) of the
    // last response to the call's INVITE that the call recorded; 0 and ""
    // without one.
    virtual std::int64_t SIPInviteResponseCode() const = 0;
    virtual std::string SIPInviteResponseMessage() const = 0;
    virtual std::int64_t SIPInviteWarningCode() const = 0;
    virtual std::string SIPInviteWarningHost() const = 0;
    virtual std::string SIPInviteWarningMessage() const = 0;
    // The dialog's route URIs and Via values.
    virtual std::string SIPRoute() const = 0;
    virtual std::string SIPVias() const = 0;
    // The product tokens of the peer's Server and User-Agent headers.
    virtual std::string remoteSIPServer() const = 0;
    virtual std::string remoteSIPUserAgent() const = 0;
    virtual bool iceIsControlling() const = 0;
    // The call has an ICE manager.
    virtual bool iceIsActive() const = 0;
};

// What is known of one call: its parties, times, signalling and media. Each
// getter reads the engine's record when called: a running call's record
// follows the call.
class ZVMECallInfo : public virtual ZVMEObject {
public:
    virtual std::string callID() const = 0;
    // 1 outgoing; 0 incoming, answered or not ended; 2 incoming and ended
    // unanswered.
    virtual std::int32_t type() const = 0;
    virtual std::string remoteDisplayName() const = 0;
    virtual std::string remoteURL() const = 0;
    virtual std::string remoteContact() const = 0;
    virtual std::string localDisplayName() const = 0;
    virtual std::string localURL() const = 0;
    // Whole seconds; nullopt while unset (the acceptTime of an unanswered
    // call, the endTime of a running one).
    virtual std::optional<std::chrono::sys_seconds> startTime() const = 0;
    virtual std::optional<std::chrono::sys_seconds> acceptTime() const = 0;
    virtual std::optional<std::chrono::sys_seconds> endTime() const = 0;
    // KDCallReasonCode, as the engine derived it.
    virtual std::int32_t endReasonCode() const = 0;
    // A new object over the record's part on each call.
    virtual std::shared_ptr<ZVMECallSignalingInfo> signalingInfo() const = 0;
    virtual std::shared_ptr<ZVMECallRTPInfo> RTPInfo() const = 0;
    virtual std::shared_ptr<ZVMECallMediaInfo> mediaInfo() const = 0;
    virtual std::string previousCallID() const = 0;
    virtual bool remoteSupportsTransfer() const = 0;
    // The media session is encrypted.
    virtual bool secured() const = 0;
    virtual bool synchronizationPending() const = 0;
    // Stored in the record; a record kept in the call log has its row
    // changed on the call log's queue.
    virtual void setSynchronizationPending(bool pending) = 0;
    virtual std::string metaData() const = 0;
    // nullopt stores "".
    virtual void setMetaData(const std::optional<std::string>& metaData) = 0;
    // Queues the removal of the record's row (null at once for a record of
    // no call log); the code-0 error when the call log is closed.
    virtual ZVMEErrorPtr deleteFromCallLog() = 0;
};
