#pragma once

// The per-call records the call log shares with the endpoint call: the call
// information with its RTP statistics, the signalling details and the
// bandwidth configuration. The media information record lives with the
// media session control.

#include <cstdint>
#include <memory>
#include <string>

#include "MediaEngineLib/EndpointObject.h"
#include "calllog/CallLog.h"
#include "zor/base/KDTError.h"
#include "zor/base/NtpTime.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/medialib/StreamSupportPolicy.h"
#include "zor/medialib/media_stream_item_container.h"

namespace endpoint {
class Stream;
}

namespace EndpointObject {

struct CallInfo;

// Figures of one direction over the last completed collection interval.
// Rates in kbit/s (1024 bits), times in ms.
struct RTPStatisticsInfo {
    std::string codec;
    double wireDataRate = 0;
    double payloadDataRate = 0;
    double protectedPayloadDataRate = 0;
    double frameRate = 0;
    double packetRate = 0;
    double packetLossFraction = 0;
    double restoredPacketsFraction = 0;
    double jitter = 0;
    double jitterBufferDelay = 0;
    double minJitter = 0;
    double maxJitter = 0;
    std::uint32_t frames = 0;
    std::uint32_t packets = 0;
    double lostPackets = 0;
    double latePackets = 0;
    double restoredPackets = 0;
    double droppedPackets = 0;
    double droppedFrames = 0;
    double skippedFrames = 0;
    double droppedEncryptedPackets = 0;

    void Reset() { *this = RTPStatisticsInfo(); }
};

// Figures of one direction over the whole stream. `wireBytes` and
// `payloadBytes` count KiB (readers multiply by 1024); the byte totals are
// exact.
struct RTPTotalInfo {
    std::string codec;
    std::uint32_t frames = 0;
    std::uint32_t packets = 0;
    std::uint32_t wireBytes = 0;
    std::uint32_t payloadBytes = 0;
    std::uint64_t wireByteTotal = 0;
    std::uint64_t payloadByteTotal = 0;
    double averageWireDataRate = 0;
    double averagePayloadDataRate = 0;
    zor::base::NtpTime duration;
    double averageJitter = 0;
    double minJitter = 0;
    double maxJitter = 0;
    std::uint32_t lostPackets = 0;
    std::uint32_t latePackets = 0;
    std::uint32_t restoredPackets = 0;
    std::uint32_t droppedPackets = 0;
    std::uint32_t droppedFrames = 0;
    std::uint32_t skippedFrames = 0;
    std::uint32_t droppedEncryptedPackets = 0;

    void Reset() { *this = RTPTotalInfo(); }
    // Sums the counters and byte totals of `other` into this record, takes
    // its codec and adds the durations (other's alone while this record has
    // no packets); the average rates follow from the byte totals, the jitter
    // figures stay.
    void AddStats(const RTPTotalInfo& other);
};

// One stream of the call: its addresses and the statistics of both
// directions.
struct RTPStreamInfo {
    RTPStreamInfo(zor::medialib::MediaStreamType type, int index);
    // Takes the identity and addresses and a copy of the totals; the
    // statistics records are new, so nothing is shared with `other`.
    RTPStreamInfo(const RTPStreamInfo& other);
    RTPStreamInfo& operator=(const RTPStreamInfo&) = delete;

    // Clears addresses, statistics and `initialized`; keeps type, index and
    // name.
    void Reset();
    // Takes the stream's local and remote ports and remote address and marks
    // the record initialized.
    void InitFromStream(const endpoint::Stream& stream);

    std::uint8_t mediaType;
    int index;
    bool initialized = false;
    std::string name;
    std::uint16_t localRTPPort = 0;
    std::uint16_t localRTCPPort = 0;
    std::string remoteIP;
    std::uint16_t remoteRTPPort = 0;
    std::uint16_t remoteRTCPPort = 0;
    std::shared_ptr<RTPStatisticsInfo> currentReceiving;
    std::shared_ptr<RTPStatisticsInfo> currentSending;
    std::shared_ptr<RTPTotalInfo> totalReceiving;
    std::shared_ptr<RTPTotalInfo> totalSending;
};

inline void InitFromStream(RTPStreamInfo& record, const endpoint::Stream& stream) {
    record.InitFromStream(stream);
}

// The stream records of a call by media type (0 to 8) and stream index.
class RTPInfo : public zor::medialib::media_stream_item_container<
                    zor::medialib::media_stream_by_ptr<RTPStreamInfo>> {
public:
    void SetItem(zor::medialib::MediaStreamType type, int index,
                 std::shared_ptr<RTPStreamInfo> record) {
        set(type, index, std::move(record));
    }
    // Resets every present record in place.
    void Reset();
};

struct SignalingInfo {
    int inviteResponseCode = 0;
    std::string inviteResponseMessage;
    int warningCode = 0;
    std::string warningMessage;
    std::string warningHost;
    std::string sipRoute;
    std::string sipVias;
    std::string remoteSipServer;
    std::string remoteSipUserAgent;
    bool iceIsControlling = false;
    bool iceIsActive = false;
};

struct CallInfo {
    CallInfo();
    // Records for the streams the policy supports, at index 0 of each single
    // kind and 0 to n - 1 of the multistream kinds; not yet initialized.
    explicit CallInfo(const zor::medialib::StreamSupportPolicy& policy);

