/*
 * Takes frames from a V4L2 device, converts them to planar 4:2:0 in one reused buffer and pushes
 * them to the filter. SetupCaptureSession opens the device, StartCapture applies the resolution,
 * announces the media and starts streaming, and StopCapture ends the stream but leaves the device
 * open. Frames arrive on the device's delivery thread and are dropped until the start signal has
 * gone out. Mutexes cover the configured and announced sizes; the device, the session flag and the
 * format list have none, so callers must serialize the control methods.
 */
#include "zor/medialib/CameraCaptureEngine.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "zor/base/Clock.h"
#include "zor/log/Category.h"
#include "zor/medialib/CameraLookup.h"
#include "zor/medialib/JPEGDecoder.h"
#include "zor/medialib/MLPushInterface.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/VideoSourceInfo.h"
#include "zor/medialib/mem_block.h"
#include "zor/platform/ColorConversion.h"
#include "zor/platform/V4l2Device.h"

namespace zor::medialib {

using zor::platform::V4l2Fraction;
using zor::platform::V4l2Frame;
using zor::platform::V4l2FrameSize;
using zor::platform::V4l2StreamEvent;

namespace {

constexpr unsigned kStreamBuffers = 4;
// At Debug level HandleFrame writes its timestamp line at most once in this period of five
// seconds.
constexpr std::int64_t kDebugLinePeriodNs = 5'000'000'000;

// These are the formats HandleFrame can convert; one added here needs a branch there too.
bool Supported(std::uint32_t fourcc) {
    return fourcc == V4L2_PIX_FMT_NV12 || fourcc == V4L2_PIX_FMT_YUYV ||
           fourcc == V4L2_PIX_FMT_MJPEG;
}

// Frames per second, unrounded: 1001/30000 s gives about 29.97. An empty interval gives 0.
double RateOf(V4l2Fraction interval) {
    return interval.numerator ? static_cast<double>(interval.denominator) / interval.numerator
                              : 0.0;
}

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(zor::base::MonotonicNow()).count();
}

}  // namespace

void MirrorPlaneInPlace(std::uint8_t* plane, int stride, int width, int height) {
    zor::platform::MirrorPlaneInPlace_8u(plane, stride, width, height);
}

CameraCaptureEngine::CameraCaptureEngine(MLPushInterface* filter,
                                         std::shared_ptr<const CameraLookup> lookup,
                                         std::shared_ptr<zor::platform::V4l2Ops> ops)
    : filter_(filter),
      lookup_(std::move(lookup)),
      ops_(std::move(ops)),
      log_(zor::log::Category::GetInstance("CameraCaptureEngine")),
      jpeg_(std::make_unique<JPEGDecoder>()) {
    log_.Trace("%s(): enter", "CameraCaptureEngine");
}

CameraCaptureEngine::~CameraCaptureEngine() {
    // The stream callbacks capture this, so streaming ends before any member they use is torn
    // down.
    if (device_)
        device_->StopStreaming();
    TearDownCaptureSession();
}

// Returns a copy taken under the mutex, so width, height and rate belong to the same request.
CaptureResolution CameraCaptureEngine::ConfiguredResolution() const {
    std::lock_guard lock(resolutionMutex_);
    return resolution_;
}

