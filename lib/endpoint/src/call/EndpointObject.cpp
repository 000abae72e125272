#include "endpoint/EndpointObject.h"

#include <utility>

#include "zor/endpoint/Stream.h"

namespace EndpointObject {

namespace {

const char* MediaTypeName(zor::medialib::MediaStreamType type) {
    return type >= zor::medialib::MEDIA_STREAM_AUDIO && type <= zor::medialib::MEDIA_STREAM_TEXT
               ? zor::medialib::ToString(type)
               : "";
}

double AverageRate(std::uint64_t bytes, const zor::base::NtpTime& duration) {
    const double seconds = duration.TotalSeconds();
    return seconds > 0 ? static_cast<double>(bytes) / seconds / 128 : 0;
}

}  // namespace

void RTPTotalInfo::AddStats(const RTPTotalInfo& other) {
    duration = packets != 0 ? duration + other.duration : other.duration;
    codec = other.codec;
    frames += other.frames;
    packets += other.packets;
    wireBytes += other.wireBytes;
    payloadBytes += other.payloadBytes;
    lostPackets += other.lostPackets;
    latePackets += other.latePackets;
    restoredPackets += other.restoredPackets;
    droppedPackets += other.droppedPackets;
    droppedFrames += other.droppedFrames;
    skippedFrames += other.skippedFrames;
    droppedEncryptedPackets += other.droppedEncryptedPackets;
    wireByteTotal += other.wireByteTotal;
    payloadByteTotal += other.payloadByteTotal;
    averageWireDataRate = AverageRate(wireByteTotal, duration);
    averagePayloadDataRate = AverageRate(payloadByteTotal, duration);
}

RTPStreamInfo::RTPStreamInfo(zor::medialib::MediaStreamType type, int index_)
    : mediaType(type),
      index(index_),
      name(MediaTypeName(type)),
      currentReceiving(std::make_shared<RTPStatisticsInfo>()),
      currentSending(std::make_shared<RTPStatisticsInfo>()),
      totalReceiving(std::make_shared<RTPTotalInfo>()),
      totalSending(std::make_shared<RTPTotalInfo>()) {}

RTPStreamInfo::RTPStreamInfo(const RTPStreamInfo& other)
    : mediaType(other.mediaType),
      index(other.index),
      initialized(other.initialized),
      name(other.name),
      localRTPPort(other.localRTPPort),
      localRTCPPort(other.localRTCPPort),
      remoteIP(other.remoteIP),
      remoteRTPPort(other.remoteRTPPort),
      remoteRTCPPort(other.remoteRTCPPort),
      currentReceiving(std::make_shared<RTPStatisticsInfo>()),
      currentSending(std::make_shared<RTPStatisticsInfo>()),
      totalReceiving(std::make_shared<RTPTotalInfo>()),
      totalSending(std::make_shared<RTPTotalInfo>()) {
    if (other.totalReceiving) {
        totalReceiving->AddStats(*other.totalReceiving);
    }
    if (other.totalSending) {
        totalSending->AddStats(*other.totalSending);
    }
}

void RTPStreamInfo::Reset() {
    initialized = false;
    localRTPPort = localRTCPPort = 0;
    remoteIP.clear();
    remoteRTPPort = remoteRTCPPort = 0;
    for (auto* current : {currentReceiving.get(), currentSending.get()}) {
        if (current != nullptr) {
            current->Reset();
        }
    }
    for (auto* total : {totalReceiving.get(), totalSending.get()}) {
        if (total != nullptr) {
            total->Reset();
        }
    }
}

void RTPStreamInfo::InitFromStream(const endpoint::Stream& stream) {
    const zor::net::inet_address& rtp = stream.GetRemoteRtpAddress();
    const bool v6 = rtp.is_v6();
    localRTPPort = v6 ? stream.localRTPv6Port() : stream.localRTPv4Port();
    localRTCPPort = stream.IsRtcpMuxInUse() ? localRTPPort
                    : v6                    ? stream.localRTCPv6Port()
                                            : stream.localRTCPv4Port();
    remoteIP = rtp.is_address_specified() ? rtp.to_address_string() : std::string();
    remoteRTPPort = rtp.port();
    remoteRTCPPort = stream.IsRtcpMuxInUse() ? remoteRTPPort : stream.GetRemoteRtcpAddress().port();
    initialized = true;
}

void RTPInfo::Reset() {
    for (std::size_t type = 0; type < kStreamTypeCount; ++type) {
        for (const auto& record : row(static_cast<zor::medialib::MediaStreamType>(type))) {
            if (record) {
                record->Reset();
            }
        }
    }
}

CallInfo::CallInfo() = default;

CallInfo::CallInfo(const zor::medialib::StreamSupportPolicy& policy) {
    using zor::medialib::MediaStreamType;
    const auto add = [this](MediaStreamType type, int index) {
        rtpInfo->SetItem(type, index, std::make_shared<RTPStreamInfo>(type, index));
    };
    const std::pair<bool, MediaStreamType> singles[] = {
        {policy.audio, zor::medialib::MEDIA_STREAM_AUDIO},
        {policy.video, zor::medialib::MEDIA_STREAM_VIDEO},
        {policy.presentation, zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO},
        {policy.fecc, zor::medialib::MEDIA_STREAM_FECC},
        {policy.text, zor::medialib::MEDIA_STREAM_TEXT},
    };
    for (const auto& [supported, type] : singles) {
        if (supported) {
            add(type, 0);
        }
    }
    for (std::uint32_t i = 0; i < policy.multistream_incoming_video; ++i) {
        add(zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO, static_cast<int>(i));
    }
    for (std::uint32_t i = 0; i < policy.multistream_outgoing_video; ++i) {
        add(zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO, static_cast<int>(i));
    }
}

void CallInfo::Reset() {
    calllog::CallLog* log = callLog;
    const std::int64_t row = callLogRowId;
    auto rtp = std::move(rtpInfo);
    *this = CallInfo();
    callLog = log;
    callLogRowId = row;
    rtpInfo = std::move(rtp);
    rtpInfo->Reset();
}

void CallInfo::SaveOrUpdateCallLog(std::shared_ptr<CallInfo> self) {
    if (!callLog || !self) {
        return;
    }
    std::weak_ptr<CallInfo> record = self;
    callLog->SaveOrUpdate(self, callLogRowId, [record](bool succeeded, std::int64_t rowId) {
        if (!succeeded) {
            return;
        }
        if (auto info = record.lock()) {
            info->callLogRowId = rowId;
        }
    });
}

}  // namespace EndpointObject
