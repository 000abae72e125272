/*
 * Runs a camera as a media source: start, stop, camera and resolution requests become engine
 * calls, and the engine's frames, media changes and signals go to one output pin. Starting creates
 * a capture thread and runs the start steps there, where they also arm a watchdog. Stopping halts
 * the engine, removes the watchdog on its own thread and then lets the thread go. The instance
 * lock guards the camera, the resolution and engine control, but it must not be held while waiting
 * for the capture thread, because the start steps and the watchdog tick take it there.
 */
#include "zor/medialib/CameraCapture.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "zor/base/SettingsIO.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/medialib/AspectRatio.h"
#include "zor/medialib/CameraCaptureEngine.h"
#include "zor/medialib/DispatchErrorTask.h"
#include "zor/medialib/ErrorListener.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MediaUtils.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/VideoSourceInfo.h"
#include "zor/medialib/ZvMediaDevice.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::medialib {

namespace {

// The first check comes later than the following ones, which gives a camera time to deliver its
// first frame.
constexpr unsigned kFirstWatchdogMs = 5000;
constexpr unsigned kNextWatchdogMs = 1000;
// Serves both as the upper limit and as the value for an unset rate: requests for 0 and 60 both
// become 30, while 15 stays 15.
constexpr std::uint32_t kMaxFrameRate = 30;

}  // namespace

struct CameraCapture::Impl {
    // Passes the expiry on to the owner through a raw pointer, so the timer must be gone before
    // the owner is. StopSteps, which the owner's destructor runs, sees to that.
    class WatchdogTimer final : public zor::base::Timer {
    public:
        WatchdogTimer(boost::asio::io_context& loop, CameraCapture* owner)
            : Timer(loop), m_owner(owner) {}
        // Shutting down in the base destructor would be too late, because the OnExpired override
        // no longer exists by then.
        ~WatchdogTimer() override { Shutdown(); }

    protected:
        void OnExpired() override { m_owner->OnWatchdogExpired(); }

    private:
        CameraCapture* m_owner;
    };

    Impl(CameraCapture* o, std::shared_ptr<const CameraLookup> lookup,
         std::shared_ptr<zor::platform::V4l2Ops> ops)
        : owner(o),
          log(zor::log::Category::GetInstance("CameraCapture")),
          pin(o),
          engine(std::make_unique<CameraCaptureEngine>(o, std::move(lookup), std::move(ops))) {}

    // The trailing notes on these members name the mutex or the thread that guards each of them.
    CameraCapture* owner;
    zor::log::Category& log;
    PutBufferOutputPin pin;
    CaptureResolution resolution{320, 240, 30};  // lock
    std::mutex mediaMutex;
    VideoMedia media;
    std::atomic<ErrorListener*> listener{nullptr};
    std::shared_ptr<ZvMediaDevice> camera;  // lock
    // Frames counted since the last reset; frameCountAtWatchdog is the value the watchdog last
    // saw. A tick compares the two to tell whether frames still arrive.
    std::atomic<std::int32_t> frameCount{0};
    std::atomic<std::int32_t> frameCountAtWatchdog{0};
    int idleRunningTicks = 0;  // capture thread
    std::atomic<bool> started{false};
    std::mutex historyMutex;
    FrameRateHistory history{60};
    std::unique_ptr<CameraCaptureEngine> engine;
    mutable std::mutex threadMutex;
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher;  // threadMutex
    // Recursive because listeners and the pin are called while it is held, and they may call back
    // into methods that take it on the same thread.
    std::recursive_mutex lock;                                  // the instance lock
    std::unique_ptr<WatchdogTimer> watchdog;                    // capture thread only
    // Lets other threads see whether a watchdog exists without touching the pointer, which belongs
    // to the capture thread. SetCamera reads it to decide on a restart.
    std::atomic<bool> watchdogArmed{false};

    // The returned copy keeps the thread object alive while the caller uses it. It also raises the
    // use count, which makes DestroyCaptureThread leave the thread alone.
    std::shared_ptr<zor::net::IOChannelDispatcher> Dispatcher() const {
        std::lock_guard l(threadMutex);
        return dispatcher;
    }

