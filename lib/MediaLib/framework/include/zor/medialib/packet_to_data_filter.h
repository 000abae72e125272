#pragma once

#include "zor/medialib/FilterTemplates.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// Serialises RTP packets into datagrams on a send path, through one cached
// output buffer that grows as needed.
class packet_to_data_filter
    : public filter_with_in_out_pins<packet_filter_pin, packet_pin_owner, DataOutputPin> {
public:
    packet_to_data_filter();
    ~packet_to_data_filter() override;

    const char* GetFilterName() const override { return "packet_to_data_filter"; }

    // Extra room reserved behind each datagram (for a later trailer).
    void set_additional_buffer_padding(std::uint32_t padding) {
        additional_padding.store(padding, std::memory_order_relaxed);
    }

    Error on_packet(packet_pin* pin, const std::shared_ptr<Packet>& packet,
                    const zor::net::ConnectionDesc& connection,
                    const std::shared_ptr<const CompressedMedia>& media) override;

    // Capacity of the cached buffer (0 while a packet is being sent).
    std::size_t cached_buffer_capacity() const;

private:
    struct output_buffer;

    zor::log::Category& category;
    std::atomic<std::uint32_t> additional_padding{0};
    std::atomic<output_buffer*> cached{nullptr};
};

}  // namespace zor::medialib
