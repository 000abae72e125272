/*
 * Captures a screen source on one thread and sends the pictures to an output pin on another, each
 * with its own pace. The capture thread fills the back image of a SwapChain through the subclass's
 * GetRGBImage and flips it to the front; the delivery thread wakes once per frame period and sends
 * the front image if a new one is ready. A change of size, depth or rate closes the stream and
 * announces it again before the next frame. The chain lives inside the delivery thread, so the
 * capture thread must be destroyed first. Both threads take time from the process clock, which may
 * be simulated.
 */
#include "zor/medialib/ScreenCaptureFilter.h"

#include <algorithm>
#include <cmath>

#include "zor/base/Clock.h"
#include "zor/log/Category.h"
#include "zor/log/Context.h"
#include "zor/medialib/ErrorListener.h"
#include "zor/medialib/VideoSourceInfo.h"
#include "zor/medialib/mem_block.h"

namespace zor::screencapturelib {

using zor::medialib::Error;
using zor::medialib::VideoMedia;

namespace {

// Expects x >= 0. For 1.75 the fraction is 0.75, so the result is 0.25.
double DistanceToInteger(double x) {
    double f = x - std::trunc(x);
    return f < 0.5 ? f : 1.0 - f;
}

std::int64_t NowNs() {
    return zor::base::MonotonicNow().count();
}

}  // namespace

// Finds a small whole-number ratio by trying 16 down to 2 as the short side and keeping the one
// that brings the long side closest to an integer. 1366x768 gives r = 1.7786; 9 * r = 16.008 is
// the closest, so the result is 16:9.
void AspectRatioOf(long width, long height, long& arX, long& arY) {
    if (width <= 0 || height <= 0) {
        // An empty container (a window that went away) has no shape.
        arX = 0;
        arY = 0;
        return;
    }
    double r = static_cast<double>(std::max(width, height)) / std::min(width, height);
    long best = 16;
    double least = 0.5;
    for (long k = 16; k >= 2; --k) {
        double d = DistanceToInteger(k * r);
        // Ties go to the smaller k because k counts down. For 1280x1024, r is 1.25 and k = 16, 12,
        // 8 and 4 all fit exactly, so 4 wins and the ratio is 5:4.
        if (d <= least) {
            least = d;
            best = k;
        }
    }
    // The loop leaves out 1, so a ratio that is itself as close to an integer is caught here: a
    // square window gives 1:1 and not 2:2.
    long n = DistanceToInteger(r) <= least ? 1 : best;
    long longSide = static_cast<long>(std::trunc(r * n));
    if (width >= height) {
        arX = longSide;
        arY = n;
    } else {
        arX = n;
        arY = longSide;
    }
}

// Keeps deadlines on the grid set by the first one and drops slots that were missed. With previous
// 100, interval 200 and now 750, next is 300, which moves on by 2 * 200 to 700. That slot is
// already due, so the caller captures at once, but at most one slot is made up. The minimum
// interval of 1 avoids a division by zero.
std::int64_t NextCaptureDeadline(std::int64_t previous, std::int64_t interval, std::int64_t now) {
    interval = std::max<std::int64_t>(interval, 1);
    std::int64_t next = previous + interval;
    if (next < now) {
        next += (now - next) / interval * interval;
    }
    return next;
}

// The lower bound makes 90000 / ticks a valid division, and the upper one keeps that rate at 1 or
// more.
unsigned ClampTicksPerFrame(unsigned ticks) {
    return std::clamp(ticks, 1u, 90000u);
}

// Built from the whole-millisecond period that the delivery thread really uses: 30 fps gives 33 ms
// and 2970 ticks, not 3000.
unsigned AnnouncedTicksPerFrame(unsigned fps) {
    return (1000 / std::max(fps, 1u)) * 90;
}

// ---- Image ----

std::uint32_t ScreenCaptureFilter::Image::StrideOf(unsigned width, unsigned bitsPerPixel) {
    return ((bitsPerPixel * width + 31) / 8) & ~3u;
}

// The old buffer is released before the new one is requested, so old pixels are lost even on
// failure, and a failed call leaves an empty image. New pixels are not initialised. Sides are
// limited to 0xFFFF because they are stored in 16 bits.
bool ScreenCaptureFilter::Image::allocate(unsigned w, unsigned h, unsigned bpp) {
    pixels.reset();
    if (w > 0xFFFF || h > 0xFFFF || bpp > 32) {
        free();
        return false;
    }
    width = static_cast<std::uint16_t>(w);
    height = static_cast<std::uint16_t>(h);
    bitsPerPixel = static_cast<std::uint8_t>(bpp);
    stride = StrideOf(w, bpp);
    pixels.reset(new (std::nothrow) std::uint8_t[std::size_t{stride} * h]);
    if (!pixels) {
        free();
        return false;
    }
    return true;
}

void ScreenCaptureFilter::Image::free() {
    pixels.reset();
    width = height = 0;
    stride = 0;
    bitsPerPixel = 0;
}

namespace {

int RgbFormatOf(unsigned bpp) {
    switch (bpp) {
        case 16:
            return VideoMedia::RGB16;
        case 24:
            return VideoMedia::RGB24;
        case 32:
            return VideoMedia::RGB32;
        default:
            return 0;
    }
}

}  // namespace

// A depth without an RGB format always counts as changed. Without the test for 0 it would match a
// media whose pixel_format was reset to 0.
bool ScreenCaptureFilter::Image::isMediaChanged(const VideoMedia& media) const {
    int format = RgbFormatOf(bitsPerPixel);
    return width != media.width || height != media.height || format == 0 ||
           format != media.pixel_format;
}

void ScreenCaptureFilter::Image::fill(VideoMedia& media) const {
    media.color_kind = VideoMedia::COLOR_RGB;
    media.width = width;
    media.height = height;
    media.pixel_format = RgbFormatOf(bitsPerPixel);
    media.y_offset = stride;
    media.size = std::uint32_t{height} * stride;
}

// The block borrows the pixels, so it is valid only until the image is reallocated or freed. The
// rectangle covers the whole picture.
void ScreenCaptureFilter::Image::fill(RGBBlock& block) const {
    block.data = pixels.get();
    block.length = std::uint32_t{height} * stride;
    block.time = time;
    block.width = width;
    block.height = height;
    block.bits_per_pixel = bitsPerPixel;
    block.stride = stride;
    block.left = 0;
    block.top = 0;
    block.right = width;
    block.bottom = height;
}

// ---- worker threads ----

namespace {

// A thread with a started/stop/finished handshake. Waits end at a deadline
// of the process clock; a simulated clock wakes them when it moves.
class BasicWorkerThread : private zor::base::Clock::Observer {
public:
    // A derived class must call StopThread in its own destructor: Run uses its members, and
    // destroying a std::thread that is still joinable ends the process.
    virtual ~BasicWorkerThread() = default;