    void CreateCaptureThread() {
        std::lock_guard l(threadMutex);
        // A second start reuses the running thread.
        if (dispatcher)
            return;
        log.Trace("%s. Creating capture thread", "create_capture_thread");
        dispatcher =
            zor::net::IOChannelDispatcher::Create("CaptureDisp", zor::base::Thread::TimeCritical);
    }

    // Never from the capture thread itself, and never under the instance
    // lock: the thread's end waits for its queued work.
    void DestroyCaptureThread() {
        // Declared outside the locked scope so that the last reference drops after threadMutex is
        // released. Work still queued on the thread may call Dispatcher() and would otherwise wait
        // for this mutex while the destruction waits for that work.
        std::shared_ptr<zor::net::IOChannelDispatcher> gone;
        {
            std::lock_guard l(threadMutex);
            // The thread cannot wait for its own end, and a use count above 1 means that another
            // caller still holds it. In both cases the dispatcher stays in place.
            if (!dispatcher || dispatcher->IsOwnThread() || dispatcher.use_count() != 1)
                return;
            log.Trace("%s. Destroying capture thread", "destroy_capture_thread");
            gone = std::move(dispatcher);
        }
    }

    // Runs the task on the capture thread and waits for its result; with no thread, the task runs
    // directly on the caller's.
    Error RunSync(std::function<Error()> task) {
        auto d = Dispatcher();
        if (!d)
            return task();
        return GetErrorFuture(DispatchErrorTask(d.get(), std::move(task)));
    }

    // Tells the listener, if there is one, and then logs. The suffix is joined straight on, which
    // is why callers end their sentence with a space.
    void Report(const char* operation, Error code, const std::string& sentence) {
        std::string message = sentence;
        if (auto* l = listener.load()) {
            message += "Notifying media lib:";
            l->OnMediaLibError(code);
        }
        log.Error("%s. %s error code %d", operation, message.c_str(), static_cast<int>(code));
    }

    // Called with the instance lock held, since it reads camera. A reserved device keeps its
    // status instead of taking the engine's.
    void CopyStatus() {
        if (!camera || camera->GetStatus() == ZvMediaDevice::STATUS_RESERVED)
            return;
        camera->SetStatus(engine->CaptureDeviceStatus());
    }

    // Judges by the status on the camera object, so CopyStatus has to run first. A missing camera
    // counts as status 0 and falls into the first case.
    Error FailureCode() const {
        const int s = camera ? camera->GetStatus() : 0;
        return s <= 1 ? Error::CameraWatchdog : Error::CaptureObjectsFailed;
    }

    // The start steps; the watchdog is made when they run on the capture
    // thread.
    Error StartSteps() {
        log.Trace("%s(): enter", "start");
        // Held for all the steps, so a stop or a camera change cannot slip in between the setup
        // and the start.
        std::lock_guard l(lock);
        // Cleared before the engine runs, so that the first watchdog tick sees only frames of this
        // start.
        frameCount = 0;
        frameCountAtWatchdog = 0;
        idleRunningTicks = 0;
        {
            std::lock_guard h(historyMutex);
            history.Clear();
        }
        if (!camera) {
            Report("start", Error::CaptureObjectsFailed, "Invalid capture device. ");
            pin.OnStop();
            return Error::CaptureObjectsFailed;
        }
        if (engine->SetupCaptureSession()) {
            // StartCapture returns no result. When the stream does not come up, the watchdog's
            // first tick reports it, because the engine is then not running.
            engine->StartCapture();
            started = true;
            auto d = Dispatcher();
            if (d && d->IsOwnThread()) {
                // The timer runs on the dispatcher's own loop. On a repeated start the assignment
                // destroys the previous watchdog, on the thread it belongs to.
                watchdog = std::make_unique<WatchdogTimer>(*d, owner);
                watchdog->Start(kFirstWatchdogMs);
                watchdogArmed = true;
            }
            CopyStatus();
            log.Info("%s. Camera started. Capture device status: %d", "start", camera->GetStatus());
            return Error::Success;
        }
        CopyStatus();
        const Error code = FailureCode();
        Report("start", code, "Failed to setup capture device. ");
        pin.OnStop();
        return code;
    }

