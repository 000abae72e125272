/*
 * Emulates a V4L2 capture device in memory, behind functions shaped like the system calls. A
 * client opens the node, sets a format, requests buffers, maps and queues them, starts streaming,
 * and then repeats poll, dequeue and requeue. No frame appears by itself: a test grants them with
 * AllowFrames, and each dequeue uses one up. One mutex guards the state, and the condition
 * variable wakes both Poll and the test's WaitFor functions. Failures come back as -1 with errno
 * set, as from the kernel.
 */
#include "FakeV4l2Camera.h"

#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace zor::platform::test {

namespace {

// Distance between the offsets that name the buffers: QUERYBUF gives out index * step and Mmap
// divides it back, so 0x200000 means buffer 2. It does not limit the buffer size, as the offsets
// are names and not positions in one block.
constexpr off_t kOffsetStep = 0x100000;

// Zeroes the whole field and copies at most n - 1 bytes, so the text always ends in a zero and a
// longer one is cut. n must be at least 1.
void CopyName(std::uint8_t* dst, std::size_t n, const std::string& s) {
    std::memset(dst, 0, n);
    std::memcpy(dst, s.data(), std::min(n - 1, s.size()));
}

}  // namespace

FakeV4l2Camera::Format FakeFormat(std::uint32_t fourcc, std::vector<FakeV4l2Camera::Size> sizes) {
    return {fourcc, FourccName(fourcc), std::move(sizes)};
}

std::vector<FakeV4l2Camera::Format> TypicalUvcFormats() {
    std::vector<V4l2Fraction> discrete{{1, 30}, {1, 15}};
    std::vector<FakeV4l2Camera::Size> sizes;
    for (auto [w, h] : {std::pair{320u, 240u}, {640u, 480u}, {1280u, 720u}})
        sizes.push_back({w, h, discrete, std::nullopt});
    std::vector<FakeV4l2Camera::Size> mjpg;
    // The same sizes, but with a range in place of the interval list, so
    // VIDIOC_ENUM_FRAMEINTERVALS takes its other branch for MJPEG.
    for (auto s : sizes)
        mjpg.push_back({s.width, s.height, {}, V4l2IntervalRange{{1, 30}, {1, 1}, {1, 30}}});
    return {FakeFormat(V4L2_PIX_FMT_NV12, sizes), FakeFormat(V4L2_PIX_FMT_YUYV, sizes),
            FakeFormat(V4L2_PIX_FMT_MJPEG, mjpg)};
}

FakeV4l2Camera::FakeV4l2Camera(std::string node) : node_(std::move(node)) {}

// The result depends on the format and the index alone, so a test can compute the frame it should
// have received and compare. Formats other than NV12 and YUYV give sizeImage zero bytes.
std::vector<std::uint8_t> FakeV4l2Camera::PatternFrame(const V4l2PixFormat& f,
                                                       std::uint32_t index) {
    std::vector<std::uint8_t> out(f.sizeImage, 0);
    if (f.fourcc == V4L2_PIX_FMT_NV12) {
        // Luma stays within 16 to 235, and the index shifts it, so successive frames differ. For x
        // = 2, y = 1, index = 5 the sum is 14 + 3 + 5 = 22 and the byte 38. Padding bytes at the
        // end of a row stay zero.
        for (std::uint32_t y = 0; y < f.height; ++y)
            for (std::uint32_t x = 0; x < f.width; ++x)
                out[y * f.bytesPerLine + x] =
                    static_cast<std::uint8_t>(16 + (x * 7 + y * 3 + index) % 220);
        // The interleaved chroma plane follows the last luma row and uses the same stride, padding
        // included. At 640x480 without padding it starts at byte 307200.
        std::uint8_t* uv = out.data() + f.bytesPerLine * f.height;
        // One pair of bytes serves a block of 2x2 pixels, hence the halved loops. The first byte
        // moves with the column and the index, the second only with the row.
        for (std::uint32_t y = 0; y < f.height / 2; ++y)
            for (std::uint32_t x = 0; x < f.width / 2; ++x) {
                uv[y * f.bytesPerLine + 2 * x] =
                    static_cast<std::uint8_t>(16 + (x * 5 + index) % 224);
                uv[y * f.bytesPerLine + 2 * x + 1] = static_cast<std::uint8_t>(240 - (y * 3) % 224);
            }
    } else if (f.fourcc == V4L2_PIX_FMT_YUYV) {
        for (std::uint32_t y = 0; y < f.height; ++y)
            for (std::uint32_t x = 0; x < f.width; ++x) {
                out[y * f.bytesPerLine + 2 * x] =
                    static_cast<std::uint8_t>(16 + (x * 7 + y * 3 + index) % 220);
                // Even columns carry the first chroma sample and odd ones the second, so two
                // pixels share a pair. For x = 4 the byte is 16 + 2 * 5 = 26; for x = 3, y = 2 it
                // is 240 - 6 = 234. The index has no part in it.
                out[y * f.bytesPerLine + 2 * x + 1] = static_cast<std::uint8_t>(
                    (x & 1) ? 240 - (y * 3) % 224 : 16 + ((x / 2) * 5) % 224);
            }
    }
    return out;
}

