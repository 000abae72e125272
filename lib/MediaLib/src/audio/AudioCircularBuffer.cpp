#include "zor/medialib/AudioCircularBuffer.h"

#include <algorithm>
#include <cstring>

namespace zor::medialib {

bool AudioCircularBuffer::init(const AudioMedia& format) {
    if (format.ticks_per_frame == 0 || format.clock_rate == 0) {
        return false;
    }
    m_format = format;
    m_capacity = format.ticks_per_frame;
    m_frameBytes = format.channels * (format.format == AudioMedia::FLOAT32 ? 4 : 2);
    m_storage.assign(m_capacity * m_frameBytes, 0);
    reset();
    return true;
}

void AudioCircularBuffer::reset() {
    m_read = m_write = m_fill = 0;
    m_start = m_stop = 0;
}

void AudioCircularBuffer::release() {
    reset();
    m_storage.clear();
    m_capacity = m_frameBytes = 0;
    m_format = AudioMedia();
}

std::int64_t AudioCircularBuffer::Duration(std::size_t frames) const {
    return static_cast<std::int64_t>(double(frames) * 1e9 / double(m_format.clock_rate));
}

bool AudioCircularBuffer::write(const void* data, std::size_t frames, std::int64_t timestamp,
                                bool overwrite) {
    std::size_t limit = overwrite ? m_capacity : m_capacity - m_fill;
    if (data == nullptr || frames == 0 || m_storage.empty() || frames > limit) {
        return false;
    }
    if (m_fill == 0) {
        m_start = m_stop = timestamp;
    }
    std::size_t free = m_capacity - m_fill;
    if (frames > free) {
        std::size_t excess = frames - free;
        m_read = (m_read + excess) % m_capacity;
        m_fill -= excess;
        m_start += Duration(excess);
    }
    auto* src = static_cast<const std::uint8_t*>(data);
    std::size_t first = std::min(m_capacity - m_write, frames);
    std::memcpy(m_storage.data() + m_write * m_frameBytes, src, first * m_frameBytes);
    m_write = (m_write + first) % m_capacity;
    if (first < frames) {
        std::memcpy(m_storage.data(), src + first * m_frameBytes, (frames - first) * m_frameBytes);
        m_write = frames - first;
    }
    m_fill += frames;
    m_stop += Duration(frames);
    return true;
}

bool AudioCircularBuffer::read(void* destination, std::size_t frames, std::int64_t& timestamp) {
    if (m_storage.empty() || frames == 0 || m_fill < frames) {
        return false;
    }
    auto* dst = static_cast<std::uint8_t*>(destination);
    std::size_t first = std::min(m_capacity - m_read, frames);
    std::memcpy(dst, m_storage.data() + m_read * m_frameBytes, first * m_frameBytes);
    m_read = (m_read + first) % m_capacity;
    if (first < frames) {
        std::memcpy(dst + first * m_frameBytes, m_storage.data(), (frames - first) * m_frameBytes);
        m_read = frames - first;
    }
    timestamp = m_start;
    m_fill -= frames;
    m_start += Duration(frames);
    return true;
}

}  // namespace zor::medialib
