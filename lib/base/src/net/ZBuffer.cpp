#include "zor/net/ZBuffer.h"

#include <algorithm>
#include <utility>

namespace zor::net {

ZBuffer::ZBuffer(std::size_t length) {
    const std::size_t storage = std::max(length, kMinimumStorage);
    // On failure shared_ptr frees the array itself.
    m_holder = std::shared_ptr<unsigned char>(new unsigned char[storage], array_deleter{});
    m_data = m_holder.get();
    m_size = length;
    m_capacity = storage;
}

ZBuffer::ZBuffer(std::string&& text) {
    auto* owned = new std::string(std::move(text));
    // On failure shared_ptr runs the deleter, which frees the string.
    m_holder = std::shared_ptr<unsigned char>(reinterpret_cast<unsigned char*>(owned->data()),
                                              string_deleter{owned});
    m_data = m_holder.get();
    m_size = owned->size();
    m_capacity = m_size;
}

ZBuffer::ZBuffer(std::shared_ptr<unsigned char> holder, unsigned char* data, std::uint64_t size)
    : m_holder(std::move(holder)), m_data(data), m_size(size), m_capacity(size) {}

ZBuffer::ZBuffer(ZBuffer&& other) noexcept
    : m_holder(std::move(other.m_holder)),
      m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

ZBuffer& ZBuffer::operator=(ZBuffer&& other) noexcept {
    if (this != &other) {
        m_holder = std::move(other.m_holder);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

}  // namespace zor::net