    // Returns once the new thread is running. If a thread has not yet been joined, even one whose
    // Run has ended, this returns true and starts nothing.
    bool StartThread() {
        std::lock_guard startStop(m_startStopMutex);
        if (m_thread.joinable()) {
            return true;
        }
        {
            std::lock_guard lock(m_mutex);
            m_started = m_stopRequested = m_finished = false;
        }
        // Schedules count from here, so time moved once Start returned counts.
        m_startNs = NowNs();
        // Registered before the thread exists, so no step of a simulated clock is missed; undone
        // if the thread cannot be created.
        zor::base::Clock::AddObserver(this);
        try {
            m_thread = std::thread([this] { Entry(); });
        } catch (const std::system_error&) {
            zor::base::Clock::RemoveObserver(this);
            return false;
        }
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_started; });
        return true;
    }

    // Must not be called from the worker itself, directly or through a callback, because it waits
    // for m_finished, which is set only after Run returns. If Run has already ended by itself, the
    // wait passes at once.
    void StopThread() {
        std::lock_guard startStop(m_startStopMutex);
        if (!m_thread.joinable()) {
            return;
        }
        {
            std::unique_lock lock(m_mutex);
            m_stopRequested = true;
            m_cv.notify_all();
            m_cv.wait(lock, [this] { return m_finished; });
        }
        m_thread.join();
        zor::base::Clock::RemoveObserver(this);
    }

protected:
    virtual void Run() = 0;

