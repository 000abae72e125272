#pragma once

// The per-call records the call log shares with the endpoint call: the call
// information with its stream table and RTP statistics, the signalling
// details and the bandwidth configuration. The media information record
// lives with the media session control. None of the records locks anything:
// they are written and read on the engine's dispatcher, and whoever hands a
// record to another thread hands it a Clone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MediaEngineLib/EndpointObject.h"
#include "calllog/ICallLog.h"
#include "zor/base/KDTError.h"
#include "zor/base/NtpTime.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/medialib/StreamSupportPolicy.h"
#include "zor/medialib/media_stream_item_container.h"

namespace endpoint {
class Stream;
}

// The kind of a call as its information record reports it.
enum KDCallType : std::int32_t {
    KDCT_Inbound = 0,
    KDCT_Outbound = 1,
    KDCT_Missed = 2,
};

namespace EndpointObject {

struct CallInfo;

// "audio", "video", "secondary video", "FECC", "multistream video",
// "multistream outgoing video", "BFCP", "text" for types 1 to 8; empty for
// any other type.
const char* StreamName(std::uint8_t type);
// The type of a stream name, compared without regard to ASCII case; 0 for a
// name of none.
zor::medialib::MediaStreamType StreamTypeFromName(std::string_view name);

// KiB of a byte count, from all 64 bits; counts of 4 TiB and more give the
// largest value.
std::uint32_t KiBytes(std::uint64_t bytes);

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
    // A byte total together with its KiB counter.
    void SetWireByteTotal(std::uint64_t bytes) {
        wireByteTotal = bytes;
        wireBytes = KiBytes(bytes);
    }
    void SetPayloadByteTotal(std::uint64_t bytes) {
        payloadByteTotal = bytes;
        payloadBytes = KiBytes(bytes);
    }
    // Sums the counters and byte totals of `other` into this record (the
    // totals saturating), takes its codec and adds the durations (other's
    // alone while this record has no packets); the KiB counters and average
    // rates follow from the byte totals, the jitter figures stay.
    void AddStats(const RTPTotalInfo& other);
};

// The statistics of one direction: the current period and the totals.
// Both records are always present.
struct ChannelStatisticsInfo {
    ChannelStatisticsInfo();
    ChannelStatisticsInfo(std::shared_ptr<RTPStatisticsInfo> current,
                          std::shared_ptr<RTPTotalInfo> total);
    void Reset();

    std::shared_ptr<RTPStatisticsInfo> current;
    std::shared_ptr<RTPTotalInfo> total;
};

// Three channel pairs side by side.
struct SessionStatisticsInfo {
    void Reset();

    ChannelStatisticsInfo first;
    ChannelStatisticsInfo second;
    ChannelStatisticsInfo third;
};

// One stream of the call: its addresses and the statistics of both
// directions.
struct RTPStreamInfo {
    // Which of a stream's four statistics records a row holds.
    enum StatisticsRecord : std::int32_t {
        kCurrentReceiving = 0,
        kTotalReceiving = 0x10000,
        kCurrentSending = 0x1000000,
        kTotalSending = 0x1010000,
    };
    // Stream indexes the keys hold apart.
    static constexpr int kMaxKeyIndex = 255;

    RTPStreamInfo(zor::medialib::MediaStreamType type, int index);
    // Takes the identity and addresses and a copy of the totals; the
    // statistics records are new, so nothing is shared with `other`.
    RTPStreamInfo(const RTPStreamInfo& other);
    RTPStreamInfo& operator=(const RTPStreamInfo&) = delete;

    // A copy of everything, the four statistics records included, sharing
    // nothing with this record.
    std::shared_ptr<RTPStreamInfo> Clone() const;

    // Clears addresses, statistics and `initialized`; keeps type, index and
    // name.
    void Reset();
    // Takes the stream's local and remote ports and remote address (those of
    // the selected ICE pairs once there are some) and marks the record
    // initialized. Nothing for no stream, an inactive one or one without a
    // remote RTP port.
    void InitFromStream(const endpoint::Stream* stream);
    void InitFromStream(const endpoint::Stream& stream) { InitFromStream(&stream); }

    // The IP TOS byte of this stream's media packets (audio or video TOS of
    // the process networking; 0 for other kinds or without networking), and
    // of its RTCP packets.
    std::uint8_t GetSendingMediaTOS() const;
    std::uint8_t GetSendingControlTOS() const;

    // The pairs of the four statistics records, sharing them.
    ChannelStatisticsInfo receiving() const { return {currentReceiving, totalReceiving}; }
    ChannelStatisticsInfo sending() const { return {currentSending, totalSending}; }

