/*
 * Drives one V4L2 capture node: it queries the driver, negotiates format and frame rate, and
 * streams frames out of memory-mapped buffers. System calls go through ops_, so the same logic
 * runs on the real kernel or on another V4l2Ops. The int-returning methods answer 0 or an errno
 * value. StartStreaming maps and queues the buffers, turns the stream on and starts a thread
 * running DeliveryLoop, which hands frames to the callback and queues each buffer again.
 * StopStreaming joins that thread before it unmaps anything, and Close, Open and the destructor
 * all go through it.
 */
#include "zor/platform/V4l2Device.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zor/platform/V4l2Ops.h"

namespace zor::platform {

namespace {

// Walks over driver lists stop here whatever the driver answers.
constexpr unsigned kMaxEnumerated = 256;
// Upper bound on what the driver may grant, not on what the caller may ask for; StartStreaming
// checks it after VIDIOC_REQBUFS.
constexpr unsigned kMaxBuffers = 32;
// The delivery thread looks for a stop request this often.
constexpr int kPollTimeoutMs = 20;

class SystemOps final : public V4l2Ops {
public:
    int Open(const char* path, int flags) override { return ::open(path, flags); }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        // A signal can interrupt an ioctl before it has done its work, so it is repeated here.
        // Poll is not repeated, which is why DeliveryLoop handles EINTR from it.
        int r;
        do {
            r = ::ioctl(fd, request, arg);
        } while (r == -1 && errno == EINTR);
        return r;
    }
    void* Mmap(void* addr, std::size_t length, int prot, int flags, int fd, off_t offset) override {
        return ::mmap(addr, length, prot, flags, fd, offset);
    }
    int Munmap(void* addr, std::size_t length) override { return ::munmap(addr, length); }
    int Poll(pollfd* fds, unsigned long count, int timeoutMs) override {
        return ::poll(fds, count, timeoutMs);
    }
    int Close(int fd) override { return ::close(fd); }
};

// Driver strings sit in fixed-size arrays and may fill them with no terminator, so the scan stops
// at n as well as at the first zero byte.
std::string FixedString(const std::uint8_t* s, std::size_t n) {
    std::size_t len = 0;
    while (len < n && s[len] != 0)
        ++len;
    return std::string(reinterpret_cast<const char*>(s), len);
}

}  // namespace

std::shared_ptr<V4l2Ops> SystemV4l2Ops() {
    return std::make_shared<SystemOps>();
}

// Reads the code from the low byte up, the order in which V4L2 packs it: 0x3231564E gives 4E 56 31
// 32, "NV12". Bytes outside printable ASCII become '?', so the result always has four printable
// characters.
std::string FourccName(std::uint32_t fourcc) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((fourcc >> (8 * i)) & 0xff);
        s.push_back(c >= 0x20 && c < 0x7f ? c : '?');
    }
    return s;
}

V4l2Device::V4l2Device(std::shared_ptr<V4l2Ops> ops) : ops_(std::move(ops)) {}

V4l2Device::~V4l2Device() {
    Close();
}

// Closes the current device first, so a failed open leaves the object closed rather than on the
// old node.
int V4l2Device::Open(const std::string& path) {
    Close();
    // O_NONBLOCK makes VIDIOC_DQBUF return EAGAIN when no frame is ready; without it DeliveryLoop
    // could block there and miss a stop request.
    int fd = ops_->Open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno ? errno : EIO;
    fd_ = fd;
    path_ = path;
    return 0;
}

void V4l2Device::Close() {
    // Must come before the descriptor is closed: the delivery thread polls fd_, and stopping the
    // stream still needs ioctls on it.
    StopStreaming();
    if (fd_ >= 0) {
        ops_->Close(fd_);
        fd_ = -1;
    }
}

int V4l2Device::QueryCapability(V4l2Capability& out) {
    v4l2_capability cap{};
    if (ops_->Ioctl(fd_, VIDIOC_QUERYCAP, &cap) < 0)
        return errno;
    out.driver = FixedString(cap.driver, sizeof cap.driver);
    out.card = FixedString(cap.card, sizeof cap.card);
    out.busInfo = FixedString(cap.bus_info, sizeof cap.bus_info);
    // With V4L2_CAP_DEVICE_CAPS set, capabilities describes the whole physical device and
    // device_caps this node alone. One device can expose several nodes, so the narrower set is
    // preferred.
    out.capabilities =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    return 0;
}