    // With the lock held: waits until the deadline or a stop request; true
    // when stop was requested.
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::int64_t deadline) {
        // Stop is tested before the time, so a thread that is behind schedule still ends. The loop
        // also absorbs spurious wakeups.
        while (!m_stopRequested) {
            std::int64_t now = NowNs();
            if (now >= deadline) {
                return false;
            }
            if (zor::base::GetClock().IsSimulated()) {
                // Real time says nothing about a simulated clock, so this waits without a timeout
                // until OnClockAdvanced or StopThread notifies.
                m_cv.wait(lock);
            } else {
                m_cv.wait_for(lock, std::chrono::nanoseconds(deadline - now));
            }
        }
        return true;
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::int64_t m_startNs = 0;

private:
    void OnClockAdvanced() override {
        // Taking the lock keeps the wake from falling between a waiter's look at the time and the
        // start of its wait, where it would be lost.
        std::lock_guard lock(m_mutex);
        m_cv.notify_all();
    }

    void Entry() {
        {
            std::lock_guard lock(m_mutex);
            m_started = true;
            m_cv.notify_all();
        }
        Run();
        // Run must have let go of m_mutex by now, or this would deadlock.
        std::lock_guard lock(m_mutex);
        m_stopRequested = false;
        m_finished = true;
        m_cv.notify_all();
    }

    std::thread m_thread;
    std::mutex m_startStopMutex;
    bool m_started = false;
    bool m_stopRequested = false;
    bool m_finished = false;
};

}  // namespace

// The two images and the flip; the delivery thread sends the front one.
struct SwapChain {
    explicit SwapChain(std::atomic<bool>& ready) : frameReady(ready) {}
    ~SwapChain() {
        std::lock_guard lock(mutex);
        frameReady.store(false);
    }
    ScreenCaptureFilter::Image images[2];
    int front = 0;
    std::mutex mutex;
    std::atomic<bool>& frameReady;
};

class ScreenCaptureFilter::DeliverThread final : public BasicWorkerThread {
public:
    DeliverThread(zor::medialib::PutBufferOutputPin& pin, unsigned fps)
        : m_pin(pin),
          m_requestedRate(fps),
          m_currentRate(fps),
          m_periodMs(1000 / std::max(fps, 1u)),
          m_swapChain(m_frameReady),
          m_media(VideoMedia::SCREEN),
          m_log(zor::log::Category::GetInstance("ScreenCaptureFilter.DeliverThread")) {
        // Zero size and format make the first image count as a media change, which opens the
        // stream.
        m_media.width = 0;
        m_media.pixel_format = 0;
    }
    ~DeliverThread() override { StopThread(); }

    SwapChain& swapChain() { return m_swapChain; }
    void SetRequestedRate(unsigned fps) { m_requestedRate.store(std::max(fps, 1u)); }

private:
    void Run() override {
        zor::log::Context context(std::string("ScreenDeliver"));
        m_streamActive = false;
        std::int64_t deadline = m_startNs + m_periodMs * 1000000LL;
        for (;;) {
            // The lock is held until the frame is sent, so StopThread and clock steps wait for the
            // pin calls to return.
            std::unique_lock lock(m_mutex);
            if (WaitUntil(lock, deadline)) {
                break;
            }
            if (m_frameReady.load()) {
                // Holding the chain through the send delays a flip, so the capture thread cannot
                // start overwriting the picture being sent.
                std::lock_guard chain(m_swapChain.mutex);
                SendOnFrame(m_swapChain.images[m_swapChain.front]);
                // Cleared while the chain is still locked; after unlocking, this could wipe out
                // the flag of a newer image.
                m_frameReady.exchange(false);
            } else {
                m_log.Trace("no frame");
            }
            lock.unlock();
            // Uses the period as it stands after the send, so a rate change counts at once. Missed
            // slots are not skipped: after a slow send the loop runs without waiting until it has
            // caught up.
            deadline += m_periodMs * 1000000LL;
        }
        SendOnStop();
    }

    // Sends OnStop only if OnStart succeeded before, so the pin gets them in pairs. Resetting the
    // media makes the next frame announce the stream again.
    void SendOnStop() {
        if (!m_streamActive) {
            return;
        }
        m_pin.OnStop();
        m_streamActive = false;
        m_media.width = 0;
        m_media.pixel_format = 0;
    }