    // Also works when nothing was started. The lock is released before the wait for the capture
    // thread, because a tick already under way needs it in order to finish.
    void StopSteps() {
        log.Trace("%s(): enter", "stop");
        {
            std::lock_guard l(lock);
            started = false;
            {
                std::lock_guard h(historyMutex);
                history.ClearHistory();
            }
            engine->StopCapture();
            CopyStatus();
        }
        // The watchdog goes on its own thread, so no tick runs meanwhile.
        if (auto d = Dispatcher()) {
            d->SyncCall([this] {
                watchdog.reset();
                watchdogArmed = false;
            });
        }
        // The copy of the dispatcher above has gone out of scope by now. Were it still alive, the
        // use count would be 2 and the thread would stay.
        DestroyCaptureThread();
        std::lock_guard l(lock);
        log.Info("%s. Camera stopped. Capture device status: %d", "stop",
                 camera ? camera->GetStatus() : -1);
    }
};

CameraCapture::CameraCapture(std::shared_ptr<const CameraLookup> lookup,
                             std::shared_ptr<zor::platform::V4l2Ops> ops)
    : impl_(std::make_unique<Impl>(this, std::move(lookup), std::move(ops))) {
    AddPin(OUT_PIN_NAME, &impl_->pin);
}

CameraCapture::~CameraCapture() {
    // The engine calls back into this object, so capture ends first, then the pin goes, and the
    // engine is destroyed while the rest of impl_ still stands.
    impl_->StopSteps();
    RemovePin(OUT_PIN_NAME);
    impl_->engine.reset();
    impl_->camera.reset();
}

// Waits for the start steps and returns their result, so it must not be called with the instance
// lock held.
Error CameraCapture::Start() {
    impl_->log.Trace("%s(): enter", "Start");
    impl_->CreateCaptureThread();
    const Error e = impl_->RunSync([this] { return impl_->StartSteps(); });
    // A start without a camera leaves no thread behind.
    bool noCamera;
    {
        std::lock_guard l(impl_->lock);
        noCamera = !impl_->camera;
    }
    // After a failed setup with a camera present, the thread stays until the next stop.
    if (e != Error::Success && noCamera)
        impl_->DestroyCaptureThread();
    return e;
}

// Does not wait. The result of the start steps is dropped, so a failure shows only through the
// error listener and the pin's stop.
void CameraCapture::AsyncStart() {
    impl_->log.Trace("%s(): enter", "AsyncStart");
    std::shared_ptr<ZvMediaDevice> camera;
    {
        std::lock_guard l(impl_->lock);
        camera = impl_->camera;
    }
    if (camera)
        impl_->log.Info("%s. Starting camera: %s", "AsyncStart", camera->GetId().c_str());
    // Unlike Start, this turns a camera of status 0 or 1 away before creating a thread.
    if (!camera || camera->GetStatus() <= 1) {
        impl_->Report("AsyncStart", Error::CaptureObjectsFailed, "Failed to start camera. ");
        impl_->pin.OnStop();
        return;
    }
    impl_->CreateCaptureThread();
    auto d = impl_->Dispatcher();
    if (d->IsOwnThread()) {
        impl_->StartSteps();
        return;
    }
    d->Post([this] { impl_->StartSteps(); });
}

void CameraCapture::Stop() {
    impl_->log.Trace("%s(): enter", "Stop");
    impl_->StopSteps();
}

Error CameraCapture::ReleaseHardware() {
    impl_->StopSteps();
    return Error::Success;
}

Error CameraCapture::AcquireReleasedHardware() {
    // As Start: the capture thread and the watchdog come back too.
    return Start();
}

// A null listener turns the notification off; errors are still logged.
void CameraCapture::SetErrorListener(ErrorListener* listener) {
    impl_->listener = listener;
}

void CameraCapture::LoadKnowledge(zor::base::SettingsIO& settings) {
    SetMirrored(settings.ReadBoolean(settingkeys::ENABLE_CAMERA_MIRROR, true));
}

