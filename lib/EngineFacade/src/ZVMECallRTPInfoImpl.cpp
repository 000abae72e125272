#include "EngineFacade/ZVMECallRTPInfoImpl.h"

#include <utility>

#include "EngineFacade/Conversions.h"

using EndpointObject::RTPInfo;
using EndpointObject::RTPStatisticsInfo;
using EndpointObject::RTPStreamInfo;
using EndpointObject::RTPTotalInfo;

const facade::FacadeIdentity ZVMECallRTPCurrentInfoImpl::kIdentity = {
    "ZVMECallRTPCurrentInfoImpl", "EndpointObject::RTPStatisticsInfo",
    "EndpointObject::RTPStatisticsInfo"};
const facade::FacadeIdentity ZVMECallRTPTotalInfoImpl::kIdentity = {
    "ZVMECallRTPTotalInfoImpl", "EndpointObject::RTPTotalInfo", "EndpointObject::RTPTotalInfo"};
const facade::FacadeIdentity ZVMECallRTPStreamInfoImpl::kIdentity = {
    "ZVMECallRTPStreamInfoImpl", "EndpointObject::RTPStreamInfo", "EndpointObject::RTPStreamInfo"};
const facade::FacadeIdentity ZVMECallRTPInfoImpl::kIdentity = {
    "ZVMECallRTPInfoImpl", "EndpointObject::RTPInfo", "EndpointObject::RTPInfo"};

// ---- current figures

std::shared_ptr<ZVMECallRTPCurrentInfoImpl>
ZVMECallRTPCurrentInfoImpl::CreateFromCallRTPCurrentInfo(
    std::shared_ptr<RTPStatisticsInfo> engine,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMECallRTPCurrentInfoImpl>(std::move(engine), std::move(context));
}

ZVMECallRTPCurrentInfoImpl::ZVMECallRTPCurrentInfoImpl(
    std::shared_ptr<RTPStatisticsInfo> engine, std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(engine), std::move(context), kIdentity) {}

std::string ZVMECallRTPCurrentInfoImpl::codec() const {
    return GetText("-[ZVMECallRTPCurrentInfoImpl codec]",
                   [](RTPStatisticsInfo& s) { return s.codec; });
}

#define CURRENT(name)                                                         \
    double ZVMECallRTPCurrentInfoImpl::name() const {                         \
        return GetValue<double>("-[ZVMECallRTPCurrentInfoImpl " #name "]",    \
                                [](RTPStatisticsInfo& s) { return s.name; }); \
    }
CURRENT(wireDataRate)
CURRENT(payloadDataRate)
CURRENT(protectedPayloadDataRate)
CURRENT(packetRate)
CURRENT(frameRate)
CURRENT(packetLossFraction)
CURRENT(restoredPacketsFraction)
CURRENT(jitter)
CURRENT(jitterBufferDelay)
#undef CURRENT

// ---- totals

std::shared_ptr<ZVMECallRTPTotalInfoImpl> ZVMECallRTPTotalInfoImpl::CreateFromCallRTPTotalInfo(
    std::shared_ptr<RTPTotalInfo> engine, std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMECallRTPTotalInfoImpl>(std::move(engine), std::move(context));
}

ZVMECallRTPTotalInfoImpl::ZVMECallRTPTotalInfoImpl(
    std::shared_ptr<RTPTotalInfo> engine, std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(engine), std::move(context), kIdentity) {}

std::string ZVMECallRTPTotalInfoImpl::codec() const {
    return GetText("-[ZVMECallRTPTotalInfoImpl codec]", [](RTPTotalInfo& t) { return t.codec; });
}

// The duration is copied on "DefDisp" and converted here.
double ZVMECallRTPTotalInfoImpl::duration() const {
    return facade::TimeIntervalFromNtpTime(GetValue<zor::base::NtpTime>(
        "-[ZVMECallRTPTotalInfoImpl duration]", [](RTPTotalInfo& t) { return t.duration; }));
}

// Whole KiB of the 64-bit byte totals, so nothing wraps at 4 GiB.
std::uint64_t ZVMECallRTPTotalInfoImpl::wireBytes() const {
    return GetValue<std::uint64_t>("-[ZVMECallRTPTotalInfoImpl wireBytes]",
                                   [](RTPTotalInfo& t) { return t.wireByteTotal / 1024 * 1024; });
}
std::uint64_t ZVMECallRTPTotalInfoImpl::payloadBytes() const {
    return GetValue<std::uint64_t>("-[ZVMECallRTPTotalInfoImpl payloadBytes]", [](RTPTotalInfo& t) {
        return t.payloadByteTotal / 1024 * 1024;
    });
}

