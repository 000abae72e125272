/*
 * Stores timestamped audio frames in a fixed ring, with positions, fill and free space all counted
 * in frames. After a successful init(), m_fill plus m_free equals m_capacity, and write() and
 * read() move frames from one to the other. m_startTime belongs to the oldest stored frame and
 * m_stopTime to the end of the newest; a caller's timestamp is adopted only when the ring is
 * empty, and from then on both advance by frame count. Nothing here locks, so threads sharing a
 * ring must serialise their calls.
 */
#include "zor/medialib/AudioCircularBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sstream>

#include "zor/log/Category.h"
#include "zor/medialib/MediaUtils.h"

namespace zor::medialib {

using zor::log::Priority;

namespace {

std::string TimeText(std::int64_t ns) {
    return print_timestamp(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)));
}

std::string DurationText(std::int64_t ns) {
    return print_duration(std::chrono::nanoseconds(ns));
}

}  // namespace

AudioCircularBuffer::AudioCircularBuffer(const std::string& categoryName)
    : m_category(&zor::log::Category::GetInstance(categoryName)) {}

AudioCircularBuffer::~AudioCircularBuffer() = default;

std::int64_t AudioCircularBuffer::duration(std::uint64_t frames) const {
    if (m_format.clock_rate == 0) {
        return 0;
    }
    // 480 frames at 48000 Hz are 10,000,000 ns. Fractions are cut off: one frame at 44100 Hz gives
    // 22675 ns.
    return static_cast<std::int64_t>(static_cast<double>(frames) * 1'000'000'000.0 /
                                     m_format.clock_rate);
}

bool AudioCircularBuffer::init(const AudioMedia& format) {
    if (m_category->IsEnabledFor(Priority::Trace)) {
        std::ostringstream text;
        format.Write(text);
        m_category->Trace("init: %s", text.str().c_str());
    }
    // Refused before anything changes, so an earlier buffer and its contents stay usable.
    if (format.ticks_per_frame == 0 || format.clock_rate == 0) {
        return false;
    }
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(format.channels) *
                                     (format.format == AudioMedia::FLOAT32 ? 4 : 2);
    // ticks_per_frame serves as the capacity of the whole ring, not as the size of one block.
    const std::uint64_t bytes = frameBytes * format.ticks_per_frame;
    m_storage.reset();
    m_storage.reset(new (std::nothrow) std::uint8_t[bytes]);
    // A format with no channels gives zero bytes and fails like a failed allocation. Both leave an
    // empty ring without storage, which write() and read() refuse.
    if (m_storage == nullptr || bytes == 0) {
        m_storage.reset();
        m_capacity = 0;
        m_frameBytes = 0;
        m_format = AudioMedia();
        reset();
        return false;
    }
    m_format = format;
    m_capacity = format.ticks_per_frame;
    m_frameBytes = frameBytes;
    reset();
    return true;
}

// Forgets the contents but keeps storage and format, so writing can go on at once.
void AudioCircularBuffer::reset() {
    m_category->Trace("reset");
    m_readPosition = 0;
    m_writePosition = 0;
    m_fill = 0;
    m_free = m_capacity;
    m_startTime = 0;
    m_stopTime = 0;
}

void AudioCircularBuffer::release() {
    m_category->Trace("free");
    reset();
    m_storage.reset();
    m_capacity = 0;
    m_frameBytes = 0;
    // reset() has just set m_free from the old capacity, so it has to be cleared again here.
    m_free = 0;
    m_format = AudioMedia();
}

