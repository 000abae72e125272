/*
 * Implements the records that describe a call and its media streams, and the saving of a call to
 * the call log. A CallInfo holds signalling, media and RTP records by shared pointer; the RTP
 * table has a row per stream type, and each stream has current and total counters. As others may
 * hold these records, resetting and copying mostly write into the existing objects, while Clone
 * makes separate ones. Saves report back through a callback that brings the row id, and until then
 * unwrittenSaves remembers how many are under way and whether the row is to be deleted.
 */
#include "endpoint/EndpointObject.h"

#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "endpoint/NetworkingImpl.h"
#include "zor/base/Ascii.h"
#include "zor/endpoint/Stream.h"

namespace EndpointObject {

namespace {

using zor::medialib::MediaStreamType;

// Dividing bytes per second by 128 is the same as multiplying by 8 bits and dividing by 1024.
// 160000 bytes in 10 seconds are 16000 per second and give 125. A duration of zero gives 0 instead
// of a division by zero.
double AverageRate(std::uint64_t bytes, const zor::base::NtpTime& duration) {
    const double seconds = duration.TotalSeconds();
    return seconds > 0 ? static_cast<double>(bytes) / seconds / 128 : 0;
}

// The builtin reports an overflow by returning true; the sum is then pinned at the maximum, where
// a wrapped one would show as a small total.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

}  // namespace

// The range is tested before the cast, so a number outside the known types gives an empty text and
// not a null pointer. RTPStreamInfo stores the result in a string.
const char* StreamName(std::uint8_t type) {
    return type >= zor::medialib::MEDIA_STREAM_AUDIO && type <= zor::medialib::MEDIA_STREAM_TEXT
               ? zor::medialib::ToString(static_cast<MediaStreamType>(type))
               : "";
}

// The reverse of StreamName, found by comparing against the name of each type in turn and ignoring
// case. A name that matches none gives MEDIA_STREAM_UNKNOWN.
MediaStreamType StreamTypeFromName(std::string_view name) {
    for (std::uint8_t type = zor::medialib::MEDIA_STREAM_AUDIO;
         type <= zor::medialib::MEDIA_STREAM_TEXT; ++type) {
        if (zor::base::ascii::EqualsIgnoreCase(name, StreamName(type))) {
            return static_cast<MediaStreamType>(type);
        }
    }
    return zor::medialib::MEDIA_STREAM_UNKNOWN;
}

std::uint32_t KiBytes(std::uint64_t bytes) {
    // The shift drops a partial KiB: 1535 bytes give 1. Results beyond 32 bits are held at the
    // maximum below, since a bare cast would keep only the low bits.
    const std::uint64_t kib = bytes >> 10;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(kib < kMax ? kib : kMax);
}

void RTPTotalInfo::AddStats(const RTPTotalInfo& other) {
    // Must stay ahead of the packet sum, as it asks whether this record had packets before. An
    // empty record with 5 seconds takes over the other's 20 as they are; one with packets goes to
    // 25.
    duration = packets != 0 ? duration + other.duration : other.duration;
    // A codec can't be summed, so the one of the record added last stands.
    codec = other.codec;
    frames += other.frames;
    packets += other.packets;
    lostPackets += other.lostPackets;
    latePackets += other.latePackets;
    restoredPackets += other.restoredPackets;
    droppedPackets += other.droppedPackets;
    droppedFrames += other.droppedFrames;
    skippedFrames += other.skippedFrames;
    droppedEncryptedPackets += other.droppedEncryptedPackets;
    // The KiB counters follow from the summed totals, so partial KiB of the
    // parts add up and a sum beyond their range stays at their maximum.
    SetWireByteTotal(SaturatingAdd(wireByteTotal, other.wireByteTotal));
    SetPayloadByteTotal(SaturatingAdd(payloadByteTotal, other.payloadByteTotal));
    // The averages need the new totals and the new duration, so they come last. They are computed
    // afresh because averages can't be averaged: 160000 bytes in 10 seconds followed by 30 silent
    // seconds give 31.25, not half of 125.
    averageWireDataRate = AverageRate(wireByteTotal, duration);
    averagePayloadDataRate = AverageRate(payloadByteTotal, duration);
}

ChannelStatisticsInfo::ChannelStatisticsInfo()
    : current(std::make_shared<RTPStatisticsInfo>()), total(std::make_shared<RTPTotalInfo>()) {}

// A null argument is replaced by an empty record, so Reset can use both pointers without a test.
ChannelStatisticsInfo::ChannelStatisticsInfo(std::shared_ptr<RTPStatisticsInfo> current_,
                                             std::shared_ptr<RTPTotalInfo> total_)
    : current(current_ ? std::move(current_) : std::make_shared<RTPStatisticsInfo>()),
      total(total_ ? std::move(total_) : std::make_shared<RTPTotalInfo>()) {}

// The records are cleared in place, so whoever shares them sees the cleared values too.
void ChannelStatisticsInfo::Reset() {
    current->Reset();
    total->Reset();
}

void SessionStatisticsInfo::Reset() {
    first.Reset();
    second.Reset();
    third.Reset();
}

RTPStreamInfo::RTPStreamInfo(MediaStreamType type, int index_)
    : mediaType(type),
      index(index_),
      name(StreamName(type)),
      currentReceiving(std::make_shared<RTPStatisticsInfo>()),
      currentSending(std::make_shared<RTPStatisticsInfo>()),
      totalReceiving(std::make_shared<RTPTotalInfo>()),
      totalSending(std::make_shared<RTPTotalInfo>()) {}

// A copy isn't a full duplicate: it carries over the description and the totals, but its current
// counters start empty. Use Clone where the current figures are needed as well. The totals go
// through AddStats into an empty record, which recomputes the averages and takes over the
// duration.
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
    // A source without this record leaves the copy with the empty one created above, so the copy's
    // pointers are never null.
    if (other.totalReceiving) {
        totalReceiving->AddStats(*other.totalReceiving);
    }
    if (other.totalSending) {
        totalSending->AddStats(*other.totalSending);
    }
}