// Turns any request into a format the camera has, never into an error. An unknown fourcc falls
// back to the first format; with no formats or no sizes the result is a default V4l2PixFormat. It
// takes no lock, since callers already hold it.
V4l2PixFormat FakeV4l2Camera::Fit(std::uint32_t fourcc, std::uint32_t w, std::uint32_t h) const {
    const Format* fmt = nullptr;
    for (auto& f : formats)
        if (f.fourcc == fourcc)
            fmt = &f;
    if (!fmt && !formats.empty())
        fmt = &formats.front();
    V4l2PixFormat p;
    if (!fmt || fmt->sizes.empty())
        return p;
    // The listed size nearest in area, as drivers do.
    const Size* best = &fmt->sizes.front();
    // Difference in area plus difference in width, in 64 bits so that products do not wrap and
    // differences can go negative. A request for 800x600 scores 172960 against 640x480, 403680
    // against 320x240 and 442080 against 1280x720, so 640x480 wins.
    auto dist = [&](const Size& s) {
        return std::llabs(static_cast<long long>(s.width) * s.height -
                          static_cast<long long>(w) * h) +
               std::llabs(static_cast<long long>(s.width) - w);
    };
    // The strict comparison keeps the earlier size on a tie.
    for (auto& s : fmt->sizes)
        if (dist(s) < dist(*best))
            best = &s;
    p.fourcc = fmt->fourcc;
    p.width = best->width;
    p.height = best->height;
    if (p.fourcc == V4L2_PIX_FMT_NV12) {
        p.bytesPerLine = p.width + rowPadding;
        // Half as many chroma rows as luma rows, all with the padded stride. 640x480 gives 460800
        // bytes, and 506880 with a rowPadding of 64.
        p.sizeImage = p.bytesPerLine * p.height * 3 / 2;
    } else if (p.fourcc == V4L2_PIX_FMT_YUYV) {
        p.bytesPerLine = p.width * 2 + rowPadding;
        p.sizeImage = p.bytesPerLine * p.height;
    } else {
        // Compressed data has no fixed row length, hence 0. The size is room for a frame, two
        // bytes per pixel; how much of it a frame fills is told by bytesused on dequeue.
        p.bytesPerLine = 0;
        p.sizeImage = p.width * p.height * 2;
    }
    return p;
}

void FakeV4l2Camera::AllowFrames(int count) {
    std::lock_guard lock(mutex_);
    // Grants add up and survive Close and STREAMOFF, so frames may be allowed before streaming
    // starts.
    allowed_ += count;
    cv_.notify_all();
}

// The count runs over the life of the object: neither Close nor STREAMOFF resets it. A test that
// streams twice must add the frames of the first run. Returns false on timeout.
bool FakeV4l2Camera::WaitForDequeued(std::uint32_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return dequeued_ >= count; });
}