// Picks the interval closest to fps, with 0 meaning as fast as possible. No value comes back when
// the size lists nothing usable; the device's interval is then left alone.
std::optional<V4l2Fraction> CameraCaptureEngine::ChooseInterval(const V4l2FrameSize& size,
                                                                std::uint32_t fps) {
    if (size.range) {
        // The shortest interval is the highest rate. With a range of 1/60 to 1/5 s, a request for
        // 0 or 90 gives 1/60, a request for 3 gives 1/5, and 25 lies inside and gives 1/25.
        const auto& r = *size.range;
        const double hi = RateOf(r.min);
        const double lo = RateOf(r.max);
        if (fps == 0 || fps >= hi)
            return r.min;
        if (fps <= lo)
            return r.max;
        return V4l2Fraction{1, fps};
    }
    std::optional<V4l2Fraction> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& i : size.intervals) {
        if (i.numerator == 0 || i.denominator == 0)
            continue;  // a broken entry divides nothing
        const double rate = RateOf(i);
        // For fps 0 the negated rate serves as the distance, so the fastest interval wins: of 15
        // and 30, -30 is the smaller. Otherwise the nearest rate wins: for 25 the distances are 10
        // and 5, so 30 is taken.
        const double distance = fps == 0 ? -rate : std::fabs(rate - fps);
        // The strict comparison keeps the earlier entry on a tie: for 20 with 15 listed before 25,
        // 15 stays.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// Takes the first convertible format, in the order of the list, that has exactly this size.
// Returns -1 if there is none; sizeIndex may be null and is written only on a match.
int CameraCaptureEngine::ChooseFormat(const std::vector<zor::platform::V4l2FormatInfo>& formats,
                                      std::uint32_t width, std::uint32_t height,
                                      std::size_t* sizeIndex) {
    for (std::size_t f = 0; f < formats.size(); ++f) {
        if (!Supported(formats[f].fourcc))
            continue;
        for (std::size_t s = 0; s < formats[f].sizes.size(); ++s)
            if (formats[f].sizes[s].width == width && formats[f].sizes[s].height == height) {
                if (sizeIndex)
                    *sizeIndex = s;
                return static_cast<int>(f);
            }
    }
    return -1;
}

// Before a session exists this only checks the id and remembers it for SetupCaptureSession. Within
// a session it also swaps the device. An unknown id leaves the previous one in place.
bool CameraCaptureEngine::SetCameraWithId(const std::string& uniqueId) {
    log_.Trace("%s(): enter", "SetCameraWithId");
    auto node = lookup_ ? lookup_->NodeOf(uniqueId) : std::nullopt;
    if (!node) {
        status_ = kUnavailable;
        log_.Error("%s. Failed to get capture device for device uid: %s", "SetCameraWithId",
                   uniqueId.c_str());
        return false;
    }
    uid_ = uniqueId;
    if (!session_)
        return true;
    // The old device is closed before the new one opens, since both may be the same node. Its
    // format list goes with it, and nothing streams again until StartCapture.
    device_.reset();
    formats_.clear();
    auto dev = std::make_unique<zor::platform::V4l2Device>(ops_);
    if (int e = dev->Open(*node)) {
        log_.Error("%s: Cannot get video input from video device with uid %s, Error: '%s'",
                   "SetCameraWithId", uniqueId.c_str(), std::strerror(e));
        status_ = kUnavailable;
        return false;
    }
    device_ = std::move(dev);
    formats_ = device_->ListFormats();
    status_ = kInUse;
    return true;
}

bool CameraCaptureEngine::SetupCaptureSession() {
    log_.Trace("%s(): enter", "SetupCaptureSession");
    TearDownCaptureSession();
    // Set before the lookup and the open, so it stays true when they fail. A later SetCameraWithId
    // then opens the device itself.
    session_ = true;
    // The default camera is asked for only when no id was set, and its id is kept for later
    // sessions.
    if (uid_.empty() && lookup_) {
        if (auto def = lookup_->DefaultCamera())
            uid_ = *def;
    }
    auto node = lookup_ ? lookup_->NodeOf(uid_) : std::nullopt;
    if (!node) {
        status_ = kUnavailable;
        log_.Error("%s. Failed to get capture device for device id: %s", "SetupCaptureSession",
                   uid_.c_str());
        return false;
    }
    auto dev = std::make_unique<zor::platform::V4l2Device>(ops_);
    if (int e = dev->Open(*node)) {
        // A camera that is found but will not open gets a different status from one that is not
        // found at all.
        status_ = kInoperable;
        log_.Error("%s. Add device to the capture session failed. Error = '%s'",
                   "SetupCaptureSession", std::strerror(e));
        return false;
    }
    device_ = std::move(dev);
    formats_ = device_->ListFormats();
    status_ = kInUse;
    return true;
}

// Applies the configured size and rate to the open device. Works on an idle device and on a
// streaming one, which is stopped and resumed only if the pixel format or the size changes.
bool CameraCaptureEngine::SetActiveWithResolution() {
    log_.Trace("%s(): enter", "SetActiveWithResolution");
    if (!device_) {
        log_.Error("%s. videoDevice is nil", "SetActiveWithResolution");
        return false;
    }
    // One snapshot is used throughout, so a new request arriving meanwhile cannot mix two sizes.
    const CaptureResolution want = ConfiguredResolution();
    std::size_t sizeIndex = 0;
    const int f = ChooseFormat(formats_, want.width, want.height, &sizeIndex);
    if (f < 0) {
        log_.Error("%s: Failed to find video format for resolution %dx%d",
                   "SetActiveWithResolution", want.width, want.height);
        return false;
    }
    const auto& format = formats_[static_cast<std::size_t>(f)];
    const auto interval = ChooseInterval(format.sizes[sizeIndex], want.frame_rate);

    // A new format needs the buffers given back; the stream resumes after it
    // without signalling a stop and a start.
    const bool wasStreaming = device_->IsStreaming();
    zor::platform::V4l2PixFormat current;
    const bool same = device_->GetFormat(current) == 0 && current.fourcc == format.fourcc &&
                      current.width == want.width && current.height == want.height;
    bool ok = true;
    if (!same) {
        if (wasStreaming) {
            // Raised before the stop, because the Stopped event would otherwise send a stop signal
            // to the filter. started_ stays true throughout, so frames pass again as soon as the
            // stream is back.
            restarting_ = true;
            device_->StopStreaming();
        }
        zor::platform::V4l2PixFormat applied;
        if (int e = device_->SetFormat(format.fourcc, want.width, want.height, &applied)) {
            log_.Error("%s: Can't set format %s %ux%u: %s", "SetActiveWithResolution",
                       zor::platform::FourccName(format.fourcc).c_str(), want.width, want.height,
                       std::strerror(e));
            ok = false;
        }
    }
    // Done even when the format was already right, since the request may change only the rate.
    if (ok && interval) {
        if (int e = device_->SetFrameInterval(*interval)) {
            log_.Error("%s: Can't set frame rate: %s", "SetActiveWithResolution", std::strerror(e));
            ok = false;
        }
    }
    if (ok) {
        std::lock_guard lock(resolutionMutex_);
        // Stored only on success; GetSourceInfo reports this size, not the requested one.
        activeWidth_ = want.width;
        activeHeight_ = want.height;
        log_.Info("%s: Set camera %s active with resolution %dx%d, frame rate: %.2f",
                  "SetActiveWithResolution", uid_.c_str(), want.width, want.height,
                  interval ? RateOf(*interval) : 0.0);
    }
    // Runs after a failed format change too, so that a stream that was going is resumed.
    if (wasStreaming && !same) {
        device_->StartStreaming(
            kStreamBuffers, [this](const V4l2Frame& fr) { HandleFrame(fr); },
            [this](V4l2StreamEvent e, int err) {
                // Started and Stopped need no handling here: the filter already counts as started,
                // and StopCapture sends its own stop signal.
                if (e == V4l2StreamEvent::Lost) {
                    log_.Warn("%s: Video session has been interrupted (%s)", "HandleEvent",
                              std::strerror(err));
                    DeliverStopSignal();
                }
            });
        restarting_ = false;
    }
    return ok;
}

// Needs an open session and a device, and returns quietly without them. Errors are only logged, so
// callers learn the outcome from Running().
void CameraCaptureEngine::StartCapture() {
    log_.Trace("%s(): enter", "StartCapture");
    if (!session_ || !device_)
        return;
    SetActiveWithResolution();
    // The stream may already run, and a second start would give the filter another media
    // announcement for nothing.
    if (device_->IsStreaming()) {
        log_.Trace("%s. Session is already running", "StartCapture");
        return;
    }
    log_.Trace("%s. Start session running", "StartCapture");
    // The filter learns the layout before the stream can signal its start.
    NotifyMediaChange();
    debugInfoTimestamp_ = 0;
    const int e = device_->StartStreaming(
        kStreamBuffers, [this](const V4l2Frame& fr) { HandleFrame(fr); },
        [this](V4l2StreamEvent ev, int err) {
            if (restarting_.load())
                return;
            switch (ev) {
                // This event opens the gate: HandleFrame drops frames until DeliverStartSignal has
                // set started_.
                case V4l2StreamEvent::Started:
                    DeliverStartSignal();
                    break;
                case V4l2StreamEvent::Stopped:
                    DeliverStopSignal();
                    break;
                case V4l2StreamEvent::Lost:
                    log_.Warn("%s: Video session has been interrupted (%s)", "HandleEvent",
                              std::strerror(err));
                    DeliverStopSignal();
                    break;
            }
        });
    if (e) {
        log_.Error("%s. Can't start streaming: %s", "StartCapture", std::strerror(e));
        return;
    }
    const CaptureResolution r = ConfiguredResolution();
    log_.Info("%s. Camera started with %dx%d, frame rate %u", "StartCapture", r.width, r.height,
              r.frame_rate);
}

void CameraCaptureEngine::StopCapture() {
    log_.Trace("%s(): enter", "StopCapture");
    if (device_)
        device_->StopStreaming();
    debugInfoTimestamp_ = 0;
    // Covers a stream resumed by SetActiveWithResolution, whose callback ignores Stopped. If the
    // event has already sent the signal, this call does nothing.
    DeliverStopSignal();
    status_ = kReady;
}

// Needs a camera id that the lookup still knows. While idle it only stores and announces the
// request, which StartCapture applies later; while streaming it changes the device at once.
bool CameraCaptureEngine::SetResolution(const CaptureResolution& r) {
    log_.Trace("%s(): enter - %s (%dx%d / %d)", "SetResolution", "", r.width, r.height,
               r.frame_rate);
    if (uid_.empty()) {
        log_.Error("%s: videoDeviceUid == nil", "SetResolution");
        return false;
    }
    if (!lookup_ || !lookup_->NodeOf(uid_)) {
        log_.Error("%s: Can't create capture device for ID '%s'", "SetResolution", uid_.c_str());
        return false;
    }
    {
        std::lock_guard lock(resolutionMutex_);
        // Repeating the current resolution succeeds without another media announcement or any work
        // on the device.
        if (resolution_ == r)
            return true;
        resolution_ = r;
    }
    NotifyMediaChange();
    log_.Info("%s: Resolutions/framerate: %dx%d @ %d fps", "SetResolution", r.width, r.height,
              r.frame_rate);
    if (Running())
        return SetActiveWithResolution();
    return true;
}

void CameraCaptureEngine::TearDownCaptureSession() {
    log_.Trace("%s(): enter", "TearDownCaptureSession");
    if (session_) {
        device_.reset();  // joins the delivery thread before the buffer goes
        formats_.clear();
        session_ = false;
    }
    // Runs without a session as well; the next frame allocates the buffer again.
    buffer_.clear();
}

// Fills in the active size only. The other fields are left for the caller when a session is open
// and are cleared when there is none.
void CameraCaptureEngine::GetSourceInfo(VideoSourceInfo& info) const {
    if (session_ && device_) {
        std::lock_guard lock(resolutionMutex_);
        info.width = activeWidth_;
        info.height = activeHeight_;
        return;
    }
    info.width = info.height = 0;
    info.aspect_numerator = info.aspect_denominator = 0;
    info.nominal_frame_rate = info.current_frame_rate = info.average_frame_rate = 0;
    info.format.clear();
}

bool CameraCaptureEngine::Running() const {
    return device_ && device_->IsStreaming();
}

void CameraCaptureEngine::SendMedia(std::uint32_t w, std::uint32_t h) {
    VideoMedia media(VideoMedia::LIVE);
    media.color_kind = VideoMedia::COLOR_YUV;
    media.pixel_format = VideoMedia::YV12;
    media.width = w;
    media.height = h;
    // For 640x480 the size is 460800 bytes: luma takes 307200, V starts at 307200 and U at 307200
    // + 76800 = 384000. V comes before U in YV12.
    media.size = w * h * 3 / 2;
    media.y_offset = 0;
    media.y_pitch = w;
    media.u_pitch = w / 2;
    media.v_pitch = w / 2;
    media.v_offset = w * h;
    media.u_offset = w * h + ((w / 2) * h) / 2;
    {
        // Records what the filter was told, so that HandleFrame can notice frames of another size.
        // The mutex is released before the filter is called.
        std::lock_guard lock(announcedMutex_);
        announcedWidth_ = w;
        announcedHeight_ = h;
    }
    if (filter_)
        filter_->DeliverMediaChange(media);
}

void CameraCaptureEngine::NotifyMediaChange() {
    const CaptureResolution r = ConfiguredResolution();
    SendMedia(r.width, r.height);
}

void CameraCaptureEngine::DeliverStartSignal() {
    if (started_.load())
        return;
    // The filter hears of the start before started_ is set, so no frame can reach it ahead of the
    // signal.
    if (filter_)
        filter_->DeliverStart();
    started_ = true;
}

void CameraCaptureEngine::DeliverStopSignal() {
    // The exchange lets only one caller through, since StopCapture and a stream event can both
    // arrive here. Clearing the flag first also makes HandleFrame drop the frames that follow.
    if (!started_.exchange(false))
        return;
    if (filter_)
        filter_->DeliverStop();
}

// Checks the frame against its format, announces a changed size, converts into buffer_, mirrors if
// asked and delivers. A frame that fails a check or the conversion is dropped without an error to
// the filter.
void CameraCaptureEngine::HandleFrame(const V4l2Frame& frame) {
    if (!started_.load())
        return;
    const std::uint32_t fourcc = frame.format.fourcc;
    std::uint32_t w = frame.format.width;
    std::uint32_t h = frame.format.height;
    std::uint32_t sy = 0;
    std::uint32_t sc = 0;
    if (fourcc == V4L2_PIX_FMT_NV12) {
        // The output keeps the driver's line length, padding included. At 640x480 with a stride of
        // 640 the frame must hold 307200 + 153600 = 460800 bytes; the sums are made in 64 bits so
        // that they cannot wrap.
        sy = frame.format.bytesPerLine;
        sc = sy;
        // The interleaved chroma plane follows the luma at SY x H.
        if (sy < w ||
            static_cast<std::uint64_t>(sy) * h + static_cast<std::uint64_t>(sc) * (h / 2) >
                frame.bytesUsed)
            return;
    } else if (fourcc == V4L2_PIX_FMT_YUYV) {
        // Packed YUYV takes two bytes per pixel, so a line must hold at least twice the width. The
        // output has no padding.
        if (frame.format.bytesPerLine < 2 * w ||
            static_cast<std::uint64_t>(frame.format.bytesPerLine) * h > frame.bytesUsed)
            return;
        sy = w;
        // An odd width is rounded up to even, so that half of it still covers the last pixel: a
        // width of 5 gives 6 and chroma lines of 3 bytes.
        sc = w + (w & 1);
    } else if (fourcc == V4L2_PIX_FMT_MJPEG) {
        // The decoder takes a 32-bit length, so the size is tested before the cast. Width and
        // height then come from the image itself, not from the negotiated format.
        if (frame.bytesUsed > std::numeric_limits<std::uint32_t>::max() ||
            jpeg_->UploadImage(frame.data, static_cast<std::uint32_t>(frame.bytesUsed)) !=
                Error::Success)
            return;
        w = static_cast<std::uint32_t>(jpeg_->width());
        h = static_cast<std::uint32_t>(jpeg_->height());
        sy = w;
        sc = w + (w & 1);
    } else {
        return;
    }
    if (w == 0 || h == 0)
        return;
    // Luma plus two chroma planes: 640x480 gives 307200 + 2 * 320 * 240 = 460800. Computed in 64
    // bits because the block length below has only 32.
    const std::uint64_t size64 = static_cast<std::uint64_t>(sy) * h + 2ull * (sc / 2) * (h / 2);
    if (size64 > std::numeric_limits<std::uint32_t>::max())
        return;
    const std::uint32_t size = static_cast<std::uint32_t>(size64);

    bool announce;
    std::uint32_t announcedW;
    std::uint32_t announcedH;
    {
        std::lock_guard lock(announcedMutex_);
        announcedW = announcedWidth_;
        announcedH = announcedHeight_;
        // Compared under the mutex, because a control call may be announcing a new size at this
        // moment.
        announce = w != announcedW || h != announcedH;
    }
    if (announce) {
        log_.Debug("%s. Resolution mismatch. Announced %ux%u, actual %ux%u", "HandleFrame",
                   announcedW, announcedH, w, h);
        // The filter must know the real size before the frame that has it arrives.
        SendMedia(w, h);
    }

    // The buffer only grows here, so frames of a steady size cause no further allocation.
    if (buffer_.size() < size)
        buffer_.resize(size);
    YUV420Block block;
    block.data = buffer_.data();
    block.length = size;
    block.y = buffer_.data();
    // The offsets follow the line length, not the width, so padded lines keep the planes apart. V
    // lies before U, as announced in SendMedia.
    block.v = buffer_.data() + static_cast<std::size_t>(sy) * h;
    block.u = block.v + static_cast<std::size_t>(sc / 2) * (h / 2);
    block.width = w;
    block.height = h;
    block.y_pitch = sy;
    block.u_pitch = sc / 2;
    block.v_pitch = sc / 2;
    const std::int64_t now = NowNs();
    block.time = now;

    const zor::platform::IppiSize roi{static_cast<int>(w), static_cast<int>(h)};
    int status = 0;
    // NV12 is mirrored while it is converted; the others after.
    const bool mirror = mirrored_.load();
    // Works from the value read once above, so switching the mirror during a frame cannot affect
    // just part of it.
    bool mirrorAfter = mirror;
    if (fourcc == V4L2_PIX_FMT_NV12) {
        // Both converters take the same arguments, so the choice is made on the function alone.
        // The chroma plane is found right after sy * h bytes of luma.
        status = (mirror ? zor::platform::NV12ToI420Mirror_8u : zor::platform::NV12ToI420_8u)(
            frame.data, static_cast<int>(sy), frame.data + static_cast<std::size_t>(sy) * h,
            static_cast<int>(sc), block.y, static_cast<int>(sy), block.u, static_cast<int>(sc / 2),
            block.v, static_cast<int>(sc / 2), roi);
        mirrorAfter = false;
    } else if (fourcc == V4L2_PIX_FMT_YUYV) {
        status = zor::platform::YUY2ToI420_8u(
            frame.data, static_cast<int>(frame.format.bytesPerLine), block.y, static_cast<int>(sy),
            block.u, static_cast<int>(sc / 2), block.v, static_cast<int>(sc / 2), roi);
    } else {
        status = jpeg_->DecodeToYV12(&block) == Error::Success ? 0 : -1;
    }
    if (status != 0)
        return;

    // Trace level logs each converted frame, and Debug alone one per period. The time is taken
    // before the conversion, so it does not include the conversion's cost.
    if (log_.IsEnabledFor(zor::log::Priority::Debug) &&
        (log_.IsEnabledFor(zor::log::Priority::Trace) ||
         now - debugInfoTimestamp_ >= kDebugLinePeriodNs)) {
        debugInfoTimestamp_ = now;
        log_.Debug("%s: Current timestamp (int64): %lld, driver stamp: %lld", "HandleFrame",
                   static_cast<long long>(now), static_cast<long long>(frame.timestampNs));
    }

    if (mirrorAfter) {
        // Each plane is flipped on its own, with half the width and height for chroma. Flipping
        // luma alone would leave the colors on the wrong side.
        MirrorPlaneInPlace(block.y, static_cast<int>(sy), static_cast<int>(w), static_cast<int>(h));
        MirrorPlaneInPlace(block.u, static_cast<int>(sc / 2), static_cast<int>(w / 2),
                           static_cast<int>(h / 2));
        MirrorPlaneInPlace(block.v, static_cast<int>(sc / 2), static_cast<int>(w / 2),
                           static_cast<int>(h / 2));
    }
    // The block is a local and its planes lie in buffer_, which the next frame overwrites. A
    // receiver that needs the picture after this call must copy it.
    if (filter_)
        filter_->DeliverFrame(&block);
}

}  // namespace zor::medialib