void CameraCapture::SetMirrored(bool on) {
    impl_->engine->SetMirrored(on);
}

bool CameraCapture::GetMirrored() const {
    return impl_->engine->IsMirrored();
}

// Switches the camera, picks a resolution from its modes and resumes capture if it was on. A null
// or refused camera replaces the old one all the same; the call then returns an error and capture
// is not resumed.
Error CameraCapture::SetCamera(std::shared_ptr<ZvMediaDevice> camera) {
    impl_->log.Trace("%s(): enter", "SetCamera");
    if (camera)
        impl_->log.Info("%s: Setting camera %s with unique id: %s", "SetCamera",
                        camera->GetName().c_str(), camera->GetId().c_str());
    // The camera steps run on the caller's thread and take the lock only
    // around their own work: Stop and Start wait for the capture thread.
    bool restart = false;
    {
        std::lock_guard l(impl_->lock);
        // An armed watchdog stands for a capture in progress. Setting the same camera object again
        // does not interrupt it.
        restart = camera != impl_->camera && impl_->watchdogArmed.load();
    }
    if (restart)
        Stop();
    bool accepted;
    {
        std::lock_guard l(impl_->lock);
        impl_->camera = camera;
        accepted = camera && impl_->engine->SetCameraWithId(camera->GetId());
        if (!accepted) {
            impl_->CopyStatus();
            const Error code = impl_->FailureCode();
            impl_->Report("set_camera", code, "Failed to setup camera. ");
            return code;
        }
    }
    AvailableCaptureResolutions modes;
    if (auto* video = dynamic_cast<ZvVideoDevice*>(camera.get()))
        video->GetVideoCaptureResolutions(modes);
    if (!modes.empty()) {
        std::stable_sort(modes.begin(), modes.end(), [](const auto& a, const auto& b) {
            return a.width != b.width ? a.width < b.width : a.height < b.height;
        });
        // A mode replaces the choice only when both its sides are larger. From 640x480, 800x448
        // and 1280x720 the second is passed over for its height and the third wins; from 640x360
        // and 640x480 the choice stays 640x360.
        AvailableCaptureResolution choice = modes.front();
        for (const auto& m : modes)
            if (m.width > choice.width && m.height > choice.height)
                choice = m;
        // The rate of 0 makes SetResolution use kMaxFrameRate.
        SetResolution({choice.width, choice.height, 0});
    }
    if (restart)
        Start();
    return Error::Success;
}

Error CameraCapture::SetResolution(const CaptureResolution& requested) {
    impl_->log.Trace("%s(): enter", "SetResolution");
    std::lock_guard l(impl_->lock);
    // Kept so that a resolution the engine refuses does not show up in GetResolution.
    const CaptureResolution previous = impl_->resolution;
    CaptureResolution r = requested;
    if (r.frame_rate == 0 || r.frame_rate > kMaxFrameRate)
        r.frame_rate = kMaxFrameRate;
    impl_->resolution = r;
    impl_->log.Info("%s: Setting resolution/framerate: %ux%u @ %u fps", "SetResolution", r.width,
                    r.height, r.frame_rate);
    const Error e =
        impl_->engine->SetResolution(r) ? Error::Success : Error::InvalidDestination;  // 35
    if (e != Error::Success)
        impl_->resolution = previous;
    return e;
}

CaptureResolution CameraCapture::GetResolution() const {
    std::lock_guard l(impl_->lock);
    return impl_->resolution;
}

// Leaves info untouched before a start and after a stop. The size comes from the engine first,
// because the aspect ratio is derived from it.
void CameraCapture::GetSourceInfo(VideoSourceInfo& info) {
    if (!impl_->started.load())
        return;
    {
        std::lock_guard l(impl_->lock);
        impl_->engine->GetSourceInfo(info);
    }
    const AspectRatio aspect = GetAspectRatio({info.width, info.height});
    info.aspect_numerator = aspect.horizontal;
    info.aspect_denominator = aspect.vertical;
    {
        std::lock_guard m(impl_->mediaMutex);
        // Counts 90000 ticks to the second: 3000 ticks per frame give 30.0, and an unset value
        // gives 0.
        info.nominal_frame_rate =
            impl_->media.ticks_per_frame ? 90000.0 / impl_->media.ticks_per_frame : 0.0;
        info.format =
            VideoMedia::ToString(static_cast<VideoMedia::YUVFormat>(impl_->media.pixel_format));
    }
    std::lock_guard h(impl_->historyMutex);
    // The history keeps rates in hundredths, so 2997 becomes 29.97.
    info.current_frame_rate = impl_->history.rate / 100.0;
    info.average_frame_rate = impl_->history.average_rate / 100.0;
}