// Counts only buffers queued while streaming. The initial queuing before STREAMON does not add to
// it.
bool FakeV4l2Camera::WaitForRequeued(std::uint32_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return requeued_ >= count; });
}

// Matches the start of a buffer only, which is the address Mmap returned; a pointer into the
// middle gives false.
bool FakeV4l2Camera::OwnsMapping(const void* addr) const {
    std::lock_guard lock(mutex_);
    for (const auto& b : buffers_)
        if (b.bytes.data() == addr)
            return true;
    return false;
}

V4l2PixFormat FakeV4l2Camera::CurrentFormat() const {
    std::lock_guard lock(mutex_);
    return format_;
}
V4l2Fraction FakeV4l2Camera::CurrentInterval() const {
    std::lock_guard lock(mutex_);
    return interval_;
}
bool FakeV4l2Camera::Streaming() const {
    std::lock_guard lock(mutex_);
    return streaming_;
}
bool FakeV4l2Camera::IsOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}
int FakeV4l2Camera::streamOnCount() const {
    std::lock_guard lock(mutex_);
    return streamOns_;
}
int FakeV4l2Camera::setFormatCount() const {
    std::lock_guard lock(mutex_);
    return setFormats_;
}

// A wrong path is reported before the injected openError, and that before EBUSY. Only one open at
// a time is allowed, and the flags are ignored.
int FakeV4l2Camera::Open(const char* path, int) {
    std::lock_guard lock(mutex_);
    if (node_ != path) {
        errno = ENOENT;
        return -1;
    }
    if (openError) {
        errno = openError;
        return -1;
    }
    if (open_) {
        errno = EBUSY;
        return -1;
    }
    open_ = true;
    // Gives the first open a format, so G_FMT and REQBUFS have one to work with before any S_FMT.
    // Later opens find the format the previous user left.
    if (format_.fourcc == 0 && !formats.empty() && !formats.front().sizes.empty())
        format_ = Fit(formats.front().fourcc, formats.front().sizes.front().width,
                      formats.front().sizes.front().height);
    return kFd;
}

int FakeV4l2Camera::Close(int fd) {
    std::lock_guard lock(mutex_);
    if (fd != kFd || !open_) {
        errno = EBADF;
        return -1;
    }
    open_ = false;
    streaming_ = false;
    // Frees the memory that Mmap handed out, so those pointers must not be used after Close. The
    // format, the interval and the counters stay.
    buffers_.clear();
    queueOrder_.clear();
    return 0;
}

void* FakeV4l2Camera::Mmap(void*, std::size_t length, int, int, int fd, off_t offset) {
    std::lock_guard lock(mutex_);
    std::size_t index = static_cast<std::size_t>(offset / kOffsetStep);
    // The index is checked before it is used to look up the buffer. A length below the buffer's
    // size is accepted, a larger one is not.
    if (fd != kFd || offset % kOffsetStep || index >= buffers_.size() ||
        length > buffers_[index].bytes.size()) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    // The caller gets the buffer's own memory, so what VIDIOC_DQBUF copies in is visible at once.
    // The pointer holds until the next successful REQBUFS or Close.
    return buffers_[index].bytes.data();
}

// Nothing to undo: the memory belongs to buffers_ and goes away with them.
int FakeV4l2Camera::Munmap(void*, std::size_t) {
    return 0;
}