bool AudioCircularBuffer::write(const void* data, std::size_t frames, std::int64_t timestamp_ns,
                                bool overwrite) {
    const bool tracing = m_category->IsEnabledFor(Priority::Trace);
    if (tracing) {
        m_category->Trace("write(%zu, %s, %u)", frames, TimeText(timestamp_ns).c_str(),
                          static_cast<unsigned>(overwrite));
        dump("write begin");
    }
    // With overwrite the whole ring may be used; without it, only the free part. Larger writes are
    // refused whole, never cut.
    const std::uint64_t limit = overwrite ? m_capacity : m_free;
    if (data == nullptr || frames == 0 || m_storage == nullptr || frames > limit) {
        return false;
    }
    if (tracing && m_fill > 0) {
        const std::int64_t delta = timestamp_ns - m_stopTime;
        // Differences of less than 1 ms either way are not traced. Larger ones are only logged;
        // the ring's times are not corrected.
        if (delta < -999'999) {
            m_category->Trace("write: overlap between timestamp and stop time: -%s",
                              DurationText(-delta).c_str());
        } else if (delta >= 1'000'000) {
            m_category->Trace("write: gap between stop time and timestamp: %s",
                              DurationText(delta).c_str());
        }
    }
    if (m_fill == 0) {
        m_startTime = timestamp_ns;
        m_stopTime = timestamp_ns;
    } else if (overwrite && frames > m_free) {
        const std::uint64_t excess = frames - m_free;
        m_category->Trace("%u frames will be overwritten", static_cast<unsigned>(excess));
        m_readPosition = (m_readPosition + excess) % m_capacity;
        m_fill -= excess;
        m_free += excess;
        m_startTime += duration(excess);
    }
    const auto* in = static_cast<const std::uint8_t*>(data);
    // Copies up to the end of the storage, then the rest from its start. With capacity 1000 and
    // position 900, 300 frames split into 100 and 200, and the position ends at 200.
    const std::uint64_t first = std::min<std::uint64_t>(m_capacity - m_writePosition, frames);
    std::memcpy(m_storage.get() + m_writePosition * m_frameBytes, in, first * m_frameBytes);
    m_writePosition = (m_writePosition + first) % m_capacity;
    if (first < frames) {
        const std::uint64_t rest = frames - first;
        std::memcpy(m_storage.get(), in + first * m_frameBytes, rest * m_frameBytes);
        m_writePosition = rest;
    }
    m_fill += frames;
    m_free -= frames;
    m_stopTime += duration(frames);
    if (tracing) {
        dump("write   end");
    }
    return true;
}

bool AudioCircularBuffer::read(void* destination, std::size_t frames, std::int64_t& timestamp_ns) {
    const bool tracing = m_category->IsEnabledFor(Priority::Trace);
    if (tracing) {
        m_category->Trace("read(%zu)", frames);
        dump("read  begin");
    }
    // All or nothing: with fewer frames stored than asked for, nothing is consumed and
    // timestamp_ns keeps its value.
    if (m_storage == nullptr || frames == 0 || m_fill < frames || destination == nullptr) {
        return false;
    }
    auto* out = static_cast<std::uint8_t*>(destination);
    const std::uint64_t first = std::min<std::uint64_t>(m_capacity - m_readPosition, frames);
    std::memcpy(out, m_storage.get() + m_readPosition * m_frameBytes, first * m_frameBytes);
    // The modulo matters when the copy ends exactly at the end of the storage: the position
    // becomes 0, not m_capacity.
    m_readPosition = (m_readPosition + first) % m_capacity;
    if (first < frames) {
        const std::uint64_t rest = frames - first;
        std::memcpy(out + first * m_frameBytes, m_storage.get(), rest * m_frameBytes);
        m_readPosition = rest;
    }
    // Taken before the start time advances, so the caller gets the time of the first frame
    // returned.
    timestamp_ns = m_startTime;
    m_fill -= frames;
    m_free += frames;
    m_startTime += duration(frames);
    if (tracing) {
        dump("read    end");
    }
    return true;
}

void AudioCircularBuffer::dump(const char* label) {
    if (!m_category->IsEnabledFor(Priority::Trace)) {
        return;
    }
    m_category->Trace("%s: start %5zu = %s stop %5zu = %s, available to read %5zu write %5zu",
                      label, static_cast<std::size_t>(m_readPosition),
                      TimeText(m_startTime).c_str(), static_cast<std::size_t>(m_writePosition),
                      TimeText(m_stopTime).c_str(), static_cast<std::size_t>(m_fill),
                      static_cast<std::size_t>(m_free));
}

}  // namespace zor::medialib