// Three nested walks: formats, frame sizes for each format, intervals for each size. Each raises
// an index until the ioctl fails, which is how V4L2 marks the end of a list. A failure on the
// first index therefore gives an empty list, not an error.
std::vector<V4l2FormatInfo> V4l2Device::ListFormats() {
    std::vector<V4l2FormatInfo> formats;
    for (unsigned i = 0; i < kMaxEnumerated; ++i) {
        v4l2_fmtdesc desc{};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (ops_->Ioctl(fd_, VIDIOC_ENUM_FMT, &desc) < 0)
            break;
        V4l2FormatInfo f;
        f.fourcc = desc.pixelformat;
        f.description = FixedString(desc.description, sizeof desc.description);
        f.compressed = (desc.flags & V4L2_FMT_FLAG_COMPRESSED) != 0;
        for (unsigned j = 0; j < kMaxEnumerated; ++j) {
            v4l2_frmsizeenum fs{};
            fs.index = j;
            fs.pixel_format = desc.pixelformat;
            if (ops_->Ioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &fs) < 0)
                break;
            std::vector<std::pair<std::uint32_t, std::uint32_t>> dims;
            if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                dims.emplace_back(fs.discrete.width, fs.discrete.height);
            } else {
                // A stepwise or continuous range is reduced to its two corners: 160x120 up to
                // 1920x1080 yields those two sizes and nothing between. Equal corners yield one
                // entry, so no size is listed twice.
                dims.emplace_back(fs.stepwise.min_width, fs.stepwise.min_height);
                if (fs.stepwise.max_width != fs.stepwise.min_width ||
                    fs.stepwise.max_height != fs.stepwise.min_height)
                    dims.emplace_back(fs.stepwise.max_width, fs.stepwise.max_height);
            }
            for (auto [w, h] : dims) {
                V4l2FrameSize size;
                size.width = w;
                size.height = h;
                for (unsigned k = 0; k < kMaxEnumerated; ++k) {
                    v4l2_frmivalenum fi{};
                    fi.index = k;
                    fi.pixel_format = desc.pixelformat;
                    fi.width = w;
                    fi.height = h;
                    if (ops_->Ioctl(fd_, VIDIOC_ENUM_FRAMEINTERVALS, &fi) < 0)
                        break;
                    if (fi.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
                        size.intervals.push_back({fi.discrete.numerator, fi.discrete.denominator});
                    } else {
                        // A non-discrete answer describes the whole range in one reply, so it is
                        // stored once and the walk ends.
                        size.range = V4l2IntervalRange{
                            {fi.stepwise.min.numerator, fi.stepwise.min.denominator},
                            {fi.stepwise.max.numerator, fi.stepwise.max.denominator},
                            {fi.stepwise.step.numerator, fi.stepwise.step.denominator}};
                        break;
                    }
                }
                f.sizes.push_back(std::move(size));
            }
            // A size range is likewise complete at index 0; only discrete sizes continue at the
            // next index.
            if (fs.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                break;
        }
        formats.push_back(std::move(f));
    }
    return formats;
}

static V4l2PixFormat FromPix(const v4l2_pix_format& p) {
    return {p.pixelformat, p.width, p.height, p.bytesperline, p.sizeimage};
}

int V4l2Device::SetFormat(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height,
                          V4l2PixFormat* applied) {
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.pixelformat = fourcc;
    fmt.fmt.pix.width = width;
    fmt.fmt.pix.height = height;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (ops_->Ioctl(fd_, VIDIOC_S_FMT, &fmt) < 0)
        return errno ? errno : EIO;
    // The driver may change the requested values to ones it supports and writes them back into
    // fmt, so callers must use applied rather than what they asked for.
    if (applied)
        *applied = FromPix(fmt.fmt.pix);
    return 0;
}

int V4l2Device::GetFormat(V4l2PixFormat& out) {
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (ops_->Ioctl(fd_, VIDIOC_G_FMT, &fmt) < 0)
        return errno ? errno : EIO;
    out = FromPix(fmt.fmt.pix);
    return 0;
}

int V4l2Device::SetFrameInterval(V4l2Fraction interval, V4l2Fraction* applied) {
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // timeperframe is seconds per frame, the inverse of a rate: 1/30 asks for 30 frames per
    // second.
    parm.parm.capture.timeperframe.numerator = interval.numerator;
    parm.parm.capture.timeperframe.denominator = interval.denominator;
    if (ops_->Ioctl(fd_, VIDIOC_S_PARM, &parm) < 0)
        return errno ? errno : EIO;
    if (applied)
        *applied = {parm.parm.capture.timeperframe.numerator,
                    parm.parm.capture.timeperframe.denominator};
    return 0;
}

// Also the cleanup path for a StartStreaming that failed halfway, so it copes with zero, some or
// all buffers mapped. Mappings go first because a driver may refuse to free buffers that are still
// mapped; a request count of 0 then frees them.
void V4l2Device::ReleaseBuffers() {
    for (auto& b : buffers_)
        if (b.start && b.start != MAP_FAILED)
            ops_->Munmap(b.start, b.length);
    buffers_.clear();
    v4l2_requestbuffers req{};
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    req.count = 0;
    if (fd_ >= 0)
        ops_->Ioctl(fd_, VIDIOC_REQBUFS, &req);
}

