#include "EngineFacade/ZVMECallInfoImpl.h"

#include <utility>

#include "EngineFacade/Conversions.h"
#include "EngineFacade/ZVMECallMediaInfoImpl.h"
#include "EngineFacade/ZVMECallRTPInfoImpl.h"

using EndpointObject::CallInfo;
using EndpointObject::SignalingInfo;

const facade::FacadeIdentity ZVMECallSignalingInfoImpl::kIdentity = {
    "ZVMECallSignalingInfoImpl", "EndpointObject::SignalingInfo", "EndpointObject::SignalingInfo"};
// No validation of its own: the protocol's name (and no interface ID) is only
// what an engine parameter exception of the call log reports.
const facade::FacadeIdentity ZVMECallInfoImpl::kIdentity = {
    "ZVMECallInfoImpl", "EndpointObject::CallInfo", "EndpointObject::CallInfo", "ZVMECallInfo"};

std::shared_ptr<ZVMECallSignalingInfoImpl> ZVMECallSignalingInfoImpl::CreateFromCallSignalingInfo(
    std::shared_ptr<SignalingInfo> engine, std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMECallSignalingInfoImpl>(std::move(engine), std::move(context));
}

ZVMECallSignalingInfoImpl::ZVMECallSignalingInfoImpl(
    std::shared_ptr<SignalingInfo> engine, std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(engine), std::move(context), kIdentity) {}

// The record's codes are 32-bit unsigned values, widened.
std::int64_t ZVMECallSignalingInfoImpl::SIPInviteResponseCode() const {
    return GetValue<std::int64_t>(
        "-[ZVMECallSignalingInfoImpl SIPInviteResponseCode]",
        [](SignalingInfo& s) { return static_cast<std::uint32_t>(s.inviteResponseCode); });
}
std::string ZVMECallSignalingInfoImpl::SIPInviteResponseMessage() const {
    return GetText("-[ZVMECallSignalingInfoImpl SIPInviteResponseMessage]",
                   [](SignalingInfo& s) { return s.inviteResponseMessage; });
}
std::int64_t ZVMECallSignalingInfoImpl::SIPInviteWarningCode() const {
    return GetValue<std::int64_t>(
        "-[ZVMECallSignalingInfoImpl SIPInviteWarningCode]",
        [](SignalingInfo& s) { return static_cast<std::uint32_t>(s.warningCode); });
}
std::string ZVMECallSignalingInfoImpl::SIPInviteWarningHost() const {
    return GetText("-[ZVMECallSignalingInfoImpl SIPInviteWarningHost]",
                   [](SignalingInfo& s) { return s.warningHost; });
}
std::string ZVMECallSignalingInfoImpl::SIPInviteWarningMessage() const {
    return GetText("-[ZVMECallSignalingInfoImpl SIPInviteWarningMessage]",
                   [](SignalingInfo& s) { return s.warningMessage; });
}
std::string ZVMECallSignalingInfoImpl::SIPRoute() const {
    return GetText("-[ZVMECallSignalingInfoImpl SIPRoute]",
                   [](SignalingInfo& s) { return s.sipRoute; });
}
std::string ZVMECallSignalingInfoImpl::SIPVias() const {
    return GetText("-[ZVMECallSignalingInfoImpl SIPVias]",
                   [](SignalingInfo& s) { return s.sipVias; });
}
std::string ZVMECallSignalingInfoImpl::remoteSIPServer() const {
    return GetText("-[ZVMECallSignalingInfoImpl remoteSIPServer]",
                   [](SignalingInfo& s) { return s.remoteSipServer; });
}
std::string ZVMECallSignalingInfoImpl::remoteSIPUserAgent() const {
    return GetText("-[ZVMECallSignalingInfoImpl remoteSIPUserAgent]",
                   [](SignalingInfo& s) { return s.remoteSipUserAgent; });
}
bool ZVMECallSignalingInfoImpl::iceIsControlling() const {
    return GetValue<bool>("-[ZVMECallSignalingInfoImpl iceIsControlling]",
                          [](SignalingInfo& s) { return s.iceIsControlling; });
}
bool ZVMECallSignalingInfoImpl::iceIsActive() const {
    return GetValue<bool>("-[ZVMECallSignalingInfoImpl iceIsActive]",
                          [](SignalingInfo& s) { return s.iceIsActive; });
}

std::shared_ptr<ZVMECallInfoImpl> ZVMECallInfoImpl::CreateFromCallInfo(
    std::shared_ptr<CallInfo> engine, std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMECallInfoImpl>(std::move(engine), std::move(context));
}

ZVMECallInfoImpl::ZVMECallInfoImpl(std::shared_ptr<CallInfo> engine,
                                   std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(engine), std::move(context), kIdentity) {}