    void SendOnFrame(const Image& image) {
        m_log.Trace("%s(%p)", "sendOnFrame", static_cast<const void*>(&image));
        bool rateChanged = false;
        unsigned requested = m_requestedRate.load();
        // A requested rate is picked up only when a frame is sent. It cannot be 0, since
        // SetRequestedRate raises it to at least 1.
        if (requested != m_currentRate) {
            m_log.Info("%s: frame rate changed from %d to %d", "sendOnFrame",
                       static_cast<int>(m_currentRate), static_cast<int>(requested));
            m_currentRate = requested;
            m_periodMs = 1000 / m_currentRate;
            m_media.ticks_per_frame = 90000 / m_currentRate;
            rateChanged = true;
        }
        if (rateChanged || image.isMediaChanged(m_media)) {
            m_log.Info("%s: media changed (width: %d => %d, height: %d => %d)", "sendOnFrame",
                       static_cast<int>(image.width), static_cast<int>(m_media.width),
                       static_cast<int>(image.height), static_cast<int>(m_media.height));
            // The order matters to the receiver: the old stream ends, then the new format is
            // announced, then the new stream starts.
            SendOnStop();
            VideoMedia media(VideoMedia::SCREEN);
            image.fill(media);
            media.ticks_per_frame = AnnouncedTicksPerFrame(m_currentRate);
            media.clock_rate = 90000;
            Error e = m_pin.OnMediaChange(media);
            if (e != Error::Success) {
                m_log.Error("Failed to send OnMediaChange, error %u.", static_cast<unsigned>(e));
                // m_media has not taken the new format, so the next frame tries the announcement
                // again.
                return;
            }
            m_media = media;
            e = m_pin.OnStart();
            if (e != Error::Success) {
                m_log.Error("Failed to send OnStart, error %u.", static_cast<unsigned>(e));
                return;
            }
            m_streamActive = true;
        }
        // Reached with an inactive stream after OnStart was refused; such frames are dropped until
        // the size, depth or rate changes.
        if (!m_streamActive) {
            return;
        }
        RGBBlock block;
        image.fill(block);
        Error e = m_pin.OnFrame(&block);
        // A failed frame is only logged and not sent again; the stream stays open.
        if (static_cast<unsigned>(e) > 1) {
            m_log.Warn("Failed to send OnFrame, error %u.", static_cast<unsigned>(e));
        }
        m_log.Trace("%s() done", "sendOnFrame");
    }

    zor::medialib::PutBufferOutputPin& m_pin;
    std::atomic<unsigned> m_requestedRate;
    unsigned m_currentRate;
    unsigned m_periodMs;
    // Must be declared before m_swapChain, whose destructor still writes to this flag.
    std::atomic<bool> m_frameReady{false};
    SwapChain m_swapChain;
    VideoMedia m_media;
    bool m_streamActive = false;
    zor::log::Category& m_log;
};

class ScreenCaptureFilter::CaptureThread final : public BasicWorkerThread {
public:
    CaptureThread(ScreenCaptureFilter& filter, SwapChain& chain)
        : m_filter(filter), m_chain(chain) {}
    ~CaptureThread() override { StopThread(); }

