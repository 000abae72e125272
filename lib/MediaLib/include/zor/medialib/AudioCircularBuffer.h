#pragma once

#include "zor/medialib/Media.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zor::medialib {

// Temporary ring of PCM frames with the time of its oldest frame.
class AudioCircularBuffer {
public:
    explicit AudioCircularBuffer(const std::string& category) : m_name(category) {}

    bool init(const AudioMedia& format);
    void reset();
    void release();
    bool write(const void* data, std::size_t frames, std::int64_t timestamp_ns, bool overwrite);
    bool read(void* destination, std::size_t frames, std::int64_t& timestamp_ns);
    std::uint64_t available_to_read() const { return m_fill; }

private:
    std::int64_t Duration(std::size_t frames) const;

    std::string m_name;
    AudioMedia m_format;
    std::size_t m_capacity = 0;
    std::size_t m_frameBytes = 0;
    std::vector<std::uint8_t> m_storage;
    std::size_t m_read = 0;
    std::size_t m_write = 0;
    std::size_t m_fill = 0;
    std::int64_t m_start = 0;
    std::int64_t m_stop = 0;
};

}  // namespace zor::medialib