#define TOTAL(name)                                                             \
    std::uint64_t ZVMECallRTPTotalInfoImpl::name() const {                      \
        return GetValue<std::uint64_t>("-[ZVMECallRTPTotalInfoImpl " #name "]", \
                                       [](RTPTotalInfo& t) { return t.name; }); \
    }
TOTAL(packets)
TOTAL(frames)
TOTAL(lostPackets)
TOTAL(latePackets)
TOTAL(restoredPackets)
TOTAL(droppedPackets)
TOTAL(droppedFrames)
TOTAL(skippedFrames)
#undef TOTAL

double ZVMECallRTPTotalInfoImpl::averageJitter() const {
    return GetValue<double>("-[ZVMECallRTPTotalInfoImpl averageJitter]",
                            [](RTPTotalInfo& t) { return t.averageJitter; });
}

// ---- one stream

std::shared_ptr<ZVMECallRTPStreamInfoImpl> ZVMECallRTPStreamInfoImpl::CreateFromCallRTPStreamInfo(
    std::shared_ptr<RTPStreamInfo> engine, std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMECallRTPStreamInfoImpl>(std::move(engine), std::move(context));
}

ZVMECallRTPStreamInfoImpl::ZVMECallRTPStreamInfoImpl(
    std::shared_ptr<RTPStreamInfo> engine, std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(engine), std::move(context), kIdentity) {}

std::string ZVMECallRTPStreamInfoImpl::mediaType() const {
    return GetText("-[ZVMECallRTPStreamInfoImpl mediaType]",
                   [](RTPStreamInfo& s) { return s.name; });
}
std::string ZVMECallRTPStreamInfoImpl::remoteIP() const {
    return GetText("-[ZVMECallRTPStreamInfoImpl remoteIP]",
                   [](RTPStreamInfo& s) { return s.remoteIP; });
}

#define PORT(name, expr)                                                        \
    std::int64_t ZVMECallRTPStreamInfoImpl::name() const {                      \
        return GetValue<std::int64_t>("-[ZVMECallRTPStreamInfoImpl " #name "]", \
                                      [](RTPStreamInfo& s) { return s.expr; }); \
    }
PORT(localRTPPort, localRTPPort)
PORT(localRTCPPort, localRTCPPort)
PORT(remoteRTPPort, remoteRTPPort)
PORT(remoteRTCPPort, remoteRTCPPort)
PORT(sendingMediaTOS, GetSendingMediaTOS())
PORT(sendingControlTOS, GetSendingControlTOS())
#undef PORT

std::shared_ptr<ZVMECallRTPCurrentInfo> ZVMECallRTPStreamInfoImpl::currentSending() const {
    return GetObject(
        "-[ZVMECallRTPStreamInfoImpl currentSending]",
        [](RTPStreamInfo& s) { return s.currentSending; },
        [this](std::shared_ptr<RTPStatisticsInfo> sub) -> std::shared_ptr<ZVMECallRTPCurrentInfo> {
            return ZVMECallRTPCurrentInfoImpl::CreateFromCallRTPCurrentInfo(std::move(sub),
                                                                            Context());
        });
}
std::shared_ptr<ZVMECallRTPCurrentInfo> ZVMECallRTPStreamInfoImpl::currentReceiving() const {
    return GetObject(
        "-[ZVMECallRTPStreamInfoImpl currentReceiving]",
        [](RTPStreamInfo& s) { return s.currentReceiving; },
        [this](std::shared_ptr<RTPStatisticsInfo> sub) -> std::shared_ptr<ZVMECallRTPCurrentInfo> {
            return ZVMECallRTPCurrentInfoImpl::CreateFromCallRTPCurrentInfo(std::move(sub),
                                                                            Context());
        });
}
std::shared_ptr<ZVMECallRTPTotalInfo> ZVMECallRTPStreamInfoImpl::totalSending() const {
    return GetObject(
        "-[ZVMECallRTPStreamInfoImpl totalSending]",
        [](RTPStreamInfo& s) { return s.totalSending; },
        [this](std::shared_ptr<RTPTotalInfo> sub) -> std::shared_ptr<ZVMECallRTPTotalInfo> {
            return ZVMECallRTPTotalInfoImpl::CreateFromCallRTPTotalInfo(std::move(sub), Context());
        });
}
std::shared_ptr<ZVMECallRTPTotalInfo> ZVMECallRTPStreamInfoImpl::totalReceiving() const {
    return GetObject(
        "-[ZVMECallRTPStreamInfoImpl totalReceiving]",
        [](RTPStreamInfo& s) { return s.totalReceiving; },
        [this](std::shared_ptr<RTPTotalInfo> sub) -> std::shared_ptr<ZVMECallRTPTotalInfo> {
            return ZVMECallRTPTotalInfoImpl::CreateFromCallRTPTotalInfo(std::move(sub), Context());
        });
}

