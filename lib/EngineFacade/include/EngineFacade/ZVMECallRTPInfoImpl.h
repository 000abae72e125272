#pragma once

#include <memory>
#include <vector>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMECallRTPInfo.h"
#include "endpoint/EndpointObject.h"

// One direction's figures of the last interval.
class ZVMECallRTPCurrentInfoImpl final
    : public ZVMECallRTPCurrentInfo,
      public facade::FacadeObject<EndpointObject::RTPStatisticsInfo> {
public:
    static const facade::FacadeIdentity kIdentity;

    static std::shared_ptr<ZVMECallRTPCurrentInfoImpl> CreateFromCallRTPCurrentInfo(
        std::shared_ptr<EndpointObject::RTPStatisticsInfo> engine,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMECallRTPCurrentInfoImpl(std::shared_ptr<EndpointObject::RTPStatisticsInfo> engine,
                               std::shared_ptr<const facade::FacadeContext> context);

    std::string codec() const override;
    double wireDataRate() const override;
    double payloadDataRate() const override;
    double protectedPayloadDataRate() const override;
    double packetRate() const override;
    double frameRate() const override;
    double packetLossFraction() const override;
    double restoredPacketsFraction() const override;
    double jitter() const override;
    double jitterBufferDelay() const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};

// One direction's figures since the stream started.
class ZVMECallRTPTotalInfoImpl final : public ZVMECallRTPTotalInfo,
                                       public facade::FacadeObject<EndpointObject::RTPTotalInfo> {
public:
    static const facade::FacadeIdentity kIdentity;

    static std::shared_ptr<ZVMECallRTPTotalInfoImpl> CreateFromCallRTPTotalInfo(
        std::shared_ptr<EndpointObject::RTPTotalInfo> engine,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMECallRTPTotalInfoImpl(std::shared_ptr<EndpointObject::RTPTotalInfo> engine,
                             std::shared_ptr<const facade::FacadeContext> context);

    std::string codec() const override;
    double duration() const override;
    std::uint64_t wireBytes() const override;
    std::uint64_t payloadBytes() const override;
    std::uint64_t packets() const override;
    std::uint64_t frames() const override;
    std::uint64_t lostPackets() const override;
    std::uint64_t latePackets() const override;
    std::uint64_t restoredPackets() const override;
    std::uint64_t droppedPackets() const override;
    std::uint64_t droppedFrames() const override;
    std::uint64_t skippedFrames() const override;
    double averageJitter() const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};

// One stream record of a call's stream table.
class ZVMECallRTPStreamInfoImpl final : public ZVMECallRTPStreamInfo,
                                        public facade::FacadeObject<EndpointObject::RTPStreamInfo> {
public:
    static const facade::FacadeIdentity kIdentity;

    static std::shared_ptr<ZVMECallRTPStreamInfoImpl> CreateFromCallRTPStreamInfo(
        std::shared_ptr<EndpointObject::RTPStreamInfo> engine,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMECallRTPStreamInfoImpl(std::shared_ptr<EndpointObject::RTPStreamInfo> engine,
                              std::shared_ptr<const facade::FacadeContext> context);

    std::string mediaType() const override;
    std::int64_t localRTPPort() const override;
    std::int64_t localRTCPPort() const override;
    std::string remoteIP() const override;
    std::int64_t remoteRTPPort() const override;
    std::int64_t remoteRTCPPort() const override;
    std::int64_t sendingMediaTOS() const override;
    std::int64_t sendingControlTOS() const override;
    std::shared_ptr<ZVMECallRTPCurrentInfo> currentSending() const override;
    std::shared_ptr<ZVMECallRTPCurrentInfo> currentReceiving() const override;
    std::shared_ptr<ZVMECallRTPTotalInfo> totalSending() const override;
    std::shared_ptr<ZVMECallRTPTotalInfo> totalReceiving() const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};

// A call's stream table: the initialized stream records in kind order.
class ZVMECallRTPInfoImpl final : public ZVMECallRTPInfo,
                                  public facade::FacadeObject<EndpointObject::RTPInfo> {
public:
    static const facade::FacadeIdentity kIdentity;

    static std::shared_ptr<ZVMECallRTPInfoImpl> CreateFromCallRTPInfo(
        std::shared_ptr<EndpointObject::RTPInfo> engine,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMECallRTPInfoImpl(std::shared_ptr<EndpointObject::RTPInfo> engine,
                        std::shared_ptr<const facade::FacadeContext> context);

    std::uint64_t count() const override;
    std::shared_ptr<ZVMECallRTPStreamInfo> objectForKey(const std::optional<std::string>& key,
                                                        ZVMEErrorPtr* error) const override;
    std::shared_ptr<ZVMECallRTPStreamInfo> objectAtIndex(std::uint64_t index,
                                                         ZVMEErrorPtr* error) const override;
    std::vector<std::shared_ptr<ZVMECallRTPStreamInfo>> allObjects() const override;
    std::int64_t callQuality() const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
