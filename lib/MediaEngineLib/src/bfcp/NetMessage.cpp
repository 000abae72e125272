/*
 * A growable octet buffer for building and reading BFCP messages: the put calls append, with
 * integers in network byte order, and get copies out at an offset after a bounds check.
 */
#include "bfcp/NetMessage.h"

#include <cstring>

namespace bfcp {

NetMessage::NetMessage(const void* data, std::size_t length) {
    m_data.reserve(length);
    put(data, length);
}

void NetMessage::put(const void* data, std::size_t length) {
    // Nothing to append, so the pointer is not looked at and may be null.
    if (length == 0) {
        return;
    }
    if (m_data.capacity() - m_data.size() < length) {
        m_data.reserve(m_data.size() + length);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    m_data.insert(m_data.end(), bytes, bytes + length);
}

void NetMessage::put16(std::uint16_t value) {
    // High octet first: 0x0102 is stored as 01 02.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value)};
    put(bytes, sizeof bytes);
}

void NetMessage::put32(std::uint32_t value) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    put(bytes, sizeof bytes);
}

bool NetMessage::get(void* destination, std::size_t offset, std::size_t length) const {
    // Subtracting after the first test cannot wrap, whereas offset + length could. With 12 octets,
    // offset 10 and length 4, only 2 remain and the call fails.
    if (offset > m_data.size() || m_data.size() - offset < length) {
        return false;
    }
    if (length != 0) {
        std::memcpy(destination, m_data.data() + offset, length);
    }
    return true;
}

void NetMessage::reserve(std::size_t capacity) {
    if (m_data.capacity() < capacity) {
        m_data.reserve(capacity);
    }
}

}  // namespace bfcp
