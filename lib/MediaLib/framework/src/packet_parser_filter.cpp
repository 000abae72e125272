#include "zor/medialib/packet_parser_filter.h"

namespace zor::medialib {

namespace {

constexpr std::size_t kMaxCsrcs = 15;

}  // namespace

packet_parser_filter::packet_parser_filter() = default;

packet_parser_filter::~packet_parser_filter() {
    delete pending_extension_map.exchange(nullptr);
}

void packet_parser_filter::set_rtp_header_extension(
    std::unique_ptr<std::map<std::uint8_t, std::uint8_t>> map) {
    if (!map) {
        map = std::make_unique<rtp_extension_mapping>();
    }
    delete pending_extension_map.exchange(map.release(), std::memory_order_acq_rel);
}

Error packet_parser_filter::OnData(IReceivedDataPin*, void* data, std::size_t length,
                                   const packet_ext_info& info,
                                   const zor::net::ConnectionDesc& connection) {
    if (pending_extension_map.load(std::memory_order_relaxed) != nullptr) {
        if (auto* map = pending_extension_map.exchange(nullptr, std::memory_order_acq_rel)) {
            extension_ids = rtp_extension_ids(*map);
            delete map;
        }
    }
    if (length > UINT32_MAX) {
        return Error::ResourceFailure;
    }
    auto packet =
        Packet::parse(static_cast<const std::uint8_t*>(data), static_cast<std::uint32_t>(length),
                      extension_ids, &packet_pool, info.receive_time);
    if (!packet) {
        return Error::ResourceFailure;
    }
    packet->retransmitted(info.retransmitted);
    if (std::uint32_t id = contributed_source_id.load(std::memory_order_relaxed)) {
        while (packet->csrcs.size() >= kMaxCsrcs) {
            packet->csrcs.pop_back();
        }
        packet->csrcs.push_back(id);
    }
    return out_pin.on_packet(packet, connection, nullptr);
}

}  // namespace zor::medialib
