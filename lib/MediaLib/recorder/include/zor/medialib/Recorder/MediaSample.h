#pragma once

// An owned copy of one raw audio or video frame on its way from a media
// thread to the recording writer thread. Shared by the producer, the queue
// and the writer; never changed once made.

#include <cstdint>
#include <memory>

class mem_block;
class YUV420Block;

namespace Recorder {

class MediaSample {
public:
    // Not valid.
    MediaSample() = default;
    // A copy of `size` bytes at `data`; not valid when either is empty or
    // the memory cannot be had.
    MediaSample(std::int64_t timestamp, const std::uint8_t* data, std::uint32_t size);
    // The block's payload and time stamp.
    explicit MediaSample(const mem_block& block);
    // The picture copied row by row into packed I420 of the block's width x
    // height, whatever its pitches; not valid without all three planes, a
    // size, or pitches narrower than the rows.
    explicit MediaSample(const YUV420Block& block);
    MediaSample(const MediaSample&) = delete;
    MediaSample& operator=(const MediaSample&) = delete;
    ~MediaSample();

    bool valid() const { return m_valid; }
    const std::uint8_t* data() const { return m_payload.get(); }
    std::uint32_t size() const { return m_size; }
    // Steady-clock nanoseconds of the frame.
    std::int64_t timestamp() const { return m_timestamp; }

    // Picture size of a video sample; 0 x 0 when the producer gave none
    // (the stream's descriptor then tells it).
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    void set_picture_size(std::uint32_t width, std::uint32_t height) {
        m_width = width;
        m_height = height;
    }

private:
    bool allocate(std::uint32_t size);

    bool m_valid = false;
    std::unique_ptr<std::uint8_t[]> m_payload;
    std::uint32_t m_size = 0;
    std::int64_t m_timestamp = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
};

using MediaSamplePtr = std::shared_ptr<const MediaSample>;

}  // namespace Recorder
