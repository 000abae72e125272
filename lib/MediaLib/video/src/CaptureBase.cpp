/*
 * Runs the life of a video capture on a worker thread, leaving the device work to hooks such as
 * CreateCaptureObjects and DestroyCaptureObjects. The public calls belong to one sequence and pass
 * the work to DoStart and DoStop on the worker. Camera, size, rate and watchdog are shared between
 * the two sides under m_lock. Changing the camera or format of a started capture restarts it.
 * While capture runs, a watchdog timer keeps asking HasCaptureDied and reports a dead one to
 * error_listener.
 */
#include "zor/medialib/CaptureBase.h"

#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/medialib/Profiler.h"
#include "zor/medialib/ResolutionPolicy.h"
#include "zor/medialib/ZvMediaDevice.h"

namespace zor::medialib {

using zor::mediadescription::VideoResolution;

// Holds a plain pointer to its capture, so it must be gone before the capture is; DoStop and the
// capture's destructor see to that.
class CaptureBase::WatchdogTimer : public zor::base::Timer {
public:
    WatchdogTimer(boost::asio::io_context& loop, CaptureBase* capture)
        : Timer(loop), m_capture(capture) {}
    // Shut down here rather than in the base, because by the time the base destructor runs
    // OnExpired no longer resolves to this class.
    ~WatchdogTimer() override { Shutdown(); }

protected:
    void OnExpired() override { m_capture->OnWatchDogExpired(); }

private:
    CaptureBase* m_capture;
};

CaptureBase::CaptureBase(const char* logCategory)
    : m_log(zor::log::Category::GetInstance(logCategory)), out_pin(this) {
    AddPin(OUT_PIN_NAME, &out_pin);
}

CaptureBase::~CaptureBase() {
    if (m_started.load()) {
        // The subclass should have stopped: its capture objects are gone.
        m_log.Error("capture destroyed while started");
    }
    // Moved out under the lock but destroyed after it. OnWatchDogExpired takes m_lock as well, so
    // a shutdown waiting for a running expiry with the lock held would hang.
    std::unique_ptr<zor::base::Timer> watchdog;
    {
        std::lock_guard lock(m_lock);
        watchdog = std::move(m_watchdog);
        m_camera.reset();
        m_busyCamera.reset();
    }
    watchdog.reset();
    out_pin.connect(nullptr);
    ReleaseThread();
}

// Waits for DoStart on the worker and returns its result, unlike AsyncStart, where a failure shows
// only in the log.
Error CaptureBase::Start() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    EnsureThread();
    return SynchronousFunction(&CaptureBase::DoStart);
}

void CaptureBase::Stop() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!GetWorker()) {
        return;
    }
    SynchronousFunction(&CaptureBase::DoStop);
    ReleaseThread();
}

void CaptureBase::AsyncStart() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    EnsureThread();
    AsynchronousFunction(&CaptureBase::DoStart);
}

void CaptureBase::AsyncRestart() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RestartKeepingWorker();
}

void CaptureBase::RestartKeepingWorker() {
    // This reference keeps the worker alive when Stop calls ReleaseThread, before AsyncStart asks
    // for a thread again. Stopping is waited for, starting is not, so capture may not be running
    // yet on return.
    const auto hold = GetWorker();
    Stop();
    AsyncStart();
}

Error CaptureBase::SetCamera(std::shared_ptr<ZvMediaDevice> camera) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (camera) {
        m_log.Debug("Setting camera to %s", camera->GetName().c_str());
    }
    bool restart = false;
    {
        // The lock covers only the comparison and the swap. DoStop takes m_lock on the worker
        // while this thread waits for it, so restarting inside the block would deadlock.
        std::lock_guard lock(m_lock);
        restart = camera != m_camera && m_started.load();
        m_camera = std::move(camera);
    }
    if (restart) {
        m_log.Info("Camera has changed. Restarting capture.");
        RestartKeepingWorker();
    }
    return Error::Success;
}

Error CaptureBase::SetResolution(const CaptureResolution& format) {
    return SetResolution(format.size(), format.frame_rate);
}

Error CaptureBase::SetResolution(const VideoResolution& size, std::uint32_t frame_rate) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    bool restart = false;
    {
        std::lock_guard lock(m_lock);
        const VideoResolution oldSize = m_size;
        const std::uint32_t oldRate = m_frameRate;
        m_size = size;
        // A rate outside 1 to 60 is replaced by the default before the comparison below, so asking
        // for 0 twice does not restart the capture the second time.
        m_frameRate = frame_rate >= 1 && frame_rate <= 60 ? frame_rate : DEFAULT_FRAME_RATE;
        m_log.Debug("Setting resolution/framerate to %ux%u@%u", m_size.width, m_size.height,
                    m_frameRate);
        restart = m_started.load() && (oldSize != m_size || oldRate != m_frameRate);
    }
    if (restart) {
        m_log.Info("Resolution/framerate has changed.  Restarting capture.");
        RestartKeepingWorker();
    }
    return Error::Success;
}

