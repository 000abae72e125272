#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "zor/base/SequenceGuard.h"
#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/AsyncStartControlInterface.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/HardwareControlInterface.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/ThreadedClass.h"
#include "zor/medialib/VideoSourceInfo.h"

namespace zor::base {
class Timer;
}
namespace zor::log {
class Category;
}

class ZvMediaDevice;

namespace zor::medialib {

using ::ZvMediaDevice;
struct CaptureResolution;

// Base of capture filters that do their device work on a worker thread of
// their own: start and stop, background start, restart on a camera or
// format change, a watchdog for a camera that stopped delivering, hardware
// release. Public entries are for the owner's thread; start, stop and the
// watchdog run on the worker.
//
// A subclass stops the capture in its own destructor: the base's
// destructor runs after the subclass's capture objects are gone.
class CaptureBase : public Filter,
                    public AsyncStartControlInterface,
                    public HardwareControlInterface,
                    public ThreadedClass<CaptureBase> {
public:
    static constexpr std::uint32_t DEFAULT_FRAME_RATE = 30;
    static constexpr std::chrono::seconds FIRST_WATCHDOG_CHECK{5};
    static constexpr std::chrono::seconds NEXT_WATCHDOG_CHECK{2};

    explicit CaptureBase(const char* logCategory);
    ~CaptureBase() override;

    const char* GetFilterName() const override = 0;

    // Waits for the start on the worker and returns its result.
    Error Start() override;
    // Waits for the stop on the worker, then lets the worker go.
    void Stop() override;
    // Starts on the worker; a failure goes to the error listener.
    void AsyncStart() override;
    // Stop, then AsyncStart, on the same worker.
    void AsyncRestart();
    // Restarts a running capture when the device object changes.
    virtual Error SetCamera(std::shared_ptr<ZvMediaDevice> camera);
    // Restarts a running capture when size or rate changes; a rate outside
    // 1..60 is taken as 30.
    Error SetResolution(const CaptureResolution& format);
    Error SetResolution(const zor::mediadescription::VideoResolution& size,
                        std::uint32_t frame_rate);
    // A running capture's description, or an empty one.
    void GetSourceInfo(VideoSourceInfo& info);
    Error ReleaseHardware() override;
    Error AcquireReleasedHardware() override;
    void ReportError(Error error) override { ThreadedClass::ReportError(error); }

    bool IsStarted() const { return m_started.load(); }
    zor::mediadescription::VideoResolution GetRequestedSize() const;
    std::uint32_t GetRequestedFrameRate() const;
    std::shared_ptr<ZvMediaDevice> GetCamera() const;

    // Worker-thread bodies.
    Error DoStart();
    Error DoStop();
    void OnWatchDogExpired();

protected:
    // All but HasCaptureDied and the hardware hooks run with m_lock held.
    virtual Error CreateCaptureObjects() = 0;
    virtual void DestroyCaptureObjects() = 0;
    virtual void DoGetSourceInfo(VideoSourceInfo& info) = 0;
    virtual bool HasCaptureDied() = 0;
    virtual Error OnReleaseHardware() = 0;
    virtual Error OnAcquireReleasedHardware() = 0;

    // For the subclass operations, which run with m_lock held.
    zor::mediadescription::VideoResolution RequestedSizeLocked() const { return m_size; }
    std::uint32_t RequestedFrameRateLocked() const { return m_frameRate; }
    const std::shared_ptr<ZvMediaDevice>& CameraLocked() const { return m_camera; }

    zor::log::Category& m_log;
    // The capture lock: started state, camera, requested format, start and
    // stop bodies.
    mutable std::mutex m_lock;
    PutBufferOutputPin out_pin;

private:
    class WatchdogTimer;

    // Restarts in the background while keeping the worker alive.
    void RestartKeepingWorker();

    std::atomic<bool> m_started{false};
    std::shared_ptr<ZvMediaDevice> m_camera;  // guarded by m_lock
    // The camera the running capture marked busy; a camera replaced while
    // started gets its status back at the stop.
    std::shared_ptr<ZvMediaDevice> m_busyCamera;              // guarded by m_lock
    zor::mediadescription::VideoResolution m_size{320, 240};  // guarded by m_lock
    std::uint32_t m_frameRate = DEFAULT_FRAME_RATE;           // guarded by m_lock
    int m_profilerJob = -1;                                   // worker
    std::unique_ptr<zor::base::Timer> m_watchdog;             // guarded by m_lock
    zor::base::SequenceGuard m_sequence;
};

}  // namespace zor::medialib