int FakeV4l2Camera::Poll(pollfd* fds, unsigned long count, int timeoutMs) {
    if (count != 1 || fds[0].fd != kFd) {
        errno = EINVAL;
        return -1;
    }
    std::unique_lock lock(mutex_);
    // A stopped stream or a lost camera also counts as ready, so a waiting client wakes to an
    // error instead of sitting out its timeout. A frame needs both a grant and a queued buffer.
    auto ready = [&] {
        bool lost =
            lostAfterFrames >= 0 && dequeued_ >= static_cast<std::uint32_t>(lostAfterFrames);
        return !streaming_ || lost || (allowed_ > 0 && !queueOrder_.empty());
    };
    if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        fds[0].revents = 0;
        return 0;
    }
    // Worked out again because the wait tells only that something was ready, not what. With
    // lostAfterFrames = 3, three frames arrive normally and then each Poll reports POLLERR; a
    // negative value means the camera is never lost.
    bool lost = lostAfterFrames >= 0 && dequeued_ >= static_cast<std::uint32_t>(lostAfterFrames);
    fds[0].revents = lost || !streaming_ ? POLLERR : POLLIN;
    return 1;
}

int FakeV4l2Camera::Ioctl(int fd, unsigned long request, void* arg) {
    std::lock_guard lock(mutex_);
    if (fd != kFd || !open_) {
        errno = EBADF;
        return -1;
    }
    // IoctlLocked returns an errno value or 0 and relies on the mutex held here. It must not call
    // the public functions that lock, as the mutex is not recursive.
    int e = IoctlLocked(request, arg);
    if (e) {
        errno = e;
        return -1;
    }
    return 0;
}