    void SetRequestedInterval(unsigned us) { m_requestedUs.store(us); }

private:
    void Run() override {
        zor::log::Context context(std::string("ScreenCapture"));
        std::int64_t deadline = m_startNs + m_requestedUs.load() * 1000LL;
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                if (WaitUntil(lock, deadline)) {
                    return;
                }
            }
            // The next slot counts from the wake, so how long this capture
            // takes does not decide which slots are skipped.
            const std::int64_t t0 = NowNs();
            // The interval is read afresh for each slot, so SetRequestedInterval takes effect
            // without a restart.
            deadline = NextCaptureDeadline(deadline, m_requestedUs.load() * 1000LL, t0);
            // Only this thread changes front, so it may read it without the lock.
            Image& back = m_chain.images[1 - m_chain.front];
            m_filter.m_frameDropped = false;
            if (!m_filter.GetRGBImage(back)) {
                // A dropped frame is no failure: the front image stays as it is and the next slot
                // tries again.
                if (m_filter.m_frameDropped) {
                    continue;
                }
                // The listener is called on this thread, and capturing then ends for good until a
                // new Start. The listener must not call Stop from inside the callback, as that
                // would wait for this very thread.
                m_filter.ReportCaptureFailure();
                return;
            }
            // The time of the wake, taken before the capture began.
            back.time = t0;
            {
                std::lock_guard lock(m_chain.mutex);
                m_chain.front = 1 - m_chain.front;
                m_chain.frameReady.exchange(true);
            }
        }
    }

    ScreenCaptureFilter& m_filter;
    SwapChain& m_chain;
    // In microseconds: five captures a second unless OptimizeDataSharing changes it.
    std::atomic<unsigned> m_requestedUs{200000};
};

// ---- filter ----

std::mutex ScreenCaptureFilter::m_maskedWindowHandlesMutex;
std::vector<unsigned long> ScreenCaptureFilter::m_maskedWindowHandles;

ScreenCaptureFilter::ScreenCaptureFilter(CaptureFilterType type)
    : m_captureType(type),
      m_log(zor::log::Category::GetInstance("screencapturelib.screencapturefilter")),
      m_outPin(this) {
    AddPin(OUT_PIN_NAME, &m_outPin);
}

ScreenCaptureFilter::~ScreenCaptureFilter() {
    // Threads call back into the subclass, which is gone by now only if it
    // did not stop; stop here in any case before the pin goes.
    m_captureThread.reset();
    m_deliverThread.reset();
}

zor::medialib::IPin* ScreenCaptureFilter::find_pin(const std::string& name) {
    return Filter::find_pin(name);
}

std::string ScreenCaptureFilter::get_pin_name(const zor::medialib::IPin* pin) const {
    return Filter::get_pin_name(pin);
}

void ScreenCaptureFilter::load_knowledge(const zor::base::SettingsIO&) {}
void ScreenCaptureFilter::SetWindowHandle(long) {}
void ScreenCaptureFilter::SetMonitorNumber(long) {}
void ScreenCaptureFilter::SetAreaData(const AreaCaptureData&) {}

// Builds and starts a new pair before touching the running one, so a failed start leaves the
// existing threads in place. After the swaps the locals hold the old pair, which is stopped in the
// same order as in Stop.
Error ScreenCaptureFilter::Start() {
    m_log.Trace("Start");
    unsigned fps = 90000 / m_ticksPerFrame;
    auto deliver = std::make_unique<DeliverThread>(m_outPin, fps);
    auto capture = std::make_unique<CaptureThread>(*this, deliver->swapChain());
    if (!deliver->StartThread() || !capture->StartThread()) {
        capture.reset();
        deliver.reset();
        return Error::CaptureObjectsFailed;
    }
    std::swap(capture, m_captureThread);
    std::swap(deliver, m_deliverThread);
    capture.reset();
    deliver.reset();
    // These are the requested rate, not measurements.
    m_nominalRate = m_currentRate = m_averageRate = fps;
    return Error::Success;
}

void ScreenCaptureFilter::Stop() {
    m_log.Trace("Stop");
    m_captureThread.reset();
    m_deliverThread.reset();
}

// 3000 ticks mean 90000 / 3000 = 30 fps. A running delivery thread takes the rate over with its
// next frame; otherwise the next Start uses it.
void ScreenCaptureFilter::SetTicksPerFrame(unsigned ticks) {
    m_ticksPerFrame = ClampTicksPerFrame(ticks);
    if (m_deliverThread) {
        m_deliverThread->SetRequestedRate(90000 / m_ticksPerFrame);
    }
}

// Switches between about 5 and 15 captures a second. It acts only on a running capture thread;
// each Start begins again at 200000.
void ScreenCaptureFilter::OptimizeDataSharing(bool on) {
    if (m_captureThread) {
        m_captureThread->SetRequestedInterval(on ? 200000 : 66666);
    }
}

