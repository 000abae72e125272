/*
 * Shows the application the engine's record of a call and its signalling details. ZVMECallInfoImpl
 * wraps the main record and hands out its signalling, RTP and media parts as facade objects of
 * their own, of which ZVMECallSignalingInfoImpl is the signalling one. Both read the engine record
 * at each getter call, so values read one after another from a running call can come from
 * different moments. The signalling part is read-only, while the main record also takes a
 * synchronization flag and metadata and can be deleted from the call log.
 */
#pragma once

#include <memory>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMECallInfo.h"
#include "endpoint/EndpointObject.h"

// The signalling part of a call-information record, read on each call.
class ZVMECallSignalingInfoImpl final : public ZVMECallSignalingInfo,
                                        public facade::FacadeObject<EndpointObject::SignalingInfo> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMECallSignalingInfoImpl> CreateFromCallSignalingInfo(
        std::shared_ptr<EndpointObject::SignalingInfo> engine,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMECallSignalingInfoImpl(std::shared_ptr<EndpointObject::SignalingInfo> engine,
                              std::shared_ptr<const facade::FacadeContext> context);

    // Code and text are separate reads, so on a running call they can belong to different
    // responses.
    std::int64_t SIPInviteResponseCode() const override;
    std::string SIPInviteResponseMessage() const override;
    std::int64_t SIPInviteWarningCode() const override;
    std::string SIPInviteWarningHost() const override;
    std::string SIPInviteWarningMessage() const override;
    std::string SIPRoute() const override;
    std::string SIPVias() const override;
    std::string remoteSIPServer() const override;
    std::string remoteSIPUserAgent() const override;
    bool iceIsControlling() const override;
    bool iceIsActive() const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};

// One call-information record: a running call's own record, or one read
// back from the call log. Nothing is copied; every getter reads the record.
class ZVMECallInfoImpl final : public ZVMECallInfo,
                               public facade::FacadeObject<EndpointObject::CallInfo> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMECallInfoImpl> CreateFromCallInfo(
        std::shared_ptr<EndpointObject::CallInfo> engine,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMECallInfoImpl(std::shared_ptr<EndpointObject::CallInfo> engine,
                     std::shared_ptr<const facade::FacadeContext> context);

    std::string callID() const override;
    std::int32_t type() const override;
    std::string remoteDisplayName() const override;
    std::string remoteURL() const override;
    std::string remoteContact() const override;
    std::string localDisplayName() const override;
    std::string localURL() const override;
    // An empty optional means there is no date to give, so test it before use. The type counts
    // whole seconds in UTC, and fractions of the engine's time are not kept.
    std::optional<std::chrono::sys_seconds> startTime() const override;
    std::optional<std::chrono::sys_seconds> acceptTime() const override;
    std::optional<std::chrono::sys_seconds> endTime() const override;
    std::int32_t endReasonCode() const override;
    // Each part is a facade object that can be null, so check it before reading through it.
    std::shared_ptr<ZVMECallSignalingInfo> signalingInfo() const override;
    std::shared_ptr<ZVMECallRTPInfo> RTPInfo() const override;
    std::shared_ptr<ZVMECallMediaInfo> mediaInfo() const override;
    std::string previousCallID() const override;
    bool remoteSupportsTransfer() const override;
    bool secured() const override;
    bool synchronizationPending() const override;
    void setSynchronizationPending(bool pending) override;
    std::string metaData() const override;
    // Nil and "" are different arguments here, but metaData() returns a plain string and cannot
    // report a missing value as such.
    void setMetaData(const std::optional<std::string>& metaData) override;
    ZVMEErrorPtr deleteFromCallLog() override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }

private:
    // Shared by the date getters: the member pointer picks which time of the record is read. A
    // member pointer carries no name at run time, so the getter's name is passed beside it as
    // text.
    std::optional<std::chrono::sys_seconds> GetDate(
        const char* fullName, zor::base::NtpTime EndpointObject::CallInfo::*field) const;
};