int FakeV4l2Camera::IoctlLocked(unsigned long request, void* arg) {
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(arg);
            std::memset(cap, 0, sizeof *cap);
            CopyName(cap->driver, sizeof cap->driver, "uvcvideo");
            CopyName(cap->card, sizeof cap->card, "Fake UVC Camera");
            CopyName(cap->bus_info, sizeof cap->bus_info, "usb-0000:00:14.0-1");
            cap->version = 0x060100;
            cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            // V4L2_CAP_DEVICE_CAPS tells the client that the device_caps field is filled in.
            cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
            return 0;
        }
        case VIDIOC_G_INPUT:
            *static_cast<int*>(arg) = 0;
            return 0;
        case VIDIOC_S_INPUT:
            return *static_cast<int*>(arg) == 0 ? 0 : EINVAL;
        case VIDIOC_ENUMINPUT: {
            auto* in = static_cast<v4l2_input*>(arg);
            if (in->index != 0)
                return EINVAL;
            std::memset(in, 0, sizeof *in);
            CopyName(in->name, sizeof in->name, "Camera 1");
            in->type = V4L2_INPUT_TYPE_CAMERA;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* d = static_cast<v4l2_fmtdesc*>(arg);
            if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d->index >= formats.size())
                return EINVAL;
            const Format& f = formats[d->index];
            // Saved before the memset, which wipes the index together with the rest of the
            // structure.
            std::uint32_t index = d->index;
            std::memset(d, 0, sizeof *d);
            d->index = index;
            d->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            d->pixelformat = f.fourcc;
            d->flags = f.fourcc == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
            CopyName(d->description, sizeof d->description, f.description);
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* s = static_cast<v4l2_frmsizeenum*>(arg);
            for (auto& f : formats)
                if (f.fourcc == s->pixel_format) {
                    // The index one past the last size gives EINVAL, the signal by which clients
                    // end their enumeration.
                    if (s->index >= f.sizes.size())
                        return EINVAL;
                    s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                    s->discrete.width = f.sizes[s->index].width;
                    s->discrete.height = f.sizes[s->index].height;
                    return 0;
                }
            return EINVAL;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* iv = static_cast<v4l2_frmivalenum*>(arg);
            // Only a size the format lists exactly gets an answer; there is no rounding to the
            // nearest as in Fit.
            for (auto& f : formats)
                if (f.fourcc == iv->pixel_format)
                    for (auto& s : f.sizes)
                        if (s.width == iv->width && s.height == iv->height) {
                            if (s.range) {
                                // A range is a single entry, so index 1 already ends the
                                // enumeration.
                                if (iv->index != 0)
                                    return EINVAL;
                                // V4L2 describes a continuous range by a step of 1/1; anything
                                // else, such as the 1/30 of the typical MJPEG format, is reported
                                // as stepwise.
                                iv->type = s.range->step == V4l2Fraction{1, 1}
                                               ? V4L2_FRMIVAL_TYPE_CONTINUOUS
                                               : V4L2_FRMIVAL_TYPE_STEPWISE;
                                iv->stepwise.min = {s.range->min.numerator,
                                                    s.range->min.denominator};
                                iv->stepwise.max = {s.range->max.numerator,
                                                    s.range->max.denominator};
                                iv->stepwise.step = {s.range->step.numerator,
                                                     s.range->step.denominator};
                                return 0;
                            }
                            if (iv->index >= s.intervals.size())
                                return EINVAL;
                            iv->type = V4L2_FRMIVAL_TYPE_DISCRETE;
                            iv->discrete = {s.intervals[iv->index].numerator,
                                            s.intervals[iv->index].denominator};
                            return 0;
                        }
            return EINVAL;
        }
        case VIDIOC_G_FMT:
        case VIDIOC_S_FMT:
        case VIDIOC_TRY_FMT: {
            auto* f = static_cast<v4l2_format*>(arg);
            if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
                return EINVAL;
            // G_FMT answers with this copy unchanged. TRY_FMT replaces the copy and S_FMT also
            // stores it, so all three share the reply below.
            V4l2PixFormat p = format_;
            if (request != VIDIOC_G_FMT) {
                if (request == VIDIOC_S_FMT && failSetFormat)
                    return failSetFormat;
                // Refused only for S_FMT; TRY_FMT changes nothing and stays possible while
                // streaming.
                if (request == VIDIOC_S_FMT && streaming_)
                    return EBUSY;
                // Must read the request before the memset below clears it. Asking for 800x600 YUYV
                // answers 640x480 and, without padding, 1280 bytes per line and 614400 in all.
                p = Fit(f->fmt.pix.pixelformat, f->fmt.pix.width, f->fmt.pix.height);
                if (request == VIDIOC_S_FMT) {
                    format_ = p;
                    ++setFormats_;
                }
            }
            std::memset(&f->fmt.pix, 0, sizeof f->fmt.pix);
            f->fmt.pix.pixelformat = p.fourcc;
            f->fmt.pix.width = p.width;
            f->fmt.pix.height = p.height;
            f->fmt.pix.bytesperline = p.bytesPerLine;
            f->fmt.pix.sizeimage = p.sizeImage;
            f->fmt.pix.field = V4L2_FIELD_NONE;
            f->fmt.pix.colorspace = V4L2_COLORSPACE_SMPTE170M;
            return 0;
        }
        case VIDIOC_G_PARM:
        case VIDIOC_S_PARM: {
            auto* p = static_cast<v4l2_streamparm*>(arg);
            if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
                return EINVAL;
            if (request == VIDIOC_S_PARM) {
                if (failSetParm)
                    return failSetParm;
                auto t = p->parm.capture.timeperframe;
                // An interval with a zero in it keeps the current one, which the reply then shows.
                // Other values are stored as asked, without a look at the listed intervals, and do
                // not pace the frames.
                if (t.numerator && t.denominator)
                    interval_ = {t.numerator, t.denominator};
            }
            std::memset(&p->parm, 0, sizeof p->parm);
            p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            p->parm.capture.timeperframe = {interval_.numerator, interval_.denominator};
            p->parm.capture.readbuffers = 0;
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* r = static_cast<v4l2_requestbuffers*>(arg);
            if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP)
                return EINVAL;
            // Replacing the buffers would pull memory from under a running stream, so it has to be
            // stopped first.
            if (streaming_)
                return EBUSY;
            buffers_.clear();
            queueOrder_.clear();
            // The granted number goes back to the client, which must use it: asking for 32 yields
            // 8. Asking for 0 just frees the old buffers.
            r->count = std::min<std::uint32_t>(r->count, 8);
            // Sized for the format of this moment, so the format has to be set first. A later
            // S_FMT does not resize them.
            for (std::uint32_t i = 0; i < r->count; ++i)
                buffers_.push_back({std::vector<std::uint8_t>(format_.sizeImage), false, 0});
            return 0;
        }
        case VIDIOC_QUERYBUF:
        case VIDIOC_QBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->index >= buffers_.size())
                return EINVAL;
            Buffer& buf = buffers_[b->index];
            if (request == VIDIOC_QBUF) {
                // A buffer may be in the queue once only; queuing it again before it is dequeued
                // is an error.
                if (buf.queued)
                    return EINVAL;
                buf.queued = true;
                // Buffers are filled in the order they were queued, whatever their index.
                queueOrder_.push_back(b->index);
                if (streaming_) {
                    ++requeued_;
                    cv_.notify_all();
                }
            }
            // QUERYBUF and QBUF share this reply; its length and offset are what the client passes
            // on to Mmap.
            b->length = static_cast<std::uint32_t>(buf.bytes.size());
            b->m.offset = static_cast<std::uint32_t>(b->index * kOffsetStep);
            b->memory = V4L2_MEMORY_MMAP;
            b->flags = buf.queued ? V4L2_BUF_FLAG_QUEUED : 0;
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            // Tested before the streaming state, so a lost camera answers ENODEV even after
            // STREAMOFF.
            if (lostAfterFrames >= 0 && dequeued_ >= static_cast<std::uint32_t>(lostAfterFrames))
                return ENODEV;
            if (!streaming_)
                return EINVAL;
            // Never waits, since the mutex is held: a client that finds no frame has to go through
            // Poll.
            if (allowed_ <= 0 || queueOrder_.empty())
                return EAGAIN;
            std::uint32_t index = queueOrder_.front();
            queueOrder_.erase(queueOrder_.begin());
            Buffer& buf = buffers_[index];
            buf.queued = false;
            // The source gets the same number that is later reported as sequence, so a test can
            // match a frame to its content.
            std::vector<std::uint8_t> payload =
                frameSource ? frameSource(format_, dequeued_) : PatternFrame(format_, dequeued_);
            // A payload larger than the buffer is cut. A shorter one leaves older bytes behind it,
            // which is why the client must go by bytesused.
            std::size_t n = std::min(payload.size(), buf.bytes.size());
            std::memcpy(buf.bytes.data(), payload.data(), n);
            timespec ts{};
            // Taken at the dequeue, on the clock that the MONOTONIC flag below announces.
            // Nanoseconds are cut to microseconds: 1234567 becomes 1234.
            clock_gettime(CLOCK_MONOTONIC, &ts);
            std::memset(b, 0, sizeof *b);
            b->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b->memory = V4L2_MEMORY_MMAP;
            b->index = index;
            b->bytesused = static_cast<std::uint32_t>(n);
            b->length = static_cast<std::uint32_t>(buf.bytes.size());
            b->sequence = dequeued_;
            b->timestamp.tv_sec = ts.tv_sec;
            b->timestamp.tv_usec = ts.tv_nsec / 1000;
            b->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
            --allowed_;
            ++dequeued_;
            // Wakes WaitForDequeued, and also a Poll for which this frame was the last before the
            // camera is lost.
            cv_.notify_all();
            return 0;
        }
        case VIDIOC_STREAMON:
            // Buffers must have been requested but need not be queued; Poll then waits until one
            // is.
            if (buffers_.empty())
                return EINVAL;
            streaming_ = true;
            ++streamOns_;
            cv_.notify_all();
            return 0;
        case VIDIOC_STREAMOFF:
            streaming_ = false;
            // Every buffer goes back to the client unfilled, so all must be queued again before
            // the next run delivers frames. The buffers and their addresses stay valid.
            queueOrder_.clear();
            for (auto& b : buffers_)
                b.queued = false;
            // Lets a Poll on another thread return at once, with POLLERR because streaming has
            // ended.
            cv_.notify_all();
            return 0;
        default:
            // The kernel's own answer to a request a device does not support, so clients can treat
            // the feature as absent.
            return ENOTTY;
    }
}

}  // namespace zor::platform::test