VideoResolution CaptureBase::GetRequestedSize() const {
    std::lock_guard lock(m_lock);
    return m_size;
}

std::uint32_t CaptureBase::GetRequestedFrameRate() const {
    std::lock_guard lock(m_lock);
    return m_frameRate;
}

std::shared_ptr<ZvMediaDevice> CaptureBase::GetCamera() const {
    std::lock_guard lock(m_lock);
    return m_camera;
}

void CaptureBase::GetSourceInfo(VideoSourceInfo& info) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_started.load()) {
        std::lock_guard lock(m_lock);
        DoGetSourceInfo(info);
        return;
    }
    info = VideoSourceInfo{};
}

// The watchdog stops before the device is given up, so the silence that follows is not reported as
// a dead capture. m_started stays set, which is how AcquireReleasedHardware knows there is
// something to take back.
Error CaptureBase::ReleaseHardware() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_started.load()) {
        return Error::Success;
    }
    {
        std::lock_guard lock(m_lock);
        if (m_watchdog) {
            m_watchdog->stop();
        }
    }
    return OnReleaseHardware();
}

Error CaptureBase::AcquireReleasedHardware() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_started.load()) {
        return Error::Success;
    }
    const Error e = OnAcquireReleasedHardware();
    if (e != Error::Success) {
        return e;
    }
    // Checks resume only once the hardware is back; after a failure the watchdog stays stopped.
    std::lock_guard lock(m_lock);
    if (m_watchdog) {
        m_watchdog->expires_from_now(NEXT_WATCHDOG_CHECK);
    }
    return Error::Success;
}

// Runs on the worker with m_lock held throughout. A repeated start succeeds without effect, and a
// failed one leaves m_started clear, so it can be tried again.
Error CaptureBase::DoStart() {
    std::lock_guard lock(m_lock);
    if (m_started.load()) {
        return Error::Success;
    }
    const Error e = CreateCaptureObjects();
    if (e != Error::Success) {
        m_log.Error("Failed to create capture objects, error %u", static_cast<unsigned>(e));
        return e;
    }
    m_started.store(true);
    m_watchdog.reset();
    // The timer needs the current thread's dispatcher; on a thread without one, capture runs with
    // no watchdog.
    if (auto* loop = zor::net::IOChannelDispatcher::GetCurrentDispatcher()) {
        m_watchdog = std::make_unique<WatchdogTimer>(*loop, this);
        m_watchdog->expires_from_now(FIRST_WATCHDOG_CHECK);
    }
    if (const auto& profiler = GetProfiler()) {
        m_profilerJob = static_cast<int>(profiler->CreateJob("capture processing"));
    }
    if (m_camera && m_camera->GetStatus() != ZvMediaDevice::STATUS_RESERVED) {
        m_camera->SetStatus(ZvMediaDevice::STATUS_CAPTURING);
    }
    // Remembers which device was marked as capturing. SetCamera may replace m_camera before DoStop
    // runs, and DoStop must give the status back to the old device. A reserved device keeps its
    // status in both places.
    m_busyCamera = m_camera;
    return Error::Success;
}

Error CaptureBase::DoStop() {
    std::lock_guard lock(m_lock);
    if (!m_started.load()) {
        return Error::Success;
    }
    m_started.store(false);
    if (m_profilerJob != -1) {
        if (const auto& profiler = GetProfiler()) {
            profiler->DeleteJob(static_cast<unsigned>(m_profilerJob));
        }
        m_profilerJob = -1;
    }
    // The watchdog goes first, so that no check can ask about capture objects that are being
    // destroyed.
    m_watchdog.reset();
    DestroyCaptureObjects();
    if (m_busyCamera && m_busyCamera->GetStatus() != ZvMediaDevice::STATUS_RESERVED) {
        m_busyCamera->SetStatus(ZvMediaDevice::STATUS_CREATED);
    }
    m_busyCamera.reset();
    return Error::Success;
}

// Rearms itself only while capture is alive, so a dead capture is reported once and not at every
// interval. The listener is called without m_lock held.
void CaptureBase::OnWatchDogExpired() {
    if (!HasCaptureDied()) {
        std::lock_guard lock(m_lock);
        if (m_watchdog) {
            m_watchdog->expires_from_now(NEXT_WATCHDOG_CHECK);
        }
        return;
    }
    if (error_listener != nullptr) {
        m_log.Info("watchdog sending error code %d to listener",
                   static_cast<int>(Error::CameraWatchdog));
        error_listener->OnMediaLibError(Error::CameraWatchdog);
    }
}

}  // namespace zor::medialib