std::string ZVMECallInfoImpl::callID() const {
    return GetText("-[ZVMECallInfoImpl callID]", [](CallInfo& c) { return c.callId; });
}
std::int32_t ZVMECallInfoImpl::type() const {
    return GetValue<std::int32_t>("-[ZVMECallInfoImpl type]",
                                  [](CallInfo& c) { return c.GetType(); });
}
std::string ZVMECallInfoImpl::remoteDisplayName() const {
    return GetText("-[ZVMECallInfoImpl remoteDisplayName]",
                   [](CallInfo& c) { return c.remoteDisplayName; });
}
std::string ZVMECallInfoImpl::remoteURL() const {
    return GetText("-[ZVMECallInfoImpl remoteURL]", [](CallInfo& c) { return c.remoteUrl; });
}
std::string ZVMECallInfoImpl::remoteContact() const {
    return GetText("-[ZVMECallInfoImpl remoteContact]",
                   [](CallInfo& c) { return c.remoteContact; });
}
std::string ZVMECallInfoImpl::localDisplayName() const {
    return GetText("-[ZVMECallInfoImpl localDisplayName]",
                   [](CallInfo& c) { return c.localDisplayName; });
}
std::string ZVMECallInfoImpl::localURL() const {
    return GetText("-[ZVMECallInfoImpl localURL]", [](CallInfo& c) { return c.localUrl; });
}

// The time is copied on "DefDisp" and converted here; unset stays nullopt.
std::optional<std::chrono::sys_seconds> ZVMECallInfoImpl::GetDate(
    const char* fullName, zor::base::NtpTime CallInfo::*field) const {
    return facade::DateFromNtpTime(
        GetValue<zor::base::NtpTime>(fullName, [field](CallInfo& c) { return c.*field; }));
}
std::optional<std::chrono::sys_seconds> ZVMECallInfoImpl::startTime() const {
    return GetDate("-[ZVMECallInfoImpl startTime]", &CallInfo::startTime);
}
std::optional<std::chrono::sys_seconds> ZVMECallInfoImpl::acceptTime() const {
    return GetDate("-[ZVMECallInfoImpl acceptTime]", &CallInfo::acceptTime);
}
std::optional<std::chrono::sys_seconds> ZVMECallInfoImpl::endTime() const {
    return GetDate("-[ZVMECallInfoImpl endTime]", &CallInfo::endTime);
}
std::int32_t ZVMECallInfoImpl::endReasonCode() const {
    return GetValue<std::int32_t>("-[ZVMECallInfoImpl endReasonCode]",
                                  [](CallInfo& c) { return c.reasonCode; });
}

std::shared_ptr<ZVMECallSignalingInfo> ZVMECallInfoImpl::signalingInfo() const {
    return GetObject(
        "-[ZVMECallInfoImpl signalingInfo]", [](CallInfo& c) { return c.signalingInfo; },
        [this](std::shared_ptr<SignalingInfo> sub) -> std::shared_ptr<ZVMECallSignalingInfo> {
            return ZVMECallSignalingInfoImpl::CreateFromCallSignalingInfo(std::move(sub),
                                                                          Context());
        });
}
std::shared_ptr<ZVMECallRTPInfo> ZVMECallInfoImpl::RTPInfo() const {
    return GetObject(
        "-[ZVMECallInfoImpl RTPInfo]", [](CallInfo& c) { return c.rtpInfo; },
        [this](std::shared_ptr<EndpointObject::RTPInfo> sub) -> std::shared_ptr<ZVMECallRTPInfo> {
            return ZVMECallRTPInfoImpl::CreateFromCallRTPInfo(std::move(sub), Context());
        });
}
std::shared_ptr<ZVMECallMediaInfo> ZVMECallInfoImpl::mediaInfo() const {
    return GetObject(
        "-[ZVMECallInfoImpl mediaInfo]", [](CallInfo& c) { return c.mediaInfo; },
        [this](
            std::shared_ptr<EndpointObject::MediaInfo> sub) -> std::shared_ptr<ZVMECallMediaInfo> {
            return ZVMECallMediaInfoImpl::CreateFromCallMediaInfo(std::move(sub), Context());
        });
}

std::string ZVMECallInfoImpl::previousCallID() const {
    return GetText("-[ZVMECallInfoImpl previousCallID]",
                   [](CallInfo& c) { return c.previousCallId; });
}
bool ZVMECallInfoImpl::remoteSupportsTransfer() const {
    return GetValue<bool>("-[ZVMECallInfoImpl remoteSupportsTransfer]",
                          [](CallInfo& c) { return c.remoteSupportsTransfer; });
}
bool ZVMECallInfoImpl::secured() const {
    return GetValue<bool>("-[ZVMECallInfoImpl secured]", [](CallInfo& c) { return c.secured; });
}
bool ZVMECallInfoImpl::synchronizationPending() const {
    return GetValue<bool>("-[ZVMECallInfoImpl synchronizationPending]",
                          [](CallInfo& c) { return c.synchronizationPending; });
}
void ZVMECallInfoImpl::setSynchronizationPending(bool pending) {
    Set("-[ZVMECallInfoImpl setSynchronizationPending:]",
        [pending](CallInfo& c) { (void)c.SetSynchronizationPending(pending); });
}
std::string ZVMECallInfoImpl::metaData() const {
    return GetText("-[ZVMECallInfoImpl metaData]", [](CallInfo& c) { return c.metaData; });
}
void ZVMECallInfoImpl::setMetaData(const std::optional<std::string>& metaData) {
    Set("-[ZVMECallInfoImpl setMetaData:]",
        [&metaData](CallInfo& c) { (void)c.SetMetaData(metaData.value_or(std::string())); });
}
ZVMEErrorPtr ZVMECallInfoImpl::deleteFromCallLog() {
    return Act("-[ZVMECallInfoImpl deleteFromCallLog]",
               [](CallInfo& c) { return c.DeleteFromCallLog(); });
}
