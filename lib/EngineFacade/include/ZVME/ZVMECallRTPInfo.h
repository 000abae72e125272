#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// One direction of a stream over the last measuring interval. Rates in
// kbit/s (1024 bits), times in ms.
class ZVMECallRTPCurrentInfo : public virtual ZVMEObject {
public:
    virtual std::string codec() const = 0;
    virtual double wireDataRate() const = 0;
    virtual double payloadDataRate() const = 0;
    virtual double protectedPayloadDataRate() const = 0;
    virtual double packetRate() const = 0;
    virtual double frameRate() const = 0;
    // Between 0 and 1.
    virtual double packetLossFraction() const = 0;
    virtual double restoredPacketsFraction() const = 0;
    virtual double jitter() const = 0;
    virtual double jitterBufferDelay() const = 0;
};

// One direction of a stream since it started.
class ZVMECallRTPTotalInfo : public virtual ZVMEObject {
public:
    virtual std::string codec() const = 0;
    // Seconds.
    virtual double duration() const = 0;
    // The byte totals rounded down to whole KiB (5000 gives 4096).
    virtual std::uint64_t wireBytes() const = 0;
    virtual std::uint64_t payloadBytes() const = 0;
    virtual std::uint64_t packets() const = 0;
    virtual std::uint64_t frames() const = 0;
    virtual std::uint64_t lostPackets() const = 0;
    virtual std::uint64_t latePackets() const = 0;
    virtual std::uint64_t restoredPackets() const = 0;
    virtual std::uint64_t droppedPackets() const = 0;
    virtual std::uint64_t droppedFrames() const = 0;
    virtual std::uint64_t skippedFrames() const = 0;
    // ms.
    virtual double averageJitter() const = 0;
};

// One media stream of a call: its kind, addresses, TOS bytes and statistics.
class ZVMECallRTPStreamInfo : public virtual ZVMEObject {
public:
    // "audio", "video", "secondary video", "FECC", "multistream video",
    // "multistream outgoing video", "BFCP" or "text".
    virtual std::string mediaType() const = 0;
    virtual std::int64_t localRTPPort() const = 0;
    virtual std::int64_t localRTCPPort() const = 0;
    virtual std::string remoteIP() const = 0;
    virtual std::int64_t remoteRTPPort() const = 0;
    virtual std::int64_t remoteRTCPPort() const = 0;
    // From the current networking settings: the audio or video TOS for those
    // kinds, 0 for the others; the RTCP TOS for every kind.
    virtual std::int64_t sendingMediaTOS() const = 0;
    virtual std::int64_t sendingControlTOS() const = 0;
    // New objects on each call.
    virtual std::shared_ptr<ZVMECallRTPCurrentInfo> currentSending() const = 0;
    virtual std::shared_ptr<ZVMECallRTPCurrentInfo> currentReceiving() const = 0;
    virtual std::shared_ptr<ZVMECallRTPTotalInfo> totalSending() const = 0;
    virtual std::shared_ptr<ZVMECallRTPTotalInfo> totalReceiving() const = 0;
};

// The media streams of a call, in kind order (audio, video, secondary video,
// FECC, multistream video, multistream outgoing video, BFCP, text), each
// kind's streams in their order.
class ZVMECallRTPInfo : public virtual ZVMEObject {
public:
    virtual std::uint64_t count() const = 0;
    // The first stream of the kind named `key` (any case); null with a null
    // error for a name of no kind or a kind without a stream; the code-0
    // error for nullopt.
    virtual std::shared_ptr<ZVMECallRTPStreamInfo> objectForKey(
        const std::optional<std::string>& key, ZVMEErrorPtr* error) const = 0;
    // An index not below count() gives null and the code-0 error.
    virtual std::shared_ptr<ZVMECallRTPStreamInfo> objectAtIndex(std::uint64_t index,
                                                                 ZVMEErrorPtr* error) const = 0;
    // Every stream, taken in one read: what a loop walks.
    virtual std::vector<std::shared_ptr<ZVMECallRTPStreamInfo>> allObjects() const = 0;
    virtual std::int64_t callQuality() const = 0;
};
