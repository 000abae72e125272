/*
 * Turns the media engine's channel counters into the per-stream records of a call and keeps totals
 * across session changes. UpdateStatistics writes counters into records that OnSessionUpdated has
 * put in the table, so a session update has to come first. On such an update the old records are
 * saved, the table is emptied and rebuilt from the session's streams, and saved totals move to
 * streams still running in that direction. What a matching stream cannot take goes into m_totals,
 * kept per media type, which GetChannelTotalInfo joins with the live record.
 */
#include "endpoint/EndpointCallStatHelper.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "zor/endpoint/DisabledStream.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/log/Category.h"
#include "zor/medialib/ChannelStat.h"
#include "zor/medialib/CombinedStatistics.h"

namespace endpoint {

namespace {

using EndpointObject::RTPStatisticsInfo;
using EndpointObject::RTPStreamInfo;
using EndpointObject::RTPTotalInfo;

const char* MediaTypeName(zor::medialib::MediaStreamType type) {
    return EndpointObject::StreamName(type);
}

// kbit/s (1024 bits) over `seconds`, rounded down; 0 without a duration.
double Rate(std::uint64_t bytes, double seconds) {
    // Dividing by 128 is the same as multiplying by 8 bits and dividing by 1024. For example,
    // 20000 bytes in 2 seconds are 10000 bytes per second, or 78.125, which is reported as 78.
    return seconds > 0 ? std::floor(static_cast<double>(bytes) / seconds / 128) : 0;
}

double PerSecond(std::uint32_t count, double seconds) {
    return seconds > 0 ? count / seconds : 0;
}

double AverageDelayMs(const zor::medialib::Stat& block) {
    // Gives 0 without packets instead of dividing by zero. For example, a delay sum of 2 over 100
    // packets is 0.02, reported as 20.
    return block.packets != 0 ? block.delay_sum / block.packets * 1000 : 0;
}

void WriteCurrent(RTPStatisticsInfo& out, const zor::medialib::Stat& block,
                  const std::string& codec) {
    const double seconds = block.Duration().TotalSeconds();
    const double lost = block.period_lost;
    // Lost packets are added to the counted ones to get the number expected. For example, 95
    // packets and 5 lost make 100, so the loss fraction is 0.05. When both are 0, the fractions
    // are set to 0 without a division.
    const double sent = static_cast<double>(block.packets) + lost;
    out.codec = codec;
    out.wireDataRate = Rate(block.network_octets, seconds);
    out.payloadDataRate = Rate(block.octets, seconds);
    out.protectedPayloadDataRate = Rate(block.protected_octets, seconds);
    out.frameRate = PerSecond(block.frames, seconds);
    out.packetRate = PerSecond(block.packets, seconds);
    out.packetLossFraction = sent > 0 ? lost / sent : 0;
    out.restoredPacketsFraction = sent > 0 ? block.retransmitted_packets / sent : 0;
    out.jitter = block.last_jitter * 1000;
    out.jitterBufferDelay = AverageDelayMs(block);
    // A negative minimum is reported as 0; the maximum is passed on without such a limit.
    out.minJitter = std::max(0.0, block.min_jitter) * 1000;
    out.maxJitter = block.max_jitter * 1000;
    out.frames = block.frames;
    out.packets = block.packets;
    out.lostPackets = lost;
    out.latePackets = block.late_packets;
    out.restoredPackets = block.retransmitted_packets;
    out.droppedPackets = block.dropped_packets;
    out.droppedFrames = block.dropped_frames;
    out.skippedFrames = block.skipped_frames;
    out.droppedEncryptedPackets = block.dropped_encrypted_packets;
}

void WriteTotal(RTPTotalInfo& out, const zor::medialib::Stat& block, const std::string& codec) {
    const zor::base::NtpTime duration = block.Duration();
    const double seconds = duration.TotalSeconds();
    out.codec = codec;
    out.frames = block.frames;
    out.packets = block.packets;
    out.SetWireByteTotal(block.network_octets);
    out.SetPayloadByteTotal(block.octets);
    out.averageWireDataRate = Rate(block.network_octets, seconds);
    out.averagePayloadDataRate = Rate(block.octets, seconds);
    out.duration = duration;
    out.averageJitter = AverageDelayMs(block);
    out.minJitter = std::max(0.0, block.min_jitter) * 1000;
    out.maxJitter = block.max_jitter * 1000;
    // Totals take the cumulative loss, while WriteCurrent takes the loss of the period.
    out.lostPackets = block.cumulative_lost;
    out.latePackets = block.late_packets;
    out.restoredPackets = block.retransmitted_packets;
    out.droppedPackets = block.dropped_packets;
    out.droppedFrames = block.dropped_frames;
    out.skippedFrames = block.skipped_frames;
    out.droppedEncryptedPackets = block.dropped_encrypted_packets;
}

// The codec name marks a total as filled. Zero counters with a codec still count as figures, and
// counters without a codec do not.
bool HasFigures(const std::shared_ptr<RTPTotalInfo>& total) {
    return total && !total->codec.empty();
}

bool IsDisabled(const Stream& stream) {
    // A stream counts as disabled either by its class or by its flag, so both are tested.
    return dynamic_cast<const DisabledStream*>(&stream) != nullptr || stream.IsDisabled();
}

// Carries `saved` into `live` and clears it.
void Carry(std::shared_ptr<RTPTotalInfo>& live, RTPTotalInfo& saved) {
    if (!live) {
        live = std::make_shared<RTPTotalInfo>();
    }
    live->AddStats(saved);
    // RestoreStatistics looks at the same saved total afterwards and keeps what is left in it;
    // without the reset the carried figures would be counted a second time.
    saved.Reset();
}

}  // namespace

CallStatHelper::CallStatHelper(zor::log::Category& log) : m_log(log) {}

// Writes one direction of one stream. It does not create a missing record but returns false, and
// the caller decides how to report it.
bool CallStatHelper::ApplyChannelStatistics(EndpointObject::RTPInfo& table,
                                            const zor::medialib::ChannelStat& channel) {
    const auto record = table.find(channel.stream_type, channel.stream_index);
    if (!record) {
        return false;
    }
    auto& current = channel.incoming ? record->currentReceiving : record->currentSending;
    auto& total = channel.incoming ? record->totalReceiving : record->totalSending;
    // The blocks are created at the first figures for a direction, so a direction without any may
    // still have null pointers here.
    if (!current) {
        current = std::make_shared<RTPStatisticsInfo>();
    }
    if (!total) {
        total = std::make_shared<RTPTotalInfo>();
    }
    WriteCurrent(*current, channel.current, channel.codec_display_name);
    WriteTotal(*total, channel.total, channel.codec_display_name);
    return true;
}

void CallStatHelper::UpdateStatistics(EndpointObject::RTPInfo& table,
                                      const zor::medialib::CombinedStatistics& statistics) {
    for (std::size_t type = 0; type < zor::medialib::CombinedStatistics::kStreamTypeCount; ++type) {
        for (const auto& entry :
             statistics.row(static_cast<zor::medialib::MediaStreamType>(type))) {
            if (!entry) {
                continue;
            }
            // Both directions are tried separately, and a missing record skips this channel
            // without stopping the others.
            for (const zor::medialib::ChannelStat* channel : {&entry->receive, &entry->send}) {
                if (ApplyChannelStatistics(table, *channel)) {
                    continue;
                }
                const std::pair<int, int> key{channel->stream_type, channel->stream_index};
                // The insert succeeds only the first time for a type and index, so a stream
                // missing in every update is logged once and does not flood the log. Both
                // directions share the key.
                if (m_missingLogged.insert(key).second) {
                    m_log.Warn("%s: no stream record for %s %d, its statistics are skipped",
                               "UpdateStatistics", MediaTypeName(channel->stream_type),
                               channel->stream_index);
                }
            }
        }
    }
}

// Reports the stream with index 0 of this type together with the totals kept for the type. Throws
// std::out_of_range when the table has no such record, even if totals are kept.
std::shared_ptr<RTPStreamInfo> CallStatHelper::GetChannelTotalInfo(
    const EndpointObject::RTPInfo& table, zor::medialib::MediaStreamType type) const {
    const auto live = table.find(type, 0);
    if (!live) {
        throw std::out_of_range("stream item not found");
    }
    auto copy = std::make_shared<RTPStreamInfo>(*live);
    const auto kept = m_totals.find(type);
    if (kept == m_totals.end() || !kept->second) {
        return copy;
    }
    const RTPStreamInfo& totals = *kept->second;
    // A record not yet initialized has nothing to add to, so the kept totals are returned alone,
    // as a new object.
    if (!copy->initialized) {
        return std::make_shared<RTPStreamInfo>(totals);
    }
    if (HasFigures(totals.totalReceiving)) {
        copy->totalReceiving->AddStats(*totals.totalReceiving);
    }
    if (HasFigures(totals.totalSending)) {
        copy->totalSending->AddStats(*totals.totalSending);
    }
    return copy;
}

void CallStatHelper::OnSessionUpdated(EndpointObject::RTPInfo& table, const Session& session) {
    // Has to run before the reset, which empties the table, and before RestoreStatistics, which
    // searches the saved list.
    StoreStatistics(table);
    table.Reset();
    for (const auto& stream : session.GetStreams()) {
        // A negative index means there is no place in the table for the stream.
        if (!stream || stream->GetIndex() < 0) {
            continue;
        }
        auto record = table.find(stream->GetKind(), stream->GetIndex());
        // Two streams with the same kind and index share one record, and the later one initializes
        // it again.
        if (!record) {
            record = std::make_shared<RTPStreamInfo>(stream->GetKind(), stream->GetIndex());
            table.SetItem(stream->GetKind(), stream->GetIndex(), record);
        }
        record->InitFromStream(*stream);
        RestoreStatistics(record, stream.get());
    }
}

void CallStatHelper::StoreStatistics(const EndpointObject::RTPInfo& table) {
    // The list holds only the records of the latest table; entries from the update before do not
    // pile up.
    m_saved.clear();
    for (std::size_t type = 0; type < EndpointObject::RTPInfo::kStreamTypeCount; ++type) {
        for (const auto& record : table.row(static_cast<zor::medialib::MediaStreamType>(type))) {
            if (record) {
                m_saved.emplace_back(*record);
            }
        }
    }
}

// Looks up the saved record with the same kind and index and carries each direction over on its
// own. A null or disabled stream, or one without a saved record, gets nothing.
void CallStatHelper::RestoreStatistics(std::shared_ptr<RTPStreamInfo> record,
                                       const Stream* stream) {
    if (!record || stream == nullptr || IsDisabled(*stream)) {
        return;
    }
    const auto saved = std::find_if(m_saved.begin(), m_saved.end(), [&](const RTPStreamInfo& s) {
        return s.mediaType == stream->GetKind() && s.index == stream->GetIndex();
    });
    if (saved == m_saved.end()) {
        return;
    }
    // Without a channel number neither direction is carried, so the saved figures go to the kept
    // totals below.
    const bool placed = stream->GetChannelNumber() != Stream::CHANNEL_NONE;
    if (placed && stream->IsActuallyReceiving() && saved->totalReceiving) {
        Carry(record->totalReceiving, *saved->totalReceiving);
    }
    if (placed && stream->IsActuallySending() && saved->totalSending) {
        Carry(record->totalSending, *saved->totalSending);
    }
    // For example, a stream that sent and received before and now only sends carries its sending
    // total over, while its receiving total is left and is kept for the media type.
    if (HasFigures(saved->totalReceiving) || HasFigures(saved->totalSending)) {
        m_log.TraceLazy("%s some statistics remained  in savedInfo for %s:", "RestoreStatistics",
                        saved->name);
        SaveTotalStats(static_cast<zor::medialib::MediaStreamType>(saved->mediaType), *saved);
    }
}

// The first record of a media type is kept whole, and later ones are added to it direction by
// direction. Streams with different indexes share the entry: figures left over from audio 0 and
// then from audio 1 end up in one audio total.
void CallStatHelper::SaveTotalStats(zor::medialib::MediaStreamType type, RTPStreamInfo& record) {
    if (tryAddStreamInfo(record)) {
        m_log.TraceLazy("%s info added to saved stats", "SaveTotalStats");
        return;
    }
    const auto& kept = m_totals[type];
    if (!kept) {
        return;
    }
    if (HasFigures(record.totalReceiving)) {
        // The record kept first may have had figures in one direction only, so the other total is
        // created when it is first needed.
        if (!kept->totalReceiving) {
            kept->totalReceiving = std::make_shared<RTPTotalInfo>();
        }
        kept->totalReceiving->AddStats(*record.totalReceiving);
        m_log.TraceLazy("%s receiving %s info added", "SaveTotalStats", MediaTypeName(type));
    }
    if (HasFigures(record.totalSending)) {
        if (!kept->totalSending) {
            kept->totalSending = std::make_shared<RTPTotalInfo>();
        }
        kept->totalSending->AddStats(*record.totalSending);
        m_log.TraceLazy("%s transmitting %s info added", "SaveTotalStats", MediaTypeName(type));
    }
}

// Returns true only if the type had no entry yet and a copy of this record became it. False leaves
// the record for the caller to add.
bool CallStatHelper::tryAddStreamInfo(RTPStreamInfo& record) {
    const auto type = static_cast<zor::medialib::MediaStreamType>(record.mediaType);
    auto& kept = m_totals[type];
    if (kept) {
        return false;
    }
    kept = std::make_shared<RTPStreamInfo>(record);
    return true;
}

// Returns null when nothing is kept for the type. The result is the kept object itself and not a
// copy, so later additions show through it and changes made by the caller alter the kept totals.
std::shared_ptr<RTPStreamInfo> CallStatHelper::GetStreamInfo(
    zor::medialib::MediaStreamType& type) const {
    const auto kept = m_totals.find(type);
    return kept != m_totals.end() ? kept->second : nullptr;
}

}  // namespace endpoint