// ---- the stream table

std::shared_ptr<ZVMECallRTPInfoImpl> ZVMECallRTPInfoImpl::CreateFromCallRTPInfo(
    std::shared_ptr<RTPInfo> engine, std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMECallRTPInfoImpl>(std::move(engine), std::move(context));
}

ZVMECallRTPInfoImpl::ZVMECallRTPInfoImpl(std::shared_ptr<RTPInfo> engine,
                                         std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(engine), std::move(context), kIdentity) {}

// Collection operations write no trace.
std::uint64_t ZVMECallRTPInfoImpl::count() const {
    return Query<std::uint64_t>("-[ZVMECallRTPInfoImpl count]", nullptr,
                                [](RTPInfo& info) { return info.GetCount(); });
}

std::shared_ptr<ZVMECallRTPStreamInfo> ZVMECallRTPInfoImpl::objectForKey(
    const std::optional<std::string>& key, ZVMEErrorPtr* error) const {
    if (!key) {
        if (error) {
            *error = facade::MakeFailure(0, facade::kNoKey);
        }
        return nullptr;
    }
    auto record = Query<std::shared_ptr<RTPStreamInfo>>(
        "-[ZVMECallRTPInfoImpl objectForKey:error:]", error, [&key](RTPInfo& info) {
            std::shared_ptr<RTPStreamInfo> found;
            info.GetItem(*key, found);
            return found;
        });
    return ZVMECallRTPStreamInfoImpl::CreateFromCallRTPStreamInfo(std::move(record), Context());
}

// The bound and the fetch are one read, so a stream table changing between
// them cannot make the fetch fail.
std::shared_ptr<ZVMECallRTPStreamInfo> ZVMECallRTPInfoImpl::objectAtIndex(
    std::uint64_t index, ZVMEErrorPtr* error) const {
    bool beyond = false;
    auto record = Query<std::shared_ptr<RTPStreamInfo>>(
        "-[ZVMECallRTPInfoImpl objectAtIndex:error:]", error, [&](RTPInfo& info) {
            std::shared_ptr<RTPStreamInfo> found;
            if (index >= info.GetCount()) {
                beyond = true;
            } else {
                info.GetItem(static_cast<std::uint32_t>(index), found);
            }
            return found;
        });
    if (beyond) {
        if (error) {
            *error = facade::MakeFailure(0, facade::kIndexBeyondCount);
        }
        return nullptr;
    }
    return ZVMECallRTPStreamInfoImpl::CreateFromCallRTPStreamInfo(std::move(record), Context());
}

std::vector<std::shared_ptr<ZVMECallRTPStreamInfo>> ZVMECallRTPInfoImpl::allObjects() const {
    auto records = Query<std::vector<std::shared_ptr<RTPStreamInfo>>>(
        "-[ZVMECallRTPInfoImpl allObjects]", nullptr, [](RTPInfo& info) {
            std::vector<std::shared_ptr<RTPStreamInfo>> streams;
            info.get_all_streams_info(streams);
            return streams;
        });
    std::vector<std::shared_ptr<ZVMECallRTPStreamInfo>> result;
    result.reserve(records.size());
    for (auto& record : records) {
        if (auto stream = ZVMECallRTPStreamInfoImpl::CreateFromCallRTPStreamInfo(std::move(record),
                                                                                 Context())) {
            result.push_back(std::move(stream));
        }
    }
    return result;
}

std::int64_t ZVMECallRTPInfoImpl::callQuality() const {
    return GetValue<std::int64_t>("-[ZVMECallRTPInfoImpl callQuality]",
                                  [](RTPInfo& info) { return info.callQuality; });
}
