#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zor::platform {

class V4l2Ops;

// Seconds per frame, as V4L2 states intervals.
struct V4l2Fraction {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
    bool operator==(const V4l2Fraction&) const = default;
};

// The intervals of one frame size: a discrete list, or a stepwise
// (continuous when step is 1/x with x the same as min's) range.
struct V4l2IntervalRange {
    V4l2Fraction min;  // shortest interval (highest rate)
    V4l2Fraction max;  // longest interval (lowest rate)
    V4l2Fraction step;
};

struct V4l2FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<V4l2Fraction> intervals;     // discrete intervals, in the driver's order
    std::optional<V4l2IntervalRange> range;  // set instead for stepwise/continuous
};

struct V4l2FormatInfo {
    std::uint32_t fourcc = 0;  // V4L2_PIX_FMT_*
    std::string description;
    bool compressed = false;
    std::vector<V4l2FrameSize> sizes;  // discrete sizes; stepwise sizes give their min and max
};

struct V4l2Capability {
    std::string driver;
    std::string card;
    std::string busInfo;
    std::uint32_t capabilities = 0;  // device_caps when the driver sets them
};

// The format the driver applied (S_FMT/G_FMT answer).
struct V4l2PixFormat {
    std::uint32_t fourcc = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytesPerLine = 0;
    std::uint32_t sizeImage = 0;
};

// One dequeued buffer, valid for the duration of the frame callback.
struct V4l2Frame {
    const std::uint8_t* data = nullptr;
    std::size_t bytesUsed = 0;  // checked against the mapped length
    V4l2PixFormat format;       // the streaming format
    std::uint32_t sequence = 0;
    std::int64_t timestampNs = 0;  // the driver's stamp (CLOCK_MONOTONIC for UVC)
};

enum class V4l2StreamEvent {
    Started,  // STREAMON succeeded
    Stopped,  // STREAMOFF after a stop request
    Lost,     // DQBUF failed with ENODEV or EIO (error carries errno); delivery has ended
};

// A V4L2 video capture node: mode listing, format and rate, and mmap
// streaming on a delivery thread of its own. Control calls come from one
// thread at a time; the callbacks run on the delivery thread.
class V4l2Device {
public:
    using FrameCallback = std::function<void(const V4l2Frame&)>;
    using EventCallback = std::function<void(V4l2StreamEvent, int error)>;

    explicit V4l2Device(std::shared_ptr<V4l2Ops> ops);
    ~V4l2Device();  // stops streaming and closes
    V4l2Device(const V4l2Device&) = delete;
    V4l2Device& operator=(const V4l2Device&) = delete;

    // 0 or the errno of open (EBUSY, ENOENT, ...). Non-blocking, read-write.
    int Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

    int QueryCapability(V4l2Capability& out);
    // ENUM_FMT with FRAMESIZES and FRAMEINTERVALS of each size (bounded walks).
    std::vector<V4l2FormatInfo> ListFormats();
    // S_FMT; 0 or errno, the driver's answer in applied.
    int SetFormat(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height,
                  V4l2PixFormat* applied = nullptr);
    int GetFormat(V4l2PixFormat& out);
    // S_PARM with a time per frame; 0 or errno, the driver's answer in applied.
    int SetFrameInterval(V4l2Fraction interval, V4l2Fraction* applied = nullptr);

    // REQBUFS, QUERYBUF + mmap, QBUF, STREAMON, then the delivery thread.
    // 0 or errno; on failure nothing stays mapped.
    int StartStreaming(unsigned bufferCount, FrameCallback onFrame, EventCallback onEvent);
    // Ends the delivery thread (never from within a callback), STREAMOFF,
    // unmaps, REQBUFS 0. Stopped is reported when streaming was on.
    void StopStreaming();
    bool IsStreaming() const { return streaming_.load(); }

private:
    struct Buffer {
        void* start = nullptr;
        std::size_t length = 0;
    };
    void DeliveryLoop();
    void ReleaseBuffers();

    std::shared_ptr<V4l2Ops> ops_;
    int fd_ = -1;
    std::string path_;
    std::vector<Buffer> buffers_;
    V4l2PixFormat streamFormat_;
    FrameCallback onFrame_;
    EventCallback onEvent_;
    std::atomic<bool> streaming_{false};
    std::atomic<bool> stopRequested_{false};
    std::thread thread_;
};

// Our name of a fourcc ("NV12", "YUYV", "MJPG").
std::string FourccName(std::uint32_t fourcc);

}  // namespace zor::platform
