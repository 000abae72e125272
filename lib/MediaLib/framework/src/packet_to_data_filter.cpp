#include "zor/medialib/packet_to_data_filter.h"

#include "zor/log/Category.h"
#include "zor/medialib/Packet.h"
#include "zor/platform/AlignedMemory.h"

#include <algorithm>
#include <new>

namespace zor::medialib {

struct packet_to_data_filter::output_buffer {
    explicit output_buffer(std::size_t size)
        : data(zor::platform::AlignedMalloc(size)), capacity(data != nullptr ? size : 0) {}
    ~output_buffer() { zor::platform::AlignedFree(data); }
    output_buffer(const output_buffer&) = delete;
    output_buffer& operator=(const output_buffer&) = delete;

    std::uint8_t* data;
    std::size_t capacity;
};

namespace {

constexpr std::size_t kInitialCapacity = 1500;

}  // namespace

packet_to_data_filter::packet_to_data_filter()
    : category(zor::log::Category::GetInstance("medialib.packet_to_data_filter")),
      cached(new output_buffer(kInitialCapacity)) {}

packet_to_data_filter::~packet_to_data_filter() {
    delete cached.exchange(nullptr);
}

std::size_t packet_to_data_filter::cached_buffer_capacity() const {
    const output_buffer* b = cached.load(std::memory_order_acquire);
    return b != nullptr ? b->capacity : 0;
}

Error packet_to_data_filter::on_packet(packet_pin*, const std::shared_ptr<Packet>& packet,
                                       const zor::net::ConnectionDesc& connection,
                                       const std::shared_ptr<const CompressedMedia>&) {
    const std::size_t length = packet->Length();
    const std::size_t required = length + additional_padding.load(std::memory_order_relaxed) + 32;

    std::unique_ptr<output_buffer> buffer(cached.exchange(nullptr, std::memory_order_acq_rel));
    if (!buffer || buffer->capacity < required) {
        buffer.reset();
        buffer.reset(new (std::nothrow) output_buffer(std::max(2 * required, kInitialCapacity)));
        if (!buffer || buffer->data == nullptr) {
            category.Error("out of memory! required size: %zu", required);
            return Error::ResourceFailure;
        }
    }

    packet->Fill(buffer->data);
    if (packet->marker) {
        category.Trace("on packet: seq %u, marker, ssrc: %u", unsigned{packet->sequence_number},
                       unsigned{packet->ssrc});
    } else {
        category.Trace("on packet: seq %u, ssrc: %u", unsigned{packet->sequence_number},
                       unsigned{packet->ssrc});
    }
    Error result = out_pin.OnData(buffer->data, length, connection);

    delete cached.exchange(buffer.release(), std::memory_order_acq_rel);
    if (result != Error::Success) {
        category.Error("on packet: error code %i", static_cast<int>(result));
    }
    return result;
}

}  // namespace zor::medialib
