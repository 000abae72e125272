#include "zor/medialib/transport/Rfc4571Framing.h"

#include <algorithm>
#include <cstring>

namespace zor::medialib {

namespace {

std::int64_t FrameLength(const std::vector<std::uint8_t>& buffer) {
    return (static_cast<std::int64_t>(buffer[0]) << 8 | buffer[1]) + 2;
}

}  // namespace

RFC4751_Depacketization::RFC4751_Depacketization() {
    buffer.reserve(kReserved);
}

RFC4751_Depacketization::~RFC4751_Depacketization() = default;

void RFC4751_Depacketization::reset() {
    buffer.clear();
    expected_length = -1;
}

std::size_t RFC4751_Depacketization::depacketization(const void* data, std::size_t length,
                                                     const void* context) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    if (in == nullptr) {
        length = 0;
    }
    while (length > 0) {
        if (expected_length < 0) {
            if (buffer.empty()) {
                if (length == 1) {
                    buffer.push_back(in[0]);  // high byte of the length
                    return 0;
                }
                buffer.push_back(in[0]);
                buffer.push_back(in[1]);
                in += 2;
                length -= 2;
            } else {
                buffer.push_back(in[0]);  // low byte
                ++in;
                --length;
            }
            expected_length = FrameLength(buffer);
        }
        const auto missing = static_cast<std::size_t>(expected_length) - buffer.size();
        const std::size_t take = std::min(missing, length);
        buffer.insert(buffer.end(), in, in + take);
        in += take;
        length -= take;
        if (buffer.size() == static_cast<std::size_t>(expected_length)) {
            const auto payload = static_cast<std::size_t>(expected_length - 2);
            expected_length = -1;
            // Emptied after the call: the payload lives in the buffer.
            (void)onDataCompleted(buffer.data() + 2, payload, context);
            buffer.clear();
        }
    }
    if (expected_length < 0) {
        return 0;
    }
    return static_cast<std::size_t>(expected_length) - buffer.size();
}

RFC4751_Packetization::RFC4751_Packetization(std::uint32_t maxChunk)
    : max_chunk(maxChunk == 0 ? 1 : maxChunk) {}

RFC4751_Packetization::~RFC4751_Packetization() = default;

bool RFC4751_Packetization::packetization(const void* packet, std::size_t length,
                                          const void* context) {
    if (length > kMaxPacket || (packet == nullptr && length != 0)) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    if (m_frame.size() < length + 2) {
        m_frame.resize(length + 2);
    }
    m_frame[0] = static_cast<std::uint8_t>(length >> 8);
    m_frame[1] = static_cast<std::uint8_t>(length);
    if (length != 0) {
        std::memcpy(m_frame.data() + 2, packet, length);
    }
    const std::size_t total = length + 2;
    for (std::size_t offset = 0; offset < total;) {
        const std::size_t piece = std::min<std::size_t>(max_chunk, total - offset);
        (void)onDataCompleted(m_frame.data() + offset, piece, context);
        offset += piece;
    }
    return true;
}

}  // namespace zor::medialib
