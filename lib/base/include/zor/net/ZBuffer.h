#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zor::net {

// Bytes travelling through the network layer. The storage is shared: copies
// and assignments share the bytes (a change through one is seen by all), a
// move hands them over, and the storage goes (or a pooled block returns to its
// pool, through the holder's deleter) with the last buffer sharing it. Shared
// ownership is the point: queued writes, log events and readers each keep the
// block alive for as long as they need it.
class ZBuffer {
public:
    // Smallest storage made for a length: one Ethernet payload.
    static constexpr std::size_t kMinimumStorage = 1500;

    struct array_deleter {
        void operator()(unsigned char* bytes) const { delete[] bytes; }
    };
    // Owns a string taken over; the holder points into it.
    struct string_deleter {
        std::string* text;
        void operator()(unsigned char*) const { delete text; }
    };

    // No holder, no bytes.
    ZBuffer() = default;
    // `length` bytes, uninitialised, in storage of at least kMinimumStorage.
    explicit ZBuffer(std::size_t length);
    // Takes the string over; data and size are its bytes.
    explicit ZBuffer(std::string&& text);
    // Shares existing storage; `data` points into it.
    ZBuffer(std::shared_ptr<unsigned char> holder, unsigned char* data, std::uint64_t size);

    ZBuffer(const ZBuffer&) = default;
    ZBuffer& operator=(const ZBuffer&) = default;
    ZBuffer(ZBuffer&& other) noexcept;
    ZBuffer& operator=(ZBuffer&& other) noexcept;
    ~ZBuffer() = default;

    unsigned char* data() const { return m_data; }
    std::uint64_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Bytes of storage from data() on: at least size().
    std::uint64_t capacity() const { return m_capacity; }
    const std::shared_ptr<unsigned char>& holder() const { return m_holder; }

private:
    std::shared_ptr<unsigned char> m_holder;
    unsigned char* m_data = nullptr;
    std::uint64_t m_size = 0;
    std::uint64_t m_capacity = 0;
};

}  // namespace zor::net