void ScreenCaptureFilter::GetSourceInfo(zor::medialib::VideoSourceInfo& info) const {
    m_log.Info("%s : res %dx%d, AR %dx%d", "GetSourceInfo", m_width, m_height,
               static_cast<int>(m_arX), static_cast<int>(m_arY));
    info.width = static_cast<std::uint32_t>(m_width);
    info.height = static_cast<std::uint32_t>(m_height);
    info.aspect_numerator = static_cast<std::uint64_t>(m_arX);
    info.aspect_denominator = static_cast<std::uint64_t>(m_arY);
    info.nominal_frame_rate = m_nominalRate;
    info.current_frame_rate = m_currentRate;
    info.average_frame_rate = m_averageRate;
    info.format = m_format;
}

// Reads the source rectangle and derives the size and aspect ratio that GetSourceInfo reports. On
// failure the earlier size stays, and m_failureReason is what gets logged.
bool ScreenCaptureFilter::SetResolutionToTransmit() {
    m_containerRect = SCRect{};
    if (!GetContainerRectangle(m_containerRect)) {
        m_log.Warn("Invalid SetResolutionToTransmit. Presentation will not start. Reason: %s",
                   m_failureReason.c_str());
        return false;
    }
    long w = m_containerRect.right - m_containerRect.left;
    long h = m_containerRect.bottom - m_containerRect.top;
    if (w <= 0 || h <= 0) {
        m_failureReason = "Container Rectangle";
        m_log.Warn("Invalid SetResolutionToTransmit. Presentation will not start. Reason: %s",
                   m_failureReason.c_str());
        return false;
    }
    m_width = static_cast<int>(w);
    m_height = static_cast<int>(h);
    AspectRatioOf(w, h, m_arX, m_arY);
    m_log.Info("%s: Resolution in use %dx%d, AR %dx%d", "SetResolutionToTransmit", m_width,
               m_height, static_cast<int>(m_arX), static_cast<int>(m_arY));
    return true;
}

void ScreenCaptureFilter::ReportCaptureFailure() {
    if (m_errorListener) {
        m_errorListener->OnMediaLibError(m_captureType == Window ? Error::ScreenWindowLost
                                                                 : Error::ScreenSourceLost);
    }
}

// Without a listener this does nothing, not even log.
void ScreenCaptureFilter::ReportInvalidSource() {
    if (!m_errorListener) {
        return;
    }
    if (m_captureType == Window) {
        m_log.Warn("Invalid Window Handle. Presentation will stop");
    } else {
        m_log.Warn("Invalid Monitor. Presentation will stop");
    }
    ReportCaptureFailure();
}

// Returns false only for handle 0; adding a handle twice keeps one entry and still returns true.
bool ScreenCaptureFilter::AddMaskedWindowHandle(unsigned long handle) {
    if (handle == 0) {
        return false;
    }
    std::lock_guard lock(m_maskedWindowHandlesMutex);
    if (std::find(m_maskedWindowHandles.begin(), m_maskedWindowHandles.end(), handle) ==
        m_maskedWindowHandles.end()) {
        m_maskedWindowHandles.push_back(handle);
    }
    return true;
}

// Returns true for a handle that was not in the list as well; only 0 is refused.
bool ScreenCaptureFilter::RemoveMaskedWindowHandle(unsigned long handle) {
    if (handle == 0) {
        return false;
    }
    std::lock_guard lock(m_maskedWindowHandlesMutex);
    auto it = std::find(m_maskedWindowHandles.begin(), m_maskedWindowHandles.end(), handle);
    if (it != m_maskedWindowHandles.end()) {
        m_maskedWindowHandles.erase(it);
    }
    return true;
}

bool ScreenCaptureFilter::IsWindowMasked(unsigned long handle) {
    std::lock_guard lock(m_maskedWindowHandlesMutex);
    return std::find(m_maskedWindowHandles.begin(), m_maskedWindowHandles.end(), handle) !=
           m_maskedWindowHandles.end();
}

// Hands out a copy, so the caller can walk through it without the lock while others change the
// list.
void ScreenCaptureFilter::GetMaskedWindowHandles(std::vector<unsigned long>& handles) {
    std::lock_guard lock(m_maskedWindowHandlesMutex);
    handles = m_maskedWindowHandles;
}

}  // namespace zor::screencapturelib