int V4l2Device::StartStreaming(unsigned bufferCount, FrameCallback onFrame, EventCallback onEvent) {
    if (fd_ < 0)
        return EBADF;
    if (streaming_.load())
        return EBUSY;
    // Taken once, before the thread exists, and copied into each delivered frame.
    if (int e = GetFormat(streamFormat_))
        return e;
    v4l2_requestbuffers req{};
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    req.count = bufferCount;
    if (ops_->Ioctl(fd_, VIDIOC_REQBUFS, &req) < 0)
        return errno ? errno : EIO;
    // The driver may grant a different number than bufferCount, so req.count is used from here on.
    if (req.count == 0 || req.count > kMaxBuffers) {
        ReleaseBuffers();
        return ENOMEM;
    }
    for (unsigned i = 0; i < req.count; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (ops_->Ioctl(fd_, VIDIOC_QUERYBUF, &buf) < 0) {
            int e = errno ? errno : EIO;
            ReleaseBuffers();
            return e;
        }
        void* p =
            ops_->Mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
        if (p == MAP_FAILED) {
            int e = errno ? errno : ENOMEM;
            ReleaseBuffers();
            return e;
        }
        // Recorded before queueing, so that ReleaseBuffers also unmaps this buffer if VIDIOC_QBUF
        // fails. The position in buffers_ equals the driver's index, which DeliveryLoop relies on
        // for its lookup.
        buffers_.push_back({p, buf.length});
        if (ops_->Ioctl(fd_, VIDIOC_QBUF, &buf) < 0) {
            int e = errno ? errno : EIO;
            ReleaseBuffers();
            return e;
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (ops_->Ioctl(fd_, VIDIOC_STREAMON, &type) < 0) {
        int e = errno ? errno : EIO;
        ReleaseBuffers();
        return e;
    }
    // Callbacks, flags and the Started event are all in place before the thread is created, so
    // Started comes ahead of the first frame and runs on the caller's thread.
    onFrame_ = std::move(onFrame);
    onEvent_ = std::move(onEvent);
    stopRequested_ = false;
    streaming_ = true;
    if (onEvent_)
        onEvent_(V4l2StreamEvent::Started, 0);
    thread_ = std::thread([this] { DeliveryLoop(); });
    return 0;
}

// Runs on thread_ until a stop is requested or the device is lost. On loss it clears streaming_
// and reports Lost from this thread, but leaves the buffers mapped; StopStreaming frees them.
void V4l2Device::DeliveryLoop() {
    while (!stopRequested_.load()) {
        pollfd p{fd_, POLLIN, 0};
        int r = ops_->Poll(&p, 1, kPollTimeoutMs);
        if (r == 0 || (r < 0 && errno == EINTR))
            continue;
        if (r < 0) {
            streaming_ = false;
            if (onEvent_)
                onEvent_(V4l2StreamEvent::Lost, errno ? errno : EIO);
            return;
        }
        // A gone device also wakes poll (POLLERR); DQBUF then says ENODEV.
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (ops_->Ioctl(fd_, VIDIOC_DQBUF, &buf) < 0) {
            int e = errno;
            // EAGAIN means poll woke with no finished buffer; the loop simply waits again.
            if (e == EAGAIN || e == EINTR)
                continue;
            if (e == ENODEV || e == EIO) {
                streaming_ = false;
                if (onEvent_)
                    onEvent_(V4l2StreamEvent::Lost, e ? e : EIO);
                return;
            }
            continue;
        }
        if (buf.index < buffers_.size()) {
            const Buffer& b = buffers_[buf.index];
            // Damaged frames and sizes beyond the mapping are not delivered, yet their buffer is
            // still queued again below. Otherwise each one would cost the driver a buffer until
            // none were left.
            if (buf.bytesused <= b.length && !(buf.flags & V4L2_BUF_FLAG_ERROR) && onFrame_) {
                V4l2Frame frame;
                // Points straight into the mapped buffer without copying. The driver may overwrite
                // it once VIDIOC_QBUF runs, so the data holds only during the callback.
                frame.data = static_cast<const std::uint8_t*>(b.start);
                frame.bytesUsed = buf.bytesused;
                frame.format = streamFormat_;
                frame.sequence = buf.sequence;
                // Widened to 64 bits before multiplying: 5 s and 250000 us become 5250000000 ns,
                // more than 32 bits hold.
                frame.timestampNs = static_cast<std::int64_t>(buf.timestamp.tv_sec) * 1000000000 +
                                    static_cast<std::int64_t>(buf.timestamp.tv_usec) * 1000;
                onFrame_(frame);
            }
            ops_->Ioctl(fd_, VIDIOC_QBUF, &buf);
        }
    }
}

void V4l2Device::StopStreaming() {
    // After a loss streaming_ is already false but the thread is still joinable, so cleanup goes
    // ahead; only when neither holds is there nothing to do.
    if (!streaming_.load() && !thread_.joinable())
        return;
    stopRequested_ = true;
    if (thread_.joinable())
        thread_.join();
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Read after the join, when the loop can no longer change it. A stream that ended with Lost
    // gives false here, so Stopped is not reported as well.
    bool wasStreaming = streaming_.exchange(false);
    if (fd_ >= 0)
        ops_->Ioctl(fd_, VIDIOC_STREAMOFF, &type);
    ReleaseBuffers();
    if (wasStreaming && onEvent_)
        onEvent_(V4l2StreamEvent::Stopped, 0);
    // Dropped last, after Stopped has been sent, which also releases whatever the callbacks
    // captured.
    onFrame_ = nullptr;
    onEvent_ = nullptr;
}

}  // namespace zor::platform