    // Clears every field but the call log attachment and its row; the RTP
    // records are reset in place.
    void Reset();
    // Hands `self` (this record's own shared pointer) to the attached call
    // log and keeps the row id it reports on success; nothing without one.
    void SaveOrUpdateCallLog(std::shared_ptr<CallInfo> self);

    // True for calls this endpoint placed; set by the call's constructors.
    bool outbound = false;
    bool remoteSupportsTransfer = false;
    // What the media is: false for plain RTP.
    bool secured = false;
    bool synchronizationPending = false;
    std::string callId;
    std::string previousCallId;
    std::string localUrl;
    std::string localDisplayName;
    std::string localAddress;
    std::string remoteUrl;
    std::string remoteDisplayName;
    std::string remoteAddress;
    std::string remoteContact;
    zor::base::NtpTime startTime;
    zor::base::NtpTime acceptTime;
    zor::base::NtpTime endTime;
    std::string sipConnection;
    std::uint32_t receiveBitrate = 0;
    std::uint32_t sendBitrate = 0;
    // The error the call ended with (0 while it runs or ended normally).
    std::int32_t error = 0;
    // The reason code derived from that error.
    std::int32_t reasonCode = 0;
    std::string metaData;
    SignalingInfo signalingInfo;
    std::shared_ptr<MediaInfo> mediaInfo = std::make_shared<MediaInfo>();
    std::shared_ptr<RTPInfo> rtpInfo = std::make_shared<RTPInfo>();
    // Not owned; none while the call is not logged.
    calllog::CallLog* callLog = nullptr;
    // The record's row in the call log; 0 until it was written.
    std::int64_t callLogRowId = 0;
};

// A call's bandwidth limits in kbit/s; 0 means "not configured".
class BandwidthInfo {
public:
    void SetMaxReceive(std::uint32_t kbps) { m_maxReceive = kbps; }
    void SetPrefReceive(std::uint32_t kbps) { m_prefReceive = kbps; }
    void SetMaxTransmit(std::uint32_t kbps) { m_maxTransmit = kbps; }
    void SetMinTransmit(std::uint32_t kbps) { m_minTransmit = kbps; }
    bool IsMaxReceiveConfigured() const { return m_maxReceive != 0; }
    bool IsPrefReceiveConfigured() const { return m_prefReceive != 0; }
    bool IsMaxTransmitConfigured() const { return m_maxTransmit != 0; }
    bool IsMinTransmitConfigured() const { return m_minTransmit != 0; }
    std::uint32_t GetMaxReceive() const { return m_maxReceive; }
    std::uint32_t GetPrefReceive() const { return m_prefReceive; }
    std::uint32_t GetMaxTransmit() const { return m_maxTransmit; }
    std::uint32_t GetMinTransmit() const { return m_minTransmit; }
    void Reset() { *this = BandwidthInfo(); }

    // Transmit bandwidth in force.
    std::uint32_t m_CurrentTransmit = 0;
    // Receive bandwidth agreed in the previous negotiation.
    std::uint32_t m_LastReceive = 0;
    // Receive bandwidth in force.
    std::uint32_t m_CurrentReceive = 0;
    // What the peer's last SDP announced, or the default.
    std::uint32_t m_RemoteSessionBandwidth = 0;
    // Transmit rate of the presentation stream.
    std::uint32_t m_PresentationRate = 0;

private:
    std::uint32_t m_maxReceive = 0;
    std::uint32_t m_prefReceive = 0;
    std::uint32_t m_maxTransmit = 0;
    std::uint32_t m_minTransmit = 0;
};

}  // namespace EndpointObject