    // The key of a stream's rows: the type in bits 0 to 7, the index from
    // bit 8. None for a type outside 1 to 8 or an index outside 0 to 255,
    // whose key would run into the statistics bits.
    static std::optional<std::int32_t> StreamKey(std::uint8_t type, int index);
    std::optional<std::int32_t> StreamKey() const { return StreamKey(mediaType, index); }
    static std::int32_t StatisticsKey(std::int32_t streamKey, StatisticsRecord record) {
        return streamKey | record;
    }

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
    RTPInfo() = default;
    // The records for the streams the policy supports, at index 0 of each
    // single kind and 0 to n - 1 of the multistream kinds; not initialized.
    explicit RTPInfo(const zor::medialib::StreamSupportPolicy& policy);

    // A table of clones of every record.
    std::shared_ptr<RTPInfo> Clone() const;

    void SetItem(zor::medialib::MediaStreamType type, int index,
                 std::shared_ptr<RTPStreamInfo> record) {
        set(type, index, std::move(record));
    }
    // Resets every present record in place; the entries and callQuality stay.
    void Reset();
    // Drops every entry.
    void Clear();

    // The present, initialized records, by type then index.
    std::uint32_t GetCount() const;
    void get_all_streams_info(std::vector<std::shared_ptr<RTPStreamInfo>>& streams) const;
    // The record at `index` of that list; an index at or past GetCount throws
    // std::out_of_range.
    void GetItem(std::uint32_t index, std::shared_ptr<RTPStreamInfo>& out) const;
    // The initialized record at index 0 of the named type; empty otherwise.
    void GetItem(const std::string& key, std::shared_ptr<RTPStreamInfo>& out) const;
    // Whether the named type has a record at index 0, initialized or not.
    bool HasItemWithKey(const std::string& key) const;

    // The call-quality figure the facade reports.
    std::int64_t callQuality = 0;
};

struct SignalingInfo {
    void Reset() { *this = SignalingInfo(); }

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
    // A record with an empty stream table.
    CallInfo();
    // Records for the streams the policy supports (see RTPInfo).
    explicit CallInfo(const zor::medialib::StreamSupportPolicy& policy);
    // Copies everything into child records of its own, so the copy shares
    // nothing with `other`; a copy is attached to the same call log.
    CallInfo(const CallInfo& other);
    CallInfo& operator=(const CallInfo&) = delete;

    // A copy (as above) for another thread to read while this record goes
    // on changing.
    std::shared_ptr<CallInfo> Clone() const;
    // Makes `to` such a copy in place: its child records and string storage
    // are reused, and its stream records too where both stream tables have
    // the same slots. `to` must share nothing with this record.
    void CopyTo(CallInfo& to) const;

    // Clears every field and detaches the record from its call log; the
    // child records are cleared in place, the stream records reset in place.
    void Reset();
    // Outbound; else inbound once accepted; else missed once ended; else
    // inbound.
    KDCallType GetType() const;

    // Keep the text or flag and, for a record whose row is known, have the
    // call log change the row. True.
    bool SetMetaData(const std::string& data);
    bool SetSynchronizationPending(bool pending);
    // Has the call log delete the row (by row id when known, else by
    // Call-ID); true when detached. A record whose first save is still in
    // flight has its row deleted once the save reports the row id (true).
    bool DeleteFromCallLog();
    // Hands `self` (this record's own shared pointer) to the attached call
    // log and keeps the row id it reports on success; nothing without one.
    // Metadata and flag changed while the row id was unknown then reach the
    // row. The completion runs on this record's dispatcher.
    void SaveOrUpdateCallLog(std::shared_ptr<CallInfo> self);

    // True for calls this endpoint placed.
    bool outbound = true;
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
    // kbit/s.
    std::int64_t receiveBitrate = 0;
    std::int64_t sendBitrate = 0;
    // The error the call ended with (0 while it runs or ended normally).
    std::int32_t error = 0;
    // The reason code derived from that error.
    std::int32_t reasonCode = 0;
    std::string metaData;
    // Made with the record and never replaced.
    std::shared_ptr<SignalingInfo> signalingInfo = std::make_shared<SignalingInfo>();
    std::shared_ptr<MediaInfo> mediaInfo = std::make_shared<MediaInfo>();
    std::shared_ptr<RTPInfo> rtpInfo;
    // Not owned; none while the call is not logged.
    calllog::ICallLog* callLog = nullptr;
    // The record's row in the call log; 0 until it was written.
    std::int64_t callLogRowId = 0;

    // Saves handed to the call log while the row id was unknown and not yet
    // completed, and a deletion asked for meanwhile. A copy and a reset
    // start afresh, and completions of saves from before pass them by.
    struct UnwrittenSaves {
        int count = 0;
        bool deletion = false;
    };
    std::shared_ptr<UnwrittenSaves> unwrittenSaves = std::make_shared<UnwrittenSaves>();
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