// Suppose 150 frames arrive and then none. The first tick stores 150; the next finds no progress,
// counts one idle tick and zeroes both counters; the one after that counts two and reports. If no
// frames return, later ticks report again. A stream that is not running is reported at the first
// tick without progress.
void CameraCapture::OnWatchdogExpired() {
    const std::int32_t count = impl_->frameCount.load();
    const std::int32_t seen = impl_->frameCountAtWatchdog.load();
    bool running;
    {
        std::lock_guard l(impl_->lock);
        running = impl_->engine->Running();
    }
    if (count > seen) {
        impl_->frameCountAtWatchdog = count;
        impl_->idleRunningTicks = 0;
    } else if (running && ++impl_->idleRunningTicks < 2) {
        impl_->log.Info("%s. Re-setting _frame_count: %d, _frame_count_at_watchdog_event: %d",
                        "on_watchdog_expired", count, seen);
        impl_->frameCount = 0;
        impl_->frameCountAtWatchdog = 0;
    } else {
        // Down, or running without a frame for a second tick in a row.
        impl_->frameCount = 0;
        impl_->frameCountAtWatchdog = 0;
        impl_->Report("on_watchdog_expired", Error::CameraWatchdog,
                      "Watchdog detected something. ");
    }
    // Each tick starts the timer anew, so the interval counts from the end of this tick's work.
    if (impl_->watchdog)
        impl_->watchdog->Start(kNextWatchdogMs);
}

bool CameraCapture::HasCaptureThread() const {
    return impl_->Dispatcher() != nullptr;
}

bool CameraCapture::WatchdogArmed() const {
    return impl_->watchdogArmed.load();
}

CameraCaptureEngine& CameraCapture::Engine() {
    return *impl_->engine;
}

// Waits until f has run on the capture thread; false means there is no such thread and f was not
// called.
bool CameraCapture::RunOnCaptureThread(const std::function<void()>& f) {
    auto d = impl_->Dispatcher();
    if (!d)
        return false;
    d->SyncCall(f);
    return true;
}

Error CameraCapture::DeliverStart() {
    impl_->pin.OnStart();
    return Error::Success;
}

void CameraCapture::DeliverStop() {
    impl_->pin.OnStop();
}

Error CameraCapture::DeliverMediaChange(const Media& media) {
    // The type is tested before the cast, because only media of kType may be treated as a
    // VideoMedia.
    const auto* video = media.GetMediaType() == VideoMedia::kType
                            ? static_cast<const VideoMedia*>(&media)
                            : nullptr;
    if (!video || video->color_kind != VideoMedia::COLOR_YUV ||
        video->pixel_format != VideoMedia::YV12) {
        impl_->log.Error("%s. Inappropriate media layout: error code %d", "DeliverMediaChange", 36);
        return Error::MediaNotSupported;
    }
    {
        // The copy serves GetSourceInfo later. The mutex is released before the pin is called, so
        // the receiver may ask for the source info.
        std::lock_guard m(impl_->mediaMutex);
        impl_->media = *video;
    }
    impl_->pin.OnMediaChange(*video);
    return Error::Success;
}

Error CameraCapture::DeliverFrame(mem_block* block) {
    // Counted before delivery, so the watchdog sees a working camera even when the pin returns an
    // error.
    ++impl_->frameCount;
    {
        std::lock_guard h(impl_->historyMutex);
        impl_->history.update();
    }
    return impl_->pin.OnFrame(block);
}

}  // namespace zor::medialib
