#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Packet.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

namespace zor::medialib {

// Head of every RTP receive path: parses received datagrams into pooled
// packets with their receive time and retransmission flag.
class packet_parser_filter
    : public filter_with_in_out_pins<ReceivedDataPin, IReceivedDataPinOwner, packet_output_pin> {
public:
    packet_parser_filter();
    ~packet_parser_filter() override;

    const char* GetFilterName() const override { return "packet_parser_filter"; }

    // Appended to every packet's CSRC list (kept at 15 at most); 0 turns it off.
    void set_contributed_source_id(std::uint32_t id) {
        contributed_source_id.store(id, std::memory_order_relaxed);
    }
    // Any thread: the kind -> identifier map the next datagram is read with
    // (an empty one when given none).
    void set_rtp_header_extension(std::unique_ptr<std::map<std::uint8_t, std::uint8_t>> map);

    // Error::ResourceFailure for a datagram that is no RTP packet; else the
    // output's result.
    Error OnData(IReceivedDataPin* pin, void* data, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc& connection) override;

    packet_object_pool& pool() { return packet_pool; }

private:
    packet_object_pool packet_pool;
    rtp_extension_ids extension_ids;  // of the map in force
    std::atomic<rtp_extension_mapping*> pending_extension_map{nullptr};
    std::atomic<std::uint32_t> contributed_source_id{0};
};

}  // namespace zor::medialib