std::shared_ptr<RTPStreamInfo> RTPStreamInfo::Clone() const {
    // The copy constructor gives fresh records; filling them in place keeps
    // a clone at one allocation per record.
    auto copy = std::make_shared<RTPStreamInfo>(*this);
    // Assigns over the record, so the totals that the copy constructor has already added are
    // replaced and not counted twice. A null source leaves the empty record in place.
    const auto fill = [](auto& to, const auto& from) {
        if (from) {
            *to = *from;
        }
    };
    fill(copy->currentReceiving, currentReceiving);
    fill(copy->currentSending, currentSending);
    fill(copy->totalReceiving, totalReceiving);
    fill(copy->totalSending, totalSending);
    return copy;
}

void RTPStreamInfo::Reset() {
    // Takes the stream out of GetCount and get_all_streams_info. Type, index and name stay, since
    // the record keeps its slot in the table and can be filled again by InitFromStream.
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

void RTPStreamInfo::InitFromStream(const endpoint::Stream* stream) {
    // An inactive stream, or one whose remote port isn't known, changes nothing: the record keeps
    // what an earlier call gave it, including its initialized flag.
    if (stream == nullptr || stream->GetActualMode() == KDMM_INACTIVE ||
        stream->GetRemoteRtpAddress().port() == 0) {
        return;
    }
    // With RTCP multiplexing, control packets share the RTP port, so in both branches below the
    // RTCP ports repeat the RTP ones.
    const bool mux = stream->IsRtcpMuxInUse();
    // With ICE the candidate pairs tell which addresses are in use, so they take precedence over
    // the stream's own sockets and remote address.
    if (stream->HasIcePairs()) {
        const zor::fwt::IceCandidatePair& rtp = stream->GetIceRtpPair();
        const zor::fwt::IceCandidatePair& rtcp = stream->GetIceRtcpPair();
        localRTPPort = rtp.local.address.port();
        localRTCPPort = mux ? localRTPPort : rtcp.local.address.port();
        remoteIP = rtp.remote.address.to_address_string();
        remoteRTPPort = rtp.remote.address.port();
        remoteRTCPPort = mux ? remoteRTPPort : rtcp.remote.address.port();
    } else {
        // The ports of the socket of the remote address's family, else of
        // the other one.
        const zor::net::inet_address& remote = stream->GetRemoteRtpAddress();
        // For an IPv6 remote with an IPv4 port of 5000 and no IPv6 port, the first choice is 0 and
        // the result is 5000. Only if both are 0 does the record get 0.
        const auto pick = [](bool v6, std::uint16_t v4Port, std::uint16_t v6Port) {
            const std::uint16_t first = v6 ? v6Port : v4Port;
            return first != 0 ? first : (v6 ? v4Port : v6Port);
        };
        const bool v6 = remote.is_v6();
        localRTPPort = pick(v6, stream->localRTPv4Port(), stream->localRTPv6Port());
        localRTCPPort =
            mux ? localRTPPort : pick(v6, stream->localRTCPv4Port(), stream->localRTCPv6Port());
        // An unspecified address is stored as an empty text, so it doesn't look like a real peer
        // address.
        remoteIP = remote.is_address_specified() ? remote.to_address_string() : std::string();
        remoteRTPPort = remote.port();
        remoteRTCPPort = mux ? remoteRTPPort : stream->GetRemoteRtcpAddress().port();
    }
    name = StreamName(stream->GetKind());
    // Set last and only here on the way through, so a record counts as initialized once its
    // addresses and name are filled in.
    initialized = true;
}

// Types without a case of their own, such as text and FECC, get 0, and so does every type while
// there is no networking instance.
std::uint8_t RTPStreamInfo::GetSendingMediaTOS() const {
    const auto networking = endpoint::NetworkingImpl::getInstancePtr();
    if (!networking) {
        return 0;
    }
    switch (mediaType) {
        case zor::medialib::MEDIA_STREAM_AUDIO:
            return networking->GetAudioTOS();
        case zor::medialib::MEDIA_STREAM_VIDEO:
        case zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO:
        case zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO:
        case zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO:
            return networking->GetVideoTOS();
        default:
            return 0;
    }
}

std::uint8_t RTPStreamInfo::GetSendingControlTOS() const {
    const auto networking = endpoint::NetworkingImpl::getInstancePtr();
    return networking ? networking->GetRtcpTOS() : 0;
}

// Packs the type into the low eight bits and the index above them: a type value of 2 with index 3
// gives 2 + 3 * 256 = 770. The bounds are tested before the shift, so a negative index or an
// unknown type gives no key at all.
std::optional<std::int32_t> RTPStreamInfo::StreamKey(std::uint8_t type, int index) {
    if (type < zor::medialib::MEDIA_STREAM_AUDIO || type > zor::medialib::MEDIA_STREAM_TEXT ||
        index < 0 || index > kMaxKeyIndex) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(type) | (index << 8);
}

// Creates a record for each stream the policy supports, but leaves it uninitialized. Until
// InitFromStream has filled one it has a slot in the table and isn't counted or listed.
RTPInfo::RTPInfo(const zor::medialib::StreamSupportPolicy& policy) {
    const auto add = [this](MediaStreamType type, int index) {
        SetItem(type, index, std::make_shared<RTPStreamInfo>(type, index));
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
    // Multistream types get one slot per supported stream: a policy value of 3 makes the indexes
    // 0, 1 and 2.
    for (std::uint32_t i = 0; i < policy.multistream_incoming_video; ++i) {
        add(zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO, static_cast<int>(i));
    }
    for (std::uint32_t i = 0; i < policy.multistream_outgoing_video; ++i) {
        add(zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO, static_cast<int>(i));
    }
}

std::shared_ptr<RTPInfo> RTPInfo::Clone() const {
    auto copy = std::make_shared<RTPInfo>();
    for (std::size_t type = 0; type < kStreamTypeCount; ++type) {
        const auto kind = static_cast<MediaStreamType>(type);
        const row_type& records = row(kind);
        // Last index first: the row grows once.
        for (std::size_t i = records.size(); i-- > 0;) {
            // Empty slots are set as well, so the copy has the same rows as the source and
            // SameSlots holds for the pair.
            copy->SetItem(kind, static_cast<int>(i), records[i] ? records[i]->Clone() : nullptr);
        }
    }
    copy->callQuality = callQuality;
    return copy;
}

// Keeps the table and its records and only blanks their contents, so pointers handed out earlier
// still refer to the call's records. Clear, in contrast, lets go of the records.
void RTPInfo::Reset() {
    for (std::size_t type = 0; type < kStreamTypeCount; ++type) {
        for (const auto& record : row(static_cast<MediaStreamType>(type))) {
            if (record) {
                record->Reset();
            }
        }
    }
}

void RTPInfo::Clear() {
    // Only the container part is assigned, so members outside it keep their values. Records that
    // somebody else holds live on unchanged, but no longer belong to this table.
    static_cast<media_stream_item_container&>(*this) = media_stream_item_container();
}

// Uses the same condition as get_all_streams_info, so the indexes from 0 to the count minus 1 are
// the valid ones for GetItem. The two must be changed together.
std::uint32_t RTPInfo::GetCount() const {
    std::uint32_t count = 0;
    for (std::size_t type = 0; type < kStreamTypeCount; ++type) {
        for (const auto& record : row(static_cast<MediaStreamType>(type))) {
            if (record && record->initialized) {
                ++count;
            }
        }
    }
    return count;
}

void RTPInfo::get_all_streams_info(std::vector<std::shared_ptr<RTPStreamInfo>>& streams) const {
    streams.clear();
    for (std::size_t type = 0; type < kStreamTypeCount; ++type) {
        for (const auto& record : row(static_cast<MediaStreamType>(type))) {
            if (record && record->initialized) {
                streams.push_back(record);
            }
        }
    }
}

void RTPInfo::GetItem(std::uint32_t index, std::shared_ptr<RTPStreamInfo>& out) const {
    std::vector<std::shared_ptr<RTPStreamInfo>> streams;
    get_all_streams_info(streams);
    // The index counts initialized records only, by type and then by slot, so it can refer to
    // another stream once more of them are initialized. An index past the end makes at() throw
    // std::out_of_range.
    out = streams.at(index);
}

// A name selects the first slot of its type, so further multistream records can't be reached this
// way. The result is null while that record is uninitialized.
void RTPInfo::GetItem(const std::string& key, std::shared_ptr<RTPStreamInfo>& out) const {
    const auto& records = row(StreamTypeFromName(key));
    out = !records.empty() && records.front() && records.front()->initialized ? records.front()
                                                                              : nullptr;
}

// Asks only whether the slot holds a record. It can be true for a stream that isn't initialized
// yet, for which GetItem gives null.
bool RTPInfo::HasItemWithKey(const std::string& key) const {
    const auto& records = row(StreamTypeFromName(key));
    return !records.empty() && records.front() != nullptr;
}

CallInfo::CallInfo() : rtpInfo(std::make_shared<RTPInfo>()) {}

CallInfo::CallInfo(const zor::medialib::StreamSupportPolicy& policy)
    : rtpInfo(std::make_shared<RTPInfo>(policy)) {}

CallInfo::CallInfo(const CallInfo& other) {
    // The new object gets records of its own through CopyTo, so later changes to the source's
    // counters don't show in the copy.
    other.CopyTo(*this);
}

std::shared_ptr<CallInfo> CallInfo::Clone() const {
    return std::make_shared<CallInfo>(*this);
}

namespace {

// Whether both tables hold records in the same slots.
bool SameSlots(const RTPInfo& a, const RTPInfo& b) {
    // Decides whether CopyTo can write stream by stream. Row lengths and empty slots must agree,
    // as the copy loop then uses the target's slots without testing them.
    for (std::size_t type = 0; type < RTPInfo::kStreamTypeCount; ++type) {
        const auto kind = static_cast<MediaStreamType>(type);
        const RTPInfo::row_type& x = a.row(kind);
        const RTPInfo::row_type& y = b.row(kind);
        if (x.size() != y.size()) {
            return false;
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
            if ((x[i] == nullptr) != (y[i] == nullptr)) {
                return false;
            }
        }
    }
    return true;
}

// A stream record's values into another record of the same slot.
void CopyStream(const RTPStreamInfo& from, RTPStreamInfo& to) {
    to.mediaType = from.mediaType;
    to.index = from.index;
    to.initialized = from.initialized;
    to.name = from.name;
    to.localRTPPort = from.localRTPPort;
    to.localRTCPPort = from.localRTCPPort;
    to.remoteIP = from.remoteIP;
    to.remoteRTPPort = from.remoteRTPPort;
    to.remoteRTCPPort = from.remoteRTCPPort;
    const auto fill = [](auto& into, const auto& value) {
        using Record = std::decay_t<decltype(*value)>;
        // An existing record is written in place, so its holders see the new values; a missing one
        // is created first. A null source resets the target to defaults, so no old counters are
        // left behind.
        if (!into) {
            into = std::make_shared<Record>();
        }
        if (value) {
            *into = *value;
        } else {
            *into = Record();
        }
    };
    fill(to.currentReceiving, from.currentReceiving);
    fill(to.currentSending, from.currentSending);
    fill(to.totalReceiving, from.totalReceiving);
    fill(to.totalSending, from.totalSending);
}

}  // namespace

// The nested records of the target are reused where possible, so others holding them follow the
// update. Nothing ends up shared between source and target except callLog, which is copied as a
// pointer.
void CallInfo::CopyTo(CallInfo& to) const {
    to.outbound = outbound;
    to.remoteSupportsTransfer = remoteSupportsTransfer;
    to.secured = secured;
    to.synchronizationPending = synchronizationPending;
    to.callId = callId;
    to.previousCallId = previousCallId;
    to.localUrl = localUrl;
    to.localDisplayName = localDisplayName;
    to.localAddress = localAddress;
    to.remoteUrl = remoteUrl;
    to.remoteDisplayName = remoteDisplayName;
    to.remoteAddress = remoteAddress;
    to.remoteContact = remoteContact;
    to.startTime = startTime;
    to.acceptTime = acceptTime;
    to.endTime = endTime;
    to.sipConnection = sipConnection;
    to.receiveBitrate = receiveBitrate;
    to.sendBitrate = sendBitrate;
    to.error = error;
    to.reasonCode = reasonCode;
    to.metaData = metaData;
    if (!to.signalingInfo) {
        to.signalingInfo = std::make_shared<SignalingInfo>();
    }
    if (signalingInfo) {
        *to.signalingInfo = *signalingInfo;
    } else {
        to.signalingInfo->Reset();
    }
    if (!to.mediaInfo) {
        to.mediaInfo = std::make_shared<MediaInfo>();
    }
    if (mediaInfo) {
        *to.mediaInfo = *mediaInfo;
    } else {
        *to.mediaInfo = MediaInfo();
    }
    if (!rtpInfo) {
        to.rtpInfo = std::make_shared<RTPInfo>();
    } else if (!to.rtpInfo || !SameSlots(*rtpInfo, *to.rtpInfo)) {
        // With different slots the table can't be filled in place and is replaced by a clone.
        // Whoever holds the former table keeps the old figures.
        to.rtpInfo = rtpInfo->Clone();
    } else {
        for (std::size_t type = 0; type < RTPInfo::kStreamTypeCount; ++type) {
            const auto kind = static_cast<MediaStreamType>(type);
            const RTPInfo::row_type& from = rtpInfo->row(kind);
            const RTPInfo::row_type& into = to.rtpInfo->row(kind);
            for (std::size_t i = 0; i < from.size(); ++i) {
                if (from[i]) {
                    // The target slot is known to hold a record here, because SameSlots has
                    // matched it with the non-null source slot.
                    CopyStream(*from[i], *into[i]);
                }
            }
        }
        to.rtpInfo->callQuality = rtpInfo->callQuality;
    }
    to.callLog = callLog;
    to.callLogRowId = callLogRowId;
    // The bookkeeping of saves under way isn't copied, since their callbacks report to the record
    // that started them. The copy starts with none pending.
    if (to.unwrittenSaves) {
        *to.unwrittenSaves = UnwrittenSaves();
    } else {
        to.unwrittenSaves = std::make_shared<UnwrittenSaves>();
    }
}

void CallInfo::Reset() {
    // Outbound is the default direction, so a reset record reports KDCT_Outbound until this is
    // changed.
    outbound = true;
    remoteSupportsTransfer = false;
    secured = false;
    synchronizationPending = false;
    for (std::string* text :
         {&callId, &previousCallId, &localUrl, &localDisplayName, &localAddress, &remoteUrl,
          &remoteDisplayName, &remoteAddress, &remoteContact, &sipConnection, &metaData}) {
        text->clear();
    }
    startTime = acceptTime = endTime = zor::base::NtpTime();
    receiveBitrate = sendBitrate = 0;
    error = 0;
    reasonCode = 0;
    callLog = nullptr;
    callLogRowId = 0;
    // A new object is needed here, not a cleared one. Callbacks of saves under way hold the old
    // object and compare the pointers, which tells them that the record was reset and must not get
    // their row id.
    unwrittenSaves = std::make_shared<UnwrittenSaves>();
    // The three nested records are cleared in place for those who share them, and must exist at
    // this point.
    signalingInfo->Reset();
    *mediaInfo = MediaInfo();
    rtpInfo->Reset();
}

// A time equal to the default NtpTime means that the event hasn't happened. An incoming call that
// was never accepted is missed only once it has an end time; while it still rings it is inbound.
KDCallType CallInfo::GetType() const {
    if (outbound) {
        return KDCT_Outbound;
    }
    if (acceptTime != zor::base::NtpTime()) {
        return KDCT_Inbound;
    }
    return endTime != zor::base::NtpTime() ? KDCT_Missed : KDCT_Inbound;
}

bool CallInfo::SetMetaData(const std::string& data) {
    metaData = data;
    // Without a row id only the record changes. If a first save is under way, its callback
    // compares the value with the one saved and writes the difference.
    if (callLog != nullptr && callLogRowId != 0) {
        callLog->UpdateMetaData(callLogRowId, metaData);
    }
    return true;
}

bool CallInfo::SetSynchronizationPending(bool pending) {
    synchronizationPending = pending;
    if (callLog != nullptr && callLogRowId != 0) {
        callLog->UpdateSynchronizationPending(callLogRowId, pending);
    }
    return true;
}

bool CallInfo::DeleteFromCallLog() {
    // Without a log there is nothing to delete, which counts as success.
    if (callLog == nullptr) {
        return true;
    }
    if (callLogRowId != 0) {
        return callLog->DeleteCallLog(static_cast<long long>(callLogRowId));
    }
    // With no row id known, the row is looked for by call id, as one may exist that this record
    // hasn't been told about.
    if (callLog->DeleteCallLog(callId)) {
        return true;
    }
    // Not written yet: the row goes once its save reports it.
    if (unwrittenSaves->count > 0) {
        unwrittenSaves->deletion = true;
        return true;
    }
    return false;
}

void CallInfo::SaveOrUpdateCallLog(std::shared_ptr<CallInfo> self) {
    // The caller passes the shared pointer that owns this very object, because the callback needs
    // a weak pointer made from it. Null or a pointer to another record saves nothing.
    if (!callLog || !self || self.get() != this) {
        return;
    }
    const bool unwritten = callLogRowId == 0;
    // Only saves that start without a row id are counted. Two of them started before the first
    // reports make a count of 2.
    if (unwritten) {
        ++unwrittenSaves->count;
    }
    // The callback holds the record weakly, so it doesn't itself prolong the record's life and can
    // find it gone.
    std::weak_ptr<CallInfo> record = self;
    calllog::ICallLog* log = callLog;
    // The callback takes copies of the metadata and the pending flag as they are now. Comparing
    // them later with the record shows what changed while the save was under way.
    callLog->SaveOrUpdate(
        self, callLogRowId,
        [record, log, saves = unwrittenSaves, unwritten, savedMetaData = metaData,
         savedPending = synchronizationPending](bool succeeded, std::int64_t rowId) {
            // Comes before the early returns, so a failed save or one whose record is gone is
            // counted off too. DeleteFromCallLog would otherwise go on waiting for a row.
            if (unwritten) {
                --saves->count;
            }
            // A record gone, reset, or detached or moved meanwhile keeps what
            // it has; a failed save wrote nothing to change or delete.
            const auto info = record.lock();
            if (!succeeded || rowId == 0 || !info || info->callLog != log ||
                info->unwrittenSaves != saves) {
                // A wish to delete is dropped only when no other save is pending. With two under
                // way and the first one failed, the count is 1 and the wish stays for the row the
                // second may write.
                if (saves->count == 0) {
                    saves->deletion = false;
                }
                return;
            }
            // Read before the id is stored on the next line. Only the save that brings the first
            // id has to catch up on changes, since later ones go to the row directly.
            const bool firstRow = info->callLogRowId == 0;
            info->callLogRowId = rowId;
            if (!firstRow) {
                return;
            }
            // The deletion asked for earlier is carried out now that the row has an id. The return
            // skips the updates below, which would address a deleted row.
            if (saves->deletion) {
                saves->deletion = false;
                log->DeleteCallLog(static_cast<long long>(rowId));
                return;
            }
            // Changes the row missed while its id was unknown.
            if (info->metaData != savedMetaData) {
                log->UpdateMetaData(rowId, info->metaData);
            }
            if (info->synchronizationPending != savedPending) {
                log->UpdateSynchronizationPending(rowId, info->synchronizationPending);
            }
        });
}

}  // namespace EndpointObject
