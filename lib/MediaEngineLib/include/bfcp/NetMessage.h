#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bfcp {

// A growable byte buffer: the encoded form of a BFCP message or attribute.
class NetMessage {
public:
    NetMessage() = default;
    explicit NetMessage(std::size_t capacity) { m_data.reserve(capacity); }
    NetMessage(const void* data, std::size_t length);

    // Appends `length` octets; grows the storage to exactly the new length
    // when the free capacity is too small.
    void put(const void* data, std::size_t length);
    void put8(std::uint8_t value) { put(&value, 1); }
    void put16(std::uint16_t value);
    void put32(std::uint32_t value);

    // Copies `length` octets from `offset` when they all lie in the used
    // part; otherwise copies nothing and answers false.
    bool get(void* destination, std::size_t offset, std::size_t length) const;

    // Grows the storage to exactly `capacity` when it is smaller.
    void reserve(std::size_t capacity);
    // Empties the used part; the storage stays.
    void clear() { m_data.clear(); }

    const std::uint8_t* data() const { return m_data.data(); }
    std::size_t size() const { return m_data.size(); }
    std::size_t capacity() const { return m_data.capacity(); }
    bool empty() const { return m_data.empty(); }
    std::uint8_t operator[](std::size_t offset) const { return m_data[offset]; }

private:
    std::vector<std::uint8_t> m_data;
};

}  // namespace bfcp
