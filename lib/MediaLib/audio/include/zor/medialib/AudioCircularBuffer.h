#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zor/medialib/Media.h"

namespace zor::log {
class Category;
}

namespace zor::medialib {

// A fixed ring of PCM frames that also keeps the steady-clock time of what it
// holds: the time of the oldest frame (start) and the time just past the
// newest (stop), advanced by frame counts at the format's clock rate.
//
// No locking of its own: the owner guards it. Nothing is allocated after
// init, and a read or a write is at most two copies, so it may be used on a
// device's real-time callback.
class AudioCircularBuffer {
public:
    // `categoryName`: the log channel, named by the owner.
    explicit AudioCircularBuffer(const std::string& categoryName);
    ~AudioCircularBuffer();
    AudioCircularBuffer(const AudioCircularBuffer&) = delete;
    AudioCircularBuffer& operator=(const AudioCircularBuffer&) = delete;

    // Capacity = the format's ticks per frame; the buffer starts empty. False
    // for 0 ticks or a 0 clock rate, or when the storage cannot be had.
    bool init(const AudioMedia& format);
    // Empties the buffer; storage and format stay.
    void reset();
    // Empties the buffer and lets go of the storage and the format.
    void release();

    // Appends frames. Into an empty buffer, `timestamp_ns` becomes the start
    // time; into a non-empty one the frames continue the stored ones and the
    // timestamp is only compared (in trace logs). With `overwrite`, the
    // oldest frames give way when there is no room. False, changing nothing,
    // for null data, 0 frames, no storage, or more frames than the capacity
    // (overwrite) or the free room (no overwrite).
    bool write(const void* data, std::size_t frames, std::int64_t timestamp_ns, bool overwrite);
    // Takes the oldest `frames` frames and reports the time of the first.
    // False, changing nothing, when fewer are stored, frames is 0 or there is
    // no storage.
    bool read(void* destination, std::size_t frames, std::int64_t& timestamp_ns);

    // One trace line with the positions, times and counts.
    void dump(const char* label);

    const AudioMedia& format() const { return m_format; }
    std::uint64_t capacity() const { return m_capacity; }
    std::uint64_t frame_bytes() const { return m_frameBytes; }
    std::uint64_t available_to_read() const { return m_fill; }
    std::uint64_t available_to_write() const { return m_free; }
    std::int64_t start_time() const { return m_startTime; }
    std::int64_t stop_time() const { return m_stopTime; }

private:
    std::int64_t duration(std::uint64_t frames) const;

    zor::log::Category* m_category;
    AudioMedia m_format;
    std::uint64_t m_capacity = 0;
    std::uint64_t m_frameBytes = 0;
    std::unique_ptr<std::uint8_t[]> m_storage;
    std::uint64_t m_readPosition = 0;
    std::uint64_t m_writePosition = 0;
    std::uint64_t m_fill = 0;
    std::uint64_t m_free = 0;
    std::int64_t m_startTime = 0;
    std::int64_t m_stopTime = 0;
};

}  // namespace zor::medialib
