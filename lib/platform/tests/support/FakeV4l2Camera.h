#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zor/platform/V4l2Device.h"
#include "zor/platform/V4l2Ops.h"

namespace zor::platform::test {

// A UVC-like camera behind the device ops: listed formats, sizes and
// intervals, padded rows, mmap streaming of frames the test supplies, and the
// faults a real one shows (EBUSY at open, ENODEV mid-stream). Frames are
// handed out only as the test releases them (AllowFrames), so a test decides
// how many the delivery thread sees.
class FakeV4l2Camera final : public V4l2Ops {
public:
    struct Size {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<V4l2Fraction> intervals;     // discrete
        std::optional<V4l2IntervalRange> range;  // stepwise instead
    };
    struct Format {
        std::uint32_t fourcc = 0;
        std::string description;
        std::vector<Size> sizes;
    };
    // The payload of frame `index` in the given format (bytes per line
    // applies to NV12 and YUYV); copied into the buffer, cut to its length.
    using FrameSource =
        std::function<std::vector<std::uint8_t>(const V4l2PixFormat& format, std::uint32_t index)>;

    explicit FakeV4l2Camera(std::string node = "/dev/video0");

    // Configuration (before use).
    std::vector<Format> formats;
    std::uint32_t rowPadding = 0;  // bytes added to every line of NV12/YUYV
    FrameSource frameSource;       // none: a grey picture of the right size
    int openError = 0;             // errno Open answers (EBUSY), 0 to open
    int failSetFormat = 0;         // errno S_FMT answers
    int failSetParm = 0;           // errno S_PARM answers
    // DQBUF answers ENODEV after this many frames; may change while streaming.
    std::atomic<int> lostAfterFrames{-1};

    // Lets `count` more frames be dequeued.
    void AllowFrames(int count);
    // Waits (bounded, real time) until `count` frames in all were dequeued.
    bool WaitForDequeued(std::uint32_t count, int timeoutMs = 5000);
    // Waits until `count` dequeued buffers came back (QBUF while streaming):
    // the reader is done with those frames.
    bool WaitForRequeued(std::uint32_t count, int timeoutMs = 5000);

    // Whether addr is the start of one of the fake's buffers.
    bool OwnsMapping(const void* addr) const;

    // What the engine did.
    V4l2PixFormat CurrentFormat() const;
    V4l2Fraction CurrentInterval() const;
    bool Streaming() const;
    bool IsOpen() const;
    int streamOnCount() const;
    int setFormatCount() const;

    // V4l2Ops
    int Open(const char* path, int flags) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    void* Mmap(void* addr, std::size_t length, int prot, int flags, int fd, off_t offset) override;
    int Munmap(void* addr, std::size_t length) override;
    int Poll(pollfd* fds, unsigned long count, int timeoutMs) override;
    int Close(int fd) override;

    static constexpr int kFd = 4242;

    // NV12 frame of the given format with a gradient picture; exposed so tests
    // know what was sent.
    static std::vector<std::uint8_t> PatternFrame(const V4l2PixFormat& format, std::uint32_t index);

private:
    int IoctlLocked(unsigned long request, void* arg);
    V4l2PixFormat Fit(std::uint32_t fourcc, std::uint32_t w, std::uint32_t h) const;

    struct Buffer {
        std::vector<std::uint8_t> bytes;
        bool queued = false;
        std::uint32_t bytesUsed = 0;
    };
    std::string node_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    bool streaming_ = false;
    V4l2PixFormat format_;
    V4l2Fraction interval_{1, 30};
    std::vector<Buffer> buffers_;
    std::vector<std::uint32_t> queueOrder_;
    int allowed_ = 0;
    std::uint32_t dequeued_ = 0;
    std::uint32_t requeued_ = 0;
    int streamOns_ = 0;
    int setFormats_ = 0;
};

// A camera with NV12, YUYV and MJPG at 320x240, 640x480 and 1280x720, discrete
// 30/15 fps intervals (MJPG: stepwise 1..30 fps).
FakeV4l2Camera::Format FakeFormat(std::uint32_t fourcc, std::vector<FakeV4l2Camera::Size> sizes);
std::vector<FakeV4l2Camera::Format> TypicalUvcFormats();

}  // namespace zor::platform::test
