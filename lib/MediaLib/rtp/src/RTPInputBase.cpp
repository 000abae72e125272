#include "zor/medialib/RTPInputBase.h"

#include "zor/base/Clock.h"
#include "zor/endpoint/Payload.h"
#include "zor/log/Category.h"
#include "zor/medialib/Frame.h"
#include "zor/medialib/H264Option.h"
#include "zor/medialib/Media.h"
#include "zor/net/EngineClock.h"
#include "zor/net/IOChannelDispatcher.h"

#include <cstdlib>

namespace zor::medialib {

namespace {

constexpr mem_block_type kCodedBlockType = 7;

}  // namespace

// --- ReceptionStatistics ---

RTPInputBase::ReceptionStatistics::ReceptionStatistics()
    : last_non_retransmitted_arrival(zor::net::SteadyNow() - std::chrono::seconds(30)) {}

void RTPInputBase::ReceptionStatistics::clear() {
    const time_point keep = last_non_retransmitted_arrival;
    *this = ReceptionStatistics();
    last_non_retransmitted_arrival = keep;
}

void RTPInputBase::ReceptionStatistics::reset(const Packet& packet) {
    reset_pending = true;
    last_arrival = packet.arrival_time;
    last_timestamp = packet.timestamp;
    highest_sequence = packet.sequence_number;
    if (!packet.retransmitted()) {
        last_non_retransmitted_arrival = packet.arrival_time;
    }
}

void RTPInputBase::ReceptionStatistics::update_jitter(const Packet& packet,
                                                      std::uint32_t clockRate) {
    // Arrival difference in timestamp units from nanoseconds (64-bit
    // product; 128-bit here so that even hours between packets cannot wrap).
    const std::int64_t deltaNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(packet.arrival_time - last_arrival)
            .count();
    const auto ticks =
        static_cast<std::int64_t>(static_cast<__int128>(clockRate) * deltaNs / 1000000000);
    const auto d = static_cast<std::int32_t>(last_timestamp + static_cast<std::uint32_t>(ticks) -
                                             packet.timestamp);
    const std::int64_t magnitude = d < 0 ? -static_cast<std::int64_t>(d) : d;
    jitter = static_cast<std::int32_t>(jitter + magnitude - ((jitter + 8) >> 4));
    last_arrival = packet.arrival_time;
    last_timestamp = packet.timestamp;
    if (!packet.retransmitted()) {
        last_non_retransmitted_arrival = packet.arrival_time;
    }
}

// --- RTPInputBase ---

RTPInputBase::RTPInputBase(MediaStreamType streamType, const std::string& filterName)
    : category(zor::log::Category::GetInstance(zor::log::Category::concat("rtpinput", filterName))),
      stream_type(streamType),
      input_pin(this),
      output_pin(this),
      statistics_pin(this),
      broadcast_pin(this) {
    name = filterName;
    AddPin(IN_PIN_NAME, &input_pin);
    AddPin(OUT_PIN_NAME, &output_pin);
    AddPin(BROADCAST_OUT_PIN_NAME, &broadcast_pin);
    AddPin(STAT_PIN_NAME, &statistics_pin);
}

RTPInputBase::~RTPInputBase() {
    // Derived inputs disable first; this only keeps a forgotten subscription
    // from outliving the object.
    if (enabled && media_clock) {
        media_clock->Unsubscribe(static_cast<media_clock_listener*>(this));
    }
}

void RTPInputBase::loadKnowledge(const zor::base::SettingsIO&) {}

void RTPInputBase::add_media_properties(const CompressedMedia& media) {
    category.Trace("Registering a %s stream with ptype %u as supported",
                   get_encoding_name(media.payload_class).c_str(), media.payload_type);
    registered_media.push_back(media_ptr(media.Clone()));
    const unsigned pt = media.payload_type;
    if (pt <= 0xFF && !(pt < 128 && fec_ptypes.test(pt))) {
        media_ptypes[static_cast<std::uint8_t>(pt)] = media.payload_class;
    }
    publish_tables();
}

void RTPInputBase::publish_tables() {
    auto byType = std::make_unique<media_table>();
    auto broadcast = std::make_unique<media_table>();
    for (const media_ptr& media : registered_media) {
        const unsigned own = media->payload_type;
        if (own >= 128) {
            continue;
        }
        (*byType)[own] = media;
        const unsigned predefined = endpoint::Payload::get_predefined_payload_type(
            media->payload_class, media->clock_rate, media->bitrate, GetH264Parameters(*media));
        if (predefined >= 128) {
            continue;
        }
        if (predefined == own) {
            (*broadcast)[own] = media;
        } else {
            auto renumbered = std::shared_ptr<CompressedMedia>(media->Clone());
            renumbered->payload_type = predefined;
            (*broadcast)[own] = std::move(renumbered);
        }
    }
    media_by_ptype.publish(std::move(byType));
    broadcast_media_by_ptype.publish(std::move(broadcast));
}

void RTPInputBase::clear_media_properties() {
    category.Trace("Clearing out registered media properties");
    registered_media.clear();
    media_ptypes.clear();
    active_media.reset();
    active_codec = 0x00FF;
    cn_ptypes.reset();
    dtmf_ptypes.reset();
    fec_ptypes.reset();
    publish_tables();
}

std::map<std::uint8_t, PayloadClass> RTPInputBase::get_media_ptypes() const {
    return media_ptypes;
}

void RTPInputBase::enable() {
    category.Debug("Enabling");
    if (media_clock) {
        clock_sequence.Bind(media_clock->GetDispatcher());
        media_clock->Subscribe(static_cast<media_clock_listener*>(this));
    }
    enabled = true;
}

void RTPInputBase::disable() {
    category.Debug("Disabling");
    enabled = false;
    if (!media_clock) {
        packet_queue.clear();
        started = false;
        return;
    }
    media_clock->Unsubscribe(static_cast<media_clock_listener*>(this));
    zor::net::IOChannelDispatcher* dispatcher = media_clock->GetDispatcher();
    if (dispatcher == nullptr || dispatcher->IsOwnThread()) {
        drain_on_clock_thread();
    } else {
        dispatcher->SyncCall([this] { drain_on_clock_thread(); });
    }
}

void RTPInputBase::take_handed_over() {
    if (!enabled || !media_clock) {
        return;
    }
    zor::net::IOChannelDispatcher* dispatcher = media_clock->GetDispatcher();
    if (dispatcher == nullptr) {
        return;
    }
    const auto take = [this] {
        ZOR_DCHECK_SEQUENCE(clock_sequence);
        if (enabled) {
            take_packets(static_cast<unsigned>(packet_queue.size()));
        }
    };
    if (dispatcher->IsOwnThread()) {
        take();
    } else {
        dispatcher->SyncCall(take);
    }
}

void RTPInputBase::take_packets(unsigned) {}

void RTPInputBase::drain_on_clock_thread() {
    ZOR_DCHECK_SEQUENCE(clock_sequence);
    packet_queue.clear();
    if (started) {
        send_on_stop();
    }
}

void RTPInputBase::set_sfu_mode(bool) {}

void RTPInputBase::on_roundtrip_time(std::chrono::nanoseconds, std::chrono::nanoseconds) {}

bool RTPInputBase::is_new_stream(const Packet& packet) const {
    const std::uint8_t pt = packet.payload_type & 0x7F;
    const bool audio = stream_type == MEDIA_STREAM_AUDIO;
    if (audio && !started) {
        if (cn_ptypes.test(pt)) {
            return false;
        }
    } else if (fec_ptypes.test(pt) || (audio && cn_ptypes.test(pt))) {
        return false;
    }
    if (!sfu_mode && (!active_media || packet.payload_type != active_media->payload_type)) {
        return true;
    }
    if (has_ssrc(packet.ssrc)) {
        return false;
    }
    const media_ptr& media = media_by_ptype.read()[pt];
    if (media && media->payload_class == PayloadClass::H264UC) {
        if (!sfu_mode) {
            return is_ssrc_set_empty();
        }
        return has_ssrc(packet.ssrc - 1) || has_ssrc(packet.ssrc + 1);
    }
    return true;
}

bool RTPInputBase::is_ssrc_set_empty() const {
    return get_ssrc_set().empty();
}

bool RTPInputBase::has_ssrc(std::uint32_t ssrc) const {
    return get_ssrc_set().count(ssrc) != 0;
}

void RTPInputBase::send_on_stop() {
    ZOR_DCHECK_SEQUENCE(clock_sequence);
    output_pin.OnStop();
    started = false;
}

Error RTPInputBase::on_packet(packet_pin*, const std::shared_ptr<Packet>& packet,
                              const zor::net::ConnectionDesc& connection,
                              const std::shared_ptr<const CompressedMedia>&) {
    if (!enabled || !packet) {
        return Error::Success;
    }
    if (m_liveSource.load(std::memory_order_relaxed) == 0 || is_live_source(packet->ssrc)) {
        packet_queue.push(packet);
    } else {
        packet_queue.push(packet, packet_queue.capacity() - packet_queue.capacity() / 4);
    }
    if (broadcast_pin.is_connected()) {
        const media_ptr& entry = broadcast_media_by_ptype.read()[packet->payload_type & 0x7F];
        if (entry) {
            if (entry->payload_type == packet->payload_type) {
                broadcast_pin.on_packet(packet, connection, entry);
            } else {
                std::shared_ptr<Packet> copy = packet_pool.clone(packet);
                copy->payload_type = static_cast<std::uint8_t>(entry->payload_type & 0x7F);
                broadcast_pin.on_packet(copy, connection, entry);
            }
        }
    }
    return Error::Success;
}

bool RTPInputBase::set_active_media_properties(std::uint8_t payloadType) {
    if ((payloadType & 0x80) != 0) {
        return false;
    }
    const media_ptr& media = media_by_ptype.read()[payloadType];
    if (!media || media == active_media) {
        return false;
    }
    const auto priority =
        sfu_mode && active_media ? zor::log::Priority::Trace : zor::log::Priority::Debug;
    category.Log(priority, "active media properties: %s, ptype: %u, clock rate: %u",
                 get_encoding_name(media->payload_class).c_str(), unsigned{payloadType},
                 media->clock_rate);
    active_media = media;
    active_codec =
        static_cast<std::uint16_t>(static_cast<unsigned>(media->payload_class) * 256 + payloadType);
    return true;
}

std::uint32_t RTPInputBase::get_media_clock_rate(std::uint8_t payloadType) const {
    const std::uint32_t fallback = stream_type == MEDIA_STREAM_AUDIO ? 48000 : 90000;
    if ((payloadType & 0x80) != 0) {
        return fallback;
    }
    const media_ptr& media = media_by_ptype.read()[payloadType];
    if (!media || media->clock_rate == 0) {
        return fallback;
    }
    return media->clock_rate;
}

bool RTPInputBase::is_supported_stream(std::uint8_t payloadType) const {
    if ((payloadType & 0x80) != 0) {
        return false;
    }
    if (media_by_ptype.read()[payloadType]) {
        return true;
    }
    return fec_ptypes.test(payloadType);
}

std::shared_ptr<shared_mem_block_with_shared_data> RTPInputBase::extract_coded(Frame& frame) const {
    std::shared_ptr<shared_mem_block_with_shared_data> head;
    mem_block* tail = nullptr;
    const std::shared_ptr<Packet>& first = frame.first_packet;
    if (!first) {
        return head;
    }
    std::uint16_t expected = first->sequence_number;
    for (Packet* p = first.get(); p != nullptr; p = p->next.get()) {
        const bool gap = p->sequence_number != expected;
        expected = static_cast<std::uint16_t>(p->sequence_number + 1);
        if (p->payload_length == 0 || !p->payload) {
            continue;
        }
        mem_block* block;
        if (!head) {
            head = block_pool.shared_mem_alloc_block_with_shared_data(p->payload, p->payload_length,
                                                                      kCodedBlockType);
            // Receivers read it back as a const CompressedMedia.
            head->attached = std::const_pointer_cast<CompressedMedia>(
                media_by_ptype.read()[frame.payload_type & 0x7F]);
            block = head.get();
        } else {
            block = block_pool.mem_alloc_block_with_shared_data(p->payload, p->payload_length,
                                                                kCodedBlockType);
            tail->next = block;
        }
        tail = block;
        const std::uint8_t pt = p->payload_type & 0x7F;
        block->sequence_number = p->sequence_number;
        block->ssrc = p->ssrc;
        block->payload_type = p->payload_type;
        block->csrcs = p->get_short_csrc();
        if (p->has_active_speaker()) {
            block->active_speaker = p->get_active_speaker();
        }
        if (p->has_frame_info()) {
            block->frame_info = p->get_frame_info().value;
        }
        if (p->has_audio_level()) {
            block->audio_level = p->get_audio_level();
            block->flags |= MEMBLK_FLAG_AUDIO_LEVEL;
        }
        if (p->marker) {
            block->flags |= MEMBLK_FLAG_MARKER;
        }
        if (gap) {
            block->flags |= MEMBLK_FLAG_SEQUENCE_GAP;
        }
        if (cn_ptypes.test(pt)) {
            block->flags |= MEMBLK_FLAG_AUXILIARY;
        }
        if (fec_ptypes.test(pt)) {
            block->flags |= MEMBLK_FLAG_PROTECTION;
        }
        if (p->retransmitted()) {
            block->flags |= MEMBLK_FLAG_RETRANSMITTED;
        }
    }
    const std::int64_t playout =
        std::chrono::duration_cast<std::chrono::nanoseconds>(frame.time.time_since_epoch()).count();
    for (mem_block* b = head.get(); b != nullptr; b = b->next) {
        b->timestamp = frame.timestamp;
        b->time = playout;
    }
    return head;
}

void RTPInputBase::nack_ptypes(const std::set<std::uint8_t>& payloadTypes) {
    auto set = std::make_unique<ptype_set>();
    for (std::uint8_t pt : payloadTypes) {
        if (pt < 128) {
            set->set(pt);
        }
    }
    nack_ptype_set.publish(std::move(set));
}

std::uint32_t RTPInputBase::report_handover_drops() {
    ZOR_DCHECK_SEQUENCE(clock_sequence);
    const std::uint32_t dropped = packet_queue.take_dropped();
    if (dropped != 0) {
        category.Debug("hand-over queue full, %u packets dropped", dropped);
        statistics_pin.OnDroppedPackets(dropped);
    }
    return dropped;
}

}  // namespace zor::medialib
